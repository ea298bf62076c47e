#include "transfer_base/db/upload_table_operation.h"

#include "transfer_base/db/file_transfer_database.h"
#include "transfer_base/internal/db/table_statements.h"
#include "transfer_base/internal/db/upload_model_table.h"

#include <core/logger/log.h>

#include <algorithm>
#include <utility>

namespace {

const QString kUploadTableOperationTag = QStringLiteral("upload");
const QString kUploadColumns = QStringLiteral(
    "SELECT id, local_path, uri, file_size, file_type, file_name, remote_path, status, pieces, insert_time, "
    "finish_time, fail_reason, asset_id, category FROM upload_model ");

DbResult<QList<UploadModelData>> selectUploadRows(SqliteConnection &c, const QString &where, const QVariantList &values)
{
    return tablestatements::select<UploadModelData>(c, kUploadColumns + where, values, &UploadModelTable::map);
}

}  // namespace

QCoro::Task<qint64> UploadTableOperation::insert(FileTransferDatabase *db, UploadModelCompanion companion)
{
    return db->submit<qint64>(
        [companion = std::move(companion)](SqliteConnection &c) {
            const auto r =
                tablestatements::insert(c, UploadModelTable::tableName(), UploadModelTable::columns(), companion, true);
            return r.isOk() ? *r.value : qint64(-1);
        },
        tablestatements::failedRowId);
}

QCoro::Task<QList<qint64>> UploadTableOperation::insertAll(FileTransferDatabase *db,
                                                           QList<UploadModelCompanion> companions)
{
    const auto logged = [](const QString &error) {
        Log::shared().severe(kUploadTableOperationTag, QStringLiteral("insert rows failed: ") + error);
        return QList<qint64>();
    };
    return db->submitOffThread<QList<qint64>>(
        [companions = std::move(companions)](SqliteConnection &c) mutable {
            // The rows are let go here, on the pool thread, not where the caller resumes.
            const QList<UploadModelCompanion> rows = std::exchange(companions, {});
            QList<qint64> ids;
            ids.reserve(rows.size());
            for (const UploadModelCompanion &companion : rows) {
                const auto r = tablestatements::insert(c, UploadModelTable::tableName(), UploadModelTable::columns(),
                                                       companion, true);
                // The commit follows only a whole batch: one failure fails the transaction.
                if (!r.isOk()) {
                    c.exec(QStringLiteral("ROLLBACK"));
                    return QList<qint64>();
                }
                ids.append(*r.value);
            }
            return ids;
        },
        logged);
}

QCoro::Task<qint64> UploadTableOperation::updateFile(FileTransferDatabase *db, UploadModelData record, qint64 fileSize,
                                                     QString localPath, qint64 finishTime, QString pieces,
                                                     std::optional<qint64> status)
{
    UploadModelCompanion change;
    change.localPath = localPath;
    change.fileSize = fileSize;
    change.status = status.value_or(record.status);
    change.pieces = pieces;
    change.finishTime = finishTime;
    const auto logged = [](const QString &error) {
        Log::shared().severe(kUploadTableOperationTag, QStringLiteral("update db exception: ") + error);
        return qint64(-1);
    };
    return db->submit<qint64>(
        [change, id = record.id, logged](SqliteConnection &c) {
            const auto r = tablestatements::updateById(c, UploadModelTable::tableName(), UploadModelTable::columns(),
                                                       change.toColumns(), id);
            return r.isOk() ? *r.value : logged(r.error);
        },
        logged);
}

QCoro::Task<qint64> UploadTableOperation::deleteUploadData(FileTransferDatabase *db, UploadModelData record)
{
    return db->submit<qint64>(
        [id = record.id](SqliteConnection &c) {
            const auto r = tablestatements::deleteById(c, UploadModelTable::tableName(), id);
            return r.isOk() ? *r.value : qint64(-1);
        },
        tablestatements::failedRowId);
}

QCoro::Task<std::optional<QList<UploadModelData>>> UploadTableOperation::queryFinishedUploadDatas(
    FileTransferDatabase *db, qint64 category, QString localPath)
{
    using Answer = std::optional<QList<UploadModelData>>;
    const auto logged = [category, localPath](const QString &error) -> Answer {
        Log::shared().severe(kUploadTableOperationTag,
                             QStringLiteral("query finished upload data by category : %1 and localFilePath : "
                                            "%2 with exception : %3")
                                 .arg(category)
                                 .arg(localPath, error));
        return std::nullopt;
    };
    return db->submit<Answer>(
        [category, localPath, logged](SqliteConnection &c) -> Answer {
            auto r = selectUploadRows(c, QStringLiteral("WHERE category = ? AND local_path = ? AND status = 7"),
                                      {category, localPath});
            return r.isOk() ? Answer(std::move(*r.value)) : logged(r.error);
        },
        logged);
}

