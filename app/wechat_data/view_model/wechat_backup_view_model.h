#pragma once

#include <http/request_scope.h>

#include "wechat_data/internal/manager/wechat_backup_delegate.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>

#include <optional>

class WechatBackupManager;
class WechatBackupRepository;

// The panel the chat-file backup page shows.
enum class WechatBackupViewModelStatus {
    undefined = 0,
    switchOff,
    inProgress,
    allSuccess,
    allFailed,
    partSuccess,
    suspend
};

/**
 * The chat-file backup page's state: the engine's status folded into the six panels, the two
 * switches, the progress and ratio texts and the last finish time. It works on the engine it is
 * given (its session's) and is that engine's delegate from construction until clear() (or
 * destruction); once the engine is gone it does nothing. changed() follows a panel change and loadData();
 * progressChanged() carries the in-progress line alone, so the panel is not rebuilt for it;
 * messageRequested() asks the page for a toast.
 */
class WechatBackupViewModel : public WechatBackupDelegate
{
    Q_OBJECT
public:
    // engine: the session's, or none signed out (then the page stays empty).
    explicit WechatBackupViewModel(WechatBackupManager *engine, QObject *parent = nullptr);
    ~WechatBackupViewModel() override;

    static WechatBackupViewModelStatus convertStatus(WechatBackupStatus status);
    // "（a/b）" with full-width brackets.
    static QString progressText(int current, int total);

    QCoro::Task<> loadData();
    bool loaded() const { return repository() != nullptr; }
    WechatBackupViewModelStatus status() const { return m_status; }
    bool autoBackupSwitchOn() const;
    bool allowBackupWithoutWifiSwitchOn() const;
    void autoBackupDidSwitch(bool on);
    void allowBackupWithoutWiFiDidSwitch(bool on);
    void retry();
    // Refreshes the progress text from the counters first when there are rows.
    QString currentProgress();
    QString successRatio() const;
    QString formattedFinishTime();

    void backupStatusChanged(WechatBackupStatus status) override;
    void backupCountChanged(int current, int total) override;
    void backupMessageSend(const QString &message) override;

    void clear();

signals:
    void changed();
    void progressChanged(const QString &text);
    void messageRequested(const QString &message);

private:
    void setProgress(const QString &text);
    // The engine's settings once loaded; none after clear() or once the engine is gone.
    WechatBackupRepository *repository() const;

    WechatBackupViewModelStatus m_status = WechatBackupViewModelStatus::undefined;
    // The engine given at construction.
    QPointer<WechatBackupManager> m_manager;
    // The same engine once its settings are loaded.
    QPointer<WechatBackupManager> m_engine;
    QString m_progress;
    // Formatted once; a later run's time shows after a retry or on a new page.
    std::optional<QString> m_finishTimeText;
    RequestScope m_work;
};
