#include "http/http_pipeline.h"

#include "http/internal/http_transport.h"

#include <login/repository/login_state.h>

namespace {
// Made for a login state that has ended since.
bool loginEnded(const RequestOptions &options)
{
    return options.hasLoginState && !options.sendingFor();
}

// A request that must not leave: to no server (it would go wherever the bare path leads), or for a
// user whose login state has ended (it would carry no token, or another user's).
std::optional<HttpError> refusal(const RequestOptions &options)
{
    const bool ended = loginEnded(options);
    if (!ended) {
        const QUrl url = options.uri();
        if (!url.host().isEmpty() && (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https")))
            return std::nullopt;
    }
    // Built only for a refusal: every request passes here twice.
    HttpError error;
    error.request = options;
    RawResponse none;
    none.request = options;
    if (ended) {
        error.kind = HttpError::Kind::cancel;
        error.cancelReason = QStringLiteral("login ended");
        error.message = QStringLiteral("request refused: the login state it was made for has ended");
        none.envelope = HttpResponse(-4, QStringLiteral("登录已失效"));
    } else {
        error.message = QStringLiteral("request refused: no server address");
        none.envelope = HttpResponse(-1, QStringLiteral("请求异常"));
    }
    error.response = none;
    return error;
}
}  // namespace

HttpPipeline::HttpPipeline(BaseOptions options, QList<std::shared_ptr<HttpInterceptor>> interceptors)
    : m_options(std::move(options)), m_interceptors(std::move(interceptors))
{
}

QCoro::Task<HttpOutcome> HttpPipeline::fetch(RequestOptions options)
{
    const auto self = shared_from_this();  // the chain outlives any one caller
    const auto chain = m_interceptors;
    // An ended login goes no further; both are asked again after the stages, which may suspend
    // and build the address.
    if (loginEnded(options))
        co_return co_await runErrors(*refusal(options));
    for (const auto &stage : chain) {
        auto step = co_await stage->onRequest(std::move(options));
        if (auto *next = std::get_if<RequestOptions>(&step)) {
            options = std::move(*next);
        } else if (auto *answer = std::get_if<RawResponse>(&step)) {
            co_return std::move(*answer);
        } else {
            co_return co_await runErrors(std::get<HttpError>(std::move(step)));
        }
    }

    if (std::optional<HttpError> refused = refusal(options))
        co_return co_await runErrors(std::move(*refused));
    HttpOutcome outcome = co_await HttpTransport::send(std::move(options));
    if (auto *error = std::get_if<HttpError>(&outcome))
        co_return co_await runErrors(std::move(*error));

    RawResponse response = std::get<RawResponse>(std::move(outcome));
    for (const auto &stage : chain) {
        auto step = co_await stage->onResponse(std::move(response));
        if (auto *next = std::get_if<RawResponse>(&step))
            response = std::move(*next);
        else
            co_return co_await runErrors(std::get<HttpError>(std::move(step)));
    }
    co_return response;
}

QCoro::Task<HttpOutcome> HttpPipeline::runErrors(HttpError error)
{
    if (error.skipErrorStages)
        co_return error;
    const auto self = shared_from_this();
    const auto chain = m_interceptors;
    for (const auto &stage : chain) {
        auto step = co_await stage->onError(std::move(error));
        if (auto *answer = std::get_if<RawResponse>(&step))
            co_return std::move(*answer);
        error = std::get<HttpError>(std::move(step));
    }
    co_return error;
}
