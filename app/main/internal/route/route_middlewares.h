#pragma once

#include <kit/navigator.h>

class LoginState;

#include <functional>
#include <memory>
#include <optional>

/**
 * The route table's middlewares. Gates refuse a route by redirecting it to "/404", which has no
 * entry, so the navigation opens nothing and fails for its caller. The argument readers take a map
 * or the JSON text of one; anything else counts as absent and the defaults apply.
 */

// Sends the route to "/404" when its test answers true. Runs before every other middleware.
class Redirect404Middleware : public kit::RouteMiddleware
{
public:
    explicit Redirect404Middleware(std::function<std::optional<bool>()> test) : m_test(std::move(test)) {}
    int priority() const override { return -1; }
    std::optional<kit::RouteSettings> redirect(const QString &route) override;

private:
    std::function<std::optional<bool>()> m_test;
};

// The gate that keeps sub-accounts out; login answers the user the route is opened for.
std::shared_ptr<Redirect404Middleware> subAccountRedirect404Middleware(std::function<const LoginState *()> login);

// Always opens the folder page at a fixed folder instead.
class FileListRedirectMiddleware : public kit::RouteMiddleware
{
public:
    explicit FileListRedirectMiddleware(QString rootPath) : m_rootPath(std::move(rootPath)) {}
    std::optional<kit::RouteSettings> redirect(const QString &route) override;

private:
    QString m_rootPath;
};

// Builds the folder page with "title" and "initRootPath" of the arguments.
class FileListMiddleware : public kit::RouteMiddleware
{
public:
    kit::PageBuilder onPageBuildStart(kit::PageBuilder page) override;
};

// Builds the shared-space page at "initRootPath" of the arguments, "/homeshare" by default.
class SharedSpaceMiddleware : public kit::RouteMiddleware
{
public:
    kit::PageBuilder onPageBuildStart(kit::PageBuilder page) override;
};

// Builds the search page for "directory" of the arguments; without one it closes the route again.
class FileFindArgumentsExtractMiddle : public kit::RouteMiddleware
{
public:
    kit::PageBuilder onPageBuildStart(kit::PageBuilder page) override;
};

// Builds the account page with the "tag" query parameter (none without one).
class AccountManageMiddleAware : public kit::RouteMiddleware
{
public:
    void onPageCalled(const kit::Route &route) override;
    kit::PageBuilder onPageBuildStart(kit::PageBuilder page) override;

private:
    std::optional<QString> m_tag;
};

// The pages the middlewares build, given the values they read; the route table supplies them.
struct RoutePageFactory
{
    std::function<QWidget *(const kit::Route &, const QString &title, const QString &rootPath)> fileList;
    std::function<QWidget *(const kit::Route &, const QString &rootPath)> sharedSpace;
    std::function<QWidget *(const kit::Route &, const QString &directory)> fileFind;
    std::function<QWidget *(const kit::Route &, const std::optional<QString> &tag)> accountManage;
    // The in-app web page at an http or https address.
    std::function<QWidget *(const kit::Route &, const QString &url)> webView;
    // An empty page for a route that could not be built.
    std::function<QWidget *(const kit::Route &)> empty;

    static RoutePageFactory &instance();
};
