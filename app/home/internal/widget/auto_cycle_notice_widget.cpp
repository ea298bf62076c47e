/*
 * Runs the notice card as a loop: setUpTimerIfNeed() starts the wait, its callback startSlide()
 * runs the animation, and finishSlide() advances the index and starts the next wait. Showing the
 * widget enters the loop, and stopCycle() leaves it from either phase. The index names the notice
 * at rest or, during a slide, the one moving out; the animating flag tells the painter whether to
 * draw one line or two. Painting and taps share the same rectangles.
 */
#include "home/internal/widget/auto_cycle_notice_widget.h"

#include <home_data/entity/has_items_change.h>
#include <home_data/entity/h_print.h>
#include "home/internal/widget/box_shadow.h"

#include <widget/package_asset_image.h>
#include <widget/widget_style.h>

#include <kit/screen_util.h>

#include <QEasingCurve>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

namespace {
const QString kNoticeIcon = QStringLiteral("assets/images/new_home/ic_notice.png");
const QString kNoticeArrow = QStringLiteral("assets/images/new_home/ic_arrow_right.png");

double lerp(double from, double to, double t)
{
    return from + (to - from) * t;
}
}  // namespace

// No wait starts here; the first showEvent() does that. The widget owns the timer it is given and
// makes a QtNoticeCycleTimer when it gets none.
AutoCycleNoticeWidget::AutoCycleNoticeWidget(QList<SystemNoticeEntity> notices, ItemClick onItemClick,
                                             std::function<void()> onMoreClick, std::unique_ptr<NoticeCycleTimer> timer,
                                             QWidget *parent)
    : QWidget(parent)
    , m_notices(std::move(notices))
    , m_onItemClick(std::move(onItemClick))
    , m_onMoreClick(std::move(onMoreClick))
    , m_timer(timer ? std::move(timer) : std::make_unique<QtNoticeCycleTimer>())
{
    setObjectName(QStringLiteral("autoCycleNotice"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    m_controller = new QVariantAnimation(this);
    m_controller->setStartValue(0.0);
    m_controller->setEndValue(1.0);
    m_controller->setDuration(kSlideMs);
    // The value itself is not passed on: paintEvent() reads it from the animation, so a repaint is
    // enough.
    connect(m_controller, &QVariantAnimation::valueChanged, this, [this] { update(); });
    connect(m_controller, &QVariantAnimation::finished, this, &AutoCycleNoticeWidget::finishSlide);
}

AutoCycleNoticeWidget::~AutoCycleNoticeWidget()
{
    m_timer->stop();
}

QSize AutoCycleNoticeWidget::sizeHint() const
{
    // The card is 40 (h) high and the shadow's margins come on top; cardRect() takes the same
    // margins off again.
    return QSize(kit::ScreenUtil::kDesignSize.width(), 40_h).grownBy(commonShadow().margins());
}

void AutoCycleNoticeWidget::setNotices(QList<SystemNoticeEntity> notices)
{
    if (!hasItemsChange(m_notices, notices))
        return;
    m_notices = std::move(notices);
    // The old slide must end before the index is reset, otherwise its finish would move the new
    // list on to its second notice.
    stopCycle();
    m_index = 0;
    setUpTimerIfNeed();
    update();
}

void AutoCycleNoticeWidget::stopCycle()
{
    m_timer->stop();
    // With signals blocked, stopping cannot reach finishSlide(), which would advance the index and
    // start another wait.
    m_controller->blockSignals(true);
    m_controller->stop();
    m_controller->blockSignals(false);
    m_animating = false;
}

void AutoCycleNoticeWidget::setUpTimerIfNeed()
{
    // A list set while the card is hidden starts no wait; showEvent() makes up for it.
    if (m_notices.size() <= 1 || !isVisible())
        return;
    // The callback holds a guarded pointer, so a wait that ends after the widget is gone does
    // nothing.
    QPointer<AutoCycleNoticeWidget> self(this);
    m_timer->start(kWait, [self] {
        if (self)
            self->startSlide();
    });
}

void AutoCycleNoticeWidget::startSlide()
{
    if (m_notices.size() <= 1 || !isVisible())
        return;
    m_animating = true;
    // The value still stands at 1 after an earlier slide; rewinding makes the first frame begin
    // with the incoming notice below.
    m_controller->setCurrentTime(0);
    m_controller->start();
    update();
}

void AutoCycleNoticeWidget::finishSlide()
{
    m_animating = false;
    // The index wraps: with three notices, 2 is followed by (2 + 1) % 3 = 0. The check avoids a
    // division by zero on an empty list.
    if (!m_notices.isEmpty())
        m_index = (m_index + 1) % int(m_notices.size());
    update();
    setUpTimerIfNeed();
}

void AutoCycleNoticeWidget::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A wait or slide already under way is left alone and not started over.
    if (!m_timer->isActive() && !m_animating)
        setUpTimerIfNeed();
}

void AutoCycleNoticeWidget::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // The index is kept, so a card hidden in mid-slide comes back with the notice that was moving
    // out.
    stopCycle();
    update();
}

QRect AutoCycleNoticeWidget::cardRect() const
{
    return rect().marginsRemoved(commonShadow().margins());
}

