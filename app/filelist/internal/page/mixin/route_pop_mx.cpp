/*
 * Ties a page's listener to the observer found from that page: initState subscribes and keeps the
 * returned id, and dispose ends the subscription with it.
 */
#include "filelist/internal/page/mixin/route_pop_mx.h"

#include "filelist/internal/widget/route_pop_observer.h"

#include <QWidget>

void RoutePopMx::initState(QWidget *page, std::function<void(const QVariant &)> onRoutePopListen)
{
    m_observer = RoutePopObserverProvider::of(page);
    if (m_observer)
        m_subscription = m_observer->listen(page, std::move(onRoutePopListen));
}

void RoutePopMx::dispose()
{
    if (m_observer && m_subscription)
        m_observer->subject.unlisten(m_subscription);
    // Zero stands for no subscription, so a second dispose does nothing.
    m_subscription = 0;
}
