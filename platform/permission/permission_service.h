#pragma once

#include "platform/platform_export.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>

#include <coroutine>
#include <vector>

namespace platform {

enum class Permission { storage, photos };
enum class PermissionStatus { granted, denied, permanentlyDenied, limited, restricted };

/**
 * The phone's permission service. There is no such service here: this stand-in answers requests
 * with the status a test or the demo scripted (granted unless told otherwise), always later on the
 * event loop, and records every request and every visit to the app's settings page.
 */
class NAS_PLATFORM_EXPORT PermissionService : public QObject
{
    Q_OBJECT
public:
    static PermissionService &instance();

    // Asks the user for the permission; completes with the user's answer.
    QCoro::Task<PermissionStatus> request(Permission permission);
    // The status as it stands, without asking (an undecided permission reads as denied).
    PermissionStatus status(Permission permission) const;
    // Whether the system would still show its own explanation before asking again.
    bool shouldShowRequestRationale(Permission permission) const;
    // Opens the app's page in the system settings.
    void openAppSettings();

    // Scripting.
    // What the user answers a request with; also what a status read gives until asked.
    void setStatus(Permission permission, PermissionStatus status);
    // What a status read gives before the next request (an undecided permission: denied).
    void setCurrentStatus(Permission permission, PermissionStatus status);
    void setShouldShowRequestRationale(Permission permission, bool show);
    // While held, requests stay pending until releaseAnswers().
    void setHoldAnswers(bool hold);
    void releaseAnswers();
    int requestCount(Permission permission) const { return m_requests.value(permission); }
    int settingsOpenCount() const { return m_settingsOpened; }
    // Back to granted everywhere, nothing recorded.
    void reset();

    // What is scripted and recorded, to put back when a test's scope ends; restoring an unheld
    // state releases held answers.
    struct Script
    {
        QHash<Permission, PermissionStatus> status;
        QHash<Permission, PermissionStatus> current;
        QHash<Permission, bool> rationale;
        QHash<Permission, int> requests;
        int settingsOpened = 0;
        bool hold = false;
    };
    Script script() const;
    void restore(const Script &script);

signals:
    void requested(platform::Permission permission);
    void settingsOpened();

private:
    PermissionService() = default;

    // Suspends a request while answers are held; releaseAnswers() resumes it through the event loop.
    struct HeldAnswer
    {
        PermissionService *service;
        bool await_ready() const noexcept { return !service->m_hold; }
        void await_suspend(std::coroutine_handle<> handle) { service->m_held.push_back(handle); }
        void await_resume() const noexcept {}
    };

    QHash<Permission, PermissionStatus> m_status;
    QHash<Permission, PermissionStatus> m_current;
    QHash<Permission, bool> m_rationale;
    QHash<Permission, int> m_requests;
    int m_settingsOpened = 0;
    bool m_hold = false;
    // Requests waiting for releaseAnswers(); the service lives as long as the process.
    std::vector<std::coroutine_handle<>> m_held;
};

}  // namespace platform
