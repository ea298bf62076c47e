/*
 * Runs one user's photo-backup statements in batches on a lazily opened SQLite connection. submit
 * queues a job and suspends its caller; the first job of a batch posts a single drain to the event
 * loop, which opens the file if needed, runs the jobs in order, commits and then resumes the
 * callers. Closing empties the shared slot at once, while the instance lives on until a drain
 * already posted has run.
 */
#include "common/db/file_assets_database.h"

#include "common/db/asset_model_table.h"
#include "common/db/file_transfer_database.h"

#include <common/logger/log.h>
#include <platform/app_paths.h>

#include <QDir>
#include <QFileInfo>

namespace {

const QString kFileAssetsDatabaseTag = QStringLiteral("database");

// The one open instance; closeDatabase moves it out and lets it finish on its own.
FileAssetsDatabase *s_assetsDatabase = nullptr;

}  // namespace

FileAssetsDatabase *FileAssetsDatabase::getInstance(const QString &key)
{
    // The slot is checked before the key, so switching users needs closeDatabase first; otherwise
    // the earlier user's instance is returned.
    if (s_assetsDatabase)
        return s_assetsDatabase;
    const QString safe = FileTransferDatabase::safeKey(key);
    if (safe.isEmpty())
        return nullptr;
    s_assetsDatabase = new FileAssetsDatabase(pathForKey(safe));
    return s_assetsDatabase;
}

void FileAssetsDatabase::closeDatabase()
{
    FileAssetsDatabase *instance = s_assetsDatabase;
    // Emptied first, so getInstance can create a new instance while the old one is still
    // finishing.
    s_assetsDatabase = nullptr;
    if (instance)
        instance->closeWhenIdle();
}

QString FileAssetsDatabase::pathForKey(const QString &safeKey)
{
    return platform::AppPaths::documentsDir() + QStringLiteral("/Database/assets_") + safeKey +
           QStringLiteral(".sqlite");
}

FileAssetsDatabase::FileAssetsDatabase(QString path) : m_path(std::move(path)) {}

FileAssetsDatabase::~FileAssetsDatabase()
{
    // Nobody may be left waiting on a statement that will never run.
    std::vector<Job> jobs;
    // The jobs move to a local list and get their failure answers before any caller is resumed,
    // since a resumed caller reads its result immediately.
    jobs.swap(m_queue);
    for (Job &job : jobs) job.fail(QStringLiteral("database closed"));
    m_connection.close();
    resume(jobs);
}

void FileAssetsDatabase::enqueue(Job job)
{
    m_queue.push_back(std::move(job));
    // Three statements issued in one turn post one drain, which finds all three in the queue.
    if (m_drainScheduled)
        return;
    m_drainScheduled = true;
    QMetaObject::invokeMethod(this, &FileAssetsDatabase::drain, Qt::QueuedConnection);
}

void FileAssetsDatabase::closeWhenIdle()
{
    m_closing = true;
    // When a drain is posted, closing is left to it: it sees m_closing after running the queue.
    if (!m_drainScheduled) {
        m_connection.close();
        deleteLater();
    }
}

bool FileAssetsDatabase::ensureOpen(QString *error)
{
    if (m_connection.isOpen())
        return true;
    if (!QDir().mkpath(QFileInfo(m_path).absolutePath())) {
        *error = QStringLiteral("cannot create the folder of ") + m_path;
        return false;
    }
    if (!m_connection.open(m_path)) {
        *error = m_connection.lastError();
        Log::shared().severe(kFileAssetsDatabaseTag,
                             QStringLiteral("photo-backup database cannot be opened: ") + *error);
        return false;
    }
    // SQLite reports user_version 0 for a new file, and 0 < 1 leads to the table being created; a
    // file already at version 1 skips that step.
    const std::optional<qint64> version = m_connection.scalar(QStringLiteral("PRAGMA user_version"));
    if (!version) {
        *error = m_connection.lastError();
        m_connection.close();
        return false;
    }
    if (*version < kSchemaVersion) {
        // One transaction: a file never has the version without the table.
        const bool created = m_connection.exec(QStringLiteral("BEGIN IMMEDIATE")) &&
                             m_connection.exec(AssetModelTable::createStatement()) &&
                             m_connection.exec(QStringLiteral("PRAGMA user_version = %1").arg(kSchemaVersion)) &&
                             m_connection.exec(QStringLiteral("COMMIT"));
        // The error text is read before the rollback, whose own statement could replace it.
        // Autocommit being off shows that the transaction is still open; if BEGIN itself failed
        // there is nothing to roll back.
        if (!created) {
            *error = m_connection.lastError();
            if (!m_connection.autocommit())
                m_connection.exec(QStringLiteral("ROLLBACK"));
            Log::shared().severe(kFileAssetsDatabaseTag,
                                 QStringLiteral("photo-backup database cannot be used: ") + *error);
            m_connection.close();
            return false;
        }
    }
    return true;
}

void FileAssetsDatabase::drain()
{
    // Cleared before the jobs run, so a statement issued from now on posts a drain of its own and
    // does not wait in a queue nobody empties.
    m_drainScheduled = false;
    std::vector<Job> jobs;
    jobs.swap(m_queue);
    QString openError;
    // If opening fails, the jobs still run, with a null connection, and each turns openError into
    // its answer.
    SqliteConnection *connection = ensureOpen(&openError) ? &m_connection : nullptr;
    // A single job runs without the shared transaction.
    const bool batched = connection && jobs.size() > 1 && connection->exec(QStringLiteral("BEGIN"));
    for (Job &job : jobs) job.run(connection, openError);
    if (batched && !connection->exec(QStringLiteral("COMMIT"))) {
        const QString error = connection->lastError();
        if (!connection->autocommit())
            connection->exec(QStringLiteral("ROLLBACK"));
        // The jobs have already stored their results, perhaps successes; a failed commit
        // overwrites them all, because none of the batch was kept.
        for (Job &job : jobs) job.fail(error);
    }
    if (m_closing) {
        m_connection.close();
        // Deletion waits for the event loop, so the callers are resumed before the object goes.
        deleteLater();
    }
    // Callers may close the database or issue more statements; nothing of this object is
    // touched from here on.
    resume(jobs);
}

void FileAssetsDatabase::resume(std::vector<Job> &jobs)
{
    for (Job &job : jobs) {
        // Set before resuming, so an awaiter that has not suspended yet finds its result ready. A
        // job without a waiter is only marked done.
        job.state->done = true;
        if (job.state->waiter)
            job.state->waiter.resume();
    }
}
