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
    // Replaces what current() answers for the rest of the process (tests, demo host); a reset
    // with std::nullopt makes current() fail, resetToPlatform() restores the platform's answer.
    static void setOverride(std::optional<AppInfo> info);
    static void resetToPlatform();

    // Process-wide flag the demo host app sets at start; the module echoes log lines on the
    // console only while it is set.
    static void setDemoHost(bool demoHost);
    static bool isDemoHost();
};

}  // namespace platform
