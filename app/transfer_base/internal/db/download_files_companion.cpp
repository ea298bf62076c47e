/*
 * Builds and prints the column values for writing a download row. insert marks every required
 * field present, and toColumns reduces a companion to its present columns through forEachColumn
 * and putPresent. The finish time is the one field that can be absent, present as null, or present
 * with a value, and that difference is carried through to the write.
 */
#include "transfer_base/internal/db/download_files_companion.h"

#include <QStringList>

DownloadFilesCompanion DownloadFilesCompanion::insert(QString remoteFileName, QString remoteFilePath, qint64 fileSize,
                                                      QString md5, QString uuid, QString localFileDisplayName,
                                                      QString localFileSaveName, qint64 downloadSize,
                                                      qint64 statusIndex, QDateTime statusUpdateTime, bool saveToAlbum,
                                                      ColumnValue<std::optional<QDateTime>> finishTime)
{
    DownloadFilesCompanion c;
    // Assigning a plain value makes the field present, even when the text is empty; only a field
    // left untouched stays absent.
    c.remoteFileName = std::move(remoteFileName);
    c.remoteFilePath = std::move(remoteFilePath);
    c.fileSize = fileSize;
    c.MD5 = std::move(md5);
    c.UUID = std::move(uuid);
    c.localFileDisplayName = std::move(localFileDisplayName);
    c.localFileSaveName = std::move(localFileSaveName);
    c.downloadSize = downloadSize;
    c.statusIndex = statusIndex;
    c.statusUpdateTime = std::move(statusUpdateTime);
    c.saveToAlbum = saveToAlbum;
    // Copied as a ColumnValue, so absence survives. The default argument leaves the column out of
    // the statement, while std::nullopt writes a null; in an update the first keeps the stored
    // time and the second erases it.
    c.finishTime = std::move(finishTime);
    return c;
}

ColumnMap DownloadFilesCompanion::toColumns() const
{
    ColumnMap map;
    // Thirteen fields less id.
    map.reserve(12);
    forEachColumn([&map](const auto &name, const auto &value) { putPresent(map, name, value); });
    return map;
}

QString DownloadFilesCompanion::toString() const
{
    // Each field type here has a dbtext::of form, so toString serves them all. A finish time reads
    // Value.absent() when left out and Value(null) when set to null.
    const QStringList parts{
        QStringLiteral("id: ") + id.toString(),
        QStringLiteral("remoteFileName: ") + remoteFileName.toString(),
        QStringLiteral("remoteFilePath: ") + remoteFilePath.toString(),
        QStringLiteral("fileSize: ") + fileSize.toString(),
        QStringLiteral("MD5: ") + MD5.toString(),
        QStringLiteral("UUID: ") + UUID.toString(),
        QStringLiteral("localFileDisplayName: ") + localFileDisplayName.toString(),
        QStringLiteral("localFileSaveName: ") + localFileSaveName.toString(),
        QStringLiteral("downloadSize: ") + downloadSize.toString(),
        QStringLiteral("statusIndex: ") + statusIndex.toString(),
        QStringLiteral("finishTime: ") + finishTime.toString(),
        QStringLiteral("statusUpdateTime: ") + statusUpdateTime.toString(),
        QStringLiteral("saveToAlbum: ") + saveToAlbum.toString(),
    };
    return QStringLiteral("DownloadFilesCompanion(") + parts.join(QStringLiteral(", ")) + QLatin1Char(')');
}
