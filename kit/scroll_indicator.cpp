/*
 * Draws a scroll thumb over a scroll area's viewport from the state of its hidden vertical bar. A
 * change of the bar's value calls flash(), which fades the thumb in and restarts the linger timer;
 * when that runs out, the thumb fades to nothing. The fades drive m_opacity, which paintEvent()
 * works into the brush's alpha. An event filter on the area and its viewport keeps the overlay in
 * place.
 */
#include "kit/scroll_indicator.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>

namespace kit {

ScrollIndicator *ScrollIndicator::attach(QAbstractScrollArea *area)
{
    if (!area)
        return nullptr;
    // A second attach() on the same area returns the first indicator, so two thumbs are not
    // stacked.
    if (auto *existing = area->findChild<ScrollIndicator *>(QString(), Qt::FindDirectChildrenOnly))
        return existing;
    return new ScrollIndicator(area);
}

ScrollIndicator::ScrollIndicator(QAbstractScrollArea *area)
    : QWidget(area), m_area(area), m_bar(area->verticalScrollBar())
{
    setObjectName(QStringLiteral("scrollIndicator"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    m_linger.setSingleShot(true);
    m_linger.setInterval(kLingerMs);
    connect(&m_linger, &QTimer::timeout, this, [this] { fadeTo(0); });
    m_fade.setDuration(kFadeMs);
    connect(&m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_opacity = value.toDouble();
        update();
    });
    connect(m_bar, &QScrollBar::valueChanged, this, [this] { flash(); });
    connect(m_bar, &QScrollBar::rangeChanged, this, [this] { update(); });
    m_watchedArea = area;
    m_watchedViewport = area->viewport();
    area->installEventFilter(this);
    area->viewport()->installEventFilter(this);
    place();
    show();
}

bool ScrollIndicator::eventFilter(QObject *watched, QEvent *event)
{
    // The area's destructor sends events through this filter while it is half gone: look at the
    // event type and compare addresses before touching the area.
    const QEvent::Type type = event->type();
    if ((type == QEvent::Resize || type == QEvent::Move || type == QEvent::LayoutRequest) &&
        (watched == m_watchedArea || watched == m_watchedViewport))
        place();
    return QWidget::eventFilter(watched, event);
}

void ScrollIndicator::place()
{
    if (!m_area)
        return;
    // Over the right edge of the viewport, above it in the stacking order.
    const QRect viewport = m_area->viewport()->geometry();
    // QRect::right() is left + width - 1, hence the + 1. For a viewport 300 wide at x 0 the strip
    // is 3 + 2 * 2 = 7 wide and starts at x 293.
    setGeometry(viewport.right() + 1 - (kThickness + 2 * kInset), viewport.top(), kThickness + 2 * kInset,
                viewport.height());
    raise();
}

QRect ScrollIndicator::thumbRect() const
{
    const int range = m_bar->maximum() - m_bar->minimum();
    const int track = height() - 2 * kInset;
    // The range is also the divisor for the position below, so zero must leave here.
    if (range <= 0 || track <= 0)
        return {};
    // The thumb takes the visible share of the content. With a height of 400, a page step of 400
    // and a range of 600, the track is 396, the share 0.4 and the length 158; at value 300 the top
    // is 2 + 119 = 121.
    const double visible = double(m_bar->pageStep()) / double(range + m_bar->pageStep());
    // The lower bound is capped at the track because std::clamp needs low <= high: a track of 20
    // gets a thumb of 20, not 36.
    const int length = std::clamp(int(visible * track + 0.5), std::min(kMinLength, track), track);
    const double at = double(m_bar->value() - m_bar->minimum()) / double(range);
    const int top = kInset + int(at * (track - length) + 0.5);
    return QRect(kInset, top, kThickness, length);
}

void ScrollIndicator::flash()
{
    if (m_bar->maximum() <= m_bar->minimum())
        return;
    place();
    // A fade-in already running is left alone, since restarting it on each scroll step would begin
    // its full duration again.
    if (m_opacity < 1 && !(m_fade.state() == QAbstractAnimation::Running && m_fade.endValue().toDouble() == 1))
        fadeTo(1);
    update();
    // Starting a running timer restarts it, so the delay counts from the last scroll step.
    m_linger.start();
}

void ScrollIndicator::fadeTo(double opacity)
{
    m_fade.stop();
    // Begins at the current opacity, so a fade turned round halfway does not jump.
    m_fade.setStartValue(m_opacity);
    m_fade.setEndValue(opacity);
    m_fade.start();
}

void ScrollIndicator::paintEvent(QPaintEvent *)
{
    const QRect thumb = thumbRect();
    if (m_opacity <= 0 || thumb.isEmpty())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // Black at 35 %: seen over white rows and over photos alike.
    painter.setBrush(QColor(0, 0, 0, int(89 * m_opacity)));
    painter.drawRoundedRect(QRectF(thumb), kThickness / 2.0, kThickness / 2.0);
}

}  // namespace kit
