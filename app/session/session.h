#pragma once

#include <backup/auto_assets_manager.h>
#include <download/download_manager.h>
#include <login/repository/login_state.h>
#include <protocol/http/file_http_client.h>
#include <upload/upload_manager.h>
#include <upload/uploader_impl.h>
#include <upload/uploader_task.h>
#include <wechat_data/manager/wechat_backup_manager.h>

#include <QObject>

#include <memory>
#include <utility>
#include <vector>

// The delays a session's objects wait; tests give shorter ones.
struct SessionOptions
{
    UploadManager::Options upload;
    UploaderTask::Delays uploadTask;
    AutoAssetsManager::Options photoBackup;
};

/**
 * What belongs to one signed-in user: the login state the sign-in filled (moved in, answered
 * by `AuthRepository` while the session lives), the NAS requests (`FileHttpClient`), the uploader and the
 * upload, download, photo-backup and chat-file backup managers (with the databases they open). The sign-in makes it
 * once the login state is set and the logout destroys it, so nothing of one user reaches the next. It fills each
 * member's lookup slot (`UploadManager::shared()` and the like) when it makes the member and
 * empties it before the member goes; with no session the lookups' exists() answer false.
 *
 * Members are made in the order chat-file backup, uploader, upload, download, photo backup and
 * closed in the order upload, download, photo backup, chat-file backup, uploader. A closed member
 * is deleted through the event loop: coroutines of its own may still be suspended in a call chain
 * that returns into it. UI-loop only.
 */
class Session
{
public:
    explicit Session(std::unique_ptr<LoginState> login, SessionOptions options = {});
    ~Session();
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    // The session made by the last sign-in, or none once it has logged out.
    static Session *current();

    const SessionOptions &options() const { return m_options; }
    LoginState &login() const { return *m_login; }
    FileHttpClient &files() { return m_files; }
    UploaderImpl &uploader() const { return *m_uploader; }
    UploadManager &uploads() const { return *m_uploads; }
    DownloadManager &downloads() const { return *m_downloads; }
    AutoAssetsManager &photoBackup() const { return *m_photoBackup; }
    WechatBackupManager &wechatBackup() const { return *m_wechatBackup; }

    // What a higher area keeps for the length of the session (see `SessionLocal`).
    struct Attachment
    {
        virtual ~Attachment() = default;
    };
    Attachment *attached(const void *key) const;
    void attach(const void *key, std::unique_ptr<Attachment> attachment);

private:
    struct DeleteLater
    {
        void operator()(QObject *object) const { object->deleteLater(); }
    };
    template <class T>
    using Owned = std::unique_ptr<T, DeleteLater>;

    // First made and last gone: the members read it while they start and close.
    std::unique_ptr<LoginState> m_login;
    SessionOptions m_options;
    FileHttpClient m_files;
    Owned<WechatBackupManager> m_wechatBackup;
    Owned<UploaderImpl> m_uploader;
    Owned<UploadManager> m_uploads;
    Owned<DownloadManager> m_downloads;
    Owned<AutoAssetsManager> m_photoBackup;
    std::vector<std::pair<const void *, std::unique_ptr<Attachment>>> m_attached;
};
