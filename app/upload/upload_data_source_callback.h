#pragma once

#include <QString>

// A listener of finished, failed and deleted upload rows.
class UploadDataSourceCallback
{
public:
    virtual ~UploadDataSourceCallback() = default;
    virtual void onUploadFinish(const QString &taskId, const QString &assetId, const QString &remotePath,
                                const QString &localPath) = 0;
    virtual void onUploadFail(const QString &assetId) = 0;
    virtual void onUploadDeleted(const QString &taskId) { Q_UNUSED(taskId); }
};
