#pragma once

#include <QStyledItemDelegate>

class LoginState;
class RowThumbnails;

/**
 * Paints the records page's entries: a section header, the divider after the in-progress section,
 * and a record row with the NAS file's thumbnail (its type icon until the thumbnail is in), the
 * name, the details line and the status label. Rows are not tappable.
 */
class CloneListCellDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    // Made with its view as parent: the rows' thumbnails follow that view's visible rows. login: the
    // user whose NAS holds the records' files.
    explicit CloneListCellDelegate(LoginState *login, QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    RowThumbnails *thumbnails() const { return m_thumbnails; }

private:
    RowThumbnails *m_thumbnails;
    mutable bool m_watching = false;
};
