/*
 * Draws the pixmap chosen by m_state, which a press sets to 1 and a release to 0; a real change
 * schedules a repaint.
 */
#include "widget/button/common_state_image.h"

#include <QMouseEvent>
#include <QPainter>

CommonStateImage::CommonStateImage(QMap<int, QPixmap> images, QSize size, std::function<void()> onTap, QWidget *parent)
    : QWidget(parent), m_images(std::move(images)), m_onTap(std::move(onTap))
{
    setObjectName(QStringLiteral("commonStateImage"));
    setFixedSize(size);
}

QPixmap CommonStateImage::imageFor(int state) const
{
    // A state mapped to a null pixmap counts as present, so nothing is drawn for it.
    if (m_images.contains(state))
        return m_images.value(state);
    return m_images.value(0);
}

void CommonStateImage::setState(int state)
{
    if (m_state == state)
        return;
    m_state = state;
    update();
}

void CommonStateImage::paintEvent(QPaintEvent *)
{
    const QPixmap image = imageFor(m_state);
    if (image.isNull())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // A 100x50 image in a 40x40 widget becomes 40x20, drawn 10 down.
    const QSize fitted = image.size().scaled(size(), Qt::KeepAspectRatio);
    const QRect target(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
    p.drawPixmap(target, image);
}

void CommonStateImage::mousePressEvent(QMouseEvent *event)
{
    event->accept();
    setState(1);
}

void CommonStateImage::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
    // Resets wherever the release lands; only one inside the widget runs the action.
    setState(0);
    if (rect().contains(event->position().toPoint()) && m_onTap)
        m_onTap();
}
