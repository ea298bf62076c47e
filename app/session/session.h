#pragma once

#include <backup/auto_assets_manager.h>
#include <backup/back_up_vmodel.h>
#include <core/smb/smb_state_listener.h>
#include <download/download_manager.h>
#include <halvo_data/http/remote_http_client.h>
#include <home_data/http/system_http_client.h>
#include <http/request_scope.h>
#include <login/repository/login_state.h>
#include <protocol/http/file_http_client.h>
#include <transfer_base/db/transfer_databases.h>
#include <upload/upload_manager.h>
#include <upload/uploader_impl.h>
#include <upload/uploader_task.h>
#include <vmodel/file_movement_notifier.h>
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
 * What belongs to one signed-in user: the login state the sign-in filled (moved in, answered by
 * `AuthRepository` while the session lives), the NAS requests (`FileHttpClient`), the control
 * server's home and camera-recordings requests (`SystemHttpClient`, `RemoteHttpClient`), the record
 * files, the SMB state, the uploader and the upload, download, photo-backup and chat-file backup
 * managers (which write to the session's record files) and the record of the background move. The
 * sign-in makes it once the login state is set and the logout destroys it, so nothing of one user
 * reaches the next. It fills each member's `SessionSlot` when it makes the member and empties it
 * before the member goes; with no session every slot is empty.
 *
 * Members are made in the order SMB state, uploader, chat-file backup, upload, download,
 * album-backup settings, photo backup, the two request clients, the move record, each given the
 * login state and the members it works with rather than looking them up, and closed in the
 * order move record, request clients, upload, download, photo backup, album-backup settings,
 * chat-file backup, uploader, SMB state. A closed member is deleted through the event loop:
 * coroutines of its own may still be suspended in a call chain that returns into it. UI-loop only.
 */
class Session
{
public:
    // databases: the user's records when a test opened them before; by default the session's own.
    explicit Session(std::unique_ptr<LoginState> login, SessionOptions options = {},
                     std::shared_ptr<TransferDatabases> databases = {});
    ~Session();
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    // The session made by the last sign-in, or none once it has logged out.
    static Session *current();

    const SessionOptions &options() const { return m_options; }
    LoginState &login() const { return *m_login; }
    FileHttpClient &files() { return m_files; }
    TransferDatabases &databases() const { return *m_databases; }
    // The record files for an object that may outlive the session: it finds nothing once they close.
    std::weak_ptr<TransferDatabases> records() const { return m_databases; }
    UploaderImpl &uploader() const { return *m_uploader; }
    UploadManager &uploads() const { return *m_uploads; }
    DownloadManager &downloads() const { return *m_downloads; }
    AutoAssetsManager &photoBackup() const { return *m_photoBackup; }
    WechatBackupManager &wechatBackup() const { return *m_wechatBackup; }
    // The control server's home and camera-recordings requests of this user.
    SystemHttpClient &system() const { return *m_system; }
    RemoteHttpClient &recordings() const { return *m_recordings; }
    SMBStateListener &smb() const { return *m_smb; }
    BackUpVModel &backupSettings() const { return *m_backupSettings; }
    // The record of this user's background move and of its header.
    FileMovementNotifier &fileMovement() const { return *m_fileMovement; }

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
    // Made for m_login: its requests never carry another user's token.
    FileHttpClient m_files;
    // Closed after the members, which write to them until they close.
    std::shared_ptr<TransferDatabases> m_databases;
    Owned<SMBStateListener> m_smb;
    Owned<UploaderImpl> m_uploader;
    Owned<WechatBackupManager> m_wechatBackup;
    Owned<UploadManager> m_uploads;
    Owned<DownloadManager> m_downloads;
    Owned<BackUpVModel> m_backupSettings;
    Owned<AutoAssetsManager> m_photoBackup;
    Owned<SystemHttpClient> m_system;
    Owned<RemoteHttpClient> m_recordings;
    Owned<FileMovementNotifier> m_fileMovement;
    std::vector<std::pair<const void *, std::unique_ptr<Attachment>>> m_attached;
    // What the session starts on its members' behalf while it is made.
    RequestScope m_work;
};
