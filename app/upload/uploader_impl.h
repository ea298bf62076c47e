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
class UploadDataSource;
class UploadItemVModel;
class UploadTransportHelper;
class UploaderTask;
struct UploadReport;

/**
 * The one scheduler of upload tasks: a waiting queue of rows and a running queue of tasks, at most
 * maxUploadCount (1) running, the next started whenever one ends or is stopped. A row waits by its
 * task id and its place in turn, with its item or the list that makes the item when the task
 * starts; its task object is made when it first starts, and kept after a failure or stop so a
 * restart resumes its pieces. A lost network pauses and drops all. A row
 * stands at most once in the two queues together.
 */
class UploaderImpl : public QObject
{
    Q_OBJECT
public:
    // login: the user whose rows it uploads; smb: the session's SMB state, which picks the transport.
    UploaderImpl(LoginState &login, SMBStateListener &smb, UploaderTask::Delays delays = {});
    ~UploaderImpl() override;

    // Puts the row in turn (ahead of the waiting rows, or after them with append); a run of its
    // task ends first.
    void upload(UploadItemVModel *item, bool append = false);
    // The same for a row of the list's in-progress section, which may not have an item yet.
    void upload(UploadDataSource *source, const QString &taskId, bool append = false);
    QCoro::Task<> deleteTask(QString taskId);
    // Takes the row out of turn and leaves it with status (a pause); its run, if any, ends.
    void stopUploadTask(const QString &taskId, UploadStatus status);
    // The tasks running.
    QList<UploaderTask *> tasks() const;
    // The task ids of the rows in turn: those running, then those waiting.
    QStringList queue() const;
    void close();
    NetworkStatus networkStatus() const { return m_networkStatus; }
    // Acts on a row whose photo-library copy could not be made: true when it took the row (the
    // manager removes only that row); otherwise, or with no handler, the row fails.
    using SourceMissingHandler = std::function<bool(QPointer<UploadItemVModel> item)>;
    void setSourceMissingHandler(SourceMissingHandler handler) { m_sourceMissing = std::move(handler); }

private:
    // A place in the waiting queue; it is the row's place while m_queued holds the same ticket.
    struct Place
    {
        QString taskId;
        quint64 ticket = 0;
    };
    // A waiting row: its item, or the list that holds it (and makes its item when it starts).
    struct Queued
    {
        QPointer<UploadItemVModel> item;
        QPointer<UploadDataSource> source;
        quint64 ticket = 0;
    };

    void stopTask(UploaderTask *task, UploadStatus pauseStatus);
    // Puts a row in turn once it reports waiting.
    void enqueue(const QString &taskId, Queued queued, UploaderTask *task, bool append);
    // A waiting row that has no task: left with status, and told its wait was cancelled.
    void stopWaiting(const QString &taskId, const Queued &queued, UploadStatus status);
    // Gives a waiting row a report; false when the row is gone.
    static bool report(const QString &taskId, const Queued &queued, const UploadReport &report);
    void taskDispatch();
    void onResult(UploadTaskOutcome outcome, UploaderTask *task);
    void taskFinished(UploaderTask *task);
    void taskFailed(UploaderTask *task);
    void taskCancelled(UploaderTask *task);
    void stopAllTasks();
    void dropTask(UploaderTask *task);

    std::unique_ptr<UploadTransportHelper> m_helper;
    UploaderTask::Delays m_delays;
    // Places in turn, first first; a place whose ticket is no longer the row's is skipped.
    std::deque<Place> m_waiting;
    // The waiting rows by task id.
    QHash<QString, Queued> m_queued;
    quint64 m_nextTicket = 0;
    std::deque<UploaderTask *> m_running;
    // Every task object made and not dropped, by task id.
    QHash<QString, UploaderTask *> m_taskMap;
    NetworkStatus m_networkStatus = NetworkStatus::WiFi;
    SourceMissingHandler m_sourceMissing;
    RequestScope m_work;
};
