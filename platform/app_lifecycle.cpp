/*
 * Stores the reported state before emitting it, so a slot that calls state() already sees the new
 * value.
 */
#include "platform/app_lifecycle.h"

namespace platform {

AppLifecycle &AppLifecycle::instance()
{
    // Allocated once and not deleted, so it stays usable while other static objects are destroyed
    // at exit.
    static AppLifecycle *s_instance = new AppLifecycle();
    return *s_instance;
}

void AppLifecycle::report(AppLifecycleState state)
{
    m_state = state;
    emit changed(state);
}

}  // namespace platform
