/*
 * Answers whether the photo permission allows a read, an upload or a download to go ahead. The
 * checks that need it pass PermissionIntro::photos to checkPermission, which awaits request() and
 * accepts only granted. request() asks PermissionService and adjusts the answer: limited becomes
 * granted, and a permanent denial of photos also opens a dialog that leads to the app settings.
 */
#include "common/permission/permission_proxy.h"

#include "common/widget/dialog/common_alert_widget.h"
#include "common/widget/dialog/dialog_route.h"
#include "common/widget/module_window.h"

#include <QDebug>

using platform::Permission;
using platform::PermissionService;
using platform::PermissionStatus;

const PermissionIntro PermissionIntro::storage{
    Permission::storage,
    QStringLiteral("为了方便您扫描相册中的二维码绑定网关/路由器服务，以及进行文件传输管理服务，需要您授予"),
    QStringLiteral("相册访问权限"), QStringLiteral("assets/images/file/ic_permission_storage.png")};
// The three texts stay empty here; checkPermission reads nothing but the permission of an intro.
const PermissionIntro PermissionIntro::photos{Permission::photos, std::nullopt, std::nullopt, std::nullopt};

PermissionProxy &PermissionProxy::instance()
{
    static PermissionProxy proxy;
    return proxy;
}

QCoro::Task<bool> PermissionProxy::checkReadPermission()
{
    co_return co_await checkPermission(PermissionIntro::photos);
}

QCoro::Task<bool> PermissionProxy::checkUploadPermission(PickingType pickingType)
{
    // Picking anything but an image or a video needs no photo permission, so the answer is true
    // without a request.
    if (pickingType != PickingType::image && pickingType != PickingType::video)
        co_return true;
    co_return co_await checkPermission(PermissionIntro::photos);
}

QCoro::Task<bool> PermissionProxy::checkDownloadPermission(std::optional<bool> saveToAlbum)
{
    qDebug().noquote() << QStringLiteral("invoke checkDownloadPermission: ")
                       << (saveToAlbum ? (*saveToAlbum ? "true" : "false") : "null");
    // An absent value counts as false: only an explicit true, saving to the album, leads to a
    // permission request.
    if (!saveToAlbum.value_or(false))
        co_return true;
    co_return co_await checkPermission(PermissionIntro::photos);
}

QCoro::Task<bool> PermissionProxy::checkPermission(PermissionIntro intro)
{
    const PermissionStatus status = co_await request(intro.permission);
    co_return status == PermissionStatus::granted;
}

QCoro::Task<PermissionStatus> PermissionProxy::request(Permission permission)
{
    const PermissionStatus status = co_await PermissionService::instance().request(permission);
    // The denied status is returned even after the dialog, so the running check ends false
    // whatever the user picks there; a later check has to ask again.
    if (status == PermissionStatus::permanentlyDenied && permission == Permission::photos) {
        alertPhotoPermission();
        co_return status;
    }
    // Partial photo access is access.
    if (status == PermissionStatus::limited)
        co_return PermissionStatus::granted;
    co_return status;
}

void PermissionProxy::alertPhotoPermission()
{
    // Without a window there is nowhere to ask; the check answers false all the same.
    if (!ModuleWindow::get())
        return;
    DialogRoute::open(new CommonAlertWidget(
                          QStringLiteral("相册权限未开启"), QStringLiteral("照片读写需要开启相册权限，是否前往设置？"),
                          QStringLiteral("前往设置"), [] { PermissionService::instance().openAppSettings(); }),
                      DialogRoute::Options{});
}
