#pragma once

#include "common/http/request_scope.h"

#include "module/filelist/page/public_space/file_child_list_page_model.h"

#include "module/filelist/entity/nas_file.h"

#include <QCoroTask>
#include <QHash>
#include <QStyledItemDelegate>

#include <functional>

class FileAuthorityOperationMx;
class FindItemBlinkMx;
class RowThumbnails;

/**
 * The rows of the shared space's list: each painted with its thumbnail or type icon, name, time,
 * size (files only) and, where the user may see it, the "more" button at its end. It also holds
 * what a tap on a row does: a tap on the same row within 3 s of its last accepted tap only resets
 * the highlight; otherwise the rights check runs for that item, then a folder opens inside the
 * page (the list's offset kept for the way back) and a file opens by its type. The guard's times
 * are forgotten when the rows are built anew.
 */
class FileChildListItemWidget : public QStyledItemDelegate
{
    Q_OBJECT
public:
    static constexpr qint64 kRedundantClickMs = 3000;

    FileChildListItemWidget(FileChildListPageModel pageModel, FileAuthorityOperationMx *authority,
                            QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // The "more" button's box in a row (empty when the row shows none).
    QRect moreRect(const QRect &row) const;
    bool showsMore() const;
    RowThumbnails *thumbnails() const { return m_thumbnails; }
    FileAuthorityOperationMx *authority() const { return m_authority; }

    void setFindItemBlinkMx(FindItemBlinkMx *blink) { m_pageModel.findItemBlinkMx = blink; }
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
    FileChildListPageModel m_pageModel;
    FileAuthorityOperationMx *m_authority;
    RowThumbnails *m_thumbnails;
    QHash<int, qint64> m_lastClickTime;
    std::function<qint64()> m_now;
    RequestScope m_work;
};
