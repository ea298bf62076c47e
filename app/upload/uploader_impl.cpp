/*
 * Keeps upload rows in turn and runs their tasks in the few slots there are. A row enters through
 * upload() and enqueue(), taskDispatch() takes it from the front and starts its task, and the
 * task's end comes back through onResult(), which frees the slot and dispatches again. Cancelling
 * a task delivers that end before cancel() returns, so these methods re-enter one another; the
 * queues must therefore be put in order before a call that reports. Reports can also destroy the
 * row or its list, hence the QPointer checks after them.
 */
#include "upload/uploader_impl.h"

#include "upload/internal/upload_transport_helper.h"
#include "upload/upload_data_source.h"
#include "upload/upload_item_vmodel.h"
#include "upload/uploader_task.h"

#include <core/logger/log.h>
#include <login/local/session_slot.h>
#include <protocol/http/file_http_client.h>
#include <platform/connectivity.h>

namespace {
const QString kUploaderImplTag = QStringLiteral("upload");
}  // namespace

UploaderImpl::UploaderImpl(LoginState &login, SMBStateListener &smb, UploaderTask::Delays delays)
    : m_helper(std::make_unique<UploadTransportHelper>(&smb, std::make_shared<FileHttpClient>(&login)))
    , m_delays(delays)
{
    connect(&platform::Connectivity::instance(), &platform::Connectivity::changed, this,
            [this](platform::NetworkType type) {
                // Any type other than wifi or mobile counts as no network and pauses everything. A
                // network that returns just updates the status; this handler restarts no row.
                m_networkStatus = type == platform::NetworkType::wifi     ? NetworkStatus::WiFi
                                  : type == platform::NetworkType::mobile ? NetworkStatus::WWAN
                                                                          : NetworkStatus::None;
                if (m_networkStatus == NetworkStatus::None)
                    stopAllTasks();
            });
}

// Defined here because the header only forward-declares UploadTransportHelper, and unique_ptr
// needs the complete type to delete it.
UploaderImpl::~UploaderImpl() = default;

void UploaderImpl::upload(UploadItemVModel *item, bool append)
{
    QPointer<UploadItemVModel> row(item);
    const QString taskId = item->taskUUID();
    // Out of turn before a run of its task ends, so the end's dispatch cannot start it meanwhile.
    m_queued.remove(taskId);
    UploaderTask *task = m_taskMap.value(taskId);
    // The cancel report frees the slot and dispatches before cancel() returns. With one slot,
    // restarting running row A while B waits starts B, and A then waits at the front.
    if (task)
        task->cancel();
    if (!row)
        return;
    // The queue's own cancel is not the row's error: the next run's first error must be kept.
    row->clearError();
    UploadReport waiting;
    waiting.status = UploadStatus::waiting;
    row->uploadCallback(waiting);
    if (!row)
        return;
    enqueue(taskId, Queued{row, nullptr, 0}, task, append);
}

void UploaderImpl::upload(UploadDataSource *source, const QString &taskId, bool append)
{
    QPointer<UploadDataSource> list(source);
    // Must come before cancel(): the task puts its in-flight pieces back after its cancel report,
    // so a restart from within that report would miss them.
    m_queued.remove(taskId);
    UploaderTask *task = m_taskMap.value(taskId);
    if (task)
        task->cancel();
    // The list is tested again after markWaiting(), whose effects may include the list's own
    // destruction.
    if (!list || !list->markWaiting(taskId) || !list)
        return;
    enqueue(taskId, Queued{nullptr, list, 0}, task, append);
}

void UploaderImpl::enqueue(const QString &taskId, Queued queued, UploaderTask *task, bool append)
{
    // A fresh ticket makes older places of the row stale without searching the deque. If A waits
    // with ticket 1 and is put in front again with ticket 2, the places are (A,2), (B,…), (A,1);
    // the last is skipped when reached, as m_queued holds 2 for A or no A at all.
    const quint64 ticket = ++m_nextTicket;
    queued.ticket = ticket;
    m_queued.insert(taskId, std::move(queued));
    if (append)
        m_waiting.push_back(Place{taskId, ticket});
    else
        m_waiting.push_front(Place{taskId, ticket});
    if (task)
        std::erase(m_running, task);
    taskDispatch();
}

