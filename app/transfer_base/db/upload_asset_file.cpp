/*
 * Turns a backup status into its qualified text name.
 */
#include "transfer_base/db/upload_asset_file.h"

QString uploadAssetFileStatusName(UploadAssetFileStatus status)
{
    // Indexed by the enum's number, so the order must match: 2 gives "uploadFailed".
    static const char *const names[] = {"idle", "uploading", "uploadFailed", "uploadSuccess", "localDeleted"};
    return QStringLiteral("UploadAssetFileStatus.") + QString::fromLatin1(names[int(status)]);
}
