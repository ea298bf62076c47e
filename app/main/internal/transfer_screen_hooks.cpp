/*
 * Fills the callback slots of the transfer layer with coroutines and lambdas that reach the user
 * interface. Questions with an answer, such as permission and mobile data, are awaited by the
 * asker; alerts and file opening are started and left to run on their own. Each callback looks up
 * the current screen object when it is called, so installing does not need a window yet.
 */
#include "main/internal/transfer_screen_hooks.h"

#include "main/internal/upload_manager_screen_host.h"
#include <backup/auto_assets_manager.h>
#include <download/download_manager.h>
#include <list_kit/file_transfers.h>
#include <transfer_ui/network/mobile_prompt_action_store.h>
#include <transfer_ui/network/network_state_listener.h>
#include <transfer_ui/network/network_state_model.h>
#include <transport/transfer_open_hooks.h>
#include <widget/hint/hint_util.h>
#include <widget/permission/permission_proxy.h>

#include <core/logger/log.h>
#include <platform/permission/permission_service.h>
#include <widget/global.h>

namespace {

TaskType taskTypeOf(MobileDataQuestion::Kind kind)
{
    switch (kind) {
        case MobileDataQuestion::Kind::upload:
            return TaskType::upload;
        case MobileDataQuestion::Kind::saveLocal:
            return TaskType::saveLocal;
        case MobileDataQuestion::Kind::download:
            // Download leaves the switch and shares the final return, so a value outside the enum
            // also reads as a download.
            break;
    }
    return TaskType::download;
}

// The network-state widget asks; with none on screen nobody can say yes.
QCoro::Task<std::optional<MobileDataQuestion::Answer>> askMobileData(MobileDataQuestion::Kind kind)
{
    QPointer<NetworkStateModel> model = NetworkStateModel::of();
    if (!model) {
        Log::shared().info(QStringLiteral("networkcheck"), QStringLiteral("mobile-data question without a window"));
        co_return std::nullopt;
    }
    const std::optional<PromptAction> action = co_await model->alertMobile(taskTypeOf(kind));
    // No answer is passed on as nullopt and kept apart from denied, which is an explicit choice.
    if (!action)
        co_return std::nullopt;
    switch (*action) {
        case PromptAction::resumeOnce:
            co_return MobileDataQuestion::Answer::resumeOnce;
        case PromptAction::resumeAlways:
            co_return MobileDataQuestion::Answer::resumeAlways;
        case PromptAction::denied:
            break;
    }
    co_return MobileDataQuestion::Answer::denied;
}

QCoro::Task<bool> checkDownloadPermission(std::optional<bool> saveToAlbum)
{
    const bool granted = co_await PermissionProxy::instance().checkDownloadPermission(saveToAlbum);
    co_return granted;
}

// The strings are taken by value because the coroutine can outlive the references its caller was
// given.
QCoro::Task<> openLocalFile(QString name, QString path)
{
    // The delegate shows its own failures.
    QCoro::Task<std::optional<FileOpenResult>> opening =
        FileOpenDelegate::instance().openLocalFile(std::move(name), std::move(path));
    // Awaited only to keep the opening running to its end; the result is dropped.
    co_await std::move(opening);
}

}  // namespace

void TransferScreenHooks::install()
{
    UploadManagerScreenHost::install();
    DownloadManager::setPermissionCheck(checkDownloadPermission);
    // The presenter receives title before text while alert takes text before title, hence the
    // swap. The third string is not used.
    DownloadManager::setAlertPresenter([](const QString &title, const QString &text, const QString &) {
        unownedStart(NetworkStateListener::alert(text, title));
    });
    MobileDataQuestion::install(askMobileData);
    TransferOpenHooks::instance().openLocalFile = [](const QString &name, const QString &path) {
        unownedStart(openLocalFile(name, path));
    };

    AutoAssetsManager::setPermissionAlert([] {
        QWidget *context = Global::navigatorKey().currentContext();
        // With no page on screen there is nothing to attach the dialog to, so the alert is dropped
        // and not queued.
        if (!context)
            return;
        HintUtil::alertTwoOptions(context, QStringLiteral("提示"), QStringLiteral("当前未获取到相册权限，请前往设置"),
                                  [] { platform::PermissionService::instance().openAppSettings(); });
    });
}
