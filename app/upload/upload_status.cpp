/*
 * Turns stored numbers into upload enums, and enums into text. A number is an enumerator's
 * position, so the ranges and name tables must follow the declared order of the enums. The two
 * lookups by position reject numbers out of range, while fileStatusFor accepts any number.
 */
#include "upload/upload_status.h"

// Positions 0 to 9 match the ten names in toString(UploadStatus). A stored -1 or 10 gives nullopt
// instead of being cast to a status that does not exist.
std::optional<UploadStatus> uploadStatusAt(qint64 position)
{
    if (position < 0 || position > 9)
        return std::nullopt;
    return UploadStatus(position);
}

std::optional<UploadCategory> uploadCategoryAt(qint64 position)
{
    if (position < 0 || position > 2)
        return std::nullopt;
    return UploadCategory(position);
}

// Folds the statuses into three: 7 (finish) is success, 5 (fail) and 3 (fail_network) are
// failures. Anything else counts as uploading, including 4 (pause) and numbers outside the range.
UploadFileStatus fileStatusFor(qint64 storedStatus)
{
    if (storedStatus == 7)
        return UploadFileStatus::uploadSuccess;
    if (storedStatus == 5 || storedStatus == 3)
        return UploadFileStatus::uploadFailed;
    return UploadFileStatus::uploading;
}

QString toString(UploadStatus value)
{
    // Indexed by the enum value without a bounds check, so a new status needs its name at the same
    // position. Value 8 gives "UploadStatus.pauseNetworkLimited".
    static const char *const names[] = {"idle",    "uploading",     "waiting", "fail_network",        "pause",
                                        "fail",    "upload_finish", "finish",  "pauseNetworkLimited", "pauseNetworkNone"};
    return QStringLiteral("UploadStatus.") + QLatin1String(names[int(value)]);
}

QString toString(UploadFileStatus value)
{
    static const char *const names[] = {"uploading", "uploadFailed", "uploadSuccess"};
    return QStringLiteral("UploadFileStatus.") + QLatin1String(names[int(value)]);
}

QString toString(UploadCategory value)
{
    static const char *const names[] = {"manual", "albumBackup", "wechatBackup"};
    return QStringLiteral("UploadCategory.") + QLatin1String(names[int(value)]);
}

QString toString(UploadError value)
{
    // A switch does not depend on the order of the enumerators. A value without a case falls
    // through to the null string at the end.
    switch (value) {
        case UploadError::renameError:
            return QStringLiteral("UploadError.renameError");
        case UploadError::localFileNotExist:
            return QStringLiteral("UploadError.localFileNotExist");
        case UploadError::networkChanged:
            return QStringLiteral("UploadError.networkChanged");
        case UploadError::tokenNull:
            return QStringLiteral("UploadError.tokenNull");
        case UploadError::cancelled:
            return QStringLiteral("UploadError.cancelled");
        case UploadError::remoteDirNotExist:
            return QStringLiteral("UploadError.remoteDirNotExist");
        case UploadError::noDiskSpace:
            return QStringLiteral("UploadError.noDiskSpace");
        case UploadError::other:
            return QStringLiteral("UploadError.other");
        case UploadError::remoteFileError:
            return QStringLiteral("UploadError.remoteFileError");
        case UploadError::remoteFileNotExist:
            return QStringLiteral("UploadError.remoteFileNotExist");
        case UploadError::remoteFileMD5TimeOut:
            return QStringLiteral("UploadError.remoteFileMD5TimeOut");
        case UploadError::fileNameIllegal:
            return QStringLiteral("UploadError.fileNameIllegal");
        case UploadError::nameTaken:
            return QStringLiteral("UploadError.nameTaken");
    }
    return {};
}
