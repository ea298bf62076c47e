#pragma once

#include "tests/support/fake_operator.h"
#include <login/repository/area_lbs_manager.h>
#include <login/repository/auth_repository.h>

#include <QJsonDocument>
#include <QPointer>

namespace nastest {

// Copies what `from` holds into `to`.
inline void copyLoginState(const LoginState &from, LoginState &to)
{
    // A copy is no sign-in answer: the area the test set stays.
    const std::optional<QString> area = AreaLbsManager::instance().areaNo;
    to.setAuthInfo(from.authInfo());
    AreaLbsManager::instance().areaNo = area;
    to.setUserInfo(from.userInfo());
    to.setUserStatus(from.userStatus());
    to.setSmbConnectConf(from.smbConnectConf());
    to.setTransferServerUrl(from.transferServerUrl());
    to.setAiAccessToken(from.aiAccessToken());
    to.setLogin(from.isLogin());
}

/**
 * A test's user signing in, the way the app signs one in, for suites that need the login state and
 * no session: it starts from what the test set through AuthRepository before, and from its making
 * what the test sets there is the login state of this sign-in. Its end is the logout, so nothing
 * of the user reaches the next test. UI-loop only.
 */
class TestLogin
{
public:
    TestLogin() { begin(); }
    ~TestLogin() { logout(); }
    TestLogin(const TestLogin &) = delete;
    TestLogin &operator=(const TestLogin &) = delete;

    // The sign-in's state; null once a session took it or a logout dropped it.
    LoginState *state() const { return m_state.data(); }
    // The user signs out and a new sign-in begins from nothing.
    void restart()
    {
        logout();
        begin();
    }
    // The logout: the sign-in goes, and the repository is as in a fresh process.
    static void logout()
    {
        AuthRepository &repo = AuthRepository::instance();
        repo.clear();
        repo.setUserStatus(std::nullopt);
    }

private:
    void begin()
    {
        AuthRepository &repo = AuthRepository::instance();
        // Copied aside first: beginning replaces an earlier sign-in's state.
        LoginState before;
        copyLoginState(repo.current(), before);
        LoginState &state = repo.beginSignIn();
        copyLoginState(before, state);
        m_state = &state;
    }

    QPointer<LoginState> m_state;
};

// The login state a test's view model or page is made for: the one AuthRepository answers now (the
// session's, the sign-in's or the signed-out one), as the route table hands it in.
inline LoginState *currentLogin()
{
    return &AuthRepository::instance().current();
}

// Sets the current login state as signing in to the fake operator's user leaves it: its token pair
// and control server, and its transfer server unless told not to.
inline void signInTo(testsupport::FakeOperator &op, bool withTransfer = true)
{
    AuthRepository &repo = AuthRepository::instance();
    repo.setAuthInfo(AuthInfo::fromJson(QJsonDocument::fromJson(op.authInfoJson()).toVariant().toMap()).value);
    if (withTransfer)
        repo.setTransferServerUrl(op.transfer().baseUrl().toString());
}

}  // namespace nastest
