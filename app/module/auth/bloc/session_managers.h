#pragma once

#include <QCoroTask>
#include <QList>
#include <QString>

#include <functional>

/**
 * The per-user managers the sign-in creates and the logout clears: the chat-file backup, upload,
 * download and photo-backup managers. Their subsystems install a slot each; the machine creates
 * them in the order chat-file backup, upload, download, photo backup and clears them in the order
 * upload, download, photo backup, chat-file backup. A slot nobody installed is skipped and logged.
 */
class SessionManagers
{
public:
    static constexpr const char *kWechatBackup = "WechatBackupManager";
    static constexpr const char *kUpload = "UploadManager";
    static constexpr const char *kDownload = "DownloadManager";
    static constexpr const char *kAutoAssets = "AutoAssetsManager";

    static SessionManagers &instance();

    // create makes the shared instance; clear closes it (its database too) and forgets it.
    void install(const QString &name, std::function<void()> create, std::function<QCoro::Task<void>()> clear);
    void reset();

    void createAll();
    QCoro::Task<void> clearAll();

private:
    struct Slot
    {
        QString name;
        std::function<void()> create;
        std::function<QCoro::Task<void>()> clear;
    };
    const Slot *find(const QString &name) const;
    QList<Slot> m_slots;
};
