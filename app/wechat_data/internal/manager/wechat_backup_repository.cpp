/*
 * Reads one user's settings from local storage and answers from memory afterwards; a setter
 * changes the config and starts a save of the whole text. initialize() has to finish before the
 * first setter runs, since an earlier save would write defaults over the stored choices.
 */
#include "wechat_data/internal/manager/wechat_backup_repository.h"

#include <core/logger/log.h>
#include <login/local/local_storage.h>
#include <login/repository/area_lbs_manager.h>
#include <login/repository/login_state.h>

namespace {
const QString kWechatRepositoryTag = QStringLiteral("wechatBackup");
}

QCoro::Task<> WechatBackupRepository::initialize()
{
    if (m_initialized)
        co_return;
    co_await readCache();
    m_initialized = true;
}

QCoro::Task<> WechatBackupRepository::readCache()
{
    const QString key = storageKey();
    const std::optional<QString> stored = co_await LocalStorage::fetch(key);
    // Nothing stored is the normal first run: the config keeps its zeros and no warning is logged.
    if (!stored || stored->isEmpty())
        co_return;
    if (const std::optional<WechatBackupConfig> read = WechatBackupConfig::fromJson(*stored)) {
        config = *read;
        co_return;
    }
    // A damaged text must not keep the backup off for good: the defaults hold until the next save
    // replaces it.
    Log::shared().warning(kWechatRepositoryTag, QStringLiteral("stored config unreadable, using defaults"));
}

void WechatBackupRepository::saveCache()
{
    // Key and text are built at the call, so a change made after it needs a save of its own.
    m_work.start(LocalStorage::save(storageKey(), config.toJson()));
}

WechatBackupRepository::WechatBackupRepository(LoginState *login) : m_login(login) {}

QString WechatBackupRepository::storageKey() const
{
    return storageKeyOf(m_login ? m_login->signedInMobile() : QString());
}

QString WechatBackupRepository::storageKeyOf(const QString &mobile)
{
    // While no area is known the key simply ends with the underscore after the mobile number.
    const QString area = AreaLbsManager::instance().areaNo.value_or(QString());
    return QStringLiteral("wechat_backup_config_") + mobile + QLatin1Char('_') + area;
}

void WechatBackupRepository::clear()
{
    config = WechatBackupConfig();
    // Lets the next initialize() read the stored text again instead of returning at once.
    m_initialized = false;
    m_completionDate.reset();
    totalCount = 0;
    successCount = 0;
    currentIndex = 0;
}

void WechatBackupRepository::autoBackupEnable(bool on)
{
    config.autoBackupFlag = on ? 1 : 0;
    saveCache();
}

void WechatBackupRepository::allowBackupWithoutWifi(bool on)
{
    config.allowBackupWithoutWifiFlag = on ? 1 : 0;
    saveCache();
}

void WechatBackupRepository::localFileSyncTime(qint64 msecs)
{
    config.localWechatFileSyncTime = msecs;
    saveCache();
}

std::optional<QDateTime> WechatBackupRepository::completionDate()
{
    if (m_completionDate)
        return m_completionDate;
    // A time of 0 gives no date and nothing is cached, so the next call looks at the config again.
    if (config.lastBackupCompletionTime > 0)
        m_completionDate = QDateTime::fromMSecsSinceEpoch(config.lastBackupCompletionTime);
    return m_completionDate;
}

void WechatBackupRepository::setCompletionDate(std::optional<QDateTime> date)
{
    m_completionDate = date;
    // The stored time stays as it is, so the next completionDate() builds the date from it again.
    if (!date)
        return;
    config.lastBackupCompletionTime = date->toMSecsSinceEpoch();
    saveCache();
}
