/*
 * Passes a cancel request down to the transport in use; an absent proxy, token or callback makes
 * it a no-op, and a missing reason reaches the HTTP token as an empty string.
 */
#include "transfer_base/task_cancel_proxy.h"

#include <http/cancel_token.h>

HttpTaskProxy::HttpTaskProxy(CancelToken *cancelToken) : m_cancelToken(cancelToken) {}

void HttpTaskProxy::cancel(const std::optional<QString> &reason)
{
    if (m_cancelToken)
        m_cancelToken->cancel(reason.value_or(QString()));
}

void SMBTaskProxy::cancel(const std::optional<QString> &)
{
    if (cancelCallback)
        cancelCallback(QString());
}

void TaskCancelProxy::cancel(const std::optional<QString> &reason)
{
    if (proxy)
        proxy->cancel(reason);
}
