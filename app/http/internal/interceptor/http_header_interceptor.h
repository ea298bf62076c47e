#pragma once

#include "http/interceptor/http_interceptor.h"

class AuthRepository;

// Puts the module's seven headers on every request, in a fixed order, over any value set before;
// the two tokens are those of the login state current at the time of the request.
class HttpHeaderInterceptor : public HttpInterceptor
{
public:
    explicit HttpHeaderInterceptor(AuthRepository &login) : m_login(login) {}

    QCoro::Task<RequestStep> onRequest(RequestOptions options) override;

private:
    AuthRepository &m_login;
};
