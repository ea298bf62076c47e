/*
 * Stacks a title bar and the permission rows in a column; each PermissionWidget reads and requests
 * its own permission, so the page keeps no state.
 */
#include "settings/internal/permission_manage_widget.h"

#include "settings/internal/permission_widget.h"

#include <widget/appbar/common_text_app_bar.h>

#include <kit/screen_util.h>

#include <QVBoxLayout>

PermissionManageWidget::PermissionManageWidget(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("permissionManagePage"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#permissionManagePage{background:#F5F5F5;}"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildCommonTextAppBar(QStringLiteral("系统权限管理"), {}, this));
    auto *list = new QVBoxLayout;
    list->setContentsMargins(0, 10_h, 0, 0);
    list->setSpacing(10_h);
    // A further permission gets its row by joining this list; the rows are children of the page
    // and are deleted with it.
    for (const PermissionItemVModel &item : {PermissionItemVModel::storage()})
        list->addWidget(new PermissionWidget(item, this));
    column->addLayout(list);
    column->addStretch(1);
}
