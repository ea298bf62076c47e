/*
 * Paints the loading spinner for two widgets through one static routine, paintSpinner(). One
 * widget is turned from outside and repaints when setTransform() brings new values; the other runs
 * an endless animation and reads its current value as the turn each time it paints.
 */
#include "widget/internal/refresh/rotate_progress_widget.h"

#include "widget/package_asset_image.h"

#include <kit/screen_util.h>

#include <QPainter>

#include <numbers>

RotateProgressWidget::RotateProgressWidget(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("rotateProgress"));
    setFixedSize(30_w, 30_w);
}

QString RotateProgressWidget::spinnerAsset()
{
    return QStringLiteral("assets/images/file/ic_custom_loading.png");
}

void RotateProgressWidget::setTransform(double rotation, double scale)
{
    if (rotation == m_rotation && scale == m_scale)
        return;
    m_rotation = rotation;
    m_scale = scale;
    update();
}

void RotateProgressWidget::paintSpinner(QPainter &painter, const QRectF &box, double edge, double rotation,
                                        double scale)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The origin goes to the box's centre first, so that turning and scaling happen about it; the
    // target is then laid out around (0, 0).
    painter.translate(box.center());
    painter.rotate(rotation * 360.0);
    painter.scale(scale, scale);
    const QRectF target(-edge / 2, -edge / 2, edge, edge);
    // The image is requested in device pixels: an edge of 30 at a ratio of 2 asks for 60 x 60,
    // which keeps it sharp on dense screens.
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QPixmap image = PackageAssetImage(spinnerAsset()).pixmap(QSize(int(edge * ratio), int(edge * ratio)));
    if (!image.isNull()) {
        painter.drawPixmap(target, image, QRectF(image.rect()));
    } else {
        // Without the image, a three-quarter arc stands in. drawArc counts in sixteenths of a
        // degree, and the inset keeps the thick stroke inside the target.
        painter.setPen(QPen(QColor(0xFF109DFF), edge * 0.1, Qt::SolidLine, Qt::RoundCap));
        painter.drawArc(target.adjusted(edge * 0.1, edge * 0.1, -edge * 0.1, -edge * 0.1), 0, 270 * 16);
    }
    painter.restore();
}

void RotateProgressWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paintSpinner(painter, rect(), 30_w, m_rotation, m_scale);
}

AutoRotateProgressWidget::AutoRotateProgressWidget(int size, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("autoRotateProgress"));
    setFixedSize(size, size);
    m_animate.setStartValue(0.0);
    m_animate.setEndValue(1.0);
    m_animate.setDuration(800);
    // -1 repeats without end. The jump from 1.0 back to 0.0 is the same angle, so it does not
    // show.
    m_animate.setLoopCount(-1);
    connect(&m_animate, &QVariantAnimation::valueChanged, this, [this] { update(); });
    m_animate.start();
}

void AutoRotateProgressWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    RotateProgressWidget::paintSpinner(painter, rect(), width(), turn(), 1.0);
}
