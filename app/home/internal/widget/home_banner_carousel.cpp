/*
 * Shows banner pages side by side and moves them by one number, the offset of the current page in
 * page widths. The timer and the end of a drag both go through slideTo(), which animates the
 * offset to -1, 0 or 1; when the slide ends, the page index moves and the offset returns to 0 in
 * one step, so the picture does not jump. A press stops both timer and slide and takes over the
 * offset, and the release hands control back. New banners reset all of this state.
 */
#include "home/internal/widget/home_banner_carousel.h"

#include <widget/package_asset_image.h>
#include <widget/widget_style.h>

#include <kit/screen_util.h>

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace {
const QString kExample = QStringLiteral("assets/images/new_home/ic_banner_example.png");
}

HomeBannerCarousel::HomeBannerCarousel(std::function<void(const SystemBannerEntity &)> onTap, QWidget *parent)
    : QWidget(parent), m_onTap(std::move(onTap))
{
    setObjectName(QStringLiteral("homeBanners"));
    setCursor(Qt::PointingHandCursor);
    m_timer.setInterval(kIntervalMs);
    connect(&m_timer, &QTimer::timeout, this, &HomeBannerCarousel::next);
    m_slide = new QVariantAnimation(this);
    m_slide->setDuration(kTransitionMs);
    m_slide->setEasingCurve(QEasingCurve::InOutCubic);
    connect(m_slide, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_offset = value.toDouble();
        update();
    });
    // Emitted only when the slide reaches its end, not when stop() cuts it short, so whoever stops
    // a slide must settle page and target itself. With 3 pages, going on from page 2 gives (2 + 1)
    // % 3 = 0 and going back from page 0 gives (0 + 3 - 1) % 3 = 2; a target of 0 keeps the page.
    connect(m_slide, &QVariantAnimation::finished, this, [this] {
        const int count = pageCount();
        if (count > 0 && m_target < 0)
            m_page = (m_page + 1) % count;
        else if (count > 0 && m_target > 0)
            m_page = (m_page + count - 1) % count;
        m_offset = 0.0;
        m_target = 0.0;
        update();
    });
}

void HomeBannerCarousel::slideTo(double target)
{
    m_slide->stop();
    m_target = target;
    // Starts from where the page is now, so a released drag goes on without a jump.
    m_slide->setStartValue(m_offset);
    m_slide->setEndValue(target);
    m_slide->start();
}

void HomeBannerCarousel::setBanners(const QList<SystemBannerEntity> &banners)
{
    const QList<SystemBannerEntity> shown = banners.mid(0, kMaxPages);
    // Compared after the cut, so a change beyond the last page shown does not disturb a running
    // slide or drag.
    if (shown == m_banners)
        return;
    m_banners = shown;
    m_slide->stop();
    // The old index could lie past the end of a shorter list.
    m_page = 0;
    m_offset = 0.0;
    m_target = 0.0;
    // Forgets a press on the old banners, so its release is not taken as a tap on a new one.
    m_pressX.reset();
    if (m_banners.size() > 1)
        m_timer.start();
    else
        m_timer.stop();
    update();
}

void HomeBannerCarousel::next()
{
    // A skipped beat is not made up for; the repeating timer simply tries again at its next
    // interval.
    if (pageCount() < 2 || m_slide->state() == QAbstractAnimation::Running || m_pressX)
        return;
    slideTo(-1.0);
}

QPixmap HomeBannerCarousel::pictureOf(int index) const
{
    const QString asset = m_banners.value(index).localImage.value_or(QString());
    QPixmap picture =
        asset.isEmpty() ? QPixmap()
                        : PackageAssetImage(asset).pixmap(size(), Qt::KeepAspectRatioByExpanding, devicePixelRatioF());
    if (picture.isNull())
        picture = PackageAssetImage(kExample).pixmap(size(), Qt::KeepAspectRatioByExpanding, devicePixelRatioF());
    return picture;
}

