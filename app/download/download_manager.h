#pragma once

#include <memory>

#include "download/download_data_source.h"
#include "download/download_type.h"

#include <core/config/mobile_data_policy.h>
#include <http/request_scope.h>

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

/**
 * The one entry point for downloads of NAS files to the phone: adds files (with their checks) to
 * the data source of their target and hands them to the download engine, starts, stops and retries
 * single downloads or whole lists, interrupts and resumes large downloads around mobile data, and
 * deletes ticked downloads with their files. One per signed-in session, which makes it and closes
 * it at logout (stopping its scheduler's downloads). Everything about a download lives in
 * its view model, its row and the engine.
 *
 * The permission prompts and the alert belong to the pages; start-up installs them. Without an
 * installed check the platform's permission service is asked directly, without dialogs.
 */
class DownloaderImp;
class LoginState;
class SMBStateListener;
class TransferDatabases;

class DownloadManager : public QObject
{
    Q_OBJECT
public:
    // A file strictly larger than this is large: interrupted when the phone changes to mobile data.
    static constexpr qint64 kLargeFileBytes = kMobileDataInterruptBytes;
    static inline const QString kStorageCountKey = QStringLiteral("storage_download_count");
    static inline const QString kAlbumCountKey = QStringLiteral("album_download_count");

    using PermissionCheck = std::function<QCoro::Task<bool>(std::optional<bool> saveToAlbum)>;
    using AlertPresenter = std::function<void(const QString &title, const QString &text, const QString &button)>;
    static void setPermissionCheck(PermissionCheck check);
    static void setAlertPresenter(AlertPresenter presenter);

    // login: the user whose downloads these are; smb: the session's SMB state.
    DownloadManager(LoginState &login, const std::weak_ptr<TransferDatabases> &records, SMBStateListener &smb);
    ~DownloadManager() override;

    // The scheduler that runs this manager's downloads.
    DownloaderImp &downloader() const { return *m_downloader; }

    DownloadDataSource *getDataSource(DownloadType type) const;

    QCoro::Task<AddDownloadResult> addDownloadFile(DownloadFileInfo info, bool saveToAlbum, bool uploadAi = false);
    // One result per file, in order; the files are added one after the other.
    QCoro::Task<QList<AddDownloadResult>> addDownloadFiles(QList<DownloadFileInfo> infos, bool saveToAlbum,
                                                           bool uploadAi = false);

    // Starts later, after the network and permission checks, when the row is ready, failed or stopped.
    void startDownload(DownloadFileViewModel *fileViewModel);
    void stopDownload(DownloadFileViewModel *fileViewModel);
    void startAllDownloading(DownloadType type);
    void stopAllDownloading(DownloadType type);
    QCoro::Task<> retryAllFailedDownload(DownloadType type);

    void interruptLargeFileTasks();
    void resumeAllInterruptTasks();
    // [some download is interrupted, some interrupted download is large].
    QList<bool> hasInterruptDownloadToStorageTask() const;
    QList<bool> hasInterruptDownloadToAlbumTask() const;
    bool hasLargeFileTasks(DownloadType type) const;

    // False, with a toast, when the phone has no network.
    QCoro::Task<bool> checkNetworkConnected();
    void handleDownloadError(DownloadFileViewModel *fileViewModel, DownloadError error);

    QCoro::Task<> deleteAllSelectedData(DownloadType type);
    // Empties both data sources and closes the transfer database.
    void close();

    static bool isLarge(const DownloadFileViewModel *fileViewModel);
    static bool isInterrupted(const DownloadFileViewModel *fileViewModel);

private:
    QCoro::Task<> startDownloadTask(QPointer<DownloadFileViewModel> fileViewModel);
    QCoro::Task<> startAllTask(DownloadType type);
    QCoro::Task<> raiseCounter(QString key);
    // Logs whether any row asks for the album, then asks once where the platform needs it.
    QCoro::Task<bool> checkListPermission(QList<QPointer<DownloadFileViewModel>> list);
    QList<bool> hasInterruptTask(DownloadType type) const;
    QCoro::Task<bool> checkPermission(bool saveToAlbum);

    DownloaderImp *m_downloader;
    DownloadStorageDataSource *m_storageDataSource;
    DownloadAlbumDataSource *m_albumDataSource;
    RequestScope m_work;
};
