#pragma once

#include <QEasingCurve>

namespace kit {

// The material "fast out, slow in" curve, cubic (0.4, 0.0, 0.2, 1.0): the one most of the
// module's slides, fades and collapses run along.
QEasingCurve fastOutSlowIn();

}  // namespace kit
