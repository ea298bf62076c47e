#pragma once

#include "download/internal/downloader/download_task.h"
#include "download/internal/downloader/download_tool.h"

#include <http/request_scope.h>
#include <transfer_base/download_network_util.h>

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QPromise>

#include <memory>
#include <optional>

class LoginState;
class SMBStateListener;

struct DownloadConfig
{
    int maxConcurrentCount = 2;
    int maxTaskCount = 9999;
};

// What the rest of the module asks of the download scheduler.
class Downloader
{
public:
    virtual ~Downloader() = default;
    virtual QCoro::Task<> download(DownloadCallback callback, QString fileName, qint64 fileSize, QString uuid,
                                   QString remoteFilePath, bool saveToAlbum, bool uploadAi) = 0;
    virtual void stopDownload(const QString &uuid) = 0;
    virtual QCoro::Task<> deleteDownload(QString uuid, QString localFileName) = 0;
    virtual void stopAllTasks() = 0;
};

/**
 * The signed-in user's download scheduler: refuses bad, duplicate or hopeless requests, resumes from the
 * partial ".nas.downloading" file, runs at most two tasks at once (in the order accepted), gives a
 * finished file its final name only once every byte is on disk, and stops everything when the
 * network goes. The session's download manager owns it and stops its tasks at logout; on the UI thread.
 *
 * A task: ready -> waiting -> executing -> finished | failed | stopped; ready and waiting may go
 * straight to stopped. It is in the task map from waiting until its run ends or it is stopped.
 * A stopped or failed run keeps its partial file for the next one (a full phone fails).
 */
class DownloaderImp : public QObject, public Downloader
{
    Q_OBJECT
public:
    // login: the user whose downloads these are; smb: the session's SMB state, which picks the
    // transport of each run (none: HTTP).
    DownloaderImp(LoginState *login, SMBStateListener *smb, QObject *parent = nullptr);

    QCoro::Task<> download(DownloadCallback callback, QString fileName, qint64 fileSize, QString uuid,
                           QString remoteFilePath, bool saveToAlbum, bool uploadAi) override;
    void stopDownload(const QString &uuid) override;
    QCoro::Task<> deleteDownload(QString uuid, QString localFileName) override;
    void stopAllTasks() override;

    std::optional<NetworkStatus> networkStatus() const { return m_networkStatus; }
    void setNetworkStatus(NetworkStatus status);

    int waitingCount() const { return int(m_waitingTasks.size()); }
    int executingCount() const { return int(m_executingTasks.size()); }
    bool hasTask(const QString &uuid) const { return m_taskMap.contains(DownloadTask::generateTaskId(uuid)); }
    // Album hand-off of finished images (the platform's photo library; tests script it).
    std::function<void(const QString &path)> saveToAlbumHandler;

private:
    void startTask(DownloadTask *task);
    void taskDispatch();
    QCoro::Task<> executeTask(QPointer<DownloadTask> task);
    QCoro::Task<DownloadResponse> transportFromRemote(DownloadTask *task);
    QCoro::Task<std::optional<QString>> renameDownloadedFile(QString tmpName, QString fileName, QString uuid,
                                                             qint64 fileSize);
    void taskFinished(DownloadTask *task);
    void taskFailed(DownloadTask *task);
    void taskCancelled(DownloadTask *task);
    void stopTask(DownloadTask *task);
    void removeTask(DownloadTask *task);
    // The run of taskId that was stopped with everything has ended.
    void endClosingRun(const QString &taskId);

    QPointer<LoginState> m_login;
    DownloadConfig m_config;
    DownloadTool m_tool;
    QList<DownloadTask *> m_waitingTasks;
    QList<DownloadTask *> m_executingTasks;
    QHash<QString, DownloadTask *> m_taskMap;
    // Runs stopped with everything whose transfer has not ended yet, by task id: they may still
    // write the partial file, so the next run of the task waits for them. At most one per id.
    QHash<QString, std::shared_ptr<QPromise<void>>> m_closingRuns;
    std::optional<NetworkStatus> m_networkStatus;
    bool m_networkAvailable = false;
    RequestScope m_work;
};
