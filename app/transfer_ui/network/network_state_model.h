#pragma once

#include <http/request_scope.h>

#include "transfer_ui/network/mobile_prompt_action_store.h"

#include <platform/connectivity.h>

#include <QCoroTask>
#include <QObject>
#include <QPointer>

#include <optional>

#include <widget/dialog/dialog_route.h>
class QWidget;

/**
 * The module's one mobile-data policy. It follows the connectivity type and, on each change,
 * pauses large uploads and interrupts large downloads when the phone moves to mobile data, asks
 * whether to go on, offers to resume what a network loss stopped, and resumes it. At most one
 * mobile-data question and one resume question exist, and showing either closes the other. A
 * change is recorded as handled only once the question it awaited was answered or closed.
 * Lives as long as the module's window; UI thread only.
 */
class NetworkStateModel : public QObject
{
    Q_OBJECT
public:
    explicit NetworkStateModel(QObject *parent = nullptr);

    // The model of the module's network-state widget, if one is up.
    static NetworkStateModel *of(const QWidget *context = nullptr);

    // Asks before a transfer of 1 GiB or more starts on mobile data. None: closed without an
    // answer, or a question was already open. Callers start nothing on denied or none.
    QCoro::Task<std::optional<PromptAction>> alertMobile(TaskType type);

    // The mobile-data question and the resume question as shown now (tests read them).
    DialogRoute *mobilePrompt() const { return m_mobilePrompt; }
    DialogRoute *resumeDialog() const { return m_resumeDialog; }
    std::optional<platform::NetworkType> lastResult() const { return m_lastResult; }
    // Completes when no change is being handled.
    bool isIdle() const { return m_running == 0; }

    QCoro::Task<std::optional<PromptAction>> alertUseMobilePrompt(BlockedType type);
    QCoro::Task<> alertTaskResume(BlockedType type);

private:
    QCoro::Task<> onConnectivityChanged(platform::NetworkType type);
    BlockedType hasLimitTask();
    BlockedType hasBlockingTask();
    QCoro::Task<> resumeBlockedTask();
    void resumeBlockedTaskInternal();
    void closeMobilePrompt();
    void closeResumeDialog();

    MobilePromptActionStore &m_actionStore;
    std::optional<platform::NetworkType> m_lastResult;
    QPointer<DialogRoute> m_mobilePrompt;
    QPointer<DialogRoute> m_resumeDialog;
    bool m_showingResumeDialog = false;
    bool m_showingMobilePrompt = false;
    bool m_storageDownloadBlocked = false;
    bool m_uploadInterrupted = false;
    bool m_largeUploadLimited = false;
    bool m_albumDownloadBlocked = false;
    int m_buttonHeight;
    int m_running = 0;
    RequestScope m_work;
};
