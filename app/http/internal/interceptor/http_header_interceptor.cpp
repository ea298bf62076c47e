#include "http/internal/interceptor/http_header_interceptor.h"

#include "http/internal/http_util.h"
#include <login/repository/login_state.h>

QCoro::Task<HttpInterceptor::RequestStep> HttpHeaderInterceptor::onRequest(RequestOptions options)
{
    HttpUtil &util = HttpUtil::instance();
    // The token is that of the user the request was made for, never of whoever signs in while the
    // lookups below are awaited; a request made for no user carries none.
    // The first request of the process waits here for the lookups; later ones find them cached.
    const QString deviceId = co_await util.getDeviceId();
    const QString appVersion = co_await util.getAppVersion();
    // Ended meanwhile: no token goes out, and the pipeline refuses the request before sending.
    const LoginState *state = options.sendingFor();
    const QString token = state ? state->accessToken() : QString();
    const QString aiToken = state ? state->aiAccessToken().value_or(QString()) : QString();
    options.setHeader("X-NAS-DEVICEID", deviceId.toUtf8());
    options.setHeader("X-NAS-CLIENTTYPE", QByteArray::number(util.getClientType()));
    options.setHeader("X-NAS-DEVICETYPE", "20");
    options.setHeader("X-NAS-VERSION", "130");
    options.setHeader("X-NAS-CLIENTVERSION", appVersion.toUtf8());
    options.setHeader("X-NAS-SDKTOKEN", token.toUtf8());
    options.setHeader("accessToken", aiToken.toUtf8());
    co_return options;
}
