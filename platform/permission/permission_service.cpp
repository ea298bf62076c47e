/*
 * Answers permission requests from scripted tables instead of asking anyone. A request counts
 * itself, signals, gives the event loop a turn, waits while answers are held, then copies the
 * scripted answer into the current statuses, which status reads consult before the script.
 * Requests waiting on a hold are parked as coroutine handles, and lifting the hold queues their
 * resumption.
 */
#include "platform/permission/permission_service.h"

#include <QCoroTimer>
#include <QPointer>
#include <QTimer>

namespace platform {

PermissionService &PermissionService::instance()
{
    static PermissionService service;
    return service;
}

QCoro::Task<PermissionStatus> PermissionService::request(Permission permission)
{
    m_requests[permission] += 1;
    emit requested(permission);
    // The answer never arrives inside the caller.
    QTimer tick;
    tick.setSingleShot(true);
    tick.start(0);
    co_await tick;
    // A loop, because the hold can be set again between the queued resume and this check; the
    // request then parks once more.
    while (m_hold) {
        HeldAnswer held{this};
        co_await held;
    }
    // Read after the wait, so a status scripted during the hold is what the request answers.
    const PermissionStatus answer = m_status.value(permission, PermissionStatus::granted);
    m_current[permission] = answer;
    co_return answer;
}

PermissionStatus PermissionService::status(Permission permission) const
{
    return m_current.value(permission, m_status.value(permission, PermissionStatus::granted));
}

void PermissionService::setCurrentStatus(Permission permission, PermissionStatus status)
{
    m_current[permission] = status;
}

bool PermissionService::shouldShowRequestRationale(Permission permission) const
{
    return m_rationale.value(permission, false);
}

void PermissionService::openAppSettings()
{
    ++m_settingsOpened;
    emit settingsOpened();
}

void PermissionService::setStatus(Permission permission, PermissionStatus status)
{
    m_status[permission] = status;
    // An earlier answer would otherwise shadow the new script in status().
    m_current.remove(permission);
}

void PermissionService::setShouldShowRequestRationale(Permission permission, bool show)
{
    m_rationale[permission] = show;
}

void PermissionService::setHoldAnswers(bool hold)
{
    m_hold = hold;
    if (hold)
        return;
    std::vector<std::coroutine_handle<>> held;
    // Emptied before anything resumes, so a request that parks again is not resumed twice.
    held.swap(m_held);
    for (const std::coroutine_handle<> handle : held)
        QMetaObject::invokeMethod(
            this, [handle] { handle.resume(); }, Qt::QueuedConnection);
}

void PermissionService::releaseAnswers()
{
    setHoldAnswers(false);
}

void PermissionService::reset()
{
    m_status.clear();
    m_current.clear();
    m_rationale.clear();
    m_requests.clear();
    m_settingsOpened = 0;
    setHoldAnswers(false);
}

PermissionService::Script PermissionService::script() const
{
    return {m_status, m_current, m_rationale, m_requests, m_settingsOpened, m_hold};
}

void PermissionService::restore(const Script &script)
{
    m_status = script.status;
    m_current = script.current;
    m_rationale = script.rationale;
    m_requests = script.requests;
    m_settingsOpened = script.settingsOpened;
    setHoldAnswers(script.hold);
}

}  // namespace platform
