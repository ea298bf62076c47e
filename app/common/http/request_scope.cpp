/*
 * Cancels the owner's requests through the shared token when the scope is destroyed.
 */
#include "common/http/request_scope.h"

RequestScope::~RequestScope()
{
    m_alive.reset();
    m_token.cancel(QStringLiteral("owner closed"));
}
