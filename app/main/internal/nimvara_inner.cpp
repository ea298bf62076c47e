#include "main/internal/nimvara_inner.h"

#include "main/internal/my_app.h"
#include "main/internal/overlay_react_handler.h"
#include "main/internal/route/init_route_param_store.h"
#include "main/internal/transfer_screen_hooks.h"
#include <account/account_get_service.h>
#include <account/auth_services.h>
#include <auth/bloc/auth_bloc.h>
#include <auth/bloc/smb_sign_in.h>
#include <core/config/config.h>
#include <core/logger/log.h>
#include <protocol/http/file_http_client.h>
#include <shell/crash_report/crash_report.h>
#include <wechat/page/wechat_backup_screen_hooks.h>
#include <widget/loading/common_toast.h>
#include <widget/window_mx.h>

#include <kit/error_widget.h>
#include <kit/image_cache.h>
#include <kit/screen_util.h>
#include <kit/screen_util_init.h>

#include <QCoreApplication>
#include <QPointer>

QString NimvaraInner::startupLine()
{
    return QStringLiteral("nim vara run with model : ") +
           (Config::isDebug ? QStringLiteral("debug") : QStringLiteral("release")) + QStringLiteral(" ,env : ") +
           (Config::isProduction() ? QStringLiteral("production") : QStringLiteral("test")) +
           QStringLiteral(" ,version : ") + Config::version;
}

void NimvaraInner::setImageCacheInitConf()
{
    kit::ImageCache::instance().setMaximumSize(kImageCacheEntries);
    kit::ImageCache::instance().setMaximumSizeBytes(kImageCacheBytes);
}

void NimvaraInner::initialize()
{
    // Download addresses carry the NAS's size and MD5 from the first one on.
    FileHttpClient::installSizeMd5Source();
    // Toasts asked for by the service areas show from the first page on.
    CommonToast::followNotices();
    AuthServices::instance().crashReportUser = [](std::optional<QString> areaNo, std::optional<QString> mobile) {
        CrashReport::setUserInfo(std::move(areaNo), std::move(mobile));
    };
    SmbSignIn::install();
    // The transfer managers live from sign-in to logout and ask their questions on screen.
    TransferScreenHooks::install();
    WechatBackupScreenHooks::install();
    // A system back closes the newest overlay entry before it leaves a guarded page.
    setPopTopOverlayEntry([] { return OverlayReactHandler::instance().popTopEntry(); });
    // Before the host connects, so its first initial route is kept.
    InitRouteParamStore::instance().attachToHost();
    AuthBloc::get().add(AuthInitEvent{});
}

void NimvaraInner::setupErrorBuilder()
{
    const kit::ErrorWidget::Builder kept = kit::ErrorWidget::builder();
    kit::ErrorWidget::setBuilder([kept](const kit::BuildErrorDetails &details) {
        Log::shared().info(QStringLiteral("app"), QStringLiteral("zone caught widget-build error: ") + details.error +
                                                      QStringLiteral(" \n ") + details.stackTrace);
        return kept(details);
    });
}

QWidget *NimvaraInner::buildApp()
{
    return new AppProviders();
}

QCoro::Task<void> NimvaraInner::runApp(bool isProduction)
{
    Config::isDebug = false;
    Config::s_production = isProduction;
    // The framework binding is the application object the host created before the engine ran.
    Q_ASSERT(QCoreApplication::instance());

    co_await putAccountService();
    setImageCacheInitConf();
    Log::shared().info(QStringLiteral("app"), startupLine());
    initialize();

    QPointer<QWidget> root = new kit::ScreenUtilInit(kit::ScreenUtil::kDesignSize, [] { return buildApp(); });
    const bool started = co_await CrashReport::init(root);
    if (!started) {
        delete root.data();
        co_return;
    }
    setupErrorBuilder();
}
