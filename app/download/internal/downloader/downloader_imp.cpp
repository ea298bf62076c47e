/*
 * Schedules downloads: a request is checked, matched with any partial file on disk, queued as a
 * DownloadTask and run when a slot is free. Each run goes through the transport, then the rename
 * to the final name, and ends in one of the taskFinished, taskFailed or taskCancelled steps, which
 * free the slot and start the next waiting task. The task map, the two lists and the closing runs
 * are shared by coroutines that interleave at each co_await, so code after a suspension checks
 * again that the scheduler and the task still exist.
 */
#include "download/internal/downloader/downloader_imp.h"

#include "download/downloader/download_path_util.h"
#include "download/internal/downloader/download_name_util.h"
#include "download/internal/downloader/download_transport.h"

#include <http/cancel_token.h>
#include <login/repository/login_state.h>
#include <platform/photo_library.h>
#include <redact/log_text.h>

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QFuture>

#include <QCoroFuture>

// Follows the network for the scheduler's lifetime. The status is stored before the tasks are
// stopped, because stopAllTasks reads m_networkAvailable to decide whether they carry
// networkDisconnected.
DownloaderImp::DownloaderImp(LoginState *login, SMBStateListener *smb, QObject *parent)
    : QObject(parent), m_login(login), m_tool(login, smb)
{
    DownloadNetworkUtil::listenNetworkStatus(this, [this](NetworkStatus status) {
        setNetworkStatus(status);
        if (status == NetworkStatus::None)
            stopAllTasks();
    });
}

void DownloaderImp::setNetworkStatus(NetworkStatus status)
{
    m_networkStatus = status;
    m_networkAvailable = status != NetworkStatus::None;
}

// Refusals are reported through the callback and leave no task behind. A request that passes
// either finishes at once from a complete partial file or becomes a task for startTask. The
// arguments are taken by value because the coroutine still uses them after it has suspended.
QCoro::Task<> DownloaderImp::download(DownloadCallback callback, QString fileName, qint64 fileSize, QString uuid,
                                      QString remoteFilePath, bool saveToAlbum, bool uploadAi)
{
    auto report = [&callback](DownloadReport r) {
        if (callback)
            callback(r);
    };
    // An empty file is a valid download; only a negative size is not.
    if (remoteFilePath.isEmpty() || uuid.isEmpty() || fileSize < 0 || !callback) {
        report({DownloadStatus::failed, {}, {}, {}, {}, DownloadError::paramError});
        co_return;
    }
    const QString taskId = DownloadTask::generateTaskId(uuid);
    // Cheap early refusal; the same test is repeated after the awaits below, since the map can
    // change while this request is suspended.
    if (m_taskMap.contains(taskId)) {
        report({DownloadStatus::stopped, {}, {}, {}, {}, DownloadError::downloadRepeat});
        co_return;
    }
    if (m_waitingTasks.size() + m_executingTasks.size() > m_config.maxTaskCount) {
        report({DownloadStatus::stopped, {}, {}, {}, {}, DownloadError::reachLimit});
        co_return;
    }
    // The scheduler can be destroyed while the request is suspended; members may be touched after
    // an await only once this pointer has been tested.
    QPointer<DownloaderImp> self(this);
    const NetworkStatus network = co_await DownloadNetworkUtil::checkNetworkStatus();
    if (!self)
        co_return;
    setNetworkStatus(network);
    if (network == NetworkStatus::None) {
        report({DownloadStatus::stopped, {}, {}, {}, {}, DownloadError::networkDisconnected});
        co_return;
    }
    // A run of this task stopped with everything may still be writing the partial file: this one
    // starts once that run has ended, from what it left, and never beside it.
    while (const std::shared_ptr<QPromise<void>> closing = m_closingRuns.value(taskId)) {
        const QFuture<void> ended = closing->future();
        co_await ended;
        if (!self)
            co_return;
    }
    const QString tmpName = DownloadNameUtil::localDownloadingFileName(fileName, uuid);
    const QString tmpPath = co_await DownloadPathUtil::getDownloadFilePath(tmpName);
    co_await DownloadPathUtil::createPathIfNeeded();
    // A request made while this one waited is the duplicate.
    if (m_taskMap.contains(taskId)) {
        report({DownloadStatus::stopped, {}, {}, {}, {}, DownloadError::downloadRepeat});
        co_return;
    }
    // Gives an empty file a partial of 0 bytes, so the length test below matches (0 == 0) and it
    // is renamed at once without any transfer.
    if (fileSize == 0 && !QFileInfo::exists(tmpPath)) {
        QFile empty(tmpPath);
        empty.open(QIODevice::WriteOnly);
    }
    qint64 offset = 0;
    const QFileInfo partial(tmpPath);
    if (partial.exists()) {
        const qint64 length = partial.size();
        // Every byte is already there, as when an earlier run ended before its rename; only the
        // final name is still missing.
        if (length == fileSize) {
            const std::optional<QString> finalName = co_await renameDownloadedFile(tmpName, fileName, uuid, fileSize);
            if (!finalName)
                report({DownloadStatus::failed, {}, 1.0, {}, {}, DownloadError::renameError});
            else
                report({DownloadStatus::completed, fileSize, 1.0, {}, *finalName, {}});
            co_return;
        }
        if (length > fileSize) {
            // More bytes than the file has: not a prefix of it, so start over.
            QFile::remove(tmpPath);
        } else {
            // Here length < fileSize, so fileSize is at least 1 and the division is defined. With
            // 300 of 1200 bytes on disk this reports 0.25 and the transfer resumes at offset 300.
            report({{}, length, double(length) / double(fileSize), {}, {}, {}});
            offset = length;
        }
    }
    // The task takes over the callback that `report` refers to, so `report` must not be used from
    // here on.
    auto *task =
        new DownloadTask(std::move(callback), fileName, fileSize, uuid, tmpName, tmpPath, offset, remoteFilePath,
                         saveToAlbum, uploadAi, m_login ? m_login->signedInMobile() : QString());
    task->setParent(this);
    task->setStatus(DownloadTaskStatus::ready);
    startTask(task);
}

