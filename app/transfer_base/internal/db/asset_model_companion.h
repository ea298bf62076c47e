#pragma once

#include "transfer_base/db/upload_asset_file.h"
#include "transfer_base/internal/db/column_value.h"
#include "transfer_base/internal/db/table_column.h"

#include <QString>

/**
 * An insert or update of "asset_model": each column absent or present. Statements write exactly
 * the present columns; "id" is never written through a companion (the database assigns it).
 */
struct AssetModelCompanion
{
    ColumnValue<qint64> id;
    ColumnValue<QString> assetId;
    ColumnValue<qint64> taskId;
    ColumnValue<QString> localPath;
    ColumnValue<qint64> fileType;
    ColumnValue<QString> fileName;
    ColumnValue<qint64> status;
    ColumnValue<double> assetCreateTime;
    ColumnValue<double> assetModifyedTime;
    ColumnValue<qint64> insertTime;
    ColumnValue<qint64> updateTime;

    // The row an asset gets when first recorded: task -1, absent texts "", absent times 0.0.
    static AssetModelCompanion insert(const UploadAssetFile &file, qint64 nowUs);

    // Calls f(column name, field) for every field but id, in column order.
    template <typename F>
    void forEachColumn(F &&f) const
    {
        f(u"asset_id", assetId);
        f(u"task_id", taskId);
        f(u"local_path", localPath);
        f(u"file_type", fileType);
        f(u"file_name", fileName);
        f(u"status", status);
        f(u"asset_create_time", assetCreateTime);
        f(u"asset_modifyed_time", assetModifyedTime);
        f(u"insert_time", insertTime);
        f(u"update_time", updateTime);
    }
    // The present data columns in column order, typed.
    ColumnMap toColumns() const;
    QString toString() const;
};
