#pragma once

#include "plugins/vistrel/native/vistrel_export.h"

#include <engine/messenger.h>
#include <engine/plugin_registrar.h>

#include <QObject>

class QZVideoTransformer;

/**
 * The video proxy's channel "im.torvik.nas.sdk/vistrel": converts source addresses into proxy
 * addresses, makes covers, reports and clears the cache and sets the NAS host. Registering the
 * plug-in starts the proxy; while the proxy does not listen, "convertURL" answers null, as for a
 * source it cannot convert. Covers and the cache size are worked out on worker threads; every
 * call is answered exactly once.
 */
class VISTREL_EXPORT VistrelPlugin : public QObject
{
    Q_OBJECT
public:
    static inline const char *pluginKey = "vistrel";
    // Uses the process-wide proxy. False when the proxy could not listen (its port is taken): the
    // channel is served all the same, and hands out no proxy address until the proxy listens.
    static bool registerWith(const engine::PluginRegistrar &registrar);
    // Uses the given proxy (tests).
    static bool registerWith(const engine::PluginRegistrar &registrar, QZVideoTransformer &transformer);

    void handleMethodCall(const engine::MethodCall &call, const engine::Reply &reply);

private:
    VistrelPlugin(QZVideoTransformer &transformer, QObject *parent);

    QZVideoTransformer &m_transformer;
};
