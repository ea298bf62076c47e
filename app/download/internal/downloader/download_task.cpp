/*
 * Holds the live state of one transfer and turns it into reports. The transport's start time and
 * byte counts come in through two callbacks; the first bytes start a repeating timer that samples
 * the speed, and status changes leave through the same outgoing callback as bytes. Error, progress
 * and sizes are plain members read when a report is built, so they must be set before the
 * setStatus call meant to carry them.
 */
#include "download/internal/downloader/download_task.h"

#include <core/file_types/file_types.h>
#include <http/cancel_token.h>

#include <QCryptographicHash>
#include <QTimer>

#include <cmath>

namespace {
// Shared by all tasks, so a clock set for a test affects each of them until it is emptied.
std::function<qint64()> s_clock;

qint64 nowMs()
{
    return s_clock ? s_clock() : QDateTime::currentMSecsSinceEpoch();
}

// Mapped by name, because the numbers differ: failed is 4 and finished 5 here, while completed is
// 4 and failed 5 on the reported side. A plain cast would swap them.
DownloadStatus convertStatus(DownloadTaskStatus status)
{
    switch (status) {
        case DownloadTaskStatus::ready:
            return DownloadStatus::ready;
        case DownloadTaskStatus::waiting:
            return DownloadStatus::waiting;
        case DownloadTaskStatus::executing:
            return DownloadStatus::downloading;
        case DownloadTaskStatus::stopped:
            return DownloadStatus::stopped;
        case DownloadTaskStatus::failed:
            return DownloadStatus::failed;
        case DownloadTaskStatus::finished:
            return DownloadStatus::completed;
    }
    return DownloadStatus::ready;
}
}  // namespace

QString toString(DownloadTaskStatus status)
{
    // Indexed by the enum's value, so the order here must follow the enum's numbers.
    static const char *const names[] = {"ready", "waiting", "executing", "stopped", "failed", "finished"};
    return QStringLiteral("DownloadTaskStatus.") + QLatin1String(names[int(status)]);
}

QString toString(DownloadStatus status)
{
    static const char *const names[] = {"ready", "waiting", "downloading", "stopped", "completed", "failed", "cancelled"};
    return QStringLiteral("DownloadStatus.") + QLatin1String(names[int(status)]);
}

QString toString(DownloadError error)
{
    // The empty entry fills unused position 4; without it reachLimit (5) and all later names would
    // shift by one.
    static const char *const names[] = {"paramError", "permissionError", "downloadRepeat", "renameError", "",
                                        "reachLimit", "networkDisconnected", "networkChanged", "hostNull",
                                        "tokenNull", "httpError", "smbError", "cancelled", "noDiskSpace", "other"};
    return QStringLiteral("DownloadError.") + QLatin1String(names[int(error)]);
}

// taskId is declared before uuid and so is initialised first, while the uuid parameter still holds
// its text; moving the member below uuid would build the id from a moved-from string.
DownloadTask::DownloadTask(DownloadCallback callback, QString fileName, qint64 fileSize, QString uuid,
                           QString localFileName, QString localFilePath, qint64 offset, QString remoteFilePath,
                           bool saveToAlbum, bool uploadAi, QString owner)
    : taskId(generateTaskId(uuid)),
      fileName(std::move(fileName)),
      fileSize(fileSize),
      uuid(std::move(uuid)),
      remoteFilePath(std::move(remoteFilePath)),
      offset(offset),
      saveToAlbum(saveToAlbum),
      uploadAi(uploadAi),
      owner(std::move(owner)),
      localFilePath(std::move(localFilePath)),
      localFileName(std::move(localFileName)),
      callback(std::move(callback))
{
}

DownloadTask::~DownloadTask() = default;

void DownloadTask::setStatus(DownloadTaskStatus status)
{
    // m_status starts empty, so the first status is reported too, even ready.
    if (m_status == status)
        return;
    // Stored before the callback runs, so a receiver that asks for status() sees the new value.
    m_status = status;
    if (!callback)
        return;
    DownloadReport r;
    r.status = convertStatus(status);
    r.downloadSize = downloadSize;
    r.progress = progress;
    r.downloadSpeed = downloadSpeed;
    r.localFileName = localFileName;
    r.error = error;
    callback(r);
}

void DownloadTask::transportCallback(qint64 received, qint64)
{
    // Bytes still arriving for a run already reported stopped are not reported.
    if (m_status == DownloadTaskStatus::stopped)
        return;
    // Resumed bytes count as done: with offset 300, 200 received and a size of 1000, this gives
    // 500 and a progress of 0.5. An unknown size (0) keeps progress at 0.
    downloadSize = offset + received;
    progress = fileSize > 0 ? double(offset + received) / double(fileSize) : 0.0;
    receivedSize = received;
    startTimer();
    if (!callback)
        return;
    DownloadReport r;
    r.downloadSize = downloadSize;
    r.progress = progress;
    r.downloadSpeed = downloadSpeed;
    // Before any setStatus the field stays unset, so the receiver keeps the status it has.
    r.status = m_status ? std::optional(convertStatus(*m_status)) : std::nullopt;
    r.error = error;
    callback(r);
}

void DownloadTask::transportTimeCallback(const std::optional<QDateTime> &time)
{
    if (time)
        startTime = time;
}

void DownloadTask::startTimer()
{
    // The pointer stays set after stopTimer, so the timer is started once per task and late bytes
    // do not revive it.
    if (m_speedTimer)
        return;
    calculateSpeed();
    m_speedTimer = new QTimer(this);
    m_speedTimer->setInterval(1000);
    connect(m_speedTimer, &QTimer::timeout, this, &DownloadTask::calculateSpeed);
    m_speedTimer->start();
}

void DownloadTask::stopTimer()
{
    if (m_speedTimer)
        m_speedTimer->stop();
}

// Bytes per second since the previous sample: 500000 more bytes after 2000 ms give 250000. The
// first sample measures from startTime; without one it only sets the baseline and leaves the speed
// as it was.
void DownloadTask::calculateSpeed()
{
    if (!m_lastSampleMs && startTime)
        m_lastSampleMs = startTime->toMSecsSinceEpoch();
    const qint64 now = nowMs();
    const qint64 bytes = receivedSize - m_lastSampleSize;
    // A sample over no time (or before any start time) keeps the previous speed.
    if (m_lastSampleMs && now > *m_lastSampleMs)
        downloadSpeed = qint64(std::llround(double(bytes) / (double(now - *m_lastSampleMs) / 1000.0)));
    m_lastSampleSize = receivedSize;
    m_lastSampleMs = now;
}

QString DownloadTask::taskUUId()
{
    // owner and taskId are const, so the cached value cannot go stale.
    if (!m_taskUUId) {
        m_taskUUId = QStringLiteral("download_") +
                     QString::fromLatin1(QCryptographicHash::hash(owner.toUtf8(), QCryptographicHash::Md5).toHex()) +
                     QLatin1Char('_') + taskId;
    }
    return *m_taskUUId;
}

// Judged by the extension of the remote path, not by fileName. A name whose only dot comes first,
// such as ".jpg", counts as having no extension.
bool DownloadTask::fileIsImage() const
{
    const QString name = remoteFilePath.mid(remoteFilePath.lastIndexOf(QLatin1Char('/')) + 1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString suffix = dot > 0 ? name.mid(dot + 1) : QString();
    return FileTypes::getFileType(suffix).type == MediaType::image;
}

void DownloadTask::setClockForTest(std::function<qint64()> clock)
{
    s_clock = std::move(clock);
}
