/*
 * Runs the reads and writes of the upload table as jobs on a FileTransferDatabase. Each database
 * call hands over a job that gets the connection, and a handler that turns an error text into that
 * call's own failure value: -1, an empty list, nullopt or a failed DbResult. Batch inserts go
 * through submitOffThread, the other calls through submit. The reads are put together from shared
 * SQL pieces. The list order exists as SQL text, as a comparison and as a key, and these have to
 * agree for merging and windowed reading to work.
 */
#include "transfer_base/db/upload_table_operation.h"

#include "transfer_base/db/file_transfer_database.h"
#include "transfer_base/internal/db/keyed_window.h"
#include "transfer_base/internal/db/table_statements.h"
#include "transfer_base/internal/db/upload_model_table.h"

#include <core/logger/log.h>

#include <algorithm>
#include <iterator>
#include <utility>

namespace {

const QString kUploadTableOperationTag = QStringLiteral("upload");
// The WHERE pieces are appended directly, so the trailing space has to stay or the table name
// would run into the next word.
const QString kUploadColumns = QStringLiteral(
    "SELECT id, local_path, uri, file_size, file_type, file_name, remote_path, status, pieces, insert_time, "
    "finish_time, fail_reason, asset_id, category FROM upload_model ");

// The list's rows: the finished ones (the history) and the rest, apart in the list's index. The
// id settles rows finished and inserted in the same microsecond, so the order is total and a
// window read next to its neighbour's key is the same list every time.
const QString kFinishedListRows = QStringLiteral("WHERE category IN (0, 1) AND (status = 7) = 1 ");
// In SQLite the comparison status = 7 yields 1 or 0, so a row with status 7 belongs to the
// finished part and one with status 3 to this part. No row can be in both.
const QString kUnfinishedListRows = QStringLiteral("WHERE category IN (0, 1) AND (status = 7) = 0 ");
const QString kFinishedOrder = QStringLiteral("ORDER BY finish_time DESC, insert_time DESC, id DESC ");

// The C++ form of kFinishedOrder: true when a belongs before b, with later times first. std::merge
// needs both inputs sorted by this same rule, so a change to one has to be made to the other. With
// equal finish times and insert times 500 and 400, the row with 500 comes first.
bool listOrder(const UploadModelData &a, const UploadModelData &b)
{
    if (a.finishTime != b.finishTime)
        return a.finishTime > b.finishTime;
    if (a.insertTime != b.insertTime)
        return a.insertTime > b.insertTime;
    return a.id > b.id;
}

const keyedwindow::ListQuery &historyQuery()
{
    // The key columns stand in the order of kFinishedOrder and of the values historyKey returns. A
    // key is matched to them by position, so the three change together.
    static const keyedwindow::ListQuery query{
        kUploadColumns,
        QStringLiteral("upload_model"),
        kFinishedListRows,
        {QStringLiteral("finish_time"), QStringLiteral("insert_time"), QStringLiteral("id")}};
    return query;
}

// The chat-file backup's rows of a category: done ones by path, and those not done.
const QString kBackupDone = QStringLiteral("WHERE category = ? AND (status = 7) = 1 AND local_path = ?");
// Neither backup condition has an ORDER BY, so callers can't count on an order of the rows.
const QString kBackupNotDone = QStringLiteral("WHERE category = ? AND (status = 7) = 0");
// Joined from kFinishedListRows at static initialisation, which runs in order of definition within
// a source file. The constants it uses therefore have to stay above it.
const QString kCountFinished = QStringLiteral("SELECT count(*) AS n FROM upload_model ") + kFinishedListRows;
// Finished rows without an asset id are left out, so this can give fewer entries than
// kCountFinished counts.
const QString kFinishedAssets = QStringLiteral("SELECT asset_id FROM upload_model ") + kFinishedListRows +
                                QStringLiteral("AND asset_id IS NOT NULL AND asset_id != ''");
const QString kFinishedIds = QStringLiteral("SELECT id, asset_id FROM upload_model ") + kFinishedListRows;

DbResult<QList<UploadModelData>> selectUploadRows(SqliteConnection &c, const QString &where, const QVariantList &values)
{
    // The condition is placed right after the column list, and the values fill its question marks
    // in order.
    return tablestatements::select<UploadModelData>(c, kUploadColumns + where, values, &UploadModelTable::map);
}

// Inserts the forms form(0) .. form(count - 1) in the batch's transaction, telling stored(i, id)
// each new id. The commit follows only a whole batch: at the first failure the transaction is
// rolled back and the answer is false.
template <typename Form, typename Stored>
bool insertEach(SqliteConnection &c, qsizetype count, Form &&form, Stored &&stored)
{
    // form(i) runs just before the insert of row i and stored(i, id) just after it succeeds, so
    // the two alternate. insertMade depends on this, since its form appends the row that its
    // stored then changes.
    for (qsizetype i = 0; i < count; ++i) {
        const auto r = tablestatements::insert(c, UploadModelTable::tableName(), UploadModelTable::columns(), form(i),
                                               true);
        if (!r.isOk()) {
            // The rollback also removes rows that stored was already told about. If the second of
            // three rows fails, the caller holds one id that no longer exists, so it has to
            // discard what it gathered when the answer is false.
            c.exec(QStringLiteral("ROLLBACK"));
            return false;
        }
        stored(i, *r.value);
    }
    return true;
}

template <typename T>
T failedInsertAll(const QString &error)
{
    // The handler for both batch inserts. T is the list type of the call, so the default value
    // returned is an empty list.
    Log::shared().severe(kUploadTableOperationTag, QStringLiteral("insert rows failed: ") + error);
    return T();
}

}  // namespace

