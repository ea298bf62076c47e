#pragma once

#include "module/auth/model/account.h"
#include "module/auth/model/auth_info.h"
#include "module/auth/model/i_account_mx.h"
#include "module/auth/model/smb_connect_conf.h"
#include "module/auth/model/user_info.h"

#include <QCoroTask>
#include <QString>

#include <optional>

/**
 * The process-wide login state: the token pair and server addresses of the sign-in answer, the
 * user record and status, the host's authorisation type and a few flags and tokens. It is also the
 * account source of the signed-in account. Single-threaded (UI loop); only "last_login_mobile"
 * is persisted.
 */
class AuthRepository : public IAccountMx
{
public:
    static AuthRepository &instance();

    std::optional<QString> lastLoginMobile;
    std::optional<int> authType;
    std::optional<QString> transferServerUrl;
    std::optional<int> userStatus;  // 0 unavailable, 1 needs activation, 3 active, 5 suspended, 6 moving, 7 cancelled
    bool tokenCodeSent = false;
    bool isLogin = false;
    std::optional<QString> aiAccessToken;

    const std::optional<AuthInfo> &authInfo() const { return m_authInfo; }
    // Also sets the area holder's area number.
    void setAuthInfo(std::optional<AuthInfo> info);
    const std::optional<UserInfo> &userInfo() const { return m_userInfo; }
    // The record's status, when it has one, becomes the user status.
    void setUserInfo(std::optional<UserInfo> info);
    // The stored record itself, for callers that fill its caches (the decrypted password).
    std::optional<UserInfo> &mutableUserInfo() { return m_userInfo; }

    // The SMB settings sign-in builds from the NAS volume; cleared at logout.
    const std::optional<SMBConnectConf> &smbConnectConf() const { return m_smbConnectConf; }
    void setSmbConnectConf(std::optional<SMBConnectConf> conf) { m_smbConnectConf = std::move(conf); }

    QString accessToken() const;  // never null: "" without a sign-in
    std::optional<QString> controlServerUrl() const;
    void setAiAccessToken(std::optional<QString> token) { aiAccessToken = std::move(token); }
    bool isFirstLogin() const;

    QCoro::Task<IAccountMx *> init();
    QCoro::Task<> save();
    // Ends the user's session state; "last_login_mobile" stays so the next sign-in knows the phone.
    void clear();

    Account account() const override;
    bool updateKV(const QString &key, const QVariant &value) override;
    static void copyFromAccount(UserInfo &info, const Account &account);

private:
    AuthRepository() = default;
    std::optional<AuthInfo> m_authInfo;
    std::optional<UserInfo> m_userInfo;
    std::optional<SMBConnectConf> m_smbConnectConf;
};