void UploaderImpl::taskDispatch()
{
    // At most one task starts per call; the loop goes round again just for a stale place or a row
    // whose item is gone.
    while (int(m_running.size()) < UploadTransportHelper::maxUploadCount && !m_waiting.empty()) {
        const Place place = m_waiting.front();
        m_waiting.pop_front();
        const auto queued = m_queued.constFind(place.taskId);
        if (queued == m_queued.cend() || queued->ticket != place.ticket)
            continue;
        const QPointer<UploadItemVModel> held = queued->item;
        const QPointer<UploadDataSource> source = queued->source;
        // Logged when a task starts, not per call: a pick queues thousands, and a logger far behind
        // holds up its callers.
        Log::shared().info(kUploaderImplTag, QStringLiteral("task dispatch waiting number:%1 executing number:%2")
                                                 .arg(m_queued.size())
                                                 .arg(m_running.size()));
        // Both pointers were copied out first, as erasing ends the entry. It goes before
        // startingItem() so that the row is already out of turn while the list makes its item.
        m_queued.erase(queued);
        // A row queued by its list gets its item now.
        const QPointer<UploadItemVModel> item = held     ? held.data()
                                                : source ? source->startingItem(place.taskId)
                                                         : nullptr;
        if (!item)
            continue;
        UploaderTask *task = m_taskMap.value(place.taskId);
        if (!task) {
            task = new UploaderTask([this](UploadTaskOutcome outcome, UploaderTask *t) { onResult(outcome, t); },
                                    m_helper.get(), item, m_delays, this);
            m_taskMap.insert(place.taskId, task);
        }
        // Listed as running before start(), because a QCoro task runs at once up to its first
        // suspension. A refused file name, for one, can fail inside start(); added afterwards,
        // that ended task would hold the slot for good.
        m_running.push_back(task);
        m_work.start(task->start());
        return;
    }
}

void UploaderImpl::onResult(UploadTaskOutcome outcome, UploaderTask *task)
{
    switch (outcome) {
        case UploadTaskOutcome::cancelled:
            taskCancelled(task);
            break;
        case UploadTaskOutcome::finished:
            taskFinished(task);
            break;
        case UploadTaskOutcome::failed:
            taskFailed(task);
            break;
        case UploadTaskOutcome::sourceMissing:
            // When the handler takes the row, nothing here frees the slot: the task stays in
            // m_running until it is stopped, for example through deleteTask(). Otherwise
            // failSourceMissing() comes back here as failed.
            if (!m_sourceMissing || !m_sourceMissing(task->task()))
                task->failSourceMissing();
            break;
    }
}

// A finished task has no pieces left to resume, so its object goes; uploading the row again makes
// a new one.
void UploaderImpl::taskFinished(UploaderTask *task)
{
    m_taskMap.remove(task->taskId());
    std::erase(m_running, task);
    dropTask(task);
    taskDispatch();
}

// The task stays in m_taskMap with its unsent pieces, which a retry picks up.
void UploaderImpl::taskFailed(UploaderTask *task)
{
    task->setStatus(UploadStatus::fail);
    std::erase(m_running, task);
    taskDispatch();
}

void UploaderImpl::taskCancelled(UploaderTask *task)
{
    // A pause reason set before cancel() survives: stopAllTasks() sets pauseNetworkNone and the
    // row keeps it. A row cancelled while uploading becomes pause, which upload() then turns into
    // waiting.
    const UploadStatus status = task->status();
    if (status != UploadStatus::pauseNetworkNone && status != UploadStatus::pauseNetworkLimited &&
        status != UploadStatus::finish)
        task->setStatus(UploadStatus::pause);
    std::erase(m_running, task);
    taskDispatch();
}

void UploaderImpl::stopTask(UploaderTask *task, UploadStatus pauseStatus)
{
    // Set before cancel(), since taskCancelled() reads the status to decide whether to keep it.
    task->setStatus(pauseStatus);
    // Out of the queues before the cancel report dispatches, so it cannot start this task again.
    m_queued.remove(task->taskId());
    std::erase(m_running, task);
    task->cancel();
    taskDispatch();
}

bool UploaderImpl::report(const QString &taskId, const Queued &queued, const UploadReport &report)
{
    if (queued.item) {
        const QPointer<UploadItemVModel> row = queued.item;
        row->uploadCallback(report);
        return bool(row);
    }
    // Also reached when a row queued by its item has been destroyed; its source is null, so the
    // answer is false.
    const QPointer<UploadDataSource> source = queued.source;
    return source && source->reportQueued(taskId, report) && source;
}

