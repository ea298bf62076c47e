#include "transfer_base/internal/db/sqlite_job_queue.h"

#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>

namespace {

std::atomic<quint64> g_nextSerial{0};

// Queues that were asked to close and are not gone yet.
std::mutex g_closingLock;
std::vector<SqliteJobQueue *> &closingQueues()
{
    static std::vector<SqliteJobQueue *> queues;
    return queues;
}

}  // namespace

struct SqliteJobQueue::OffThread
{
    std::mutex lock;
    std::condition_variable finished;
    bool running = false;
    // Answered, but its caller not resumed yet: the destructor resumes it when the report is lost.
    Job job;
};

struct SqliteJobQueue::GroupState : JobState
{
    void run(SqliteConnection *connection, const QString &error) override
    {
        for (Job &job : members) job->run(connection, error);
    }
    void fail(const QString &error) override
    {
        for (Job &job : members) job->fail(error);
    }
};

// The opening of the file: no caller waits on it; a failure is what the statements queued behind
// it answer.
struct SqliteJobQueue::OpenState : JobState
{
    OpenState()
    {
        offThread = true;
        kind = Kind::open;
    }
    void run(SqliteConnection *, const QString &) override {}
    void fail(const QString &error) override { failure = error; }
    std::optional<QString> failure;
};

SqliteJobQueue::SqliteJobQueue(QString path) : m_path(std::move(path)), m_serial(g_nextSerial++) {}

SqliteJobQueue::~SqliteJobQueue()
{
    {
        const std::lock_guard<std::mutex> hold(g_closingLock);
        std::erase(closingQueues(), this);
    }
    // The pool thread holds the connection until it is done.
    waitOffThread();
    // Nobody may be left waiting on a statement that will never run.
    std::vector<Job> jobs;
    if (m_offThread && m_offThread->job)
        jobs.push_back(std::move(m_offThread->job));
    std::vector<Job> queued;
    queued.swap(m_queue);
    for (Job &job : queued) {
        job->fail(QStringLiteral("database closed"));
        jobs.push_back(std::move(job));
    }
    m_connection.close();
    resume(jobs);
}

std::optional<QString> SqliteJobQueue::batchFault(SqliteConnection &)
{
    return std::nullopt;
}

void SqliteJobQueue::afterBatchFault(SqliteConnection &) {}

void SqliteJobQueue::enqueue(Job job)
{
    m_queue.push_back(std::move(job));
    if (m_drainScheduled)
        return;
    m_drainScheduled = true;
    QMetaObject::invokeMethod(this, &SqliteJobQueue::drain, Qt::QueuedConnection);
}

SqliteJobQueue *SqliteJobQueue::closingBefore() const
{
    const std::lock_guard<std::mutex> hold(g_closingLock);
    for (SqliteJobQueue *queue : closingQueues())
        if (queue->m_serial < m_serial && queue->m_path == m_path)
            return queue;
    return nullptr;
}

void SqliteJobQueue::finishClose()
{
    m_connection.close();
    {
        const std::lock_guard<std::mutex> hold(g_closingLock);
        std::erase(closingQueues(), this);
    }
    // A queue opening the same file goes on now, not when this object is deleted: a deferred
    // delete waits for the event loop it was posted from.
    emit fileClosed();
    deleteLater();
}

void SqliteJobQueue::closeWhenIdle()
{
    m_closing = true;
    {
        const std::lock_guard<std::mutex> hold(g_closingLock);
        closingQueues().push_back(this);
    }
    if (!m_drainScheduled && !(m_offThread && m_offThread->job) && m_queue.empty()) {
        finishClose();
    }
}

