#pragma once

#include "http/interceptor/http_interceptor.h"

/**
 * Writes every request, answer and failure under the log tag "http", bodies only when asked.
 * Nothing secret reaches the log: token headers, token and password fields, one-time codes,
 * token query values and answers that are themselves a token are masked as "***".
 */
class HttpLoggerInterceptor : public HttpInterceptor
{
public:
    explicit HttpLoggerInterceptor(bool requestBody = true, bool responseBody = true);

    QCoro::Task<RequestStep> onRequest(RequestOptions options) override;
    QCoro::Task<ResponseStep> onResponse(RawResponse response) override;
    QCoro::Task<ErrorStep> onError(HttpError error) override;

    // The masked text of a request body or an answer body of the given request path.
    static QString describeBody(const QVariant &data, const QString &path = {});
    static QString describeAnswer(const QByteArray &body, const QString &path);
    static QString maskedHeaderValue(const QByteArray &name, const QByteArray &value);

private:
    bool m_requestBody;
    bool m_responseBody;
};
