#include "widget/internal/text/wrap_width.h"

#include <QFont>
#include <QFontMetrics>
#include <QTextLayout>

#include <cmath>

namespace WrapWidth {

namespace {
// Fewer characters than this on the last line look like a leftover.
constexpr int kMinLastLine = 3;
}  // namespace

Lines wrap(const QString &text, const QFont &font, int width)
{
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    Lines lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        ++lines.count;
        lines.lastLength = line.textLength();
    }
    layout.endLayout();
    // Trailing white space does not count as shown text.
    int trailing = 0;
    for (qsizetype i = text.size() - 1; i >= 0 && text.at(i).isSpace(); --i) ++trailing;
    lines.lastLength = std::max(0, lines.lastLength - trailing);
    return lines;
}

int avoidingLoneLast(const QString &text, const QFont &font, int maxWidth)
{
    const QFontMetrics metrics(font);
    int natural = 0;
    for (const QString &part : text.split(QLatin1Char('\n')))
        natural = std::max(natural, metrics.horizontalAdvance(part));
    // One more pixel: a layout at exactly the advance may still break on rounding.
    if (natural + 1 <= maxWidth)
        return natural + 1;
    const Lines atMax = wrap(text, font, maxWidth);
    if (atMax.count < 2 || atMax.lastLength >= kMinLastLine || text.contains(QLatin1Char('\n')))
        return maxWidth;
    const int step = std::max(1, metrics.averageCharWidth() / 2);
    for (int width = maxWidth - step; width > maxWidth / 2; width -= step) {
        const Lines lines = wrap(text, font, width);
        if (lines.count > atMax.count)
            break;
        if (lines.lastLength >= kMinLastLine)
            return width;
    }
    return maxWidth;
}

}  // namespace WrapWidth
