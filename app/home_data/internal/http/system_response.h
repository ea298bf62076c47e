#pragma once

#include <http/http_response.h>

#include <optional>

// An answer of the system requests: the HTTP answer as it came, and its data decoded when the
// answer succeeded and carried what was asked for.
template <typename T>
struct SystemResponse
{
    HttpResponse response;
    std::optional<T> data;

    bool isSuccess() const { return response.isSuccess() && data.has_value(); }
};
