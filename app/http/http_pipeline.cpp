#include "http/http_pipeline.h"

HttpPipeline::HttpPipeline(BaseOptions options, QList<std::shared_ptr<HttpInterceptor>> interceptors)
    : m_options(std::move(options)), m_interceptors(std::move(interceptors))
{
}

QCoro::Task<HttpOutcome> HttpPipeline::fetch(RequestOptions options)
{
    const auto self = shared_from_this();  // the chain outlives any one caller
    const auto chain = m_interceptors;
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
