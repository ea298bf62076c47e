#pragma once

#include "platform/platform_export.h"

#include <QUrl>

#include <functional>

namespace platform {

/**
 * Hands an address to whatever on the phone opens it (the dialler for "tel:"). Here it is the
 * desktop's URL handler; tests script the answer instead.
 */
class NAS_PLATFORM_EXPORT UrlLauncher
{
public:
    // True when the address was handed on to a handler.
    static bool launch(const QUrl &url);
    // A scripted launcher answers every launch from now on; an empty script restores the desktop's.
    static void setScript(std::function<bool(const QUrl &)> script);
};

}  // namespace platform
