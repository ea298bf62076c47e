/*
 * Shows the controller's transfer lines in a card and moves through them in a loop of wait, slide
 * and index step. The lines are not stored here: each use fetches the controller's current list,
 * whose length may have changed since the index was set. That is why the index is taken modulo the
 * current count before a line is read. A refresh signal restarts the loop at the first line, while
 * an update signal only repaints.
 */
#include "home/internal/widget/auto_cycle_transfer_widget.h"

#include "home/internal/widget/box_shadow.h"
#include <home_data/controller/transport_progress_controller.h>
#include <home_data/entity/h_print.h>

#include <widget/widget_style.h>

#include <kit/screen_util.h>

#include <QEasingCurve>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include <algorithm>

namespace {
double slideLerp(double from, double to, double t)
{
    return from + (to - from) * t;
}

// lines() returns a reference, so the empty list has to outlive the call.
const QList<UpAndDownState> &noLines()
{
    static const QList<UpAndDownState> empty;
    return empty;
}
}  // namespace

AutoCycleTransferWidget::AutoCycleTransferWidget(TransportProgressController *controller, ItemClick onItemClick,
                                                 std::unique_ptr<NoticeCycleTimer> timer, QWidget *parent)
    : QWidget(parent)
    , m_controller(controller)
    , m_onItemClick(std::move(onItemClick))
    , m_timer(timer ? std::move(timer) : std::make_unique<QtNoticeCycleTimer>())
{
    setObjectName(QStringLiteral("autoCycleTransfer"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    m_animation = new QVariantAnimation(this);
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(1.0);
    m_animation->setDuration(kSlideMs);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this] { update(); });
    connect(m_animation, &QVariantAnimation::finished, this, &AutoCycleTransferWidget::finishSlide);
    if (controller) {
        connect(controller, &TransportProgressController::doRefresh, this, &AutoCycleTransferWidget::restart);
        // New progress only needs a repaint; the running wait or slide goes on undisturbed.
        connect(controller, &TransportProgressController::updated, this, [this] { update(); });
    }
    // The wait starts with the widget, whether it is visible or not, and also without a
    // controller, since an empty list waits too.
    setUpTimerIfNeed();
}

AutoCycleTransferWidget::~AutoCycleTransferWidget()
{
    m_timer->stop();
}

const QList<UpAndDownState> &AutoCycleTransferWidget::lines() const
{
    // The controller is held weakly: once it is destroyed the card acts as if there were no lines.
    return m_controller ? m_controller->upAndDownStates() : noLines();
}

QStringList AutoCycleTransferWidget::lineTexts() const
{
    QStringList texts;
    for (const UpAndDownState &line : lines()) texts << line.title + QLatin1Char(' ') + line.scheduleText;
    return texts;
}

QSize AutoCycleTransferWidget::sizeHint() const
{
    return QSize(kit::ScreenUtil::kDesignSize.width(), 40_h).grownBy(commonShadow().margins());
}

void AutoCycleTransferWidget::restart()
{
    m_timer->stop();
    // Blocked signals keep the stop from running finishSlide(), which would step the index and
    // start a wait of its own.
    m_animation->blockSignals(true);
    m_animation->stop();
    m_animation->blockSignals(false);
    m_index = 0;
    m_animating = false;
    setUpTimerIfNeed();
    update();
}

void AutoCycleTransferWidget::setUpTimerIfNeed()
{
    // Only a count of exactly one ends the loop, and then restart() is what gets it going again.
    // An empty list keeps waiting, so lines that appear later are picked up when a wait ends.
    if (lines().size() == 1)
        return;
    QPointer<AutoCycleTransferWidget> self(this);
    m_timer->start(kWait, [self] {
        if (self)
            self->startSlide();
    });
}

void AutoCycleTransferWidget::startSlide()
{
    // Nothing to slide to: wait again, the lines may come.
    if (lines().size() < 2) {
        // With one line this call starts nothing; with none it begins another wait of 2 s.
        setUpTimerIfNeed();
        return;
    }
    m_animating = true;
    // The rewind clears the end value of the previous slide, so the first frame does not show the
    // next line already in place.
    m_animation->setCurrentTime(0);
    m_animation->start();
    update();
}

void AutoCycleTransferWidget::finishSlide()
{
    m_animating = false;
    const int count = int(lines().size());
    // The count is read afresh, as lines may have come or gone during the slide. From index 2 with
    // only two lines left, the next is 3 % 2 = 1; with none left it is 0.
    m_index = count > 0 ? (m_index + 1) % count : 0;
    update();
    setUpTimerIfNeed();
}

QRect AutoCycleTransferWidget::cardRect() const
{
    return rect().marginsRemoved(commonShadow().margins());
}

