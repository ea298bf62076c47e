#pragma once

#include <QColor>
#include <QFont>
#include <QList>
#include <QString>
#include <QWidget>

// One run of text with its own font and colour.
struct TextSpan
{
    QString text;
    QFont font;
    QColor color = Qt::black;

    bool operator==(const TextSpan &other) const = default;
};

/**
 * A one-line text of spans that shortens itself to its width by putting "..." inside the spans.
 * With one span the middle goes; with a head (a parent path ending in "/") and a tail (a name)
 * the side that is too long goes first: the head loses its end (keeping its last character), the
 * tail its middle. Only the first two spans take part. Widths are measured in `style` (callers
 * pass the first span's font); each span is drawn in its own font.
 *
 * Shortening works on whole characters (code points), so an emoji is never cut in half.
 * When even the shortest forms do not fit, the full text is drawn and cut at the edge.
 */
class CommonAutoEllipsizeText : public QWidget
{
    Q_OBJECT
public:
    CommonAutoEllipsizeText(QList<TextSpan> textSpans, QFont style, QWidget *parent = nullptr);

    void setTextSpans(QList<TextSpan> textSpans);
    const QList<TextSpan> &textSpans() const { return m_textSpans; }
    // What is drawn at the current width.
    QList<TextSpan> shownSpans() const;
    QString shownText() const;

    // The spans shown within maxWidth, measuring with style.
    static QList<TextSpan> ellipsize(const QList<TextSpan> &textSpans, const QFont &style, int maxWidth);
    static QString joined(const QList<TextSpan> &spans);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QList<TextSpan> m_textSpans;
    QFont m_style;
};
