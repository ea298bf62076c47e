/*
 * A white toolbar with a faint shadow strip beneath it, as tall as the rounded elevation.
 */
#include "widget/appbar/transparent_app_bar.h"

#include <QHBoxLayout>
#include <QPainter>

TransparentAppBar::TransparentAppBar(double elevation, QWidget *leading, QWidget *parent)
    : QWidget(parent), m_elevation(elevation)
{
    setObjectName(QStringLiteral("transparentAppBar"));
    // Adding 0.5 before truncating rounds: 1.5 gives 2, a height of 58, and the equal bottom
    // margin keeps the row within the upper 56.
    setFixedHeight(kToolbarHeight + int(elevation + 0.5));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, int(elevation + 0.5));
    row->setSpacing(0);
    if (leading) {
        leading->setParent(this);
        row->addWidget(leading, 0, Qt::AlignLeft | Qt::AlignVCenter);
    }
    row->addStretch(1);
}

void TransparentAppBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const int shadow = int(m_elevation + 0.5);
    // Alpha falls row by row: 40, 20, 13.
    for (int i = 0; i < shadow; ++i) p.fillRect(0, height() - shadow + i, width(), 1, QColor(0, 0, 0, 40 / (i + 1)));
    p.fillRect(0, 0, width(), height() - shadow, Qt::white);
}
