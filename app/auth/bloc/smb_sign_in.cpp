#include "auth/bloc/smb_sign_in.h"

#include <account/auth_services.h>
#include <core/smb/smb_state_listener.h>
#include <login/repository/auth_repository.h>

namespace {
QCoro::Task<void> nothing()
{
    co_return;
}
}  // namespace

void SmbSignIn::install()
{
    AuthServices &services = AuthServices::instance();
    // Plain functions handing back the listener's own tasks: no coroutine frame owns the settings.
    services.smbSetConnectConf = [](SignInSmbSettings settings) -> QCoro::Task<void> {
        SMBConnectConf conf{settings.host, settings.username, settings.pwd, settings.sharename};
        // The file addresses read the login state's copy; the listener keeps its own. Settings
        // that come before the session is made are taken from the login state when it is.
        AuthRepository::instance().setSmbConnectConf(conf);
        SMBStateListener *listener = SMBStateListener::current();
        return listener ? listener->setConnectConf(std::move(conf)) : nothing();
    };
    services.smbLogout = []() -> QCoro::Task<void> {
        SMBStateListener *listener = SMBStateListener::current();
        return listener ? listener->logout() : nothing();
    };
}
