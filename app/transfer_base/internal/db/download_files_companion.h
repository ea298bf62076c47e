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

    ColumnMap toColumns() const;
    QString toString() const;
};
