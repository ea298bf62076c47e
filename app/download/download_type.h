#pragma once

#include <QString>

#include <optional>

// Where a download goes: the app's download folder, or on into the photo album.
enum class DownloadType { storage = 0, album = 1 };

// "DownloadType.storage" or "DownloadType.album".
inline QString downloadTypeName(DownloadType type)
{
    return type == DownloadType::album ? QStringLiteral("DownloadType.album") : QStringLiteral("DownloadType.storage");
}

// One NAS file handed to the download manager.
struct DownloadFileInfo
{
    QString remotePath;
    QString fileName;
    qint64 fileSize = 0;  // 0 when no size is known
};

enum class AddDownloadError {
    paramInvalid = 0,
    permissionError = 1,
    networkDisconnected = 2,
    failedToGetMD5 = 3,
    fileInvalid = 4,
    dbException = 5,
};

// The answer to one add; the error is set exactly when success is false.
struct AddDownloadResult
{
    bool success = false;
    std::optional<AddDownloadError> error;
    std::optional<QString> message;

    static AddDownloadResult ok() { return {true, std::nullopt, std::nullopt}; }
    static AddDownloadResult failure(AddDownloadError e) { return {false, e, std::nullopt}; }
};
