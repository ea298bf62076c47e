/*
 * Turns mouse drags and wheel turns at the ends of a scroll area into refresh and load requests.
 * The event filter feeds movement to pullHeader or pullFooter, which grow the indicator and arm it
 * past its trigger distance. release then either starts the matching callback or collapses the
 * indicator. The owner must report the end with finishRefresh or finishLoad, which show the result
 * until a timer collapses it; until then that indicator takes no new pulls.
 */
#include "widget/refresh/pull_to_refresh_view.h"

#include "widget/internal/refresh/common_loading_header.h"
#include "widget/internal/refresh/custom_classic_footer.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QMouseEvent>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace {
// A wheel notch pulls as far as a 20 px drag.
constexpr double kWheelNotchPx = 20;
// The header shows its result this long while it collapses.
constexpr int kHeaderCollapseMs = 300;

// When the content fits without scrolling, minimum and maximum are equal, so both atTop and
// atBottom hold and the direction of the drag decides which indicator is pulled.
bool atTop(QAbstractScrollArea *area)
{
    auto *bar = area->verticalScrollBar();
    return bar->value() <= bar->minimum();
}

bool atBottom(QAbstractScrollArea *area)
{
    auto *bar = area->verticalScrollBar();
    return bar->value() >= bar->maximum();
}
}  // namespace

