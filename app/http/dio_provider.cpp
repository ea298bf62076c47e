#include "http/dio_provider.h"

#include "http/interceptor/http_logger_interceptor.h"
#include "http/interceptor/http_response_interceptor.h"
#include "http/internal/interceptor/http_error_interceptor.h"
#include "http/internal/interceptor/http_header_interceptor.h"
#include "http/internal/interceptor/http_token_interceptor.h"
#include <login/repository/auth_repository.h>

DioProvider &DioProvider::instance()
{
    static DioProvider provider(AuthRepository::instance());
    return provider;
}

DioProvider::DioProvider(AuthRepository &login) : m_login(login)
{
    const QList<std::shared_ptr<HttpInterceptor>> stages{
        std::make_shared<HttpHeaderInterceptor>(m_login), std::make_shared<HttpLoggerInterceptor>(true, true),
        std::make_shared<HttpResponseInterceptor>(), std::make_shared<HttpTokenInterceptor>(m_login),
        std::make_shared<HttpErrorInterceptor>()};
    m_dio = std::make_shared<HttpPipeline>(baseOptions, stages);
}

std::shared_ptr<HttpPipeline> DioProvider::obtainDio(bool printRequestBody) const
{
    const QList<std::shared_ptr<HttpInterceptor>> stages{
        std::make_shared<HttpHeaderInterceptor>(m_login),
        std::make_shared<HttpLoggerInterceptor>(printRequestBody, false), std::make_shared<HttpResponseInterceptor>(),
        std::make_shared<HttpTokenInterceptor>(m_login), std::make_shared<HttpErrorInterceptor>()};
    return std::make_shared<HttpPipeline>(baseOptions, stages);
}

std::shared_ptr<HttpPipeline> DioProvider::params()
{
    AuthRepository &login = instance().m_login;
    const QList<std::shared_ptr<HttpInterceptor>> stages{
        std::make_shared<HttpHeaderInterceptor>(login), std::make_shared<HttpLoggerInterceptor>(true, true),
        std::make_shared<HttpTokenInterceptor>(login), std::make_shared<HttpErrorInterceptor>()};
    return std::make_shared<HttpPipeline>(BaseOptions(), stages);
}
