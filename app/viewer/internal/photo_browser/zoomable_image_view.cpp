#include "viewer/internal/photo_browser/zoomable_image_view.h"

#include <photo/photo_image_decoder.h>

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {
// Movement below this is still a tap.
constexpr double kTapSlop = 10.0;
// How long the zoom and pan must rest before the part in view is decoded again.
constexpr int kDetailSettleMs = 120;
// Device lines resampled in one draw: fewer than the raster engine spreads over its threads.
constexpr int kResampleBandLines = 64;
}  // namespace

ZoomableImageView::ZoomableImageView(QWidget *parent)
    : QWidget(parent), m_tapTimer(new QTimer(this)), m_detailTimer(new QTimer(this))
{
    setObjectName(QStringLiteral("zoomableImageView"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_tapTimer->setSingleShot(true);
    m_tapTimer->setInterval(QApplication::doubleClickInterval());
    connect(m_tapTimer, &QTimer::timeout, this, &ZoomableImageView::tapped);
    m_detailTimer->setSingleShot(true);
    m_detailTimer->setInterval(kDetailSettleMs);
    connect(m_detailTimer, &QTimer::timeout, this, &ZoomableImageView::requestDetail);
}

void ZoomableImageView::setImage(const QImage &image, QSize naturalSize, bool keepZoom)
{
    const QSize natural = naturalSize.isValid() ? naturalSize : image.size();
    const bool sameShape = natural == m_naturalSize;
    // Outside the picture the view is black before and after, so only where either picture lies
    // changes: the bars over the view are not painted again for a picture that does not reach them.
    const QRect before = m_image.isNull() ? QRect() : imageRect().toAlignedRect();
    m_image = image;
    m_naturalSize = natural;
    if (!keepZoom || !sameShape) {
        m_zoom = 1.0;
        m_offset = {};
        dropDetail();
    }
    clampOffset();
    update(before.united(imageRect().toAlignedRect()).adjusted(-1, -1, 1, 1));
}

void ZoomableImageView::clear()
{
    m_image = QImage();
    m_naturalSize = {};
    resetZoom();
}

void ZoomableImageView::setDetailFile(const QString &path)
{
    if (path == m_detailFile)
        return;
    m_detailFile = path;
    dropDetail();
    scheduleDetail();
}

void ZoomableImageView::dropDetail()
{
    ++m_detailGeneration;
    m_detail = QImage();
    m_detailRegion = {};
}

void ZoomableImageView::scheduleDetail()
{
    ++m_detailGeneration;
    if (m_zoom > 1.0 && !m_detailFile.isEmpty() && !m_image.isNull())
        m_detailTimer->start();
    else
        m_detailTimer->stop();
}

void ZoomableImageView::requestDetail()
{
    const QRectF shown = imageRect();
    if (m_detailFile.isEmpty() || m_image.isNull() || m_naturalSize.isEmpty() || shown.isEmpty())
        return;
    const double ratio = devicePixelRatioF();
    // Device pixels per picture pixel now, and what the decoded picture holds.
    const double scale = shown.width() * ratio / m_naturalSize.width();
    const double held = double(m_image.width()) / m_naturalSize.width();
    if (scale <= held * 1.01)
        return;
    const QRectF visible = shown & QRectF(rect());
    const double perPixel = m_naturalSize.width() / shown.width();
    QRect region = QRectF((visible.topLeft() - shown.topLeft()) * perPixel, visible.size() * perPixel).toAlignedRect() &
                   QRect(QPoint(), m_naturalSize);
    if (region.isEmpty())
        return;
    // Never more pixels than the picture has.
    const double wanted = std::min(scale, 1.0);
    const QSize size = (QSizeF(region.size()) * wanted).toSize().expandedTo(QSize(1, 1));
    // What is held already covers the view as sharply as wanted.
    if (!m_detail.isNull() && m_detailRegion.contains(region) &&
        double(m_detail.width()) / m_detailRegion.width() >= wanted * 0.99)
        return;
    const int generation = m_detailGeneration;
    QPointer<ZoomableImageView> self(this);
    m_work.start(PhotoImageDecoder::decodeRegion(m_detailFile, region, size),
                 [self, generation, region](QImage detail) {
                     if (!self || generation != self->m_detailGeneration || detail.isNull())
                         return;
                     self->m_detail = std::move(detail);
                     self->m_detailRegion = region;
                     self->update();
                 });
}

void ZoomableImageView::setInitialScale(std::optional<double> scale)
{
    m_initialScale = scale;
    resetZoom();
}

void ZoomableImageView::resetZoom()
{
    m_zoom = 1.0;
    m_offset = {};
    dropDetail();
    scheduleDetail();
    update();
    emit zoomChanged(m_zoom);
}

QSizeF ZoomableImageView::baseSize() const
{
    if (m_naturalSize.isEmpty())
        return {};
    if (m_initialScale)
        return QSizeF(m_naturalSize) * *m_initialScale;
    return QSizeF(m_naturalSize).scaled(QSizeF(size()), Qt::KeepAspectRatio);
}

QRectF ZoomableImageView::imageRect() const
{
    const QSizeF shown = baseSize() * m_zoom;
    const QPointF centre = QRectF(rect()).center() + m_offset;
    return QRectF(centre.x() - shown.width() / 2, centre.y() - shown.height() / 2, shown.width(), shown.height());
}

bool ZoomableImageView::tapPending() const
{
    return m_tapTimer->isActive();
}

void ZoomableImageView::setZoom(double zoom, QPointF anchor)
{
    const double next = std::clamp(zoom, 1.0, kMaxZoom);
    if (qFuzzyCompare(next, m_zoom))
        return;
    // The point under the anchor stays under it.
    const QPointF centre = QRectF(rect()).center() + m_offset;
    const QPointF fromCentre = anchor - centre;
    const double factor = next / m_zoom;
    m_offset = anchor - fromCentre * factor - QRectF(rect()).center();
    m_zoom = next;
    clampOffset();
    scheduleDetail();
    update();
    emit zoomChanged(m_zoom);
}

void ZoomableImageView::clampOffset()
{
    const QSizeF shown = baseSize() * m_zoom;
    const double spareX = std::max(0.0, (shown.width() - width()) / 2);
    const double spareY = std::max(0.0, (shown.height() - height()) / 2);
    m_offset.setX(std::clamp(m_offset.x(), -spareX, spareX));
    m_offset.setY(std::clamp(m_offset.y(), -spareY, spareY));
}

void ZoomableImageView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (m_image.isNull()) {
        painter.fillRect(rect(), Qt::black);
        return;
    }
    const QRectF shown = imageRect();
    // A picture decoded at the size it is shown at (within a pixel) is copied pixel for pixel at
    // a whole device pixel, rather than resampled to a fraction of a pixel.
    const double ratio = devicePixelRatioF();
    const QSizeF device = shown.size() * ratio;
    const bool exact =
        std::abs(device.width() - m_image.width()) < 1.0 && std::abs(device.height() - m_image.height()) < 1.0;
    const QRectF drawn =
        exact ? QRectF(QPointF((shown.topLeft() * ratio).toPoint()) / ratio, QSizeF(m_image.size()) / ratio) : shown;
    const QRect covered = drawn.toAlignedRect();
    if (m_image.hasAlphaChannel() || !exact || QRectF(covered) != drawn) {
        painter.fillRect(rect(), Qt::black);
    } else {
        // Only around an opaque picture on whole pixels: it covers the rest.
        painter.setClipRegion(QRegion(rect()) - QRegion(covered));
        painter.fillRect(rect(), Qt::black);
        painter.setClipping(false);
    }
    painter.setRenderHint(QPainter::SmoothPixmapTransform, !exact);
    if (exact || m_zoom > 1.0) {
        // Zoomed, each move of a finger draws again: the raster engine's helper threads keep it quick.
        painter.drawImage(drawn, m_image);
    } else {
        // A picture shown whole but resampled (a stand-in) is drawn once a page: in bands, as the
        // raster engine hands a draw of many lines to its helper threads, and waking them costs
        // more than the few lines each would resample.
        const int band = std::max(1, int(kResampleBandLines / ratio));
        const QRect area = covered & rect();
        for (int top = area.top(); top <= area.bottom(); top += band) {
            painter.setClipRect(QRect(area.left(), top, area.width(), band));
            painter.drawImage(drawn, m_image);
        }
        painter.setClipping(false);
    }
    if (m_detail.isNull() || m_zoom <= 1.0 || m_naturalSize.isEmpty())
        return;
    const double perPixel = shown.width() / m_naturalSize.width();
    const QRectF target(shown.topLeft() + QPointF(m_detailRegion.topLeft()) * perPixel,
                        QSizeF(m_detailRegion.size()) * perPixel);
    painter.drawImage(target, m_detail);
}

void ZoomableImageView::resizeEvent(QResizeEvent *)
{
    clampOffset();
    scheduleDetail();
}

void ZoomableImageView::wheelEvent(QWheelEvent *event)
{
    const double steps = event->angleDelta().y() / 120.0;
    if (steps == 0 || m_image.isNull())
        return;
    setZoom(m_zoom * std::pow(1.25, steps), event->position());
    event->accept();
}

void ZoomableImageView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_pressed = true;
    m_moved = false;
    m_pressPos = m_lastPos = event->position();
}

void ZoomableImageView::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_pressed)
        return;
    const QPointF pos = event->position();
    if ((pos - m_pressPos).manhattanLength() > kTapSlop)
        m_moved = true;
    if (m_zoom > 1.0) {
        m_offset += pos - m_lastPos;
        clampOffset();
        scheduleDetail();
        update();
    }
    m_lastPos = pos;
}

void ZoomableImageView::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_pressed || event->button() != Qt::LeftButton)
        return;
    m_pressed = false;
    const QPointF travel = event->position() - m_pressPos;
    if (!m_moved) {
        m_tapTimer->start();
        return;
    }
    if (m_zoom <= 1.0 && std::abs(travel.x()) > width() / 6.0 && std::abs(travel.x()) > std::abs(travel.y()))
        emit swiped(travel.x() < 0 ? 1 : -1);
}

void ZoomableImageView::mouseDoubleClickEvent(QMouseEvent *event)
{
    m_tapTimer->stop();
    // Qt sends press, release, double-click, release: the second release must not tap again.
    m_pressed = false;
    if (m_image.isNull())
        return;
    if (m_zoom > 1.0)
        resetZoom();
    else
        setZoom(kDoubleTapZoom, event->position());
}