PullToRefreshView::PullToRefreshView(CommonLoadingHeader *header, CustomClassicFooter *footer, QWidget *parent)
    : QWidget(parent), m_header(header), m_footer(footer)
{
    setObjectName(QStringLiteral("pullToRefreshView"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_header);
    m_body = new QVBoxLayout();
    m_body->setSpacing(0);
    // Only the body stretches, so a growing header or footer takes its height from the content.
    layout->addLayout(m_body, 1);
    layout->addWidget(m_footer);
    m_headerState.triggerDistance = CommonLoadingHeader::defaultTriggerDistance();
    m_headerState.indicatorExtent = CommonLoadingHeader::defaultExtent();
    m_footerState.triggerDistance = CustomClassicFooter::kTriggerDistance;
    m_footerState.indicatorExtent = CustomClassicFooter::kExtent;
    m_header->setState(m_headerState);
    m_footer->setState(m_footerState);
    // A wheel has no release event, so this timer stands in for it: the pull counts as let go once
    // no wheel pull has come for the interval.
    m_wheelRelease.setSingleShot(true);
    m_wheelRelease.setInterval(kWheelReleaseMs);
    connect(&m_wheelRelease, &QTimer::timeout, this, [this] { release(); });
    m_headerCollapse.setSingleShot(true);
    m_headerCollapse.setInterval(kHeaderCollapseMs);
    connect(&m_headerCollapse, &QTimer::timeout, this, [this] { collapseHeader(); });
    m_footerHold.setSingleShot(true);
    m_footerHold.setInterval(CustomClassicFooter::kHoldMs);
    connect(&m_footerHold, &QTimer::timeout, this, [this] { collapseFooter(); });
}

PullToRefreshView::~PullToRefreshView()
{
    // Done here while the member list still exists: child widgets are destroyed later, in the
    // QWidget destructor, and may still receive events. An area that has already gone is skipped.
    for (const auto &area : std::as_const(m_areas)) {
        if (area)
            area->viewport()->removeEventFilter(this);
    }
}

// A scroll area's mouse and wheel events arrive at its viewport, so the filter sits there; areaOf
// maps the viewport back to its area.
void PullToRefreshView::watch(QAbstractScrollArea *area)
{
    m_areas.append(area);
    area->viewport()->installEventFilter(this);
}

QAbstractScrollArea *PullToRefreshView::areaOf(QObject *viewport) const
{
    for (const auto &area : m_areas) {
        if (area && area->viewport() == viewport)
            return area;
    }
    return nullptr;
}

void PullToRefreshView::applyHeader()
{
    m_header->setFixedHeight(int(m_headerState.pulledExtent + 0.5));
    m_header->setState(m_headerState);
}

void PullToRefreshView::applyFooter()
{
    m_footer->setFixedHeight(int(m_footerState.pulledExtent + 0.5));
    m_footer->setState(m_footerState);
}

void PullToRefreshView::pullHeader(double delta)
{
    // The clamp gives an exact 0, which the idle test below relies on: 30 px pulled and a delta of
    // -50 end at 0, not -20.
    m_headerState.pulledExtent = std::max(0.0, m_headerState.pulledExtent + delta);
    if (m_headerState.pulledExtent == 0)
        m_headerState.mode = IndicatorMode::idle;
    else
        m_headerState.mode = m_headerState.pulledExtent >= m_headerState.triggerDistance ? IndicatorMode::armed
                                                                                         : IndicatorMode::dragging;
    applyHeader();
}

void PullToRefreshView::pullFooter(double delta)
{
    m_footerState.pulledExtent = std::max(0.0, m_footerState.pulledExtent + delta);
    // The footer arms only when there is a callback and another page to load; otherwise it can
    // still be pulled, but stays in dragging and collapses on release.
    if (m_footerState.pulledExtent == 0)
        m_footerState.mode = IndicatorMode::idle;
    else if (m_footerState.pulledExtent >= m_footerState.triggerDistance && !m_footerState.noMore && m_onLoad)
        m_footerState.mode = IndicatorMode::armed;
    else
        m_footerState.mode = IndicatorMode::dragging;
    applyFooter();
}

void PullToRefreshView::release()
{
    const bool headerPulled =
        m_headerState.mode == IndicatorMode::dragging || m_headerState.mode == IndicatorMode::armed;
    if (headerPulled) {
        // A refresh does not start during a load, nor a load during a refresh; the armed indicator
        // just collapses.
        if (m_headerState.mode == IndicatorMode::armed && m_onRefresh && !loading()) {
            // The processing state must be in place before the callback runs, because the callback
            // may finish at once and call finishRefresh, whose processed mode would otherwise be
            // overwritten.
            m_headerState.mode = IndicatorMode::processing;
            m_headerState.pulledExtent = m_headerState.indicatorExtent;
            applyHeader();
            m_onRefresh();
        } else {
            collapseHeader();
        }
    }
    const bool footerPulled =
        m_footerState.mode == IndicatorMode::dragging || m_footerState.mode == IndicatorMode::armed;
    if (footerPulled) {
        if (m_footerState.mode == IndicatorMode::armed && m_onLoad && !refreshing()) {
            // As with the header, this comes before the callback: finishLoad shows its result only
            // if it finds the footer in processing.
            m_footerState.mode = IndicatorMode::processing;
            m_footerState.pulledExtent = m_footerState.indicatorExtent;
            applyFooter();
            m_onLoad();
        } else {
            collapseFooter();
        }
    }
}

void PullToRefreshView::collapseHeader()
{
    m_headerState.mode = IndicatorMode::idle;
    m_headerState.pulledExtent = 0;
    applyHeader();
}

void PullToRefreshView::collapseFooter()
{
    m_footerState.mode = IndicatorMode::idle;
    m_footerState.pulledExtent = 0;
    applyFooter();
}

// This may also follow a refresh that no pull started, such as a list's first load. The extent is
// then normally 0, so nothing shows, but header pulls are ignored until the timer ends the
// processed mode.
void PullToRefreshView::finishRefresh(bool success)
{
    m_headerState.success = success;
    m_headerState.noMore = m_footerState.noMore;
    m_headerState.mode = IndicatorMode::processed;
    applyHeader();
    m_headerCollapse.start();
}

void PullToRefreshView::resetLoadState()
{
    // A collapse still pending from an earlier load would otherwise fire later and could cut off a
    // new pull.
    m_footerHold.stop();
    m_footerState.success = true;
    m_footerState.noMore = false;
    collapseFooter();
}

void PullToRefreshView::finishLoad(bool success, bool noMore)
{
    m_footerState.success = success;
    m_footerState.noMore = noMore;
    // Only a footer that was loading holds its result on screen. After a refresh that already
    // brought the last page, the footer is idle, so just the flags change and no timer starts.
    if (m_footerState.mode == IndicatorMode::processing) {
        m_footerState.mode = IndicatorMode::processed;
        applyFooter();
        m_footerHold.start();
    } else {
        applyFooter();
    }
}

void PullToRefreshView::followNoMore(bool noMore)
{
    // A running load will set the flag itself through finishLoad, and a result on display must not
    // change under the user.
    if (m_footerState.noMore == noMore || loading() || m_footerState.mode == IndicatorMode::processed)
        return;
    m_footerState.noMore = noMore;
    // With pages available again, the failure mark of an earlier load no longer applies.
    if (!noMore)
        m_footerState.success = true;
    applyFooter();
}

bool PullToRefreshView::eventFilter(QObject *watched, QEvent *event)
{
    QAbstractScrollArea *area = areaOf(watched);
    if (!area)
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto *e = static_cast<QMouseEvent *>(event);
            // The press is recorded but not consumed, so the content still gets it and plain
            // clicks keep working.
            if (e->button() == Qt::LeftButton) {
                m_pressed = true;
                m_dragging = false;
                m_pressPos = m_lastPos = e->position().toPoint();
            }
            break;
        }
        case QEvent::MouseMove: {
            auto *e = static_cast<QMouseEvent *>(event);
            if (!m_pressed || !(e->buttons() & Qt::LeftButton))
                break;
            const QPoint pos = e->position().toPoint();
            const int dy = pos.y() - m_lastPos.y();
            m_lastPos = pos;
            // The threshold only decides when dragStarted is emitted, once per press; pulling and
            // scrolling follow the pointer from the first pixel.
            if (!m_dragging && (pos - m_pressPos).manhattanLength() > QApplication::startDragDistance()) {
                m_dragging = true;
                emit dragStarted();
            }
            // Purely sideways movement is swallowed too, so the content sees no moves while the
            // left button is held.
            if (dy == 0)
                return true;
            const bool headerBusy = refreshing() || m_headerState.mode == IndicatorMode::processed;
            const bool footerBusy = loading() || m_footerState.mode == IndicatorMode::processed;
            // An indicator that is already out keeps the movement until it is back at 0. With 30
            // px pulled, a move of -40 closes the header and drops the other 10 px; the next
            // upward move goes to the footer or the content.
            if (!headerBusy && (m_headerState.pulledExtent > 0 || (dy > 0 && atTop(area)))) {
                pullHeader(dy);
            } else if (!footerBusy && (m_footerState.pulledExtent > 0 || (dy < 0 && atBottom(area)))) {
                pullFooter(-dy);
            } else {
                // A drag in the middle scrolls the content, as a finger would.
                auto *bar = area->verticalScrollBar();
                // Moving down by 10 px lowers the scroll value by 10, so the content follows the
                // pointer.
                bar->setValue(bar->value() - dy);
            }
            return true;
        }
        case QEvent::MouseButtonRelease: {
            auto *e = static_cast<QMouseEvent *>(event);
            if (e->button() == Qt::LeftButton && m_pressed) {
                m_pressed = false;
                // This runs after a plain click too, and does nothing when no indicator has been
                // pulled.
                release();
            }
            break;
        }
        case QEvent::Wheel: {
            auto *e = static_cast<QWheelEvent *>(event);
            // Pixel deltas, as touchpads report them, are used as they are; otherwise an angle of
            // 120 gives 20 px and a half step of 60 gives 10.
            const double dy =
                e->pixelDelta().isNull() ? e->angleDelta().y() / 120.0 * kWheelNotchPx : e->pixelDelta().y();
            if (dy == 0)
                break;
            const bool headerBusy = refreshing() || m_headerState.mode == IndicatorMode::processed;
            const bool footerBusy = loading() || m_footerState.mode == IndicatorMode::processed;
            if (!headerBusy && (m_headerState.pulledExtent > 0 || (dy > 0 && atTop(area)))) {
                pullHeader(dy);
                // Each wheel pull restarts the timer, so several notches add up to one pull.
                m_wheelRelease.start();
                return true;
            }
            if (!footerBusy && (m_footerState.pulledExtent > 0 || (dy < 0 && atBottom(area)))) {
                pullFooter(-dy);
                m_wheelRelease.start();
                return true;
            }
            // Away from the ends the wheel event is passed on, and the area scrolls by itself.
            break;
        }
        default:
            break;
    }
    return QWidget::eventFilter(watched, event);
}
