/*
 * Shows an alert with two buttons on a dialog route and returns that route without waiting for an
 * answer. The card is filled first, then handed to the route, and the buttons are connected last
 * because their handlers need the route. Both buttons pop it without a value, so the route's
 * result does not tell them apart; the choice reaches the caller only through onConfirm.
 */
#include "widget/hint/hint_util.h"

#include "widget/dialog/dialog_route.h"
#include "widget/internal/dialog/dialog_card.h"
#include "widget/internal/text/wrap_width.h"
#include "widget/module_window.h"
#include "widget/widget_style.h"

#include <kit/screen_util.h>

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

using namespace WidgetStyle;

namespace {

// The phone alert's width and corner radius.
constexpr int kAlertWidth = 270;
constexpr int kAlertRadius = 14;

QPushButton *alertButton(const QString &text, quint32 color, const QString &name, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setFlat(true);
    Type::kButton.apply(button);
    button->setMinimumHeight(44);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    button->setStyleSheet(QStringLiteral("QPushButton{color:%1;background:transparent;border:none;}").arg(css(color)));
    return button;
}

// Only the thin side is fixed and the layout stretches the other, so one helper serves both the
// line above the buttons and the one between them.
QFrame *hairline(QWidget *parent, bool vertical)
{
    auto *line = new QFrame(parent);
    if (vertical)
        line->setFixedWidth(1);
    else
        line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background:%1;border:none;").arg(css(0x4D3C3C43)));
    return line;
}

}  // namespace

DialogRoute *HintUtil::alertTwoOptions(QWidget *context, const QString &title, const QString &message,
                                       std::function<void()> onConfirm, std::optional<QString> confirmText)
{
    // The window is checked before anything is built, so a call without one creates no widgets.
    Q_UNUSED(context)
    if (!ModuleWindow::get())
        return nullptr;
    auto *card = new DialogCard(kAlertRadius);
    card->setObjectName(QStringLiteral("hintAlert"));
    card->setCardWidth(kAlertWidth);
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *texts = new QWidget(card);
    auto *textLayout = new QVBoxLayout(texts);
    textLayout->setContentsMargins(16, 20, 16, 20);
    // The phone alert keeps its title and message apart.
    textLayout->setSpacing(8);
    auto *titleLabel = new QLabel(title, texts);
    titleLabel->setObjectName(QStringLiteral("hintTitle"));
    Type::kAlertTitle.apply(titleLabel);
    titleLabel->setAlignment(Qt::AlignCenter);
    titleLabel->setWordWrap(true);
    textLayout->addWidget(titleLabel);
    auto *messageLabel = new QLabel(message, texts);
    messageLabel->setObjectName(QStringLiteral("hintMessage"));
    Type::kMessage.apply(messageLabel);
    messageLabel->setAlignment(Qt::AlignCenter);
    messageLabel->setWordWrap(true);
    // 32 is the sum of the left and right text margins, so the message may be at most 270 - 32 =
    // 238 wide.
    messageLabel->setFixedWidth(
        std::max(1, WrapWidth::avoidingLoneLast(message, messageLabel->font(), kAlertWidth - 32)));
    textLayout->addWidget(messageLabel, 0, Qt::AlignHCenter);
    column->addWidget(texts);
    column->addWidget(hairline(card, false));

    auto *row = new QWidget(card);
    auto *rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(0);
    auto *cancel = alertButton(QStringLiteral("取消"), 0xFF222222, QStringLiteral("hintCancel"), row);
    auto *confirm =
        alertButton(confirmText.value_or(QStringLiteral("确定")), 0xFF109DFF, QStringLiteral("hintConfirm"), row);
    rowLayout->addWidget(cancel, 1);
    rowLayout->addWidget(hairline(row, true));
    rowLayout->addWidget(confirm, 1);
    column->addWidget(row);

    DialogRoute::Options options;
    // A tap beside the card leaves the alert open. The back key can still close it, since
    // DialogRoute::handleBack does not look at this flag.
    options.barrierDismissible = false;
    // The route takes over the card. The handlers hold it through a QPointer, which turns null
    // once the route is destroyed.
    QPointer<DialogRoute> route = DialogRoute::open(card, options);
    QObject::connect(cancel, &QPushButton::clicked, card, [route] {
        if (route)
            route->pop();
    });
    // The route is popped before the callback runs, so it already counts as closing when onConfirm
    // opens another dialog or asks DialogRoute::top. The handler keeps its own copy of onConfirm,
    // as the click comes after this function has returned.
    QObject::connect(confirm, &QPushButton::clicked, card, [route, onConfirm] {
        if (route)
            route->pop();
        if (onConfirm)
            onConfirm();
    });
    return route;
}
