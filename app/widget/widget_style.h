#pragma once

#include <kit/screen_util.h>

#include <QColor>
#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QPalette>
#include <QString>
#include <QWidget>

#include <algorithm>

// The common widgets' colours (0xAARRGGBB) and type scale, so a title, a subtitle or a button
// looks the same in every widget that shows one.
namespace WidgetStyle {

inline QColor argb(quint32 v)
{
    return QColor::fromRgba(v);
}

// A font of the given pixel size and weight (400 regular, 600 semibold, 700 bold).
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

namespace Palette {
constexpr quint32 kText = 0xFF222222;
constexpr quint32 kTextBlack = 0xFF000000;
constexpr quint32 kTextBody = 0xFF333333;
constexpr quint32 kTextSecondary = 0xFF999999;
// Black at 45 %: the alert's text.
constexpr quint32 kTextDim = 0x73000000;
// Black at 87 % and 54 %: list titles and subtitles on the light theme.
constexpr quint32 kTextList = 0xDD000000;
constexpr quint32 kTextListSecondary = 0x8A000000;
constexpr quint32 kAccent = 0xFF109DFF;
constexpr quint32 kAccentDisabled = 0x61109DFF;
constexpr quint32 kRule = 0xFFEAEAEA;
constexpr quint32 kError = 0xFFF44336;
constexpr quint32 kWhite = 0xFFFFFFFF;
constexpr quint32 kFieldFill = 0xFFF5F5F5;
constexpr quint32 kHint = 0x999E9E9E;
constexpr quint32 kCursor = 0xFF2196F3;
}  // namespace Palette

// Whether the font's family has a face of about that weight (not a synthesised one).
inline bool hasFace(const QFont &font, int weight)
{
    const QString family = QFontInfo(font).family();
    const QStringList styles = QFontDatabase::styles(family);
    return std::any_of(styles.cbegin(), styles.cend(), [&](const QString &style) {
        return std::abs(QFontDatabase::weight(family, style) - weight) < 50;
    });
}

/**
 * One entry of the type scale: a size in sp, a weight and a colour. apply() sets the font and the
 * foreground colours of the palette (no style sheet), so text drawn by hand (elided labels) and by
 * Qt reads the same colour.
 */
struct TextStyle
{
    double sp = 14;
    int weight = 400;
    quint32 color = Palette::kText;
    double letterSpacing = 0;

    QFont font() const
    {
        QFont f = makeFont(int(kit::ScreenUtil::sp(sp) + 0.5), weight);
        // A family without a semibold face would draw 600 as regular; bold is then the closer look.
        if (weight > 500 && weight < 700 && !hasFace(f, weight))
            f.setWeight(QFont::Bold);
        if (letterSpacing != 0)
            f.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
        return f;
    }

    constexpr TextStyle withColor(quint32 c) const
    {
        TextStyle s = *this;
        s.color = c;
        return s;
    }

    constexpr TextStyle withWeight(int w) const
    {
        TextStyle s = *this;
        s.weight = w;
        return s;
    }

    void apply(QWidget *widget) const
    {
        widget->setFont(font());
        QPalette pal = widget->palette();
        for (auto role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text}) pal.setColor(role, argb(color));
        widget->setPalette(pal);
    }
};

// The type scale. Sizes and weights are the widgets' own; a widget that needs another colour
// takes the entry with withColor().
namespace Type {
// Dialog titles: bold 18.
constexpr TextStyle kDialogTitle{18, 700, Palette::kText};
// The phone alert's title: semibold 18.
constexpr TextStyle kAlertTitle{18, 600, Palette::kText};
// App bar titles: regular 18.
constexpr TextStyle kBarTitle{18, 400, Palette::kText};
// Body text of dialogs, banners and the loading box: 16.
constexpr TextStyle kBody{16, 400, Palette::kTextSecondary};
// Field text: 16.
constexpr TextStyle kField{16, 400, Palette::kText};
// List rows: the title is one step above its subtitle.
constexpr TextStyle kListTitle{16, 400, Palette::kTextList};
constexpr TextStyle kListSubtitle{14, 400, Palette::kTextListSecondary};
// Messages (toasts, the alert's message): 14.
constexpr TextStyle kMessage{14, 400, Palette::kTextSecondary};
// Buttons: 14, the confirming one bold in the accent colour.
constexpr TextStyle kButton{14, 400, Palette::kText};
constexpr TextStyle kButtonStrong{14, 700, Palette::kAccent};
// The app bar's text button: bold 16.
constexpr TextStyle kBarButton{16, 700, Palette::kAccent};
// Field errors: 12.
constexpr TextStyle kCaption{12, 400, Palette::kError};
// Tool-bar labels: 11.
constexpr TextStyle kToolLabel{11, 400, Palette::kWhite};
}  // namespace Type

}  // namespace WidgetStyle
