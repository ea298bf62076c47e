#pragma once

#include <transfer_base/task_cancel_proxy.h>

#include <http/cancel_token.h>

#include <QDateTime>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QTimer;

// The engine-side state of one run.
enum class DownloadTaskStatus { ready = 0, waiting = 1, executing = 2, stopped = 3, failed = 4, finished = 5 };
// The state reported to the rest of the module.
enum class DownloadStatus { ready = 0, waiting = 1, downloading = 2, stopped = 3, completed = 4, failed = 5, cancelled = 6 };
// Why a download was refused, stopped or failed; position 4 is unused.
enum class DownloadError {
    paramError = 0,
    permissionError = 1,
    downloadRepeat = 2,
    renameError = 3,
    reachLimit = 5,
    networkDisconnected = 6,
    networkChanged = 7,
    hostNull = 8,
    tokenNull = 9,
    httpError = 10,
    smbError = 11,
    cancelled = 12,
    noDiskSpace = 13,
    other = 14,
};

QString toString(DownloadTaskStatus status);  // "DownloadTaskStatus.ready"
QString toString(DownloadStatus status);      // "DownloadStatus.ready"
QString toString(DownloadError error);        // "DownloadError.paramError"

// A transport's answer: the error is set exactly when success is false.
struct DownloadResponse
{
    bool success = false;
    std::optional<DownloadError> error;

    static DownloadResponse ok() { return {true, std::nullopt}; }
    static DownloadResponse failure(DownloadError e) { return {false, e}; }
};

// One report of a download; a receiver keeps its own value for every field left unset.
struct DownloadReport
{
    std::optional<DownloadStatus> status;
    std::optional<qint64> downloadSize;
    std::optional<double> progress;
    std::optional<qint64> downloadSpeed;
    std::optional<QString> localFileName;
    std::optional<DownloadError> error;
};
using DownloadCallback = std::function<void(const DownloadReport &)>;

/**
 * One run of one download: what it needs (names, paths, sizes, the offset it resumes from), its
 * status and error, progress and a speed sampled once a second. Every status change is reported
 * once through the callback; bytes reports carry the latest sampled speed. Never restarted: a new
 * run builds a new task. UI thread only.
 */
class DownloadTask : public QObject
{
    Q_OBJECT
public:
    DownloadTask(DownloadCallback callback, QString fileName, qint64 fileSize, QString uuid, QString localFileName,
                 QString localFilePath, qint64 offset, QString remoteFilePath, bool saveToAlbum, bool uploadAi,
                 QString owner);
    ~DownloadTask() override;

    static QString generateTaskId(const QString &uuid) { return QStringLiteral("DownloadTask_") + uuid; }

    const QString taskId;
    const QString fileName;
    const qint64 fileSize;
    const QString uuid;
    const QString remoteFilePath;
    const qint64 offset;
    const bool saveToAlbum;
    const bool uploadAi;
    // The mobile number of the user whose download this is.
    const QString owner;
    QString localFilePath;
    QString localFileName;
    DownloadCallback callback;
    TaskCancelProxy cancelProxy;
    // The token of the HTTP proxy of the current run, owned here so the proxy's weak hold stays valid.
    std::unique_ptr<CancelToken> cancelToken;

    std::optional<DownloadTaskStatus> status() const { return m_status; }
    // Equal values report nothing.
    void setStatus(DownloadTaskStatus status);
    std::optional<DownloadError> error;
    std::optional<qint64> downloadSize;
    std::optional<double> progress;
    qint64 downloadSpeed = 0;
    qint64 receivedSize = 0;
    std::optional<QDateTime> startTime;

    // Bytes of this run so far; the transport's total is not used.
    void transportCallback(qint64 received, qint64 total);
    void transportTimeCallback(const std::optional<QDateTime> &time);
    void startTimer();
    void calculateSpeed();
    void stopTimer();

    // "download_" + MD5 of the owner's mobile + "_" + taskId; computed once.
    QString taskUUId();
    bool fileIsImage() const;

    // Clock in milliseconds since the epoch (tests); empty restores the real one.
    static void setClockForTest(std::function<qint64()> clock);

private:
    std::optional<DownloadTaskStatus> m_status;
    qint64 m_lastSampleSize = 0;
    std::optional<qint64> m_lastSampleMs;
    QTimer *m_speedTimer = nullptr;
    std::optional<QString> m_taskUUId;
};
