#pragma once

#include "http/http_types.h"

#include <QCoroTask>

#include <variant>

/**
 * One stage of a client configuration's chain. Each hook sees the request, the answer or the
 * failure in chain order and says how to go on: pass it (possibly changed), answer it, or fail it.
 */
class HttpInterceptor
{
public:
    // RequestOptions: go on; RawResponse: answer at once; HttpError: fail.
    using RequestStep = std::variant<RequestOptions, RawResponse, HttpError>;
    // RawResponse: go on; HttpError: fail (the failure stages run unless it says otherwise).
    using ResponseStep = std::variant<RawResponse, HttpError>;
    // HttpError: go on; RawResponse: answer the caller with it.
    using ErrorStep = std::variant<HttpError, RawResponse>;

    virtual ~HttpInterceptor() = default;

    virtual QCoro::Task<RequestStep> onRequest(RequestOptions options);
    virtual QCoro::Task<ResponseStep> onResponse(RawResponse response);
    virtual QCoro::Task<ErrorStep> onError(HttpError error);
};
