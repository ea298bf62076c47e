/*
 * Maps channel names to factories and web views to the channels bound to them. A caller registers
 * factories, has prepareChannels() build an injection that owns the new channels, then passes weak
 * pointers to those channels to bind(), which hands each one the script callback and the page.
 * dispose() reverses that and forgets the controller; it also runs when the controller is
 * destroyed.
 */
#include "jsbridge/bridge_binding_proxy.h"

#include "jsbridge/javascript_channels_injection.h"
#include "jsbridge/print_channel.h"

BridgeBindingProxy &BridgeBindingProxy::shared()
{
    static BridgeBindingProxy proxy;
    return proxy;
}

BridgeBindingProxy::BridgeBindingProxy()
{
    addChannelFactory(QString::fromLatin1(PrintChannel::kName), &PrintChannel::factory);
}

void BridgeBindingProxy::addChannelFactory(const QString &name, ChannelFactory factory)
{
    if (m_factories.contains(name))
        jsPrint(QStringLiteral("has already exist ") + name + QStringLiteral(" in channel-factories"));
    m_factories.insert(name, std::move(factory));
}

std::unique_ptr<BaseChannel> BridgeBindingProxy::buildChannel(const QString &name) const
{
    // An unknown name yields an empty function, which the next line turns into a null channel for
    // prepareChannels() to skip.
    const ChannelFactory factory = m_factories.value(name);
    return factory ? factory() : nullptr;
}

std::unique_ptr<JavascriptChannelsInjection> BridgeBindingProxy::prepareChannels(const QStringList &names)
{
    std::vector<std::unique_ptr<BaseChannel>> channels;
    for (const QString &name : names) {
        if (std::unique_ptr<BaseChannel> channel = buildChannel(name))
            channels.push_back(std::move(channel));
    }
    return std::make_unique<JavascriptChannelsInjection>(std::move(channels));
}

void BridgeBindingProxy::bind(QObject *controller, const QList<QPointer<BaseChannel>> &channels,
                              const BaseChannel::JsCallback &jsCallback, ActionEx *page)
{
    if (!controller)
        return;
    // The old list must be unbound before the new one is bound: a channel in both lists would
    // otherwise lose the callback it has just been given.
    dispose(controller);
    for (const QPointer<BaseChannel> &channel : channels) {
        if (channel)
            channel->onBind(jsCallback, page);
    }
    const bool known = m_bound.contains(controller);
    m_bound.insert(controller, channels);
    if (!known) {
        // A controller that goes without disposing leaves no record behind.
        QObject::connect(controller, &QObject::destroyed, [this, controller] { dispose(controller); });
    }
}

void BridgeBindingProxy::dispose(QObject *controller)
{
    const auto it = m_bound.find(controller);
    if (it == m_bound.end())
        return;
    // The record does not own its channels, so one deleted since bind() reads as null here and is
    // passed over.
    for (const QPointer<BaseChannel> &channel : *it) {
        if (channel)
            channel->onDisposed();
    }
    m_bound.erase(it);
}
