/*
 * Paints a white rounded card and reserves the shadow's room as contents margins, which cardRect()
 * and the layout both follow.
 */
#include "widget/internal/dialog/dialog_card.h"

#include "widget/internal/dialog/card_shadow.h"

#include <QPainter>
#include <QPainterPath>

DialogCard::DialogCard(int radius, QWidget *parent) : QWidget(parent), m_radius(radius)
{
    setAttribute(Qt::WA_StyledBackground, false);
    setAttribute(Qt::WA_TranslucentBackground);
}

void DialogCard::setElevation(double elevation)
{
    // Read before the margins change, so a fixed-width card keeps its body width: at elevation 2
    // the side margins are 4 each and 280 becomes 288.
    const int oldWidth = width() - contentsMargins().left() - contentsMargins().right();
    m_elevation = std::max(0.0, elevation);
    setContentsMargins(CardShadow::margins(m_elevation));
    if (minimumWidth() == maximumWidth())
        setCardWidth(oldWidth);
    update();
}

void DialogCard::setCardWidth(int width)
{
    const QMargins m = contentsMargins();
    setFixedWidth(width + m.left() + m.right());
}

void DialogCard::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF card = cardRect();
    CardShadow::paint(p, card, m_radius, m_elevation);
    QPainterPath path;
    path.addRoundedRect(card, m_radius, m_radius);
    p.fillPath(path, Qt::white);
}
