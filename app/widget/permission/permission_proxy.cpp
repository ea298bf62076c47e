/*
 * Decides whether a file or photo operation may go on, asking the system for access when it is
 * needed. The three public checks pick the permission for the platform and the kind of operation,
 * then pass it to checkPermission. That calls request, which runs the system request and the
 * explanation around it, and turns the status into true or false. All of it is coroutine code, so
 * dialogs can open and close while a check is suspended.
 */
#include "widget/permission/permission_proxy.h"

#include "widget/dialog/common_alert_widget.h"
#include "widget/dialog/common_prompt_widget.h"
#include "widget/dialog/dialog_route.h"
#include "widget/internal/permission/permission_desc_banner.h"
#include "widget/module_window.h"

#include <platform/platform_os.h>

#include <QDebug>
#include <QPointer>

using platform::Permission;
using platform::PermissionService;
using platform::PermissionStatus;
using platform::Platform;

const PermissionIntro PermissionIntro::storage{
    Permission::storage,
    QStringLiteral("为了方便您扫描相册中的二维码绑定网关/路由器服务，以及进行文件传输管理服务，需要您授予"),
    QStringLiteral("相册访问权限"), QStringLiteral("assets/images/file/ic_permission_storage.png")};
// No texts are needed here: the banner that shows them appears only on Android, where the checks
// use the storage intro.
const PermissionIntro PermissionIntro::photos{Permission::photos, std::nullopt, std::nullopt, std::nullopt};

namespace {

const char *statusName(PermissionStatus status)
{
    switch (status) {
        case PermissionStatus::granted:
            return "PermissionStatus.granted";
        case PermissionStatus::denied:
            return "PermissionStatus.denied";
        case PermissionStatus::permanentlyDenied:
            return "PermissionStatus.permanentlyDenied";
        case PermissionStatus::limited:
            return "PermissionStatus.limited";
        case PermissionStatus::restricted:
            return "PermissionStatus.restricted";
    }
    // Reached only by a value outside the enumerators; the switch has no default, so a compiler
    // can warn when a new status is not handled.
    return "PermissionStatus.unknown";
}

}  // namespace

PermissionProxy &PermissionProxy::instance()
{
    static PermissionProxy proxy;
    return proxy;
}

QCoro::Task<bool> PermissionProxy::checkReadPermission()
{
    const PermissionIntro intro = Platform::isAndroid() ? PermissionIntro::storage : PermissionIntro::photos;
    co_return co_await checkPermission(intro);
}

QCoro::Task<bool> PermissionProxy::checkUploadPermission(PickingType pickingType)
{
    if (Platform::isAndroid())
        co_return co_await checkPermission(PermissionIntro::storage);
    // Picking any file needs no photo access here, so only image and video go on to ask.
    if (pickingType != PickingType::image && pickingType != PickingType::video)
        co_return true;
    co_return co_await checkPermission(PermissionIntro::photos);
}

QCoro::Task<bool> PermissionProxy::checkDownloadPermission(std::optional<bool> saveToAlbum)
{
    qDebug().noquote() << QStringLiteral("invoke checkDownloadPermission: ")
                       << (saveToAlbum ? (*saveToAlbum ? "true" : "false") : "null");
    if (Platform::isAndroid())
        co_return co_await checkPermission(PermissionIntro::storage);
    // An absent value counts as not saving to the album, so both absent and false pass without a
    // request.
    if (!saveToAlbum.value_or(false))
        co_return true;
    co_return co_await checkPermission(PermissionIntro::photos);
}

// The intro is taken by value so that the coroutine frame holds its own copy across the
// suspensions.
QCoro::Task<bool> PermissionProxy::checkPermission(PermissionIntro intro)
{
    const PermissionStatus status = co_await request(intro);
    // Off Android the status is final: request has already mapped limited to granted and shown the
    // photo alert if one was due.
    if (!Platform::isAndroid())
        co_return status == PermissionStatus::granted;

    qDebug().noquote() << QStringLiteral("current status: ") << statusName(status);
    if (status == PermissionStatus::granted)
        co_return true;
    // While the system still explains the permission itself, asking again is its business.
    if (status == PermissionStatus::permanentlyDenied &&
        !PermissionService::instance().shouldShowRequestRationale(intro.permission)) {
        // Opening the settings does not change the answer: the check still ends in false, and the
        // new permission counts from the next attempt.
        if (co_await promptSettings())
            PermissionService::instance().openAppSettings();
    }
    co_return false;
}

QCoro::Task<PermissionStatus> PermissionProxy::request(PermissionIntro intro)
{
    if (Platform::isAndroid()) {
        // The pointer is weak because the banner may be closed and deleted while the system
        // request is pending; without a window it stays null and the request runs with no banner.
        QPointer<DialogRoute> banner;
        if (QWidget *window = ModuleWindow::get()) {
            DialogRoute::Options options;
            // A fully transparent barrier leaves the page visible behind the banner, and a tap
            // outside does not close it.
            options.barrierColor = 0x00000000;
            options.barrierDismissible = false;
            options.durationMs = 200;
            banner = DialogRoute::open(
                new PermissionDescBanner(intro.icon.value_or(QString()), intro.title.value_or(QString()),
                                         intro.description.value_or(QString()), window),
                options, window);
        }
        const PermissionStatus status = co_await PermissionService::instance().request(intro.permission);
        // Only the banner goes: a dialog someone else opened meanwhile stays.
        if (banner)
            banner->pop();
        co_return status;
    }

    const PermissionStatus status = co_await PermissionService::instance().request(intro.permission);
    // The alert is opened without waiting for its answer, so the caller gets the refusal at once
    // while the alert is still on screen.
    if (status == PermissionStatus::permanentlyDenied && intro.permission == Permission::photos) {
        alertPhotoPermission();
        co_return status;
    }
    // Partial photo access is access.
    if (status == PermissionStatus::limited)
        co_return PermissionStatus::granted;
    co_return status;
}

QCoro::Task<bool> PermissionProxy::promptSettings()
{
    // The operation word is the same for every check: they all ask for the same storage access.
    QPointer<DialogRoute> route = DialogRoute::open(
        new CommonPromptWidget(QStringLiteral("权限设置"),
                               QStringLiteral("还未设置权限，无法上传图片/文件。需您手动设置，是否现在前往设置？"),
                               QStringLiteral("前往")),
        DialogRoute::Options{});
    // Without a window there is nowhere to ask.
    if (!route)
        co_return false;
    const QVariant answer = co_await route->result();
    // Only a result that really holds a bool counts as consent; a dialog closed with an empty or
    // other result reads as no.
    co_return answer.typeId() == QMetaType::Bool &&answer.toBool();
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
