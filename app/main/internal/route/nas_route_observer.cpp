/*
 * Mirrors the navigator's routes as a list of id and bundle pairs and derives from it, together
 * with the open dialogs, whether a step back is possible. Pushes, pops, bundle updates and dialog
 * changes all end in notifyPopState, which passes the answer to the plugin. In the other direction
 * popPage carries out one step back, choosing between dialog, inner level and whole route.
 */
#include "main/internal/route/nas_route_observer.h"

#include "main/internal/route/navigator_plugin.h"
#include <filelist/route_page_mx.h>
#include <widget/dialog/dialog_route.h>
#include <widget/global.h>

#include <engine/engine.h>
#include <kit/provider.h>

QString RouteBundle::toString() const
{
    return QStringLiteral("pageRoute: %1, count: %2")
        .arg(page ? QString::fromLatin1(page->metaObject()->className()) : QStringLiteral("null"))
        .arg(count);
}

NasRouteObserver::NasRouteObserver(engine::Messenger *messenger, QObject *parent) : QObject(parent)
{
    if (!messenger) {
        if (auto *engine = engine::Engine::current())
            messenger = engine->messenger();
    }
    // The plugin must exist before the dialog signal is connected, as notifyPopState uses it
    // unconditionally.
    m_plugin = new NavigatorPlugin(messenger, this);
    m_plugin->build();
    // An open dialog is a step back of its own.
    connect(&DialogRouteStack::instance(), &DialogRouteStack::changed, this, &NasRouteObserver::notifyPopState);
}

NasRouteObserver::~NasRouteObserver() = default;

bool NasRouteObserver::canPop() const
{
    if (DialogRoute::top())
        return true;
    // An empty list also answers true; only exactly one route makes the answer depend on its
    // bundle.
    if (m_routes.size() != 1)
        return true;
    return !m_routes.constFirst().second.isEmpty();
}

void NasRouteObserver::notifyPopState()
{
    m_plugin->updateNativeState(canPop());
}

void NasRouteObserver::didPush(const kit::Route &route, const kit::Route &previous)
{
    kit::RouteObserver::didPush(route, previous);
    // A new route starts with an empty bundle, so until its page registers levels a step back pops
    // the route itself.
    updateRoute(route, RouteBundle{});
}

void NasRouteObserver::didPop(const kit::Route &route, const kit::Route &previous)
{
    kit::RouteObserver::didPop(route, previous);
    m_routes.removeIf([&](const auto &entry) { return entry.first == route.id; });
    notifyPopState();
}

void NasRouteObserver::updateRoute(const kit::Route &route, const RouteBundle &bundle)
{
    // Replacing in place keeps the route's position, which popPage relies on when it takes the
    // last entry as the top route. An unknown id is appended.
    bool replaced = false;
    for (auto &entry : m_routes) {
        if (entry.first == route.id) {
            entry.second = bundle;
            replaced = true;
            break;
        }
    }
    if (!replaced)
        m_routes.append({route.id, bundle});
    notifyPopState();
}

void NasRouteObserver::popPage()
{
    // The topmost dialog hears the back first, whatever page lies beneath it.
    if (DialogRoute *dialog = DialogRoute::top()) {
        m_work.start(dialog->handleBack());
        return;
    }
    // A copy, so it stays intact if stepping back changes m_routes.
    const RouteBundle bundle = m_routes.isEmpty() ? RouteBundle{} : m_routes.constLast().second;
    auto *page = dynamic_cast<RoutePageMx *>(bundle.page.data());
    if (m_routes.size() == 1) {
        // The module never pops its last route; only inner levels of its page.
        if (!bundle.isEmpty() && page)
            page->execPop();
        return;
    }
    // With two routes and a top bundle of count 2 the page steps back one level and the route
    // stays; with count 0 the navigator pops the route.
    if (bundle.isEmpty()) {
        if (auto *navigator = Global::currentState())
            navigator->pop();
        return;
    }
    if (page)
        page->execPop();
}

NasRouteObserver *NasRouteObserverProvider::of(const QWidget *context)
{
    return context ? kit::Provider::of<NasRouteObserver>(context) : nullptr;
}
