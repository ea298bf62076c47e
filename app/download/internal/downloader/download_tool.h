#pragma once

#include <QPointer>

#include <memory>

class DownloadTransport;
class DownloadTransportHttp;
class DownloadTransportSamba;
class LoginState;
class SMBStateListener;

// Chooses the transport of a run when it starts: SMB while its session's SMB state reports a
// connection, else HTTP.
class DownloadTool
{
public:
    // login: the user the HTTP runs ask for; smb: the session's SMB state; none: always HTTP.
    DownloadTool(LoginState *login, SMBStateListener *smb);
    ~DownloadTool();

    bool isSMBConnected() const;
    DownloadTransport *transporter();
    DownloadTransportSamba *sambaTransporter();
    DownloadTransportHttp *httpTransporter();

private:
    QPointer<LoginState> m_login;
    QPointer<SMBStateListener> m_smb;
    std::unique_ptr<DownloadTransportSamba> m_samba;
    std::unique_ptr<DownloadTransportHttp> m_http;
};
