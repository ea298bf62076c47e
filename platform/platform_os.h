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
    static void setCurrent(OS os);
    static bool isIOS() { return current() == OS::iOS; }
    static bool isAndroid() { return current() == OS::Android; }
};

} // namespace platform
