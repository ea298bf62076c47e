#include "http/internal/interceptor/http_token_interceptor.h"

#include "http/dio_provider.h"
#include "http/http_pipeline.h"
#include "http/interceptor/http_logger_interceptor.h"
#include "http/interceptor/http_response_interceptor.h"
#include "http/internal/async_serial_queue.h"
#include "http/internal/http_servers.h"
#include "http/internal/interceptor/http_header_interceptor.h"
#include <core/config/config.h>
#include <core/logger/log.h>
#include <login/repository/area_lbs_manager.h>
#include <login/model/auth_info.h>
#include <login/repository/login_state.h>

#include <QList>
#include <QTimer>

HttpTokenInterceptor::HttpTokenInterceptor() = default;
HttpTokenInterceptor::~HttpTokenInterceptor() = default;

QString HttpTokenInterceptor::refreshUrl()
{
    if (Config::isProduction()) {
        const QString base = HttpServers::lbsProduction();
        return base + pathAfterBase(base, QStringLiteral("/nas/lbs/smarthome/oauth/token"));
    }
    const QString base = HttpServers::regionalWeb();
    return base + pathAfterBase(base, QStringLiteral("/nas/smarthome/oauth/token"));
}

QCoro::Task<HttpInterceptor::RequestStep> HttpTokenInterceptor::onRequest(RequestOptions options)
{
    // The state the request was made for, kept also when it is sent again after a refresh; a
    // request made for none carries no token.
    const LoginState *state = options.sendingFor();
    const QByteArray current = state ? state->accessToken().toUtf8() : QByteArray();
    if (options.header(tokenHeader) != current)
        options.setHeader(tokenHeader, current);
    co_return options;
}

namespace {
// A refresh that failed: the login state it was for and the access token that state had then.
struct FailedRefresh
{
    QPointer<LoginState> state;
    QByteArray token;
};

// What every token stage shares, whichever client an expired answer came through: their
// answers take one turn, so one login's refresh token is never spent twice at once, and a
// failed refresh is known to all of them.
struct SharedRefreshes
{
    AsyncSerialQueue responses;
    QList<FailedRefresh> failed;  // the last one of each state

    bool hasFailed(const LoginState *state, const QByteArray &token) const
    {
        for (const FailedRefresh &f : failed)
            if (f.state == state && f.token == token)
                return true;
        return false;
    }
};

SharedRefreshes &shared()
{
    static SharedRefreshes refreshes;
    return refreshes;
}

int s_refreshDeadlineMs = HttpTokenInterceptor::kRefreshDeadlineMs;
}  // namespace

QCoro::Task<HttpInterceptor::ResponseStep> HttpTokenInterceptor::onResponse(RawResponse response)
{
    // Only an answer that needs the renewed token waits for a refresh; every other one goes on at
    // once, whatever the token server is doing.
    if (response.request.isRepeat || !response.envelope || response.envelope->code != 1010)
        co_return response;
    // The user the request went out for has gone: nothing is renewed, and the request is never
    // sent again with the token of whoever signed in since.
    const QPointer<LoginState> state = response.request.sendingFor();
    if (!state)
        co_return response;
    const QByteArray sent = response.request.header(tokenHeader);
    // A refresh already failed for the token this answer would be sent again with: it ends with
    // that failure at once, however long after the failure it arrived.
    if (renewalFailed(state, sent))
        co_return response;
    auto turn = co_await shared().responses.acquire();
    if (!state)
        co_return response;

    // Answers of requests sent with an expired token queue up here; the first one renews the
    // token, and the others, like any answer to a token older than the stored one, are only sent
    // again with the stored one.
    if (renewalFailed(state, sent))
        co_return response;
    std::optional<QString> token;
    const QString current = state->accessToken();
    if (!current.isEmpty() && sent != current.toUtf8())
        token = current;
    else
        token = co_await refreshToken(state);
    if (!token || token->isEmpty() || !state || state->ended())
        co_return response;

    RequestOptions again = response.request;
    again.setHeader(tokenHeader, token->toUtf8());
    again.isRepeat = true;
    const HttpOutcome outcome = co_await DioProvider::instance().dio()->fetch(again);
    if (const auto *answer = std::get_if<RawResponse>(&outcome))
        co_return *answer;
    Log::shared().warning(QStringLiteral("http"), QStringLiteral("request repeated after a token refresh failed"));
    co_return response;
}

bool HttpTokenInterceptor::renewalFailed(const LoginState *state, const QByteArray &sent)
{
    // The token the answer would go out with again: the stored one, or the one it carried when
    // the state holds none.
    const QString current = state->accessToken();
    return shared().hasFailed(state, current.isEmpty() ? sent : current.toUtf8());
}

