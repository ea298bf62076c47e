#pragma once

#include <memory>

#include <http/request_scope.h>

#include "backup/internal/auto_asset_data_source.h"

#include <platform/app_lifecycle.h>
#include <platform/connectivity.h>
#include <protocol/http/file_http_client.h>
#include <upload/upload_data_source_callback.h>

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

class BackUpVModel;
class LoginState;
class TransferDatabases;
class UploadItemVModel;
class UploadManager;

/**
 * Keeps the phone's photo library backed up into one NAS folder, once per photo. A pass compares
 * the library with the NAS folder and with the per-asset records, then hands the photos still to
 * back up to the upload manager in batches of at most 100; each upload outcome advances the
 * record, and the next batch follows once no asset of the last one is uploading. A failed photo
 * waits again at the next pass. Passes run at creation (after login), on return to the
 * foreground, when the switch is turned on and when mobile data is allowed on mobile data; only
 * one runs at a time, and a start during a pass runs one more pass after it. On mobile data
 * without the mobile-data switch nothing is handed out and the backup's own uploads pause; Wi-Fi
 * resumes them.
 *
 * Before an asset is handed out, the upload list is asked for a row of that asset, so a restart
 * between the two records never uploads a photo twice. One per signed-in session, which makes it
 * and closes it at logout.
 */
class AutoAssetsManager : public QObject, public UploadDataSourceCallback
{
    Q_OBJECT
public:
    enum class PassState { idle, running };

    static constexpr int kBatchSize = 100;
    static constexpr int kListPage = 1000;
    struct Options
    {
        // The window in which a second start only asks for the permission.
        int startGuardMs = 1000;
        // How long the backup keeps running after the user confirmed switching it off.
        int switchOffDelayMs = 500;
    };

    // login: the user whose photos these are; uploads: the session's upload manager the photos go
    // through; settings: its album-backup settings. Both are closed after this manager.
    AutoAssetsManager(LoginState &login, std::weak_ptr<TransferDatabases> records, UploadManager &uploads,
                      BackUpVModel &settings, Options options);
    ~AutoAssetsManager() override;

    // How the missing photo permission is told to the user (the pages install it).
    static void setPermissionAlert(std::function<void()> alert);

    // Ends the backup for good: nothing starts after it (logout).
    void close();
    void toggleBackup(bool on);
    // Stops the backup once the switch-off delay has passed (nothing when the manager is gone).
    void switchOffLater();
    void toggleBackupInMobile(bool on);
    bool couldUploadInMobileConnectivity() const;
    bool connectShouldStopUploading() const;
    void pauseUploadingTasksForLimitedNetwork();
    void resumeUploadingTasksForLimitedNetwork();
    // The uploader dropped the asset's row: its source file is gone.
    void deleteTask(const QString &assetId);

    void onUploadFinish(const QString &taskId, const QString &assetId, const QString &remotePath,
                        const QString &localPath) override;
    void onUploadFail(const QString &assetId) override;
    void onUploadDeleted(const QString &taskId) override;
    void didChangeAppLifecycleState(platform::AppLifecycleState state);

    PassState passState() const { return m_passState; }
    AutoAssetDataSource *dataSource() const { return m_dataSource; }
    BackupProgress progress() const;

signals:
    // Progress moved (a record changed); also after a pass ended.
    void progressChanged();
    void passFinished();

private:
    QCoro::Task<> startBackup();
    void start();
    QCoro::Task<> runPass();
    QCoro::Task<> pass();
    // The folder's existence: nullopt when the pass must stop (no folder, query failed).
    QCoro::Task<std::optional<bool>> checkDir(bool create);
    QCoro::Task<bool> syncRemoteAssets(QString folder);
    QCoro::Task<> syncAssetsIntoDB(QString folder);
    QCoro::Task<> dispatchTasks();
    QCoro::Task<> resumeSyncingFiles();
    QCoro::Task<> getUnSyncedFiles();
    QCoro::Task<> addUploadTasks(QList<UploadAssetFile> assets);
    void dispatchUnSyncedFiles();
    QCoro::Task<> cancelBackup();
    QCoro::Task<bool> waitForUploadList();
    void onConnectivity(platform::NetworkType type);
    QString backupFolder() const;
    void connectDataSource();
    void reconcileDeletedRows();

    // The session's upload manager while it is open; null once it closed.
    UploadManager *uploadManager() const;

    QPointer<LoginState> m_login;
    std::weak_ptr<TransferDatabases> m_records;
    // The user's NAS requests, made for their login state.
    FileHttpClient m_files;
    QPointer<UploadManager> m_uploads;
    QPointer<BackUpVModel> m_settings;
    QPointer<AutoAssetDataSource> m_dataSource;
    PassState m_passState = PassState::idle;
    bool m_passAgain = false;
    bool m_isStarting = false;
    bool m_permissionAlertShown = false;
    bool m_closed = false;
    Options m_options;
    // A batch is being handed out; no second one starts meanwhile.
    bool m_dispatching = false;
    // The backup is being turned off: its rows go on purpose.
    bool m_cancelling = false;
    bool m_startAfterCancel = false;
    std::optional<platform::NetworkType> m_lastConnectivity;
    // Names in the NAS backup folder as the last listing found them, plus those handed out since.
    QSet<QString> m_nasNames;
    QMetaObject::Connection m_connectivityConnection;
    RequestScope m_work;
};