// The task is entered in the map and the queue before dispatching, because taskDispatch may take
// it off the queue and run it immediately.
void DownloaderImp::startTask(DownloadTask *task)
{
    task->setStatus(DownloadTaskStatus::waiting);
    m_taskMap.insert(task->taskId, task);
    m_waitingTasks.append(task);
    taskDispatch();
}

// Starts at most one task per call, the oldest waiting one. That keeps the slots filled because it
// is called for each accepted task and again after each finished, failed or cancelled run. With
// two slots, a third task waits until one of the first two ends.
void DownloaderImp::taskDispatch()
{
    if (m_executingTasks.size() >= m_config.maxConcurrentCount || m_waitingTasks.isEmpty())
        return;
    DownloadTask *task = m_waitingTasks.takeFirst();
    // Listed before the run starts: a QCoro task executes at once up to its first suspension, and
    // a run that ends that early must find itself in the list to be removed.
    m_executingTasks.append(task);
    m_work.start(executeTask(task));
}

// One run from start to end. The task is held by QPointer because it can be deleted while the run
// is suspended.
QCoro::Task<> DownloaderImp::executeTask(QPointer<DownloadTask> task)
{
    QPointer<DownloaderImp> self(this);
    // Copied now, since the task may be gone after the transfer while endClosingRun still needs
    // its id.
    const QString taskId = task->taskId;
    task->setStatus(DownloadTaskStatus::executing);
    const DownloadResponse response = co_await transportFromRemote(task);
    if (!self)
        co_return;
    if (!task || task->status() == DownloadTaskStatus::stopped) {
        // Stopped with everything else while its transfer ran: the row has heard the end of this
        // run, and whatever the transfer ended with (a token that never came, say) is no news.
        endClosingRun(taskId);
        if (task) {
            task->stopTimer();
            task->deleteLater();
        }
        co_return;
    }
    task->stopTimer();
    // Names and ids come from the server: escaped, so none can end the console line or forge one.
    qDebug().noquote() << LogText::escaped(
        QStringLiteral("downloader download task completed : %1 taskId : %2 success : %3")
            .arg(task->fileName, task->taskId, response.success ? "true" : "false"));
    if (response.success) {
        // A successful transfer is not yet a finished download: the rename checks the size on disk
        // and can still turn the run into a failure.
        const std::optional<QString> finalName =
            co_await renameDownloadedFile(task->localFileName, task->fileName, task->uuid, task->fileSize);
        if (!self || !task)
            co_return;
        qDebug().noquote() << LogText::escaped(QStringLiteral("downloader rename local file completed taskId : ") +
                                               task->taskId);
        if (!finalName) {
            if (!task->error)
                task->error = DownloadError::renameError;
            taskFailed(task);
        } else {
            task->localFileName = *finalName;
            task->localFilePath = co_await DownloadPathUtil::getDownloadFilePath(*finalName);
            if (!self || !task)
                co_return;
            if (task->fileIsImage() && task->saveToAlbum) {
                // Not awaited and its outcome ignored: the download is finished either way.
                if (saveToAlbumHandler)
                    saveToAlbumHandler(task->localFilePath);
                else
                    platform::PhotoLibrary::instance().saveImage(task->localFilePath);
            }
            taskFinished(task);
        }
    } else {
        // An error already set on the task is kept; the transport's error only fills the gap.
        if (!task->error)
            task->error = response.error;
        // A failure that names no error counts as `other` and so ends as failed.
        switch (response.error.value_or(DownloadError::other)) {
            case DownloadError::cancelled:
                taskCancelled(task);
                break;
            case DownloadError::noDiskSpace:
                // A full phone does not clear by itself: the row belongs with the failed ones, which
                // a retry resumes from the partial file once there is room again.
                taskFailed(task);
                break;
            // An HTTP error alone does not tell a refusal from a lost connection, so the
            // connection is probed. If it is up the task fails; if not, the error is replaced by
            // networkDisconnected and the task ends as stopped.
            case DownloadError::httpError: {
                const bool reachable = co_await DownloadNetworkUtil::checkRealConnected();
                if (!self || !task)
                    co_return;
                if (reachable) {
                    taskFailed(task);
                } else {
                    qDebug().noquote() << LogText::escaped(
                        QStringLiteral("nas download task faild : disconnected, task path: ") + task->remoteFilePath);
                    task->error = DownloadError::networkDisconnected;
                    taskCancelled(task);
                }
                break;
            }
            default:
                taskFailed(task);
        }
    }
    // The task has left the map and both lists by now, so no raw pointer to it stays behind there.
    if (task)
        task->deleteLater();
}

