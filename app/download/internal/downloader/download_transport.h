#pragma once

#include "download/internal/downloader/download_task.h"

#include <QCoroTask>
#include <QDateTime>

#include <functional>
#include <memory>

// Moves the missing bytes of one NAS file onto the end of the local temporary file.
class DownloadTransport
{
public:
    using ReceivedCallback = std::function<void(qint64 received, qint64 total)>;
    using StartCallback = std::function<void(const std::optional<QDateTime> &)>;

    virtual ~DownloadTransport() = default;
    // `received` counts this run's bytes; the local file keeps whatever arrived, whatever the answer.
    virtual QCoro::Task<DownloadResponse> download(QString transferId, qint64 length, ReceivedCallback onReceived,
                                                   QString remotePath, qint64 offset, QString localPath,
                                                   std::shared_ptr<TaskProxyBase> cancelProxy,
                                                   StartCallback onStart) = 0;
};
