#pragma once

#include <platform/connectivity.h>
#include <platform/permission/permission_service.h>
#include <platform/platform_os.h>

#include <QString>

#include <optional>

namespace nastest {

/**
 * The phone stand-ins are one per process, as the phone is. A test or fixture holds one of these
 * while it scripts them (network type, permissions, photo library, OS); when it goes, each stand-in
 * is back as it was when the scope began, so a test that forgets to restore leaks nothing.
 * Scopes nest. UI-loop only.
 */
class PhoneScope
{
public:
    PhoneScope();
    explicit PhoneScope(platform::Platform::OS os);
    ~PhoneScope();
    PhoneScope(const PhoneScope &) = delete;
    PhoneScope &operator=(const PhoneScope &) = delete;

    // Behaves as another OS until the scope ends (or the next call).
    void setOS(platform::Platform::OS os);

private:
    std::optional<platform::NetworkType> m_network;
    platform::PermissionService::Script m_permissions;
    QString m_photoFolder;
    std::optional<platform::Platform::Scope> m_os;
};

}  // namespace nastest
