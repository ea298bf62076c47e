#pragma once

#include "jsbridge/internal/base_channel.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>

class JavascriptChannelsInjection;

/**
 * The process-wide registry of channel kinds and of which channels are bound to which web view.
 * Created on first use with the print channel's factory; a web view has at most one bound list,
 * and binding it again unbinds the old list first.
 */
class BridgeBindingProxy
{
public:
    using ChannelFactory = std::function<std::unique_ptr<BaseChannel>()>;

    static BridgeBindingProxy &shared();

    // Replaces (and logs) a factory already registered under the name.
    void addChannelFactory(const QString &name, ChannelFactory factory);
    // One new channel per name that has a factory, in order; names without one are skipped.
    std::unique_ptr<JavascriptChannelsInjection> prepareChannels(const QStringList &names);
    std::unique_ptr<BaseChannel> buildChannel(const QString &name) const;

    void bind(QObject *controller, const QList<QPointer<BaseChannel>> &channels,
              const BaseChannel::JsCallback &jsCallback, ActionEx *page);
    // A controller with no record is ignored.
    void dispose(QObject *controller);
    QList<QPointer<BaseChannel>> boundChannels(QObject *controller) const { return m_bound.value(controller); }

private:
    BridgeBindingProxy();

    QHash<QString, ChannelFactory> m_factories;
    QHash<QObject *, QList<QPointer<BaseChannel>>> m_bound;
};
