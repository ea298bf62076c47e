#pragma once

#include <QPointer>
#include <QStyledItemDelegate>

#include <functional>

class FileFindController;
class RowThumbnails;

/**
 * Paints one search hit: the thumbnail or type icon, the name with the keyword's matches in the
 * highlight colour (one line, cut with "…"), and below it the time, the size of a file and
 * "位置：<folder> >"; in select mode the check mark, shifted right by anim x 48w while it slides
 * in. Rows are painted, so thousands of hits cost only the visible rows.
 */
class FileFindItemDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    // The slide of the check mark: 1 hidden to the right, 0 in place.
    using AnimValue = std::function<double()>;

    FileFindItemDelegate(FileFindController *controller, AnimValue anim, QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // Where the row's location text lies (empty for a hit without a folder), for taps.
    QRect locationRect(const QRect &row, int index) const;
    RowThumbnails *thumbnails() const { return m_thumbnails; }

private:
    QRect titleRect(const QRect &row) const;
    int trailingWidth() const;

    QPointer<FileFindController> m_controller;
    AnimValue m_anim;
    RowThumbnails *m_thumbnails;
};
