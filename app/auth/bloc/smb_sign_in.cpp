#include "auth/bloc/smb_sign_in.h"

#include <account/auth_services.h>
#include <core/smb/smb_state_listener.h>
#include <login/model/smb_connect_conf.h>
#include <session/session.h>

#include <kit/ready_task.h>

void SmbSignIn::install()
{
    AuthServices &services = AuthServices::instance();
    // Plain functions handing back the listener's own tasks: no coroutine frame owns the settings.
    services.smbSetConnectConf = [](SignInSmbSettings settings, QPointer<LoginState> state) -> QCoro::Task<void> {
        // The sign-in's login state took its copy already; the listener keeps its own. Settings
        // that come before the session is made reach its listener from the login state, and a
        // session of another user never gets them.
        Session *session = Session::current();
        if (!session || !state || &session->login() != state.data())
            return kit::readyTask();
        SMBConnectConf conf{settings.host, settings.username, settings.pwd, settings.sharename};
        return session->smb().setConnectConf(std::move(conf));
    };
    services.smbLogout = []() -> QCoro::Task<void> {
        SMBStateListener *listener = SMBStateListener::current();
        return listener ? listener->logout() : kit::readyTask();
    };
}