void HttpTokenInterceptor::setRefreshDeadlineMs(int ms)
{
    s_refreshDeadlineMs = ms;
}

QCoro::Task<std::optional<QString>> HttpTokenInterceptor::refreshToken(QPointer<LoginState> state)
{
    if (!state)
        co_return std::nullopt;
    // However it ends, it ends for every answer that expired under the same token; a failure is
    // kept for them, those that wait behind it and those still to come.
    const QByteArray tokenBefore = state->accessToken().toUtf8();
    std::optional<QString> renewed = co_await renew(state);
    if (!renewed) {
        shared().failed.removeIf(
            [&state](const FailedRefresh &failed) { return !failed.state || failed.state == state; });
        if (state)
            shared().failed.append({state, tokenBefore});
    }
    co_return renewed;
}

QCoro::Task<std::optional<QString>> HttpTokenInterceptor::renew(QPointer<LoginState> state)
{
    const std::optional<AuthInfo> old = state->authInfo();
    const QString refresh = old && old->refreshToken ? *old->refreshToken : QString();
    if (refresh.isEmpty())
        co_return std::nullopt;

    if (!m_refreshClient) {
        const QList<std::shared_ptr<HttpInterceptor>> stages{std::make_shared<HttpHeaderInterceptor>(),
                                                             std::make_shared<HttpLoggerInterceptor>(),
                                                             std::make_shared<HttpResponseInterceptor>()};
        m_refreshClient = std::make_shared<HttpPipeline>(BaseOptions(), stages);
    }
    FormData form;
    form.add(QStringLiteral("refreshToken"), refresh);
    form.add(QStringLiteral("mobile"), old->mobile.value_or(QString()));
    form.add(QStringLiteral("areaNo"), AreaLbsManager::instance().areaNo.value_or(QString()));
    RequestOptions options;
    options.method = HttpMethod::post;
    options.path = refreshUrl();
    options.data = QVariant::fromValue(form);
    options.madeFor(state.data());
    options.connectTimeoutMs = m_refreshClient->options().connectTimeoutMs;
    options.sendTimeoutMs = m_refreshClient->options().sendTimeoutMs;
    // The answers of expired requests wait for this one: it ends by its own deadline, however the
    // token server trickles its answer.
    CancelToken deadline;
    QTimer deadlineTimer;
    deadlineTimer.setSingleShot(true);
    QObject::connect(&deadlineTimer, &QTimer::timeout, &deadline,
                     [&deadline] { deadline.cancel(QStringLiteral("token refresh timed out")); });
    deadlineTimer.start(s_refreshDeadlineMs);
    options.cancelToken = &deadline;
    Log::shared().info(QStringLiteral("http"), QStringLiteral("access token expired, refreshing"));
    const HttpOutcome outcome = co_await m_refreshClient->fetch(options);
    deadlineTimer.stop();
    if (deadline.isCancelled())
        Log::shared().warning(QStringLiteral("http"),
                              QStringLiteral("token refresh timed out after %1 ms").arg(s_refreshDeadlineMs));

    // The answer belongs to a user who has signed out meanwhile: nobody takes the new pair.
    if (!state || state->ended())
        co_return std::nullopt;
    const auto *answer = std::get_if<RawResponse>(&outcome);
    if (!answer || answer->statusCode != 200 || !answer->envelope || !answer->envelope->isSuccess())
        co_return std::nullopt;
    const std::optional<QVariantMap> data = answer->envelope->dataMap();
    if (!data || data->isEmpty())
        co_return std::nullopt;
    Decoded<AuthInfo> fresh = AuthInfo::fromJson(*data);
    if (!fresh.ok()) {
        Log::shared().warning(QStringLiteral("http"),
                              QStringLiteral("token refresh answer unreadable: ") + fresh.error);
        co_return std::nullopt;
    }
    // A token goes out as a header value as it is: an access token that could not (empty, a line
    // break, a megabyte) would erase the pair that still works, or leave every later request
    // without one. A refresh token only has to fit a form field and the settings.
    const std::optional<AuthInfo> info = AuthInfo::refreshedOver(*fresh.value, state->authInfo());
    if (!info) {
        Log::shared().warning(QStringLiteral("http"),
                              QStringLiteral("token refresh answer refused: an access token unfit to send"));
        co_return std::nullopt;
    }
    if (fresh.value->refreshToken && info->refreshToken != fresh.value->refreshToken)
        Log::shared().warning(
            QStringLiteral("http"),
            QStringLiteral("token refresh answer's refresh token unfit to keep: the current one stays"));
    state->setAuthInfo(info);
    Log::shared().info(QStringLiteral("http"), QStringLiteral("access token refreshed"));
    co_return info->accessToken;
}
