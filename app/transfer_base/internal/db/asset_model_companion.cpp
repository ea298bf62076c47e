/*
 * Builds the column values for writing an asset row. insert fills every field but id from a file
 * record, and toColumns then keeps the present ones by running forEachColumn through putPresent,
 * so the header alone sets the column order. toString reads the fields directly and so shows id as
 * well.
 */
#include "transfer_base/internal/db/asset_model_companion.h"

#include <QStringList>

AssetModelCompanion AssetModelCompanion::insert(const UploadAssetFile &file, qint64 nowUs)
{
    AssetModelCompanion c;
    c.assetId = file.assetId;
    c.taskId = qint64(-1);
    // A missing path still becomes a present value: the check before an insert counts an absent
    // column as missing, so each optional input gets a fallback.
    c.localPath = file.localPath.value_or(QString());
    c.fileType = file.fileType;
    c.fileName = file.fileName.value_or(QString());
    c.status = qint64(file.status);
    c.assetCreateTime = file.assetCreateTime.value_or(0.0);
    c.assetModifyedTime = file.assetModifyedTime.value_or(0.0);
    c.insertTime = nowUs;
    c.updateTime = nowUs;
    return c;
}

ColumnMap AssetModelCompanion::toColumns() const
{
    ColumnMap map;
    map.reserve(10);
    // The name has to stay a reference: putPresent deduces the literal's length from its array
    // type, which a by-value parameter would reduce to a pointer.
    forEachColumn([&map](const auto &name, const auto &value) { putPresent(map, name, value); });
    return map;
}

namespace {
// dbtext::of has no form for double, hence the branch. QString::number keeps six significant
// digits by default, so 1700000000.5 reads Value(1.7e+09).
template <typename T>
QString valueText(const ColumnValue<T> &v)
{
    if constexpr (std::is_same_v<T, double>)
        return v.present() ? QStringLiteral("Value(") + QString::number(v.value()) + QLatin1Char(')')
                           : QStringLiteral("Value.absent()");
    else
        return v.toString();
}
}  // namespace

QString AssetModelCompanion::toString() const
{
    const QStringList parts{QStringLiteral("id: ") + valueText(id),
                            QStringLiteral("assetId: ") + valueText(assetId),
                            QStringLiteral("taskId: ") + valueText(taskId),
                            QStringLiteral("localPath: ") + valueText(localPath),
                            QStringLiteral("fileType: ") + valueText(fileType),
                            QStringLiteral("fileName: ") + valueText(fileName),
                            QStringLiteral("status: ") + valueText(status),
                            QStringLiteral("assetCreateTime: ") + valueText(assetCreateTime),
                            QStringLiteral("assetModifyedTime: ") + valueText(assetModifyedTime),
                            QStringLiteral("insertTime: ") + valueText(insertTime),
                            QStringLiteral("updateTime: ") + valueText(updateTime)};
    return QStringLiteral("AssetModelCompanion(") + parts.join(QStringLiteral(", ")) + QLatin1Char(')');
}
