#pragma once

#include <QSize>

namespace kit {

/**
 * Screen-size adaptation against a design size (375 x 812): w scales with the width, h with the
 * height, r with the smaller scale, sp is a font size (text scale is fixed at 1.0).
 */
class ScreenUtil
{
public:
    static constexpr QSize kDesignSize{375, 812};

    // Called by the adaptation wrapper whenever the screen (view) size changes.
    static void init(QSize screenSize, QSize designSize = kDesignSize);
    static QSize screenSize();
    static double scaleWidth();
    static double scaleHeight();

    static double w(double v);
    static double h(double v);
    static double r(double v);
    static double sp(double v);
};

}  // namespace kit

// Design-unit helpers, read as 16.w, 20.h ... in layout code.
inline int operator""_w(long double v)
{
    return int(kit::ScreenUtil::w(double(v)) + 0.5);
}
inline int operator""_w(unsigned long long v)
{
    return int(kit::ScreenUtil::w(double(v)) + 0.5);
}
inline int operator""_h(long double v)
{
    return int(kit::ScreenUtil::h(double(v)) + 0.5);
}
inline int operator""_h(unsigned long long v)
{
    return int(kit::ScreenUtil::h(double(v)) + 0.5);
}
inline int operator""_r(long double v)
{
    return int(kit::ScreenUtil::r(double(v)) + 0.5);
}
inline int operator""_r(unsigned long long v)
{
    return int(kit::ScreenUtil::r(double(v)) + 0.5);
}
inline int operator""_sp(long double v)
{
    return int(kit::ScreenUtil::sp(double(v)) + 0.5);
}
inline int operator""_sp(unsigned long long v)
{
    return int(kit::ScreenUtil::sp(double(v)) + 0.5);
}
