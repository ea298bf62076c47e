/*
 * Passes the request, answer or failure on unchanged, so a derived stage overrides only the hooks
 * it needs.
 */
#include "http/interceptor/http_interceptor.h"

QCoro::Task<HttpInterceptor::RequestStep> HttpInterceptor::onRequest(RequestOptions options)
{
    co_return options;
}

QCoro::Task<HttpInterceptor::ResponseStep> HttpInterceptor::onResponse(RawResponse response)
{
    co_return response;
}

QCoro::Task<HttpInterceptor::ErrorStep> HttpInterceptor::onError(HttpError error)
{
    co_return error;
}
