#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class LoginState;
class CancelToken;

// The SMB settings built after login: the NAS's home-network host and share, the mobile number as
// user name and the user's password in clear.
struct SignInSmbSettings
{
    QString host;
    QString username;
    QString pwd;
    QString sharename;
};

/**
 * What the sign-in needs from subsystems that sit above the account service or are built apart:
 * the crash reports, the SMB state listener, the video proxy and the album upload transport. Each
 * is a slot the owning subsystem fills at start-up. An empty slot does nothing and says so in the
 * log; it never counts as done, so nothing reports a set-up that did not happen.
 */
class AuthServices
{
public:
    static AuthServices &instance();

    // The crash reports name the user (area number, mobile).
    std::function<void(std::optional<QString> areaNo, std::optional<QString> mobile)> crashReportUser;
    // The SMB state listener of the session made for the login state adopts new settings and
    // connects when the NAS is reachable.
    std::function<QCoro::Task<void>(SignInSmbSettings settings, QPointer<LoginState> state)> smbSetConnectConf;
    // The SMB state listener closes its connection for good.
    std::function<QCoro::Task<void>()> smbLogout;
    // The video proxy learns the transfer server ("update_nas_host") and the control server; by
    // default through the proxy's channel.
    std::function<QCoro::Task<void>(QString host)> updateNasHost;
    std::function<QCoro::Task<void>(QString baseUrl)> updateNasBaseURL;
    // Fetches and stores the album token of the signing-in user's state (nothing is stored once
    // the sign-in's token is cancelled); by default the account service's own request.
    std::function<QCoro::Task<void>(QPointer<LoginState> into, QPointer<CancelToken> cancel)> fetchAiUploadToken;
    // Asks the host for the assistant's token code; none when the host gave none.
    std::function<QCoro::Task<std::optional<QString>>()> requestTokenCode;

    // Empties every slot but the defaults of the album token and the video proxy (tests).
    void reset();

private:
    AuthServices();
};
