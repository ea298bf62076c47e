#pragma once

#include "login/model/account.h"
#include "login/model/auth_info.h"
#include "login/model/i_account_mx.h"
#include "login/model/smb_connect_conf.h"
#include "login/model/user_info.h"

#include <QObject>
#include <QString>

#include <optional>

/**
 * What one user's sign-in knows: the token pair and server addresses of the sign-in answer, the
 * user record and status, the SMB settings, the transfer server, the album token, whether the
 * smart album was set up and whether the login completed. A sign-in fills its own one while it runs and hands it to the
 * session it makes; the session owns it until the logout, so nothing of one user reaches the next. Holders that may
 * outlive it (a request waiting for a token refresh) keep a QPointer. UI-loop only.
 */
class LoginState : public QObject, public IAccountMx
{
    Q_OBJECT
public:
    LoginState() = default;

    // The sign-in answer. Setting it also sets the area holder's area number.
    const std::optional<AuthInfo> &authInfo() const { return m_authInfo; }
    void setAuthInfo(std::optional<AuthInfo> info);
    // The signed-in account's mobile; empty when none is known.
    QString signedInMobile() const { return m_authInfo ? m_authInfo->mobile.value_or(QString()) : QString(); }
    QString accessToken() const;  // never null: "" without a sign-in answer
    // The sign-in answer's control server, else the area configuration's.
    std::optional<QString> controlServerUrl() const;

    // The user record. Its status, when it has one, becomes the user status.
    const std::optional<UserInfo> &userInfo() const { return m_userInfo; }
    void setUserInfo(std::optional<UserInfo> info);

    // 0 unavailable, 1 needs activation, 3 active, 5 suspended, 6 moving, 7 cancelled
    std::optional<int> userStatus() const { return m_userStatus; }
    void setUserStatus(std::optional<int> status) { m_userStatus = status; }
    bool isActive() const { return m_userStatus == 3; }
    bool isSuspended() const { return m_userStatus == 5; }
    bool isMoving() const { return m_userStatus == 6; }

    // The SMB settings sign-in builds from the NAS volume.
    const std::optional<SMBConnectConf> &smbConnectConf() const { return m_smbConnectConf; }
    void setSmbConnectConf(std::optional<SMBConnectConf> conf) { m_smbConnectConf = std::move(conf); }
    // The SMB connection of this user's session is up; the session keeps it current.
    bool smbConnected() const { return m_smbConnected; }
    void setSmbConnected(bool connected) { m_smbConnected = connected; }
    const std::optional<QString> &transferServerUrl() const { return m_transferServerUrl; }
    void setTransferServerUrl(std::optional<QString> url) { m_transferServerUrl = std::move(url); }
    const std::optional<QString> &aiAccessToken() const { return m_aiAccessToken; }
    void setAiAccessToken(std::optional<QString> token) { m_aiAccessToken = std::move(token); }
    // The NAS set up this user's smart album: asked for once per sign-in.
    bool smartAlbumReady() const { return m_smartAlbumReady; }
    void setSmartAlbumReady(bool ready) { m_smartAlbumReady = ready; }
    // The host's token code was accepted by this user's control server.
    bool tokenCodeSent() const { return m_tokenCodeSent; }
    void setTokenCodeSent(bool sent) { m_tokenCodeSent = sent; }
    // A login completed and no logout followed.
    bool isLogin() const { return m_isLogin; }
    void setLogin(bool loggedIn) { m_isLogin = loggedIn; }
    // The repository stopped answering it (a logout, a failed or superseded sign-in): requests made
    // for it are refused from then on, also while its session is still closing.
    bool ended() const { return m_ended; }
    void end() { m_ended = true; }

    Account account() const override;
    bool updateKV(const QString &key, const QVariant &value) override;

private:
    std::optional<AuthInfo> m_authInfo;
    std::optional<UserInfo> m_userInfo;
    std::optional<int> m_userStatus;
    std::optional<SMBConnectConf> m_smbConnectConf;
    std::optional<QString> m_transferServerUrl;
    std::optional<QString> m_aiAccessToken;
    bool m_smartAlbumReady = false;
    bool m_smbConnected = false;
    bool m_tokenCodeSent = false;
    bool m_isLogin = false;
    bool m_ended = false;
};
