#include "auth/bloc/smb_sign_in.h"

#include <account/auth_services.h>
#include <core/smb/smb_state_listener.h>
#include <login/model/smb_connect_conf.h>

void SmbSignIn::install()
{
    AuthServices &services = AuthServices::instance();
    // Plain functions handing back the listener's own tasks: no coroutine frame owns the settings.
    services.smbSetConnectConf = [](SignInSmbSettings settings) -> QCoro::Task<void> {
        // The sign-in's login state took its copy already; the listener keeps its own.
        SMBConnectConf conf{settings.host, settings.username, settings.pwd, settings.sharename};
        return SMBStateListener::get().setConnectConf(std::move(conf));
    };
    services.smbLogout = []() -> QCoro::Task<void> { return SMBStateListener::get().logout(); };
}
