/*
 * Draws the pull-down header of a refreshable list from the state it is handed. setState() picks
 * the kind of content and remembers the rotation and scale of the last pull, so that the running
 * spinner carries on from where the finger left it. Both animations only ask for repaints;
 * paintEvent() reads their current values through the getters.
 */
#include "widget/internal/refresh/common_loading_header.h"

#include "widget/internal/refresh/rotate_progress_widget.h"

#include <kit/screen_util.h>

#include <QPainter>

#include <algorithm>

CommonLoadingHeader::CommonLoadingHeader(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("commonLoadingHeader"));
    // Starts with no height, and setState() does not change it: the owner must set the height to
    // follow the pull.
    setFixedHeight(0);
    m_refreshAnimate.setStartValue(0.0);
    m_refreshAnimate.setEndValue(1.0);
    m_refreshAnimate.setDuration(800);
    m_refreshAnimate.setLoopCount(-1);
    connect(&m_refreshAnimate, &QVariantAnimation::valueChanged, this, [this] { update(); });
    m_doneAnimate.setStartValue(1.0);
    m_doneAnimate.setEndValue(0.6);
    m_doneAnimate.setDuration(300);
    connect(&m_doneAnimate, &QVariantAnimation::valueChanged, this, [this] { update(); });
}

double CommonLoadingHeader::defaultExtent()
{
    return kit::ScreenUtil::h(60);
}

double CommonLoadingHeader::defaultTriggerDistance()
{
    return kit::ScreenUtil::h(70);
}

void CommonLoadingHeader::setRefresh(bool refresh)
{
    // A repeated processing state returns here, so the running spinner is not restarted.
    if (refresh == m_refreshing)
        return;
    m_refreshing = refresh;
    if (refresh) {
        m_rotateFrom = m_lastRotation;
        m_scaleFrom = m_lastScale;
        m_refreshAnimate.start();
    } else {
        m_refreshAnimate.stop();
    }
}

// The order of the branches matters: dragging short of the trigger distance is taken out first, so
// the next branch also catches a drag that has passed it. A trigger distance of 0 never counts as
// passed.
void CommonLoadingHeader::setState(const IndicatorState &state)
{
    m_state = state;
    const bool beyond = state.pulledExtent >= state.triggerDistance && state.triggerDistance > 0;
    if (state.mode == IndicatorMode::idle) {
        m_content = Content::none;
    } else if (state.mode == IndicatorMode::dragging && !beyond) {
        m_content = Content::arrow;
    } else if (state.mode == IndicatorMode::armed || (beyond && state.mode != IndicatorMode::processing &&
                                                      state.mode != IndicatorMode::processed &&
                                                      state.mode != IndicatorMode::done)) {
        // With a trigger distance of 70 and an extent of 60, a pull of 77 gives scale 1.1 and
        // about 0.12 of a turn. From 84 on the scale stays at 1.2 while the rotation goes on.
        m_lastScale = std::clamp(state.pulledExtent / state.triggerDistance, 1.0, 1.2);
        m_lastRotation = state.indicatorExtent > 0
                             ? (state.pulledExtent - state.triggerDistance) / state.indicatorExtent
                             : 0.0;
        m_content = Content::pullSpinner;
    } else if (state.mode == IndicatorMode::processing) {
        setRefresh(true);
        m_content = Content::runningSpinner;
    } else if (state.mode == IndicatorMode::processed || state.mode == IndicatorMode::done) {
        setRefresh(false);
        // After the first result the animation rests at its end value, so later results show the
        // icon already faded.
        if (!m_doneStarted) {
            m_doneStarted = true;
            m_doneAnimate.start();
        }
        m_content = Content::result;
    } else {
        m_content = Content::none;
    }
    update();
}

int CommonLoadingHeader::icon() const
{
    switch (m_content) {
    case Content::arrow:
        return RefreshIcon::arrowDownward;
    case Content::result:
        // Success wins over noMore; the hourglass appears only when success is false and noMore is
        // set.
        if (m_state.success)
            return RefreshIcon::done;
        return m_state.noMore ? RefreshIcon::hourglassEmpty : RefreshIcon::errorOutline;
    default:
        return 0;
    }
}

double CommonLoadingHeader::spinnerRotation() const
{
    if (m_content == Content::runningSpinner)
        return m_rotateFrom + m_refreshAnimate.currentValue().toDouble();
    return m_lastRotation;
}

double CommonLoadingHeader::spinnerScale() const
{
    // Moves from the pulled scale to 1 within a lap: from 1.1, halfway through, it is 1.05.
    if (m_content == Content::runningSpinner)
        return m_scaleFrom + (1.0 - m_scaleFrom) * m_refreshAnimate.currentValue().toDouble();
    return m_lastScale;
}

double CommonLoadingHeader::iconOpacity() const
{
    if (m_content == Content::result)
        return m_doneAnimate.currentValue().toDouble() > 0 ? m_doneAnimate.currentValue().toDouble() : 0.6;
    return 0.6;
}

void CommonLoadingHeader::paintEvent(QPaintEvent *)
{
    if (m_content == Content::none)
        return;
    QPainter painter(this);
    painter.setClipRect(rect());
    // The content box is the indicator's extent high, at the bottom of the pulled area.
    const double boxH = m_state.indicatorExtent;
    // Anchored to the bottom edge: at a height of 90 and an extent of 60 the box spans 30 to 90.
    // At a height of 20 it starts at -40 and the clip cuts off its upper part.
    const QRectF box(0, height() - boxH, width(), boxH);
    if (m_content == Content::pullSpinner || m_content == Content::runningSpinner) {
        RotateProgressWidget::paintSpinner(painter, box, 30_w, spinnerRotation(), spinnerScale());
        return;
    }
    // The result icon fades from 0.6 to 0.36, as the animated 1.0 to 0.6 is multiplied by 0.6.
    painter.setOpacity(m_content == Content::result ? iconOpacity() * 0.6 : 0.6);
    const double edge = 30_w;
    RefreshIcon::paint(painter, QRectF(box.center().x() - edge / 2, box.center().y() - edge / 2, edge, edge), icon(),
                       QColor(0xFF9E9E9E));
}