void HomeBannerCarousel::paintEvent(QPaintEvent *)
{
    if (m_banners.isEmpty())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), 6_r, 6_r);
    p.setClipPath(clip);
    const int count = pageCount();
    const double t = m_offset;
    const auto paintPage = [&](int index, double dx) {
        const QRectF page = QRectF(rect()).translated(dx, 0);
        p.fillRect(page, WidgetStyle::argb(0xFF2196F3));
        const QPixmap picture = pictureOf(index);
        const QSizeF logical = QSizeF(picture.size()) / picture.devicePixelRatio();
        // Cuts the middle out of a picture that covers more than the page, in the pixmap's device
        // pixels: a logical width of 400 on a page 300 wide at ratio 2 starts at 100 and takes
        // 600.
        const QRectF source((logical.width() - width()) / 2 * picture.devicePixelRatio(),
                            (logical.height() - height()) / 2 * picture.devicePixelRatio(),
                            width() * picture.devicePixelRatio(), height() * picture.devicePixelRatio());
        p.drawPixmap(page, picture, source);
    };
    // One neighbour at most is in view. At an offset of -0.25 and a width of 400 the current page
    // sits at -100 and the next at 300, edge to edge.
    paintPage(m_page, t * width());
    if (t < 0)
        paintPage((m_page + 1) % count, (t + 1.0) * width());
    else if (t > 0)
        paintPage((m_page + count - 1) % count, (t - 1.0) * width());
    p.setClipping(false);
    if (count < 2)
        return;
    // Dots: the current one 8 (w) wide, the others 5 (w), 5 (w) apart, 25 (w) from the right.
    const int big = 8_w;
    const int small = 5_w;
    const int gap = 5_w;
    // The mark moves once the neighbour fills more than half of the view, before the page index
    // itself changes.
    const int shown = t < -0.5 ? (m_page + 1) % count : t > 0.5 ? (m_page + count - 1) % count : m_page;
    // The row holds one big dot and count - 1 small ones whichever page is marked, so its right
    // end stays put: 8 + 2 * (5 + 5) = 28 for three pages, before scaling.
    int x = width() - 25_w - big - (pageCount() - 1) * (small + gap);
    const int centerY = height() - 10_h - big / 2;
    p.setPen(Qt::NoPen);
    for (int i = 0; i < pageCount(); ++i) {
        const int d = i == shown ? big : small;
        QColor c(Qt::white);
        if (i != shown)
            c.setAlphaF(0.4);
        p.setBrush(c);
        p.drawEllipse(QRectF(x, centerY - d / 2.0, d, d));
        x += d + gap;
    }
}

void HomeBannerCarousel::mousePressEvent(QMouseEvent *event)
{
    QWidget::mousePressEvent(event);
    if (event->button() != Qt::LeftButton || m_banners.isEmpty())
        return;
    // A finger on a sliding page takes it where it is.
    m_slide->stop();
    // Past the middle the incoming page becomes the current one, with the offset restated for it:
    // page 0 of 3 at -0.7 on its way to -1 becomes page 1 at 0.3, which looks the same.
    if (m_target != 0.0 && std::abs(m_offset) > 0.5) {
        const int count = pageCount();
        m_page = m_target < 0 ? (m_page + 1) % count : (m_page + count - 1) % count;
        m_offset -= m_target;
    }
    m_target = 0.0;
    // The place where the press would have been with the page at rest. A press at 200 on a page
    // 400 wide at offset 0.3 stores 80, so the first move gives 120 / 400 = 0.3 again and nothing
    // jumps.
    m_pressX = event->position().x() - m_offset * width();
    m_dragged = false;
    m_timer.stop();
}

void HomeBannerCarousel::mouseMoveEvent(QMouseEvent *event)
{
    QWidget::mouseMoveEvent(event);
    if (!m_pressX || width() <= 0)
        return;
    const double dx = event->position().x() - *m_pressX;
    // Once set, it stays set until the release, so a drag brought back to its start is still not a
    // tap.
    if (std::abs(dx) >= 8_w)
        m_dragged = true;
    if (!m_dragged || pageCount() < 2)
        return;
    // Limits one drag to one neighbour on either side.
    m_offset = std::clamp(dx / width(), -1.0, 1.0);
    update();
}

void HomeBannerCarousel::mouseReleaseEvent(QMouseEvent *event)
{
    QWidget::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton || !m_pressX)
        return;
    m_pressX.reset();
    if (pageCount() > 1)
        m_timer.start();
    if (m_dragged) {
        m_dragged = false;
        if (pageCount() > 1)
            slideTo(m_offset <= -0.25 ? -1.0 : m_offset >= 0.25 ? 1.0 : 0.0);
        return;
    }
    // The press caught a sliding page but did not drag it: the page settles, and the release still
    // counts as a tap.
    if (m_offset != 0.0)
        slideTo(0.0);
    // The index is valid here: a press needs at least one banner, and setBanners() drops the press
    // when the list changes.
    if (rect().contains(event->position().toPoint()) && m_onTap)
        m_onTap(m_banners.at(m_page));
}
