#pragma once

#include "upload/internal/upload_task_size.h"
#include "upload/upload_status.h"

#include <transfer_base/db/upload_model_data.h>

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// One report of an upload task; every member is optional.
struct UploadReport
{
    std::optional<UploadError> error;
    std::optional<QString> filePath;
    std::optional<qint64> fileSize;
    bool pieceFinished = false;
    std::optional<int> pieceIndex;
    std::optional<qint64> pieceSize;
    std::optional<UploadStatus> status;
};

/**
 * One upload row as the list shows it and as its task drives it. uploadCallback is the only way
 * its status, piece map, sizes and error change; every report ends in changed() and the update
 * callback, which stores the row unless the report was a progress tick inside a piece.
 */
class UploadItemVModel : public QObject
{
    Q_OBJECT
public:
    using UpdateCallback = std::function<void(UploadItemVModel *item, UploadFileStatus oldStatus, bool ignore)>;
    using SelectCallback = std::function<void(UploadItemVModel *item)>;
    using ErrorHandler = std::function<void(UploadItemVModel *item, UploadError error)>;

    // What a row tells its list; one set is shared by every row of a list.
    struct Hooks
    {
        SelectCallback select;
        UpdateCallback update;
    };

    // owner: the mobile number of the user whose record the row is.
    UploadItemVModel(UploadModelData row, QString owner, SelectCallback selectCallback, UpdateCallback updateCallback,
                     QObject *parent = nullptr);
    UploadItemVModel(UploadModelData row, QString owner, std::shared_ptr<const Hooks> hooks, QObject *parent = nullptr);
    ~UploadItemVModel() override;

    // "upload_" + MD5 of the owner's mobile number ("" without one) + "_" + id.
    static QString taskId(qint64 id, const QString &owner);

    const UploadModelData &uploadModelData() const { return m_row; }
    UploadStatus status() const { return m_status; }
    UploadFileStatus fileStatus() const { return m_fileStatus; }
    QString localPath() const { return m_row.localPath; }
    qint64 totalSize() const { return m_totalSize; }
    qint64 finishTime() const { return m_row.finishTime; }
    QString fileName() const { return m_row.fileName; }
    QString remoteFilePath() const;
    QString remoteDir() const { return m_row.remotePath; }
    QString taskPieces() const { return m_row.pieces; }
    QString taskUUID() const { return m_taskUUID; }
    bool isAsset() const { return m_row.category == int(UploadCategory::albumBackup); }
    QString assetId() const { return m_row.assetId.value_or(QString()); }
    qint64 getId() const { return m_row.id; }
    std::optional<UploadError> error() const { return m_error; }
    void clearError() { m_error.reset(); }
    // Recorded as the row's cause without a report (a pause for a limited network).
    void setError(UploadError error) { m_error = error; }
    void setErrorHandler(ErrorHandler handler) { m_errorHandler = std::move(handler); }
    void setUpdateCallback(UpdateCallback callback);

    // Counted by its list among the rows waiting or uploading.
    bool isCountedRunning() const { return m_countedRunning; }
    void setCountedRunning(bool counted) { m_countedRunning = counted; }

    bool isSelected() const { return m_selected; }
    void setSelected(bool selected, bool report);

    // The local file to read: the stored path, or its copy in the upload cache folder; "" when
    // there is neither path nor file.
    QString getRealFilePath();
    static QString getRealUploadFilePath(const QString &path);

    void uploadCallback(const UploadReport &report);

    qint64 uploadedSize() const { return m_uploadSize ? m_uploadSize->total() : 0; }
    double uploadSpeed() const { return m_uploadSize ? m_uploadSize->speed() : 0.0; }
    double uploadProgressRatio() const;
    QString uploadProgressDec() const;
    QString speedDesc() const;
    bool showSpeedDesc() const;
    QString finishTimeFormatString() const;
    // The row as it must be stored now.
    UploadModelData currentRow() const;

signals:
    void changed();

private:
    std::shared_ptr<const Hooks> m_hooks;
    ErrorHandler m_errorHandler;
    // As inserted, but for its local path, piece map and finish time, which are the row's current
    // ones: a row is held for every queued file, so nothing is held twice.
    UploadModelData m_row;
    QString m_taskUUID;
    QString m_realPath;  // resolved local file; cleared when the path changes
    qint64 m_totalSize;
    // Made when the row has bytes sent: a queued row has none.
    std::unique_ptr<UploadTaskSize> m_uploadSize;
    UploadStatus m_status;
    UploadFileStatus m_fileStatus;
    std::optional<UploadError> m_error;  // first error since the row was last queued
    bool m_selected = false;
    bool m_countedRunning = false;
};
