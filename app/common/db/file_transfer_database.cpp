/*
 * Runs database work for coroutines in batches on one SQLite connection. submit, in the header,
 * wraps the caller's function in a Job and passes it to enqueue, which posts a single drain. drain
 * opens the file if needed, runs the queue, commits, and wakes the callers through resume. A
 * failed open reaches the jobs as a null connection with an error text, while damage or a failed
 * commit in a batch replaces results already computed, through Job::fail. m_readOnly, once set, is
 * never cleared and decides how the file is opened next.
 */
#include "common/db/file_transfer_database.h"

#include "common/db/download_files_table.h"
#include "common/db/upload_model_table.h"

#include <common/logger/log.h>
#include <platform/app_paths.h>

#include <QDir>
#include <QFileInfo>
#include <QPointer>

namespace {

const QString kFileTransferDatabaseTag = QStringLiteral("database");

// The one open instance; closeDatabase moves it out and lets it finish on its own.
FileTransferDatabase *s_transferDatabase = nullptr;

}  // namespace

FileTransferDatabase *FileTransferDatabase::getInstance(const QString &key)
{
    if (s_transferDatabase)
        return s_transferDatabase;
    const QString safe = safeKey(key);
    if (safe.isEmpty())
        return nullptr;
    s_transferDatabase = new FileTransferDatabase(pathForKey(safe));
    return s_transferDatabase;
}

void FileTransferDatabase::closeDatabase()
{
    // The slot is emptied before the old instance finishes, so a getInstance call right after this
    // creates a new object, even for the same key, while the old one may still have a batch to
    // run.
    FileTransferDatabase *instance = s_transferDatabase;
    s_transferDatabase = nullptr;
    if (instance)
        instance->closeWhenIdle();
}

// Only ASCII digits pass, so nothing in the key can add a separator to the path built from it: "+1
// (23) 45" gives "12345" and "abc" gives "", which getInstance answers with nullptr.
QString FileTransferDatabase::safeKey(const QString &key)
{
    QString digits;
    for (const QChar c : key)
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digits += c;
    return digits;
}

QString FileTransferDatabase::pathForKey(const QString &safeKey)
{
    return platform::AppPaths::documentsDir() + QStringLiteral("/Database/transfer_") + safeKey +
           QStringLiteral(".sqlite");
}

QString FileTransferDatabase::piecesForSize(std::optional<qint64> size)
{
    if (!size || *size <= 0)
        return {};
    // Rounds up: 5000000 bytes are 2 whole pieces with 805696 left over, so 3 pieces and "000";
    // 4194304 bytes leave nothing over and give "00".
    const qint64 count = *size / kPieceSize + (*size % kPieceSize ? 1 : 0);
    return QString(count, QLatin1Char('0'));
}

FileTransferDatabase::FileTransferDatabase(QString path) : m_path(std::move(path)) {}

FileTransferDatabase::~FileTransferDatabase()
{
    // Nobody may be left waiting on a statement that will never run.
    std::vector<Job> jobs;
    jobs.swap(m_queue);
    for (Job &job : jobs) job.fail(QStringLiteral("database closed"));
    m_connection.close();
    resume(jobs);
}

void FileTransferDatabase::enqueue(Job job)
{
    m_queue.push_back(std::move(job));
    // One posted drain serves everything queued before it runs. The queued call keeps the work out
    // of the issuing call even though both run on the same thread.
    if (m_drainScheduled)
        return;
    m_drainScheduled = true;
    QMetaObject::invokeMethod(this, &FileTransferDatabase::drain, Qt::QueuedConnection);
}

void FileTransferDatabase::closeWhenIdle()
{
    m_closing = true;
    // With a drain still scheduled there are jobs to run, so closing and deletion are left to
    // drain, which checks m_closing at its end.
    if (!m_drainScheduled) {
        m_connection.close();
        deleteLater();
    }
}

// Only sets the flag and logs; a connection that is already open keeps its mode, so the callers
// that found damage close or reopen it themselves.
void FileTransferDatabase::keepReadOnly(const QString &why)
{
    if (m_readOnly)
        return;
    m_readOnly = true;
    Log::shared().severe(
        kFileTransferDatabaseTag,
        QStringLiteral("transfer database %1, left as it is and read only from now on: %2").arg(why, m_path));
}

