/*
 * Builds the column values for writing an "upload_model" row, and a text form of them. Both insert
 * overloads end in the one that takes separate values, which marks the fields present; toColumns
 * then gathers the present ones under their column names. A field left absent never reaches the
 * map, which is different from a field present with a null value.
 */
#include "transfer_base/db/upload_model_companion.h"

#include <QStringList>

UploadModelCompanion UploadModelCompanion::insert(QString localPath, QString uri, qint64 fileSize, QString fileType,
                                                  QString fileName, QString remotePath, qint64 status, QString pieces,
                                                  qint64 insertTime, qint64 finishTime, QString failReason,
                                                  qint64 category, ColumnValue<std::optional<QString>> assetId)
{
    // The id is never assigned below, so it stays absent.
    UploadModelCompanion c;
    c.localPath = std::move(localPath);
    c.uri = std::move(uri);
    c.fileSize = fileSize;
    c.fileType = std::move(fileType);
    c.fileName = std::move(fileName);
    c.remotePath = std::move(remotePath);
    c.status = status;
    c.pieces = std::move(pieces);
    c.insertTime = insertTime;
    c.finishTime = finishTime;
    c.failReason = std::move(failReason);
    c.category = category;
    c.assetId = std::move(assetId);
    return c;
}

UploadModelCompanion UploadModelCompanion::insert(const UploadModelData &row)
{
    // Starts absent and is filled only when the row has an asset id, so a manual upload's row
    // without one leaves the column out instead of naming it with a null.
    ColumnValue<std::optional<QString>> asset;
    if (row.assetId)
        asset = ColumnValue<std::optional<QString>>(row.assetId);
    // Many neighbouring arguments share a type, so a swapped pair would still compile; keep them
    // in the parameter order, where category comes before the asset id although the struct
    // declares it after.
    return insert(row.localPath, row.uri, row.fileSize, row.fileType, row.fileName, row.remotePath, row.status,
                  row.pieces, row.insertTime, row.finishTime, row.failReason, row.category, std::move(asset));
}

ColumnMap UploadModelCompanion::toColumns() const
{
    ColumnMap map;
    // One slot for each of the 13 columns forEachColumn visits; a new column there should raise
    // it.
    map.reserve(13);
    // The lambda is generic because the fields hold different value types.
    forEachColumn([&map](const auto &name, const auto &value) { putPresent(map, name, value); });
    return map;
}

QString UploadModelCompanion::toString() const
{
    // Written out by hand, with the id included, so a field added to forEachColumn must be added
    // here too.
    const QStringList parts{
        QStringLiteral("id: ") + id.toString(),
        QStringLiteral("localPath: ") + localPath.toString(),
        QStringLiteral("uri: ") + uri.toString(),
        QStringLiteral("fileSize: ") + fileSize.toString(),
        QStringLiteral("fileType: ") + fileType.toString(),
        QStringLiteral("fileName: ") + fileName.toString(),
        QStringLiteral("remotePath: ") + remotePath.toString(),
        QStringLiteral("status: ") + status.toString(),
        QStringLiteral("pieces: ") + pieces.toString(),
        QStringLiteral("insertTime: ") + insertTime.toString(),
        QStringLiteral("finishTime: ") + finishTime.toString(),
        QStringLiteral("failReason: ") + failReason.toString(),
        QStringLiteral("assetId: ") + assetId.toString(),
        QStringLiteral("category: ") + category.toString(),
    };
    return QStringLiteral("UploadModelCompanion(") + parts.join(QStringLiteral(", ")) + QLatin1Char(')');
}
