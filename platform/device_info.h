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
    // The top inset of the screen the system keeps (the status bar), in logical pixels; none on a
    // desktop window, so 0 unless a host or test sets it.
    static double topInset();
    static void setTopInset(double inset);
};

}  // namespace platform
