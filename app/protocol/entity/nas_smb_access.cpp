#include "protocol/entity/nas_smb_access.h"

#include <core/smb/smb_state_listener.h>
#include <login/repository/auth_repository.h>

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
    return s_connected ? s_connected() : SMBStateListener::sessionConnected();
}

std::optional<NasSmbSettings> NasSmbAccess::settings()
{
    if (s_settings)
        return s_settings();
    const std::optional<SMBConnectConf> &conf = AuthRepository::instance().smbConnectConf();
    if (!conf)
        return std::nullopt;
    return NasSmbSettings{conf->host.value_or(QString()), conf->username.value_or(QString()),
                          conf->pwd.value_or(QString()), conf->sharename.value_or(QString())};
}
