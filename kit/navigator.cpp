/*
 * Resolves names to route entries, builds their pages and keeps a stack of routes alongside the
 * pages in the stacked widget. Named opens pass through splitQuery(), resolve() and build(); a
 * page handed in by the caller skips these. Each route gets a completion under its id when it is
 * stacked. When a route is popped or replaced, the stack and widgets change first, then observers
 * are told, then the completion is resolved and the signals are emitted.
 */
#include "kit/navigator.h"

#include "kit/error_widget.h"

#include <QUrlQuery>

#include <algorithm>
#include <exception>

namespace kit {

Navigator *Navigator::of(QWidget *widget)
{
    // Starts at the parent, so a navigator passed in finds the one around it, not itself.
    for (QWidget *w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget()) {
        if (auto *navigator = qobject_cast<Navigator *>(w))
            return navigator;
    }
    return nullptr;
}

Navigator::Navigator(QWidget *parent) : QStackedWidget(parent)
{
    setObjectName(QStringLiteral("navigator"));
}

Navigator::~Navigator()
{
    // Waiters of the routes still on the stack resume with nothing.
    const QList<int> ids = m_completions.keys();
    // keys() returned a copy, so complete() can take entries out of the hash during the loop.
    for (int id : ids) complete(id, QVariant());
}

void Navigator::setRoutes(QList<GetPage> routes)
{
    m_routes = std::move(routes);
}

bool Navigator::hasRoute(const QString &name) const
{
    return std::any_of(m_routes.cbegin(), m_routes.cend(), [&](const GetPage &p) { return p.name == name; });
}

void Navigator::addObserver(NavigatorObserver *observer)
{
    if (observer && !m_observers.contains(observer))
        m_observers.append(observer);
}

void Navigator::removeObserver(NavigatorObserver *observer)
{
    m_observers.removeAll(observer);
}

namespace {
QList<std::shared_ptr<RouteMiddleware>> byPriority(QList<std::shared_ptr<RouteMiddleware>> middlewares)
{
    std::stable_sort(middlewares.begin(), middlewares.end(),
                     [](const auto &a, const auto &b) { return a->priority() < b->priority(); });
    return middlewares;
}

// "/a?x=1" gives "/a" and {"x": "1"}; the query is decoded by the URI rules.
QString splitQuery(const QString &name, QMap<QString, QString> *parameters)
{
    const int mark = name.indexOf(QLatin1Char('?'));
    if (mark < 0)
        return name;
    const QUrlQuery query(name.mid(mark + 1));
    // A repeated key keeps its last value: "/a?x=1&x=2" gives {"x": "2"}.
    for (const auto &[key, value] : query.queryItems(QUrl::FullyDecoded)) parameters->insert(key, value);
    return name.left(mark);
}
}  // namespace

const GetPage *Navigator::resolve(QString &name, QVariant &arguments) const
{
    // Middlewares may redirect; a bounded number of hops guards against redirect loops.
    for (int hop = 0; hop < 8; ++hop) {
        auto it = std::find_if(m_routes.cbegin(), m_routes.cend(), [&](const GetPage &p) { return p.name == name; });
        if (it == m_routes.cend())
            return nullptr;
        std::optional<RouteSettings> redirect;
        for (const auto &m : byPriority(it->middlewares)) {
            redirect = m->redirect(name);
            if (redirect)
                break;
        }
        // A redirect to the same name counts as staying, and its arguments are dropped. The
        // pointer leads into m_routes, so it holds only until that list is changed.
        if (!redirect || redirect->name == name)
            return &*it;
        name = redirect->name;
        arguments = redirect->arguments;
    }
    // Reached after eight redirects, as when "/a" and "/b" redirect to each other; callers treat
    // it like an unknown name.
    return nullptr;
}

QWidget *Navigator::build(const GetPage &entry, const Route &route)
{
    // A page that throws while being built is replaced by the error widget; the app goes on.
    try {
        const auto middlewares = byPriority(entry.middlewares);
        for (const auto &m : middlewares) m->onPageCalled(route);
        if (entry.binding)
            entry.binding();
        PageBuilder builder = entry.page;
        // Each hook receives the builder the previous one returned: with priorities 1 and 2, the
        // second gets the first's result, and its own answer is what runs.
        for (const auto &m : middlewares) builder = m->onPageBuildStart(builder);
        return builder ? builder(route) : new QWidget();
    } catch (const std::exception &e) {
        // Exceptions from the hooks and the binding end here too, and the error widget is then
        // stacked like a normal page.
        return ErrorWidget::builder()(BuildErrorDetails{
            QString::fromUtf8(e.what()), QStringLiteral("while building route ") + entry.name, entry.name});
    } catch (...) {
        return ErrorWidget::builder()(BuildErrorDetails{
            QStringLiteral("unknown exception"), QStringLiteral("while building route ") + entry.name, entry.name});
    }
}

int Navigator::pushNamed(const QString &name, const QVariant &arguments)
{
    QMap<QString, QString> parameters;
    QString target = splitQuery(name, &parameters);
    QVariant args = arguments;
    const GetPage *entry = resolve(target, args);
    if (!entry)
        return 0;
    // This id is provisional: pushRoute() assigns the final one, which differs if building the
    // page opened another route.
    Route route{m_nextId, entry->name, args, {}, parameters};
    QWidget *page = build(*entry, route);
    return pushRoute(page, route);
}

int Navigator::push(QWidget *page, const QString &name, const QVariant &arguments)
{
    // The name is only a label here: it is not looked up, so no middleware or binding runs.
    // pushRoute() fills in the id and page.
    return pushRoute(page, Route{0, name, arguments, {}, {}});
}

int Navigator::pushRoute(QWidget *page, Route route)
{
    // Read before the append, or the new route would be reported as its own predecessor.
    const Route previous = currentRoute();
    const QString name = route.name;
    route.id = m_nextId++;
    route.page = page;
    if (page->objectName().isEmpty())
        page->setObjectName(name);
    addWidget(page);
    setCurrentWidget(page);
    m_stack.append(route);
    // Stored before observers run, so one that calls waitForPop() with the new id finds it.
    m_completions.insert(route.id, Completion<QVariant>());
    for (auto *o : std::as_const(m_observers)) o->didPush(route, previous);
    emit stackChanged();
    return route.id;
}

QCoro::Task<QVariant> Navigator::pushNamedForResult(QString name, QVariant arguments)
{
    // A refused push gives 0, an id no route gets, so the wait yields an empty result at once.
    return waitForPop(pushNamed(name, arguments));
}

QCoro::Task<QVariant> Navigator::waitForPop(int id)
{
    // The task shares the completion's state, so it still works after the entry has left the hash.
    const auto it = m_completions.constFind(id);
    if (it != m_completions.cend())
        return it->wait();
    Completion<QVariant> none;
    none.resolve(QVariant());
    return none.wait();
}

void Navigator::complete(int id, const QVariant &result)
{
    // Taken out before it is resolved, so a second call for this id resolves only a fresh
    // completion nobody waits on.
    Completion<QVariant> completion = m_completions.take(id);
    completion.resolve(result);
}

int Navigator::pushReplacementNamed(const QString &name, const QVariant &arguments)
{
    QMap<QString, QString> parameters;
    QString target = splitQuery(name, &parameters);
    QVariant args = arguments;
    const GetPage *entry = resolve(target, args);
    if (!entry)
        return 0;
    Route old = currentRoute();
    // The id is used up before the build, so the page sees its final one.
    Route route{m_nextId++, entry->name, args, {}, parameters};
    QWidget *page = build(*entry, route);
    route.page = page;
    if (page->objectName().isEmpty())
        page->setObjectName(entry->name);
    // The new page is shown before the old one is removed, so the page beneath does not come up in
    // between.
    addWidget(page);
    setCurrentWidget(page);
    if (!m_stack.isEmpty())
        m_stack.removeLast();
    m_stack.append(route);
    m_completions.insert(route.id, Completion<QVariant>());
    if (old.page) {
        removeWidget(old.page);
        // Deferred, because the call may come from a handler of the old page itself.
        old.page->deleteLater();
    }
    for (auto *o : std::as_const(m_observers)) o->didReplace(route, old);
    // With an empty stack there is no old route, and the call works as a push.
    if (old.isValid()) {
        complete(old.id, QVariant());
        emit routePopped(old.id, QVariant());
    }
    emit stackChanged();
    return route.id;
}

bool Navigator::maybePop(const QVariant &result)
{
    if (!canPop())
        return false;
    pop(result);
    return true;
}

void Navigator::pop(const QVariant &result)
{
    if (m_stack.isEmpty())
        return;
    const Route route = m_stack.takeLast();
    // Read after the removal, so this is the route beneath, or an invalid one when the last route
    // was popped.
    const Route previous = currentRoute();
    if (previous.page)
        setCurrentWidget(previous.page);
    // Null if the page was already deleted elsewhere.
    if (route.page) {
        removeWidget(route.page);
        route.page->deleteLater();
    }
    for (auto *o : std::as_const(m_observers)) o->didPop(route, previous);
    complete(route.id, result);
    emit routePopped(route.id, result);
    emit stackChanged();
}

// Stops at the nearest route with that name, else at the bottom one: from /a, /b, /c, an unknown
// name leaves /a.
void Navigator::popUntil(const QString &name)
{
    while (canPop() && currentRoute().name != name) pop();
}

Route Navigator::currentRoute() const
{
    return m_stack.isEmpty() ? Route{} : m_stack.constLast();
}

}  // namespace kit
