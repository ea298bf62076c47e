/*
 * Asks the host once, at construction, whether the back button should show, and reveals it only on
 * a yes. A press then either pops the enclosing navigator or asks the host to dismiss the module.
 * Without a host the button stays hidden and answered() is not emitted.
 */
#include "widget/appbar/navigation_bar_back_button.h"

#include "widget/module_host.h"
#include "widget/package_asset_image.h"

#include <kit/navigator.h>

#include <QHBoxLayout>
#include <QPointer>
#include <QToolButton>

NavigationBarBackButton::NavigationBarBackButton(QWidget *parent) : QWidget(parent), m_button(new QToolButton(this))
{
    setObjectName(QStringLiteral("navigationBarBack"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_button->setObjectName(QStringLiteral("navigationBarBackButton"));
    m_button->setIcon(PackageAssetImage(QStringLiteral("assets/images/icon_back.png")).icon());
    m_button->setIconSize(QSize(18, 18));
    m_button->setFixedSize(48, 48);
    m_button->setAutoRaise(true);
    m_button->setStyleSheet(QStringLiteral("QToolButton{border:none;background:transparent;padding:8px;}"));
    m_button->hide();
    layout->addWidget(m_button, 0, Qt::AlignCenter);
    // The outer widget keeps its size while the button is hidden, so the surrounding layout does
    // not shift when the answer arrives.
    setFixedSize(48, 48);
    connect(m_button, &QToolButton::clicked, this, &NavigationBarBackButton::press);

    ModuleHost *host = ModuleHost::current();
    if (!host)
        return;
    QPointer<NavigationBarBackButton> self(this);
    m_work.start(host->requestBackButtonValue(), [self](bool shown) {
        if (!self)
            return;
        self->m_shown = shown;
        self->m_button->setVisible(shown);
        emit self->answered(shown);
    });
}

void NavigationBarBackButton::press()
{
    kit::Navigator *navigator = nullptr;
    QWidget *page = this;
    // Climbs to the nearest navigator. page trails one step behind, so it ends as the navigator's
    // direct child on this path, ready to compare with the bottom stack entry.
    for (QWidget *w = parentWidget(); w; w = w->parentWidget()) {
        if (auto *nav = qobject_cast<kit::Navigator *>(w)) {
            navigator = nav;
            break;
        }
        page = w;
    }
    // No navigator, or an empty stack, also counts as the first route, because there is nothing to
    // pop.
    const bool firstRoute = !navigator || navigator->stack().isEmpty() || navigator->stack().first().page == page;
    if (firstRoute) {
        // The host closes the module and never answers; nothing waits for it.
        if (ModuleHost *host = ModuleHost::current())
            m_work.start(host->requestNativeDismiss());
        return;
    }
    navigator->maybePop();
}
