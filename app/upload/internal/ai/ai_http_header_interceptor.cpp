/*
 * Puts the signed values of one part's instruction on the request and passes it on; absent ones
 * become empty headers, except the rate limit, which is left out.
 */
#include "upload/internal/ai/ai_http_header_interceptor.h"

QCoro::Task<HttpInterceptor::RequestStep> AiHttpHeaderInterceptor::onRequest(RequestOptions options)
{
    options.setHeader("Authorization", m_info.authorization.value_or(QString()).toUtf8());
    const QString date = m_info.date.value_or(QString());
    const QString prefix = QStringLiteral("x-amz-date:");
    // "x-amz-date:T1" is sent as x-amz-Date with "T1"; "T1" alone goes out as Date.
    if (date.contains(prefix))
        options.setHeader("x-amz-Date", QString(date).remove(prefix).toUtf8());
    else
        options.setHeader("Date", date.toUtf8());
    options.setHeader("Content-MD5", m_info.partMD5.value_or(QString()).toUtf8());
    if (m_info.limitrate)
        options.setHeader("x-amz-limit", QStringLiteral("rate=").toUtf8() + m_info.limitrate->toUtf8());
    co_return options;
}
