#pragma once

#include "login/model/account.h"
#include "login/model/account_flags.h"
#include "login/model/auth_info.h"
#include "login/model/i_account_mx.h"
#include "login/model/smb_connect_conf.h"
#include "login/model/user_info.h"
#include "login/repository/login_state.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

/**
 * The login state as the whole process reaches it, and the facts of this phone and host that
 * outlive any one user: the mobile of the last completed login and the host's authorisation type.
 * The per-user state is a `LoginState`: the signed-in
 * session owns one, a running sign-in fills its own, and the operations below answer from the
 * current one (the session's, else the sign-in's, else an empty signed-out one). The signed-out
 * state keeps only a restriction the server reported (suspended 5, moving 6, cancelled 7), so the
 * login page shown after the logout it caused can say why; the next sign-in starts clean.
 * It is also the account source of the signed-in account. UI-loop only; only "last_login_mobile"
 * is persisted.
 */
class AuthRepository : public IAccountMx
{
public:
    static AuthRepository &instance();

    // The login state the operations below answer from.
    LoginState &current();
    const LoginState &current() const;

    // A sign-in's own login state, answered while no session has one; replaces an earlier one.
    LoginState &beginSignIn();
    // The running sign-in's state, for the session it makes; null when `state` is not the one.
    std::unique_ptr<LoginState> takeSignIn(const LoginState *state);
    // A sign-in that ends without a session leaves no state behind (a restriction stays); only
    // `state` is dropped, not a newer sign-in's.
    void dropSignIn(const LoginState *state);
    // The session's login state is answered from its start to its end.
    void startSession(LoginState &state);
    void endSession(const LoginState &state);

    // The sign-in answer. Setting it also sets the area holder's area number.
    const std::optional<AuthInfo> &authInfo() const { return current().authInfo(); }
    // The signed-in account's mobile; empty when none is known.
    QString signedInMobile() const { return current().signedInMobile(); }
    void setAuthInfo(std::optional<AuthInfo> info) { current().setAuthInfo(std::move(info)); }
    // The user record. Its status, when it has one, becomes the user status.
    const std::optional<UserInfo> &userInfo() const { return current().userInfo(); }
    void setUserInfo(std::optional<UserInfo> info) { current().setUserInfo(std::move(info)); }

    // The SMB settings sign-in builds from the NAS volume.
    const std::optional<SMBConnectConf> &smbConnectConf() const { return current().smbConnectConf(); }
    void setSmbConnectConf(std::optional<SMBConnectConf> conf) { current().setSmbConnectConf(std::move(conf)); }

    QString accessToken() const { return current().accessToken(); }  // never null
    std::optional<QString> controlServerUrl() const { return current().controlServerUrl(); }
    const std::optional<QString> &transferServerUrl() const { return current().transferServerUrl(); }
    void setTransferServerUrl(std::optional<QString> url) { current().setTransferServerUrl(std::move(url)); }

    // 0 unavailable, 1 needs activation, 3 active, 5 suspended, 6 moving, 7 cancelled
    std::optional<int> userStatus() const { return current().userStatus(); }
    void setUserStatus(std::optional<int> status) { current().setUserStatus(status); }
    bool isActive() const { return current().isActive(); }
    bool isSuspended() const { return current().isSuspended(); }
    bool isMoving() const { return current().isMoving(); }
    // A status the account codes set: suspended, moving or cancelled.
    static bool isRestrictedStatus(std::optional<int> status);
    // The authorisation type of the host's last "auth" (0 to 3).
    std::optional<int> authType() const { return m_authType; }
    void setAuthType(std::optional<int> type) { m_authType = type; }
    // A login completed and no logout followed.
    bool isLogin() const { return current().isLogin(); }
    void setLogin(bool loggedIn) { current().setLogin(loggedIn); }
    // The host's token code has been accepted for the current user.
    bool tokenCodeSent() const { return current().tokenCodeSent(); }
    void setTokenCodeSent(bool sent) { current().setTokenCodeSent(sent); }
    const std::optional<QString> &aiAccessToken() const { return current().aiAccessToken(); }
    void setAiAccessToken(std::optional<QString> token) { current().setAiAccessToken(std::move(token)); }
    // The mobile of the last completed login on this phone (init() loads it, save() writes it).
    // A login saves the mobile of the user it completed, not whoever is current.
    const std::optional<QString> &lastLoginMobile() const { return m_lastLoginMobile; }
    bool isFirstLogin() const;

    QCoro::Task<IAccountMx *> init();
    QCoro::Task<> save(QString mobile);
    // The logout: the user's login state is no longer answered (its session ends it), a running
    // sign-in's is dropped, the host's type and token-code flag and the area are reset.
    // "last_login_mobile" stays so the next sign-in knows the phone.
    void clear();

    Account account() const override { return current().account(); }
    // The signed-in account as view models take it (sub-account, suspended, mobile, area).
    AccountFlags accountFlags() const;
    bool updateKV(const QString &key, const QVariant &value) override { return current().updateKV(key, value); }
    static void copyFromAccount(UserInfo &info, const Account &account);

private:
    AuthRepository();
    // The signed-out state afresh, keeping a restriction `ended` reported.
    void endState(LoginState &ended);

    std::optional<QString> m_lastLoginMobile;
    std::optional<int> m_authType;
    QPointer<LoginState> m_session;
    std::unique_ptr<LoginState> m_signIn;
    std::unique_ptr<LoginState> m_signedOut;
};
