/*
 * Builds a question body on a card: an optional title, an optional message area, a rule and a row
 * with two buttons split by a divider. The constructor prepares the message area first and then
 * fills the column from top to bottom, because the gaps depend on which parts are present. Neither
 * button stores a route: on a click the handler walks up the parents to the enclosing dialog route
 * and pops it with the answer, which is how the choice reaches whoever awaits the result.
 */
#include "widget/dialog/common_prompt_widget.h"

#include "widget/dialog/dialog_route.h"
#include "widget/dialog/margin_widget.h"
#include "widget/internal/dialog/dialog_card.h"
#include "widget/internal/text/wrap_width.h"
#include "widget/widget_style.h"

#include <kit/screen_util.h>

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using namespace WidgetStyle;

namespace {

QFrame *rule(QWidget *parent, int w, int h)
{
    auto *frame = new QFrame(parent);
    if (w > 0)
        frame->setFixedWidth(w);
    if (h > 0)
        frame->setFixedHeight(h);
    frame->setStyleSheet(QStringLiteral("background:%1;border:none;").arg(css(Palette::kRule)));
    return frame;
}

}  // namespace

CommonPromptWidget::CommonPromptWidget(std::optional<QString> title, std::optional<QString> message,
                                       std::optional<QString> confirmText, std::optional<QString> cancelText,
                                       MessageBuilder messageBuilder, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("commonPromptWidget"));
    // Created without a parent, since MarginWidget's layout adopts it below. Passing no margin
    // there selects the default lift.
    auto *card = new DialogCard(10_r);
    card->setCardWidth(280_w);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(new MarginWidget(card, std::nullopt, this));

    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The message widget is prepared first: a builder wins over the text.
    QWidget *messageWidget = nullptr;
    // An empty message without a builder creates no box, so the spacing further down treats it as
    // absent.
    if (messageBuilder || (message && !message->isEmpty())) {
        auto *box = new QWidget(card);
        box->setObjectName(QStringLiteral("promptMessageBox"));
        box->setMinimumHeight(30_h);
        auto *boxLayout = new QVBoxLayout(box);
        boxLayout->setContentsMargins(25_w, 0, 25_w, 0);
        QWidget *inner = nullptr;
        if (messageBuilder) {
            // The builder receives the box as its parent. If it returns null, the box stays empty
            // but still counts as a message and keeps its 30_h minimum height.
            inner = messageBuilder(box);
        } else {
            auto *label = new QLabel(*message, box);
            label->setObjectName(QStringLiteral("promptMessage"));
            Type::kBody.apply(label);
            label->setWordWrap(true);
            label->setAlignment(Qt::AlignCenter);
            // 50_w is the sum of the box's two side margins, so the text may use at most 230 of a
            // 280 card.
            label->setFixedWidth(std::max(1, WrapWidth::avoidingLoneLast(*message, label->font(), 280_w - 50_w)));
            inner = label;
        }
        if (inner)
            boxLayout->addWidget(inner, 0, Qt::AlignHCenter);
        messageWidget = box;
    }

    // The gaps follow from what is present. Title and message give 30_h, title, 20_h, message,
    // 20_h; a title alone has 30_h on both sides; a message alone has 30_h above and 20_h below;
    // with neither, a single 30_h gap remains above the rule.
    const bool hasTitle = title && !title->isEmpty();
    if (hasTitle) {
        column->addSpacing(30_h);
        auto *titleLabel = new QLabel(*title, card);
        titleLabel->setObjectName(QStringLiteral("promptTitle"));
        Type::kDialogTitle.apply(titleLabel);
        titleLabel->setContentsMargins(20_w, 0, 20_w, 0);
        titleLabel->setAlignment(Qt::AlignCenter);
        titleLabel->setWordWrap(true);
        column->addWidget(titleLabel);
    }
    if (messageWidget) {
        column->addSpacing(hasTitle ? 20_h : 30_h);
        column->addWidget(messageWidget);
    }
    column->addSpacing(messageWidget ? 20_h : 30_h);
    column->addWidget(rule(card, 0, std::max(1, 2_h)));

    auto *row = new QWidget(card);
    row->setFixedHeight(50_h);
    auto *rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(0);

    auto *cancel = new QPushButton(cancelText.value_or(QStringLiteral("取消")), row);
    cancel->setObjectName(QStringLiteral("promptCancel"));
    cancel->setFlat(true);
    Type::kButton.apply(cancel);
    // A push button has a fixed height by default; expanding both ways makes the full 50_h row
    // height clickable.
    cancel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // White on the white card: transparent, so the card's antialiased corner shows.
    cancel->setStyleSheet(
        QStringLiteral("QPushButton{color:%1;background:transparent;border:none;}").arg(css(Palette::kText)));
    auto *confirm = new QPushButton(confirmText.value_or(QStringLiteral("确定")), row);
    confirm->setObjectName(QStringLiteral("promptConfirm"));
    confirm->setFlat(true);
    Type::kButtonStrong.apply(confirm);
    confirm->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    confirm->setStyleSheet(QStringLiteral("QPushButton{color:%1;background:transparent;border:none;padding:0;}")
                               .arg(css(Palette::kAccent)));
    auto *divider = new QWidget(row);
    // The divider is shorter than the row, 40_h against 50_h, so centring it leaves 5_h free above
    // and below.
    divider->setFixedSize(std::max(1, 2_w), 40_h);
    auto *dividerLayout = new QVBoxLayout(divider);
    dividerLayout->setContentsMargins(0, 0, 0, 0);
    dividerLayout->addWidget(rule(divider, std::max(1, 2_w), 0));

    rowLayout->addWidget(cancel, 1);
    rowLayout->addWidget(divider, 0, Qt::AlignVCenter);
    rowLayout->addWidget(confirm, 1);
    column->addWidget(row);

    // Here false is a valid QVariant, so a caller can tell cancel from a barrier tap, which yields
    // an invalid one; toBool() returns false for both. Without an enclosing route the click does
    // nothing.
    connect(cancel, &QPushButton::clicked, this, [this] {
        if (DialogRoute *route = DialogRoute::of(this))
            route->pop(false);
    });
    connect(confirm, &QPushButton::clicked, this, [this] {
        if (DialogRoute *route = DialogRoute::of(this))
            route->pop(true);
    });
}
