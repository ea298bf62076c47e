/*
 * Assembles request pipelines from base options and an ordered list of interceptor stages. The
 * constructor makes one pipeline that dio() hands out again and again, while obtainDio() and
 * params() build a new one on each call.
 */
#include "http/dio_provider.h"

#include "http/interceptor/http_logger_interceptor.h"
#include "http/interceptor/http_response_interceptor.h"
#include "http/internal/interceptor/http_error_interceptor.h"
#include "http/internal/interceptor/http_header_interceptor.h"
#include "http/internal/interceptor/http_token_interceptor.h"

DioProvider &DioProvider::instance()
{
    static DioProvider provider;
    return provider;
}

DioProvider::DioProvider()
{
    const QList<std::shared_ptr<HttpInterceptor>> stages{
        std::make_shared<HttpHeaderInterceptor>(), std::make_shared<HttpLoggerInterceptor>(true, true),
        std::make_shared<HttpResponseInterceptor>(), std::make_shared<HttpTokenInterceptor>(),
        std::make_shared<HttpErrorInterceptor>()};
    // baseOptions already holds its defaults here, since members are initialized before the
    // constructor body runs.
    m_dio = std::make_shared<HttpPipeline>(baseOptions, stages);
}

std::shared_ptr<HttpPipeline> DioProvider::obtainDio(bool printRequestBody) const
{
    // The stages are made anew for each call, so these pipelines share no stage object with dio()
    // or with each other.
    const QList<std::shared_ptr<HttpInterceptor>> stages{
        std::make_shared<HttpHeaderInterceptor>(), std::make_shared<HttpLoggerInterceptor>(printRequestBody, false),
        std::make_shared<HttpResponseInterceptor>(), std::make_shared<HttpTokenInterceptor>(),
        std::make_shared<HttpErrorInterceptor>()};
    return std::make_shared<HttpPipeline>(baseOptions, stages);
}

std::shared_ptr<HttpPipeline> DioProvider::params()
{
    const QList<std::shared_ptr<HttpInterceptor>> stages{
        std::make_shared<HttpHeaderInterceptor>(), std::make_shared<HttpLoggerInterceptor>(true, true),
        std::make_shared<HttpTokenInterceptor>(), std::make_shared<HttpErrorInterceptor>()};
    // Built on fresh BaseOptions, so a change to the provider's baseOptions does not reach these
    // pipelines.
    return std::make_shared<HttpPipeline>(BaseOptions(), stages);
}
