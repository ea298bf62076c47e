#include "widget/internal/dialog/card_shadow.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace CardShadow {

namespace {
double blurOf(double elevation)
{
    return elevation <= 0 ? 0 : std::min(24.0, 1.5 + elevation * 0.9);
}
double dropOf(double elevation)
{
    return elevation <= 0 ? 0 : std::min(12.0, 0.5 + elevation * 0.45);
}
}  // namespace

QMargins margins(double elevation)
{
    if (elevation <= 0)
        return {};
    const int blur = int(std::ceil(blurOf(elevation)));
    const int drop = int(std::ceil(dropOf(elevation)));
    return QMargins(blur, std::max(0, blur - drop), blur, blur + drop);
}

void paint(QPainter &p, const QRectF &card, double radius, double elevation)
{
    if (elevation <= 0)
        return;
    const double blur = blurOf(elevation);
    const double drop = dropOf(elevation);
    // Rings from the outside in, each a little darker: a cheap blur that stays smooth at any ratio.
    const int steps = std::max(2, int(std::ceil(blur * 2)));
    const double peak = std::min(0.22, 0.10 + elevation * 0.005);
    p.save();
    p.setPen(Qt::NoPen);
    for (int i = 0; i < steps; ++i) {
        const double t = double(i + 1) / steps;
        const double spread = blur * (1.0 - t);
        const QRectF r = card.translated(0, drop).adjusted(-spread, -spread, spread, spread);
        QPainterPath ring;
        ring.addRoundedRect(r, radius + spread, radius + spread);
        // Each ring adds alpha so the sum rises smoothly towards the card's edge.
        p.setBrush(QColor(0, 0, 0, int(255 * peak * t * t / steps * 2.2 + 0.5)));
        p.drawPath(ring);
    }
    p.restore();
}

}  // namespace CardShadow
