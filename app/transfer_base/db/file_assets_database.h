#pragma once

#include "transfer_base/internal/db/db_result.h"
#include "transfer_base/internal/db/sqlite_job_queue.h"

#include <QString>

#include <QCoroTask>

#include <functional>

/**
 * The signed-in user's photo-backup records: the file "Database/assets_<key>.sqlite" under the
 * documents folder with the one table "asset_model", schema version 1.
 *
 * The signed-in user's `TransferDatabases` opens it and closes it; getInstance answers its file.
 * The first statement opens (and creates) the file on a pool thread; statements issued meanwhile
 * wait for it. Statements run on the UI thread in issue order; those issued in the same turn of
 * the event loop share one transaction, and every caller is resumed from the event loop after the
 * commit, never inside the call that issued it.
 */
class FileAssetsDatabase : public SqliteJobQueue
{
    Q_OBJECT
    friend class TransferDatabases;

public:
    static constexpr int kSchemaVersion = 1;

    // The current records' file, opened for `key` when it is not open (later keys are not
    // looked at); nullptr with no signed-in records (no session). The key is reduced to its digits, so one user's file
    // is never another's; with no digit there is no database and the answer is nullptr.
    static FileAssetsDatabase *getInstance(const QString &key);
    // Closes the current records' file once statements already issued have run; the next
    // getInstance opens it again.
    static void closeDatabase();
    static QString pathForKey(const QString &safeKey);


    // Runs `work` on the open connection in issue order; an error opening the file is the answer.
    template <typename T>
    QCoro::Task<DbResult<T>> submit(std::function<DbResult<T>(SqliteConnection &)> work);

    ~FileAssetsDatabase() override;

private:
    explicit FileAssetsDatabase(QString path);
    bool ensureOpen(QString *error) override;

};

template <typename T>
QCoro::Task<DbResult<T>> FileAssetsDatabase::submit(std::function<DbResult<T>(SqliteConnection &)> work)
{
    std::function<DbResult<T>(const QString &)> onError = [](const QString &error) {
        return DbResult<T>::failure(error);
    };
    return runJob<DbResult<T>>(std::move(work), std::move(onError));
}