void SqliteJobQueue::drain()
{
    m_drainScheduled = false;
    // A job off the thread holds the connection; its end drains what came meanwhile.
    if (m_offThread && m_offThread->job)
        return;
    if (!m_queue.empty() && !m_connection.isOpen()) {
        // The rows an earlier queue of this file still has to write are read here too.
        if (SqliteJobQueue *before = closingBefore()) {
            if (!m_waitingForClose) {
                m_waitingForClose = true;
                const auto goOn = [this] {
                    if (!std::exchange(m_waitingForClose, false) || m_drainScheduled)
                        return;
                    m_drainScheduled = true;
                    QMetaObject::invokeMethod(this, &SqliteJobQueue::drain, Qt::QueuedConnection);
                };
                connect(before, &SqliteJobQueue::fileClosed, this, goOn);
                connect(before, &QObject::destroyed, this, goOn);
            }
            return;
        }
        startOpen();
        return;
    }
    std::vector<Job> jobs;
    jobs.swap(m_queue);
    // The jobs before the first one that runs off the thread go now, that one after them, and
    // the rest once it is done.
    Job offJob;
    const auto off = std::find_if(jobs.begin(), jobs.end(), [](const Job &job) { return job->offThread; });
    if (off != jobs.end()) {
        offJob = *off;
        // Taken now: commits after it may need another.
        if (offJob->kind == JobState::Kind::checkpoint)
            m_checkpointQueued = false;
        m_queue.insert(m_queue.begin(), std::next(off), jobs.end());
        jobs.erase(off, jobs.end());
    }
    if (jobs.size() >= kGroupFrom) {
        // Too many for one turn here: a group of them goes off the thread first, and everything
        // after it waits in the queue, in issue order.
        if (offJob) {
            m_checkpointQueued = m_checkpointQueued || offJob->kind == JobState::Kind::checkpoint;
            m_queue.insert(m_queue.begin(), std::move(offJob));
        }
        const std::size_t take = std::min(jobs.size(), kGroupMax);
        m_queue.insert(m_queue.begin(), std::make_move_iterator(jobs.begin() + std::ptrdiff_t(take)),
                       std::make_move_iterator(jobs.end()));
        jobs.resize(take);
        auto group = std::make_shared<GroupState>();
        group->offThread = true;
        group->members = std::move(jobs);
        jobs.clear();
        offJob = std::move(group);
    } else if (!jobs.empty()) {
        runBatch(jobs);
    }
    if (offJob) {
        if (m_connection.isOpen()) {
            startOffThread(std::move(offJob));
        } else {
            // The batch before it found the file damaged and closed it: it waits for the file to
            // open again (read-only).
            m_checkpointQueued = m_checkpointQueued || offJob->kind == JobState::Kind::checkpoint;
            m_queue.insert(m_queue.begin(), std::move(offJob));
            startOpen();
        }
    } else if (m_closing) {
        finishClose();
    }
    // Callers may close the database or issue more statements; nothing of this object is
    // touched from here on.
    resume(jobs);
}

void SqliteJobQueue::runBatch(std::vector<Job> &jobs)
{
    // drain opened the file before it came here.
    const QString openError = QStringLiteral("the database is not open");
    SqliteConnection *connection = m_connection.isOpen() ? &m_connection : nullptr;
    const bool batched = connection && jobs.size() > 1 && connection->exec(QStringLiteral("BEGIN"));
    {
        const TableColumn::LocalZoneBatch oneMoment;
        for (Job &job : jobs) job->run(connection, openError);
    }
    const std::optional<QString> fault = connection ? batchFault(*connection) : std::nullopt;
    if (batched && fault) {
        // Nothing of a faulted batch is written: the rest of the file stays as it was.
        connection->exec(QStringLiteral("ROLLBACK"));
        for (Job &job : jobs) job->fail(*fault);
    } else if (batched && !connection->exec(QStringLiteral("COMMIT"))) {
        const QString error = connection->lastError();
        if (!connection->autocommit())
            connection->exec(QStringLiteral("ROLLBACK"));
        for (Job &job : jobs) job->fail(error);
    }
    if (fault)
        afterBatchFault(*connection);
    checkpointWhenDue();
}

