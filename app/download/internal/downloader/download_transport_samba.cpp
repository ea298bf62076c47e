/*
 * Runs one download over SMB by handing it to the connect manager and turning the manager's answer
 * into a DownloadResponse. Before the transfer starts it hooks the proxy's cancel to the manager's
 * cancelTask, so a cancel arriving mid-transfer ends the awaited call. Both paths name the
 * transfer by the same transferId.
 */
#include "download/internal/downloader/download_transport_samba.h"

#include <core/smb/smb_connect_manager.h>

QCoro::Task<DownloadResponse> DownloadTransportSamba::download(QString transferId, qint64 length,
                                                               ReceivedCallback onReceived, QString remotePath,
                                                               qint64 offset, QString localPath,
                                                               std::shared_ptr<TaskProxyBase> cancelProxy,
                                                               StartCallback onStart)
{
    // Copied into a local so the cancel callback captures the source itself and not `this`, and
    // does not depend on the transport being alive.
    const ManagerSource source = m_source;
    SMBConnectManager *client = source ? source() : nullptr;
    // Without a client there is nothing to transfer with; the run fails instead of hanging a slot.
    if (!client)
        co_return DownloadResponse::failure(DownloadError::smbError);
    auto print = m_print;
    // The cast gives null for a missing proxy or one of another kind; the transfer then runs with
    // no cancel hook.
    if (auto *smbProxy = dynamic_cast<SMBTaskProxy *>(cancelProxy.get())) {
        smbProxy->cancelCallback = [source, transferId, print](const QString &) {
            if (print)
                print(QStringLiteral("cancel smb.downloadTask"));
            // The client the download started on may be gone by now; the task id is the plug-in's.
            if (SMBConnectManager *manager = source ? source() : nullptr)
                unownedStart(manager->cancelTask(TaskCategory::download, transferId));
        };
    }
    if (onStart)
        onStart(QDateTime::currentDateTime());
    std::function<void(qint64, qint64)> onProgress = [print, onReceived](qint64 bytes, qint64 total) {
        if (print)
            print(QStringLiteral("download.task progress callback: %1/%2").arg(bytes).arg(total));
        if (onReceived)
            onReceived(bytes, total);
    };
    const SmbCallResult r =
        co_await client->startDownloadTask(transferId, remotePath, localPath, offset, length, onProgress);
    if (r.succeeded())
        co_return DownloadResponse::ok();
    // The response may be absent on a failure, so it is tested first; without one the answer is
    // smbError.
    if (r.response && r.response->error == SmbResponseError::cancelled)
        co_return DownloadResponse::failure(DownloadError::cancelled);
    co_return DownloadResponse::failure(DownloadError::smbError);
}
