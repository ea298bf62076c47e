/*
 * Holds one process-wide OS value, which a scope replaces and puts back; nested scopes must end in
 * reverse order.
 */
#include "platform/platform_os.h"

namespace platform {

namespace {
Platform::OS s_current = Platform::OS::iOS;
}

Platform::OS Platform::current()
{
    return s_current;
}

void Platform::setCurrent(OS os)
{
    s_current = os;
}

Platform::Scope::Scope(OS os) : m_before(current())
{
    setCurrent(os);
}

Platform::Scope::~Scope()
{
    setCurrent(m_before);
}

}  // namespace platform
