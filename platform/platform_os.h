#pragma once

#include "platform/platform_export.h"

namespace platform {

/**
 * Which phone OS the module behaves as. The product is the iOS build; tests switch to Android to
 * exercise the branches that exist only there.
 */
class NAS_PLATFORM_EXPORT Platform
{
public:
    enum class OS { iOS, Android };

    static OS current();
    static bool isIOS() { return current() == OS::iOS; }
    static bool isAndroid() { return current() == OS::Android; }

    // Behaves as another OS while it lives and puts the one before back when it goes, so a test
    // that switches cannot leave the switch to the next. Scopes nest.
    class NAS_PLATFORM_EXPORT Scope
    {
    public:
        explicit Scope(OS os);
        ~Scope();
        Scope(const Scope &) = delete;
        Scope &operator=(const Scope &) = delete;

    private:
        OS m_before;
    };

private:
    static void setCurrent(OS os);
};

}  // namespace platform
