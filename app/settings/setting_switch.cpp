/*
 * Paints a two-state switch and reports taps as requests. A tap emits toggled with the opposite of
 * m_value and leaves m_value as it is; setValue changes it and repaints.
 */
#include "settings/setting_switch.h"

#include <widget/widget_style.h>

#include <kit/screen_util.h>

#include <QMouseEvent>
#include <QPainter>

using namespace WidgetStyle;

SettingSwitch::SettingSwitch(bool value, QWidget *parent) : QWidget(parent), m_value(value)
{
    setFixedSize(45_w, 20_h);
    setCursor(Qt::PointingHandCursor);
}

void SettingSwitch::setValue(bool value)
{
    if (m_value == value)
        return;
    m_value = value;
    update();
}

void SettingSwitch::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF track = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const double radius = track.height() / 2;
    p.setPen(Qt::NoPen);
    p.setBrush(m_value ? argb(Palette::kAccent) : argb(0xFFE5E5EA));
    p.drawRoundedRect(track, radius, radius);
    // The knob keeps a margin of 2 inside the track: a widget 20 high has a track of 19 and a knob
    // of 15.
    const double knob = track.height() - 4;
    const double x = m_value ? track.right() - 2 - knob : track.left() + 2;
    p.setBrush(argb(Palette::kWhite));
    p.drawEllipse(QRectF(x, track.top() + 2, knob, knob));
}

void SettingSwitch::mousePressEvent(QMouseEvent *event)
{
    // Accepting the event keeps it from the parent row, whose release handler would otherwise run
    // onTap as well.
    event->accept();
}

void SettingSwitch::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
    if (rect().contains(event->position().toPoint()))
        emit toggled(!m_value);
}
