/*
 * Turns the backup engine's state into what the page displays and passes the page's switch and
 * retry actions on to the engine. loadData() waits for the engine to initialize and only then sets
 * m_engine, so repository() and the getters built on it stay empty until that point, while the
 * actions go through m_manager. In the other direction the engine calls the three delegate
 * overrides, which filter out what the page need not redraw and emit signals for the rest. Both
 * engine pointers are QPointers, so an engine destroyed first reads as null.
 */
#include "wechat_data/view_model/wechat_backup_view_model.h"

#include "wechat_data/manager/wechat_backup_manager.h"

#include <QDateTime>

#include <QPointer>

WechatBackupViewModel::WechatBackupViewModel(WechatBackupManager *engine, QObject *parent)
    : WechatBackupDelegate(parent), m_manager(engine)
{
    if (engine)
        engine->setDelegate(this);
}

WechatBackupViewModel::~WechatBackupViewModel()
{
    // Harmless after an explicit clear(): the delegate test then fails and the other fields are
    // already reset.
    clear();
}

WechatBackupViewModelStatus WechatBackupViewModel::convertStatus(WechatBackupStatus status)
{
    // Idle and preparing share the in-progress panel, so a run shows as under way before its first
    // upload.
    switch (status) {
        case WechatBackupStatus::switchOff:
            return WechatBackupViewModelStatus::switchOff;
        case WechatBackupStatus::idle:
        case WechatBackupStatus::preparing:
        case WechatBackupStatus::inProgress:
            return WechatBackupViewModelStatus::inProgress;
        case WechatBackupStatus::allSuccess:
            return WechatBackupViewModelStatus::allSuccess;
        case WechatBackupStatus::allFailed:
            return WechatBackupViewModelStatus::allFailed;
        case WechatBackupStatus::partSuccess:
            return WechatBackupViewModelStatus::partSuccess;
        case WechatBackupStatus::suspend:
            return WechatBackupViewModelStatus::suspend;
        case WechatBackupStatus::undefined:
            break;
    }
    return WechatBackupViewModelStatus::undefined;
}

QString WechatBackupViewModel::progressText(int current, int total)
{
    return QStringLiteral("（%1/%2）").arg(current).arg(total);
}

QCoro::Task<> WechatBackupViewModel::loadData()
{
    // The page or the engine can be destroyed during the wait, so both are tracked here and tested
    // again before a member is touched.
    QPointer<WechatBackupViewModel> self(this);
    QPointer<WechatBackupManager> guard = m_manager;
    if (!guard)
        co_return;
    co_await guard->initialize();
    if (!self || !guard || !guard->repository().isInitialized())
        co_return;
    m_engine = guard;
    // The status is read directly because changes made before loading may not have led to a
    // signal. changed() follows even for an equal status, since the switches become readable only
    // now.
    m_status = convertStatus(guard->status());
    emit changed();
}

bool WechatBackupViewModel::autoBackupSwitchOn() const
{
    return repository() && repository()->config.autoBackupFlag != 0;
}

bool WechatBackupViewModel::allowBackupWithoutWifiSwitchOn() const
{
    return repository() && repository()->config.allowBackupWithoutWifiFlag != 0;
}

void WechatBackupViewModel::autoBackupDidSwitch(bool on)
{
    if (WechatBackupRepository *settings = repository())
        settings->autoBackupEnable(on);
    if (!m_manager)
        return;
    if (on)
        m_work.start(m_manager->startBackup());
    else
        m_work.start(m_manager->turnOffBackup());
}

void WechatBackupViewModel::allowBackupWithoutWiFiDidSwitch(bool on)
{
    if (WechatBackupRepository *settings = repository())
        settings->allowBackupWithoutWifi(on);
    if (!m_manager)
        return;
    if (on)
        m_manager->openBackupWithoutWiFi();
    else
        m_manager->closeBackupWithoutWiFi();
}

void WechatBackupViewModel::retry()
{
    setProgress(QString());
    m_finishTimeText.reset();
    if (m_manager)
        m_work.start(m_manager->retry());
}

void WechatBackupViewModel::setProgress(const QString &text)
{
    // The text is stored before the signal goes out, so a progressChanged() handler that calls
    // currentProgress() finds the same text and stops here.
    if (text == m_progress)
        return;
    m_progress = text;
    emit progressChanged(text);
}

QString WechatBackupViewModel::currentProgress()
{
    // This getter may emit progressChanged(). With no rows it keeps the last text, which retry()
    // has emptied for a new run.
    if (repository() && repository()->totalCount > 0)
        setProgress(progressText(repository()->currentIndex, repository()->totalCount));
    return m_progress;
}

QString WechatBackupViewModel::successRatio() const
{
    const WechatBackupRepository *settings = repository();
    if (!settings)
        return {};
    return progressText(settings->successCount, settings->totalCount);
}

QString WechatBackupViewModel::formattedFinishTime()
{
    if (m_finishTimeText)
        return *m_finishTimeText;
    WechatBackupRepository *settings = repository();
    if (!settings)
        return {};
    const std::optional<QDateTime> date = settings->completionDate();
    // Nothing is cached without a date, so a later call asks the repository again.
    if (!date)
        return {};
    m_finishTimeText = date->toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    return *m_finishTimeText;
}

void WechatBackupViewModel::backupStatusChanged(WechatBackupStatus status)
{
    const WechatBackupViewModelStatus converted = convertStatus(status);
    // Engine steps within one panel stay silent: idle, preparing, inProgress gives one changed()
    // at most.
    if (converted == m_status)
        return;
    m_status = converted;
    emit changed();
}

void WechatBackupViewModel::backupCountChanged(int current, int total)
{
    // Counts arriving under another panel are dropped; currentProgress() takes them from the
    // repository when asked.
    if (m_status == WechatBackupViewModelStatus::inProgress)
        setProgress(progressText(current, total));
}

void WechatBackupViewModel::backupMessageSend(const QString &message)
{
    if (!message.isEmpty())
        emit messageRequested(message);
}

void WechatBackupViewModel::clear()
{
    m_status = WechatBackupViewModelStatus::undefined;
    // A newer page may have taken the engine over meanwhile; its delegate stays.
    if (m_manager && m_manager->delegate() == this)
        m_manager->setDelegate(nullptr);
    m_engine = nullptr;
}

WechatBackupRepository *WechatBackupViewModel::repository() const
{
    return m_engine ? &m_engine->repository() : nullptr;
}
