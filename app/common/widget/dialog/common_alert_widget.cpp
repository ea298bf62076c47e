/*
 * Builds an alert card from top to bottom: an optional title, the content, a thin rule and one
 * button. Everything is set up in the constructor from its arguments. Afterwards only the button
 * acts: it runs the caller's callback and then closes the dialog route that holds the widget.
 */
#include "common/widget/dialog/common_alert_widget.h"

#include "common/widget/dialog/dialog_card.h"
#include "common/widget/dialog/dialog_route.h"
#include "common/widget/widget_style.h"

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
    card->setFixedWidth(280_w);
    outer->addWidget(card);

    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // A missing title and an empty one are treated alike: no label is made, and the card starts
    // with the 12_h gap above the content.
    if (title && !title->isEmpty()) {
        auto *titleLabel = new QLabel(card);
        titleLabel->setObjectName(QStringLiteral("alertTitle"));
        titleLabel->setFont(makeFont(18_sp, 700));
        titleLabel->setStyleSheet(QStringLiteral("color:%1;").arg(css(0xFF000000)));
        titleLabel->setContentsMargins(20_w, 16_w, 20_w, 0);
        titleLabel->setAlignment(Qt::AlignCenter);
        // The card's 280_w less the 20_w margin on both sides. The title does not wrap, so it is
        // elided to this width; the font has to be set first because fontMetrics() measures with
        // it.
        const int width = 280_w - 40_w;
        titleLabel->setText(titleLabel->fontMetrics().elidedText(*title, Qt::ElideRight, width));
        column->addWidget(titleLabel);
    }
    column->addSpacing(12_h);

    auto *contentLabel = new QLabel(content.value_or(QString()), card);
    contentLabel->setObjectName(QStringLiteral("alertContent"));
    QFont contentFont = makeFont(16_sp);
    contentFont.setLetterSpacing(QFont::AbsoluteSpacing, 1.0);
    contentLabel->setFont(contentFont);
    contentLabel->setStyleSheet(QStringLiteral("color:%1;").arg(css(0x73000000)));
    contentLabel->setWordWrap(true);
    contentLabel->setAlignment(Qt::AlignCenter);
    contentLabel->setContentsMargins(20_w, 0, 20_w, 0);
    // Adding 0.5 before the cut to int rounds to the nearest pixel: a 16 pixel font gives 19.2 +
    // 0.5, so 19. The minimum keeps a line's height even when the content is empty.
    contentLabel->setMinimumHeight(int(16_sp * 1.2 + 0.5));
    column->addWidget(contentLabel);
    column->addSpacing(15_h);

    auto *rule = new QFrame(card);
    // At least one pixel, so the rule stays visible where 1_h scales down to 0.
    rule->setFixedHeight(std::max(1, 1_h));
    rule->setStyleSheet(QStringLiteral("background:%1;border:none;").arg(css(0xFFEAEAEA)));
    column->addWidget(rule);

    auto *button = new QPushButton(buttonText.value_or(QStringLiteral("知道了")), card);
    button->setObjectName(QStringLiteral("alertButton"));
    button->setFlat(true);
    button->setFixedHeight(40_h);
    button->setFont(makeFont(14_sp, 700));
    button->setCursor(Qt::PointingHandCursor);
    // The bottom corners take the same 8_w radius as the card, so the button follows its shape.
    button->setStyleSheet(QStringLiteral("QPushButton{color:%1;background:transparent;border:none;padding:0 %2px;"
                                         "border-bottom-left-radius:%3px;border-bottom-right-radius:%3px;}")
                              .arg(css(0xFF109DFF))
                              .arg(10_w)
                              .arg(8_w));
    column->addWidget(button);

    // The callback runs before the route is popped. Without a callback the button just closes the
    // dialog, and outside a DialogRoute it just runs the callback.
    connect(button, &QPushButton::clicked, this, [this, onPressed] {
        if (onPressed)
            onPressed();
        if (DialogRoute *route = DialogRoute::of(this))
            route->pop();
    });
}
