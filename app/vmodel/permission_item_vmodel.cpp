/*
 * Supplies the storage entry of the permission page and maps a permission's status to a tone, then
 * the tone to a colour.
 */
#include "vmodel/permission_item_vmodel.h"

PermissionItemVModel PermissionItemVModel::storage()
{
    return {QStringLiteral("存储权限"), QStringLiteral("读取、写入SD卡中的内容"), platform::Permission::photos};
}

PermissionTone PermissionItemVModel::toneOf(platform::PermissionStatus status)
{
    switch (status) {
        case platform::PermissionStatus::granted:
            return PermissionTone::green;
        case platform::PermissionStatus::limited:
            return PermissionTone::orange;
        case platform::PermissionStatus::denied:
            return PermissionTone::red;
        // Restricted and permanently denied share grey, apart from the red of a plain denial.
        case platform::PermissionStatus::restricted:
        case platform::PermissionStatus::permanentlyDenied:
            return PermissionTone::grey;
    }
    // Reached only by a value outside the listed cases.
    return PermissionTone::grey;
}

quint32 PermissionItemVModel::colorOf(PermissionTone tone)
{
    switch (tone) {
        case PermissionTone::red:
            // Alpha comes first: FF is opaque, then F4 red, 43 green and 36 blue.
            return 0xFFF44336;
        case PermissionTone::green:
            return 0xFF4CAF50;
        case PermissionTone::orange:
            return 0xFFFF9800;
        case PermissionTone::grey:
            return 0xFF9E9E9E;
    }
    return 0xFF9E9E9E;
}
