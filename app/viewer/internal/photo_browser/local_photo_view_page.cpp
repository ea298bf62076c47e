/*
 * Fills the screen with one local picture on black: the route's map gives the path and the name,
 * the picture view is created first, and the two shades and the bar are laid over it. All geometry
 * is set by hand in the resize handler, since no layout is used. The bar is raised there so that
 * it stays above the picture and the top shade.
 */
#include "viewer/internal/photo_browser/local_photo_view_page.h"

#include "viewer/internal/photo_browser/auto_scale_photo_view.h"
#include "viewer/internal/photo_browser/photo_shade.h"

#include "viewer/internal/local_file_page_ex.h"

#include <kit/screen_util.h>

LocalPhotoViewPage::LocalPhotoViewPage(const QVariant &arguments, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("localPhotoViewPage"));
    setAutoFillBackground(true);
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);
    const QVariantMap map = arguments.toMap();
    m_filePath = map.value(QStringLiteral("filePath")).toString();
    // The page has no final size yet, so the picture starts with the screen's size as its area;
    // each resize hands over the real one.
    m_photo = new AutoScalePhotoView(QSizeF(kit::ScreenUtil::screenSize()), m_filePath, this);
    m_topShade = new PhotoShade(0.5, 0.0, this);
    m_bottomShade = new PhotoShade(0.0, 0.8, this);

    m_name = map.value(QStringLiteral("filename")).toString();
    // The bar shared by pages of files on the phone, in its dark style: its share offers the path.
    m_appBar = LocalFilePageEx::buildCommonAppBar(this, m_name, m_filePath, LocalFilePageEx::Style::dark);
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
    m_bottomShade->setGeometry(0, height() - bottom, width(), bottom);
    m_appBar->setGeometry(0, 0, width(), kit::ScreenUtil::h(44));
    m_appBar->raise();
}
