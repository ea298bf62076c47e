#pragma once

#include "http/interceptor/http_interceptor.h"
#include "http/internal/async_serial_queue.h"

#include <memory>
#include <optional>

class AuthRepository;
class HttpPipeline;

/**
 * Keeps the token header current and renews an expired login of the login state it was built
 * with. Outgoing requests are never held: each gets that state's access token at once. Answers are examined one at a
 * time in arrival order: an answer with code 1010 refreshes the token pair and sends its request again with the new
 * token, while the answers behind it wait; a 1010 for a request that left with a token since replaced is sent again
 * with the current token without another refresh. The repeated request's own answer bypasses this queue (it answers the
 * waiting caller directly), so a refresh never waits on itself; a repeat that is answered 1010 again is handed to the
 * caller as it is.
 */
class HttpTokenInterceptor : public HttpInterceptor
{
public:
    explicit HttpTokenInterceptor(AuthRepository &login);
    ~HttpTokenInterceptor() override;

    const QByteArray tokenHeader = "X-NAS-SDKTOKEN";

    QCoro::Task<RequestStep> onRequest(RequestOptions options) override;
    QCoro::Task<ResponseStep> onResponse(RawResponse response) override;

    // The refresh endpoint for the current environment.
    static QString refreshUrl();

private:
    // The new access token, or none when the refresh could not give one.
    QCoro::Task<std::optional<QString>> refreshToken();

    AuthRepository &m_login;
    AsyncSerialQueue m_responses;
    std::shared_ptr<HttpPipeline> m_refreshClient;
};
