/*
 * Draws a header whose own background is the progress bar, with an optional label laid over it.
 * The constructor fixes colours, size limits and label. After that, setValue stores a new value
 * and asks for a repaint, and paintEvent hands the current widget size to the painter struct,
 * which does the drawing.
 */
#include "widget/page/header_progress_indicator.h"

#include <kit/screen_util.h>

#include <QHBoxLayout>
#include <QPainter>

void ProgressPainter::paint(QPainter &painter, QSizeF size) const
{
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(QRectF(QPointF(0, 0), size), backgroundColor);
    // At width 400 a value of 0.25 fills 100 px; a value above 1 gives a rectangle wider than the
    // widget, which paintEvent's clip cuts off.
    painter.fillRect(QRectF(0, 0, size.width() * value, size.height()), color);
}

HeaderProgressIndicator::HeaderProgressIndicator(QColor color, double value, QSize minimumSize, QSize maximumSize,
                                                 std::function<QWidget *()> textBuilder, QWidget *parent)
    : QWidget(parent), m_painter{std::move(color), kBackground, value}
{
    setObjectName(QStringLiteral("headerProgressIndicator"));
    setMinimumSize(minimumSize);
    setMaximumSize(maximumSize);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(15_w, 0, 0, 0);
    row->setSpacing(0);
    if (QWidget *label = textBuilder ? textBuilder() : nullptr)
        row->addWidget(label, 0, Qt::AlignLeft | Qt::AlignVCenter);
    row->addStretch(1);
}

void HeaderProgressIndicator::setValue(double value)
{
    // The change is made on a copy because shouldRepaint needs the old state to compare with;
    // setting the same value again schedules no paint.
    ProgressPainter next = m_painter;
    next.value = value;
    const bool repaint = next.shouldRepaint(m_painter);
    m_painter = next;
    if (repaint)
        update();
}

void HeaderProgressIndicator::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setClipRect(rect());
    m_painter.paint(painter, QSizeF(width(), height()));
}
