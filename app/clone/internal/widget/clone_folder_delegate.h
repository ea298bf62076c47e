#pragma once

#include <QStyledItemDelegate>

// Paints a folder row of the cloud-disk picker: folder icon, name and the time of its last change.
class CloneFolderDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};
