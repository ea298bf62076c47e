#include "auth/bloc/smb_sign_in.h"

#include <account/auth_services.h>
#include <core/smb/smb_state_listener.h>
#include <login/repository/auth_repository.h>

void SmbSignIn::install()
{
    AuthServices &services = AuthServices::instance();
    // Plain functions handing back the listener's own tasks: no coroutine frame owns the settings.
    services.smbSetConnectConf = [](SignInSmbSettings settings) -> QCoro::Task<void> {
        SMBConnectConf conf{settings.host, settings.username, settings.pwd, settings.sharename};
        // The file addresses read the login state's copy; the listener keeps its own.
        AuthRepository::instance().setSmbConnectConf(conf);
        return SMBStateListener::get().setConnectConf(std::move(conf));
    };
    services.smbLogout = []() -> QCoro::Task<void> { return SMBStateListener::get().logout(); };
}
