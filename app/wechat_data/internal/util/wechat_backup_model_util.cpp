/*
 * Builds the values a listed chat file is stored with and then mirrors them as the in-memory row.
 * The insert values come first; once the caller has an id for them, the second conversion copies
 * them under that id, so both forms must agree field by field. The kind-to-folder mapping supplies
 * the remote folder.
 */
#include "wechat_data/internal/util/wechat_backup_model_util.h"

#include "wechat_data/entity/wechat_backup_path_info.h"

#include <upload/upload_piece_entity.h>
#include <upload/upload_status.h>

#include <QDateTime>

UploadModelCompanion WechatBackupModelUtil::convertToUploadModelCompanion(const WXFileEntity &entity, qint64 size,
                                                                          const QString &categoryDir)
{
    const QString localPath = entity.intactPath();
    // The type is what follows the last dot: "a.tar.gz" gives "gz", "a." gives an empty type, and
    // a name without a dot, such as "README", is used whole.
    const qsizetype dot = entity.name().lastIndexOf(QLatin1Char('.'));
    const QString fileType = dot < 0 ? entity.name() : entity.name().mid(dot + 1);
    return UploadModelCompanion::insert(
        localPath, localPath, size, fileType, entity.name(), categoryDir, qint64(UploadStatus::idle),
        UploadPieceEntity::fileSizeToPieces(size), QDateTime::currentMSecsSinceEpoch() * 1000, 0, QString(),
        qint64(UploadCategory::wechatBackup), ColumnValue<std::optional<QString>>(std::optional<QString>(QString())));
}

// The id comes from the caller because the insert values carry none. The uri is read from
// localPath, as the insert above passes the same path twice, and the finish fields start out
// blank.
UploadModelData WechatBackupModelUtil::convertToUploadModelData(const UploadModelCompanion &companion, qint64 id)
{
    UploadModelData row;
    row.id = id;
    row.localPath = companion.localPath.value();
    row.uri = companion.localPath.value();
    row.fileSize = companion.fileSize.value();
    row.fileType = companion.fileType.value();
    row.fileName = companion.fileName.value();
    row.remotePath = companion.remotePath.value();
    row.status = companion.status.value();
    row.pieces = companion.pieces.value();
    row.insertTime = companion.insertTime.value();
    row.finishTime = 0;
    row.failReason = QString();
    row.assetId = QString();
    row.category = companion.category.value();
    return row;
}

QString WechatBackupModelUtil::categoryDirOf(WXFileEntity::FileType type)
{
    switch (type) {
        case WXFileEntity::FileType::image:
            return WechatBackupPathInfo::categoryDirPath(WechatFileType::image);
        case WXFileEntity::FileType::video:
            return WechatBackupPathInfo::categoryDirPath(WechatFileType::video);
        case WXFileEntity::FileType::document:
            return WechatBackupPathInfo::categoryDirPath(WechatFileType::document);
        // Leaves the switch for the shared return below, which also takes a value outside the
        // named kinds.
        case WXFileEntity::FileType::other:
            break;
    }
    return WechatBackupPathInfo::categoryDirPath(WechatFileType::other);
}
