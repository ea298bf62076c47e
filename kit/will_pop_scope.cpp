/*
 * Lets a page refuse the system back. A back key that reaches a scope climbs to the enclosing
 * Navigator and starts systemBack(), which awaits the scope of the top page and then pops if
 * allowed. The scope asked is the top page's, which need not be the one that received the key.
 */
#include "kit/will_pop_scope.h"

#include "kit/navigator.h"

#include <QKeyEvent>
#include <QPointer>
#include <QVBoxLayout>

namespace kit {

WillPopScope::WillPopScope(QWidget *child, OnWillPop onWillPop, QWidget *parent)
    : QWidget(parent), m_child(child), m_onWillPop(std::move(onWillPop))
{
    setObjectName(QStringLiteral("willPopScope"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (child)
        layout->addWidget(child);
}

QCoro::Task<bool> WillPopScope::willPop()
{
    // The frame keeps its own copy: the scope may go while the answer is awaited.
    const OnWillPop onWillPop = m_onWillPop;
    if (!onWillPop)
        co_return true;
    const bool allowed = co_await onWillPop();
    co_return allowed;
}

WillPopScope *WillPopScope::of(QWidget *page)
{
    if (!page)
        return nullptr;
    if (auto *scope = qobject_cast<WillPopScope *>(page))
        return scope;
    return page->findChild<WillPopScope *>();
}

QCoro::Task<bool> WillPopScope::systemBack(Navigator *navigator)
{
    QPointer<Navigator> guard(navigator);
    if (!guard)
        co_return false;
    const Route top = guard->currentRoute();
    if (QPointer<WillPopScope> scope = of(top.page)) {
        const bool allowed = co_await scope->willPop();
        // The navigator may have been destroyed during the await, so the guard is tested again
        // before it is used.
        if (!guard || !allowed)
            co_return false;
    }
    // The asked page may have been popped or covered while its answer was pending; popping now
    // would remove a route that was not asked.
    if (guard->currentRoute().id != top.id)
        co_return false;
    const bool popped = guard->maybePop();
    co_return popped;
}

void WillPopScope::keyPressEvent(QKeyEvent *event)
{
    if (event->key() != Qt::Key_Back) {
        QWidget::keyPressEvent(event);
        return;
    }
    // Accepted even if no navigator is found above, so the key does not travel on to the parent
    // widgets.
    event->accept();
    for (QWidget *w = parentWidget(); w; w = w->parentWidget()) {
        if (auto *navigator = qobject_cast<Navigator *>(w)) {
            unownedStart(systemBack(navigator));
            return;
        }
    }
}

}  // namespace kit
