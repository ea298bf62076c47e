#pragma once

#include "engine/messenger.h"

namespace engine {

// What a native plug-in receives when the host registers it with an engine.
class PluginRegistrar
{
public:
    PluginRegistrar(Messenger *messenger, QString pluginKey)
        : m_messenger(messenger)
        , m_pluginKey(std::move(pluginKey))
    {}

    Messenger *messenger() const { return m_messenger; }
    const QString &pluginKey() const { return m_pluginKey; }

private:
    Messenger *m_messenger;
    QString m_pluginKey;
};

} // namespace engine
