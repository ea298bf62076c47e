#pragma once

#include <QString>

#include <optional>
#include <string>

/**
 * Which redirects of a source the proxy follows: only those to the same origin (scheme, host and
 * port), at most a few in a row. A source that could send the proxy elsewhere could make it read
 * a local service and hand that to whoever asked.
 */
class QZVTRedirectPolicy
{
public:
    static constexpr int kMaxRedirects = 5;

    struct Hop
    {
        QString url;         // the next address, escaped
        std::string target;  // its request target ("/path?query")
    };

    static bool isRedirect(int status);
    // Where a redirect of the answer to `url` leads, when it stays on the same origin.
    static std::optional<Hop> follow(const QString &url, const std::string &location);
};
