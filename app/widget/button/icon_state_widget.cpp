/*
 * Builds a fixed-size tool button from a tinted icon above an elided label. One colour, white at
 * contentOpacity(), is worked out in the constructor and used for both parts. Taps are handled by
 * the widget itself and run onTap only while it is enabled.
 */
#include "widget/button/icon_state_widget.h"

#include "widget/internal/text/label_elider.h"
#include "widget/package_asset_image.h"
#include "widget/widget_style.h"

#include <kit/screen_util.h>

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

using namespace WidgetStyle;

namespace {

// The icon recoloured to one colour, keeping its shape.
QPixmap iconTinted(const QPixmap &source, const QColor &color)
{
    // QPainter cannot paint on a null pixmap, so a missing icon goes back untouched.
    if (source.isNull())
        return source;
    QPixmap out = source;
    QPainter p(&out);
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    // The fill is in logical units: a 40-pixel icon at ratio 2 is covered by a 20-unit rectangle.
    // SourceIn multiplies the colour's alpha by the icon's, so the opacity carries over.
    p.fillRect(QRectF(QPointF(0, 0), out.deviceIndependentSize()), color);
    return out;
}

}  // namespace

IconStateWidget::IconStateWidget(QString iconAsset, bool enabled, std::function<void()> onTap, QString label,
                                 QWidget *parent)
    : QWidget(parent), m_enabled(enabled), m_onTap(std::move(onTap))
{
    setObjectName(QStringLiteral("iconStateWidget"));
    setFixedSize(100_w, 60_h);
    QColor color = argb(Palette::kWhite);
    color.setAlphaF(contentOpacity());

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addStretch(1);
    auto *icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("iconStateIcon"));
    icon->setFixedSize(20_w, 20_w);
    icon->setAlignment(Qt::AlignCenter);
    // Rendered at the label's device pixel ratio to stay sharp on dense screens.
    icon->setPixmap(iconTinted(
        PackageAssetImage(iconAsset).pixmap(QSize(20_w, 20_w), Qt::KeepAspectRatio, icon->devicePixelRatioF()), color));
    column->addWidget(icon, 0, Qt::AlignHCenter);
    column->addSpacing(6_h);
    auto *text = new QLabel(label, this);
    text->setObjectName(QStringLiteral("iconStateLabel"));
    Type::kToolLabel.withColor(color.rgba()).apply(text);
    text->setAlignment(Qt::AlignCenter);
    LabelElider::install(text);
    column->addWidget(text, 0, Qt::AlignHCenter);
    column->addStretch(1);
}

void IconStateWidget::mousePressEvent(QMouseEvent *event)
{
    // Accepted even when disabled, so the press does not pass through to the parent widget.
    event->accept();
}

void IconStateWidget::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
    if (m_enabled && m_onTap && rect().contains(event->position().toPoint()))
        m_onTap();
}
