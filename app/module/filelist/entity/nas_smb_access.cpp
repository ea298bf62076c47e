/*
 * Answers the connection and settings questions through two replaceable callbacks, each with its
 * own fallback.
 */
#include "module/filelist/entity/nas_smb_access.h"

#include "common/smb/smb_state_listener.h"

namespace {
NasSmbAccess::Connected s_connected;
NasSmbAccess::Settings s_settings;
}  // namespace

void NasSmbAccess::install(Connected connected, Settings settings)
{
    s_connected = std::move(connected);
    s_settings = std::move(settings);
}

bool NasSmbAccess::isConnected()
{
    // The callback is asked on each call, so nothing is cached here and a change of connection
    // shows at once.
    return s_connected ? s_connected() : SMBStateListener::get().isConnected();
}

std::optional<NasSmbSettings> NasSmbAccess::settings()
{
    return s_settings ? s_settings() : std::nullopt;
}
