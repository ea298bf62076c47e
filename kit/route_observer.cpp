/*
 * Keeps the listeners of each route id and turns navigator pushes and pops into calls on the pages
 * concerned. A push reaches the listeners of the route being covered; a pop reaches those of the
 * popped route first, then those of the route uncovered.
 */
#include "kit/route_observer.h"

namespace kit {

void RouteObserver::subscribe(RouteAware *aware, const Route &route)
{
    auto &list = m_listeners[route.id];
    // A repeated subscription to the same route is ignored, so didPush() is not sent twice.
    if (list.contains(aware))
        return;
    list.append(aware);
    aware->didPush();
}

void RouteObserver::unsubscribe(RouteAware *aware)
{
    for (auto it = m_listeners.begin(); it != m_listeners.end();) {
        it->removeAll(aware);
        if (it->isEmpty())
            it = m_listeners.erase(it);
        else
            ++it;
    }
}

int RouteObserver::subscriberCount() const
{
    int count = 0;
    for (const auto &list : m_listeners) count += list.size();
    return count;
}

void RouteObserver::didPush(const Route &route, const Route &previous)
{
    Q_UNUSED(route)
    if (!previous.isValid())
        return;
    // Walks a copy, so a page may subscribe or unsubscribe inside its callback without upsetting
    // the loop.
    const auto list = m_listeners.value(previous.id);
    for (RouteAware *aware : list) aware->didPushNext();
}

void RouteObserver::didPop(const Route &route, const Route &previous)
{
    const auto popped = m_listeners.value(route.id);
    for (RouteAware *aware : popped) aware->didPop();
    if (previous.isValid()) {
        const auto list = m_listeners.value(previous.id);
        for (RouteAware *aware : list) aware->didPopNext();
    }
}

}  // namespace kit
