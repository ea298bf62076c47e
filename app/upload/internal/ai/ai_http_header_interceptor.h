#pragma once

#include "upload/internal/ai/upload_ai_entity.h"

#include <http/interceptor/http_interceptor.h>

/**
 * Signs one part's PUT with the headers its instruction carries: "Authorization", the date as
 * "x-amz-Date" (when it carries the "x-amz-date:" prefix, which is dropped) or "Date",
 * "Content-MD5", and "x-amz-limit" only when a rate limit is given. Installed only on that PUT's
 * own client.
 */
class AiHttpHeaderInterceptor : public HttpInterceptor
{
public:
    explicit AiHttpHeaderInterceptor(UploadAiHttpInfo info) : m_info(std::move(info)) {}

    QCoro::Task<RequestStep> onRequest(RequestOptions options) override;

private:
    UploadAiHttpInfo m_info;
};