QCoro::Task<std::optional<QList<UploadModelData>>> UploadTableOperation::queryUnFinishedUploadDatasByCategory(
    FileTransferDatabase *db, qint64 category)
{
    using Answer = std::optional<QList<UploadModelData>>;
    const auto logged = [category](const QString &error) -> Answer {
        Log::shared().severe(kUploadTableOperationTag,
                             QStringLiteral("query unfinished upload data by category : %1 with exception : %2")
                                 .arg(category)
                                 .arg(error));
        return std::nullopt;
    };
    return db->submit<Answer>(
        [category, logged](SqliteConnection &c) -> Answer {
            auto r = selectUploadRows(c, QStringLiteral("WHERE category = ? AND NOT (status = 7)"), {category});
            return r.isOk() ? Answer(std::move(*r.value)) : logged(r.error);
        },
        logged);
}

QCoro::Task<DbResult<QList<UploadModelData>>> UploadTableOperation::queryAllUploadDatasGet(FileTransferDatabase *db)
{
    using Answer = DbResult<QList<UploadModelData>>;
    return db->submit<Answer>(
        [](SqliteConnection &c) {
            Answer ordered = selectUploadRows(
                c, QStringLiteral("WHERE category IN (0, 1) ORDER BY finish_time DESC, insert_time DESC"), {});
            if (ordered.isOk() || !c.damaged())
                return ordered;
            // A damaged file: sorting needs every row, so read in storage order up to the damage,
            // keep each row that still maps, and sort here.
            QList<QueryRow> rows;
            c.run(kUploadColumns + QStringLiteral("WHERE category IN (0, 1)"), {}, &rows);
            QList<UploadModelData> kept;
            for (const QueryRow &row : std::as_const(rows)) {
                DbResult<UploadModelData> mapped = UploadModelTable::map(row, QString());
                if (mapped.isOk())
                    kept.append(std::move(*mapped.value));
            }
            std::stable_sort(kept.begin(), kept.end(), [](const UploadModelData &a, const UploadModelData &b) {
                if (a.finishTime != b.finishTime)
                    return a.finishTime > b.finishTime;
                return a.insertTime > b.insertTime;
            });
            Answer partial{std::move(kept), ordered.error};
            return partial;
        },
        [](const QString &error) { return Answer::failure(error); });
}

namespace {
// The history's order; the id settles rows finished and inserted in the same microsecond, so a
// window read at an offset is the same list every time.
const QString kFinishedListRows = QStringLiteral("WHERE category IN (0, 1) AND status = 7 ");
const QString kFinishedOrder = QStringLiteral("ORDER BY finish_time DESC, insert_time DESC, id DESC ");
}  // namespace

QCoro::Task<DbResult<UploadListStart>> UploadTableOperation::queryListStart(FileTransferDatabase *db)
{
    using Answer = DbResult<UploadListStart>;
    return db->submit<Answer>(
        [](SqliteConnection &c) {
            UploadListStart start;
            DbResult<QList<UploadModelData>> rows = selectUploadRows(
                c,
                QStringLiteral("WHERE category IN (0, 1) AND status != 7 ORDER BY finish_time DESC, insert_time DESC"),
                {});
            if (!rows.isOk())
                return Answer::failure(rows.error);
            start.unfinished = std::move(*rows.value);
            QList<QueryRow> found;
            if (!c.run(QStringLiteral("SELECT count(*) AS n FROM upload_model ") + kFinishedListRows, {}, &found) ||
                found.isEmpty())
                return Answer::failure(c.lastError());
            start.finishedCount = found.first().value(QStringLiteral("n")).toLongLong();
            found.clear();
            if (!c.run(QStringLiteral("SELECT asset_id FROM upload_model ") + kFinishedListRows +
                           QStringLiteral("AND asset_id IS NOT NULL AND asset_id != ''"),
                       {}, &found))
                return Answer::failure(c.lastError());
            for (const QueryRow &row : std::as_const(found))
                start.finishedAssetIds << row.value(QStringLiteral("asset_id")).toString();
            return Answer::ok(std::move(start));
        },
        [](const QString &error) { return Answer::failure(error); });
}

QCoro::Task<DbResult<QList<UploadModelData>>> UploadTableOperation::queryFinishedListRows(FileTransferDatabase *db,
                                                                                          qint64 offset, qint64 limit)
{
    using Answer = DbResult<QList<UploadModelData>>;
    return db->submit<Answer>(
        [offset, limit](SqliteConnection &c) {
            return selectUploadRows(c, kFinishedListRows + kFinishedOrder + QStringLiteral("LIMIT ? OFFSET ?"),
                                    {limit, offset});
        },
        [](const QString &error) { return Answer::failure(error); });
}

QCoro::Task<DbResult<QList<QPair<qint64, QString>>>> UploadTableOperation::finishedListIds(FileTransferDatabase *db)
{
    using Answer = DbResult<QList<QPair<qint64, QString>>>;
    return db->submit<Answer>(
        [](SqliteConnection &c) {
            QList<QueryRow> rows;
            if (!c.run(QStringLiteral("SELECT id, asset_id FROM upload_model ") + kFinishedListRows, {}, &rows))
                return Answer::failure(c.lastError());
            QList<QPair<qint64, QString>> ids;
            ids.reserve(rows.size());
            for (const QueryRow &row : std::as_const(rows))
                ids.append(
                    {row.value(QStringLiteral("id")).toLongLong(), row.value(QStringLiteral("asset_id")).toString()});
            return Answer::ok(std::move(ids));
        },
        [](const QString &error) { return Answer::failure(error); });
}
