#pragma once

#include <QPointer>

#include <memory>

class FileHttpClient;
class SMBStateListener;
class UploadTransport;
class UploadTransportHttp;
class UploadTransportSamba;

/**
 * Chooses the transport for each request: SMB while its session's SMB state listener reports a
 * connection, HTTP otherwise. Keeps one transport of each kind for its own life (and with it the
 * HTTP token cache). Tests may force a transport.
 */
class UploadTransportHelper
{
public:
    static constexpr int maxUploadCount = 1;

    // smb: the session's SMB state; files: the user's NAS requests.
    UploadTransportHelper(SMBStateListener *smb, std::shared_ptr<FileHttpClient> files);
    ~UploadTransportHelper();

    const std::shared_ptr<FileHttpClient> &files() const { return m_files; }

    UploadTransport *transporter();
    UploadTransportSamba *sambaTransporter();
    UploadTransportHttp *httpTransporter();
    bool usesSamba() const;

    // Replaces the choice for every helper (tests); nullptr restores the SMB state listener's.
    static void setTransportOverride(UploadTransport *transport);

private:
    QPointer<SMBStateListener> m_smb;
    std::shared_ptr<FileHttpClient> m_files;
    std::unique_ptr<UploadTransportHttp> m_http;
    std::unique_ptr<UploadTransportSamba> m_samba;
};
