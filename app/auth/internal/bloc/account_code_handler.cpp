/*
 * Turns the account errors announced by the HTTP layer into notices and sign-outs. subscribe()
 * connects the signals once; the slots show a dialog or toast where there is one and queue an
 * event on AuthBloc, which does the actual logout. alert() and toast() share isUnderProcessing, so
 * a signal that arrives while either is busy is dropped, whereas the service-error dialog is
 * guarded by its own route pointer.
 */
#include "auth/internal/bloc/account_code_handler.h"

#include "auth/bloc/auth_bloc.h"

#include <bridge/nas_event_plugin.h>
#include <http/http_exception_handler.h>
#include <widget/dialog/common_alert_widget.h>
#include <widget/dialog/dialog_route.h>
#include <widget/loading/common_toast.h>

#include <QPointer>

bool AccountCodeHandler::isUnderProcessing = false;

namespace {
// The service-error notice on screen, if any.
QPointer<DialogRoute> s_serviceErrorRoute;

void logout()
{
    AuthBloc::get().add(AuthLogoutEvent{false});
}
}  // namespace

void AccountCodeHandler::subscribe()
{
    // The static's initialiser runs once per process, so calling subscribe() again adds no second
    // set of connections, which would queue each logout twice.
    static const bool subscribed = [] {
        HttpExceptionHandler *codes = &HttpExceptionHandler::instance();
        QObject::connect(codes, &HttpExceptionHandler::loginExpired, codes,
                         [] { AuthBloc::get().add(AuthExpireEvent{}); });
        QObject::connect(codes, &HttpExceptionHandler::serviceFailed, codes, [] { serviceError(); });
        QObject::connect(codes, &HttpExceptionHandler::accountSuspended, codes, [] { alert(logout); });
        QObject::connect(codes, &HttpExceptionHandler::accountMoved, codes, [] { logout(); });
        QObject::connect(codes, &HttpExceptionHandler::accountCancelled, codes, [] { toast(logout); });
        return true;
    }();
    Q_UNUSED(subscribed);
}

void AccountCodeHandler::alert(std::function<void()> action)
{
    if (isUnderProcessing)
        return;
    isUnderProcessing = true;
    auto *body = new CommonAlertWidget(QStringLiteral("停机提醒"), QStringLiteral("您的账号已停机，暂停访问客户端"),
                                       QStringLiteral("确定"), [action] {
                                           action();
                                           isUnderProcessing = false;
                                       });
    body->setObjectName(QStringLiteral("suspendedAlert"));
    DialogRoute::Options options;
    // The flag is cleared only by the button's callback, so a tap beside the dialog must not close
    // it: the flag would stay set and later notices would be dropped.
    options.barrierDismissible = false;
    DialogRoute::open(body, options);
}

void AccountCodeHandler::toast(std::function<void()> action)
{
    if (isUnderProcessing)
        return;
    isUnderProcessing = true;
    CommonToast::show(QStringLiteral("您的账号已注销，暂停访问客户端"));
    // The logout passed in only queues an event, so the flag is down again before that logout is
    // handled. It holds off a nested call, not a later signal.
    action();
    isUnderProcessing = false;
}

void AccountCodeHandler::serviceError()
{
    // One notice is enough however many requests fail; and it only goes away through its button,
    // so the user cannot carry on in a session the server has ended.
    if (s_serviceErrorRoute && !s_serviceErrorRoute->isClosing())
        return;
    auto *body = new CommonAlertWidget(QStringLiteral("错误提示"), QStringLiteral("服务错误，请退出应用稍后重新进入"),
                                       std::nullopt, [] {
                                           logout();
                                           unownedStart(NasEventPlugin::instance().requestNativeDismiss());
                                       });
    body->setObjectName(QStringLiteral("serviceErrorAlert"));
    DialogRoute::Options options;
    options.barrierColor = 0x73000000;
    options.barrierDismissible = false;
    options.durationMs = 200;
    options.transition = DialogRoute::Transition::FadeScale;
    // The weak pointer turns null once the route is deleted, and isClosing() covers the time
    // before that, so a failure after the notice was dismissed can open a new one.
    s_serviceErrorRoute = DialogRoute::open(body, options);
}
