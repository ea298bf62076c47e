/*
 * Turns navigator callbacks into lines of text sent out through navigationEvent. Pushes and pops
 * go to the RouteObserver base first, so its handling has run before the signal is emitted;
 * replacements and removals only emit.
 */
#include "kit/global_route_observer.h"

namespace kit {

GlobalRouteObserver::GlobalRouteObserver(QObject *parent) : QObject(parent) {}

void GlobalRouteObserver::didPush(const Route &route, const Route &previous)
{
    RouteObserver::didPush(route, previous);
    // Both names go into one arg() call, so a "%2" inside a route name is not expanded.
    emit navigationEvent(QStringLiteral("didPush %1 <- %2").arg(route.name, previous.name));
}

void GlobalRouteObserver::didPop(const Route &route, const Route &previous)
{
    RouteObserver::didPop(route, previous);
    emit navigationEvent(QStringLiteral("didPop %1 -> %2").arg(route.name, previous.name));
}

void GlobalRouteObserver::didReplace(const Route &newRoute, const Route &oldRoute)
{
    emit navigationEvent(QStringLiteral("didReplace %1 <- %2").arg(newRoute.name, oldRoute.name));
}

void GlobalRouteObserver::didRemove(const Route &route, const Route &previous)
{
    emit navigationEvent(QStringLiteral("didRemove %1 -> %2").arg(route.name, previous.name));
}

}  // namespace kit
