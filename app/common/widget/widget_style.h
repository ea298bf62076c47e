#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QLabel;

// Small helpers the common widgets share for fonts and colours given as 0xAARRGGBB.
namespace WidgetStyle {

inline QColor argb(quint32 v)
{
    return QColor::fromRgba(v);
}

// A font of the given pixel size and weight (400 regular, 700 bold).
inline QFont makeFont(int pixelSize, int weight = 400)
{
    QFont f;
    f.setPixelSize(std::max(1, pixelSize));
    f.setWeight(QFont::Weight(weight));
    return f;
}

// A style-sheet colour: rgba(r, g, b, a).
inline QString css(quint32 v)
{
    const QColor c = argb(v);
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

}  // namespace WidgetStyle
