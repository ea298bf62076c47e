#pragma once

#include "common/http/cancel_token.h"

/**
 * The requests one owner (a page, a dialog, a view model) has under way: each is sent with token(),
 * and the scope cancels them when it goes with its owner, so no request outlives who asked for it.
 * A chain of requests stops at its next step once the token is cancelled or gone. Held by value.
 * UI thread only.
 */
class RequestScope
{
public:
    RequestScope() = default;
    ~RequestScope();
    RequestScope(const RequestScope &) = delete;
    RequestScope &operator=(const RequestScope &) = delete;

    CancelToken *token() { return &m_token; }

private:
    CancelToken m_token;
};
