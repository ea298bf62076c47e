#pragma once

#include "download/internal/downloader/download_transport.h"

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

    // Answers the client of the current SMB settings, or nullptr; asked at start and again at a
    // cancel, since new settings replace (and destroy) the client a download started on.
    using ManagerSource = std::function<SMBConnectManager *()>;
    void setConnectManagerSource(ManagerSource source) { m_source = std::move(source); }

    QCoro::Task<DownloadResponse> download(QString transferId, qint64 length, ReceivedCallback onReceived,
                                           QString remotePath, qint64 offset, QString localPath,
                                           std::shared_ptr<TaskProxyBase> cancelProxy, StartCallback onStart) override;

private:
    ManagerSource m_source;
    std::function<void(const QString &)> m_print;
};
