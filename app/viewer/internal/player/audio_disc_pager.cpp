/*
 * Draws a row of discs, one per page, and moves between them by drag or by animation. Two values
 * drive the painting: the angle, fed by an endless turn animation, and the sideways offset,
 * written by either a drag or the slide animation. Each slide ends in settle(), the one place
 * where the current page changes and is reported. Until then index() still names the page the
 * slide started from.
 */
#include "viewer/internal/player/audio_disc_pager.h"

#include <widget/package_asset_image.h>

#include <kit/screen_util.h>

#include <QEasingCurve>
#include <QMouseEvent>
#include <QPainter>
#include <QVariantAnimation>

#include <cmath>

// An empty list still gives one page, which keeps the limits of qBound in order: count 0 with
// index 3 ends as one page at index 0, count 3 with index 7 as index 2.
AudioDiscPager::AudioDiscPager(int count, int index, bool keepAngle, QWidget *parent)
    : QWidget(parent)
    , m_count(qMax(1, count))
    , m_index(qBound(0, index, qMax(1, count) - 1))
    , m_keepAngle(keepAngle)
    , m_turn(new QVariantAnimation(this))
    , m_slide(new QVariantAnimation(this))
{
    m_turn->setDuration(2000);
    m_turn->setStartValue(0.0);
    m_turn->setEndValue(1.0);
    // -1 loops until the animation is paused or stopped.
    m_turn->setLoopCount(-1);
    connect(m_turn, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_angle = value.toReal();
        update();
    });
    m_slide->setDuration(300);
    QEasingCurve curve(QEasingCurve::BezierSpline);
    // The last point has to be (1, 1), where an easing curve ends; the first two are the control
    // points.
    curve.addCubicBezierSegment(QPointF(0.4, 0.0), QPointF(0.2, 1.0), QPointF(1.0, 1.0));
    m_slide->setEasingCurve(curve);
    connect(m_slide, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_offset = value.toReal();
        update();
    });
}

bool AudioDiscPager::turning() const
{
    return m_turn->state() == QAbstractAnimation::Running;
}

void AudioDiscPager::setPlaying(bool playing)
{
    // Callers may repeat the same state on each refresh; without this check a running turn would
    // be started over.
    if (m_playing == playing)
        return;
    m_playing = playing;
    if (playing) {
        // Paused is only reached with m_keepAngle, and resuming goes on from the very angle the
        // disc stopped at.
        if (m_turn->state() == QAbstractAnimation::Paused) {
            m_turn->resume();
        } else {
            m_turn->setStartValue(m_angle);
            // Start and end lie one whole turn apart, so the jump back at each loop cannot be
            // seen.
            m_turn->setEndValue(m_angle + 1.0);
            m_turn->start();
        }
    } else if (m_keepAngle) {
        m_turn->pause();
    } else {
        m_turn->stop();
        m_angle = 0;
        update();
    }
}

void AudioDiscPager::animateToPage(int page)
{
    // A page out of range or already current is ignored, and no pageChanged follows.
    if (page < 0 || page >= m_count || page == m_index)
        return;
    m_slide->stop();
    // Starts where a drag left the discs: released at 0.25 towards the next page, the slide runs
    // from 0.25 to 1.
    m_slide->setStartValue(m_offset);
    m_slide->setEndValue(qreal(page - m_index));
    // Drops the handler of the slide before, which would otherwise settle on its old target as
    // well.
    disconnect(m_slide, &QVariantAnimation::finished, this, nullptr);
    connect(m_slide, &QVariantAnimation::finished, this, [this, page] { settle(page); });
    m_slide->start();
}

void AudioDiscPager::settle(int page)
{
    // Offset and index change together, so nothing jumps: page 1 seen from index 0 at offset 1 is
    // drawn at 1 - 0 - 1 = 0, and afterwards at 1 - 1 - 0 = 0.
    m_offset = 0;
    m_angle = 0;
    const bool changed = page != m_index;
    m_index = page;
    update();
    // Emitted last, when index() already gives the new page; a drag that springs back settles on
    // the same page and stays silent.
    if (changed)
        emit pageChanged(page);
}

void AudioDiscPager::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::Antialiasing);
    const int side = kit::ScreenUtil::w(180);
    const QPixmap disc = PackageAssetImage(QStringLiteral("assets/images/audio/ic_audio_disc.png"))
                             .pixmap(QSize(side, side), Qt::KeepAspectRatio, devicePixelRatioF());
    for (int page = qMax(0, m_index - 1); page <= qMin(m_count - 1, m_index + 1); ++page) {
        // At width 400 and offset 0.25 the current disc is drawn 100 to the left of the centre and
        // the next one 300 to the right.
        const qreal shift = (page - m_index - m_offset) * width();
        const QPointF centre(width() / 2.0 + shift, height() / 2.0);
        painter.save();
        painter.translate(centre);
        if (page == m_index && (m_playing || m_keepAngle))
            painter.rotate(m_angle * 360.0);
        painter.drawPixmap(QPointF(-side / 2.0, -side / 2.0), disc);
        painter.restore();
    }
}

void AudioDiscPager::mousePressEvent(QMouseEvent *event)
{
    m_pressX = int(event->position().x());
}

void AudioDiscPager::mouseMoveEvent(QMouseEvent *event)
{
    if (m_pressX < 0 || m_slide->state() == QAbstractAnimation::Running || width() <= 0)
        return;
    const qreal dragged = (m_pressX - event->position().x()) / width();
    // Positive means dragged to the left, towards the next page. With a single page both
    // directions are blocked, so the disc stays put.
    const bool blocked = (dragged < 0 && m_index == 0) || (dragged > 0 && m_index == m_count - 1);
    m_offset = blocked ? 0 : qBound(-1.0, dragged, 1.0);
    update();
}

void AudioDiscPager::mouseReleaseEvent(QMouseEvent *)
{
    m_pressX = -1;
    // Strictly more than a fifth of the width turns the page: at width 400 a drag of 100 does, one
    // of 80 slides back.
    if (std::abs(m_offset) > 0.2) {
        animateToPage(m_index + (m_offset > 0 ? 1 : -1));
        return;
    }
    m_slide->stop();
    m_slide->setStartValue(m_offset);
    m_slide->setEndValue(0.0);
    disconnect(m_slide, &QVariantAnimation::finished, this, nullptr);
    connect(m_slide, &QVariantAnimation::finished, this, [this] { settle(m_index); });
    m_slide->start();
}
