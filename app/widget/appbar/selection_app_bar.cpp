/*
 * Lays out the multi-selection bar from a fixed-width cancel button, a title area that takes the
 * spare width and whatever widget the caller's builder returns. The builder runs once, in the
 * constructor, with the bar as parent.
 */
#include "widget/appbar/selection_app_bar.h"

#include "widget/internal/text/label_elider.h"
#include "widget/widget_style.h"

#include <kit/screen_util.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

using namespace WidgetStyle;

SelectionAppBar::SelectionAppBar(ActionsBuilder actionsBuilder, std::function<void()> onCancel, int toolbarHeight,
                                 std::optional<QString> title, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("selectionAppBar"));
    setFixedHeight(toolbarHeight);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 15_w, 0);
    row->setSpacing(0);

    auto *cancel = new QPushButton(QStringLiteral("取消"), this);
    cancel->setObjectName(QStringLiteral("selectionCancel"));
    cancel->setFlat(true);
    cancel->setFixedWidth(80_w);
    // Expanding vertically makes the full bar height tappable, not just the text.
    cancel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    Type::kBarButton.apply(cancel);
    // The left inset is padding inside the button rather than a row margin, so the tap area
    // reaches the bar's edge.
    cancel->setStyleSheet(
        QStringLiteral("QPushButton{color:%1;background:transparent;border:none;text-align:left;padding-left:%2px;}")
            .arg(css(Palette::kAccent))
            .arg(15_w));
    // The connection holds its own copy of onCancel; an empty one makes the tap do nothing.
    connect(cancel, &QPushButton::clicked, this, [onCancel] {
        if (onCancel)
            onCancel();
    });
    row->addWidget(cancel);

    auto *titleBox = new QWidget(this);
    titleBox->setMaximumSize(500, 56);
    auto *titleLayout = new QHBoxLayout(titleBox);
    titleLayout->setContentsMargins(10_w, 0, 10_w, 0);
    if (title) {
        auto *label = new QLabel(titleBox);
        label->setObjectName(QStringLiteral("selectionTitle"));
        Type::kBarTitle.apply(label);
        label->setAlignment(Qt::AlignCenter);
        label->setText(*title);
        // One line: a long title ends in "…" and never widens the bar.
        LabelElider::install(label);
        titleLayout->addWidget(label);
    }
    // Added even without a title, so that it still takes up space between the cancel button and
    // the actions.
    row->addWidget(titleBox, 1);

    QWidget *actions = actionsBuilder ? actionsBuilder(this) : nullptr;
    if (actions)
        row->addWidget(actions, 0, Qt::AlignVCenter);
}

void SelectionAppBar::paintEvent(QPaintEvent *)
{
    QPainter(this).fillRect(rect(), Qt::white);
}
