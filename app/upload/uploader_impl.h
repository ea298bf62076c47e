#pragma once

#include <http/request_scope.h>

#include "upload/upload_status.h"
#include "upload/uploader_task.h"

#include <transfer_base/download_network_util.h>

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include <deque>
#include <functional>
#include <memory>

class LoginState;
class SMBStateListener;
class UploadItemVModel;
class UploadTransportHelper;
class UploaderTask;

/**
 * The one scheduler of upload tasks: a waiting queue and a running queue, at most maxUploadCount
 * (1) running, the next started whenever one ends or is stopped. One task object per row, kept
 * after a failure or stop so a restart resumes its pieces; a lost network pauses and drops all.
 * A task stands at most once in the two queues together.
 */
class UploaderImpl : public QObject
{
    Q_OBJECT
public:
    // login: the user whose rows it uploads; smb: the session's SMB state, which picks the transport.
    UploaderImpl(LoginState &login, SMBStateListener &smb, UploaderTask::Delays delays = {});
    ~UploaderImpl() override;

    void upload(UploadItemVModel *item, bool append = false);
    void startTask(UploaderTask *task, bool append);
    void stopTask(UploaderTask *task, UploadStatus pauseStatus = UploadStatus::pause);
    QCoro::Task<> deleteTask(QString taskId);
    void stopUploadTask(const QString &taskId, UploadStatus status);
    // Running tasks, then waiting ones.
    QList<UploaderTask *> tasks() const;
    UploaderTask *task(const QString &taskId) const { return m_taskMap.value(taskId); }
    void close();
    NetworkStatus networkStatus() const { return m_networkStatus; }
    // Acts on a row whose photo-library copy could not be made: true when it took the row (the
    // manager removes only that row); otherwise, or with no handler, the row fails.
    using SourceMissingHandler = std::function<bool(QPointer<UploadItemVModel> item)>;
    void setSourceMissingHandler(SourceMissingHandler handler) { m_sourceMissing = std::move(handler); }

private:
    void taskDispatch();
    void onResult(UploadTaskOutcome outcome, UploaderTask *task);
    void taskFinished(UploaderTask *task);
    void taskFailed(UploaderTask *task);
    void taskCancelled(UploaderTask *task);
    void stopAllTasks();
    void dropTask(UploaderTask *task);

    std::unique_ptr<UploadTransportHelper> m_helper;
    UploaderTask::Delays m_delays;
    std::deque<UploaderTask *> m_waiting;
    std::deque<UploaderTask *> m_running;
    QHash<QString, UploaderTask *> m_taskMap;
    NetworkStatus m_networkStatus = NetworkStatus::WiFi;
    SourceMissingHandler m_sourceMissing;
    RequestScope m_work;
};
