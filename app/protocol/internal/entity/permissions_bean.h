#pragma once

#include <platform/permission/permission_service.h>

#include <QList>
#include <QString>

// One entry of the permission management page.
struct PermissionsBean
{
    int icon = 0;  // code point in the Material icon font
    QString title;
    QString description;
    platform::Permission permission = platform::Permission::photos;

    // The entries the permission page lists.
    static QList<PermissionsBean> managed()
    {
        return {{0xE48E, QStringLiteral("存储权限"), QStringLiteral("读取、写入SD卡中的内容"),
                 platform::Permission::photos}};
    }
};
