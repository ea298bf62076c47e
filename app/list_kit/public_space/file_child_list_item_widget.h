#pragma once

#include <http/request_scope.h>

#include "list_kit/mixin/find_item_blink_mx.h"
#include <protocol/entity/nas_file.h>

#include <QCoroTask>
#include <QHash>
#include <QPointer>
#include <QStyledItemDelegate>

#include <functional>

class FileAuthorityOperationMx;
class FileChildRowSource;
class RowThumbnails;

/**
 * The rows of the shared space: each painted with its thumbnail or type icon, name (the keyword's
 * matches highlighted when the source has one), time, size (files only), the item's location when
 * the source shows it, and, where the user may see it, the "more" button at its end. The button
 * and its panel follow the item's own folder, so the same rows serve the shared space's page and
 * search hits inside the shared space. It also holds what a tap on a row does: a tap on the same
 * row within 3 s of its last accepted tap only resets the highlight; otherwise the rights check
 * runs for that item, then a folder opens through the source and a file opens by its type. The
 * guard's times are forgotten when the rows are built anew.
 */
class FileChildListItemWidget : public QStyledItemDelegate
{
    Q_OBJECT
public:
    static constexpr qint64 kRedundantClickMs = 3000;

    // source: outlives the rows (the hosting page owns both).
    FileChildListItemWidget(FileChildRowSource *source, FileAuthorityOperationMx *authority, QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // The "more" button's box in a row (empty when the row shows none).
    QRect moreRect(const QRect &row) const;
    // Whether the row carries the "more" button.
    bool showsMore(int row) const;
    // Where the row's location text lies (empty when it shows none), for taps.
    QRect locationRect(const QRect &row, int index) const;
    RowThumbnails *thumbnails() const { return m_thumbnails; }
    FileAuthorityOperationMx *authority() const { return m_authority; }

    void setFindItemBlinkMx(FindItemBlinkMx *blink) { m_blink = blink; }
    // Test seam: the clock of the repeated-tap guard, in ms.
    void setClock(std::function<qint64()> now) { m_now = std::move(now); }
    // Forgets the accepted taps (the rows were built anew).
    void resetClicks() { m_lastClickTime.clear(); }

    // Answers whether the tap at now must be ignored, and records an accepted one.
    bool isRedundentClick(int index, qint64 now);
    // A tap on the row (onTouch first, then the guard, then the item).
    void tapRow(int index);
    void tapMore(int index);
    QCoro::Task<> handleNasFileClick(NasFile file);

    std::function<void()> onTouch;

signals:
    // A tapped item was handled (opened, refused or failed).
    void itemHandled(const QString &path);

private:
    QRect titleRect(const QRect &row, bool more) const;

    FileChildRowSource *m_source;
    FileAuthorityOperationMx *m_authority;
    QPointer<FindItemBlinkMx> m_blink;
    RowThumbnails *m_thumbnails;
    QHash<int, qint64> m_lastClickTime;
    std::function<qint64()> m_now;
    RequestScope m_work;
};