// Fetches the bytes still missing, over SMB if it is connected and over HTTP otherwise. What the
// transport needs is copied out of the task first, and the task is not touched after the await.
QCoro::Task<DownloadResponse> DownloaderImp::transportFromRemote(DownloadTask *task)
{
    if (!task->downloadSize)
        task->downloadSize = 0;
    if (task->offset == task->fileSize)
        co_return DownloadResponse::ok();
    // For a file of 1200 bytes with 300 on disk, the transport is asked for 900 bytes from offset
    // 300.
    const qint64 length = task->fileSize - task->offset;
    std::shared_ptr<TaskProxyBase> proxy;
    // The proxy must fit the transport chosen below: the SMB transport hooks its cancel only to an
    // SMBTaskProxy. No suspension lies between the two questions to m_tool.
    if (m_tool.isSMBConnected()) {
        proxy = std::make_shared<SMBTaskProxy>();
    } else {
        task->cancelToken = std::make_unique<CancelToken>();
        proxy = std::make_shared<HttpTaskProxy>(task->cancelToken.get());
    }
    // Stored before the transfer starts, as stopTask and stopAllTasks reach a running transfer
    // only through it.
    task->cancelProxy.proxy = proxy;
    DownloadTransport *transport = m_tool.transporter();
    // Progress and start time may arrive after the task has been deleted; the guard then drops
    // them.
    QPointer<DownloadTask> guard(task);
    DownloadTransport::ReceivedCallback onReceived = [guard](qint64 received, qint64 total) {
        if (guard)
            guard->transportCallback(received, total);
    };
    DownloadTransport::StartCallback onStart = [guard](const std::optional<QDateTime> &time) {
        if (guard)
            guard->transportTimeCallback(time);
    };
    const QString transferId = task->taskUUId();
    const QString remotePath = task->remoteFilePath;
    const QString localPath = task->localFilePath;
    const qint64 offset = task->offset;
    const DownloadResponse response =
        co_await transport->download(transferId, length, onReceived, remotePath, offset, localPath, proxy, onStart);
    co_return response;
}

// Moves a complete partial file to its final name and answers that name without its folder;
// nullopt means nothing usable was produced.
QCoro::Task<std::optional<QString>> DownloaderImp::renameDownloadedFile(QString tmpName, QString fileName, QString uuid,
                                                                        qint64 fileSize)
{
    // Only a name with the downloading suffix is accepted, so no other file can be renamed as if
    // it were a partial.
    if (!tmpName.contains(QLatin1String(DownloadNameUtil::kDownloadingSuffix)))
        co_return std::nullopt;
    const QString tmpPath = co_await DownloadPathUtil::getDownloadFilePath(tmpName);
    const QFileInfo tmp(tmpPath);
    // Complete only when every byte is on disk: a short file stays for the next run to resume.
    if (!tmp.isFile() || tmp.size() != fileSize)
        co_return std::nullopt;
    const QString finalName = DownloadNameUtil::localDownloadedFileName(fileName, uuid);
    const QString finalPath = co_await DownloadPathUtil::getDownloadFilePath(finalName);
    // QFile::rename does not overwrite, so an earlier download of the same name has to go first.
    if (QFileInfo::exists(finalPath))
        QFile::remove(finalPath);
    if (!QFile::rename(tmpPath, finalPath))
        co_return std::nullopt;
    co_return DownloadPathUtil::safeFileName(finalName);
}

