/*
 * Converts between the card's rectangle and the larger widget that also holds the shadow.
 * setCardGeometry() adds the shadow's margins and cardRect() takes the same ones off, so both must
 * use the same shadow as paintEvent().
 */
#include "home/internal/widget/home_card_widget.h"

#include "home/internal/widget/box_shadow.h"

#include <QPainter>
#include <QPainterPath>

HomeCardWidget::HomeCardWidget(int radius, QWidget *parent) : QWidget(parent), m_radius(radius) {}

void HomeCardWidget::setCardGeometry(const QRect &card)
{
    setGeometry(card.marginsAdded(commonShadow().margins()));
}

QRect HomeCardWidget::cardRect() const
{
    return rect().marginsRemoved(commonShadow().margins());
}

void HomeCardWidget::setContent(QWidget *content, const QMargins &padding)
{
    m_content = content;
    m_padding = padding;
    // setParent() hides a widget, so show() has to follow. The rectangle set here is worked out
    // again on each resize, as the content is not in a layout.
    content->setParent(this);
    content->setGeometry(cardRect().marginsRemoved(m_padding));
    content->show();
}

void HomeCardWidget::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_content)
        m_content->setGeometry(cardRect().marginsRemoved(m_padding));
}

void HomeCardWidget::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF card = cardRect();
    commonShadow().paint(p, card, m_radius);
    QPainterPath shape;
    shape.addRoundedRect(card, m_radius, m_radius);
    p.fillPath(shape, Qt::white);
}
