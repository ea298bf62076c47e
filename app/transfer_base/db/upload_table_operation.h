#pragma once

#include "transfer_base/db/upload_model_companion.h"
#include "transfer_base/db/upload_model_data.h"
#include "transfer_base/internal/db/db_result.h"

#include <QCoroTask>
#include <QList>

#include <optional>

class FileTransferDatabase;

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
};
