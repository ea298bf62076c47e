/*
 * Builds the body of a one-button dialog: a rounded card with a single column of title, message,
 * thin rule and button. The constructor makes the whole layout, with sizes from the screen-unit
 * literals and looks from the shared palette and text styles. The widget keeps no route; it
 * searches its parents for one only when the button is clicked, so it can be built before the
 * route exists.
 */
#include "widget/dialog/common_alert_widget.h"

#include "widget/dialog/dialog_route.h"
#include "widget/internal/dialog/dialog_card.h"
#include "widget/internal/text/label_elider.h"
#include "widget/internal/text/wrap_width.h"
#include "widget/widget_style.h"

#include <kit/screen_util.h>

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using namespace WidgetStyle;

CommonAlertWidget::CommonAlertWidget(std::optional<QString> title, std::optional<QString> content,
                                     std::optional<QString> buttonText, std::function<void()> onPressed,
                                     QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("commonAlertWidget"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *card = new DialogCard(8_w, this);
    // A dialog's elevation on the light theme.
    card->setElevation(24);
    card->setCardWidth(280_w);
    outer->addWidget(card);

    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // A missing title and an empty one are treated alike: no label is created and the column
    // starts with the 12_h gap.
    if (title && !title->isEmpty()) {
        auto *titleLabel = new QLabel(*title, card);
        titleLabel->setObjectName(QStringLiteral("alertTitle"));
        Type::kDialogTitle.withColor(Palette::kTextBlack).apply(titleLabel);
        titleLabel->setContentsMargins(20_w, 16_w, 20_w, 0);
        titleLabel->setAlignment(Qt::AlignCenter);
        LabelElider::install(titleLabel);
        column->addWidget(titleLabel);
    }
    column->addSpacing(12_h);

    TextStyle spaced = Type::kBody.withColor(Palette::kTextDim);
    spaced.letterSpacing = 1.0;
    const QString text = content.value_or(QString());
    auto *contentLabel = new QLabel(text, card);
    contentLabel->setObjectName(QStringLiteral("alertContent"));
    spaced.apply(contentLabel);
    contentLabel->setWordWrap(true);
    contentLabel->setAlignment(Qt::AlignCenter);
    // Adding 0.5 before the cast rounds to the nearest pixel: if 16_sp is 16, 19.2 + 0.5 is cut to
    // 19. The minimum holds the space even when the text is missing.
    contentLabel->setMinimumHeight(int(16_sp * 1.2 + 0.5));
    // A short message should not leave one character alone on its last line.
    const int wrapWidth = WrapWidth::avoidingLoneLast(text, contentLabel->font(), 280_w - 40_w);
    // The limit passed above is the card width less 40_w, so 240 on a 280 card. The width is fixed
    // because the label is centred in the column instead of filling it, and std::max keeps it at 1
    // or more.
    contentLabel->setFixedWidth(std::max(1, wrapWidth));
    column->addWidget(contentLabel, 0, Qt::AlignHCenter);
    column->addSpacing(15_h);

    auto *rule = new QFrame(card);
    // Stays at least one pixel high, so the line does not vanish should 1_h come out as 0.
    rule->setFixedHeight(std::max(1, 1_h));
    rule->setStyleSheet(QStringLiteral("background:%1;border:none;").arg(css(Palette::kRule)));
    column->addWidget(rule);

    auto *button = new QPushButton(buttonText.value_or(QStringLiteral("知道了")), card);
    button->setObjectName(QStringLiteral("alertButton"));
    button->setFlat(true);
    button->setFixedHeight(40_h);
    Type::kButtonStrong.apply(button);
    button->setCursor(Qt::PointingHandCursor);
    // Transparent: the card's own rounded corners show through, antialiased.
    button->setStyleSheet(QStringLiteral("QPushButton{color:%1;background:transparent;border:none;padding:0 %2px;}")
                              .arg(css(Palette::kAccent))
                              .arg(10_w));
    column->addWidget(button);

    // The route is looked up after the callback has run. If the callback has already popped it,
    // the second pop returns early because the route is closing. Outside a route the button only
    // runs the callback.
    connect(button, &QPushButton::clicked, this, [this, onPressed] {
        if (onPressed)
            onPressed();
        if (DialogRoute *route = DialogRoute::of(this))
            route->pop();
    });
}
