/*
 * Logs a failed response and then acts on its code: some codes send an event to the auth bloc,
 * some also record a user status, and the rest are only logged. Logging out may happen at once or
 * wait for a dialog button, depending on the code. Two separate guards hold back repeated notices:
 * isUnderProcessing, shared by alert and toast, and the tracked route of the service-error dialog.
 */
#include "common/http/http_exception_handler.h"

#include "common/logger/log.h"
#include "common/widget/dialog/common_alert_widget.h"
#include "common/widget/dialog/dialog_route.h"
#include "common/widget/loading/common_toast.h"
#include "module/auth/bloc/auth_bloc.h"
#include "module/auth/repository/auth_repository.h"
#include "nas_plugin/nas_event_plugin.h"

#include <QPointer>

bool HttpExceptionHandler::isUnderProcessing = false;

namespace {
// The service-error notice on screen, if any.
QPointer<DialogRoute> s_serviceErrorRoute;

void logout()
{
    AuthBloc::get().add(AuthLogoutEvent{false});
}
}  // namespace

void HttpExceptionHandler::handler(const HttpResponse &response, const RequestOptions &options)
{
    Log::shared().severe(
        QStringLiteral("http"),
        QStringLiteral("http response exception , request url : %1%2, code : %3, message : %4 , error : %5")
            .arg(options.baseUrl, options.path)
            .arg(response.code)
            .arg(response.message, response.error.value_or(QStringLiteral("no"))));
    AuthRepository &repo = AuthRepository::instance();
    switch (response.code) {
        case 1010:
            AuthBloc::get().add(AuthExpireEvent{});
            break;
        case 940:
            serviceError();
            break;
        case 934:
            repo.userStatus = 5;
            alert(logout);
            break;
        case 937:
            repo.userStatus = 6;
            logout();
            break;
        case 907:
            repo.userStatus = 7;
            toast(logout);
            break;
        default:
            break;
    }
}

void HttpExceptionHandler::alert(std::function<void()> action)
{
    // A call that comes while the flag is set is dropped together with its action; it is not
    // queued for later.
    if (isUnderProcessing)
        return;
    isUnderProcessing = true;
    auto *body = new CommonAlertWidget(QStringLiteral("停机提醒"), QStringLiteral("您的账号已停机，暂停访问客户端"),
                                       QStringLiteral("确定"), [action] {
                                           // The flag is cleared only after the action, so a
                                           // further 934 or 907 answer handled during the logout
                                           // call opens no second notice.
                                           action();
                                           isUnderProcessing = false;
                                       });
    body->setObjectName(QStringLiteral("suspendedAlert"));
    DialogRoute::Options options;
    options.barrierDismissible = false;
    DialogRoute::open(body, options);
}

void HttpExceptionHandler::toast(std::function<void()> action)
{
    if (isUnderProcessing)
        return;
    isUnderProcessing = true;
    CommonToast::show(QStringLiteral("您的账号已注销，暂停访问客户端"));
    action();
    // The flag covers only the calls above, not the time the toast stays on screen, so a later 907
    // can show another toast and log out again.
    isUnderProcessing = false;
}

void HttpExceptionHandler::serviceError()
{
    // One notice is enough however many requests fail; and it only goes away through its button,
    // so the user cannot carry on in a session the server has ended.
    if (s_serviceErrorRoute && !s_serviceErrorRoute->isClosing())
        return;
    auto *body = new CommonAlertWidget(QStringLiteral("错误提示"), QStringLiteral("服务错误，请退出应用稍后重新进入"),
                                       std::nullopt, [] {
                                           // The logout event is added before the host is asked to
                                           // close the module, so it is already handed over when
                                           // the dismissal starts.
                                           logout();
                                           NasEventPlugin::instance().requestNativeDismiss();
                                       });
    body->setObjectName(QStringLiteral("serviceErrorAlert"));
    DialogRoute::Options options;
    options.barrierColor = 0x73000000;
    options.barrierDismissible = false;
    options.durationMs = 200;
    options.transition = DialogRoute::Transition::FadeScale;
    s_serviceErrorRoute = DialogRoute::open(body, options);
}
