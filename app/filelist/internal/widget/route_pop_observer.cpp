/*
 * Forwards listeners to a replaying subject and finds the shared observer through the provider; a
 * null context gives a null observer.
 */
#include "filelist/internal/widget/route_pop_observer.h"

#include <kit/provider.h>

RoutePopObserver::RoutePopObserver(QObject *parent) : QObject(parent) {}

int RoutePopObserver::listen(QObject *context, std::function<void(const QVariant &)> onData)
{
    return subject.listen(context, std::move(onData));
}

RoutePopObserver *RoutePopObserverProvider::of(const QWidget *context)
{
    return context ? kit::Provider::of<RoutePopObserver>(context) : nullptr;
}
