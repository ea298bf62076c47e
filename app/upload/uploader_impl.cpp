#include "upload/uploader_impl.h"

#include "upload/internal/upload_transport_helper.h"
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
                m_networkStatus = type == platform::NetworkType::wifi     ? NetworkStatus::WiFi
                                  : type == platform::NetworkType::mobile ? NetworkStatus::WWAN
                                                                          : NetworkStatus::None;
                if (m_networkStatus == NetworkStatus::None)
                    stopAllTasks();
            });
}

UploaderImpl::~UploaderImpl() = default;

void UploaderImpl::upload(UploadItemVModel *item, bool append)
{
    UploaderTask *task = m_taskMap.value(item->taskUUID());
    if (!task) {
        task = new UploaderTask([this](UploadTaskOutcome outcome, UploaderTask *t) { onResult(outcome, t); },
                                m_helper.get(), item, m_delays, this);
    }
    item->clearError();
    startTask(task, append);
}

void UploaderImpl::startTask(UploaderTask *task, bool append)
{
    // A task this scheduler has never held has no run to cancel: a pick starts thousands, and each
    // cancel would store and log a pause first.
    const bool queued = m_taskMap.contains(task->taskId());
    if (queued)
        task->cancel();
    // The queue's own cancel is not the row's error: the next run's first error must be kept.
    if (task->task())
        task->task()->clearError();
    m_taskMap.insert(task->taskId(), task);
    task->setStatus(UploadStatus::waiting);
    // Nor is it looked for in the waiting queue.
    if (queued)
        std::erase(m_waiting, task);
    if (append)
        m_waiting.push_back(task);
    else
        m_waiting.push_front(task);
    std::erase(m_running, task);
    taskDispatch();
}

void UploaderImpl::taskDispatch()
{
    if (int(m_running.size()) >= UploadTransportHelper::maxUploadCount)
        return;
    if (m_waiting.empty())
        return;
    // Logged when a task starts, not per call: a pick queues thousands, and a logger far behind
    // holds up its callers.
    Log::shared().info(kUploaderImplTag, QStringLiteral("task dispatch waiting number:%1 executing number:%2")
                                             .arg(m_waiting.size())
                                             .arg(m_running.size()));
    UploaderTask *task = m_waiting.front();
    m_waiting.pop_front();
    m_running.push_back(task);
    m_work.start(task->start());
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
            if (!m_sourceMissing || !m_sourceMissing(task->task()))
                task->failSourceMissing();
            break;
    }
}

void UploaderImpl::taskFinished(UploaderTask *task)
{
    m_taskMap.remove(task->taskId());
    std::erase(m_running, task);
    dropTask(task);
    taskDispatch();
}

void UploaderImpl::taskFailed(UploaderTask *task)
{
    task->setStatus(UploadStatus::fail);
    std::erase(m_running, task);
    taskDispatch();
}

void UploaderImpl::taskCancelled(UploaderTask *task)
{
    const UploadStatus status = task->status();
    if (status != UploadStatus::pauseNetworkNone && status != UploadStatus::pauseNetworkLimited &&
        status != UploadStatus::finish)
        task->setStatus(UploadStatus::pause);
    std::erase(m_running, task);
    taskDispatch();
}

void UploaderImpl::stopTask(UploaderTask *task, UploadStatus pauseStatus)
{
    task->setStatus(pauseStatus);
    // Out of the queues before the cancel report dispatches, so it cannot start this task again.
    std::erase(m_waiting, task);
    std::erase(m_running, task);
    task->cancel();
    taskDispatch();
}

QCoro::Task<> UploaderImpl::deleteTask(QString taskId)
{
    if (taskId.isEmpty())
        co_return;
    if (UploaderTask *task = m_taskMap.value(taskId))
        stopTask(task);
}

void UploaderImpl::stopUploadTask(const QString &taskId, UploadStatus status)
{
    if (UploaderTask *task = m_taskMap.value(taskId))
        stopTask(task, status);
}

QList<UploaderTask *> UploaderImpl::tasks() const
{
    QList<UploaderTask *> all(m_running.begin(), m_running.end());
    all.append(QList<UploaderTask *>(m_waiting.begin(), m_waiting.end()));
    return all;
}

void UploaderImpl::stopAllTasks()
{
    Log::shared().warning(kUploaderImplTag, QStringLiteral("因断网暂停所有任务"));
    const QList<UploaderTask *> all = tasks();
    // Emptied first: the cancel reports must not start the next waiting task.
    m_waiting.clear();
    m_running.clear();
    for (UploaderTask *task : all) {
        task->setStatus(UploadStatus::pauseNetworkNone);
        task->cancel();
    }
    m_waiting.clear();
    m_running.clear();
    for (UploaderTask *task : std::as_const(m_taskMap)) dropTask(task);
    m_taskMap.clear();
}

void UploaderImpl::close()
{
    Log::shared().info(kUploaderImplTag, QStringLiteral("upload impl close"));
    for (UploaderTask *task : m_running) task->close();
    m_waiting.clear();
    m_running.clear();
    m_taskMap.clear();
}

void UploaderImpl::dropTask(UploaderTask *task)
{
    // The task may be inside its own report; it goes once that returns.
    task->deleteLater();
}
