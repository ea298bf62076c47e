/*
 * Blends black over whatever lies beneath, from one opacity fixed at construction to another,
 * across the widget's current height at each paint.
 */
#include "viewer/internal/photo_browser/photo_shade.h"

#include <QLinearGradient>
#include <QPainter>

PhotoShade::PhotoShade(double top, double bottom, QWidget *parent) : QWidget(parent), m_top(top), m_bottom(bottom)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void PhotoShade::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QLinearGradient gradient(0, 0, 0, height());
    // Opacities must lie within 0 to 1; the cast truncates, so 0.5 gives alpha 127.
    gradient.setColorAt(0, QColor(0, 0, 0, int(255 * m_top)));
    gradient.setColorAt(1, QColor(0, 0, 0, int(255 * m_bottom)));
    painter.fillRect(rect(), gradient);
}
