#pragma once

#include <http/request_scope.h>

#include <kit/route_observer.h>

#include <QObject>
#include <QPointer>

namespace engine {
class Messenger;
}
class NavigatorPlugin;

// One route's inner navigation: the page that registered levels, and how many it has.
struct RouteBundle
{
    QPointer<QObject> page;
    int count = 0;

    bool isEmpty() const { return !page || count <= 0; }
    QString toString() const;
};

/**
 * Watches the module's navigator, keeps one bundle per open route (in insertion order) and, after
 * every change, tells the host whether the module can still step back by itself: yes while a
 * dialog is open or with any number of routes but one; with one route, only when its bundle
 * records inner levels. The host's back goes to the topmost dialog first.
 * Keeps the subscription behaviour of the plain route observer.
 */
class NasRouteObserver : public QObject, public kit::RouteObserver
{
    Q_OBJECT
public:
    // Reports on messenger; by default the current engine's.
    explicit NasRouteObserver(engine::Messenger *messenger = nullptr, QObject *parent = nullptr);
    ~NasRouteObserver() override;

    void didPush(const kit::Route &route, const kit::Route &previous) override;
    void didPop(const kit::Route &route, const kit::Route &previous) override;
    void updateRoute(const kit::Route &route, const RouteBundle &bundle);
    // One back step on the host's request.
    void popPage();

    int routeCount() const { return int(m_routes.size()); }
    bool canPop() const;

private:
    void notifyPopState();

    QList<QPair<int, RouteBundle>> m_routes;  // route id -> bundle, oldest first
    NavigatorPlugin *m_plugin;
    RequestScope m_work;
};

// Looks the observer provided at the top of the app up from any widget below it.
class NasRouteObserverProvider
{
public:
    static NasRouteObserver *of(const QWidget *context);
};
