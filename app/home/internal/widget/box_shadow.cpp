/*
 * Draws a soft shadow by stacking translucent rounded rectangles, and reports how much room it
 * needs around a box. A widget first grows itself by margins(), then calls paint() with the box
 * inside that room, before painting the box over it. commonShadow() holds the one set of values
 * shared by its callers.
 */
#include "home/internal/widget/box_shadow.h"

#include <kit/screen_util.h>

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

QMargins BoxShadow::margins() const
{
    const int reach = int(std::ceil(blurRadius + spread));
    // The offset takes room from one side and gives it to the other: a reach of 20 with an offset
    // of 10 down leaves 10 above, 30 below and 20 at each side.
    return QMargins(std::max(0, reach - int(offset.x())), std::max(0, reach - int(offset.y())),
                    std::max(0, reach + int(offset.x())), std::max(0, reach + int(offset.y())));
}

void BoxShadow::paint(QPainter &p, const QRectF &box, double radius) const
{
    if (blurRadius <= 0 && spread <= 0)
        return;
    // Rings from the outside in, each adding a little alpha: a cheap blur, smooth at any ratio.
    const int steps = std::max(2, int(std::ceil(blurRadius)));
    const QRectF base = box.translated(offset).adjusted(-spread, -spread, spread, spread);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    for (int i = 0; i < steps; ++i) {
        const double t = double(i + 1) / steps;
        const double grow = blurRadius * (1.0 - t) * 0.5;
        QPainterPath ring;
        ring.addRoundedRect(base.adjusted(-grow, -grow, grow, grow), radius + grow, radius + grow);
        QColor c = color;
        // The alphas add up to about the colour's own: with 20 steps the sum of 2t/20 is 1.05, so
        // an alpha of 0.2 ends near 0.21 in the middle.
        c.setAlphaF(std::min(1.0, color.alphaF() * 2.0 * t / steps));
        p.setBrush(c);
        p.drawPath(ring);
    }
    p.restore();
}

const BoxShadow &commonShadow()
{
    // Built on the first call and kept, so the scaled lengths are those in force at that moment.
    static const BoxShadow shadow{QColor(0x9E, 0x9E, 0x9E, 51), QPointF(0, kit::ScreenUtil::h(10)),
                                  kit::ScreenUtil::r(20), 0};
    return shadow;
}
