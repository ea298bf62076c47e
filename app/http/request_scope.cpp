/*
 * Ends a scope in two steps: continuations are barred at once, while the token is cancelled and
 * deleted from the event loop, or directly when no application object exists.
 */
#include "http/request_scope.h"

#include <QCoreApplication>
#include <QMetaObject>

RequestScope::RequestScope() : m_token(new CancelToken) {}

RequestScope::~RequestScope()
{
    m_alive.reset();
    CancelToken *token = m_token;
    const auto cancel = [token] {
        token->cancel(QStringLiteral("owner closed"));
        delete token;
    };
    if (QCoreApplication::instance())
        QMetaObject::invokeMethod(token, cancel, Qt::QueuedConnection);
    else
        cancel();
}
