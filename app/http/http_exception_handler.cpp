#include "http/http_exception_handler.h"

#include <core/logger/log.h>
#include <login/repository/auth_repository.h>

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
    AuthRepository &repo = AuthRepository::instance();
    HttpExceptionHandler &self = instance();
    switch (response.code) {
        case 1010:
            emit self.loginExpired();
            break;
        case 940:
            emit self.serviceFailed();
            break;
        case 934:
            repo.setUserStatus(5);
            emit self.accountSuspended();
            break;
        case 937:
            repo.setUserStatus(6);
            emit self.accountMoved();
            break;
        case 907:
            repo.setUserStatus(7);
            emit self.accountCancelled();
            break;
        default:
            break;
    }
}
