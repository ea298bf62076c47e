#pragma once

#include <memory>

class DownloadTransport;
class DownloadTransportHttp;
class DownloadTransportSamba;

// Chooses the transport of a run when it starts: SMB while the NAS is connected over SMB, else HTTP.
class DownloadTool
{
public:
    DownloadTool();
    ~DownloadTool();

    bool isSMBConnected() const;
    DownloadTransport *transporter();
    DownloadTransportSamba *sambaTransporter();
    DownloadTransportHttp *httpTransporter();

private:
    std::unique_ptr<DownloadTransportSamba> m_samba;
    std::unique_ptr<DownloadTransportHttp> m_http;
};