QCoro::Task<qint64> UploadTableOperation::insert(FileTransferDatabase *db, UploadModelCompanion companion)
{
    // The companion is moved into the job, which then owns its values and doesn't depend on the
    // caller's copy.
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
    return db->submitOffThread<QList<qint64>>(
        [companions = std::move(companions)](SqliteConnection &c) mutable {
            // The rows are let go here, on the pool thread, not where the caller resumes.
            const QList<UploadModelCompanion> rows = std::exchange(companions, {});
            // With no companions the batch succeeds and the answer is empty too, so an empty
            // answer means failure only when rows were passed in.
            QList<qint64> ids;
            ids.reserve(rows.size());
            const bool stored = insertEach(
                c, rows.size(), [&](qsizetype i) -> const UploadModelCompanion & { return rows.at(i); },
                [&](qsizetype, qint64 id) { ids.append(id); });
            return stored ? ids : QList<qint64>();
        },
        failedInsertAll<QList<qint64>>);
}

QCoro::Task<QList<UploadModelData>> UploadTableOperation::insertMade(FileTransferDatabase *db, qsizetype count,
                                                                    std::function<UploadModelData(qsizetype)> make)
{
    return db->submitOffThread<QList<UploadModelData>>(
        [count, make = std::move(make)](SqliteConnection &c) mutable {
            QList<UploadModelData> rows;
            rows.reserve(count);
            // Each row's insert form lives only for its own insert.
            const bool stored = insertEach(
                c, count,
                [&](qsizetype i) {
                    // The made row is kept first and its insert form is built from the kept copy.
                    // At this point row i is the last one, so the id callback can later reach it
                    // as rows[i].
                    rows.append(make(i));
                    return UploadModelCompanion::insert(rows.last());
                },
                [&](qsizetype i, qint64 id) { rows[i].id = id; });
            // What `make` holds is let go here, on the pool thread, not where the caller resumes.
            make = {};
            // After a failure the rows made so far are dropped, because their ids belong to
            // inserts that were rolled back.
            return stored ? rows : QList<UploadModelData>();
        },
        failedInsertAll<QList<UploadModelData>>);
}

QCoro::Task<qint64> UploadTableOperation::updateFile(FileTransferDatabase *db, UploadModelData record, qint64 fileSize,
                                                     QString localPath, qint64 finishTime, QString pieces,
                                                     std::optional<qint64> status)
{
    // Only the five fields set here form the change. The record itself supplies just its id and
    // the status used when none is given, so other edits in the caller's copy are not saved.
    UploadModelCompanion change;
    change.localPath = localPath;
    change.fileSize = fileSize;
    // With no status given, a record whose status is 3 writes 3 again. That is the value in the
    // caller's copy, not one read from the table now.
    change.status = status.value_or(record.status);
    change.pieces = pieces;
    change.finishTime = finishTime;
    // One function serves both ways of failing, a failed statement inside the job and a failed
    // submit, so both are logged alike and answer -1.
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
    // Only the id is captured, so the record's other fields play no part in which row goes.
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
    // The category and path are captured by value because the handler is stored with the job and
    // can't refer to this call's parameters. It answers nullopt, which keeps a failure apart from
    // an empty list, the answer when no row matches.
    const auto logged = [category, localPath](const QString &error) -> Answer {
        // The path and the error are filled in by one arg call. In two calls, a path that itself
        // contains %3 would have the error text put into it.
        Log::shared().severe(kUploadTableOperationTag,
                             QStringLiteral("query finished upload data by category : %1 and localFilePath : "
                                            "%2 with exception : %3")
                                 .arg(category)
                                 .arg(localPath, error));
        return std::nullopt;
    };
    return db->submit<Answer>(
        [category, localPath, logged](SqliteConnection &c) -> Answer {
            auto r = selectUploadRows(c, kBackupDone, {category, localPath});
            return r.isOk() ? Answer(std::move(*r.value)) : logged(r.error);
        },
        logged);
}

