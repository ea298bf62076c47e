/*
 * Holds the statements on "download_files" and runs them through the database's queue. The rows
 * form two lists, storage and album, and each list is split into unfinished rows and a finished
 * history. A list can be read whole with queryAllFiles(), or in parts: queryListStart() gives the
 * unfinished rows and the size of the history, and queryFinishedRows() then reads windows of that
 * history. The SQL order, listOrder() and historyKey() all express the same order and must change
 * together. The writing methods answer -1 on failure, the queries a result with the error text.
 */
#include "transfer_base/db/download_table_operation.h"

#include "transfer_base/db/file_transfer_database.h"
#include "transfer_base/internal/db/download_files_table.h"
#include "transfer_base/internal/db/keyed_window.h"
#include "transfer_base/internal/db/table_statements.h"

#include <QDebug>

#include <algorithm>
#include <iterator>

namespace {

// Ends with a space because the WHERE text is appended directly; the other pieces that get
// something appended do the same.
const QString kDownloadColumns = QStringLiteral(
    "SELECT id, remote_file_name, remote_file_path, file_size, md5, uuid, local_file_display_name, "
    "local_file_save_name, download_size, status_index, finish_time, status_update_time, save_to_album "
    "FROM download_files ");

using Rows = DbResult<QList<DownloadFile>>;

// The where text may carry ORDER BY and LIMIT as well. The values fill its question marks from
// left to right.
Rows selectDownloadRows(SqliteConnection &c, const QString &where, const QVariantList &values)
{
    return tablestatements::select<DownloadFile>(c, kDownloadColumns + where, values, &DownloadFilesTable::map);
}

// Turns a bare error text into this query's answer type; submit() takes it as the failure handler.
Rows passOn(const QString &error)
{
    return Rows::failure(error);
}

// A list's rows: the finished ones (the history) and the rest, apart in the list's index, newest
// status change first; the id settles rows of the same second, so the order is total and a window
// read next to its neighbour's key is the same list every time.
const QString kFinishedOrder = QStringLiteral("ORDER BY status_update_time DESC, id DESC ");

// The statements of one list (the storage list or the album's). Its flag is part of the text,
// not bound: SQLite weighs a bound flag against the display-name index's "save_to_album = 0" and
// then prepares the statement again at every run, every window read of the history included.
struct ListStatements
{
    // Status 2 and above counts as finished, 0 and 1 as unfinished. The comparison itself yields 1
    // or 0, so for the album a row of status 3 matches "save_to_album = 1 AND (status_index >= 2)
    // = 1".
    explicit ListStatements(bool album)
        : finishedRows(QStringLiteral("WHERE save_to_album = %1 AND (status_index >= 2) = 1 ").arg(album ? 1 : 0))
        , unfinishedRows(QStringLiteral("WHERE save_to_album = %1 AND (status_index >= 2) = 0 ").arg(album ? 1 : 0))
        , countFinished(QStringLiteral("SELECT count(*) AS n FROM download_files ") + finishedRows)
        , finishedFile(finishedRows + QStringLiteral("AND remote_file_path = ? AND file_size = ? ") + kFinishedOrder +
                       QStringLiteral("LIMIT 1"))
        , history(kDownloadColumns, QStringLiteral("download_files"), finishedRows,
                  {QStringLiteral("status_update_time"), QStringLiteral("id")})
    {
    }

    // Must stay declared ahead of countFinished, finishedFile and history: members are initialised
    // in declaration order, and those three are built from this text.
    const QString finishedRows;
    const QString unfinishedRows;
    const QString countFinished;
    const QString finishedFile;
    const keyedwindow::ListQuery history;
};

const ListStatements &listStatements(bool saveToAlbum)
{
    // Built once, on the first call. Initialisation of a local static is thread-safe, which
    // matters because queryListStart() comes here off the UI thread while other queries may do so
    // elsewhere.
    static const ListStatements storage(false);
    static const ListStatements album(true);
    return saveToAlbum ? album : storage;
}

// Looks among the storage rows alone, so an album row of the same name is not found. The answer is
// a list of at most one row.
const QString kByDisplayName = QStringLiteral("WHERE local_file_display_name = ? AND save_to_album = 0 LIMIT 1");

// Compares whole seconds, as the table stores them, so that it agrees with kFinishedOrder;
// std::merge needs both inputs sorted by this very order. Rows given as (seconds, id) come out as
// (100, 7), (100, 5), (99, 9).
bool listOrder(const DownloadFile &a, const DownloadFile &b)
{
    const qint64 at = a.statusUpdateTime.toSecsSinceEpoch();
    const qint64 bt = b.statusUpdateTime.toSecsSinceEpoch();
    if (at != bt)
        return at > bt;
    return a.id > b.id;
}

}  // namespace