QRect AutoCycleNoticeWidget::lineRect() const
{
    // A card 40 high leaves 40 - 14 = 26 for the line; the slide distances are fractions of this
    // height.
    return cardRect().marginsRemoved(QMargins(10_w, 3_h + 4_h, 10_w, 3_h + 4_h));
}

QRect AutoCycleNoticeWidget::arrowRect() const
{
    const QRect line = lineRect();
    // The tap area is wider than the icon, 46 against 16 (w), and takes the card's full height, to
    // be easier to hit.
    const int width = 30_w + 16_w;
    return QRect(line.right() - width + 1, cardRect().top(), width, cardRect().height());
}

QString AutoCycleNoticeWidget::shownTitle(int index) const
{
    if (index < 0 || index >= m_notices.size())
        return {};
    // Font and width must match those in paintLine(), or this no longer tells what is drawn. An
    // index out of range gives an empty text.
    const QFontMetrics metrics(WidgetStyle::makeFont(13_sp));
    return metrics.elidedText(m_notices.at(index).title.value_or(QString()), Qt::ElideRight, 220_w);
}

// The offset is measured from the line's resting place, so an offset of zero with opacity 1 is the
// card at rest.
void AutoCycleNoticeWidget::paintLine(QPainter &p, const SystemNoticeEntity &notice, QPointF offset, double opacity)
{
    const QRect line = lineRect();
    p.save();
    p.setOpacity(opacity);
    p.translate(offset);
    const int icon = 20_w;
    const QRect iconRect(line.left(), line.center().y() - icon / 2, icon, icon);
    p.drawPixmap(iconRect,
                 PackageAssetImage(kNoticeIcon).pixmap(iconRect.size(), Qt::KeepAspectRatio, devicePixelRatioF()));
    p.setFont(WidgetStyle::makeFont(13_sp));
    p.setPen(Qt::black);
    const QRect title(iconRect.right() + 1 + 5_w, line.top(), 220_w, line.height());
    const QFontMetrics metrics(p.font());
    p.drawText(title, Qt::AlignLeft | Qt::AlignVCenter,
               metrics.elidedText(notice.title.value_or(QString()), Qt::ElideRight, title.width()));
    p.restore();
}

void AutoCycleNoticeWidget::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF card = cardRect();
    const double radius = 10_h;
    commonShadow().paint(p, card, radius);
    QPainterPath shape;
    shape.addRoundedRect(card, radius, radius);
    p.fillPath(shape, Qt::white);

    // The arrow stays while the titles move.
    const QRect arrow = arrowRect();
    const int size = 16_w;
    const QRect arrowIcon(arrow.right() - size + 1, arrow.center().y() - size / 2, size, size);
    p.drawPixmap(arrowIcon,
                 PackageAssetImage(kNoticeArrow).pixmap(arrowIcon.size(), Qt::KeepAspectRatio, devicePixelRatioF()));
    if (m_notices.isEmpty())
        return;
    // The clip keeps the moving lines inside the rounded card; without it they would be drawn over
    // the shadow.
    p.setClipPath(shape);
    const SystemNoticeEntity &current = m_notices.at(m_index % m_notices.size());
    if (!m_animating || m_notices.size() == 1) {
        paintLine(p, current, {}, 1.0);
        return;
    }
    const double t = m_controller->currentValue().toDouble();
    const double height = lineRect().height();
    const double out = QEasingCurve(QEasingCurve::OutQuad).valueForProgress(t);
    QEasingCurve in(QEasingCurve::BezierSpline);
    // This curve starts slowly and speeds up, while the outgoing line starts fast and slows down,
    // so the old title clears the card before the new one settles.
    in.addCubicBezierSegment(QPointF(0.42, 0), QPointF(1, 1), QPointF(1, 1));
    const SystemNoticeEntity &next = m_notices.at((m_index + 1) % m_notices.size());
    // With a line height of 26 and t = 0.5, the outgoing curve gives 0.75: the offset is -1.2 *
    // 0.75 * 26 = -23.4 and the opacity 0.4. The incoming line starts 20.8 below at opacity 0 and
    // ends in place at 1, just where the resting paint then draws it.
    paintLine(p, current, QPointF(0, lerp(0, -1.2, out) * height), lerp(0.8, 0.0, t));
    paintLine(p, next, QPointF(0, lerp(0.8, 0, in.valueForProgress(t)) * height), lerp(0.0, 1.0, t));
}

void AutoCycleNoticeWidget::mouseReleaseEvent(QMouseEvent *event)
{
    QWidget::mouseReleaseEvent(event);
    const QPoint pos = event->position().toPoint();
    if (event->button() != Qt::LeftButton || !cardRect().contains(pos))
        return;
    // The arrow's area lies inside the card, so it is tested first. Its tap ends here even without
    // a handler and never counts as a tap on the notice.
    if (arrowRect().contains(pos)) {
        if (m_onMoreClick)
            m_onMoreClick();
        return;
    }
    if (m_notices.isEmpty() || !m_onItemClick)
        return;
    hPrint(QStringLiteral("click system-notice item ") + QString::number(m_index));
    const int index = m_index;
    // The handler gets a copy, because it may call setNotices() and replace the list while it
    // runs.
    const SystemNoticeEntity notice = m_notices.at(index);
    m_onItemClick(index, notice);
}
