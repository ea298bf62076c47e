/*
 * Compares, hashes and converts one upload row held as a plain value. Equality and qHash cover the
 * same fields, so equal rows hash alike and can serve as keys in Qt's hashed containers. The
 * converters list the fields by hand in one order: toColumns under the table's column names,
 * toString and toJson under the member names. Nothing links these lists at compile time, so a new
 * field has to be added to equality, the hash and all three converters.
 */
#include "transfer_base/db/upload_model_data.h"

#include "transfer_base/db/ordered_json.h"
#include "transfer_base/internal/db/column_value.h"

#include <QHashFunctions>
#include <QStringList>

bool UploadModelData::operator==(const UploadModelData &o) const
{
    if (this == &o)
        return true;
    // The optionals themselves are compared, so an absent asset id and a present but empty one
    // make two rows different.
    return id == o.id && localPath == o.localPath && uri == o.uri && fileSize == o.fileSize &&
           fileType == o.fileType && fileName == o.fileName && remotePath == o.remotePath && status == o.status &&
           pieces == o.pieces && insertTime == o.insertTime && finishTime == o.finishTime &&
           failReason == o.failReason && assetId == o.assetId && category == o.category;
}

size_t qHash(const UploadModelData &r, size_t seed)
{
    // value_or alone would hash an absent asset id like an empty one. has_value goes in as well,
    // so the hash also takes in the difference that operator== sees.
    return qHashMulti(seed, r.id, r.localPath, r.uri, r.fileSize, r.fileType, r.fileName, r.remotePath, r.status,
                      r.pieces, r.insertTime, r.finishTime, r.failReason, r.assetId.value_or(QString()),
                      r.assetId.has_value(), r.category);
}

ColumnMap UploadModelData::toColumns() const
{
    // The map holds all 14 columns whatever the row contains: an absent asset id still gets its
    // entry, as a null typed as text.
    return {
        {QStringLiteral("id"), QVariant(id)},
        {QStringLiteral("local_path"), QVariant(localPath)},
        {QStringLiteral("uri"), QVariant(uri)},
        {QStringLiteral("file_size"), QVariant(fileSize)},
        {QStringLiteral("file_type"), QVariant(fileType)},
        {QStringLiteral("file_name"), QVariant(fileName)},
        {QStringLiteral("remote_path"), QVariant(remotePath)},
        {QStringLiteral("status"), QVariant(status)},
        {QStringLiteral("pieces"), QVariant(pieces)},
        {QStringLiteral("insert_time"), QVariant(insertTime)},
        {QStringLiteral("finish_time"), QVariant(finishTime)},
        {QStringLiteral("fail_reason"), QVariant(failReason)},
        {QStringLiteral("asset_id"), assetId ? QVariant(*assetId) : TableColumn::nullOf(TableColumn::Type::Text)},
        {QStringLiteral("category"), QVariant(category)},
    };
}

QString UploadModelData::toString() const
{
    using dbtext::of;
    const QStringList parts{
        QStringLiteral("id: ") + of(id),
        QStringLiteral("localPath: ") + of(localPath),
        QStringLiteral("uri: ") + of(uri),
        QStringLiteral("fileSize: ") + of(fileSize),
        QStringLiteral("fileType: ") + of(fileType),
        QStringLiteral("fileName: ") + of(fileName),
        QStringLiteral("remotePath: ") + of(remotePath),
        QStringLiteral("status: ") + of(status),
        QStringLiteral("pieces: ") + of(pieces),
        QStringLiteral("insertTime: ") + of(insertTime),
        QStringLiteral("finishTime: ") + of(finishTime),
        QStringLiteral("failReason: ") + of(failReason),
        QStringLiteral("assetId: ") + of(assetId),
        QStringLiteral("category: ") + of(category),
    };
    return QStringLiteral("UploadModelData(") + parts.join(QStringLiteral(", ")) + QLatin1Char(')');
}

QString UploadModelData::toJson() const
{
    // The pairs go in as a list because a QJsonObject would sort its keys and lose the column
    // order. An absent asset id is written as JSON null, which keeps it distinct from an empty
    // text.
    return orderedJson({
        {QStringLiteral("id"), id},
        {QStringLiteral("localPath"), localPath},
        {QStringLiteral("uri"), uri},
        {QStringLiteral("fileSize"), fileSize},
        {QStringLiteral("fileType"), fileType},
        {QStringLiteral("fileName"), fileName},
        {QStringLiteral("remotePath"), remotePath},
        {QStringLiteral("status"), status},
        {QStringLiteral("pieces"), pieces},
        {QStringLiteral("insertTime"), insertTime},
        {QStringLiteral("finishTime"), finishTime},
        {QStringLiteral("failReason"), failReason},
        {QStringLiteral("assetId"), assetId ? QJsonValue(*assetId) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("category"), category},
    });
}
