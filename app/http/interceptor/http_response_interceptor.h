#pragma once

#include "http/interceptor/http_interceptor.h"

/**
 * Turns a 200 answer into the envelope: a JSON object becomes HttpResponse::fromJson (934 loses its
 * message), no body becomes success without data, a body that is not a JSON object becomes -2
 * "响应数据解析失败" and goes straight to the caller. Any other status fails with the answer
 * attached, for the failure stages to judge.
 */
class HttpResponseInterceptor : public HttpInterceptor
{
public:
    QCoro::Task<ResponseStep> onResponse(RawResponse response) override;
};
