#pragma once

#include "transfer_base/internal/db/table_column.h"

#include <QJsonObject>
#include <QString>

/**
 * One row of "asset_model" as a value, fields in column order. Times of the asset are as the
 * photo library gave them (seconds); insert and update times are microseconds since the epoch.
 */
struct AssetModelData
{
    qint64 id = 0;
    QString assetId;
    qint64 taskId = -1;
    QString localPath;
    qint64 fileType = 0;
    QString fileName;
    qint64 status = 0;
    double assetCreateTime = 0.0;
    double assetModifyedTime = 0.0;
    qint64 insertTime = 0;
    qint64 updateTime = 0;

    // All eleven fields; a NaN time is never equal.
    bool operator==(const AssetModelData &other) const;
    bool operator!=(const AssetModelData &other) const { return !(*this == other); }

    // "AssetModelData(id: 1, assetId: ..., updateTime: ...)".
    QString toString() const;
    QJsonObject toJson() const;
    // A result row by column name (under "prefix." when given); a NULL or missing column is an
    // error in *error.
    static AssetModelData fromRow(const QueryRow &row, const QString &prefix, QString *error);
};

size_t qHash(const AssetModelData &row, size_t seed = 0);
