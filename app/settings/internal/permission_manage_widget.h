#pragma once

#include <QWidget>

/**
 * "系统权限管理": the phone permissions the module needs, one row each (today the photo library,
 * shown as storage). Object name "permissionManagePage".
 */
class PermissionManageWidget : public QWidget
{
    Q_OBJECT
public:
    explicit PermissionManageWidget(QWidget *parent = nullptr);
};
