/*
 * Builds a clickable tile, with a fixed-size icon above an elided label, and reports a tap through
 * a callback given at construction. The two child labels take no mouse events, so the tile handles
 * the click itself in mouseReleaseEvent.
 */
#include "widget/page/icon_tab_item.h"

#include "widget/internal/text/label_elider.h"
#include "widget/package_asset_image.h"
#include "widget/widget_style.h"

#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

IconTabItem::IconTabItem(QString label, QString icon, std::function<void()> onTap, QWidget *parent)
    : QWidget(parent), m_onTap(std::move(onTap))
{
    using namespace WidgetStyle;
    setObjectName(QStringLiteral("iconTabItem"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // This stretch and the equal one at the end keep icon and text centred vertically.
    column->addStretch(1);
    auto *image = new QLabel;
    image->setObjectName(QStringLiteral("iconTabIcon"));
    image->setFixedSize(34_w, 34_w);
    image->setPixmap(PackageAssetImage(icon).pixmap(QSize(34_w, 34_w)));
    image->setAttribute(Qt::WA_TransparentForMouseEvents);
    column->addWidget(image, 0, Qt::AlignHCenter);
    column->addSpacing(12_h);
    auto *text = new QLabel(label);
    text->setObjectName(QStringLiteral("iconTabLabel"));
    TextStyle{12, 400, Palette::kText}.apply(text);
    text->setAlignment(Qt::AlignHCenter);
    LabelElider::install(text);
    text->setAttribute(Qt::WA_TransparentForMouseEvents);
    column->addWidget(text);
    column->addStretch(1);
}

void IconTabItem::mouseReleaseEvent(QMouseEvent *event)
{
    // Qt sends the release to the widget that got the press, even when the pointer has left it, so
    // releasing outside cancels the tap.
    if (m_onTap && rect().contains(event->position().toPoint()))
        m_onTap();
    QWidget::mouseReleaseEvent(event);
}
