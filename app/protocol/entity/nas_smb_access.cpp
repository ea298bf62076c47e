/*
 * Answers SMB queries from two static functions when they are installed, otherwise from the given
 * user's login state. Both queries turn away a null or ended login first, so an installed answer
 * is not consulted for one.
 */
#include "protocol/entity/nas_smb_access.h"

#include <login/repository/login_state.h>

namespace {
NasSmbAccess::Connected s_connected;
NasSmbAccess::Settings s_settings;
}  // namespace

void NasSmbAccess::install(Connected connected, Settings settings)
{
    s_connected = std::move(connected);
    s_settings = std::move(settings);
}

bool NasSmbAccess::isConnected(const LoginState *login)
{
    if (!login || login->ended())
        return false;
    return s_connected ? s_connected() : login->smbConnected();
}

std::optional<NasSmbSettings> NasSmbAccess::settings(const LoginState *login)
{
    if (!login || login->ended())
        return std::nullopt;
    if (s_settings)
        return s_settings();
    const std::optional<SMBConnectConf> &conf = login->smbConnectConf();
    if (!conf)
        return std::nullopt;
    // Absent members become empty strings, so settings being returned does not mean each part is
    // filled.
    return NasSmbSettings{conf->host.value_or(QString()), conf->username.value_or(QString()),
                          conf->pwd.value_or(QString()), conf->sharename.value_or(QString())};
}
