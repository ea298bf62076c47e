/*
 * Builds the curve anew on each call, as one Bezier segment ending at (1, 1).
 */
#include "kit/curves.h"

#include <QPointF>

namespace kit {

QEasingCurve fastOutSlowIn()
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0.4, 0.0), QPointF(0.2, 1.0), QPointF(1.0, 1.0));
    return curve;
}

}  // namespace kit
