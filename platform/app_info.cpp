/*
 * Describes the running app from QCoreApplication's properties unless a Scope has put another
 * answer in place. A Scope saves the two override variables and restores them when it ends, so
 * nested scopes must end in reverse order. The demo flag is independent of this and atomic, which
 * the override variables are not.
 */
#include "platform/app_info.h"

#include <QCoreApplication>

#include <atomic>

namespace platform {

namespace {
std::atomic_bool s_demoHost{false};
// Kept apart from the optional because an override may itself be nullopt, which must not read as
// "no override".
bool s_overridden = false;
std::optional<AppInfo> s_override;
}  // namespace

std::optional<AppInfo> AppInfo::current()
{
    if (s_overridden)
        return s_override;
    if (!QCoreApplication::instance())
        return std::nullopt;
    AppInfo info;
    info.appName = QCoreApplication::applicationName();
    // Domain "a.b" and name "app" give "a.b.app"; without a domain the result is "app".
    info.packageName =
        QCoreApplication::organizationDomain().isEmpty()
            ? QCoreApplication::applicationName()
            : QCoreApplication::organizationDomain() + QLatin1Char('.') + QCoreApplication::applicationName();
    info.version = QCoreApplication::applicationVersion();
    // Qt keeps a single version text, so it fills both fields.
    info.buildNumber = QCoreApplication::applicationVersion();
    return info;
}

AppInfo::Scope::Scope(std::optional<AppInfo> info) : m_overriddenBefore(s_overridden), m_before(s_override)
{
    s_overridden = true;
    s_override = std::move(info);
}

AppInfo::Scope::~Scope()
{
    s_overridden = m_overriddenBefore;
    s_override = std::move(m_before);
}

void AppInfo::setDemoHost(bool demoHost)
{
    s_demoHost = demoHost;
}

bool AppInfo::isDemoHost()
{
    return s_demoHost;
}

}  // namespace platform
