/*
 * Pushes a page on a navigator and slides it in by animating its real position from the
 * navigator's right edge to its origin. The page owns the animation, so deleting the page during
 * the slide ends both.
 */
#include "widget/route/right_to_left_router.h"

#include <kit/navigator.h>

#include <QEasingCurve>
#include <QPropertyAnimation>

RightToLeftRouter::RightToLeftRouter(QWidget *page) : m_page(page) {}

QEasingCurve RightToLeftRouter::curve()
{
    QEasingCurve c(QEasingCurve::BezierSpline);
    c.addCubicBezierSegment(QPointF(0.645, 0.045), QPointF(0.355, 1.0), QPointF(1.0, 1.0));
    return c;
}

int RightToLeftRouter::push(kit::Navigator *navigator, const QString &name, const QVariant &arguments)
{
    // A page deleted before the push reads as null here; the navigator is then left alone.
    if (!navigator || !m_page)
        return 0;
    QWidget *page = m_page;
    const int id = navigator->push(page, name, arguments);
    // The page is moved, not painted moved, so hit tests follow it.
    auto *slide = new QPropertyAnimation(page, "pos", page);
    slide->setDuration(kDurationMs);
    slide->setStartValue(QPoint(navigator->width(), 0));
    slide->setEndValue(QPoint(0, 0));
    slide->setEasingCurve(curve());
    page->move(navigator->width(), 0);
    slide->start(QAbstractAnimation::DeleteWhenStopped);
    return id;
}
