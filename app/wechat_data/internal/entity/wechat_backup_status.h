#pragma once

#include <QString>

// The chat-file backup engine's status; the numbers are the order the rest of the system uses.
enum class WechatBackupStatus {
    undefined = 0,
    switchOff = 1,
    idle = 2,
    preparing = 3,
    inProgress = 4,
    allSuccess = 5,
    allFailed = 6,
    partSuccess = 7,
    suspend = 8,
};

// "WechatBackupStatus.idle" and so on.
QString toString(WechatBackupStatus status);

// A chat-file row's backup state as the backup's store files it.
enum class WechatBackupDataStatus { unUpload = 0, uploading = 1, uploadFailed = 2, uploadSuccess = 3, deleted = 4 };

// "WechatBackupDataStatus.unUpload" and so on.
QString toString(WechatBackupDataStatus status);
