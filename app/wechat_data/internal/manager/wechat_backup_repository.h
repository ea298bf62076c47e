#pragma once

#include <http/request_scope.h>

#include "wechat_data/internal/entity/wechat_backup_config.h"

#include <QCoroTask>
#include <QDateTime>
#include <QPointer>
#include <QString>

#include <optional>

class LoginState;

/**
 * The chat-file backup's settings for the user it was made for and the area, stored as one JSON text under
 * "wechat_backup_config_<mobile>_<area>", and the run's progress counters, kept in memory only.
 * The stored text is read once per repository; every setter writes the whole configuration
 * without waiting, so the save started last holds the latest state.
 */
class WechatBackupRepository
{
public:
    // login: the user whose settings these are.
    explicit WechatBackupRepository(LoginState *login);

    QCoro::Task<> initialize();
    QCoro::Task<> readCache();
    void saveCache();
    // The key of this user's settings in the current area.
    QString storageKey() const;
    static QString storageKeyOf(const QString &mobile);
    // Back to an all-0 configuration in memory; the stored text stays for the next login.
    void clear();

    void autoBackupEnable(bool on);
    void allowBackupWithoutWifi(bool on);
    void localFileSyncTime(qint64 msecs);
    // The last completion as a local time; none when no run has finished.
    std::optional<QDateTime> completionDate();
    // A value is stored; none only forgets the cached value.
    void setCompletionDate(std::optional<QDateTime> date);

    bool isInitialized() const { return m_initialized; }

    WechatBackupConfig config;
    int totalCount = 0;
    int successCount = 0;
    // The 1-based number of the file being uploaded, at most totalCount.
    int currentIndex = 0;

private:
    QPointer<LoginState> m_login;
    std::optional<QDateTime> m_completionDate;
    bool m_initialized = false;
    RequestScope m_work;
};