void SqliteJobQueue::checkpointWhenDue()
{
    if (m_checkpointQueued || m_connection.walPages() < SqliteConnection::kCheckpointPages)
        return;
    auto job = std::make_shared<TypedState<bool, std::function<bool(SqliteConnection &)>>>(
        [](SqliteConnection &c) { return c.checkpoint(); }, [](const QString &) { return false; });
    job->offThread = true;
    job->kind = JobState::Kind::checkpoint;
    m_checkpointQueued = true;
    enqueue(std::move(job));
}

void SqliteJobQueue::startOffThread(Job job)
{
    if (!m_offThread)
        m_offThread = std::make_shared<OffThread>();
    m_offThread->job = job;
    m_offThread->running = true;
    // The connection is used from one thread at a time: the queue touches it again only after the
    // report below, and the destructor only after `running` fell.
    QThreadPool::globalInstance()->start([this, job = std::move(job), sync = m_offThread] {
        SqliteConnection &c = m_connection;
        std::optional<QString> fault;
        if (job->kind == JobState::Kind::open) {
            QString error;
            if (!ensureOpen(&error))
                job->fail(error.isEmpty() ? QStringLiteral("the database cannot be opened") : error);
        } else if (job->kind == JobState::Kind::checkpoint) {
            job->run(&c, QString());
        } else if (!c.exec(QStringLiteral("BEGIN IMMEDIATE"))) {
            job->fail(c.lastError());
        } else {
            {
                const TableColumn::LocalZoneBatch oneMoment;
                job->run(&c, QString());
            }
            fault = batchFault(c);
            if (fault) {
                c.exec(QStringLiteral("ROLLBACK"));
                job->fail(*fault);
            } else if (!c.exec(QStringLiteral("COMMIT"))) {
                const QString error = c.lastError();
                if (!c.autocommit())
                    c.exec(QStringLiteral("ROLLBACK"));
                job->fail(error);
            }
        }
        // Dropped with this object when it is gone first; the destructor then resumes the caller.
        QMetaObject::invokeMethod(
            this, [this, fault] { offThreadDone(fault); }, Qt::QueuedConnection);
        const std::lock_guard<std::mutex> hold(sync->lock);
        sync->running = false;
        sync->finished.notify_all();
    });
}

void SqliteJobQueue::startOpen()
{
    startOffThread(std::make_shared<OpenState>());
}

void SqliteJobQueue::offThreadDone(std::optional<QString> fault)
{
    waitOffThread();
    std::vector<Job> jobs{std::move(m_offThread->job)};
    m_offThread->job.reset();
    if (jobs.front()->kind == JobState::Kind::open) {
        if (const std::optional<QString> failure = static_cast<OpenState &>(*jobs.front()).failure) {
            // Every statement that waited for the file answers why it could not be opened; the
            // next one issued tries again.
            for (Job &job : m_queue) {
                job->fail(*failure);
                jobs.push_back(std::move(job));
            }
            m_queue.clear();
            m_checkpointQueued = false;
        }
    }
    if (fault)
        afterBatchFault(m_connection);
    checkpointWhenDue();
    if (!m_queue.empty()) {
        if (!m_drainScheduled) {
            m_drainScheduled = true;
            QMetaObject::invokeMethod(this, &SqliteJobQueue::drain, Qt::QueuedConnection);
        }
    } else if (m_closing) {
        finishClose();
    }
    resume(jobs);
}

void SqliteJobQueue::waitOffThread()
{
    if (!m_offThread)
        return;
    std::unique_lock<std::mutex> hold(m_offThread->lock);
    m_offThread->finished.wait(hold, [this] { return !m_offThread->running; });
}

void SqliteJobQueue::resume(std::vector<Job> &jobs)
{
    for (Job &job : jobs) {
        job->done = true;
        if (!job->members.empty())
            resume(job->members);
        else if (job->waiter)
            job->waiter.resume();
    }
}