QCoro::Task<qint64> DownloadTableOperation::addDownloadFile(FileTransferDatabase *db, DownloadFilesCompanion companion)
{
    // This method is no coroutine: it returns the queue's task, and its parameters are gone by
    // then. The work therefore owns what it needs, here by moving the companion into the lambda.
    return db->submit<qint64>(
        [companion = std::move(companion)](SqliteConnection &c) {
            const auto r = tablestatements::insert(c, DownloadFilesTable::tableName(), DownloadFilesTable::columns(),
                                                   companion, false);
            return r.isOk() ? *r.value : qint64(-1);
        },
        tablestatements::failedRowId);
}

// Writes five columns of the row whose id is in record; the other fields of record are not read,
// so changes made to them are not stored.
QCoro::Task<qint64> DownloadTableOperation::updateFile(FileTransferDatabase *db, DownloadFile record,
                                                       qint64 downloadSize, std::optional<QDateTime> finishTime,
                                                       QString localSaveName, qint64 statusIndex,
                                                       std::optional<QDateTime> statusUpdateTime)
{
    // Serves both as the handler for a failed submit and as the answer to a failed statement, so
    // either way the save name is logged and -1 returned. It keeps its own copy of the name
    // because it runs after this method has returned.
    const auto printed = [localSaveName](const QString &error) {
        // Console only, as every debug print of the module.
        qDebug().noquote() << QStringLiteral("download db update exception : ") + localSaveName +
                                  QStringLiteral(" , ") + error;
        return qint64(-1);
    };
    if (!statusUpdateTime) {
        // Nothing to write; the answer still comes through the queue, like every other.
        return db->submit<qint64>(
            [printed](SqliteConnection &) { return printed(QStringLiteral("no status update time")); }, printed);
    }
    DownloadFilesCompanion change;
    change.localFileSaveName = localSaveName;
    change.downloadSize = downloadSize;
    change.statusIndex = statusIndex;
    change.finishTime = finishTime;
    change.statusUpdateTime = *statusUpdateTime;
    return db->submit<qint64>(
        [change, id = record.id, printed](SqliteConnection &c) {
            const auto r = tablestatements::updateById(c, DownloadFilesTable::tableName(),
                                                       DownloadFilesTable::columns(), change.toColumns(), id);
            return r.isOk() ? *r.value : printed(r.error);
        },
        printed);
}

// The id alone picks the row, so a record whose other fields are out of date still deletes it.
QCoro::Task<qint64> DownloadTableOperation::deleteDownloadFile(FileTransferDatabase *db, DownloadFile record)
{
    return db->submit<qint64>(
        [id = record.id](SqliteConnection &c) {
            const auto r = tablestatements::deleteById(c, DownloadFilesTable::tableName(), id);
            return r.isOk() ? *r.value : qint64(-1);
        },
        tablestatements::failedRowId);
}

QCoro::Task<DbResult<QList<DownloadFile>>> DownloadTableOperation::queryFileByDisplayName(FileTransferDatabase *db,
                                                                                          QString name)
{
    return db->submit<Rows>([name](SqliteConnection &c) { return selectDownloadRows(c, kByDisplayName, {name}); },
                            passOn);
}

QCoro::Task<DbResult<QList<DownloadFile>>> DownloadTableOperation::queryAllFiles(FileTransferDatabase *db,
                                                                                 bool saveToAlbum)
{
    return db->submit<Rows>(
        [saveToAlbum](SqliteConnection &c) {
            // Finished and unfinished rows each come in order from the list's index; merged here.
            const ListStatements &list = listStatements(saveToAlbum);
            Rows finished = selectDownloadRows(c, list.finishedRows + kFinishedOrder, {});
            // A failure of either half fails the whole query, so a caller does not take half a
            // list for the full one.
            if (!finished.isOk())
                return finished;
            Rows rest = selectDownloadRows(c, list.unfinishedRows + kFinishedOrder, {});
            if (!rest.isOk())
                return rest;
            // Merging two sorted halves takes one pass and no further sort. Finished rows at 300
            // and 100 seconds and an unfinished one at 200 give 300, 200, 100.
            QList<DownloadFile> merged;
            merged.reserve(finished.value->size() + rest.value->size());
            std::merge(finished.value->cbegin(), finished.value->cend(), rest.value->cbegin(), rest.value->cend(),
                       std::back_inserter(merged), listOrder);
            return Rows::ok(std::move(merged));
        },
        passOn);
}

