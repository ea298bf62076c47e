/*
 * Raises the shared SDK's registered flag when the registrar has a messenger; a call without one
 * leaves the flag unchanged.
 */
#include "nimvara/nimvara_plugin.h"

#include "nimvara/nas_sdk.h"

void NimvaraPlugin::registerWith(const engine::PluginRegistrar &registrar)
{
    if (registrar.messenger())
        NASSDK::sharedInstance().m_flutterPluginsRegistered = true;
}
