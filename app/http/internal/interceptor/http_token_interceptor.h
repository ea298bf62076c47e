#pragma once

#include "http/interceptor/http_interceptor.h"
#include "http/internal/async_serial_queue.h"

#include <QList>
#include <QPointer>

#include <memory>
#include <optional>

class HttpPipeline;
class LoginState;

/**
 * Keeps the token header current and renews an expired login. Outgoing requests are never held:
 * each gets the access token of the login state it was made for (none when made for none); a refresh renews that state
 * only, and a request whose user has gone is neither renewed nor sent again. Answers with code 1010 are examined one
 * at a time in arrival order: the first refreshes the token pair and sends its request again with the new token,
 * while the expired answers behind it wait; a 1010 for a request that left with a token since replaced is sent again
 * with the current token without another refresh. Every other answer passes at once, never behind a refresh. The
 * refresh has a deadline of its own (setRefreshDeadlineMs), after which it fails as a refresh that could not be made.
 * The repeated request's own answer bypasses this queue (it answers the waiting caller directly), so a refresh never
 * waits on itself; a repeat that is answered 1010 again is handed to the caller as it is. A refresh that fails ends
 * every expired answer that waited for it, as they are: none of them tries again. A refreshed token is kept only when
 * it could go out in a request head as it is (usableToken); otherwise the refresh counts as failed and the stored
 * pair stays.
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

    // The longest token kept: a header line of it stays well within the 8 KiB a server such as
    // nginx reads for one.
    static constexpr qsizetype kMaxTokenLength = 4096;
    // A token that can go out as a header value as it is: not empty, at most kMaxTokenLength
    // characters, visible ASCII only (no space, no control character, no line break).
    static bool usableToken(const QString &token);

private:
    // A refresh that failed, for the answers that waited for it: the state it was for, the access
    // token that state had then, and the count of refreshes ended when it ended.
    struct FailedRefresh
    {
        QPointer<LoginState> state;
        QByteArray token;
        quint64 endedAs = 0;
    };

    // The new access token of `state`, or none when the refresh could not give one or the state
    // ended meanwhile.
    QCoro::Task<std::optional<QString>> refreshToken(QPointer<LoginState> state);
    // The refresh itself, for refreshToken().
    QCoro::Task<std::optional<QString>> renew(QPointer<LoginState> state);

    AsyncSerialQueue m_responses;
    std::shared_ptr<HttpPipeline> m_refreshClient;
    quint64 m_refreshesEnded = 0;
    QList<FailedRefresh> m_failedRefreshes;  // the last one of each state
};
