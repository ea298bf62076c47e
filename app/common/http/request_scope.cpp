#include "common/http/request_scope.h"

RequestScope::~RequestScope()
{
    m_token.cancel(QStringLiteral("owner closed"));
}