QRect AutoCycleTransferWidget::lineRect() const
{
    return cardRect().marginsRemoved(QMargins(10_w, 3_h + 4_h, 10_w, 3_h + 4_h));
}

// Title and count are drawn at their full width without a cut, and the bar gets what remains
// between them.
void AutoCycleTransferWidget::paintLine(QPainter &p, const UpAndDownState &state, QPointF offset, double opacity)
{
    const QRect line = lineRect().adjusted(5_w, 0, 0, 0);
    p.save();
    p.setOpacity(opacity);
    p.translate(offset);
    p.setFont(WidgetStyle::makeFont(13_sp));
    p.setPen(Qt::black);
    const QFontMetrics metrics(p.font());
    const int titleWidth = metrics.horizontalAdvance(state.title);
    const int textWidth = metrics.horizontalAdvance(state.scheduleText);
    p.drawText(QRect(line.left(), line.top(), titleWidth, line.height()), Qt::AlignLeft | Qt::AlignVCenter,
               state.title);
    p.drawText(QRect(line.right() - textWidth + 1, line.top(), textWidth, line.height()),
               Qt::AlignRight | Qt::AlignVCenter, state.scheduleText);
    // The bar fills the middle, 10 (w) after the title and 20 (w) before the count; 3 px thick.
    const int barLeft = line.left() + titleWidth + 10_w;
    const int barRight = line.right() - textWidth - 20_w;
    // When the texts leave no room the bar is dropped, which also avoids a track of negative
    // width.
    if (barRight > barLeft) {
        const QRectF track(barLeft, line.center().y() - 1, barRight - barLeft, 3);
        p.fillRect(track, WidgetStyle::argb(0xFFEEEEEE));
        // Progress outside 0 to 1 is limited, so the fill cannot run past the track into the
        // count.
        const double fraction = std::clamp(state.schedule, 0.0, 1.0);
        if (fraction > 0) {
            // The gradient spans the whole track, not just the filled part, so a point keeps its
            // colour while the fill grows; at half progress the fill ends in the middle tone.
            QLinearGradient fill(track.topLeft(), track.topRight());
            fill.setColorAt(0, WidgetStyle::argb(0xFF3FC7FF));
            fill.setColorAt(1, WidgetStyle::argb(0xFF018FFF));
            p.fillRect(QRectF(track.left(), track.top(), track.width() * fraction, track.height()), fill);
        }
    }
    p.restore();
}

void AutoCycleTransferWidget::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF card = cardRect();
    const double radius = 10_h;
    commonShadow().paint(p, card, radius);
    QPainterPath shape;
    shape.addRoundedRect(card, radius, radius);
    p.fillPath(shape, Qt::white);
    const QList<UpAndDownState> &states = lines();
    if (states.isEmpty())
        return;
    p.setClipPath(shape);
    const int count = int(states.size());
    // The list may have shrunk since the index was set; the modulo keeps the access in range until
    // the index is next updated.
    const UpAndDownState &current = states.at(m_index % count);
    // A slide may still be running when the list drops to one line; without the count check that
    // line would be drawn twice, as both the old and the new one.
    if (!m_animating || count == 1) {
        paintLine(p, current, {}, 1.0);
        return;
    }
    const double t = m_animation->currentValue().toDouble();
    const double height = lineRect().height();
    const double out = QEasingCurve(QEasingCurve::OutQuad).valueForProgress(t);
    QEasingCurve in(QEasingCurve::BezierSpline);
    in.addCubicBezierSegment(QPointF(0.42, 0), QPointF(1, 1), QPointF(1, 1));
    const UpAndDownState &next = states.at((m_index + 1) % count);
    // At t = 0.25 the outgoing curve gives 0.4375, so with a line height of 26 the old line sits
    // 1.2 * 0.4375 * 26 = 13.65 higher at opacity 0.6, while the new one is at opacity 0.25.
    paintLine(p, current, QPointF(0, slideLerp(0, -1.2, out) * height), slideLerp(0.8, 0.0, t));
    paintLine(p, next, QPointF(0, slideLerp(0.8, 0, in.valueForProgress(t)) * height), slideLerp(0.0, 1.0, t));
}

void AutoCycleTransferWidget::mouseReleaseEvent(QMouseEvent *event)
{
    QWidget::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton || !cardRect().contains(event->position().toPoint()))
        return;
    const QList<UpAndDownState> &states = lines();
    if (states.isEmpty() || !m_onItemClick)
        return;
    hPrint(QStringLiteral("click system- item ") + QString::number(m_index));
    // The same modulo as in paintEvent() makes the tap report the line drawn, which during a slide
    // is the one moving out.
    const int index = m_index % int(states.size());
    // A copy, since the list belongs to the controller and may change while the handler runs.
    const UpAndDownState state = states.at(index);
    m_onItemClick(index, state);
}
