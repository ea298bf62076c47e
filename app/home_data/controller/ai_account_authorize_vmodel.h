#pragma once

#include <QString>
#include <QUrl>

#include <optional>

/**
 * The rules of the album sign-in page. The sign-in ends only on the album site's mobile page: same
 * scheme, host, port and path as the success address, and a fragment that is its route or a route
 * below it; a query may follow. An address that merely contains the success address (in a query,
 * on a look-alike host) is not it. A page title that is an address is not shown.
 */
class AiAccountAuthorizeVModel
{
public:
    // The configured success address.
    static QUrl successAddress();
    static bool isSuccessAddress(const QUrl &loaded, const QUrl &success = successAddress());
    // The title to show after a load: the page's title when it says something, else the old one.
    static std::optional<QString> nextTitle(const std::optional<QString> &current, const QString &pageTitle);
};
