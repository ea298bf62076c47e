#pragma once

#include <QString>

#include <optional>

// How far the backup of one photo-library asset has got; stored by position in "status".
enum class UploadAssetFileStatus { idle = 0, uploading = 1, uploadFailed = 2, uploadSuccess = 3, localDeleted = 4 };

QString uploadAssetFileStatusName(UploadAssetFileStatus status);

/**
 * One photo-library asset as the photo backup sees it. The identifier names the asset together
 * with its content (see platform::PhotoLibrary), so a new photo under an old name is a new asset.
 * The size is not stored; it lets a file on the NAS count as this asset only when it has the
 * same name and the same number of bytes.
 */
struct UploadAssetFile
{
    QString assetId;
    std::optional<QString> fileName;
    std::optional<QString> localPath;
    qint64 fileType = 0;
    std::optional<double> assetCreateTime;
    std::optional<double> assetModifyedTime;
    UploadAssetFileStatus status = UploadAssetFileStatus::idle;
    std::optional<qint64> fileSize;
};
