/*
 * Writes and reads the rows of "asset_model". Each method packs its SQL into a work function that
 * receives the connection, submits it to the database and awaits the result, so the statements run
 * where the database runs its work. Times come from the shared clock and are read before the work
 * is submitted. A failed statement is answered as a result carrying the error text.
 */
#include "transfer_base/db/asset_table_operation.h"

#include "transfer_base/db/file_assets_database.h"
#include "transfer_base/internal/db/asset_model_companion.h"
#include "transfer_base/internal/db/asset_model_table.h"
#include "transfer_base/internal/db/table_statements.h"

#include <QDateTime>

#include <vector>

// Milliseconds scaled up, so the last three digits are zeros: 1700000000123 ms becomes
// 1700000000123000.
std::function<qint64()> AssetTableOperation::s_clock = [] { return QDateTime::currentMSecsSinceEpoch() * 1000; };

QCoro::Task<DbResult<qint64>> AssetTableOperation::insertAll(FileAssetsDatabase *db, QList<UploadAssetFile> files)
{
    // Each row's time is read now, as it is issued. The rows themselves are made one at a time as
    // they are written: thousands of them held at once would only be copies of the files.
    std::vector<qint64> times;
    // One time per file, at the same index as the file; the loop in the work relies on both lists
    // having the same length.
    times.reserve(size_t(files.size()));
    for (qsizetype i = 0; i < files.size(); ++i) times.push_back(s_clock());
    std::function<DbResult<qint64>(SqliteConnection &)> work = [files = std::move(files),
                                                               times = std::move(times)](SqliteConnection &c) {
        if (files.isEmpty())
            return DbResult<qint64>::ok(0);
        // A savepoint nests inside the turn's transaction and stands alone outside one.
        if (!c.exec(QStringLiteral("SAVEPOINT insert_all")))
            return DbResult<qint64>::failure(c.lastError());
        for (qsizetype i = 0; i < files.size(); ++i) {
            const DbResult<qint64> done =
                tablestatements::insert(c, AssetModelTable::kName, AssetModelTable::columns(),
                                        AssetModelCompanion::insert(files.at(i), times[size_t(i)]), false);
            if (!done.isOk()) {
                // ROLLBACK TO undoes the rows but leaves the savepoint open, so RELEASE has to
                // follow. With three files whose second insert fails, the first row is undone, the
                // third is not tried and the answer is the failure.
                c.exec(QStringLiteral("ROLLBACK TO insert_all"));
                c.exec(QStringLiteral("RELEASE insert_all"));
                return DbResult<qint64>::failure(done.error);
            }
        }
        // With no transaction around it, this RELEASE is the commit and can itself fail. The error
        // text is copied first because the statements that close the savepoint may replace it.
        if (!c.exec(QStringLiteral("RELEASE insert_all"))) {
            const QString error = c.lastError();
            c.exec(QStringLiteral("ROLLBACK TO insert_all"));
            c.exec(QStringLiteral("RELEASE insert_all"));
            return DbResult<qint64>::failure(error);
        }
        return DbResult<qint64>::ok(files.size());
    };
    DbResult<qint64> result = co_await db->submit<qint64>(std::move(work));
    co_return result;
}

// An asset recorded twice has both rows updated. An id with no row answers 0 as a success, not as
// a failure.
QCoro::Task<DbResult<qint64>> AssetTableOperation::updateStatus(FileAssetsDatabase *db, QString assetId, qint64 status)
{
    // Read before the work is handed over, so a wait in the database does not shift the stored
    // time.
    const qint64 now = s_clock();
    std::function<DbResult<qint64>(SqliteConnection &)> work = [assetId, status, now](SqliteConnection &c) {
        if (!c.run(QStringLiteral("UPDATE asset_model SET status = ?, update_time = ? WHERE asset_id = ?"),
                   {status, now, assetId}))
            return DbResult<qint64>::failure(c.lastError());
        return DbResult<qint64>::ok(c.changes());
    };
    DbResult<qint64> result = co_await db->submit<qint64>(std::move(work));
    co_return result;
}

QCoro::Task<DbResult<qint64>> AssetTableOperation::updateAllSyncingAssetsToInit(FileAssetsDatabase *db)
{
    const qint64 now = s_clock();
    std::function<DbResult<qint64>(SqliteConnection &)> work = [now](SqliteConnection &c) {
        if (!c.run(QStringLiteral("UPDATE asset_model SET status = ?, update_time = ? WHERE status = ?"),
                   {qint64(UploadAssetFileStatus::idle), now, qint64(UploadAssetFileStatus::uploading)}))
            return DbResult<qint64>::failure(c.lastError());
        return DbResult<qint64>::ok(c.changes());
    };
    DbResult<qint64> result = co_await db->submit<qint64>(std::move(work));
    co_return result;
}

QCoro::Task<DbResult<QList<AssetModelData>>> AssetTableOperation::queryAllAssets(FileAssetsDatabase *db)
{
    using Rows = QList<AssetModelData>;
    std::function<DbResult<Rows>(SqliteConnection &)> work = [](SqliteConnection &c) {
        QList<QueryRow> rows;
        if (!c.run(QStringLiteral("SELECT * FROM asset_model"), {}, &rows))
            return DbResult<Rows>::failure(c.lastError());
        Rows out;
        out.reserve(rows.size());
        for (const QueryRow &row : std::as_const(rows)) {
            QString error;
            AssetModelData data = AssetModelData::fromRow(row, {}, &error);
            // One row that cannot be mapped fails the whole query; the rows mapped before it are
            // dropped.
            if (!error.isEmpty())
                return DbResult<Rows>::failure(error);
            out << data;
        }
        return DbResult<Rows>::ok(out);
    };
    DbResult<Rows> result = co_await db->submit<Rows>(std::move(work));
    co_return result;
}
