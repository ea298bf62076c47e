/*
 * Holds one child in a layout whose margins are worked out once, at construction.
 */
#include "widget/dialog/margin_widget.h"

#include <kit/screen_util.h>

#include <QVBoxLayout>

// On a screen 800 high the default bottom margin is int(120 + 0.5), so 120. A null child is
// replaced by an empty widget.
MarginWidget::MarginWidget(QWidget *child, std::optional<QMargins> margin, QWidget *parent)
    : QWidget(parent)
    , m_margin(margin.value_or(QMargins(0, 0, 0, int(kit::ScreenUtil::screenSize().height() * 0.15 + 0.5))))
    , m_child(child ? child : new QWidget)
{
    setObjectName(QStringLiteral("marginWidget"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(m_margin);
    layout->setSpacing(0);
    layout->addWidget(m_child);
}
