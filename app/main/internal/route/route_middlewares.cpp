/*
 * Turns route calls into redirects or pages. The redirect classes answer before a page is built,
 * either with "/404" or with the folder page at a fixed root. The build classes ignore the page
 * builder they are handed and return their own, which reads the route's arguments when it runs and
 * passes the values to the callbacks held by RoutePageFactory. Those callbacks have to be set
 * before such a builder runs.
 */
#include "main/internal/route/route_middlewares.h"

#include "main/internal/route/route_gates.h"
#include <core/config/config.h>
#include <core/json/safety_json.h>
#include <core/logger/log.h>
#include <widget/global.h>

#include <QTimer>

namespace {
std::optional<QString> textOf(const QVariantMap &map, const char *key)
{
    const QVariant v = map.value(QString::fromLatin1(key));
    // Only a real string counts: a number or a missing key gives nullopt, while an empty string is
    // kept and so does not trigger the callers' defaults.
    if (v.typeId() == QMetaType::QString)
        return v.toString();
    return std::nullopt;
}

std::optional<QString> rootPathArgument(const kit::Route &route)
{
    const auto map = safetyParseMap(route.arguments);
    const auto root = map ? textOf(*map, "initRootPath") : std::nullopt;
    Log::shared().info(QStringLiteral("fileOp"), QStringLiteral("invoke.onPageBuildStart initRootPath: ") +
                                                     root.value_or(QStringLiteral("null")));
    return root;
}
}  // namespace

RoutePageFactory &RoutePageFactory::instance()
{
    static RoutePageFactory factory;
    return factory;
}

// A missing test and a test that answers nullopt both let the route through; only a definite true
// redirects.
std::optional<kit::RouteSettings> Redirect404Middleware::redirect(const QString &route)
{
    Q_UNUSED(route)
    if (m_test && m_test().value_or(false))
        return kit::RouteSettings{QStringLiteral("/404"), {}};
    return std::nullopt;
}

// The login getter is called anew for each redirect check, so the gate judges the user of that
// moment and not the one present when the route table was built.
std::shared_ptr<Redirect404Middleware> subAccountRedirect404Middleware(std::function<const LoginState *()> login)
{
    return std::make_shared<Redirect404Middleware>(
        [login = std::move(login)]() -> std::optional<bool> { return RouteGates::refuseSubAccount(login()); });
}

// The arguments of the original call are not passed on. The folder page receives initRootPath
// alone, so its title falls back to the product name.
std::optional<kit::RouteSettings> FileListRedirectMiddleware::redirect(const QString &route)
{
    Q_UNUSED(route)
    return kit::RouteSettings{QStringLiteral("/filelist"), QVariantMap{{QStringLiteral("initRootPath"), m_rootPath}}};
}

kit::PageBuilder FileListMiddleware::onPageBuildStart(kit::PageBuilder page)
{
    Q_UNUSED(page)
    return [](const kit::Route &route) -> QWidget * {
        const auto map = safetyParseMap(route.arguments);
        const auto title = map ? textOf(*map, "title") : std::nullopt;
        const auto root = rootPathArgument(route);
        return RoutePageFactory::instance().fileList(route, title.value_or(Config::productName()),
                                                     root.value_or(QStringLiteral("/")));
    };
}

kit::PageBuilder SharedSpaceMiddleware::onPageBuildStart(kit::PageBuilder page)
{
    Q_UNUSED(page)
    return [](const kit::Route &route) -> QWidget * {
        const auto root = rootPathArgument(route);
        Log::shared().info(QStringLiteral("fileOp"), QStringLiteral("invoke.onPageBuildStart initRootPath: ") +
                                                         root.value_or(QStringLiteral("null")));
        return RoutePageFactory::instance().sharedSpace(route, root.value_or(QStringLiteral("/homeshare")));
    };
}

kit::PageBuilder FileFindArgumentsExtractMiddle::onPageBuildStart(kit::PageBuilder page)
{
    Q_UNUSED(page)
    return [](const kit::Route &route) -> QWidget * {
        // Only a map keyed by text counts; a JSON text or anything else has no folder.
        std::optional<QString> directory;
        // The type is checked first because, unlike the other readers here, this one does not
        // parse JSON text.
        if (route.arguments.typeId() == QMetaType::QVariantMap)
            directory = textOf(route.arguments.toMap(), "directory");
        // A host's route text ("/file/find?directory=/照片") carries it as a query parameter.
        if (!directory && route.parameters.contains(QStringLiteral("directory")))
            directory = route.parameters.value(QStringLiteral("directory"));
        if (directory)
            return RoutePageFactory::instance().fileFind(route, *directory);
        Log::shared().info(QStringLiteral("fileFind"),
                           QStringLiteral("open FileFind page error with param.directory is null"));
        // The route is pushed once built; step back from it on the loop.
        QTimer::singleShot(0, [id = route.id] {
            // By the time the timer fires another page may be on top, so the id is compared first
            // and only this route is popped.
            kit::Navigator *navigator = Global::navigatorKey().currentState();
            if (navigator && navigator->currentRoute().id == id)
                navigator->maybePop();
        });
        return RoutePageFactory::instance().empty(route);
    };
}

// Has to run before onPageBuildStart, which copies the tag. A call without a tag clears the one
// left by an earlier call.
void AccountManageMiddleAware::onPageCalled(const kit::Route &route)
{
    const auto it = route.parameters.constFind(QStringLiteral("tag"));
    m_tag = it == route.parameters.cend() ? std::nullopt : std::optional<QString>(*it);
}

kit::PageBuilder AccountManageMiddleAware::onPageBuildStart(kit::PageBuilder page)
{
    Q_UNUSED(page)
    return [tag = m_tag](const kit::Route &route) -> QWidget * {
        return RoutePageFactory::instance().accountManage(route, tag);
    };
}
