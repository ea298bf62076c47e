/*
 * Names the backup's states by using the enum's number as an index, so each table must keep its
 * enum's order and get a new entry in the same place when the enum does.
 */
#include "wechat_data/internal/entity/wechat_backup_status.h"

QString toString(WechatBackupStatus status)
{
    static const char *const names[] = {"undefined",  "switchOff", "idle",        "preparing", "inProgress",
                                        "allSuccess", "allFailed", "partSuccess", "suspend"};
    return QStringLiteral("WechatBackupStatus.") + QLatin1String(names[int(status)]);
}

QString toString(WechatBackupDataStatus status)
{
    static const char *const names[] = {"unUpload", "uploading", "uploadFailed", "uploadSuccess", "deleted"};
    return QStringLiteral("WechatBackupDataStatus.") + QLatin1String(names[int(status)]);
}
