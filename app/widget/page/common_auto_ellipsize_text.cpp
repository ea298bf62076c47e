/*
 * Shortens text spans until they fit a pixel width, then paints the result. ellipsize() holds the
 * decision: it returns spans that fit untouched, otherwise it chooses which of the first two to
 * shorten and runs a Shrinker over it. The Shrinker replaces a growing range with dots, one code
 * point per step, until the measured width fits or no new candidate exists. Results are not
 * cached, so painting and shownText() each work them out again from the current width.
 */
#include "widget/page/common_auto_ellipsize_text.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace {

const QString kDots = QStringLiteral("...");

int textWidth(const QString &text, const QFont &font)
{
    // Rounded up, so a fraction of a pixel too much counts as not fitting.
    return int(std::ceil(QFontMetricsF(font).horizontalAdvance(text)));
}

int spansWidth(const QList<TextSpan> &spans)
{
    qreal total = 0;
    for (const TextSpan &span : spans) total += QFontMetricsF(span.font).horizontalAdvance(span.text);
    // Rounded once after summing, so several spans do not each gain up to a pixel.
    return int(std::ceil(total));
}

/**
 * One span being shortened: its full text as code points and the range [start, end) that the
 * next candidate replaces with "...". An invalid range yields the full text, which ends the loop.
 */
class Shrinker
{
public:
    enum class Mode { end, middle };

    // m_full reads m_current, not the moved-from span, so m_current has to stay declared before
    // it.
    Shrinker(TextSpan span, Mode mode) : m_current(std::move(span)), m_full(m_current.text.toUcs4()), m_mode(mode)
    {
        const int length = int(m_full.size());
        // For "abcdef/" the range starts as [4, 6), which gives "abcd.../". Later steps move only
        // m_start, so the last character stays.
        if (mode == Mode::end) {
            m_end = length - 1;
            m_start = length - 3;
        } else {
            // For "abcdefg" the range starts as [3, 4) and then grows right and left in turn:
            // "abc...efg", "abc...fg", "ab...fg", "ab...g".
            m_start = (length - 1) / 2;
            m_end = m_start + 1;
        }
    }

    const TextSpan &current() const { return m_current; }

    QString candidate() const
    {
        const int length = int(m_full.size());
        // Besides a range that has outgrown the text, this catches a head of one or two
        // characters, whose m_start begins below zero, so it is never shortened.
        if (m_start < 0 || m_end > length || m_start > m_end)
            return QString::fromUcs4(reinterpret_cast<const char32_t *>(m_full.constData()), length);
        return QString::fromUcs4(reinterpret_cast<const char32_t *>(m_full.constData()), m_start) + kDots +
               QString::fromUcs4(reinterpret_cast<const char32_t *>(m_full.constData()) + m_end, length - m_end);
    }

    // Takes the candidate when it differs; false when it does not (the loop ends).
    bool step()
    {
        const QString next = candidate();
        // When the range runs out, the full text is first taken as a change; the following step
        // finds it equal and stops.
        if (next == m_current.text)
            return false;
        m_current.text = next;
        if (m_mode == Mode::end) {
            --m_start;
        } else if (m_widenRight) {
            ++m_end;
            m_widenRight = false;
        } else {
            --m_start;
            m_widenRight = true;
        }
        return true;
    }

private:
    TextSpan m_current;
    QList<uint> m_full;
    Mode m_mode;
    int m_start = 0;
    int m_end = 0;
    bool m_widenRight = true;
};

TextSpan shrink(const TextSpan &span, Shrinker::Mode mode, const QFont &style, int limit)
{
    Shrinker shrinker(span, mode);
    while (textWidth(shrinker.current().text, style) > limit) {
        if (!shrinker.step())
            break;
    }
    return shrinker.current();
}

QList<TextSpan> shrinkTogether(const TextSpan &head, const TextSpan &tail, const QFont &style, int limit)
{
    Shrinker h(head, Shrinker::Mode::end);
    Shrinker t(tail, Shrinker::Mode::middle);
    while (textWidth(h.current().text, style) + textWidth(t.current().text, style) > limit) {
        const bool headMoved = h.step();
        const bool tailMoved = t.step();
        // One side without a new candidate does not end the loop, since the other may still
        // change.
        if (!headMoved && !tailMoved)
            break;
    }
    return {h.current(), t.current()};
}

}  // namespace

