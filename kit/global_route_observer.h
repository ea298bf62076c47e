#pragma once

#include "kit/route_observer.h"

#include <QObject>

namespace kit {

/**
 * The app-wide route observer pages subscribe to, with a stream of navigation events
 * ("didPush /a <- /b" style texts) for whoever wants to watch every change.
 */
class GlobalRouteObserver : public QObject, public RouteObserver
{
    Q_OBJECT
public:
    explicit GlobalRouteObserver(QObject *parent = nullptr);

    void didPush(const Route &route, const Route &previous) override;
    void didPop(const Route &route, const Route &previous) override;
    void didReplace(const Route &newRoute, const Route &oldRoute) override;
    void didRemove(const Route &route, const Route &previous) override;

signals:
    void navigationEvent(const QString &event);
};

}  // namespace kit
