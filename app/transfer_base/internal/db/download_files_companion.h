#pragma once

#include "transfer_base/internal/db/column_value.h"
#include "transfer_base/internal/db/table_column.h"

#include <QDateTime>
#include <QString>

#include <optional>

/**
 * The insert and partial-update form of a "download_files" row: every field may be absent; id is
 * never present.
 */
struct DownloadFilesCompanion
{
    ColumnValue<qint64> id;
    ColumnValue<QString> remoteFileName;
    ColumnValue<QString> remoteFilePath;
    ColumnValue<qint64> fileSize;
    ColumnValue<QString> MD5;
    ColumnValue<QString> UUID;
    ColumnValue<QString> localFileDisplayName;
    ColumnValue<QString> localFileSaveName;
    ColumnValue<qint64> downloadSize;
    ColumnValue<qint64> statusIndex;
    ColumnValue<std::optional<QDateTime>> finishTime;
    ColumnValue<QDateTime> statusUpdateTime;
    ColumnValue<bool> saveToAlbum;

    // Every column but id and finishTime is required here.
    static DownloadFilesCompanion insert(QString remoteFileName, QString remoteFilePath, qint64 fileSize, QString md5,
                                         QString uuid, QString localFileDisplayName, QString localFileSaveName,
                                         qint64 downloadSize, qint64 statusIndex, QDateTime statusUpdateTime,
                                         bool saveToAlbum, ColumnValue<std::optional<QDateTime>> finishTime = {});

    // Calls f(column name, field) for every field but id, in column order.
    template <typename F>
    void forEachColumn(F &&f) const
    {
        f(u"remote_file_name", remoteFileName);
        f(u"remote_file_path", remoteFilePath);
        f(u"file_size", fileSize);
        f(u"md5", MD5);
        f(u"uuid", UUID);
        f(u"local_file_display_name", localFileDisplayName);
        f(u"local_file_save_name", localFileSaveName);
        f(u"download_size", downloadSize);
        f(u"status_index", statusIndex);
        f(u"finish_time", finishTime);
        f(u"status_update_time", statusUpdateTime);
        f(u"save_to_album", saveToAlbum);
    }
    // Present fields only, in column order; never "id".
    ColumnMap toColumns() const;
    QString toString() const;
};
