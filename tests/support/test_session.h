#pragma once

#include "tests/support/test_login.h"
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

/**
 * A test's signed-in user, the way the app signs one in: from its making, what the test sets
 * through AuthRepository is the login state of this user's sign-in; the session is made from that
 * state when the test first asks for it (once it has set the rows the managers are to find at
 * start), and from then on AuthRepository answers the session's. end() ends the session and keeps
 * the user signing in; the holder's end is the logout, so nothing of the user reaches the next
 * test.
 */
class TestSession
{
public:
    SessionOptions options = shortDelays();

    TestSession() = default;
    ~TestSession() { logout(); }
    TestSession(const TestSession &) = delete;
    TestSession &operator=(const TestSession &) = delete;

    Session &get()
    {
        if (!m_session) {
            AuthRepository &repo = AuthRepository::instance();
            std::unique_ptr<LoginState> state = repo.takeSignIn(m_signIn ? m_signIn.data() : m_login.state());
            // A test that logged out meanwhile signs in with what it set since.
            if (!state) {
                state = std::make_unique<LoginState>();
                copyLoginState(repo.current(), *state);
            }
            m_session = std::make_unique<Session>(std::move(state), options, m_databases);
        }
        return *m_session;
    }
    // The user's record files, open from now on (before the session, for rows it finds at start)
    // until the holder goes; the session is given them.
    TransferDatabases &databases()
    {
        if (!m_databases)
            m_databases = std::make_shared<TransferDatabases>();
        return *m_databases;
    }
    // The same files, for an object made beside the session that holds them as a session's member does.
    std::weak_ptr<TransferDatabases> records()
    {
        databases();
        return m_databases;
    }
    bool started() const { return m_session != nullptr; }
    // Ends the session; the same user signs in again with the state they left, and a later get()
    // makes their next session.
    void end()
    {
        if (!m_session)
            return;
        LoginState &again = AuthRepository::instance().beginSignIn();
        copyLoginState(m_session->login(), again);
        m_signIn = &again;
        m_session.reset();
    }
    // The logout: the session and the sign-in go, and the repository is as in a fresh process.
    void logout()
    {
        m_session.reset();
        TestLogin::logout();
    }

private:
    std::shared_ptr<TransferDatabases> m_databases;
    TestLogin m_login;
    // The sign-in end() began for the same user again.
    QPointer<LoginState> m_signIn;
    std::unique_ptr<Session> m_session;
};

}  // namespace nastest
