#include "session/session.h"

#include <backup/back_up_vmodel.h>
#include <core/logger/log.h>
#include <login/local/session_slot.h>
#include <login/repository/auth_repository.h>

namespace {
const QString kSessionTag = QStringLiteral("auth");

template <class T, class Owned>
void make(Owned &member, T *object)
{
    member.reset(object);
    SessionSlot<T>::fill(object);
}

// A member with nothing to close.
template <class Owned>
void forget(Owned &member)
{
    SessionSlot<typename Owned::element_type>::empty(member.get());
    member.reset();
}

template <class Owned>
void drop(Owned &member)
{
    using T = typename Owned::element_type;
    if (!member)
        return;
    SessionSlot<T>::empty(member.get());
    member->close();
    member.reset();
}
}  // namespace

Session::Session(std::unique_ptr<LoginState> login, SessionOptions options,
                 std::shared_ptr<TransferDatabases> databases)
    : m_login(login ? std::move(login) : std::make_unique<LoginState>())
    , m_options(options)
    , m_files(m_login.get())
    , m_databases(databases ? std::move(databases) : std::make_shared<TransferDatabases>())
{
    AuthRepository::instance().startSession(*m_login);
    Log::shared().info(kSessionTag, QStringLiteral("session start"));
    SessionSlot<Session>::fill(this);
    SessionSlot<FileHttpClient>::fill(&m_files);
    make(m_smb, new SMBStateListener());
    // Whoever holds the login state learns from it whether this user's connection is up.
    QObject::connect(m_smb.get(), &SMBStateListener::changed, m_login.get(),
                     [login = m_login.get(), smb = m_smb.get()] { login->setSmbConnected(smb->isConnected()); });
    // SMB settings the sign-in handed over before this session was made.
    if (const std::optional<SMBConnectConf> &smb = m_login->smbConnectConf())
        m_work.start(m_smb->setConnectConf(*smb));
    // Each member is handed the ones it works with, made before it.
    make(m_uploader, new UploaderImpl(*m_login, *m_smb, m_options.uploadTask));
    make(m_wechatBackup, new WechatBackupManager(*m_login, m_databases, *m_uploader));
    make(m_uploads, new UploadManager(*m_login, m_databases, *m_uploader, m_options.upload));
    make(m_downloads, new DownloadManager(*m_login, m_databases, *m_smb));
    make(m_backupSettings, new BackUpVModel(m_login.get()));
    make(m_photoBackup,
         new AutoAssetsManager(*m_login, m_databases, *m_uploads, *m_backupSettings, m_options.photoBackup));
    make(m_system, new SystemHttpClient(m_login.get()));
    make(m_recordings, new RemoteHttpClient(m_login.get()));
    make(m_fileMovement, new FileMovementNotifier());
}

Session::~Session()
{
    // Higher areas' objects may use the members below: they go first, the newest first.
    while (!m_attached.empty()) m_attached.pop_back();
    forget(m_fileMovement);
    forget(m_system);
    forget(m_recordings);
    drop(m_uploads);
    drop(m_downloads);
    drop(m_photoBackup);
    drop(m_backupSettings);
    drop(m_wechatBackup);
    drop(m_uploader);
    drop(m_smb);
    SessionSlot<FileHttpClient>::empty(&m_files);
    SessionSlot<Session>::empty(this);
    // A logout stopped answering it already; a session replaced by the next sign-in ends it here.
    AuthRepository::instance().endSession(*m_login);
    Log::shared().info(kSessionTag, QStringLiteral("session end"));
}

Session *Session::current()
{
    return SessionSlot<Session>::current();
}

Session::Attachment *Session::attached(const void *key) const
{
    for (const auto &[attachedKey, attachment] : m_attached) {
        if (attachedKey == key)
            return attachment.get();
    }
    return nullptr;
}

void Session::attach(const void *key, std::unique_ptr<Attachment> attachment)
{
    m_attached.emplace_back(key, std::move(attachment));
}
