#pragma once

#include "http/interceptor/http_interceptor.h"

// Puts the module's seven headers on every request, in a fixed order, over any value set before;
// the two tokens are those of the login state the request was made for, none when it was made for
// none.
class HttpHeaderInterceptor : public HttpInterceptor
{
public:
    QCoro::Task<RequestStep> onRequest(RequestOptions options) override;
};
