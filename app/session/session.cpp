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

Session::Session(std::unique_ptr<LoginState> login, SessionOptions options)
    : m_login(login ? std::move(login) : std::make_unique<LoginState>()), m_options(options)
{
    AuthRepository::instance().startSession(*m_login);
    Log::shared().info(kSessionTag, QStringLiteral("session start"));
    SessionSlot<Session>::fill(this);
    SessionSlot<FileHttpClient>::fill(&m_files);
    make(m_wechatBackup, new WechatBackupManager());
    make(m_uploader, new UploaderImpl(m_options.uploadTask));
    make(m_uploads, new UploadManager(m_options.upload));
    make(m_downloads, new DownloadManager());
    make(m_photoBackup, new AutoAssetsManager(m_options.photoBackup));
}

Session::~Session()
{
    // Higher areas' objects may use the members below: they go first, the newest first.
    while (!m_attached.empty()) m_attached.pop_back();
    drop(m_uploads);
    drop(m_downloads);
    drop(m_photoBackup);
    // The next user starts from their own stored backup settings.
    BackUpVModel::shared().reset();
    drop(m_wechatBackup);
    drop(m_uploader);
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
