/*
 * Builds the small widgets that account pages are put together from: rows, value texts, round
 * avatars, buttons and arrows. Each function hands back a finished widget under the parent passed
 * in, so the caller just places it. The pieces meet in settingRow(), which takes a widget made
 * beforehand, such as one from valueLabel() or avatar(), moves it under the row and may name it
 * after the row. Taps are plain callbacks, and an empty one leaves a row or button without action.
 */
#include "auth/page/account_page_parts.h"

#include <widget/package_asset_image.h>
#include <widget/widget_style.h>

#include <kit/screen_util.h>

#include <QFile>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>

using namespace WidgetStyle;

namespace AccountPageParts {

namespace {
// Needs no signals, since a tap goes straight to the callback. With an empty callback the row
// keeps the normal cursor and releases do nothing.
class TapRow : public QWidget
{
public:
    TapRow(std::function<void()> onTap, QWidget *parent) : QWidget(parent), m_onTap(std::move(onTap))
    {
        if (m_onTap)
            setCursor(Qt::PointingHandCursor);
    }

protected:
    // The place of the release decides, not the mouse button: a press that slides off the row
    // before release does nothing. Clicks on the title or arrow count too, because a plain QLabel
    // passes mouse events up to its parent.
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (m_onTap && rect().contains(event->position().toPoint()))
            m_onTap();
    }

private:
    std::function<void()> m_onTap;
};

QPixmap rounded(const QPixmap &source, int size)
{
    const qreal ratio = 2;
    // Twice the pixels for dense screens, while painting stays in logical units: size 40 gives 80
    // x 80 pixels and a circle from 0.5 to 39.5.
    QPixmap out(QSize(size, size) * ratio);
    out.setDevicePixelRatio(ratio);
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addEllipse(QRectF(0.5, 0.5, size - 1, size - 1));
    p.setClipPath(clip);
    p.drawPixmap(QRect(0, 0, size, size), source);
    // The clip goes before the ring is drawn: the line is centred on the clip edge, so its outer
    // half would be cut away.
    p.setClipping(false);
    p.setPen(QPen(QColor(0xEA, 0xEA, 0xEA), 1));
    p.drawEllipse(QRectF(0.5, 0.5, size - 1, size - 1));
    return out;
}
}  // namespace

QLabel *chevron(QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QStringLiteral("chevron"));
    QPixmap pixmap(QSize(20, 20) * 2);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x66, 0x66, 0x66, 180), 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPolyline(QPolygonF{QPointF(8, 5), QPointF(13, 10), QPointF(8, 15)});
    // The painter has to let go of the pixmap before the label takes it.
    p.end();
    label->setPixmap(pixmap);
    label->setFixedSize(20, 20);
    return label;
}

QLabel *valueLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setFont(makeFont(16_sp));
    label->setStyleSheet(QStringLiteral("color:#666666;"));
    label->setMaximumWidth(200);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Measured with the label's own font, so this must come after setFont(). The label holds the
    // shortened text; the full one can't be read back from it.
    label->setText(label->fontMetrics().elidedText(text, Qt::ElideRight, 200));
    return label;
}

QWidget *settingRow(const QString &name, const QString &title, QWidget *value, bool arrow,
                    std::function<void()> onTap, QWidget *parent)
{
    auto *row = new TapRow(onTap, parent);
    row->setObjectName(name);
    row->setAttribute(Qt::WA_StyledBackground);
    // The id selector keeps the white background off the child widgets, so name has to be valid as
    // a style sheet id.
    row->setStyleSheet(QStringLiteral("#%1{background:#FFFFFF;}").arg(name));
    row->setFixedHeight(60_h);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(15_w, 0, 15_w, 0);
    auto *titleLabel = new QLabel(title, row);
    titleLabel->setObjectName(name + QStringLiteral("Title"));
    titleLabel->setFont(makeFont(16_sp));
    titleLabel->setStyleSheet(QStringLiteral("color:#222222;"));
    layout->addWidget(titleLabel);
    layout->addStretch(1);
    if (value) {
        value->setParent(row);
        // A widget that already has a name keeps it: an avatar() stays "avatar", while a new
        // valueLabel() in "nameRow" becomes "nameRowValue".
        if (qobject_cast<QLabel *>(value) && value->objectName().isEmpty())
            value->setObjectName(name + QStringLiteral("Value"));
        layout->addWidget(value);
    }
    if (arrow) {
        layout->addSpacing(10);
        QLabel *c = chevron(row);
        c->setObjectName(name + QStringLiteral("Arrow"));
        layout->addWidget(c);
    }
    return row;
}

QLabel *avatar(const std::optional<QString> &url, int size, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QStringLiteral("avatar"));
    label->setFixedSize(size, size);
    QPixmap picture;
    // Only a local picture is shown here; anything else shows the default.
    if (url && !url->isEmpty() && QFile::exists(*url))
        picture.load(*url);
    // Also catches a file that exists but can't be decoded.
    if (picture.isNull())
        picture = PackageAssetImage(QStringLiteral("assets/images/new_home/ic_avatar_default.jpg")).pixmap(QSize(size, size));
    label->setPixmap(rounded(picture, size));
    return label;
}

QWidget *accentButton(const QString &name, const QString &text, QSize size, std::function<void()> onTap,
                      QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setFont(makeFont(14_sp));
    button->setCursor(Qt::PointingHandCursor);
    // A width of 0 leaves the width to the layout; the height is fixed in either case.
    if (size.width() > 0)
        button->setFixedWidth(size.width());
    button->setFixedHeight(size.height());
    button->setStyleSheet(
        QStringLiteral("QPushButton{background:#109DFF;color:#FFFFFF;border:none;border-radius:8px;}"));
    QObject::connect(button, &QPushButton::clicked, button, [onTap] {
        if (onTap)
            onTap();
    });
    return button;
}

}  // namespace AccountPageParts
