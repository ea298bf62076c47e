/*
 * Builds the dialog shown after activation: a fixed-size white card with a title, a hint and a
 * button, and a round close button below it. Both buttons close the dialog through the DialogRoute
 * that holds it; the one on the card then opens the introduction page as well.
 */
#include "auth/internal/page/active_success_dialog.h"

#include "auth/page/web_page_opener.h"

#include <core/config/config.h>
#include <widget/dialog/dialog_route.h>
#include <widget/global.h>
#include <widget/package_asset_image.h>
#include <widget/widget_style.h>

#include <kit/screen_util.h>

#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

using namespace WidgetStyle;

namespace {
// Looks the route up from the widget; outside a route nothing is found and the call does nothing.
void closeDialogOf(QWidget *widget)
{
    if (DialogRoute *route = DialogRoute::of(widget))
        route->pop();
}

// Returns the module's image, or a drawn circle with a cross if that image cannot be loaded.
QIcon closeIcon(int side)
{
    QPixmap pixmap = PackageAssetImage(QStringLiteral("assets/images/icon_active_dialog_close.png"))
                         .pixmap(QSize(side, side), Qt::IgnoreAspectRatio);
    if (!pixmap.isNull())
        return QIcon(pixmap);
    pixmap = QPixmap(side * 2, side * 2);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::white, 1.5));
    // The inset of 1 keeps the 1.5 wide pen, which reaches 0.75 outside the line, within the
    // pixmap.
    const QRectF r(1, 1, side - 2, side - 2);
    p.drawEllipse(r);
    // At side 36 the cross runs from 11.52 to 24.48, clear of the circle.
    const qreal k = side * 0.32;
    p.drawLine(QPointF(k, k), QPointF(side - k, side - k));
    p.drawLine(QPointF(side - k, k), QPointF(k, side - k));
    return QIcon(pixmap);
}
}  // namespace

ActiveSuccessDialog::ActiveSuccessDialog(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("activeSuccessDialog"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto *card = new QWidget(this);
    card->setObjectName(QStringLiteral("activeSuccessCard"));
    card->setAttribute(Qt::WA_StyledBackground);
    card->setFixedSize(280_w, 185_w);
    // Selecting by object name keeps the background and the rounding off the labels and the button
    // inside.
    card->setStyleSheet(QStringLiteral("#activeSuccessCard{background:#FFFFFF;border-radius:%1px;}").arg(10_w));
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // This stretch and the one at the end share the spare height and so centre the content.
    column->addStretch(1);
    auto *title = new QLabel(QStringLiteral("您已激活") + Config::productName(), card);
    title->setFont(makeFont(18_sp, 500));
    title->setStyleSheet(QStringLiteral("color:#222222;"));
    title->setAlignment(Qt::AlignCenter);
    title->setFixedHeight(25_w);
    column->addWidget(title);
    column->addSpacing(24_w);
    auto *text = new QLabel(QStringLiteral("建议您完成挂载\n即可体验文件秒传"), card);
    text->setFont(makeFont(14_sp));
    text->setStyleSheet(QStringLiteral("color:#666666;"));
    text->setAlignment(Qt::AlignCenter);
    text->setFixedHeight(40);
    column->addWidget(text);
    column->addSpacing(20_w);
    auto *jump = new QPushButton(QStringLiteral("立即体验"), card);
    jump->setObjectName(QStringLiteral("activeSuccessJump"));
    jump->setFixedSize(178_w, 40_w);
    jump->setFont(makeFont(16_sp, 500));
    // The radius is half the button's height, which makes its ends semicircles.
    jump->setStyleSheet(
        QStringLiteral("QPushButton{background:#6A70FF;color:#FFFFFF;border:none;border-radius:%1px;}").arg(20_w));
    connect(jump, &QPushButton::clicked, this, &ActiveSuccessDialog::jumpButtonPressed);
    column->addWidget(jump, 0, Qt::AlignHCenter);
    column->addStretch(1);
    outer->addWidget(card, 0, Qt::AlignHCenter);
    outer->addSpacing(30_w);

    auto *close = new QToolButton(this);
    close->setObjectName(QStringLiteral("activeSuccessClose"));
    close->setFixedSize(36_w, 36_w);
    close->setIconSize(QSize(36_w, 36_w));
    // Drawn at the button's icon size, so the picture is not rescaled.
    close->setIcon(closeIcon(36_w));
    close->setStyleSheet(QStringLiteral("QToolButton{border:none;background:transparent;padding:0;}"));
    connect(close, &QToolButton::clicked, this, [this] { closeDialogOf(this); });
    outer->addWidget(close, 0, Qt::AlignHCenter);
}

// The opener is given nothing of the dialog, so opening the page does not depend on what the pop
// does to this widget.
void ActiveSuccessDialog::jumpButtonPressed()
{
    closeDialogOf(this);
    WebPageOpener::openPcIntroduce();
}
