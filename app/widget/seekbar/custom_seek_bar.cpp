/*
 * Draws a horizontal bar with a thumb and turns mouse input into a value from 0 to 1. A press
 * stores a clamped touch point and moves the thumb at once; moves that go far enough sideways
 * start a drag that reports values, and the release reports the final one. Values from outside
 * land in the same field, so the latest writer decides what is painted.
 */
#include "widget/seekbar/custom_seek_bar.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

CustomSeekBar::CustomSeekBar(Style style, double value, QWidget *parent) : QWidget(parent), m_style(style)
{
    setObjectName(QStringLiteral("customSeekBar"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Rounds the thumb's diameter to whole pixels: a radius of 9 gives 18, one of 7.3 gives
    // int(15.1) = 15.
    setFixedHeight(int(2 * m_style.thumbRadius + 0.5));
    m_value = std::isnan(value) ? 0.0 : std::clamp(value, 0.0, 1.0);
}

void CustomSeekBar::setValue(double value)
{
    // NaN is treated as the start, so the thumb is never drawn off the track.
    setShown(std::isnan(value) ? 0.0 : std::clamp(value, 0.0, 1.0), m_dragging);
}

void CustomSeekBar::setShown(double value, bool dragging)
{
    // Only a change of the value or of the dragging look needs a repaint.
    if (value == m_value && dragging == m_dragging)
        return;
    m_value = value;
    m_dragging = dragging;
    update();
}

void CustomSeekBar::setTouchPoint(QPointF point)
{
    // The pointer can leave the bar while the button is held: with a width of 200, x = -20 becomes
    // 0 and x = 250 becomes 200, which keeps the value in 0..1.
    point.setX(std::clamp(point.x(), 0.0, double(std::max(0, width()))));
    m_touch = point;
}

void CustomSeekBar::takeTouchValue()
{
    // Without a size there is no position to read; the value stays.
    if (width() > 0)
        m_value = m_touch.x() / width();
}

QPointF CustomSeekBar::thumbCentre() const
{
    const double r = m_style.thumbRadius;
    // The centre runs from r to width - r, so the thumb stays inside: a width of 218, r = 9 and a
    // value of 0.5 give 9 + 200 * 0.5 = 109.
    return QPointF(r + (width() - 2 * r) * m_value, height() / 2.0);
}

void CustomSeekBar::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_pressed = true;
    m_dragStarted = false;
    m_pressAt = event->position();
    setTouchPoint(event->position());
    takeTouchValue();
    m_dragging = true;
    update();
}

void CustomSeekBar::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_pressed)
        return;
    // Once a drag has started the distance is not tested again, so later vertical drift does not
    // stop it.
    if (!m_dragStarted) {
        // Only a horizontal movement becomes a drag.
        const QPointF d = event->position() - m_pressAt;
        if (std::abs(d.x()) < QApplication::startDragDistance() || std::abs(d.x()) < std::abs(d.y()))
            return;
        m_dragStarted = true;
    }
    setTouchPoint(event->position());
    takeTouchValue();
    update();
    emit valueChanged(m_value);
}

void CustomSeekBar::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_pressed)
        return;
    m_pressed = false;
    // A press that ended as a tap clears the dragging look too, so the halo never sticks.
    m_dragging = false;
    // The last move's point is read again, so a setValue() made since then does not replace the
    // value the drag reports.
    if (m_dragStarted)
        takeTouchValue();
    update();
    if (m_dragStarted)
        emit stopTrackingTouch(m_value);
    m_dragStarted = false;
}

void CustomSeekBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const double w = width();
    const double r = m_style.thumbRadius;
    const double h = m_style.progressHeight;
    const double cy = height() / 2.0;
    const QRectF track(r, cy - h / 2, std::max(0.0, w - 2 * r), h);
    painter.setBrush(m_style.backgroundColor);
    painter.drawRoundedRect(track, m_style.radius, m_style.radius);
    // The fill ends at the thumb's centre, so the thumb covers its right end.
    const QRectF progress(r, cy - h / 2, std::max(0.0, (w - 2 * r) * m_value), h);
    painter.setBrush(m_style.progressColor);
    painter.drawRoundedRect(progress, m_style.radius, m_style.radius);
    const QPointF centre = thumbCentre();
    if (m_dragging) {
        QColor halo = m_style.thumbColor;
        halo.setAlphaF(halo.alphaF() * 0.6);
        painter.setBrush(halo);
        painter.drawEllipse(centre, r, r);
    }
    painter.setBrush(m_style.thumbColor);
    painter.drawEllipse(centre, 0.75 * r, 0.75 * r);
}
