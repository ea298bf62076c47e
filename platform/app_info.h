#pragma once

#include "platform/platform_export.h"

#include <QString>

#include <optional>

namespace platform {

/**
 * The host app's own information (display name, package identifier, version and build), as the
 * phone OS reports it, and whether the module runs inside the demo host app.
 */
struct NAS_PLATFORM_EXPORT AppInfo
{
    QString appName;
    QString packageName;
    QString version;
    QString buildNumber;

    // The running app's information; none when the platform cannot give it.
    static std::optional<AppInfo> current();

    // Replaces what current() answers while it lives (std::nullopt: the platform cannot say) and
    // puts the answer before back when it goes. Scopes nest.
    class Scope;

    // Process-wide flag the demo host app sets at start; the module echoes log lines on the
    // console only while it is set.
    static void setDemoHost(bool demoHost);
    static bool isDemoHost();
};

class NAS_PLATFORM_EXPORT AppInfo::Scope
{
public:
    explicit Scope(std::optional<AppInfo> info);
    ~Scope();
    Scope(const Scope &) = delete;
    Scope &operator=(const Scope &) = delete;

private:
    bool m_overriddenBefore;
    std::optional<AppInfo> m_before;
};

}  // namespace platform
