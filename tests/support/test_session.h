#pragma once

#include <login/repository/auth_repository.h>
#include <session/session.h>

#include <memory>

namespace nastest {

// Delays short enough for tests that wait on what they end in, never on the time itself.
inline SessionOptions shortDelays()
{
    SessionOptions options;
    options.uploadTask.md5RetryMs = 20;
    options.uploadTask.renameRetryMs = 20;
    options.upload.identityRetryMs = 20;
    options.photoBackup.startGuardMs = 0;
    options.photoBackup.switchOffDelayMs = 0;
    return options;
}

// A login state holding what `from` holds, for a session to own.
inline std::unique_ptr<LoginState> copyOfLoginState(const LoginState &from)
{
    auto copy = std::make_unique<LoginState>();
    copy->setAuthInfo(from.authInfo());
    copy->setUserInfo(from.userInfo());
    copy->setUserStatus(from.userStatus());
    copy->setSmbConnectConf(from.smbConnectConf());
    copy->setTransferServerUrl(from.transferServerUrl());
    copy->setAiAccessToken(from.aiAccessToken());
    copy->setLogin(from.isLogin());
    return copy;
}

/**
 * A test's signed-in session, made when the test first asks for it (once it has set the login
 * state and the rows the managers are to find at start) and ended by end() or with the holder.
 * Its login state is `login` when the test filled one, else a copy of what the test set through
 * AuthRepository before the session started; from then on AuthRepository answers the session's.
 */
class TestSession
{
public:
    SessionOptions options = shortDelays();
    std::unique_ptr<LoginState> login;

    Session &get()
    {
        if (!m_session) {
            std::unique_ptr<LoginState> state =
                login ? std::move(login) : copyOfLoginState(AuthRepository::instance().current());
            m_session = std::make_unique<Session>(std::move(state), options);
        }
        return *m_session;
    }
    bool started() const { return m_session != nullptr; }
    // Ends the session; a later get() signs the same user in again, with the state they left.
    void end()
    {
        if (m_session && !login)
            login = copyOfLoginState(m_session->login());
        m_session.reset();
    }

private:
    std::unique_ptr<Session> m_session;
};

}  // namespace nastest