QCoro::Task<DbResult<QPair<QList<DownloadFile>, qint64>>> DownloadTableOperation::queryListStart(
    FileTransferDatabase *db, bool saveToAlbum)
{
    using Answer = DbResult<QPair<QList<DownloadFile>, qint64>>;
    // Off the UI thread: it counts the whole history, a million rows after years.
    return db->submitOffThread<Answer>(
        [saveToAlbum](SqliteConnection &c) {
            const ListStatements &list = listStatements(saveToAlbum);
            // The unfinished rows are read in full, while the history is only counted here.
            Rows rows = selectDownloadRows(c, list.unfinishedRows + kFinishedOrder, {});
            if (!rows.isOk())
                return Answer::failure(rows.error);
            QList<QueryRow> found;
            // A count answers one row even for an empty table, where it is 0, so no row at all is
            // treated as a failure.
            if (!c.run(list.countFinished, {}, &found) || found.isEmpty())
                return Answer::failure(c.lastError());
            return Answer::ok({std::move(*rows.value), found.first().value(QStringLiteral("n")).toLongLong()});
        },
        [](const QString &error) { return Answer::failure(error); });
}

QCoro::Task<DbResult<QList<DownloadFile>>> DownloadTableOperation::queryFinishedRows(FileTransferDatabase *db,
                                                                                     bool saveToAlbum, HistorySeek seek)
{
    return db->submit<Rows>(
        [saveToAlbum, seek](SqliteConnection &c) {
            QList<DownloadFile> rows;
            QString error;
            // Passes the list's prepared statements and the wanted position to the shared window
            // reader, which fills either the rows or the error. No further values are bound, since
            // the list's flag is already in the text.
            if (!keyedwindow::read(c, listStatements(saveToAlbum).history, {}, seek, &DownloadFilesTable::read, &rows,
                                   &error))
                return Rows::failure(error);
            return Rows::ok(std::move(rows));
        },
        passOn);
}

QList<qint64> DownloadTableOperation::historyKey(const DownloadFile &row)
{
    return {row.statusUpdateTime.toSecsSinceEpoch(), row.id};
}

QList<QPair<QString, QString>> DownloadTableOperation::listQueries()
{
    // The display-name query belongs to the storage list alone and is listed once; the others
    // follow for storage and then for the album. The texts are joined from the same pieces the
    // methods run, so a change to those pieces shows up here too.
    QList<QPair<QString, QString>> queries = {{QStringLiteral("by display name"), kDownloadColumns + kByDisplayName}};
    for (const bool album : {false, true}) {
        const ListStatements &list = listStatements(album);
        QList<QPair<QString, QString>> named = {
            {QStringLiteral("unfinished rows"), kDownloadColumns + list.unfinishedRows + kFinishedOrder},
            {QStringLiteral("finished rows"), kDownloadColumns + list.finishedRows + kFinishedOrder},
            {QStringLiteral("finished count"), list.countFinished},
            {QStringLiteral("finished file"), kDownloadColumns + list.finishedFile}};
        named.append(keyedwindow::namedStatements(list.history));
        // The suffix keeps the names of the two lists apart, as "finished count" and "finished
        // count (album)".
        for (auto &[name, sql] : named) queries.append({album ? name + QStringLiteral(" (album)") : name, sql});
    }
    return queries;
}

QCoro::Task<DbResult<QList<DownloadFile>>> DownloadTableOperation::queryFinishedFile(FileTransferDatabase *db,
                                                                                     bool saveToAlbum,
                                                                                     QString remotePath,
                                                                                     qint64 fileSize)
{
    return db->submit<Rows>(
        [saveToAlbum, remotePath, fileSize](SqliteConnection &c) {
            // Path and size must both match, so a finished download of 10 bytes is not found when
            // 20 are asked for. Of several matches the newest is answered, and with none the list
            // is empty, which is still a success.
            return selectDownloadRows(c, listStatements(saveToAlbum).finishedFile, {remotePath, fileSize});
        },
        passOn);
}
