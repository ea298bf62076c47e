#include "http/internal/interceptor/http_header_interceptor.h"

#include "http/internal/http_util.h"
#include <login/repository/auth_repository.h>

QCoro::Task<HttpInterceptor::RequestStep> HttpHeaderInterceptor::onRequest(RequestOptions options)
{
    HttpUtil &util = HttpUtil::instance();
    // The first request of the process waits here for the lookups; later ones find them cached.
    const QString deviceId = co_await util.getDeviceId();
    const QString appVersion = co_await util.getAppVersion();
    const LoginState &state = m_login.current();
    options.setHeader("X-NAS-DEVICEID", deviceId.toUtf8());
    options.setHeader("X-NAS-CLIENTTYPE", QByteArray::number(util.getClientType()));
    options.setHeader("X-NAS-DEVICETYPE", "20");
    options.setHeader("X-NAS-VERSION", "130");
    options.setHeader("X-NAS-CLIENTVERSION", appVersion.toUtf8());
    options.setHeader("X-NAS-SDKTOKEN", state.accessToken().toUtf8());
    options.setHeader("accessToken", state.aiAccessToken().value_or(QString()).toUtf8());
    co_return options;
}
