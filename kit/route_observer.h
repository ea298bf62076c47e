#pragma once

#include "kit/navigator.h"

#include <QHash>
#include <QList>

namespace kit {

// A page that wants to know when its route is covered or uncovered.
class RouteAware
{
public:
    virtual ~RouteAware() = default;
    virtual void didPush() {}
    virtual void didPopNext() {}
    virtual void didPop() {}
    virtual void didPushNext() {}
};

/**
 * Tells subscribed pages about their own routes: subscribing answers didPush at once; a push
 * over the route answers didPushNext, a pop of it didPop, a pop back to it didPopNext.
 * Subscribers are not owned; they unsubscribe before they die.
 */
class RouteObserver : public NavigatorObserver
{
public:
    void subscribe(RouteAware *aware, const Route &route);
    void unsubscribe(RouteAware *aware);
    int subscriberCount() const;

    void didPush(const Route &route, const Route &previous) override;
    void didPop(const Route &route, const Route &previous) override;

private:
    QHash<int, QList<RouteAware *>> m_listeners;  // by route id
};

}  // namespace kit
