/*
 * Holds one screen size and one design size for the whole process and scales design units by their
 * ratio. Both start out equal, so the scales are 1 until init() changes a size.
 */
#include "kit/screen_util.h"

#include <algorithm>

namespace kit {

namespace {
QSize s_screen = ScreenUtil::kDesignSize;
QSize s_design = ScreenUtil::kDesignSize;
}  // namespace

void ScreenUtil::init(QSize screenSize, QSize designSize)
{
    // An empty size is ignored and the previous one stays, which also keeps zero out of the
    // divisions below.
    if (screenSize.isValid() && !screenSize.isEmpty())
        s_screen = screenSize;
    if (designSize.isValid() && !designSize.isEmpty())
        s_design = designSize;
}

QSize ScreenUtil::screenSize()
{
    return s_screen;
}

double ScreenUtil::scaleWidth()
{
    return double(s_screen.width()) / s_design.width();
}

double ScreenUtil::scaleHeight()
{
    return double(s_screen.height()) / s_design.height();
}

double ScreenUtil::w(double v)
{
    return v * scaleWidth();
}

double ScreenUtil::h(double v)
{
    return v * scaleHeight();
}

double ScreenUtil::r(double v)
{
    // On a 750 x 812 screen the scales are 2 and 1, so r(10) gives 10 while w(10) gives 20.
    return v * std::min(scaleWidth(), scaleHeight());
}

double ScreenUtil::sp(double v)
{
    return v * scaleWidth();
}

}  // namespace kit
