#pragma once

#include "transfer_base/db/history_seek.h"
#include "transfer_base/db/upload_model_companion.h"
#include "transfer_base/db/upload_model_data.h"
#include "transfer_base/internal/db/db_result.h"

#include <QCoroTask>
#include <QList>

#include <functional>
#include <optional>

class FileTransferDatabase;

// What an upload list loads at its start: the rows it holds whole (those not finished, newest
// first), and of the finished ones (the history) how many there are and their asset ids.
struct UploadListStart
{
    QList<UploadModelData> unfinished;
    qint64 finishedCount = 0;
    QStringList finishedAssetIds;
};

/**
 * The statements on "upload_model", one per call, on the database getInstance answered.
 * Writes answer the new id or the rows changed, and -1 for any failure. The chat-file backup's
 * queries answer nullopt on failure; queryAllUploadDatasGet passes the failure on.
 */
class UploadTableOperation
{
public:
    // INSERT OR REPLACE of the present columns; a missing required column fails without writing.
    static QCoro::Task<qint64> insert(FileTransferDatabase *db, UploadModelCompanion companion);
    // Inserts every row in one transaction off the UI thread; the new ids in order, or an empty
    // list when any failed (then none is written).
    static QCoro::Task<QList<qint64>> insertAll(FileTransferDatabase *db, QList<UploadModelCompanion> companions);
    // Makes `count` rows by `make(i)` and inserts them, both on the pool thread of one transaction
    // off the UI thread: a pick's rows are made where they are stored, each insert form made and
    // let go in turn. The rows with their new ids in order, or an empty list when any failed (then
    // none is written). `make` touches only its own values.
    static QCoro::Task<QList<UploadModelData>> insertMade(FileTransferDatabase *db, qsizetype count,
                                                          std::function<UploadModelData(qsizetype)> make);
    // Sets local_path, file_size, status (the record's own when none is given), pieces and
    // finish_time of the row with the record's id.
    static QCoro::Task<qint64> updateFile(FileTransferDatabase *db, UploadModelData record, qint64 fileSize,
                                          QString localPath, qint64 finishTime, QString pieces,
                                          std::optional<qint64> status = std::nullopt);
    static QCoro::Task<qint64> deleteUploadData(FileTransferDatabase *db, UploadModelData record);
    static QCoro::Task<std::optional<QList<UploadModelData>>> queryFinishedUploadDatas(FileTransferDatabase *db,
                                                                                       qint64 category,
                                                                                       QString localPath);
    static QCoro::Task<std::optional<QList<UploadModelData>>> queryUnFinishedUploadDatasByCategory(
        FileTransferDatabase *db, qint64 category);
    // Manual and album-backup rows, finished ones first (latest first), then the rest newest first.
    static QCoro::Task<DbResult<QList<UploadModelData>>> queryAllUploadDatasGet(FileTransferDatabase *db);
    // The manual and album-backup rows' start, in one statement batch.
    static QCoro::Task<DbResult<UploadListStart>> queryListStart(FileTransferDatabase *db);
    // A window of the finished manual and album-backup rows (latest finish first), read by key.
    static QCoro::Task<DbResult<QList<UploadModelData>>> queryFinishedListRows(FileTransferDatabase *db,
                                                                               HistorySeek seek);
    // A finished row's place in that order: the key the next window is read from.
    static QList<qint64> historyKey(const UploadModelData &row);
    // Every statement that reads the lists or the backup's rows, by name (to check their plans).
    static QList<QPair<QString, QString>> listQueries();
    // Ids and asset ids of every finished manual and album-backup row.
    static QCoro::Task<DbResult<QList<QPair<qint64, QString>>>> finishedListIds(FileTransferDatabase *db);
};
