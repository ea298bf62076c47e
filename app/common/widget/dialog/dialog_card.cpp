/*
 * Paints a white rounded rectangle and masks the widget to the same shape, which also cuts off
 * children at the corners.
 */
#include "common/widget/dialog/dialog_card.h"

#include <QPainter>
#include <QPainterPath>

DialogCard::DialogCard(int radius, QWidget *parent) : QWidget(parent), m_radius(radius)
{
    setAttribute(Qt::WA_StyledBackground, false);
}

void DialogCard::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(rect()), m_radius, m_radius);
}

void DialogCard::resizeEvent(QResizeEvent *event)
{
    // The mask does not follow the widget's size by itself, so it is rebuilt from the new rect on
    // each resize.
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), m_radius, m_radius);
    setMask(QRegion(path.toFillPolygon().toPolygon()));
    QWidget::resizeEvent(event);
}