CommonAutoEllipsizeText::CommonAutoEllipsizeText(QList<TextSpan> textSpans, QFont style, QWidget *parent)
    : QWidget(parent), m_textSpans(std::move(textSpans)), m_style(std::move(style))
{
    setObjectName(QStringLiteral("commonAutoEllipsizeText"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void CommonAutoEllipsizeText::setTextSpans(QList<TextSpan> textSpans)
{
    m_textSpans = std::move(textSpans);
    // The size hint depends on the text, so the layout must be told as well as the painter.
    updateGeometry();
    update();
}

QList<TextSpan> CommonAutoEllipsizeText::ellipsize(const QList<TextSpan> &textSpans, const QFont &style, int maxWidth)
{
    // This test measures each span in its own font, while the shortening below measures in style.
    if (textSpans.isEmpty() || spansWidth(textSpans) <= maxWidth)
        return textSpans;
    if (textSpans.size() == 1)
        return {shrink(textSpans.first(), Shrinker::Mode::middle, style, maxWidth)};

    const TextSpan &head = textSpans.at(0);
    const TextSpan &tail = textSpans.at(1);
    const int W = maxWidth;
    // Ws and Wm are the least room to leave for a shortened head and a shortened tail.
    const int Ws = textWidth(QStringLiteral(".../"), style);
    const int Wm = textWidth(QStringLiteral("哈哈...哈哈"), style);
    const int h = textWidth(head.text, style);
    const int t = textWidth(tail.text, style);
    const auto shortenHead = [&] { return QList<TextSpan>{shrink(head, Shrinker::Mode::end, style, W - t), tail}; };
    const auto shortenTail = [&] { return QList<TextSpan>{head, shrink(tail, Shrinker::Mode::middle, style, W - h)}; };
    // Each side alone leaves too little room for the short form of the other, so both give way.
    if (h > W - Wm && t > W - Ws)
        return shrinkTogether(head, tail, style, W);
    // With W 100, Ws 15 and Wm 40, a head of 70 beside a tail of 50 is over 60 and is cut to 50. A
    // head of 50 beside a tail of 60 passes neither limit and reaches the last return, which cuts
    // the tail to 50.
    if (h > W - Wm)
        return shortenHead();
    if (t > W - Ws)
        return shortenTail();
    // A head this narrow has nothing to gain from dots, so the tail gives way; the next test is
    // its mirror for a narrow tail.
    if (h <= Ws)
        return shortenTail();
    if (t <= Wm)
        return shortenHead();
    return shortenTail();
}

QString CommonAutoEllipsizeText::joined(const QList<TextSpan> &spans)
{
    QString text;
    for (const TextSpan &span : spans) text += span.text;
    return text;
}

QList<TextSpan> CommonAutoEllipsizeText::shownSpans() const
{
    return ellipsize(m_textSpans, m_style, width());
}

QString CommonAutoEllipsizeText::shownText() const
{
    return joined(shownSpans());
}

QSize CommonAutoEllipsizeText::sizeHint() const
{
    int height = QFontMetrics(m_style).height();
    for (const TextSpan &span : m_textSpans) height = std::max(height, QFontMetrics(span.font).height());
    return {spansWidth(m_textSpans), height};
}

QSize CommonAutoEllipsizeText::minimumSizeHint() const
{
    // Zero width lets a layout squeeze the widget below its natural width, which is when
    // shortening sets in.
    return {0, sizeHint().height()};
}

void CommonAutoEllipsizeText::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setClipRect(rect());
    qreal ascent = 0;
    for (const TextSpan &span : m_textSpans) ascent = std::max(ascent, QFontMetricsF(span.font).ascent());
    // One baseline serves all fonts: a height of 40, a hint of 20 and an ascent of 16 put it at 10
    // + 16 = 26.
    const qreal baseline = (height() - sizeHint().height()) / 2.0 + ascent;
    qreal x = 0;
    for (const TextSpan &span : shownSpans()) {
        painter.setFont(span.font);
        painter.setPen(span.color);
        painter.drawText(QPointF(x, baseline), span.text);
        x += QFontMetricsF(span.font).horizontalAdvance(span.text);
    }
}
