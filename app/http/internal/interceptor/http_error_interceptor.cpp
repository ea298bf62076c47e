#include "http/internal/interceptor/http_error_interceptor.h"

#include <core/logger/log.h>

#include <redact/redact.h>

QCoro::Task<HttpInterceptor::ErrorStep> HttpErrorInterceptor::onError(HttpError error)
{
    Log::shared().severe(QStringLiteral("http"), Redact::text(error.message));
    if (!error.response) {
        RawResponse r;
        r.statusCode = -1;
        r.request = error.request;
        error.response = r;
    }
    if (error.response->envelope)
        co_return error;
    HttpResponse envelope;
    switch (error.kind) {
        case HttpError::Kind::cancel:
            // A cancel that says why reaches the caller with its reason.
            envelope = HttpResponse(-4, error.cancelReason.isEmpty() ? QStringLiteral("请求取消") : error.cancelReason);
            break;
        case HttpError::Kind::connectTimeout:
        case HttpError::Kind::sendTimeout:
        case HttpError::Kind::receiveTimeout:
            envelope = HttpResponse(-5, QStringLiteral("网络超时"));
            break;
        case HttpError::Kind::response:
            // The status tells callers what happened; users read a Chinese text, never the HTTP
            // reason phrase ("Forbidden", "Bad Gateway"), which stays in the log.
            envelope = HttpResponse(error.response->statusCode, QStringLiteral("请求异常"));
            break;
        case HttpError::Kind::other:
            envelope = error.socketFailure ? HttpResponse(-6, QStringLiteral("网络未连接"))
                                           : HttpResponse(-1, QStringLiteral("请求异常"));
            break;
    }
    error.response->envelope = envelope;
    co_return error;
}