bool FileTransferDatabase::ensureOpen(QString *error)
{
    if (m_connection.isOpen())
        return true;
    if (!m_readOnly && !QDir().mkpath(QFileInfo(m_path).absolutePath())) {
        *error = QStringLiteral("cannot create the folder of ") + m_path;
        return false;
    }
    const auto mode = m_readOnly ? SqliteConnection::OpenMode::ReadOnly : SqliteConnection::OpenMode::ReadWrite;
    bool opened = m_connection.open(m_path, mode);
    if (!opened && m_connection.damaged()) {
        keepReadOnly(QStringLiteral("damaged (") + m_connection.lastError() + QLatin1Char(')'));
        opened = m_connection.open(m_path, SqliteConnection::OpenMode::ReadOnly);
    }
    if (!opened) {
        *error = m_connection.lastError();
        Log::shared().severe(kFileTransferDatabaseTag, QStringLiteral("transfer database cannot be opened: ") + *error);
        return false;
    }
    if (m_connection.isReadOnly())
        keepReadOnly(QStringLiteral("is read-only"));
    // On failure the connection is closed again, so isOpen() is false and the next batch repeats
    // the whole opening, read-only if damage was found here.
    if (!createOrUpgrade(error)) {
        if (m_connection.damaged())
            keepReadOnly(QStringLiteral("damaged (") + *error + QLatin1Char(')'));
        Log::shared().severe(kFileTransferDatabaseTag, QStringLiteral("transfer database cannot be used: ") + *error);
        m_connection.close();
        return false;
    }
    return true;
}

bool FileTransferDatabase::createOrUpgrade(QString *error)
{
    const std::optional<qint64> version = m_connection.scalar(QStringLiteral("PRAGMA user_version"));
    if (!version) {
        *error = m_connection.lastError();
        return false;
    }
    // A file with a higher version number is used as it stands; only lower ones need steps, and
    // those need a writable file.
    if (*version >= kSchemaVersion)
        return true;
    if (m_readOnly) {
        *error = QStringLiteral("the read-only file has schema version %1, not %2").arg(*version).arg(kSchemaVersion);
        return false;
    }
    // One transaction: a half-upgraded file never keeps its old version number.
    QStringList steps;
    // SQLite reports 0 for a file whose version was never set, so the tables are created in their
    // current form there, with no ALTER steps.
    if (*version == 0) {
        steps << DownloadFilesTable::createStatement() << UploadModelTable::createStatement();
    } else if (*version == 1) {
        // Rows carried over are manual uploads, the only kind version 1 knew.
        steps << QStringLiteral("ALTER TABLE upload_model ADD COLUMN asset_id TEXT NULL")
              << QStringLiteral("ALTER TABLE upload_model ADD COLUMN category INTEGER NOT NULL DEFAULT 0");
    }
    steps << QStringLiteral("PRAGMA user_version = %1").arg(kSchemaVersion);
    if (!m_connection.exec(QStringLiteral("BEGIN IMMEDIATE"))) {
        *error = m_connection.lastError();
        return false;
    }
    for (const QString &step : std::as_const(steps)) {
        if (!m_connection.exec(step)) {
            *error = m_connection.lastError();
            // The error text is copied before this call, since another exec may change
            // lastError().
            m_connection.exec(QStringLiteral("ROLLBACK"));
            return false;
        }
    }
    if (!m_connection.exec(QStringLiteral("COMMIT"))) {
        *error = m_connection.lastError();
        m_connection.exec(QStringLiteral("ROLLBACK"));
        return false;
    }
    return true;
}

void FileTransferDatabase::drain()
{
    // Cleared before any job runs, and the queue is swapped out, so a statement issued from inside
    // a job lands in the fresh queue and posts a drain of its own.
    m_drainScheduled = false;
    std::vector<Job> jobs;
    jobs.swap(m_queue);
    QString openError;
    SqliteConnection *connection = ensureOpen(&openError) ? &m_connection : nullptr;
    // A lone job gets no transaction around it. If BEGIN fails the jobs still run, but there is
    // then no batch to commit or roll back.
    const bool batched = connection && jobs.size() > 1 && connection->exec(QStringLiteral("BEGIN"));
    for (Job &job : jobs) job.run(connection, openError);
    const bool damaged = connection && connection->damaged() && !m_readOnly;
    if (batched && damaged) {
        // Nothing of a batch that met damage is written: the rest of the file stays as it was.
        connection->exec(QStringLiteral("ROLLBACK"));
        for (Job &job : jobs) job.fail(QStringLiteral("the database file is damaged"));
    } else if (batched && !connection->exec(QStringLiteral("COMMIT"))) {
        const QString error = connection->lastError();
        // SQLite may have ended the transaction itself when COMMIT failed; a ROLLBACK with none
        // open would only be another error.
        if (!connection->autocommit())
            connection->exec(QStringLiteral("ROLLBACK"));
        for (Job &job : jobs) job.fail(error);
    }
    if (damaged) {
        keepReadOnly(QStringLiteral("damaged (") + connection->lastError() + QLatin1Char(')'));
        m_connection.close();
    }
    if (m_closing) {
        m_connection.close();
        deleteLater();
    }
    // Callers may close the database or issue more statements; nothing of this object is
    // touched from here on.
    resume(jobs);
}

// Works on the caller's local list, never on m_queue, so a resumed coroutine can submit more work
// without disturbing this loop. done is set first because the awaiter reads it to decide whether
// to suspend.
void FileTransferDatabase::resume(std::vector<Job> &jobs)
{
    for (Job &job : jobs) {
        job.state->done = true;
        if (job.state->waiter)
            job.state->waiter.resume();
    }
}
