#pragma once

#include <QStyledItemDelegate>

/**
 * Paints the copy-task list's entries: a section header, the divider after the unfinished
 * section, and a task row with its type icon, name and, by its state, the size with "等待中" or
 * "正在转存", "转存失败" in red, or the copy time with the size.
 */
class RemoteTaskDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};
