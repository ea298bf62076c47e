/*
 * Chooses how a failed load is tried again: with a stored mobile number it replays the last
 * request through AuthBloc, otherwise it asks AuthManager for the authorisation anew, stores the
 * answer and posts a login event. The text returned is for the toast; an empty one means the retry
 * was started, not that the sign-in succeeded.
 */
#include "auth/internal/bloc/load_failed_retry.h"

#include "auth/bloc/auth_bloc.h"

#include <account/auth_manager.h>
#include <login/model/auth_info.h>
#include <login/repository/auth_repository.h>

namespace {
const QString kLoadFailed = QStringLiteral("加载失败");
const QString kAuthFailed = QStringLiteral("授权信息获取失败");
}  // namespace

std::optional<QString> LoadFailedRetry::retryWithMobile(const QString &mobile)
{
    if (mobile.isEmpty())
        return QStringLiteral("手机号为空");
    // A request without the credentials it was made with could only fail, or sign in someone else.
    if (!AuthBloc::get().lastRequest())
        return kLoadFailed;
    AuthBloc::get().retry();
    return QString();
}

QCoro::Task<std::optional<QString>> LoadFailedRetry::retry()
{
    const std::optional<AuthInfo> &stored = AuthRepository::instance().authInfo();
    const QString mobile = stored ? stored->mobile.value_or(QString()) : QString();
    if (!mobile.isEmpty())
        co_return retryWithMobile(mobile);
    const std::optional<AuthRequestEvent> last = AuthBloc::get().lastRequest();
    // A request of type 3, or one without a token, is not asked again here.
    if (!last || last->authType == 3 || last->token.value_or(QString()).isEmpty())
        co_return kLoadFailed;
    const HttpResponse answer = co_await AuthManager::requestAuth(last->token, last->authType);
    if (!answer.isSuccess() || !answer.data.canConvert<AuthInfo>()) {
        AuthBloc::get().add(AuthLoadFailedEvent{QString()});
        co_return kAuthFailed;
    }
    const AuthInfo info = answer.data.value<AuthInfo>();
    // Stored before the number is checked, so an answer without one also replaces the old info.
    AuthRepository::instance().setAuthInfo(info);
    if (info.mobile.value_or(QString()).isEmpty()) {
        AuthBloc::get().add(AuthLoadFailedEvent{QString()});
        co_return kAuthFailed;
    }
    AuthBloc::get().add(AuthLoginEvent{false});
    co_return QString();
}
