/*
 * Assembles the hint from an arrow picture and a rounded bubble that holds the text and a close
 * picture. The close picture is a plain label without a click signal, so its mouse events reach
 * this widget through an event filter, which runs the stored callback. The widget does not hide
 * itself; that is left to the callback.
 */
#include "widget/page/common_mask_widget.h"

#include "widget/internal/text/label_elider.h"
#include "widget/package_asset_image.h"
#include "widget/widget_style.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>

CommonMaskWidget::CommonMaskWidget(std::function<void()> onClose, int maxBubbleWidth, QWidget *parent)
    : QWidget(parent), m_onClose(std::move(onClose))
{
    using namespace WidgetStyle;
    setObjectName(QStringLiteral("commonMaskWidget"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    auto *arrow = new QLabel;
    arrow->setObjectName(QStringLiteral("maskArrow"));
    arrow->setFixedSize(6_w, 10_w);
    arrow->setPixmap(PackageAssetImage(QStringLiteral("assets/images/file/ic_arrow_black_left.png"))
                         .pixmap(QSize(6_w, 10_w), Qt::IgnoreAspectRatio));
    // Shifted half a pixel right in the design so it touches the bubble; a whole pixel of overlap
    // does the same here.
    arrow->setContentsMargins(0, 0, 0, 0);
    row->addWidget(arrow, 0, Qt::AlignVCenter);
    row->addSpacing(-1);

    auto *bubble = new QWidget;
    bubble->setObjectName(QStringLiteral("maskBubble"));
    bubble->setAttribute(Qt::WA_StyledBackground);
    // The id selector keeps the background and radius off the labels inside the bubble.
    bubble->setStyleSheet(QStringLiteral("#maskBubble{background:#484848;border-radius:%1px;}").arg(6_r));
    // The limit covers the bubble alone, so the arrow's width comes on top of it. A negative value
    // means no limit, as 0 does.
    if (maxBubbleWidth > 0)
        bubble->setMaximumWidth(maxBubbleWidth);
    auto *inner = new QHBoxLayout(bubble);
    inner->setContentsMargins(10_w, 4_w, 8_w, 4_w);
    inner->setSpacing(4_w);
    auto *text = new QLabel(kText);
    text->setObjectName(QStringLiteral("maskText"));
    TextStyle{13, 400, Palette::kWhite}.apply(text);
    LabelElider::install(text);
    // The text takes the spare width and gives way in a capped bubble, while the close picture
    // keeps its fixed size.
    inner->addWidget(text, 1, Qt::AlignVCenter);
    auto *close = new QLabel;
    close->setObjectName(QStringLiteral("maskClose"));
    close->setFixedSize(16_w, 16_w);
    close->setPixmap(
        PackageAssetImage(QStringLiteral("assets/images/file/ic_close_rectangle.png")).pixmap(QSize(16_w, 16_w)));
    close->installEventFilter(this);
    inner->addWidget(close, 0, Qt::AlignVCenter);
    row->addWidget(bubble, 0, Qt::AlignVCenter);
    // The bubble joined the row later and would otherwise be painted over the arrow where they
    // overlap.
    arrow->raise();
}

bool CommonMaskWidget::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonRelease && m_onClose) {
        auto *close = qobject_cast<QWidget *>(watched);
        // The label still gets the release after the pointer is dragged off it, so the position
        // decides whether it counts as a click.
        if (close && close->rect().contains(static_cast<QMouseEvent *>(event)->position().toPoint()))
            m_onClose();
    }
    // This still uses the widget after onClose has run, so the callback must not delete it
    // directly; deleteLater() fits here.
    return QWidget::eventFilter(watched, event);
}

// The result has no parent yet, so the caller owns it until it is placed in a layout or given one.
CommonMaskWidget *buildMaskWidget(std::function<void()> onClose, int maxBubbleWidth)
{
    return new CommonMaskWidget(std::move(onClose), maxBubbleWidth);
}
