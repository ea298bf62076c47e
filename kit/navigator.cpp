#include "kit/navigator.h"

#include "kit/error_widget.h"

#include <QCoroSignal>

#include <algorithm>
#include <exception>

namespace kit {

Navigator::Navigator(QWidget *parent) : QStackedWidget(parent)
{
    setObjectName(QStringLiteral("navigator"));
}

Navigator::~Navigator() = default;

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

const GetPage *Navigator::resolve(QString name) const
{
    // Middlewares may redirect; a bounded number of hops guards against redirect loops.
    for (int hop = 0; hop < 8; ++hop) {
        auto it = std::find_if(m_routes.cbegin(), m_routes.cend(), [&](const GetPage &p) { return p.name == name; });
        if (it == m_routes.cend())
            return nullptr;
        auto middlewares = it->middlewares;
        std::stable_sort(middlewares.begin(), middlewares.end(),
                         [](const auto &a, const auto &b) { return a->priority() > b->priority(); });
        std::optional<QString> redirect;
        for (const auto &m : middlewares) {
            redirect = m->redirect(name);
            if (redirect)
                break;
        }
        if (!redirect || *redirect == name)
            return &*it;
        name = *redirect;
    }
    return nullptr;
}

QWidget *Navigator::build(const GetPage &entry, const Route &route)
{
    // A page that throws while being built is replaced by the error widget; the app goes on.
    try {
        if (entry.binding)
            entry.binding();
        return entry.page ? entry.page(route) : new QWidget();
    } catch (const std::exception &e) {
        return ErrorWidget::builder()(BuildErrorDetails{
            QString::fromUtf8(e.what()), QStringLiteral("while building route ") + entry.name, entry.name});
    } catch (...) {
        return ErrorWidget::builder()(BuildErrorDetails{
            QStringLiteral("unknown exception"), QStringLiteral("while building route ") + entry.name, entry.name});
    }
}

int Navigator::pushNamed(const QString &name, const QVariant &arguments)
{
    const GetPage *entry = resolve(name);
    if (!entry)
        return 0;
    Route route{m_nextId, entry->name, arguments, {}};
    QWidget *page = build(*entry, route);
    return push(page, entry->name, arguments);
}

int Navigator::push(QWidget *page, const QString &name, const QVariant &arguments)
{
    const Route previous = currentRoute();
    Route route{m_nextId++, name, arguments, page};
    if (page->objectName().isEmpty())
        page->setObjectName(name);
    addWidget(page);
    setCurrentWidget(page);
    m_stack.append(route);
    for (auto *o : std::as_const(m_observers)) o->didPush(route, previous);
    emit stackChanged();
    return route.id;
}

QCoro::Task<QVariant> Navigator::pushNamedForResult(QString name, QVariant arguments)
{
    QPointer<Navigator> self(this);
    const int id = pushNamed(name, arguments);
    if (id == 0)
        co_return QVariant();
    while (self) {
        const auto [poppedId, result] = co_await qCoro(this, &Navigator::routePopped);
        if (poppedId == id)
            co_return result;
    }
    co_return QVariant();
}

int Navigator::pushReplacementNamed(const QString &name, const QVariant &arguments)
{
    const GetPage *entry = resolve(name);
    if (!entry)
        return 0;
    Route old = currentRoute();
    Route route{m_nextId++, entry->name, arguments, {}};
    QWidget *page = build(*entry, route);
    route.page = page;
    if (page->objectName().isEmpty())
        page->setObjectName(entry->name);
    addWidget(page);
    setCurrentWidget(page);
    if (!m_stack.isEmpty())
        m_stack.removeLast();
    m_stack.append(route);
    if (old.page) {
        removeWidget(old.page);
        old.page->deleteLater();
    }
    for (auto *o : std::as_const(m_observers)) o->didReplace(route, old);
    if (old.isValid())
        emit routePopped(old.id, QVariant());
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
    const Route previous = currentRoute();
    if (previous.page)
        setCurrentWidget(previous.page);
    if (route.page) {
        removeWidget(route.page);
        route.page->deleteLater();
    }
    for (auto *o : std::as_const(m_observers)) o->didPop(route, previous);
    emit routePopped(route.id, result);
    emit stackChanged();
}

void Navigator::popUntil(const QString &name)
{
    while (canPop() && currentRoute().name != name) pop();
}

Route Navigator::currentRoute() const
{
    return m_stack.isEmpty() ? Route{} : m_stack.constLast();
}

}  // namespace kit
