#pragma once

#include <memory>

class UploadTransport;
class UploadTransportHttp;
class UploadTransportSamba;

/**
 * Chooses the transport for each request: SMB while the SMB state listener reports a connection,
 * HTTP otherwise. Keeps one transport of each kind for its own life (and with it the HTTP token
 * cache). Tests may force a transport.
 */
class UploadTransportHelper
{
public:
    static constexpr int maxUploadCount = 1;

    UploadTransportHelper();
    ~UploadTransportHelper();

    UploadTransport *transporter();
    UploadTransportSamba *sambaTransporter();
    UploadTransportHttp *httpTransporter();
    bool usesSamba() const;

    // Replaces the choice for every helper (tests); nullptr restores the SMB state listener's.
    static void setTransportOverride(UploadTransport *transport);

private:
    std::unique_ptr<UploadTransportHttp> m_http;
    std::unique_ptr<UploadTransportSamba> m_samba;
};
