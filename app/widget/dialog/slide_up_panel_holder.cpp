/*
 * Positions a panel by hand at the bottom of the holder, without a layout. The insets and the
 * animated progress meet in place(), which computes the position anew each time, so the panel and
 * insets should be set before slideIn() is called.
 */
#include "widget/dialog/slide_up_panel_holder.h"

#include "widget/dialog/dialog_route.h"

#include <kit/curves.h>

#include <QMouseEvent>
#include <QVariantAnimation>

SlideUpPanelHolder::SlideUpPanelHolder(QWidget *parent) : QWidget(parent) {}

void SlideUpPanelHolder::setInsets(int side, int bottom)
{
    m_side = side;
    m_bottom = bottom;
}

void SlideUpPanelHolder::place(double progress)
{
    if (!m_panel)
        return;
    // The width is fixed first because the height that adjustSize finds can depend on it.
    m_panel->setFixedWidth(width() - 2 * m_side);
    m_panel->adjustSize();
    // In a holder 800 high with a bottom inset of 20, a panel of 300 rests at 480; at progress 0
    // it starts at 780.
    const int y = height() - m_bottom - m_panel->height();
    m_panel->move(m_side, y + int((1.0 - progress) * m_panel->height()));
}

void SlideUpPanelHolder::slideIn(int durationMs)
{
    auto *slide = new QVariantAnimation(this);
    slide->setEasingCurve(kit::fastOutSlowIn());
    slide->setDuration(durationMs);
    slide->setStartValue(0.0);
    slide->setEndValue(1.0);
    connect(slide, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) { place(v.toDouble()); });
    // Puts the panel at its starting point before the first animation step.
    place(0.0);
    slide->start(QAbstractAnimation::DeleteWhenStopped);
}

void SlideUpPanelHolder::mousePressEvent(QMouseEvent *event)
{
    if (m_panel && !m_panel->geometry().contains(event->position().toPoint())) {
        if (DialogRoute *route = DialogRoute::of(this))
            route->pop();
    }
    event->accept();
}

void SlideUpPanelHolder::resizeEvent(QResizeEvent *)
{
    place(1.0);
}
