#pragma once

#include <QPointer>
#include <QVariant>

#include <functional>

class QWidget;
class RoutePopObserver;

/**
 * A page's subscription to the app's route-pop channel: every value (the latest one first) goes
 * to the page's listener until the page goes away.
 */
class RoutePopMx
{
public:
    // Subscribes for the lifetime of page; without an observer above the page nothing arrives.
    void initState(QWidget *page, std::function<void(const QVariant &)> onRoutePopListen);
    void dispose();

private:
    QPointer<RoutePopObserver> m_observer;
    int m_subscription = 0;
};
