#pragma once

#include "http/http_transfer.h"
#include "http/interceptor/http_interceptor.h"

#include <QList>

#include <memory>

/**
 * One client configuration: base options and an ordered chain of stages in front of the
 * transport. Request hooks run in chain order; an answer runs the response hooks in chain order;
 * a failure (from the transport, a request hook or a response hook) runs the failure hooks in chain
 * order unless it is marked to skip them. A failure hook that answers ends the chain.
 */
class HttpPipeline : public std::enable_shared_from_this<HttpPipeline>
{
public:
    HttpPipeline(BaseOptions options, QList<std::shared_ptr<HttpInterceptor>> interceptors);

    const BaseOptions &options() const { return m_options; }
    const QList<std::shared_ptr<HttpInterceptor>> &interceptors() const { return m_interceptors; }

    QCoro::Task<HttpOutcome> fetch(RequestOptions options);

private:
    QCoro::Task<HttpOutcome> runErrors(HttpError error);

    BaseOptions m_options;
    QList<std::shared_ptr<HttpInterceptor>> m_interceptors;
};
