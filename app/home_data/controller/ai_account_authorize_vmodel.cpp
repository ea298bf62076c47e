/*
 * Decides when the album sign-in has reached its end page and which title to show meanwhile.
 * Addresses are compared part by part, so text that only resembles the success address doesn't
 * match.
 */
#include "home_data/controller/ai_account_authorize_vmodel.h"

#include <core/config/config.h>

#include <QRegularExpression>

QUrl AiAccountAuthorizeVModel::successAddress()
{
    return QUrl(Config::albumSignInSuccessUrl());
}

bool AiAccountAuthorizeVModel::isSuccessAddress(const QUrl &loaded, const QUrl &success)
{
    if (!loaded.isValid() || !success.isValid())
        return false;
    if (loaded.scheme().compare(success.scheme(), Qt::CaseInsensitive) != 0)
        return false;
    if (loaded.host().compare(success.host(), Qt::CaseInsensitive) != 0)
        return false;
    // An address that leaves its port out equals one that spells out the default, such as 443 for
    // https.
    const int defaultPort = success.scheme() == QLatin1String("https") ? 443 : 80;
    if (loaded.port(defaultPort) != success.port(defaultPort))
        return false;
    if (loaded.path() != success.path())
        return false;
    // The site routes in its fragment: "#/mobile", or a route below it, with or without a query.
    const QString route = success.fragment();
    const QString fragment = loaded.fragment();
    // A success address without a fragment accepts whatever fragment was loaded.
    if (route.isEmpty())
        return true;
    // The separator is part of the match: for route "/mobile", "/mobile/a" and "/mobile?a=1" pass,
    // "/mobiles" doesn't.
    return fragment == route || fragment.startsWith(route + QLatin1Char('/')) ||
           fragment.startsWith(route + QLatin1Char('?'));
}

std::optional<QString> AiAccountAuthorizeVModel::nextTitle(const std::optional<QString> &current,
                                                           const QString &pageTitle)
{
    static const QRegularExpression address(QStringLiteral("^http[s]?://"));
    if (pageTitle.isEmpty() || pageTitle == current || address.match(pageTitle).hasMatch())
        return current;
    return pageTitle;
}