QCoro::Task<std::optional<QList<UploadModelData>>> UploadTableOperation::queryUnFinishedUploadDatasByCategory(
    FileTransferDatabase *db, qint64 category)
{
    using Answer = std::optional<QList<UploadModelData>>;
    // As for the finished rows, nullopt stands for a failed query and an empty list for a category
    // with nothing left to do.
    const auto logged = [category](const QString &error) -> Answer {
        Log::shared().severe(kUploadTableOperationTag,
                             QStringLiteral("query unfinished upload data by category : %1 with exception : %2")
                                 .arg(category)
                                 .arg(error));
        return std::nullopt;
    };
    return db->submit<Answer>(
        [category, logged](SqliteConnection &c) -> Answer {
            auto r = selectUploadRows(c, kBackupNotDone, {category});
            return r.isOk() ? Answer(std::move(*r.value)) : logged(r.error);
        },
        logged);
}

QCoro::Task<DbResult<QList<UploadModelData>>> UploadTableOperation::queryAllUploadDatasGet(FileTransferDatabase *db)
{
    using Answer = DbResult<QList<UploadModelData>>;
    return db->submit<Answer>(
        [](SqliteConnection &c) {
            // Finished and unfinished rows each come in order from the list's index; merged here.
            Answer ordered = selectUploadRows(c, kFinishedListRows + kFinishedOrder, {});
            if (ordered.isOk()) {
                // The second read runs only when the first succeeded. Both happen in one job on
                // the same connection.
                const Answer rest = selectUploadRows(c, kUnfinishedListRows + kFinishedOrder, {});
                if (rest.isOk()) {
                    QList<UploadModelData> merged;
                    merged.reserve(ordered.value->size() + rest.value->size());
                    // Merging two sorted lists takes one pass and no further sort. The comparison
                    // looks at times and ids, not at status: finish times 900 and 500 merged with
                    // 700 and 0 give 900, 700, 500, 0.
                    std::merge(ordered.value->cbegin(), ordered.value->cend(), rest.value->cbegin(), rest.value->cend(),
                               std::back_inserter(merged), listOrder);
                    return Answer::ok(std::move(merged));
                }
                // The finished rows are given up here, so the error that is checked and passed on
                // below is that of the unfinished read.
                ordered = rest;
            }
            // Only a connection that reports damage goes on to the salvage read. Other failures
            // are passed on as they are.
            if (ordered.isOk() || !c.damaged())
                return ordered;
            // A damaged file: sorting needs every row, so read in storage order up to the damage,
            // keep each row that still maps, and sort here.
            QList<QueryRow> rows;
            // The result of run is ignored on purpose: the read is expected to stop at the damage,
            // and the rows collected before it are what is wanted.
            c.run(kUploadColumns + QStringLiteral("WHERE category IN (0, 1)"), {}, &rows);
            QList<UploadModelData> kept;
            for (const QueryRow &row : std::as_const(rows)) {
                // A row that can't be mapped is skipped alone, so one bad row doesn't cost the
                // others.
                DbResult<UploadModelData> mapped = UploadModelTable::map(row, QString());
                if (mapped.isOk())
                    kept.append(std::move(*mapped.value));
            }
            // Ids are not compared here. Rows equal in both times keep the order in which they
            // were read.
            std::stable_sort(kept.begin(), kept.end(), [](const UploadModelData &a, const UploadModelData &b) {
                if (a.finishTime != b.finishTime)
                    return a.finishTime > b.finishTime;
                return a.insertTime > b.insertTime;
            });
            // The answer carries the kept rows together with the error of the failed read, so a
            // caller can use the rows and still learn that the list may be incomplete.
            Answer partial{std::move(kept), ordered.error};
            return partial;
        },
        [](const QString &error) { return Answer::failure(error); });
}

