/*
 * Connects the route observer with the host over two method channels, one for each direction.
 * build() must run once before the host's back requests can arrive; without a messenger both
 * methods do nothing.
 */
#include "main/internal/route/navigator_plugin.h"

#include "main/internal/route/nas_route_observer.h"
#include <core/logger/nas_zone.h>
#include <widget/global.h>

#include <engine/method_channel.h>

NavigatorPlugin::NavigatorPlugin(engine::Messenger *messenger, QObject *parent)
    : QObject(parent), m_messenger(messenger)
{
}

void NavigatorPlugin::build()
{
    if (!m_messenger)
        return;
    engine::MethodChannel channel(m_messenger, QString::fromLatin1(kFlutterChannel), engine::Side::App);
    // The handler captures nothing and looks the observer up on each call, so it does not depend
    // on this plugin's lifetime. The reply follows even when no observer is found or the method is
    // unknown.
    channel.setMethodCallHandler([](engine::MethodCall call, engine::Reply reply) {
        if (call.method == QLatin1String("popPageRoute")) {
            if (auto *observer = NasRouteObserverProvider::of(Global::currentContext()))
                observer->popPage();
        }
        reply(engine::MethodResult::success());
    });
}

void NavigatorPlugin::updateNativeState(bool canPop)
{
    if (!m_messenger)
        return;
    engine::MethodChannel channel(m_messenger, QString::fromLatin1(kNativeChannel), engine::Side::App);
    // The callback captures nothing either, so a late answer may arrive after the plugin is gone.
    channel.invokeMethod(QStringLiteral("updatePopState"), canPop, [](engine::MethodResult result) {
        if (result.isSuccess())
            return;
        const QString error = result.isNotImplemented() ? QStringLiteral("not implemented")
                                                        : result.errorCode + QStringLiteral(": ") + result.errorMessage;
        NasZone::print(QStringLiteral("plugin invoke error: ") + error + QStringLiteral(" ~"));
    });
}
