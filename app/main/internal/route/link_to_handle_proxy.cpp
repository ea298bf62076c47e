/*
 * Turns an "openNas" link into a typed result and carries it out. parseLink picks the target from
 * the host part, handleLinkTo asks the result which kind of target is complete enough to open, and
 * the matching branch awaits a native router, a web page or the host's plugin. Native paths are
 * looked up in a map of routers: two paths get their own handlers at construction, other paths get
 * a router with the default handler on first use. Handlers answer through a QVariant, where an
 * invalid one means there is nothing to report.
 */
#include "main/internal/route/link_to_handle_proxy.h"

#include "main/internal/route/route_functions.h"
#include <bridge/nas_event_plugin.h>
#include <core/json/safety_json.h>
#include <core/logger/log.h>
#include <core/utils/string_util.h>
#include <login/feature/feature_manager.h>
#include <widget/global.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

namespace {
void hPrint(const QString &message, const QString &error = {})
{
    Log::shared().info(QStringLiteral("fileOp"), message, error);
}

QString argsText(const std::optional<QVariantMap> &args)
{
    if (!args)
        return QStringLiteral("null");
    return QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(*args)).toJson(QJsonDocument::Compact));
}

QCoro::Task<QVariant> openCloudPrintHandler(QString, std::optional<QVariantMap>, QPointer<LoginState> login)
{
    if (FeatureManager::imagePrintIsEnable())
        co_await openCloudPrint(login);
    co_return QVariant();
}

QCoro::Task<QVariant> openExpandVolumeHandler(QString, std::optional<QVariantMap>, QPointer<LoginState> login)
{
    // The page is started without being awaited, so the link completes at once, unlike cloud
    // print, whose handler waits for its task to finish.
    if (login && FeatureManager::expandVolumeIsEnable(login))
        openExpandVolume(login);
    co_return QVariant();
}

// A route of the table: its builder makes the page for the user it decides.
QCoro::Task<QVariant> openRouteHandler(QString path, std::optional<QVariantMap> args, QPointer<LoginState>)
{
    kit::Navigator *navigator = Global::navigatorKey().currentState();
    // Id 0 stands both for a missing navigator and for a route that did not open; either way the
    // link answers false, which differs from the invalid value given after a page was opened and
    // closed.
    const int id = navigator ? navigator->pushNamed(path, args ? QVariant(*args) : QVariant()) : 0;
    if (id == 0) {
        hPrint(QStringLiteral("find no page match path of: ") + path, QStringLiteral("no route opened"));
        co_return QVariant(false);
    }
    // The link's task stays pending for as long as the page is open.
    co_await navigator->waitForPop(id);
    co_return QVariant();
}
}  // namespace

bool LinkToResult::matchPath(const std::optional<QString> &path)
{
    if (!path || path->isEmpty())
        return false;
    // The pattern is not anchored, so one "/" anywhere is enough: "/a/b" and "a/b" match, "ab"
    // does not.
    static const QRegularExpression kPath(QStringLiteral("(/[^/]*)+"));
    return kPath.match(*path).hasMatch();
}

bool LinkToResult::matchURL(const QString &url)
{
    return QUrl(url, QUrl::StrictMode).isValid();
}

bool LinkToResult::isNative() const
{
    return type == LinkType::native && path && matchPath(path);
}

bool LinkToResult::isH5() const
{
    return type == LinkType::h5 && redirectURL && StringUtil::isNetworkURL(*redirectURL);
}

bool LinkToResult::isApp() const
{
    return type == LinkType::app && redirectURL && matchURL(*redirectURL);
}

QString LinkToResult::toString() const
{
    // Indexed by the enum's value, so the order must follow LinkType: h5 is 0, native 1, app 2. A
    // new kind needs its name at the same position.
    static const char *const names[] = {"h5", "native", "app"};
    return QStringLiteral("LinkToResult{type: %1, path: %2, redirectURL: %3, args: %4}")
        .arg(QString::fromLatin1(names[int(type)]), path.value_or(QStringLiteral("null")),
             redirectURL.value_or(QStringLiteral("null")), argsText(args));
}

QCoro::Task<QVariant> NativePathRouter::handleRoute(std::optional<QVariantMap> args, QPointer<LoginState> login)
{
    if (!m_handler)
        co_return QVariant();
    const QString path = m_path;
    co_return co_await m_handler(path, args, login);
}

LinkToHandleProxy &LinkToHandleProxy::instance()
{
    static LinkToHandleProxy proxy;
    return proxy;
}

