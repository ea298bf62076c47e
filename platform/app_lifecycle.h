#pragma once

#include "platform/platform_export.h"

#include <QObject>

namespace platform {

enum class AppLifecycleState { resumed, inactive, paused, detached };

/**
 * The app's lifecycle as the phone reports it (coming to the foreground, going to the
 * background). There is no phone here: the host or a test reports the changes. Lives on the UI
 * thread.
 */
class NAS_PLATFORM_EXPORT AppLifecycle : public QObject
{
    Q_OBJECT
public:
    static AppLifecycle &instance();

    AppLifecycleState state() const { return m_state; }
    // Emits changed for every report, also a repeated one: each return to the foreground counts.
    void report(AppLifecycleState state);

signals:
    void changed(platform::AppLifecycleState state);

private:
    AppLifecycle() = default;

    AppLifecycleState m_state = AppLifecycleState::resumed;
};

}  // namespace platform
