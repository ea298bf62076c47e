#include "transfer_base/db/download_table_operation.h"

#include "transfer_base/db/file_transfer_database.h"
#include "transfer_base/internal/db/download_files_table.h"
#include "transfer_base/internal/db/keyed_window.h"
#include "transfer_base/internal/db/table_statements.h"

#include <QDebug>

#include <algorithm>
#include <iterator>

namespace {

const QString kDownloadColumns = QStringLiteral(
    "SELECT id, remote_file_name, remote_file_path, file_size, md5, uuid, local_file_display_name, "
    "local_file_save_name, download_size, status_index, finish_time, status_update_time, save_to_album "
    "FROM download_files ");

using Rows = DbResult<QList<DownloadFile>>;

Rows selectDownloadRows(SqliteConnection &c, const QString &where, const QVariantList &values)
{
    return tablestatements::select<DownloadFile>(c, kDownloadColumns + where, values, &DownloadFilesTable::map);
}

Rows passOn(const QString &error)
{
    return Rows::failure(error);
}

// A list's rows: the finished ones (the history) and the rest, apart in the list's index, newest
// status change first; the id settles rows of the same second, so the order is total and a window
// read next to its neighbour's key is the same list every time.
const QString kFinishedRows = QStringLiteral("WHERE save_to_album = ? AND (status_index >= 2) = 1 ");
const QString kUnfinishedRows = QStringLiteral("WHERE save_to_album = ? AND (status_index >= 2) = 0 ");
const QString kFinishedOrder = QStringLiteral("ORDER BY status_update_time DESC, id DESC ");
const QString kCountFinished = QStringLiteral("SELECT count(*) AS n FROM download_files ") + kFinishedRows;
const QString kFinishedFile = kFinishedRows + QStringLiteral("AND remote_file_path = ? AND file_size = ? ") +
                              kFinishedOrder + QStringLiteral("LIMIT 1");
const QString kByDisplayName = QStringLiteral("WHERE local_file_display_name = ? AND save_to_album = 0 LIMIT 1");

bool listOrder(const DownloadFile &a, const DownloadFile &b)
{
    const qint64 at = a.statusUpdateTime.toSecsSinceEpoch();
    const qint64 bt = b.statusUpdateTime.toSecsSinceEpoch();
    if (at != bt)
        return at > bt;
    return a.id > b.id;
}

const keyedwindow::ListQuery &historyQuery()
{
    static const keyedwindow::ListQuery query{kDownloadColumns,
                                              QStringLiteral("download_files"),
                                              kFinishedRows,
                                              {QStringLiteral("status_update_time"), QStringLiteral("id")}};
    return query;
}

}  // namespace

QCoro::Task<qint64> DownloadTableOperation::addDownloadFile(FileTransferDatabase *db, DownloadFilesCompanion companion)
{
    return db->submit<qint64>(
        [companion = std::move(companion)](SqliteConnection &c) {
            const auto r = tablestatements::insert(c, DownloadFilesTable::tableName(), DownloadFilesTable::columns(),
                                                   companion, false);
            return r.isOk() ? *r.value : qint64(-1);
        },
        tablestatements::failedRowId);
}

QCoro::Task<qint64> DownloadTableOperation::updateFile(FileTransferDatabase *db, DownloadFile record,
                                                       qint64 downloadSize, std::optional<QDateTime> finishTime,
                                                       QString localSaveName, qint64 statusIndex,
                                                       std::optional<QDateTime> statusUpdateTime)
{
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
            const qint64 album = saveToAlbum ? 1 : 0;
            Rows finished = selectDownloadRows(c, kFinishedRows + kFinishedOrder, {album});
            if (!finished.isOk())
                return finished;
            Rows rest = selectDownloadRows(c, kUnfinishedRows + kFinishedOrder, {album});
            if (!rest.isOk())
                return rest;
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
    return db->submit<Answer>(
        [saveToAlbum](SqliteConnection &c) {
            const qint64 album = saveToAlbum ? 1 : 0;
            Rows rows = selectDownloadRows(c, kUnfinishedRows + kFinishedOrder, {album});
            if (!rows.isOk())
                return Answer::failure(rows.error);
            QList<QueryRow> found;
            if (!c.run(kCountFinished, {album}, &found) || found.isEmpty())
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
            if (!keyedwindow::read(c, historyQuery(), {qint64(saveToAlbum ? 1 : 0)}, seek, &DownloadFilesTable::read,
                                   &rows, &error))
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
    QList<QPair<QString, QString>> queries = {
        {QStringLiteral("unfinished rows"), kDownloadColumns + kUnfinishedRows + kFinishedOrder},
        {QStringLiteral("finished rows"), kDownloadColumns + kFinishedRows + kFinishedOrder},
        {QStringLiteral("finished count"), kCountFinished},
        {QStringLiteral("finished file"), kDownloadColumns + kFinishedFile},
        {QStringLiteral("by display name"), kDownloadColumns + kByDisplayName}};
    queries.append(keyedwindow::namedStatements(historyQuery()));
    return queries;
}

QCoro::Task<DbResult<QList<DownloadFile>>> DownloadTableOperation::queryFinishedFile(FileTransferDatabase *db,
                                                                                     bool saveToAlbum,
                                                                                     QString remotePath,
                                                                                     qint64 fileSize)
{
    return db->submit<Rows>(
        [saveToAlbum, remotePath, fileSize](SqliteConnection &c) {
            return selectDownloadRows(c, kFinishedFile, {qint64(saveToAlbum ? 1 : 0), remotePath, fileSize});
        },
        passOn);
}
