#pragma once

#include "nimvara/nimvara_export.h"

#include <engine/plugin_registrar.h>

// The library's plug-in entry: registering it tells the SDK that the host registered its plug-ins.
class NAS_NIMVARA_EXPORT NimvaraPlugin
{
public:
    static inline const char *pluginKey = "nimvara";
    static void registerWith(const engine::PluginRegistrar &registrar);
};
