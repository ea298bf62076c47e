#pragma once

#include <QPointer>
#include <QStyledItemDelegate>

#include <functional>

class MyPictureController;
class RowThumbnails;

/**
 * Paints one day of the picture timeline: the date header (40 high), then the day's photos in a
 * four-column grid of square cells 2 apart, and, in select mode, each photo's check mark in the
 * cell's bottom-right corner. Only painted rows load their thumbnails. A tap on a check mark
 * toggles that photo; a tap elsewhere on a photo asks the page to open it.
 */
class MyPictureGroupDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using OpenPhoto = std::function<void(int group, int photo)>;

    MyPictureGroupDelegate(MyPictureController *controller, OpenPhoto openPhoto, QObject *parent = nullptr);

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;

    RowThumbnails *thumbnails() const { return m_thumbnails; }
    // The square of photo p of a day painted in row, in the row's coordinates.
    static QRect cellRect(const QRect &row, int photo);
    // The check mark's tap area of a cell.
    static QRect checkArea(const QRect &cell);

private:
    QPointer<MyPictureController> m_controller;
    OpenPhoto m_openPhoto;
    RowThumbnails *m_thumbnails;
};
