#pragma once

#include "transfer_base/internal/db/sqlite_job_queue.h"

#include <QCoroTask>
#include <QString>

#include <atomic>
#include <functional>
#include <optional>

/**
 * The signed-in user's transfer records: the file "Database/transfer_<key>.sqlite" under the
 * documents folder with the tables "upload_model" and "download_files", schema version 3.
 *
 * The signed-in user's `TransferDatabases` opens it and closes it; getInstance answers its file.
 * The first statement opens, creates or upgrades the file on a pool thread (an upgrade builds the
 * lists' indexes: seconds for a million rows), and statements issued meanwhile wait for it; a
 * failure there is the failure of every statement that waited, and is logged as severe.
 * Statements run on the UI thread in issue order; those issued in the same turn of the event
 * loop run in one transaction, and every caller is resumed only after the commit, from the event
 * loop (never inside the call that issued the statement). A large batch (submitOffThread) runs
 * alone, in its own transaction, on a pool thread, still in issue order.
 *
 * The file is the user's history: it is never replaced or repaired here. A file the system lets
 * us only read, or one found damaged, is logged as severe once and from then on opened read-only,
 * so its records can still be read while every write fails (a batch that met the damage is
 * rolled back and fails as a whole).
 */
class FileTransferDatabase : public SqliteJobQueue
{
    Q_OBJECT
    friend class TransferDatabases;

public:
    static constexpr int kSchemaVersion = 3;
    static constexpr qint64 kPieceSize = 2097152;

    // The current records' file, opened for `key` when it is not open (later keys are not
    // looked at); nullptr with no signed-in records (no session). The key is the signed-in mobile number reduced to its
    // digits; without a digit there is no database and the answer is nullptr.
    static FileTransferDatabase *getInstance(const QString &key);
    // Closes the current records' file once statements already issued have run; the next
    // getInstance opens it again.
    static void closeDatabase();

    static QString safeKey(const QString &key);
    static QString pathForKey(const QString &safeKey);
    // One "0" per started 2 MiB piece; "" for no size or 0 bytes.
    static QString piecesForSize(std::optional<qint64> size);
    // The indexes every writable records file holds: one per list query, in the query's order.
    static QStringList listIndexStatements();

    // True once the file turned out read-only or damaged; nothing is written to it any more.
    bool isReadOnly() const { return m_readOnly.load(std::memory_order_relaxed); }

    // Runs `work` on the connection in issue order; `onError` makes the answer when the file
    // cannot be opened or the batch's commit fails.
    template <typename T, typename Work>
    QCoro::Task<T> submit(Work work, std::function<T(const QString &)> onError);
    // The same, alone in one transaction on a pool thread: `work` touches only the connection and
    // its own values.
    template <typename T, typename Work>
    QCoro::Task<T> submitOffThread(Work work, std::function<T(const QString &)> onError);

    ~FileTransferDatabase() override;

private:
    explicit FileTransferDatabase(QString path);
    bool ensureOpen(QString *error) override;
    bool createOrUpgrade(QString *error);
    // A batch that met damage is rolled back, and the file is kept read-only from then on.
    std::optional<QString> batchFault(SqliteConnection &connection) override;
    void afterBatchFault(SqliteConnection &connection) override;
    // Logs the file as read-only or damaged (once) and keeps it read-only from now on.
    void keepReadOnly(const QString &why);

    // Opened read-only from the moment the file was found read-only or damaged. Set where the
    // file is opened, on a pool thread; read on the UI thread.
    std::atomic<bool> m_readOnly = false;
};

template <typename T, typename Work>
QCoro::Task<T> FileTransferDatabase::submit(Work work, std::function<T(const QString &)> onError)
{
    return runJob<T>(std::move(work), std::move(onError));
}

template <typename T, typename Work>
QCoro::Task<T> FileTransferDatabase::submitOffThread(Work work, std::function<T(const QString &)> onError)
{
    return runJobOffThread<T>(std::move(work), std::move(onError));
}