LinkToHandleProxy::LinkToHandleProxy() : m_defaultHandler(openRouteHandler)
{
    // Keys carry the leading "/", because that is how the path comes out of a parsed link.
    const QString print = QStringLiteral("/cloudPrint");
    const QString expand = QStringLiteral("/expandVolume");
    m_routers[print] = std::make_unique<NativePathRouter>(print, openCloudPrintHandler);
    m_routers[expand] = std::make_unique<NativePathRouter>(expand, openExpandVolumeHandler);
}

NativePathRouter &LinkToHandleProxy::findRouterIfNotExist(const QString &path)
{
    // The lookup inserts an empty pointer for an unknown path, which is then filled, so a second
    // link to the same path reuses the router. Entries are never removed and the router lives on
    // the heap, so the returned reference stays valid while a handler is suspended.
    auto &router = m_routers[path];
    if (!router)
        router = std::make_unique<NativePathRouter>(path, m_defaultHandler);
    return *router;
}

std::optional<LinkToResult> LinkToHandleProxy::parseLink(const std::optional<QString> &link)
{
    if (!link || link->isEmpty())
        return std::nullopt;
    const QUrl url(*link, QUrl::StrictMode);
    if (!url.isValid()) {
        hPrint(QStringLiteral("parse linkTo: ") + *link + QStringLiteral(" failure"), url.errorString());
        return std::nullopt;
    }
    // QUrl stores scheme and host in lower case, so a case-sensitive comparison with "openNas" or
    // "openNative" would never match.
    if (url.scheme().compare(QLatin1String("openNas"), Qt::CaseInsensitive) != 0)
        return std::nullopt;
    const QString host = url.host(QUrl::FullyDecoded);
    const QUrlQuery query(url);
    LinkToResult result;
    if (host.compare(QLatin1String("openNative"), Qt::CaseInsensitive) == 0) {
        result.type = LinkType::native;
        // With host "openNative" and path "/cloudPrint" this yields "/cloudPrint", the key of the
        // print router. With no path it is empty, isNative() is false and nothing opens.
        result.path = url.path(QUrl::FullyDecoded);
        if (query.hasQueryItem(QStringLiteral("args")))
            result.args = safetyParseMap(query.queryItemValue(QStringLiteral("args"), QUrl::FullyDecoded));
    } else if (host.compare(QLatin1String("openH5"), Qt::CaseInsensitive) == 0 ||
               host.compare(QLatin1String("openApp"), Qt::CaseInsensitive) == 0) {
        result.type = host.compare(QLatin1String("openH5"), Qt::CaseInsensitive) == 0 ? LinkType::h5 : LinkType::app;
        // The target must be percent-encoded inside the link: a bare "&" in it would end the query
        // item and cut the address short. Without the item redirectURL stays unset, and neither
        // isH5() nor isApp() holds.
        if (query.hasQueryItem(QStringLiteral("redirectURL")))
            result.redirectURL = query.queryItemValue(QStringLiteral("redirectURL"), QUrl::FullyDecoded);
    } else {
        return std::nullopt;
    }
    return result;
}

QCoro::Task<QVariant> LinkToHandleProxy::handleLinkTo(std::optional<QString> link, QPointer<LoginState> login)
{
    hPrint(QStringLiteral("handle linkTo: ") + link.value_or(QStringLiteral("null")));
    const std::optional<LinkToResult> result = parseLink(link);
    hPrint(QStringLiteral("parse linkTo from: ") + link.value_or(QStringLiteral("null")) + QStringLiteral(" to: ") +
           (result ? result->toString() : QStringLiteral("null")));
    if (!result)
        co_return QVariant();
    // The three checks exclude one another, since each requires its own type.
    if (result->isNative()) {
        hPrint(QStringLiteral("prepare to open native with path: ") + *result->path + QStringLiteral(" and args: ") +
               argsText(result->args));
        const std::optional<QVariantMap> args = result->args;
        co_return co_await findRouterIfNotExist(*result->path).handleRoute(args, login);
    }
    if (result->isH5()) {
        hPrint(QStringLiteral("prepare to open H5 with url: ") + *result->redirectURL);
        const QString url = *result->redirectURL;
        co_return co_await openWebPage(url);
    }
    if (result->isApp()) {
        hPrint(QStringLiteral("prepare to open 3rd-app with url: ") + *result->redirectURL);
        const QString url = *result->redirectURL;
        const auto answer = co_await NasEventPlugin::instance().openNative3rdApp(url);
        // A failed call to the host is reported like a link that did nothing, not as false.
        co_return answer.failed ? QVariant() : QVariant(answer.value);
    }
    // Reached when the link parsed but its path or address was missing or did not pass the check
    // for its type.
    co_return QVariant();
}
