#include "tests/support/phone_scope.h"

#include <platform/photo_library.h>

namespace nastest {

PhoneScope::PhoneScope()
    : m_network(platform::Connectivity::instance().scripted())
    , m_permissions(platform::PermissionService::instance().script())
    , m_photoFolder(platform::PhotoLibrary::instance().chosenFolder())
{
}

PhoneScope::PhoneScope(platform::Platform::OS os) : PhoneScope()
{
    setOS(os);
}

PhoneScope::~PhoneScope()
{
    m_os.reset();
    platform::PhotoLibrary::instance().setFolder(m_photoFolder);
    platform::PermissionService::instance().restore(m_permissions);
    platform::Connectivity::instance().setScripted(m_network);
}

void PhoneScope::setOS(platform::Platform::OS os)
{
    // The OS before this scope's first switch is the one the scope puts back.
    m_os.reset();
    m_os.emplace(os);
}

}  // namespace nastest
