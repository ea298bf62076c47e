#pragma once

#include "kit/completion.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QStackedWidget>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

namespace kit {

// One entry of the navigator's stack, as observers and pages see it.
struct Route
{
    int id = 0;  // unique per push; 0 means "no route"
    QString name;
    QVariant arguments;
    QPointer<QWidget> page;
    // The query parameters of the name it was opened with ("/a?tag=x" gives {"tag": "x"}).
    QMap<QString, QString> parameters;

    bool isValid() const { return id != 0; }
};

// Where a redirect sends a navigation: another route name and the arguments to open it with.
struct RouteSettings
{
    QString name;
    QVariant arguments;
};

using PageBuilder = std::function<QWidget *(const Route &)>;

/**
 * Runs when its route is opened. The middlewares of a route run in ascending priority, equal
 * priorities in list order. The first redirect that answers wins, and the new name is resolved
 * again with its own entry's middlewares. Then, for the resolved entry, the page-called hooks run,
 * the binding, the build-start hooks, and the page is built.
 */
class RouteMiddleware
{
public:
    virtual ~RouteMiddleware() = default;
    virtual int priority() const { return 0; }
    // Another route to go to instead, or nothing to keep this one.
    virtual std::optional<RouteSettings> redirect(const QString &route)
    {
        Q_UNUSED(route)
        return std::nullopt;
    }
    // Sees the route that is about to be built (its query parameters among it).
    virtual void onPageCalled(const Route &route) { Q_UNUSED(route) }
    // Answers the page builder to use in place of the given one.
    virtual PageBuilder onPageBuildStart(PageBuilder page) { return page; }
};

// A named route: its page builder, the binding run before the page is built, and middlewares.
struct GetPage
{
    QString name;
    PageBuilder page;
    std::function<void()> binding;
    QList<std::shared_ptr<RouteMiddleware>> middlewares;
};

class NavigatorObserver
{
public:
    virtual ~NavigatorObserver() = default;
    virtual void didPush(const Route &route, const Route &previous)
    {
        Q_UNUSED(route)
        Q_UNUSED(previous)
    }
    virtual void didPop(const Route &route, const Route &previous)
    {
        Q_UNUSED(route)
        Q_UNUSED(previous)
    }
    virtual void didRemove(const Route &route, const Route &previous)
    {
        Q_UNUSED(route)
        Q_UNUSED(previous)
    }
    virtual void didReplace(const Route &newRoute, const Route &oldRoute)
    {
        Q_UNUSED(newRoute)
        Q_UNUSED(oldRoute)
    }
};

/**
 * A stack of pages addressed by route name. Observers are told of every push and pop in the order
 * they were added. Each pushed route has a completion, resolved exactly once: with the value it is
 * popped with, empty when it is replaced or the navigator is destroyed. Waiters resume through the
 * event loop, so popping several routes in one turn (popUntil) resumes each of them once.
 */
class Navigator : public QStackedWidget
{
    Q_OBJECT
public:
    explicit Navigator(QWidget *parent = nullptr);
    ~Navigator() override;

    // The navigator a page (or any widget inside one) sits in; null outside any.
    static Navigator *of(QWidget *widget);

    void setRoutes(QList<GetPage> routes);
    const QList<GetPage> &routes() const { return m_routes; }
    bool hasRoute(const QString &name) const;

    // Observers are not owned and must outlive the navigator or be removed.
    void addObserver(NavigatorObserver *observer);
    void removeObserver(NavigatorObserver *observer);

    // Pushes a named route; returns its id, or 0 when the name (after redirects) has no entry:
    // that is how a refused or unknown navigation reaches its caller.
    int pushNamed(const QString &name, const QVariant &arguments = {});
    // Pushes a page built by the caller under a name; takes ownership of the page.
    int push(QWidget *page, const QString &name, const QVariant &arguments = {});
    // Waits until the route is popped and yields the pop result (empty when no route was pushed).
    QCoro::Task<QVariant> pushNamedForResult(QString name, QVariant arguments = {});
    // Waits until the route with this id is popped, replaced or the navigator dies, and yields the
    // pop result; empty at once for an id that is not on the stack. Touches nothing of the
    // navigator once it has waited.
    QCoro::Task<QVariant> waitForPop(int routeId);
    // Replaces the top route.
    int pushReplacementNamed(const QString &name, const QVariant &arguments = {});

    bool canPop() const { return m_stack.size() > 1; }
    // Pops the top route if another one is beneath it; answers whether it popped.
    bool maybePop(const QVariant &result = {});
    // Pops the top route even when it is the only one.
    void pop(const QVariant &result = {});
    void popUntil(const QString &name);

    Route currentRoute() const;
    QList<Route> stack() const { return m_stack; }
    int depth() const { return m_stack.size(); }

signals:
    // Synchronous, inside the pop; await waitForPop() rather than this signal.
    void routePopped(int routeId, const QVariant &result);
    void stackChanged();

private:
    QWidget *build(const GetPage &entry, const Route &route);
    int pushRoute(QWidget *page, Route route);
    // Follows redirects; name and arguments become those of the entry it ends on.
    const GetPage *resolve(QString &name, QVariant &arguments) const;
    void complete(int routeId, const QVariant &result);

    QList<GetPage> m_routes;
    QList<Route> m_stack;
    QList<NavigatorObserver *> m_observers;
    // One per route on the stack, taken off and resolved when its route leaves it.
    QHash<int, Completion<QVariant>> m_completions;
    int m_nextId = 1;
};

}  // namespace kit
