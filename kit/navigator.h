#pragma once

#include <QCoroTask>
#include <QList>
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

    bool isValid() const { return id != 0; }
};

// May send a navigation elsewhere before the page is built; higher priority runs first.
class RouteMiddleware
{
public:
    virtual ~RouteMiddleware() = default;
    virtual int priority() const { return 0; }
    // Returns another route name to go to instead, or nothing to keep this one.
    virtual std::optional<QString> redirect(const QString &route)
    {
        Q_UNUSED(route)
        return std::nullopt;
    }
};

// A named route: its page builder, the binding run before the page is built, and middlewares.
struct GetPage
{
    QString name;
    std::function<QWidget *(const Route &)> page;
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
 * they were added. A pushed route's completion yields the value it was popped with.
 */
class Navigator : public QStackedWidget
{
    Q_OBJECT
public:
    explicit Navigator(QWidget *parent = nullptr);
    ~Navigator() override;

    void setRoutes(QList<GetPage> routes);
    const QList<GetPage> &routes() const { return m_routes; }
    bool hasRoute(const QString &name) const;

    // Observers are not owned and must outlive the navigator or be removed.
    void addObserver(NavigatorObserver *observer);
    void removeObserver(NavigatorObserver *observer);

    // Pushes a named route; returns its id (0 when the name is unknown).
    int pushNamed(const QString &name, const QVariant &arguments = {});
    // Pushes a page built by the caller under a name; takes ownership of the page.
    int push(QWidget *page, const QString &name, const QVariant &arguments = {});
    // Waits until the route is popped and yields the pop result.
    QCoro::Task<QVariant> pushNamedForResult(QString name, QVariant arguments = {});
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
    void routePopped(int routeId, const QVariant &result);
    void stackChanged();

private:
    QWidget *build(const GetPage &entry, const Route &route);
    const GetPage *resolve(QString name) const;

    QList<GetPage> m_routes;
    QList<Route> m_stack;
    QList<NavigatorObserver *> m_observers;
    int m_nextId = 1;
};

}  // namespace kit
