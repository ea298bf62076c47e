#include "transfer_base/db/download_table_operation.h"

#include "transfer_base/db/file_transfer_database.h"
#include "transfer_base/internal/db/download_files_table.h"
#include "transfer_base/internal/db/table_statements.h"

#include <QDebug>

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
    return db->submit<Rows>(
        [name](SqliteConnection &c) {
            return selectDownloadRows(
                c, QStringLiteral("WHERE local_file_display_name = ? AND save_to_album = 0 LIMIT 1"), {name});
        },
        passOn);
}

QCoro::Task<DbResult<QList<DownloadFile>>> DownloadTableOperation::queryAllFiles(FileTransferDatabase *db,
                                                                                 bool saveToAlbum)
{
    return db->submit<Rows>(
        [saveToAlbum](SqliteConnection &c) {
            return selectDownloadRows(c, QStringLiteral("WHERE save_to_album = ? ORDER BY status_update_time DESC"),
                                      {qint64(saveToAlbum ? 1 : 0)});
        },
        passOn);
}

namespace {
// Finished rows newest first; the id settles rows of the same second, so a window read at an
// offset is the same list every time.
const QString kFinishedRows = QStringLiteral("WHERE save_to_album = ? AND status_index >= 2 ");
const QString kFinishedOrder = QStringLiteral("ORDER BY status_update_time DESC, id DESC ");
}  // namespace

QCoro::Task<DbResult<QPair<QList<DownloadFile>, qint64>>> DownloadTableOperation::queryListStart(
    FileTransferDatabase *db, bool saveToAlbum)
{
    using Answer = DbResult<QPair<QList<DownloadFile>, qint64>>;
    return db->submit<Answer>(
        [saveToAlbum](SqliteConnection &c) {
            const qint64 album = saveToAlbum ? 1 : 0;
            Rows rows = selectDownloadRows(
                c, QStringLiteral("WHERE save_to_album = ? AND status_index < 2 ORDER BY status_update_time DESC"),
                {album});
            if (!rows.isOk())
                return Answer::failure(rows.error);
            QList<QueryRow> found;
            if (!c.run(QStringLiteral("SELECT count(*) AS n FROM download_files ") + kFinishedRows, {album}, &found) ||
                found.isEmpty())
                return Answer::failure(c.lastError());
            return Answer::ok({std::move(*rows.value), found.first().value(QStringLiteral("n")).toLongLong()});
        },
        [](const QString &error) { return Answer::failure(error); });
}

QCoro::Task<DbResult<QList<DownloadFile>>> DownloadTableOperation::queryFinishedRows(FileTransferDatabase *db,
                                                                                     bool saveToAlbum, qint64 offset,
                                                                                     qint64 limit)
{
    return db->submit<Rows>(
        [saveToAlbum, offset, limit](SqliteConnection &c) {
            return selectDownloadRows(c, kFinishedRows + kFinishedOrder + QStringLiteral("LIMIT ? OFFSET ?"),
                                      {qint64(saveToAlbum ? 1 : 0), limit, offset});
        },
        passOn);
}

QCoro::Task<DbResult<QList<DownloadFile>>> DownloadTableOperation::queryFinishedFile(FileTransferDatabase *db,
                                                                                     bool saveToAlbum,
                                                                                     QString remotePath,
                                                                                     qint64 fileSize)
{
    return db->submit<Rows>(
        [saveToAlbum, remotePath, fileSize](SqliteConnection &c) {
            return selectDownloadRows(c,
                                      kFinishedRows + QStringLiteral("AND remote_file_path = ? AND file_size = ? ") +
                                          kFinishedOrder + QStringLiteral("LIMIT 1"),
                                      {qint64(saveToAlbum ? 1 : 0), remotePath, fileSize});
        },
        passOn);
}