void DownloaderImp::removeTask(DownloadTask *task)
{
    // The id may already belong to a newer task, whose entry must stay; removeOne below does
    // nothing for a task not in the list.
    if (m_taskMap.value(task->taskId) == task)
        m_taskMap.remove(task->taskId);
    m_executingTasks.removeOne(task);
    m_waitingTasks.removeOne(task);
}

void DownloaderImp::endClosingRun(const QString &taskId)
{
    // Taken out of the hash before it is finished, so that a waiting download() finds no entry
    // when it looks again. An id without an entry is ignored.
    if (const std::shared_ptr<QPromise<void>> closing = m_closingRuns.take(taskId))
        closing->finish();
}

// The order matters here and in taskFailed: taskDispatch counts the executing list, so the task
// must be removed first or its slot would still look occupied.
void DownloaderImp::taskFinished(DownloadTask *task)
{
    task->setStatus(DownloadTaskStatus::finished);
    removeTask(task);
    taskDispatch();
}

void DownloaderImp::taskFailed(DownloadTask *task)
{
    task->setStatus(DownloadTaskStatus::failed);
    removeTask(task);
    taskDispatch();
}

void DownloaderImp::taskCancelled(DownloadTask *task)
{
    // A task that is already stopped was taken off the lists by whoever stopped it, so only the
    // dispatch is left to do.
    if (task->status() != DownloadTaskStatus::stopped) {
        task->setStatus(DownloadTaskStatus::stopped);
        removeTask(task);
    }
    taskDispatch();
}

// A task that has not started has no run to clean up after it, so it is removed and deleted here.
// An executing one is only asked to cancel: it keeps its slot and map entry until executeTask sees
// the transfer end, and until then a new request for it is refused as a repeat.
void DownloaderImp::stopTask(DownloadTask *task)
{
    const auto status = task->status();
    if (status == DownloadTaskStatus::ready || status == DownloadTaskStatus::waiting) {
        task->setStatus(DownloadTaskStatus::stopped);
        removeTask(task);
        task->deleteLater();
        taskDispatch();
    } else if (status == DownloadTaskStatus::executing) {
        task->cancelProxy.cancel();
    }
}

void DownloaderImp::stopDownload(const QString &uuid)
{
    if (uuid.isEmpty())
        return;
    if (DownloadTask *task = m_taskMap.value(DownloadTask::generateTaskId(uuid)))
        stopTask(task);
}

// With a live task the file to delete is the one that task is writing; without one it is looked up
// by the given name.
QCoro::Task<> DownloaderImp::deleteDownload(QString uuid, QString localFileName)
{
    if (uuid.isEmpty())
        co_return;
    QString path;
    if (DownloadTask *task = m_taskMap.value(DownloadTask::generateTaskId(uuid))) {
        // Read before stopTask, which may end the task.
        path = task->localFilePath;
        stopTask(task);
    } else {
        path = co_await DownloadPathUtil::getDownloadFilePath(localFileName);
    }
    // An empty name gives a folder-safe "_" entry, never the folder itself; only files go.
    if (QFileInfo(path).isFile())
        QFile::remove(path);
}

void DownloaderImp::stopAllTasks()
{
    // Emptied first: a cancel can end a run at once, and its dispatch must find nothing to start.
    const QList<DownloadTask *> tasks = m_executingTasks + m_waitingTasks;
    m_waitingTasks.clear();
    m_executingTasks.clear();
    m_taskMap.clear();
    for (DownloadTask *task : tasks) {
        // Set before the status change that reports the stop. A stop while the network is up, such
        // as at logout, carries no error.
        task->error = m_networkAvailable ? std::nullopt : std::optional(DownloadError::networkDisconnected);
        const auto status = task->status();
        if (status == DownloadTaskStatus::executing) {
            // An existing promise is kept: replacing it would strand a download() already waiting
            // on its future.
            if (!m_closingRuns.contains(task->taskId)) {
                auto closing = std::make_shared<QPromise<void>>();
                closing->start();
                m_closingRuns.insert(task->taskId, closing);
            }
            // The closing entry and the stopped status must both be in place before the cancel,
            // which can resume executeTask at once; it relies on them to end quietly and release
            // the waiting request.
            task->setStatus(DownloadTaskStatus::stopped);
            task->cancelProxy.cancel();
        } else if (status == DownloadTaskStatus::waiting || status == DownloadTaskStatus::ready) {
            // Reported too, so no row stays "waiting" and a later resume finds it interrupted.
            task->setStatus(DownloadTaskStatus::stopped);
            // No run exists that would delete this task later.
            task->deleteLater();
        }
    }
}
