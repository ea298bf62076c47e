#pragma once

#include <http/request_scope.h>

#include "wechat_data/entity/wechat_backup_path_info.h"
#include "wechat_data/internal/entity/wechat_backup_status.h"
#include "wechat_data/internal/manager/wechat_backup_data_source.h"
#include "wechat_data/internal/manager/wechat_backup_delegate.h"
#include "wechat_data/internal/manager/wechat_backup_repository.h"

#include <platform/app_lifecycle.h>
#include <platform/connectivity.h>

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class FileHttpClient;
class LoginState;
class TransferDatabases;
class UploaderImpl;
class WechatBackupUploader;

/**
 * The chat-file backup engine, one per signed-in user. It decides when a run may start (the
 * switch, the upload permission, Wi-Fi or allowed mobile data, the NAS folder), lists the chat
 * files added since the last stored listing, stores them as rows and has them uploaded, and keeps
 * the run's status, which it reports to the attached page.
 *
 * Runs happen only on Android; on iOS the engine keeps status and settings and opens the chat
 * app's backup mini-program. The status is the only guard against overlapping runs: a run starts
 * only from a state no run is in, and every run ends in a final state, suspend or switch-off, so
 * none sticks.
 */
class WechatBackupManager : public QObject
{
    Q_OBJECT
public:
    // login: the user whose chat files it backs up; uploader: the session's upload scheduler.
    WechatBackupManager(LoginState &login, std::weak_ptr<TransferDatabases> records, UploaderImpl &uploader);
    ~WechatBackupManager() override;

    // How the host is asked to open a link in another app.
    using SchemeOpener = std::function<void(const QString &url)>;
    static void setSchemeOpener(SchemeOpener opener);

    WechatBackupStatus status() const { return m_status; }
    void setStatus(WechatBackupStatus status);
    // A user message, shown by the attached page as a toast.
    void callbackMessage(const QString &message);

    QCoro::Task<> initialize();
    void close();

    QCoro::Task<> startBackup(bool retry = false);
    QCoro::Task<> turnOffBackup();
    void openBackupWithoutWiFi();
    void closeBackupWithoutWiFi();
    QCoro::Task<> retry();
    QCoro::Task<> suspendBackup();
    QCoro::Task<> resumeBackup();
    // True when a link went to the host.
    QCoro::Task<bool> openWXMiniProgram();

    void dataSourceDidChanged(const WechatBackupCounts &counts);
    void didChangeAppLifecycleState(platform::AppLifecycleState state);
    bool calculateIsFinished(std::optional<int> successCount = std::nullopt,
                             std::optional<int> totalCount = std::nullopt,
                             std::optional<int> uploadingCount = std::nullopt);

    void setDelegate(WechatBackupDelegate *delegate) { m_delegate = delegate; }
    WechatBackupDelegate *delegate() const { return m_delegate; }
    WechatBackupRepository &repository() { return m_repository; }
    WechatBackupDataSource *dataSource() const { return m_dataSource; }
    WechatBackupPathInfo &pathInfo() { return m_pathInfo; }
    bool localFilesSynced() const { return m_localFilesSynced; }

private:
    QCoro::Task<bool> checkPermission();
    QCoro::Task<bool> checkNetwork();
    QCoro::Task<bool> checkBackupDir();
    // False when the listing failed or its rows could not all be stored.
    QCoro::Task<bool> syncLocalWechatFiles();
    void startUpload(bool retry);
    void onNetworkChanged(platform::NetworkType type);
    // A full NAS paused the uploads: the run ends here and a retry resumes it.
    void onNoSpace();

    QPointer<WechatBackupDelegate> m_delegate;
    // The user's NAS requests, made for their login state; shared with the folder checks under way.
    std::shared_ptr<FileHttpClient> m_files;
    WechatBackupPathInfo m_pathInfo;
    QPointer<WechatBackupDataSource> m_dataSource;
    WechatBackupRepository m_repository;
    QPointer<WechatBackupUploader> m_uploader;
    bool m_initialized = false;
    bool m_localFilesSynced = false;
    std::optional<platform::NetworkType> m_networkType;
    WechatBackupStatus m_status = WechatBackupStatus::undefined;
    // The mini-program link, once the server gave one.
    std::optional<QString> m_schemeUrl;
    QMetaObject::Connection m_networkConnection;
    QMetaObject::Connection m_lifecycleConnection;
    RequestScope m_work;
};
