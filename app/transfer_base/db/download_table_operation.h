#pragma once

#include "transfer_base/db/download_file.h"
#include "transfer_base/db/history_seek.h"
#include "transfer_base/internal/db/db_result.h"
#include "transfer_base/internal/db/download_files_companion.h"

#include <QCoroTask>
#include <QPair>
#include <QDateTime>
#include <QList>

#include <optional>

class FileTransferDatabase;

/**
 * The statements on "download_files", one per call. Writes answer the new id or the rows changed,
 * and -1 for any failure; the queries pass a failure on.
 */
class DownloadTableOperation
{
public:
    static QCoro::Task<qint64> addDownloadFile(FileTransferDatabase *db, DownloadFilesCompanion companion);
    // Writes local_file_save_name, download_size, status_index, finish_time (NULL when absent) and
    // status_update_time; without a status-update time nothing is written and the answer is -1.
    static QCoro::Task<qint64> updateFile(FileTransferDatabase *db, DownloadFile record, qint64 downloadSize,
                                          std::optional<QDateTime> finishTime, QString localSaveName,
                                          qint64 statusIndex, std::optional<QDateTime> statusUpdateTime);
    static QCoro::Task<qint64> deleteDownloadFile(FileTransferDatabase *db, DownloadFile record);
    // Storage downloads only (save_to_album 0), at most one row.
    static QCoro::Task<DbResult<QList<DownloadFile>>> queryFileByDisplayName(FileTransferDatabase *db, QString name);
    // Newest status change first.
    static QCoro::Task<DbResult<QList<DownloadFile>>> queryAllFiles(FileTransferDatabase *db, bool saveToAlbum);
    // A list's start in one statement batch: its rows not finished (newest first) and how many
    // finished rows (the history) it has.
    static QCoro::Task<DbResult<QPair<QList<DownloadFile>, qint64>>> queryListStart(FileTransferDatabase *db,
                                                                                    bool saveToAlbum);
    // A window of the list's finished rows (newest first), read by key; every one with limit < 0.
    static QCoro::Task<DbResult<QList<DownloadFile>>> queryFinishedRows(FileTransferDatabase *db, bool saveToAlbum,
                                                                        HistorySeek seek);
    // A finished row's place in that order: the key the next window is read from.
    static QList<qint64> historyKey(const DownloadFile &row);
    // Every statement that reads the lists, by name (to check their plans).
    static QList<QPair<QString, QString>> listQueries();
    // The list's newest finished row of that NAS path and size.
    static QCoro::Task<DbResult<QList<DownloadFile>>> queryFinishedFile(FileTransferDatabase *db, bool saveToAlbum,
                                                                        QString remotePath, qint64 fileSize);
};
