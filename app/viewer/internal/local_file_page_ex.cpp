/*
 * Makes the app bar for pages that show a local file, and cuts file names out of paths.
 * buildCommonAppBar() picks its colours from the style, tints both icons to match and sets a
 * shortened title between two buttons of equal width. Everything is worked out once, when the bar
 * is built, from the page's pixel ratio and the screen scale at that moment. The class keeps no
 * state: what the taps need is captured by their handlers.
 */
#include "viewer/internal/local_file_page_ex.h"

#include <transfer_ui/share/share_file_util.h>
#include <widget/package_asset_image.h>

#include <kit/navigator.h>
#include <kit/screen_util.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QToolButton>

namespace {
// Recolours an icon by its shape alone: SourceIn keeps the alpha of what is already drawn and
// takes the colour from the fill. An opaque pixel becomes the tint, a half-transparent one the
// tint at half strength, so one asset serves both the light and the dark bar.
QIcon localBarIcon(const QString &asset, int side, const QColor &tint, qreal ratio)
{
    QPixmap pixmap = PackageAssetImage(asset).pixmap(QSize(side, side), Qt::KeepAspectRatio, ratio);
    QPainter painter(&pixmap);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    // size() counts device pixels, so on a pixmap that carries a ratio of 3 this rectangle is
    // larger than the picture; the surplus is clipped and the whole icon is covered.
    painter.fillRect(QRect(QPoint(), pixmap.size()), tint);
    // Painting has to end before the pixmap is shared with the icon.
    painter.end();
    return QIcon(pixmap);
}

QToolButton *localBarButton(const QString &objectName, const QIcon &icon, int side, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(objectName);
    button->setIcon(icon);
    button->setIconSize(QSize(side, side));
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    // 17 on each side of the 18 icon.
    button->setFixedSize(kit::ScreenUtil::w(52), kit::ScreenUtil::h(44));
    return button;
}
}  // namespace

QWidget *LocalFilePageEx::buildCommonAppBar(QWidget *page, const QString &title, const QString &path, Style style)
{
    const bool light = style == Style::light;
    const QColor iconTint = light ? QColor(Qt::black) : QColor(Qt::white);
    const QColor titleColour = light ? QColor(0x22, 0x22, 0x22) : QColor(Qt::white);
    auto *bar = new QWidget(page);
    bar->setObjectName(QStringLiteral("localFileAppBar"));
    bar->setFixedHeight(kit::ScreenUtil::h(44));
    // Only the light bar paints a background; the dark one leaves its own unpainted, so what lies
    // behind it shows through under the white icons and title.
    if (light) {
        bar->setAutoFillBackground(true);
        QPalette palette = bar->palette();
        palette.setColor(QPalette::Window, Qt::white);
        bar->setPalette(palette);
    }
    const int side = kit::ScreenUtil::w(18);
    const qreal ratio = page->devicePixelRatioF();
    QToolButton *back = localBarButton(
        QStringLiteral("localFileBack"),
        localBarIcon(QStringLiteral("assets/images/ic_appbar_back.png"), side, iconTint, ratio), side, bar);
    QToolButton *share = localBarButton(
        QStringLiteral("localFileShare"),
        localBarIcon(QStringLiteral("assets/images/download/icon_share.png"), side, iconTint, ratio), side, bar);
    auto *label = new QLabel(bar);
    label->setObjectName(QStringLiteral("localFileTitle"));
    // The font is set before the text because the shortening below measures with the label's own
    // font metrics.
    QFont font = label->font();
    font.setPixelSize(kit::ScreenUtil::sp(18));
    label->setFont(font);
    label->setAlignment(Qt::AlignCenter);
    QPalette text = label->palette();
    text.setColor(QPalette::WindowText, titleColour);
    label->setPalette(text);
    // Lets the layout make the label narrower than its text; otherwise a long title would force a
    // minimum width on the bar and push the share button outwards.
    label->setMinimumWidth(1);
    // The room for the title is the 375-unit design width less a 52-unit button on each side: 375
    // - 104 = 271 units. The cut is made once and does not follow a later resize; the tooltip
    // keeps the full title.
    label->setText(label->fontMetrics().elidedText(title, Qt::ElideRight, kit::ScreenUtil::w(375 - 2 * 52)));
    label->setToolTip(title);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(back);
    row->addWidget(label, 1);
    row->addWidget(share);
    // The handlers hold the page through a guarded pointer, which turns null when the page is
    // destroyed. With the bar as context object, the connections also end with the bar.
    const QPointer<QWidget> owner(page);
    QObject::connect(back, &QToolButton::clicked, bar, [owner] {
        if (kit::Navigator *navigator = owner ? kit::Navigator::of(owner) : nullptr)
            navigator->pop();
    });
    // Title and path are copied into the handler, so the share menu gets the full title rather
    // than the shortened text of the label.
    QObject::connect(share, &QToolButton::clicked, bar, [owner, title, path] {
        if (owner)
            ShareFileUtil::popPhotoUploadMenu(title, path, owner, true);
    });
    return bar;
}

QString LocalFilePageEx::getFileName(const std::optional<QString> &path)
{
    if (!path || path->isEmpty())
        return QString();
    // "/a/b.jpg" has its last slash at 2, so the text from 3 on, "b.jpg", is returned; "/a/" gives
    // an empty name.
    const int slash = path->lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? *path : path->mid(slash + 1);
}
