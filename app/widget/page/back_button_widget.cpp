/*
 * Builds an app-bar row in which the button and the gap take turns being visible before the title.
 * A click looks up the navigator from the button itself, pops a page if it can, and otherwise
 * turns to the registered host. The future form starts with the button hidden and sets it when its
 * task answers, which may be after the widget is gone.
 */
#include "widget/page/back_button_widget.h"

#include "widget/module_host.h"
#include "widget/package_asset_image.h"

#include <kit/navigator.h>
#include <kit/screen_util.h>

#include <QHBoxLayout>
#include <QPointer>
#include <QToolButton>

BackButtonWidget::BackButtonWidget(QWidget *widget, bool showBackButton, QWidget *parent)
    : QWidget(parent), m_row(new QHBoxLayout(this)), m_button(buildAppbarTitleBackBtn(this)), m_gap(new QWidget(this))
{
    setObjectName(QStringLiteral("backButtonWidget"));
    m_row->setContentsMargins(0, 0, 0, 0);
    m_row->setSpacing(0);
    m_row->setSizeConstraint(QLayout::SetMinimumSize);
    m_gap->setFixedWidth(16);
    m_row->addWidget(m_button);
    m_row->addWidget(m_gap);
    // A null title leaves just the button or the gap before the stretch.
    if (widget)
        m_row->addWidget(widget);
    m_row->addStretch(1);
    setShowBackButton(showBackButton);
}

void BackButtonWidget::setShowBackButton(bool show)
{
    m_showBackButton = show;
    m_button->setVisible(show);
    m_gap->setVisible(!show);
}

QToolButton *BackButtonWidget::buildAppbarTitleBackBtn(QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(QStringLiteral("appbarBackButton"));
    button->setIcon(PackageAssetImage(QStringLiteral("assets/images/ic_appbar_back.png")).icon());
    button->setIconSize(QSize(18_w, 18_w));
    button->setAutoRaise(true);
    // The padding order is top, right, bottom, left, so the wider 17_w is the left inset.
    button->setStyleSheet(QStringLiteral("QToolButton{border:none;background:transparent;padding:%1px %2px %3px %4px;}")
                              .arg(10_h)
                              .arg(10_w)
                              .arg(10_h)
                              .arg(17_w));
    // The button is both sender and context, so the captured pointer is valid whenever the lambda
    // runs.
    QObject::connect(button, &QToolButton::clicked, button, [button] {
        kit::Navigator *navigator = kit::Navigator::of(button);
        if (navigator && navigator->canPop()) {
            navigator->pop();
            return;
        }
        // The module's first page: the host closes the module and never answers.
        if (ModuleHost *host = ModuleHost::current())
            unownedStart(host->requestNativeDismiss());
    });
    return button;
}

BackButtonFutureWidget::BackButtonFutureWidget(QWidget *widget, QCoro::Task<bool> future,
                                               std::function<void(bool)> onBackButtonValue, QWidget *parent)
    : BackButtonWidget(widget, false, parent)
{
    setObjectName(QStringLiteral("backButtonFutureWidget"));
    // The task can outlive the widget, so the callbacks hold a QPointer; a plain this would dangle
    // if the page closed first.
    QPointer<BackButtonFutureWidget> self(this);
    unownedStart(std::move(future).then(
        [self, onBackButtonValue](bool value) {
            if (!self)
                return;
            // The widget is updated before the callback runs, and self is not used after it.
            self->setShowBackButton(value);
            if (onBackButtonValue)
                onBackButtonValue(value);
        },
        [self](const std::exception &) {
            // A failure is not passed on to onBackButtonValue.
            if (self)
                self->setShowBackButton(false);
        }));
}
