#pragma once

#include <QColor>
#include <QWidget>

/**
 * The players' position bar: a rounded track, its progress part and a round thumb that the user
 * drags to a position in 0..1. A value from outside is clamped to 0..1; a drag beyond either end
 * reports that end. valueChanged is emitted on every drag step, stopTrackingTouch once when the
 * drag ends. A press that never becomes a horizontal drag moves the thumb but reports nothing.
 * Object name "customSeekBar".
 */
class CustomSeekBar : public QWidget
{
    Q_OBJECT
public:
    struct Style
    {
        QColor backgroundColor;
        QColor progressColor;
        QColor thumbColor;
        double progressHeight = 4;
        double radius = 2;
        double thumbRadius = 9;
    };

    explicit CustomSeekBar(Style style, double value = 0, QWidget *parent = nullptr);

    // The parent's update: the shown value becomes this one, clamped, also during a drag.
    void setValue(double value);
    double value() const { return m_value; }
    bool dragging() const { return m_dragging; }
    // The thumb's centre, in the bar's coordinates.
    QPointF thumbCentre() const;

signals:
    void valueChanged(double value);
    void stopTrackingTouch(double value);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void setTouchPoint(QPointF point);
    void takeTouchValue();
    void setShown(double value, bool dragging);

    Style m_style;
    QPointF m_touch;
    QPointF m_pressAt;
    double m_value = 0;
    bool m_dragging = false;
    bool m_pressed = false;
    bool m_dragStarted = false;
};
