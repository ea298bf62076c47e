/*
 * Joins the backup settings and the engine that carries out the backup into one state for a page.
 * Getters read straight from the two and fall back to off, empty or nullopt when the one they need
 * is missing, while changes in either are passed on as changed. Turning on and choosing a folder
 * are coroutines that work on guarded local copies, since the page or the session can end while
 * they wait. The setting is written before the engine is toggled.
 */
#include "backup/album_backup_vmodel.h"

#include "backup/auto_assets_manager.h"
#include "backup/back_up_vmodel.h"

#include <core/logger/log.h>
#include <login/repository/login_state.h>
#include <platform/permission/permission_service.h>

#include <QPointer>

namespace {
const QString kAlbumBackupVmodelTag = QStringLiteral("autobackup");
}

AlbumBackupVModel::AlbumBackupVModel(BackUpVModel *settings, AutoAssetsManager *engine, QObject *parent)
    : QObject(parent), m_settings(settings), m_engine(engine)
{
    if (m_settings)
        connect(m_settings, &BackUpVModel::changed, this, &AlbumBackupVModel::changed);
    watchEngine();
}

// Called again after switchOn() and chooseFolder(); the unique connection keeps one progress step
// from emitting changed twice.
void AlbumBackupVModel::watchEngine()
{
    if (m_engine)
        connect(m_engine, &AutoAssetsManager::progressChanged, this, &AlbumBackupVModel::changed, Qt::UniqueConnection);
}

bool AlbumBackupVModel::stopService() const
{
    const LoginState *login = m_settings ? m_settings->login() : nullptr;
    return login && login->isSuspended();
}

bool AlbumBackupVModel::isSmartAlbumPath(const QString &path) const
{
    return m_settings && m_settings->isSmartAlbumPath(path);
}

// folder() has a value only with m_settings present, so the dereference needs no test of its own.
QString AlbumBackupVModel::folderText() const
{
    return folder() ? m_settings->folderTip() : kNoFolderText;
}

// The part after the last slash: /photos/2024 gives 2024. Without a folder, splitting the empty
// string still yields one empty item, so last() is valid and the name is empty.
QString AlbumBackupVModel::folderName() const
{
    return folder().value_or(QString()).split(QLatin1Char('/')).last();
}

bool AlbumBackupVModel::isOn() const
{
    return m_settings && m_settings->switchOn();
}

bool AlbumBackupVModel::mobileDataAllowed() const
{
    return m_settings && m_settings->switchNoWifiOn();
}

std::optional<QString> AlbumBackupVModel::folder() const
{
    return m_settings ? m_settings->folder() : std::nullopt;
}

// Empty while the switch is off, without an engine or with a total of 0. With 3 of 10 synced, 2
// uploading and 1 failed it reads 已备份 3/10，正在备份 2 个，1 个失败，下次备份时重试.
QString AlbumBackupVModel::progressText() const
{
    if (!isOn() || !m_engine)
        return {};
    const BackupProgress p = m_engine->progress();
    if (p.total == 0)
        return {};
    QString text = QStringLiteral("已备份 %1/%2").arg(p.synced).arg(p.total);
    if (p.uploading > 0)
        text += QStringLiteral("，正在备份 %1 个").arg(p.uploading);
    if (p.failed > 0)
        text += QStringLiteral("，%1 个失败，下次备份时重试").arg(p.failed);
    return text;
}

// Asks for the photos permission first, then needs a folder, and only then writes the switch as on
// and starts the engine. A refusal or a missing folder writes the switch as off, and the outcome
// tells the caller which it was.
QCoro::Task<AlbumBackupVModel::SwitchOnOutcome> AlbumBackupVModel::switchOn()
{
    QPointer<AlbumBackupVModel> self(this);
    // The engine outlives this view model when the page closes meanwhile.
    const QPointer<AutoAssetsManager> engine = m_engine;
    const QPointer<BackUpVModel> settings = m_settings;
    if (!settings)
        co_return SwitchOnOutcome::sessionEnded;
    const platform::PermissionStatus permission =
        co_await platform::PermissionService::instance().request(platform::Permission::photos);
    // The session can end during the permission request, so the pointer is tested again before it
    // is dereferenced.
    if (!settings)
        co_return SwitchOnOutcome::sessionEnded;
    BackUpVModel &model = *settings;
    if (permission != platform::PermissionStatus::granted) {
        model.setSwitchOn(false);
        co_return SwitchOnOutcome::permissionRefused;
    }
    if (!model.folder()) {
        model.setSwitchOn(false);
        co_return SwitchOnOutcome::needsFolder;
    }
    model.setSwitchOn(true);
    if (engine)
        engine->toggleBackup(true);
    if (self)
        watchEngine();
    co_return SwitchOnOutcome::started;
}

void AlbumBackupVModel::switchOff()
{
    if (m_settings)
        m_settings->setSwitchOn(false);
    if (m_engine)
        m_engine->switchOffLater();
}

void AlbumBackupVModel::setMobileData(bool allowed)
{
    if (m_settings)
        m_settings->setSwitchNoWifiOn(allowed);
    if (m_engine)
        m_engine->toggleBackupInMobile(allowed);
}

// Without a chosen folder the result keeps its default values; choosing the current folder again
// is reported as unchanged without asking the NAS. Otherwise setBackupFolder() decides, and what
// follows an acceptance depends on enableBackup first and then on the switch.
QCoro::Task<AlbumBackupVModel::FolderResult> AlbumBackupVModel::chooseFolder(std::optional<QString> chosen,
                                                                             bool enableBackup)
{
    QPointer<AlbumBackupVModel> self(this);
    const QPointer<AutoAssetsManager> engine = m_engine;
    const QPointer<BackUpVModel> settings = m_settings;
    FolderResult result;
    if (!settings) {
        result.outcome = FolderOutcome::refused;
        co_return result;
    }
    BackUpVModel &model = *settings;
    if (!chosen) {
        Log::shared().info(kAlbumBackupVmodelTag, QStringLiteral("select folderPath: null"));
        co_return result;
    }
    if (chosen == model.folder()) {
        result.outcome = FolderOutcome::unchanged;
        co_return result;
    }
    result.smartAlbumToast = model.isSmartAlbumPath(*chosen);
    const bool accepted = co_await model.setBackupFolder(*chosen);
    // The session ended while the NAS was asked: nothing of it is touched any more.
    if (!accepted || !settings) {
        result.outcome = FolderOutcome::refused;
    } else if (enableBackup) {
        Log::shared().info(kAlbumBackupVmodelTag, QStringLiteral("设置路径，并开启自动备份"));
        model.setSwitchOn(true);
        if (engine)
            engine->toggleBackup(true);
        result.outcome = FolderOutcome::changedAndStarted;
    } else if (model.switchOn()) {
        Log::shared().info(kAlbumBackupVmodelTag, QStringLiteral("已开启，过程中修改路径"));
        if (engine) {
            // The switch is already on, so the engine is stopped and started again for the new
            // folder and the setting is left alone.
            engine->toggleBackup(false);
            engine->toggleBackup(true);
        }
        result.outcome = FolderOutcome::changedAndRestarted;
    } else {
        result.outcome = FolderOutcome::changed;
    }
    Log::shared().info(kAlbumBackupVmodelTag, QStringLiteral("select folderPath: ") + *chosen);
    if (self)
        watchEngine();
    co_return result;
}
