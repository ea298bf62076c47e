/*
 * Shows one local picture from a route argument, with a back and a share button. The constructor
 * reads the path and name and creates the photo, the shades and the app bar as siblings; their
 * place and stacking order come from resizeEvent. Back pops the navigator found from this widget,
 * and share hands the path to ShareFileUtil.
 */
#include "module/filelist/page/photo_browser/local_photo_view_page.h"

#include "module/filelist/page/photo_browser/auto_scale_photo_view.h"
#include "module/filelist/page/photo_browser/photo_shade.h"

#include "common/share/share_file_util.h"
#include "common/widget/package_asset_image.h"
#include "common/widget/page/common_auto_ellipsize_text.h"

#include <kit/navigator.h>
#include <kit/screen_util.h>

#include <QHBoxLayout>
#include <QPainter>
#include <QToolButton>

namespace {
// SourceIn keeps the alpha of the asset and replaces its colour, so the drawn shape turns white
// and the transparent parts stay clear.
QIcon whiteIcon(const QString &asset, int side, qreal ratio)
{
    QPixmap pixmap = PackageAssetImage(asset).pixmap(QSize(side, side), Qt::KeepAspectRatio, ratio);
    QPainter tint(&pixmap);
    tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
    tint.fillRect(QRect(QPoint(), pixmap.size()), Qt::white);
    // The painter must let go of the pixmap before the icon takes a copy of it.
    tint.end();
    return QIcon(pixmap);
}

QToolButton *barButton(const QString &objectName, const QIcon &icon, int side, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(objectName);
    button->setIcon(icon);
    button->setIconSize(QSize(side, side));
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    button->setFixedSize(kit::ScreenUtil::w(56), kit::ScreenUtil::h(44));
    return button;
}
}  // namespace

LocalPhotoViewPage::LocalPhotoViewPage(const QVariant &arguments, QWidget *parent)
    : QWidget(parent), m_appBar(new QWidget(this))
{
    setObjectName(QStringLiteral("localPhotoViewPage"));
    setAutoFillBackground(true);
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);
    // An argument that is no map turns into an empty one, which leaves both the path and the name
    // empty.
    const QVariantMap map = arguments.toMap();
    m_filePath = map.value(QStringLiteral("filePath")).toString();
    m_photo = new AutoScalePhotoView(QSizeF(kit::ScreenUtil::screenSize()), m_filePath, this);
    m_topShade = new PhotoShade(0.5, 0.0, this);
    m_bottomShade = new PhotoShade(0.0, 0.8, this);

    const qreal ratio = devicePixelRatioF();
    QToolButton *back =
        barButton(QStringLiteral("localPhotoBack"),
                  whiteIcon(QStringLiteral("assets/images/ic_appbar_back.png"), kit::ScreenUtil::w(18), ratio),
                  kit::ScreenUtil::w(18), m_appBar);
    QToolButton *share =
        barButton(QStringLiteral("localPhotoShare"),
                  whiteIcon(QStringLiteral("assets/images/download/icon_share.png"), kit::ScreenUtil::w(22), ratio),
                  kit::ScreenUtil::w(22), m_appBar);
    QFont font = this->font();
    font.setPixelSize(kit::ScreenUtil::sp(17));
    m_name = map.value(QStringLiteral("filename")).toString();
    m_title = new CommonAutoEllipsizeText({TextSpan{m_name, font, Qt::white}}, font, m_appBar);
    m_title->setObjectName(QStringLiteral("localPhotoTitle"));
    // With so small a minimum the layout can squeeze a long name instead of demanding room that
    // the two buttons need.
    m_title->setMinimumWidth(1);
    auto *bar = new QHBoxLayout(m_appBar);
    bar->setContentsMargins(0, 0, 0, 0);
    bar->setSpacing(0);
    bar->addWidget(back);
    bar->addWidget(m_title, 1);
    bar->addWidget(share);
    connect(back, &QToolButton::clicked, this, [this] {
        if (kit::Navigator *navigator = kit::Navigator::of(this))
            navigator->pop();
    });
    const QString path = m_filePath;
    connect(share, &QToolButton::clicked, this, [path] { ShareFileUtil::shareFile(path).then([] {}); });
}

QString LocalPhotoViewPage::title() const
{
    return m_name;
}

void LocalPhotoViewPage::resizeEvent(QResizeEvent *)
{
    m_photo->setGeometry(rect());
    m_photo->setArea(QSizeF(size()));
    m_topShade->setGeometry(0, 0, width(), kit::ScreenUtil::h(96));
    const int bottom = kit::ScreenUtil::h(110);
    // On a page 800 high with a shade of 110, the shade starts at 690 and ends at the lower edge.
    m_bottomShade->setGeometry(0, height() - bottom, width(), bottom);
    m_appBar->setGeometry(0, 0, width(), kit::ScreenUtil::h(44));
    // The bar is created in the initializer list, before the photo and the shades, so it starts
    // beneath them; without the raise they would cover its buttons.
    m_appBar->raise();
}
