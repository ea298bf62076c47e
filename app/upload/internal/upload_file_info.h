#pragma once

#include "upload/upload_status.h"

#include <QPointer>
#include <QString>

#include <optional>

class UploadItemVModel;

// One file handed to the upload manager.
struct UploadFileInfo
{
    QString fileName;                  // the name on the NAS; the text after its last "." is the row's file type
    QString remotePath;                // the NAS folder to upload into
    std::optional<QString> localPath;  // absent for photo-library assets (exported when the task starts)
    std::optional<qint64> fileSize;    // absent gives an empty piece map
    std::optional<QString> assetId;    // photo-library asset of a backup file
    UploadCategory category = UploadCategory::manual;
    // Who started the upload (a page), so leaving it stops only its own; empty for no one.
    QString starter;
};

// What adding one file gave: a row, or none when the insert failed.
struct UploadTaskResult
{
    bool success = false;
    QString taskId;
    // Made only for a file added alone: a pick's rows get their items when needed.
    QPointer<UploadItemVModel> item;
};
