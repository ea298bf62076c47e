/*
 * Owns a page's channels and connects them to its web view through the shared BridgeBindingProxy,
 * which is told the controller on both bind and dispose.
 */
#include "jsbridge/javascript_channels_injection.h"

#include "jsbridge/bridge_binding_proxy.h"

JavascriptChannelsInjection::JavascriptChannelsInjection(std::vector<std::unique_ptr<BaseChannel>> channels)
    : m_channels(std::move(channels))
{
}

JavascriptChannelsInjection::~JavascriptChannelsInjection() = default;

// Returns the first channel of that name, or null; the injection keeps ownership.
BaseChannel *JavascriptChannelsInjection::channel(const QString &name) const
{
    for (const auto &c : m_channels) {
        if (c->name() == name)
            return c.get();
    }
    return nullptr;
}

void JavascriptChannelsInjection::onBind(QObject *controller, const BaseChannel::JsCallback &jsCallback, ActionEx *page)
{
    QList<QPointer<BaseChannel>> list;
    // The proxy gets guarded pointers, which turn null once a channel is destroyed.
    for (const auto &c : m_channels) list.append(c.get());
    BridgeBindingProxy::shared().bind(controller, list, jsCallback, page);
}

void JavascriptChannelsInjection::onDispose(QObject *controller)
{
    BridgeBindingProxy::shared().dispose(controller);
}
