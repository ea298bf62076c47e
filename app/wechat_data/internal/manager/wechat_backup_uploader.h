#pragma once

#include <http/request_scope.h>

#include <upload/upload_status.h>

#include <QCoroTask>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

class FileHttpClient;
class UploadItemVModel;
class UploaderImpl;
class WechatBackupDataSource;
class WechatBackupPathInfo;

/**
 * Takes the backup's records to the app's one upload scheduler. A waiting record is handed over
 * only when its local file still exists, its NAS folder exists (made when missing) and the NAS
 * does not already hold the same file (name and size); the scheduler's reports then move the
 * record between the store's lists and are written to its row. A stop pauses the backup's tasks
 * and holds until the next start, resume or retry; a full NAS stops them and tells the user once
 * per report.
 */
class WechatBackupUploader : public QObject
{
    Q_OBJECT
public:
    // uploader: the session's scheduler the records are handed to; files: the user's NAS requests.
    WechatBackupUploader(WechatBackupDataSource *dataSource, WechatBackupPathInfo *pathInfo, UploaderImpl *uploader,
                         std::shared_ptr<FileHttpClient> files, QObject *parent = nullptr);

    QCoro::Task<> startUpload();
    QCoro::Task<> addUpload();
    void resumeUpload();
    void retryFailedUpload();
    // Pauses the backup's scheduled tasks: with the network-limited status for a suspension.
    void stopUpload(bool suspend);
    void clear();

    // Told after a full NAS stopped the uploads.
    void setNoSpaceCallback(std::function<void()> callback) { m_noSpaceCallback = std::move(callback); }
    bool isStopped() const { return m_stopped; }

private:
    // Hands the waiting records over until the pass ends.
    QCoro::Task<> addPass(int pass);
    // True handed over or already on the NAS, false no folder, none dropped or the pass ended.
    QCoro::Task<std::optional<bool>> addUploadFile(UploadItemVModel *item, int pass);
    static bool checkLocalFileExist(UploadItemVModel *item);
    QCoro::Task<bool> checkRemoteCategoryDir(QString folder);
    // Whether the NAS already holds this file under its name: the same size and MD5 as the local one.
    QCoro::Task<bool> checkRemoteFileExist(QString folder, QString name, QString remoteFilePath, QString localPath);
    void handOver(UploadItemVModel *item, bool append);
    void uploadUpdateCallback(UploadItemVModel *item, std::optional<UploadFileStatus> oldStatus,
                              std::optional<bool> ignore);
    void uploadErrorCallback(UploadItemVModel *item, UploadError error);
    void stopTasks(bool suspend, UploadItemVModel *except);
    void resumeList(const QList<UploadItemVModel *> &items, const QString &line);

    QPointer<WechatBackupDataSource> m_dataSource;
    QPointer<UploaderImpl> m_uploader;
    std::shared_ptr<FileHttpClient> m_files;
    WechatBackupPathInfo *m_pathInfo;
    std::function<void()> m_noSpaceCallback;
    bool m_stopped = false;
    // Bumped by every stop and every pass over the waiting records: a pass ends once it differs,
    // so one a stop ended stays ended when a later start clears the stop.
    int m_pass = 0;
    RequestScope m_work;
};
