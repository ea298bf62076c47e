/*
 * Puts the child in a layout without margins, so it fills the wrapper exactly; a null child leaves
 * the wrapper empty.
 */
#include "home/internal/widget/priority_proxy_widget.h"

#include <QVBoxLayout>

PriorityProxyWidget::PriorityProxyWidget(qint64 priority, QWidget *child, QWidget *parent)
    : QWidget(parent), m_priority(priority), m_child(child)
{
    setObjectName(QStringLiteral("priorityProxy"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (child)
        layout->addWidget(child);
}
