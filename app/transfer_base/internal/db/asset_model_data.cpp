/*
 * Gives an asset row its value behaviour: comparing, hashing, printing, and conversion from a
 * query result or to JSON. fromRow hands the table's column list to readColumns and then picks the
 * values by position, so it depends on the order in AssetModelTable::columns(). The other methods
 * only read the fields. A new field has to be added to each of them by hand.
 */
#include "transfer_base/internal/db/asset_model_data.h"

#include "transfer_base/internal/db/asset_model_table.h"

#include <QHash>
#include <QStringList>

bool AssetModelData::operator==(const AssetModelData &o) const
{
    return id == o.id && assetId == o.assetId && taskId == o.taskId && localPath == o.localPath &&
           fileType == o.fileType && fileName == o.fileName && status == o.status &&
           assetCreateTime == o.assetCreateTime && assetModifyedTime == o.assetModifyedTime &&
           insertTime == o.insertTime && updateTime == o.updateTime;
}

// Takes in the same eleven fields as operator==, so equal rows hash alike. A field hashed but not
// compared would break lookups in a QHash or QSet.
size_t qHash(const AssetModelData &r, size_t seed)
{
    return qHashMulti(seed, r.id, r.assetId, r.taskId, r.localPath, r.fileType, r.fileName, r.status, r.assetCreateTime,
                      r.assetModifyedTime, r.insertTime, r.updateTime);
}

QString AssetModelData::toString() const
{
    const QStringList parts{QStringLiteral("id: ") + QString::number(id),
                            QStringLiteral("assetId: ") + assetId,
                            QStringLiteral("taskId: ") + QString::number(taskId),
                            QStringLiteral("localPath: ") + localPath,
                            QStringLiteral("fileType: ") + QString::number(fileType),
                            QStringLiteral("fileName: ") + fileName,
                            QStringLiteral("status: ") + QString::number(status),
                            QStringLiteral("assetCreateTime: ") + QString::number(assetCreateTime),
                            QStringLiteral("assetModifyedTime: ") + QString::number(assetModifyedTime),
                            QStringLiteral("insertTime: ") + QString::number(insertTime),
                            QStringLiteral("updateTime: ") + QString::number(updateTime)};
    return QStringLiteral("AssetModelData(") + parts.join(QStringLiteral(", ")) + QLatin1Char(')');
}

// Keys are the field names, such as assetId, while fromRow looks for column names such as
// asset_id; the output of one is not input for the other.
QJsonObject AssetModelData::toJson() const
{
    return {{QStringLiteral("id"), id},
            {QStringLiteral("assetId"), assetId},
            {QStringLiteral("taskId"), taskId},
            {QStringLiteral("localPath"), localPath},
            {QStringLiteral("fileType"), fileType},
            {QStringLiteral("fileName"), fileName},
            {QStringLiteral("status"), status},
            {QStringLiteral("assetCreateTime"), assetCreateTime},
            {QStringLiteral("assetModifyedTime"), assetModifyedTime},
            {QStringLiteral("insertTime"), insertTime},
            {QStringLiteral("updateTime"), updateTime}};
}

AssetModelData AssetModelData::fromRow(const QueryRow &row, const QString &prefix, QString *error)
{
    const QList<std::optional<QVariant>> v = readColumns(AssetModelTable::columns(), row, prefix, error);
    // An empty list means the read failed. The row returned then holds only defaults (id 0, taskId
    // -1), so a caller tells failure by *error and not by the row.
    if (v.isEmpty())
        return {};
    AssetModelData d;
    // Each index is a place in AssetModelTable::columns(): a column added in the middle shifts all
    // those after it. The entries are dereferenced untested because no column of this table is
    // nullable, so a NULL has already ended the read above.
    d.id = v[0]->toLongLong();
    d.assetId = v[1]->toString();
    d.taskId = v[2]->toLongLong();
    d.localPath = v[3]->toString();
    d.fileType = v[4]->toLongLong();
    d.fileName = v[5]->toString();
    d.status = v[6]->toLongLong();
    d.assetCreateTime = v[7]->toDouble();
    d.assetModifyedTime = v[8]->toDouble();
    d.insertTime = v[9]->toLongLong();
    d.updateTime = v[10]->toLongLong();
    return d;
}
