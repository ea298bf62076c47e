/*
 * Runs the login and logout steps, owns the session that exists between them, and keeps the one
 * reply the host's "auth" is waiting for. A login passes its state to AuthManager, then takes the
 * signed-in state out of AuthRepository and builds the Session from it; a logout moves that
 * session out before it awaits. The waiting reply is just a number in m_heldReply: holdAuthReply
 * sets it and takeReply clears it, so a second answer for the same id sends nothing.
 */
#include "auth/internal/bloc/auth_event_handler.h"

#include "auth/internal/page/active_success_dialog.h"

#include <account/account_get_service.h>
#include <account/auth_manager.h>
#include <bridge/nas_event_plugin.h>
#include <core/logger/log.h>
#include <http/cancel_token.h>
#include <login/feature/feature_manager.h>
#include <login/repository/auth_repository.h>
#include <session/session.h>
#include <widget/dialog/animation_dialog.h>
#include <widget/global.h>
#include <widget/loading/common_toast.h>

#include <QTimer>

namespace {
const QString kAuthEventHandlerTag = QStringLiteral("auth");
}

AuthEventHandler::AuthEventHandler() = default;
AuthEventHandler::~AuthEventHandler() = default;

// Codes not listed fall to the generic server text, success codes included, so call this for a
// step that has failed.
QString AuthEventHandler::messageForCode(int code)
{
    switch (code) {
        case -5:
            return QStringLiteral("网络超时，请稍后再试");
        case -6:
            return QStringLiteral("网络未连接，请检查后再试");
        case 902:
            return QStringLiteral("用户未开通业务");
        case 930:
            return QStringLiteral("密码错误");
        case 907:
            return QStringLiteral("用户未注册");
        case 906:
            return QStringLiteral("密码错误次数过多");
        case 423:
            return QStringLiteral("密码错误次数过多，账号锁定一小时");
        case 933:
            return QStringLiteral("账号已冻结");
        default:
            return QStringLiteral("服务器异常");
    }
}

QCoro::Task<bool> AuthEventHandler::login(QPointer<LoginState> state, QPointer<CancelToken> cancel)
{
    // Noted before the await because the QPointer turns null when the token is destroyed;
    // afterwards that would look the same as a login started without a token.
    const bool guarded = !cancel.isNull();
    Log::shared().info(kAuthEventHandlerTag, QStringLiteral("login start"));
    bool result = co_await AuthManager::login(state, cancel);
    // A logout or a newer sign-in came first: its user must not get this one's managers.
    const bool superseded = guarded && (!cancel || cancel->isCancelled());
    if (superseded)
        result = false;
    Log::shared().info(kAuthEventHandlerTag, QStringLiteral("login finished : %1").arg(result ? "true" : "false"));
    AuthRepository &repo = AuthRepository::instance();
    if (!result) {
        // A superseded sign-in's state went with it; a failed one leaves nothing behind.
        if (!superseded)
            repo.dropSignIn(state.data());
        co_return false;
    }
    std::unique_ptr<LoginState> signedIn = repo.takeSignIn(state.data());
    // The previous session is still in place on this path, since it is reset further down.
    if (!signedIn)
        co_return false;
    // A sign-in without a logout between replaces the last user's session.
    m_session.reset();
    // With the old session already reset, the two never exist side by side; a plain assignment
    // would build the new one first.
    m_session = std::make_unique<Session>(std::move(signedIn));
    co_return true;
}

QCoro::Task<void> AuthEventHandler::logout()
{
    if (AccountGetController *main = findMainAccount())
        main->clearSession();
    // This user's session, not one a sign-in makes while the logout is on its way.
    std::unique_ptr<Session> ending = std::move(m_session);
    co_await AuthManager::logout();
    ending.reset();
}

void AuthEventHandler::promptActiveSuccess()
{
    QTimer::singleShot(600, [] {
        // Looked up when the timer fires, as the page may have changed in the meantime. The lambda
        // captures nothing, so it can run after this handler is gone.
        QWidget *context = Global::navigatorKey().currentContext();
        if (!context)
            return;
        if (FeatureManager::activeSuccessDialogIsEnable())
            AnimationDialog::open(context, [] { return new ActiveSuccessDialog(); });
        else
            CommonToast::show(QStringLiteral("激活成功"));
    });
}

int AuthEventHandler::holdAuthReply()
{
    // With reply 1 held, a new request first sends the failure for 1 and then holds 2.
    if (m_heldReply)
        respondAuthFailed(*m_heldReply);
    m_heldReply = m_nextReplyId++;
    return *m_heldReply;
}

bool AuthEventHandler::takeReply(std::optional<int> id)
{
    // With 2 held, id 1 is refused, while 2 or no id is accepted.
    if (!m_heldReply || (id && *id != *m_heldReply))
        return false;
    // Cleared before the caller sends, so a call that comes back in during the send finds nothing
    // to answer.
    m_heldReply.reset();
    return true;
}

void AuthEventHandler::respondAuthSuccess(std::optional<int> id)
{
    if (takeReply(id))
        NasEventPlugin::instance().respondAuthResult(true);
}

void AuthEventHandler::respondAuthFailed(std::optional<int> id, std::optional<int> code, std::optional<QString> message)
{
    if (!takeReply(id))
        return;
    // A message alone goes out under the generic failure code.
    NasEventPlugin::instance().respondAuthResult(false, code, message);
}
