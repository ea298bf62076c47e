#pragma once

#include <QPointer>
#include <QStyledItemDelegate>

class RowThumbnails;
class SmartAlbumVModel;

/**
 * Paints the photo rows of the smart album as the folder rows look: thumbnail, name, time and
 * size, and in selection mode the check mark. Row 0 is the sections' row: it paints nothing and
 * is as high as the widget placed on it. Thumbnails load for the rows on screen only.
 */
class SmartAlbumItemDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    SmartAlbumItemDelegate(SmartAlbumVModel *vmodel, QObject *parent = nullptr);

    // The widget on row 0, whose height that row takes.
    void setHeader(QWidget *header) { m_header = header; }
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    RowThumbnails *thumbnails() const { return m_thumbnails; }

private:
    QPointer<SmartAlbumVModel> m_vmodel;
    QPointer<QWidget> m_header;
    RowThumbnails *m_thumbnails;
};
