#pragma once

#include <login/repository/login_state.h>

#include <QCoroTask>
#include <QMap>
#include <QPointer>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

enum class LinkType { h5, native, app };

// What an "openNas" link asks for.
struct LinkToResult
{
    LinkType type = LinkType::native;
    std::optional<QString> path;
    std::optional<QString> redirectURL;
    std::optional<QVariantMap> args;

    // A module route: its path contains "/".
    bool isNative() const;
    // A web page: an http or https address only.
    bool isH5() const;
    // Another app: an address that parses as a URI.
    bool isApp() const;
    static bool matchPath(const std::optional<QString> &path);
    static bool matchURL(const QString &url);
    QString toString() const;
};

// Opens one native path for the user of the link; its handler answers true, false or nothing.
class NativePathRouter
{
public:
    using Handler =
        std::function<QCoro::Task<QVariant>(QString path, std::optional<QVariantMap> args, QPointer<LoginState> login)>;

    NativePathRouter(QString path, Handler handler) : m_path(std::move(path)), m_handler(std::move(handler)) {}
    QCoro::Task<QVariant> handleRoute(std::optional<QVariantMap> args, QPointer<LoginState> login);
    const QString &path() const { return m_path; }

private:
    QString m_path;
    Handler m_handler;
};

/**
 * Parses and runs the module's "openNas" links (hosts "openNative", "openH5", "openApp"; scheme and
 * host compared without regard to case): a native path opens through its router, by default as a
 * route of the table, so its gates apply; a web page opens only at an http or https address; another
 * app is asked of the host with "open_schema_app". A link that does not parse does nothing.
 */
class LinkToHandleProxy
{
public:
    static LinkToHandleProxy &instance();

    // Answers the handler's answer: a bool, or an invalid value for nothing. The link acts for the
    // login's user, the one of the page it was tapped on.
    QCoro::Task<QVariant> handleLinkTo(std::optional<QString> link, QPointer<LoginState> login);
    static std::optional<LinkToResult> parseLink(const std::optional<QString> &link);

private:
    LinkToHandleProxy();
    NativePathRouter &findRouterIfNotExist(const QString &path);

    std::map<QString, std::unique_ptr<NativePathRouter>> m_routers;
    NativePathRouter::Handler m_defaultHandler;
};
