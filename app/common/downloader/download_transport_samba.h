#pragma once

#include "common/downloader/download_transport.h"

#include <functional>

class SMBConnectManager;

/**
 * Has the SMB plug-in append the missing range of a NAS file straight from the share. A cancel
 * answers `cancelled`; every other failure of the plug-in (a full phone included) is `smbError`.
 */
class DownloadTransportSamba : public DownloadTransport
{
public:
    explicit DownloadTransportSamba(std::function<void(const QString &)> print) : m_print(std::move(print)) {}

    // The client of the current SMB settings; unset before the first successful set-up.
    void setSmbClient(SMBConnectManager *client) { m_smbClient = client; }
    SMBConnectManager *smbClient() const { return m_smbClient; }

    QCoro::Task<DownloadResponse> download(QString transferId, qint64 length, ReceivedCallback onReceived,
                                           QString remotePath, qint64 offset, QString localPath,
                                           std::shared_ptr<TaskProxyBase> cancelProxy, StartCallback onStart) override;

private:
    SMBConnectManager *m_smbClient = nullptr;
    std::function<void(const QString &)> m_print;
};
