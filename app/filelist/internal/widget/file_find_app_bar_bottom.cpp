/*
 * Draws a rounded search box by hand and reports a tap through onTap when the mouse is released
 * inside the widget.
 */
#include "filelist/internal/widget/file_find_app_bar_bottom.h"

#include <widget/widget_style.h>

#include <kit/screen_util.h>

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

FileFindAppBarBottom::FileFindAppBarBottom(QWidget *parent) : QWidget(parent)
{
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("background:white;"));
}

// Accepting the press makes this widget the mouse grabber, so the matching release arrives here
// instead of going to the parent.
void FileFindAppBarBottom::mousePressEvent(QMouseEvent *event)
{
    event->accept();
}

void FileFindAppBarBottom::mouseReleaseEvent(QMouseEvent *event)
{
    if (onTap && rect().contains(event->position().toPoint()))
        onTap();
    event->accept();
}

void FileFindAppBarBottom::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(15_w, 3_h, -15_w, -3_h);
    QPainterPath path;
    path.addRoundedRect(box, box.height() / 2, box.height() / 2);
    p.fillPath(path, QColor(0xF5, 0xF6, 0xF8));
    const double r = 5_w;
    // At a scale of 1 and a width of 375, the box starts at x 15, the lens is centred at 15 + 15 +
    // 5 = 35 and the hint starts at 35 + 5 + 8 = 48.
    const QPointF c(box.left() + 15_w + r, box.center().y() - 1);
    p.setPen(QPen(QColor(0xAF, 0xB3, 0xBF), 1.6));
    p.drawEllipse(c, r, r);
    // The handle runs diagonally from 0.7 r, which is about where 45 degrees meets the circle, to
    // 1.4 r.
    p.drawLine(c + QPointF(r * 0.7, r * 0.7), c + QPointF(r * 1.4, r * 1.4));
    p.setFont(WidgetStyle::makeFont(14_sp));
    p.drawText(QRectF(c.x() + r + 8_w, box.top(), box.width(), box.height()), Qt::AlignVCenter | Qt::AlignLeft,
               QStringLiteral("搜索文件"));
}
