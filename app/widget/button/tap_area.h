#pragma once

#include <QMouseEvent>
#include <QWidget>

#include <functional>

// A box that runs its action on a click inside it.
class TapArea : public QWidget
{
public:
    using QWidget::QWidget;

    std::function<void()> onTap;

protected:
    void mousePressEvent(QMouseEvent *event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (onTap && rect().contains(event->position().toPoint()))
            onTap();
        event->accept();
    }
};
