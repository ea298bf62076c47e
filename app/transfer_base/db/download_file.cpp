/*
 * Gives a download row its value behaviour: comparison, hashing, and conversion to table columns,
 * to text and to JSON. All five work field by field over the same thirteen fields, so a field
 * added to the struct has to be added to each of them. The finish time is the one field that may
 * be missing, and each conversion handles that case itself.
 */
#include "transfer_base/db/download_file.h"

#include "transfer_base/db/ordered_json.h"
#include "transfer_base/internal/db/column_value.h"

#include <QHashFunctions>
#include <QStringList>

bool DownloadFile::operator==(const DownloadFile &o) const
{
    if (this == &o)
        return true;
    return id == o.id && remoteFileName == o.remoteFileName && remoteFilePath == o.remoteFilePath &&
           fileSize == o.fileSize && MD5 == o.MD5 && UUID == o.UUID && localFileDisplayName == o.localFileDisplayName &&
           localFileSaveName == o.localFileSaveName && downloadSize == o.downloadSize && statusIndex == o.statusIndex &&
           sameDateTime(finishTime, o.finishTime) && statusUpdateTime.same(o.statusUpdateTime) &&
           saveToAlbum == o.saveToAlbum;
}

// A field mixed in here must also count in operator==, otherwise two equal rows could hash apart
// and a hash container would miss one of them.
size_t qHash(const DownloadFile &r, size_t seed)
{
    // The -1 stands in for a missing time. A real time one millisecond before the epoch gives -1
    // too, so has_value() is hashed as well to keep the two apart.
    const qint64 finish = r.finishTime ? r.finishTime->toMSecsSinceEpoch() : -1;
    return qHashMulti(seed, r.id, r.remoteFileName, r.remoteFilePath, r.fileSize, r.MD5, r.UUID, r.localFileDisplayName,
                      r.localFileSaveName, r.downloadSize, r.statusIndex, finish, r.finishTime.has_value(),
                      r.statusUpdateTime.toMSecsSinceEpoch(), r.saveToAlbum);
}

ColumnMap DownloadFile::toColumns() const
{
    // The keys are the table's column names, as in the SELECT of the download statements. A
    // missing finish time goes in as a null of the DateTime type instead of being left out, so the
    // map has the same keys for every row.
    return {
        {QStringLiteral("id"), QVariant(id)},
        {QStringLiteral("remote_file_name"), QVariant(remoteFileName)},
        {QStringLiteral("remote_file_path"), QVariant(remoteFilePath)},
        {QStringLiteral("file_size"), QVariant(fileSize)},
        {QStringLiteral("md5"), QVariant(MD5)},
        {QStringLiteral("uuid"), QVariant(UUID)},
        {QStringLiteral("local_file_display_name"), QVariant(localFileDisplayName)},
        {QStringLiteral("local_file_save_name"), QVariant(localFileSaveName)},
        {QStringLiteral("download_size"), QVariant(downloadSize)},
        {QStringLiteral("status_index"), QVariant(statusIndex)},
        {QStringLiteral("finish_time"),
         finishTime ? QVariant(finishTime->toDateTime()) : TableColumn::nullOf(TableColumn::Type::DateTime)},
        {QStringLiteral("status_update_time"), QVariant(statusUpdateTime.toDateTime())},
        {QStringLiteral("save_to_album"), QVariant(saveToAlbum)},
    };
}

QString DownloadFile::toString() const
{
    using dbtext::of;
    // The missing finish time is passed as an empty optional date-time, so it is printed the way
    // the text helper prints any missing date.
    const QStringList parts{
        QStringLiteral("id: ") + of(id),
        QStringLiteral("remoteFileName: ") + of(remoteFileName),
        QStringLiteral("remoteFilePath: ") + of(remoteFilePath),
        QStringLiteral("fileSize: ") + of(fileSize),
        QStringLiteral("MD5: ") + of(MD5),
        QStringLiteral("UUID: ") + of(UUID),
        QStringLiteral("localFileDisplayName: ") + of(localFileDisplayName),
        QStringLiteral("localFileSaveName: ") + of(localFileSaveName),
        QStringLiteral("downloadSize: ") + of(downloadSize),
        QStringLiteral("statusIndex: ") + of(statusIndex),
        QStringLiteral("finishTime: ") + (finishTime ? of(finishTime->toDateTime()) : of(std::optional<QDateTime>())),
        QStringLiteral("statusUpdateTime: ") + of(statusUpdateTime.toDateTime()),
        QStringLiteral("saveToAlbum: ") + of(saveToAlbum),
    };
    return QStringLiteral("DownloadFile(") + parts.join(QStringLiteral(", ")) + QLatin1Char(')');
}

QString DownloadFile::toJson() const
{
    // The keys are the struct's field names, not the column names: localFileSaveName here,
    // local_file_save_name in toColumns(). A status time two seconds after the epoch is written as
    // 2000, and a missing finish time as null.
    return orderedJson({
        {QStringLiteral("id"), id},
        {QStringLiteral("remoteFileName"), remoteFileName},
        {QStringLiteral("remoteFilePath"), remoteFilePath},
        {QStringLiteral("fileSize"), fileSize},
        {QStringLiteral("MD5"), MD5},
        {QStringLiteral("UUID"), UUID},
        {QStringLiteral("localFileDisplayName"), localFileDisplayName},
        {QStringLiteral("localFileSaveName"), localFileSaveName},
        {QStringLiteral("downloadSize"), downloadSize},
        {QStringLiteral("statusIndex"), statusIndex},
        {QStringLiteral("finishTime"),
         finishTime ? QJsonValue(finishTime->toMSecsSinceEpoch()) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("statusUpdateTime"), statusUpdateTime.toMSecsSinceEpoch()},
        {QStringLiteral("saveToAlbum"), saveToAlbum},
    });
}