// Gives the reports a cancelled run would: the status, then the cancelled error, then pause if the
// status was no pause or finish. Called with fail, the row gets three reports and ends as pause;
// called with pause, it gets two.
void UploaderImpl::stopWaiting(const QString &taskId, const Queued &queued, UploadStatus status)
{
    UploadReport paused;
    paused.status = status;
    if (!report(taskId, queued, paused))
        return;
    // The row's id: the task id also carries the owner's hash, which the log has no need of.
    Log::shared().info(kUploaderImplTag, QStringLiteral("row %1 取消上传").arg(taskId.section(QLatin1Char('_'), -1)));
    UploadReport cancelled;
    cancelled.error = UploadError::cancelled;
    const bool alive = report(taskId, queued, cancelled);
    // As a cancelled run leaves it: a stop that is not a pause of its own is a pause.
    if (alive && status != UploadStatus::pause && status != UploadStatus::pauseNetworkNone &&
        status != UploadStatus::pauseNetworkLimited && status != UploadStatus::finish) {
        paused.status = UploadStatus::pause;
        report(taskId, queued, paused);
    }
}

// Runs to its end without suspending. It stops the row and leaves it paused; a task object, if
// there is one, stays in m_taskMap.
QCoro::Task<> UploaderImpl::deleteTask(QString taskId)
{
    if (taskId.isEmpty())
        co_return;
    stopUploadTask(taskId, UploadStatus::pause);
}

void UploaderImpl::stopUploadTask(const QString &taskId, UploadStatus status)
{
    // A task object may be running, waiting for a retry or idle after a failure; stopTask() covers
    // these alike, as it removes the id from both queues.
    if (UploaderTask *task = m_taskMap.value(taskId)) {
        stopTask(task, status);
        return;
    }
    const auto queued = m_queued.constFind(taskId);
    if (queued == m_queued.cend())
        return;
    // Copied because the erase ends the entry, and erased before the reports so that a dispatch
    // they cause cannot start this row.
    const Queued row = *queued;
    m_queued.erase(queued);
    stopWaiting(taskId, row, status);
    taskDispatch();
}

QList<UploaderTask *> UploaderImpl::tasks() const
{
    return QList<UploaderTask *>(m_running.begin(), m_running.end());
}

QStringList UploaderImpl::queue() const
{
    QStringList rows;
    for (UploaderTask *task : m_running)
        if (task->task())
            rows << task->taskId();
    for (const Place &place : m_waiting) {
        const auto queued = m_queued.constFind(place.taskId);
        // The ticket test lists a row once even when earlier places of it are still in m_waiting.
        if (queued != m_queued.cend() && queued->ticket == place.ticket && (queued->item || queued->source))
            rows << place.taskId;
    }
    return rows;
}

void UploaderImpl::stopAllTasks()
{
    Log::shared().warning(kUploaderImplTag, QStringLiteral("因断网暂停所有任务"));
    // The rows in turn, running first; a running one has no queue entry.
    QList<QPair<QString, Queued>> all;
    for (UploaderTask *task : m_running)
        if (task->task())
            all.append({task->taskId(), Queued{}});
    for (const Place &place : m_waiting) {
        const auto queued = m_queued.constFind(place.taskId);
        if (queued != m_queued.cend() && queued->ticket == place.ticket && (queued->item || queued->source))
            all.append({place.taskId, *queued});
    }
    // Emptied first: the cancel reports must not start the next waiting row.
    m_waiting.clear();
    m_queued.clear();
    m_running.clear();
    for (const auto &[taskId, queued] : std::as_const(all)) {
        // Waiting rows that ran before have a task too and are cancelled through it. A running row
        // whose task has meanwhile left the map carries an empty Queued, so stopWaiting() does
        // nothing for it.
        if (UploaderTask *task = m_taskMap.value(taskId)) {
            task->setStatus(UploadStatus::pauseNetworkNone);
            task->cancel();
        } else {
            stopWaiting(taskId, queued, UploadStatus::pauseNetworkNone);
        }
    }
    // Emptied again because code reacting to the reports may have queued or started rows in the
    // meantime.
    m_waiting.clear();
    m_queued.clear();
    m_running.clear();
    // Idle tasks kept after a failure go as well. A later upload builds a new task, whose pieces
    // come from the row's stored piece record.
    for (UploaderTask *task : std::as_const(m_taskMap)) dropTask(task);
    m_taskMap.clear();
}

void UploaderImpl::close()
{
    Log::shared().info(kUploaderImplTag, QStringLiteral("upload impl close"));
    for (UploaderTask *task : m_running) task->close();
    m_waiting.clear();
    m_queued.clear();
    m_running.clear();
    // The task objects are not deleted here; as children of this object they go with it.
    m_taskMap.clear();
}

void UploaderImpl::dropTask(UploaderTask *task)
{
    // The task may be inside its own report; it goes once that returns.
    task->deleteLater();
}
