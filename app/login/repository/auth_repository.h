#pragma once

#include "login/model/account.h"
#include "login/model/account_flags.h"
#include "login/model/auth_info.h"
#include "login/model/i_account_mx.h"
#include "login/model/smb_connect_conf.h"
#include "login/model/user_info.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

/**
 * The process-wide login state: the token pair and server addresses of the sign-in answer, the
 * user record and status, the host's authorisation type and a few flags and tokens. It is also the
 * account source of the signed-in account. Its state is private: every layer changes it through
 * the named operations below, so the HTTP stack, the bridge and the pages see one consistent
 * record. Single-threaded (UI loop); only "last_login_mobile" is persisted.
 */
class AuthRepository : public IAccountMx
{
public:
    static AuthRepository &instance();

    // The sign-in answer. Setting it also sets the area holder's area number.
    const std::optional<AuthInfo> &authInfo() const { return m_authInfo; }
    // The signed-in account's mobile; empty when none is known.
    QString signedInMobile() const { return m_authInfo ? m_authInfo->mobile.value_or(QString()) : QString(); }
    void setAuthInfo(std::optional<AuthInfo> info);
    // The user record. Its status, when it has one, becomes the user status.
    const std::optional<UserInfo> &userInfo() const { return m_userInfo; }
    void setUserInfo(std::optional<UserInfo> info);

    // The SMB settings sign-in builds from the NAS volume; cleared at logout.
    const std::optional<SMBConnectConf> &smbConnectConf() const { return m_smbConnectConf; }
    void setSmbConnectConf(std::optional<SMBConnectConf> conf) { m_smbConnectConf = std::move(conf); }

    QString accessToken() const;  // never null: "" without a sign-in
    std::optional<QString> controlServerUrl() const;
    const std::optional<QString> &transferServerUrl() const { return m_transferServerUrl; }
    void setTransferServerUrl(std::optional<QString> url) { m_transferServerUrl = std::move(url); }

    // 0 unavailable, 1 needs activation, 3 active, 5 suspended, 6 moving, 7 cancelled
    std::optional<int> userStatus() const { return m_userStatus; }
    void setUserStatus(std::optional<int> status) { m_userStatus = status; }
    bool isActive() const { return m_userStatus == 3; }
    bool isSuspended() const { return m_userStatus == 5; }
    bool isMoving() const { return m_userStatus == 6; }
    // A status the account codes set: suspended, moving or cancelled.
    static bool isRestrictedStatus(std::optional<int> status);
    // The authorisation type of the host's last "auth" (0 to 3).
    std::optional<int> authType() const { return m_authType; }
    void setAuthType(std::optional<int> type) { m_authType = type; }
    // A login completed and no logout followed.
    bool isLogin() const { return m_isLogin; }
    void setLogin(bool loggedIn) { m_isLogin = loggedIn; }
    // The host's token code has been sent to the control server in this run.
    bool tokenCodeSent() const { return m_tokenCodeSent; }
    void setTokenCodeSent(bool sent) { m_tokenCodeSent = sent; }
    const std::optional<QString> &aiAccessToken() const { return m_aiAccessToken; }
    void setAiAccessToken(std::optional<QString> token) { m_aiAccessToken = std::move(token); }
    // The mobile of the last completed login on this phone (init() loads it, save() writes it).
    const std::optional<QString> &lastLoginMobile() const { return m_lastLoginMobile; }
    bool isFirstLogin() const;

    QCoro::Task<IAccountMx *> init();
    QCoro::Task<> save();
    // Ends the user's session state; "last_login_mobile" stays so the next sign-in knows the phone.
    void clear();
    // Called at the end of every clear(), in registration order: per-user state kept in higher
    // layers resets there. Lives as long as the process.
    void addClearListener(std::function<void()> listener);

    Account account() const override;
    // The signed-in account as view models take it (sub-account, suspended, mobile, area).
    AccountFlags accountFlags() const;
    // A source that asks this login state each time, for the view models of pages.
    static AccountFlagsSource accountFlagsSource();
    bool updateKV(const QString &key, const QVariant &value) override;
    static void copyFromAccount(UserInfo &info, const Account &account);

private:
    AuthRepository() = default;

    std::optional<QString> m_lastLoginMobile;
    std::optional<int> m_authType;
    std::optional<QString> m_transferServerUrl;
    std::optional<int> m_userStatus;
    bool m_tokenCodeSent = false;
    bool m_isLogin = false;
    std::optional<QString> m_aiAccessToken;
    std::optional<AuthInfo> m_authInfo;
    std::optional<UserInfo> m_userInfo;
    std::optional<SMBConnectConf> m_smbConnectConf;
    std::vector<std::function<void()>> m_clearListeners;
};
