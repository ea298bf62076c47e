/*
 * Builds the bar shared by the two audio pages. Back pops the navigator found from the page, while
 * share is left to the function the caller passes in.
 */
#include "viewer/internal/player/audio_player_bar.h"

#include <widget/package_asset_image.h>

#include <kit/navigator.h>
#include <kit/screen_util.h>

#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QToolButton>

namespace {
QToolButton *audioBarButton(const QString &objectName, const QString &asset, QWidget *parent)
{
    const int side = kit::ScreenUtil::w(18);
    QPixmap pixmap =
        PackageAssetImage(asset).pixmap(QSize(side, side), Qt::KeepAspectRatio, parent->devicePixelRatioF());
    QPainter tint(&pixmap);
    // SourceIn keeps the alpha of the icon and replaces its colours, so the shape comes out in
    // plain black whatever colour the asset has.
    tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
    tint.fillRect(QRect(QPoint(), pixmap.size()), Qt::black);
    // Painting has to be finished before the pixmap is handed to the icon.
    tint.end();
    auto *button = new QToolButton(parent);
    button->setObjectName(objectName);
    button->setIcon(QIcon(pixmap));
    button->setIconSize(QSize(side, side));
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    // The button is larger than its icon of 18 units, which gives a wider area to tap.
    button->setFixedSize(kit::ScreenUtil::w(52), kit::ScreenUtil::h(44));
    return button;
}
}  // namespace

QWidget *AudioPlayerBar::build(QWidget *page, std::function<void()> onShare)
{
    auto *bar = new QWidget(page);
    bar->setFixedHeight(kit::ScreenUtil::h(44));
    QToolButton *back =
        audioBarButton(QStringLiteral("audioBack"), QStringLiteral("assets/images/ic_appbar_back.png"), bar);
    QToolButton *share =
        audioBarButton(QStringLiteral("audioShare"), QStringLiteral("assets/images/download/icon_share.png"), bar);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(back);
    row->addStretch(1);
    row->addWidget(share);
    const QPointer<QWidget> owner(page);
    QObject::connect(back, &QToolButton::clicked, bar, [owner] {
        // The navigator is looked up at the time of the click; with the page gone or no navigator
        // found, the click does nothing.
        if (kit::Navigator *navigator = owner ? kit::Navigator::of(owner) : nullptr)
            navigator->pop();
    });
    QObject::connect(share, &QToolButton::clicked, bar, [onShare] {
        // Calling an empty std::function would throw, so a page may pass none.
        if (onShare)
            onShare();
    });
    return bar;
}
