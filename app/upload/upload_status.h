#pragma once

#include <QString>

#include <optional>

// The state of an upload row and its task; stored by position in the row's "status" column.
enum class UploadStatus {
    idle = 0,
    uploading = 1,
    waiting = 2,
    fail_network = 3,
    pause = 4,
    fail = 5,
    upload_finish = 6,
    finish = 7,
    pauseNetworkLimited = 8,
    pauseNetworkNone = 9,
};

// How one run of an upload task ended, for its owner to act on. sourceMissing: a photo-library
// row whose copy could not be made.
enum class UploadTaskOutcome { finished, failed, cancelled, sourceMissing };

// The list a row belongs to; kept in memory only.
enum class UploadFileStatus { uploading = 0, uploadFailed = 1, uploadSuccess = 2 };

// Who created a row; stored by position in the row's "category" column.
enum class UploadCategory { manual = 0, albumBackup = 1, wechatBackup = 2 };

// Why an upload failed; the numbers are those the rest of the system uses. nameTaken: the NAS
// holds another file under the row's name, which stays as it was.
enum class UploadError {
    renameError = 3,
    localFileNotExist = 5,
    networkChanged = 8,
    tokenNull = 10,
    cancelled = 13,
    remoteDirNotExist = 14,
    noDiskSpace = 15,
    other = 16,
    remoteFileError = 17,
    remoteFileNotExist = 18,
    remoteFileMD5TimeOut = 19,
    fileNameIllegal = 20,
    nameTaken = 21,
};

// The value at a stored position; nullopt for a number no value has.
std::optional<UploadStatus> uploadStatusAt(qint64 position);
std::optional<UploadCategory> uploadCategoryAt(qint64 position);
// 7 is finished, 3 and 5 failed, every other number in progress.
UploadFileStatus fileStatusFor(qint64 storedStatus);

// "UploadStatus.finish", "UploadFileStatus.uploadFailed", "UploadCategory.manual", "UploadError.other".
QString toString(UploadStatus value);
QString toString(UploadFileStatus value);
QString toString(UploadCategory value);
QString toString(UploadError value);
