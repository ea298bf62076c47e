#pragma once

#include "transport/internal/transfer_row_data.h"

#include <QStyledItemDelegate>

#include <memory>

class FileThumbnailViewModel;
class LoginState;
class RowThumbnails;
class TransferListModel;

/**
 * Paints the entries of a transfer list as the list tiles lay them out: section headers with
 * their bulk button, footers, and rows in three looks with thumbnail icon, name, progress, texts
 * and the trailing control (button, text, share area or check box). Hit areas are static so the
 * view resolves taps with the same geometry it paints.
 */
class TransferListDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    // Made with its view as parent: the rows' thumbnails follow that view's visible rows. login: the
    // user whose transfers the list shows.
    explicit TransferListDelegate(LoginState *login, QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    static int heightOf(const TransferRowData &data);
    // The header's bulk button; empty when the header has none.
    static QRect headerButtonRect(const QRect &entry, const TransferRowData &data);
    // The row's trailing control (the share area for finished rows); empty when there is nothing to tap.
    static QRect trailingRect(const QRect &entry, const TransferRowData &data);

    RowThumbnails *thumbnails() const { return m_thumbnails; }

private:
    // Draws the row's thumbnail in place of its type icon when it has one.
    bool paintThumbnail(QPainter *painter, const QRect &box, const QModelIndex &index) const;
    // The thumbnail item of a model row, or null when the row has none.
    static std::shared_ptr<FileThumbnailViewModel> thumbnailItem(const TransferListModel *model, int row,
                                                                 LoginState *login);

    RowThumbnails *m_thumbnails;
    mutable bool m_watching = false;  // the view's rows are watched once it has a model
};
