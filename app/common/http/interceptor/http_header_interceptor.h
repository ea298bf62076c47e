#pragma once

#include "common/http/interceptor/http_interceptor.h"

// Puts the module's seven headers on every request, in a fixed order, over any value set before.
class HttpHeaderInterceptor : public HttpInterceptor
{
public:
    QCoro::Task<RequestStep> onRequest(RequestOptions options) override;
};
