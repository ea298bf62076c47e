#pragma once

#include <QStyledItemDelegate>

#include <functional>

class RemoteFileController;

/**
 * Paints one entry of the recordings browser: its icon, name, creation time and size, the
 * selection tint (grey for every row once 20 are selected) and, in select mode, the check column
 * sliding in with the page's animation.
 */
class RemoteFileItemDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    // 1.0 hidden, 0.0 shown.
    using AnimValue = std::function<double()>;

    RemoteFileItemDelegate(RemoteFileController *controller, AnimValue anim, QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    RemoteFileController *m_controller;
    AnimValue m_anim;
};
