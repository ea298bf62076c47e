/*
 * Resolves a redirect's location against the address that sent it and yields the next hop only if
 * the origin stays the same.
 */
#include "QZVideoTransformer/qzvt_redirect_policy.h"

#include <QUrl>

namespace {

int defaultPort(const QString &scheme)
{
    return scheme == QLatin1String("https") ? 443 : 80;
}

}  // namespace

bool QZVTRedirectPolicy::isRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::optional<QZVTRedirectPolicy::Hop> QZVTRedirectPolicy::follow(const QString &url, const std::string &location)
{
    const QUrl base(url);
    const QUrl next = base.resolved(QUrl(QString::fromStdString(location)));
    const QString scheme = base.scheme().toLower();
    // A port left out counts as the scheme's default, so for http an explicit 80 equals none. User
    // info in the location is refused even on the same origin.
    if (!base.isValid() || !next.isValid() || next.scheme().toLower() != scheme ||
        next.host().toLower() != base.host().toLower() ||
        next.port(defaultPort(scheme)) != base.port(defaultPort(scheme)) || !next.userInfo().isEmpty())
        return std::nullopt;
    Hop hop;
    hop.url = next.toString(QUrl::FullyEncoded);
    QString target = next.path(QUrl::FullyEncoded);
    // A request target needs a path: a bare host with a query becomes "/?query".
    if (target.isEmpty())
        target = QStringLiteral("/");
    if (next.hasQuery())
        target += QLatin1Char('?') + next.query(QUrl::FullyEncoded);
    hop.target = target.toStdString();
    return hop;
}
