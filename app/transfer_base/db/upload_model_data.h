#pragma once

#include "transfer_base/internal/db/table_column.h"

#include <QString>

#include <optional>

/**
 * One row of "upload_model" as a value: fields in column order. Times are microseconds since the
 * epoch; status and category are the positions of UploadStatus and UploadCategory.
 */
struct UploadModelData
{
    qint64 id = 0;
    QString localPath;
    QString uri;
    qint64 fileSize = 0;
    QString fileType;
    QString fileName;
    QString remotePath;
    qint64 status = 0;
    QString pieces;
    qint64 insertTime = 0;
    qint64 finishTime = 0;
    QString failReason;
    std::optional<QString> assetId;
    qint64 category = 0;

    bool operator==(const UploadModelData &other) const;
    bool operator!=(const UploadModelData &other) const { return !(*this == other); }

    // Every column, id included, typed for the table description.
    ColumnMap toColumns() const;
    // "UploadModelData(id: 1, localPath: ..., category: 0)".
    QString toString() const;
    // Keys in column order; for logs.
    QString toJson() const;
};

size_t qHash(const UploadModelData &row, size_t seed = 0);
