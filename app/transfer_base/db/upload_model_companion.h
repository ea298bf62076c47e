#pragma once

#include "transfer_base/db/upload_model_data.h"
#include "transfer_base/internal/db/column_value.h"
#include "transfer_base/internal/db/table_column.h"

#include <QString>

#include <optional>

/**
 * The insert and partial-update form of an "upload_model" row: every field may be absent. id is
 * never present: SQLite assigns it, and updates select their row by id on their own.
 */
struct UploadModelCompanion
{
    ColumnValue<qint64> id;
    ColumnValue<QString> localPath;
    ColumnValue<QString> uri;
    ColumnValue<qint64> fileSize;
    ColumnValue<QString> fileType;
    ColumnValue<QString> fileName;
    ColumnValue<QString> remotePath;
    ColumnValue<qint64> status;
    ColumnValue<QString> pieces;
    ColumnValue<qint64> insertTime;
    ColumnValue<qint64> finishTime;
    ColumnValue<QString> failReason;
    ColumnValue<std::optional<QString>> assetId;
    ColumnValue<qint64> category;

    // Every column but id and assetId is required here.
    static UploadModelCompanion insert(QString localPath, QString uri, qint64 fileSize, QString fileType,
                                       QString fileName, QString remotePath, qint64 status, QString pieces,
                                       qint64 insertTime, qint64 finishTime, QString failReason, qint64 category,
                                       ColumnValue<std::optional<QString>> assetId = {});
    // The insert form of a whole row, its id left out and its asset id only when it has one.
    static UploadModelCompanion insert(const UploadModelData &row);

    // Calls f(column name, field) for every field but id, in column order.
    template <typename F>
    void forEachColumn(F &&f) const
    {
        f(u"local_path", localPath);
        f(u"uri", uri);
        f(u"file_size", fileSize);
        f(u"file_type", fileType);
        f(u"file_name", fileName);
        f(u"remote_path", remotePath);
        f(u"status", status);
        f(u"pieces", pieces);
        f(u"insert_time", insertTime);
        f(u"finish_time", finishTime);
        f(u"fail_reason", failReason);
        f(u"asset_id", assetId);
        f(u"category", category);
    }
    // Present fields only, in column order; never "id".
    ColumnMap toColumns() const;
    QString toString() const;
};
