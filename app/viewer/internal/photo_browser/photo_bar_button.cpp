/*
 * Paints a tool button from a kept pixmap and has the style draw it again only when something in
 * its look has changed.
 */
#include "viewer/internal/photo_browser/photo_bar_button.h"

#include <QPainter>
#include <QStyleOptionToolButton>
#include <QStylePainter>

void PhotoBarButton::paintEvent(QPaintEvent *)
{
    QStyleOptionToolButton option;
    initStyleOption(&option);
    const qreal ratio = devicePixelRatioF();
    const Look look{option.state,
                    option.rect.size(),
                    option.text,
                    option.icon.cacheKey(),
                    option.iconSize,
                    option.font,
                    option.palette.cacheKey(),
                    option.toolButtonStyle,
                    ratio};
    if (m_face.isNull() || !(look == m_look)) {
        // Sized in physical pixels: a 40 by 50 button at ratio 2 gets an 80 by 100 pixmap. The
        // ratio set on it keeps the painter's coordinates logical.
        QPixmap face((QSizeF(size()) * ratio).toSize());
        face.setDevicePixelRatio(ratio);
        face.fill(Qt::transparent);
        QStylePainter painter(&face, this);
        painter.drawComplexControl(QStyle::CC_ToolButton, option);
        painter.end();
        m_face = face;
        m_look = look;
    }
    QPainter(this).drawPixmap(0, 0, m_face);
}
