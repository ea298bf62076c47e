/*
 * Draws the pull indicators' icons as plain strokes with QPainter. The box is reduced to its
 * largest centred square, and points are given as fractions of that square, so an icon keeps its
 * proportions at any size. The caller's pen, brush and hints are put back afterwards.
 */
#include "widget/internal/refresh/refresh_indicator.h"

#include <QPainterPath>

namespace RefreshIcon {

void paint(QPainter &painter, const QRectF &box, int icon, const QColor &color)
{
    if (icon == 0)
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const double s = std::min(box.width(), box.height());
    const QRectF r(box.center().x() - s / 2, box.center().y() - s / 2, s, s);
    // The stroke grows with the icon: a 20 px square gets a 1.8 px line. The round cap also turns
    // the single point of errorOutline into a visible dot.
    QPen pen(color, s * 0.09, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    auto at = [&](double x, double y) { return QPointF(r.left() + x * s, r.top() + y * s); };
    switch (icon) {
    case arrowDownward:
    case arrowUpward: {
        const bool down = icon == arrowDownward;
        // y grows downwards, so the down arrow's tip is at 0.82 with its wings above at 0.55; the
        // up arrow mirrors both.
        const double tip = down ? 0.82 : 0.18;
        const double wing = down ? 0.55 : 0.45;
        painter.drawLine(at(0.5, down ? 0.18 : 0.82), at(0.5, tip));
        painter.drawPolyline(QList<QPointF>{at(0.25, wing), at(0.5, tip), at(0.75, wing)});
        break;
    }
    case done:
        painter.drawPolyline(QList<QPointF>{at(0.2, 0.52), at(0.4, 0.72), at(0.8, 0.3)});
        break;
    case hourglassEmpty:
        painter.drawLine(at(0.28, 0.15), at(0.72, 0.15));
        painter.drawLine(at(0.28, 0.85), at(0.72, 0.85));
        painter.drawPolyline(QList<QPointF>{at(0.32, 0.15), at(0.5, 0.5), at(0.32, 0.85)});
        painter.drawPolyline(QList<QPointF>{at(0.68, 0.15), at(0.5, 0.5), at(0.68, 0.85)});
        break;
    case errorOutline:
        painter.drawEllipse(r.adjusted(s * 0.12, s * 0.12, -s * 0.12, -s * 0.12));
        painter.drawLine(at(0.5, 0.3), at(0.5, 0.55));
        painter.drawPoint(at(0.5, 0.7));
        break;
    default:
        break;
    }
    painter.restore();
}

}  // namespace RefreshIcon
