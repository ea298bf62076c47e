#pragma once

#include <platform/permission/permission_service.h>

#include <QString>

// The colour a permission's row takes for its status.
enum class PermissionTone { red, green, orange, grey };

/**
 * One phone permission the module needs, as the permission page lists it: its texts and the tone
 * its last known status gives the row.
 */
struct PermissionItemVModel
{
    QString title;
    QString subtitle;
    platform::Permission permission = platform::Permission::photos;

    // The page's one entry: the photo library, shown as storage.
    static PermissionItemVModel storage();
    static PermissionTone toneOf(platform::PermissionStatus status);
    // 0xAARRGGBB of the tone.
    static quint32 colorOf(PermissionTone tone);
};
