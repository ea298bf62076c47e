#pragma once

#include "http/interceptor/http_interceptor.h"

/**
 * Gives every failure that carries no envelope yet the envelope of its kind: -4 cancelled,
 * -5 any time-out, the HTTP status for a bad status, -6 for a broken or refused connection,
 * -1 "请求异常" otherwise. Logs each failure under "http".
 */
class HttpErrorInterceptor : public HttpInterceptor
{
public:
    QCoro::Task<ErrorStep> onError(HttpError error) override;
};
