/*
 * Draws a small retry button by hand and runs its callback when the mouse is released inside it.
 * The icon and text are child labels that let mouse events through, so the widget itself handles
 * the whole surface; paintEvent supplies the border and tint beneath them.
 */
#include "wechat/internal/widget/wechat_backup_retry_widget.h"

#include <kit/screen_util.h>
#include <widget/package_asset_image.h>
#include <widget/widget_style.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

using namespace WidgetStyle;

WechatBackupRetryWidget::WechatBackupRetryWidget(std::function<void()> onTap, QWidget *parent)
    : QWidget(parent), m_onTap(std::move(onTap))
{
    setObjectName(QStringLiteral("wechatBackupRetry"));
    setFixedSize(80_w, 28_w);
    setCursor(Qt::PointingHandCursor);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(3_w);
    row->addStretch(1);
    auto *icon = new QLabel(this);
    icon->setFixedSize(16_w, 16_w);
    icon->setPixmap(PackageAssetImage(QStringLiteral("assets/images/wechat_backup/ic_wechat_backup_retry.png"))
                        .pixmap(QSize(16_w, 16_w), Qt::IgnoreAspectRatio));
    icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(icon);
    auto *label = new QLabel(QStringLiteral("重试"), this);
    label->setFont(makeFont(14_sp));
    label->setStyleSheet(QStringLiteral("color:#109DFF;background:transparent;"));
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(label);
    row->addStretch(1);
}

void WechatBackupRetryWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0x10, 0x9D, 0xFF), 1));
    painter.setBrush(QColor(0x10, 0x9D, 0xFF, 12));
    // The half-unit inset keeps the 1-wide outline, which is centred on the path, inside the
    // widget: an 80 by 28 rect is drawn from 0.5 to 79.5 across and 0.5 to 27.5 down.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
}

void WechatBackupRetryWidget::mouseReleaseEvent(QMouseEvent *event)
{
    // Releasing outside cancels the tap; an empty callback is skipped.
    if (rect().contains(event->position().toPoint()) && m_onTap)
        m_onTap();
    event->accept();
}