QCoro::Task<DbResult<UploadListStart>> UploadTableOperation::queryListStart(FileTransferDatabase *db)
{
    using Answer = DbResult<UploadListStart>;
    // On the UI thread, unlike the download list's start: the list builds its set of finished assets
    // here from what this reads, and reading it on a pool thread only added the hop and memory
    // faulted in on another thread (a third more time to the first screen).
    return db->submit<Answer>(
        [](SqliteConnection &c) {
            // Filled by three reads in a row. A failure in one of them fails the whole start, so a
            // caller never gets a half-filled one.
            UploadListStart start;
            DbResult<QList<UploadModelData>> rows = selectUploadRows(c, kUnfinishedListRows + kFinishedOrder, {});
            if (!rows.isOk())
                return Answer::failure(rows.error);
            start.unfinished = std::move(*rows.value);
            QList<QueryRow> found;
            // A count gives one row even when nothing matches, so an empty result is treated as a
            // failure and not as zero.
            if (!c.run(kCountFinished, {}, &found) || found.isEmpty())
                return Answer::failure(c.lastError());
            start.finishedCount = found.first().value(QStringLiteral("n")).toLongLong();
            // One per finished row: read in place, no row map each.
            if (!c.runEach(kFinishedAssets, {}, [&start](const RowCursor &row) {
                    // The query selects a single column, so index 0 is the asset id. Null and
                    // empty ids were already filtered out in the SQL, but repeated ones are kept.
                    start.finishedAssetIds << row.value(0).toString();
                    return true;
                }))
                return Answer::failure(c.lastError());
            return Answer::ok(std::move(start));
        },
        [](const QString &error) { return Answer::failure(error); });
}

QCoro::Task<DbResult<QList<UploadModelData>>> UploadTableOperation::queryFinishedListRows(FileTransferDatabase *db,
                                                                                          HistorySeek seek)
{
    using Answer = DbResult<QList<UploadModelData>>;
    return db->submit<Answer>(
        [seek](SqliteConnection &c) {
            QList<UploadModelData> rows;
            QString error;
            // The empty braces stand for the bound values: the history condition has no question
            // marks. Rows gathered before a failure are not handed out, only the error is.
            if (!keyedwindow::read(c, historyQuery(), {}, seek, &UploadModelTable::read, &rows, &error))
                return Answer::failure(error);
            return Answer::ok(std::move(rows));
        },
        [](const QString &error) { return Answer::failure(error); });
}

QList<qint64> UploadTableOperation::historyKey(const UploadModelData &row)
{
    // The id comes last and is unique, so two rows that finished and were inserted in the same
    // microsecond still have different keys, such as 900, 500, 12 and 900, 500, 11.
    return {row.finishTime, row.insertTime, row.id};
}

QList<QPair<QString, QString>> UploadTableOperation::listQueries()
{
    // Put together from the same constants the queries use, so a plan is checked on the text that
    // really runs. A new read of these rows has to be added here by hand.
    QList<QPair<QString, QString>> queries = {
        {QStringLiteral("unfinished rows"), kUploadColumns + kUnfinishedListRows + kFinishedOrder},
        {QStringLiteral("finished rows"), kUploadColumns + kFinishedListRows + kFinishedOrder},
        {QStringLiteral("finished count"), kCountFinished},
        {QStringLiteral("finished assets"), kFinishedAssets},
        {QStringLiteral("finished ids"), kFinishedIds},
        {QStringLiteral("backup done"), kUploadColumns + kBackupDone},
        {QStringLiteral("backup not done"), kUploadColumns + kBackupNotDone}};
    queries.append(keyedwindow::namedStatements(historyQuery()));
    return queries;
}

QCoro::Task<DbResult<QList<QPair<qint64, QString>>>> UploadTableOperation::finishedListIds(FileTransferDatabase *db)
{
    using Answer = DbResult<QList<QPair<qint64, QString>>>;
    return db->submit<Answer>(
        [](SqliteConnection &c) {
            QList<QueryRow> rows;
            if (!c.run(kFinishedIds, {}, &rows))
                return Answer::failure(c.lastError());
            QList<QPair<qint64, QString>> ids;
            // One pair per finished row, in no set order. Unlike kFinishedAssets this query keeps
            // rows without an asset id, and a null one comes out as an empty string.
            ids.reserve(rows.size());
            for (const QueryRow &row : std::as_const(rows))
                ids.append(
                    {row.value(QStringLiteral("id")).toLongLong(), row.value(QStringLiteral("asset_id")).toString()});
            return Answer::ok(std::move(ids));
        },
        [](const QString &error) { return Answer::failure(error); });
}
