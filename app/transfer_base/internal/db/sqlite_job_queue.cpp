#include "transfer_base/internal/db/sqlite_job_queue.h"

SqliteJobQueue::~SqliteJobQueue()
{
    // Nobody may be left waiting on a statement that will never run.
    std::vector<Job> jobs;
    jobs.swap(m_queue);
    for (Job &job : jobs) job->fail(QStringLiteral("database closed"));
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

void SqliteJobQueue::closeWhenIdle()
{
    m_closing = true;
    if (!m_drainScheduled) {
        m_connection.close();
        deleteLater();
    }
}

void SqliteJobQueue::drain()
{
    m_drainScheduled = false;
    std::vector<Job> jobs;
    jobs.swap(m_queue);
    QString openError;
    SqliteConnection *connection = ensureOpen(&openError) ? &m_connection : nullptr;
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
    if (m_closing) {
        m_connection.close();
        deleteLater();
    }
    // Callers may close the database or issue more statements; nothing of this object is
    // touched from here on.
    resume(jobs);
}

void SqliteJobQueue::resume(std::vector<Job> &jobs)
{
    for (Job &job : jobs) {
        job->done = true;
        if (job->waiter)
            job->waiter.resume();
    }
}
