#pragma once

#include "http/interceptor/http_interceptor.h"
#include <QPointer>

#include <memory>
#include <optional>

class HttpPipeline;
class LoginState;

/**
 * Keeps the token header current and renews an expired login. Outgoing requests are never held:
 * each gets the access token of the login state it was made for (none when made for none); a refresh renews that state
 * only, and a request whose user has gone is neither renewed nor sent again. Answers with code 1010 are examined one
 * at a time in arrival order, across every client's token stage: the first refreshes the token pair and sends its
 * request again with the new token, while the expired answers behind it wait; a 1010 for a request that left with a
 * token older than the stored one is sent again with the stored one without another refresh. Every other answer
 * passes at once, never behind a refresh. The refresh has a deadline of its own (setRefreshDeadlineMs), after which it
 * fails as a refresh that could not be made. The repeated request's own answer bypasses this queue (it answers the
 * waiting caller directly), so a refresh never waits on itself; a repeat that is answered 1010 again is handed to the
 * caller as it is. A refresh that fails is one failure for every answer whose request would go out again with the
 * token it was made for: those that waited for it and those that arrive after it end with it at once, and none tries
 * again. A refreshed pair is kept as AuthInfo::refreshedOver says: an access token that could not go out in a request
 * head fails the refresh and the stored pair stays; an unfit refresh token keeps the stored one.
 */
class HttpTokenInterceptor : public HttpInterceptor
{
public:
    HttpTokenInterceptor();
    ~HttpTokenInterceptor() override;

    const QByteArray tokenHeader = "X-NAS-SDKTOKEN";

    QCoro::Task<RequestStep> onRequest(RequestOptions options) override;
    QCoro::Task<ResponseStep> onResponse(RawResponse response) override;

    // The refresh endpoint for the current environment.
    static QString refreshUrl();

    // How long a refresh may take in all, process-wide (tests shorten it).
    static constexpr int kRefreshDeadlineMs = 20000;
    static void setRefreshDeadlineMs(int ms);

private:
    // Whether a refresh already failed for the token that an answer of `state`, whose request
    // carried `sent`, would go out with again.
    static bool renewalFailed(const LoginState *state, const QByteArray &sent);
    // The new access token of `state`, or none when the refresh could not give one or the state
    // ended meanwhile; a failure is kept for the token the state had.
    QCoro::Task<std::optional<QString>> refreshToken(QPointer<LoginState> state);
    // The refresh itself, for refreshToken().
    QCoro::Task<std::optional<QString>> renew(QPointer<LoginState> state);

    std::shared_ptr<HttpPipeline> m_refreshClient;
};
