#pragma once

#include "platform/platform_export.h"

#include <QString>

namespace platform {

/**
 * The device's information as the phone OS reports it. The text scale is the user's system-wide
 * text-size setting; tests script it to check that the module ignores it.
 */
class NAS_PLATFORM_EXPORT DeviceInfo
{
public:
    static QString model();
    static QString systemName();
    static QString systemVersion();
    // The Android SDK level; 0 on any other OS.
    static int androidSdkInt();

    static double textScaleFactor();
    static void setTextScaleFactor(double factor);
};

}  // namespace platform
