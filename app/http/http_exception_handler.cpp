#include "http/http_exception_handler.h"

#include <core/logger/log.h>
#include <login/repository/login_state.h>

HttpExceptionHandler &HttpExceptionHandler::instance()
{
    static HttpExceptionHandler *handler = new HttpExceptionHandler();
    return *handler;
}

void HttpExceptionHandler::handler(const HttpResponse &response, const RequestOptions &options)
{
    Log::shared().severe(
        QStringLiteral("http"),
        QStringLiteral("http response exception , request url : %1%2, code : %3, message : %4 , error : %5")
            .arg(options.baseUrl, options.path)
            .arg(response.code)
            .arg(response.message, response.error.value_or(QStringLiteral("no"))));
    HttpExceptionHandler &self = instance();
    // The service failing is the process's news, whoever asked.
    if (response.code == 940) {
        emit self.serviceFailed();
        return;
    }
    // The account codes are about the user the request was made for: the status is theirs, and once
    // their state has ended the answer must not end or restrict the next user's session.
    LoginState *user = options.loginState.data();
    if (options.hasLoginState && (!user || user->ended()))
        return;
    const auto record = [user](int status) {
        if (user)
            user->setUserStatus(status);
    };
    switch (response.code) {
        case 1010:
            // Every answer that waited for one failed refresh comes back expired: the login is
            // announced expired once for the token it holds, not once per answer.
            if (user) {
                const QString token = user->accessToken();
                if (self.m_expiredLogin == user && self.m_expiredToken == token)
                    break;
                self.m_expiredLogin = user;
                self.m_expiredToken = token;
            }
            emit self.loginExpired();
            break;
        case 934:
            record(5);
            emit self.accountSuspended();
            break;
        case 937:
            record(6);
            emit self.accountMoved();
            break;
        case 907:
            record(7);
            emit self.accountCancelled();
            break;
        default:
            break;
    }
}
