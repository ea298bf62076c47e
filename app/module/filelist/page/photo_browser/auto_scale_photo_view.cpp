/*
 * Shows one local picture fitted to a given area, with a spinner while it loads and a clickable
 * error icon when it fails. startLoading measures the file, decodes it within the area's device
 * pixels, works out the scale and passes both to the zoomable view. Each load carries a generation
 * number, and only the latest may change what is shown. setState is the one place that switches
 * between the three child widgets.
 */
#include "module/filelist/page/photo_browser/auto_scale_photo_view.h"

#include "module/filelist/page/photo_browser/photo_loading_spinner.h"
#include "module/filelist/page/photo_browser/zoomable_image_view.h"

#include "common/widget/package_asset_image.h"
#include "module/filelist/file_list_const/file_list_const.h"
#include "module/filelist/page/photo_browser/model/photo_image_decoder.h"

#include <kit/screen_util.h>

#include <QFileInfo>
#include <QHash>
#include <QPointer>
#include <QToolButton>

#include <algorithm>

namespace {
// Picture sizes by path and length: a file replaced by one of another length is measured again.
QHash<QString, QSize> &sizeMap()
{
    static QHash<QString, QSize> sizes;
    return sizes;
}

// A file /a/b.jpg of 2048 bytes gives "LocalFile(/a/b.jpg)#2048".
QString sizeKey(const QString &path)
{
    return QStringLiteral("LocalFile(%1)#%2").arg(path).arg(QFileInfo(path).size());
}

struct Loaded
{
    QSize natural;
    QImage image;
};

QCoro::Task<Loaded> loadPicture(QString path, QSize bound)
{
    const QString key = sizeKey(path);
    QSize natural = sizeMap().value(key);
    if (!natural.isValid()) {
        natural = co_await PhotoImageDecoder::imageSize(path);
        // Only valid sizes are remembered, so a file that could not be measured is measured again
        // on reload.
        if (natural.isValid())
            sizeMap().insert(key, natural);
    }
    // The empty result has a null image, which the caller treats like a failed decoding.
    if (!natural.isValid())
        co_return Loaded{};
    const PhotoImageResult decoded = co_await PhotoImageDecoder::decodeFile(path, bound);
    co_return Loaded{natural, decoded.image};
}
}  // namespace

// Works in device pixels and divides by the ratio at the end. An area of 400x300 at ratio 2 is a
// box of 800x600: a 1600x600 picture gets min(0.5, 1) / 2 = 0.25. A 100x50 picture is below a
// fifth of the box both ways (160 and 120) and grows by min(1.6, 2.4) / 2 = 0.8. Sizes in between
// get 0.5, one picture pixel per device pixel.
double AutoScalePhotoView::initialScale(QSize image, QSizeF area, double ratio)
{
    const double boxW = area.width() * ratio;
    const double boxH = area.height() * ratio;
    const double minW = 0.2 * boxW;
    const double minH = 0.2 * boxH;
    const double w = image.width();
    const double h = image.height();
    if (w > boxW || h > boxH)
        return std::min(boxW / w, boxH / h) / ratio;
    if (w < minW && h < minH)
        return std::min(minW / w, minH / h) / ratio;
    return 1.0 / ratio;
}

AutoScalePhotoView::AutoScalePhotoView(QSizeF area, QString filePath, QWidget *parent)
    : QWidget(parent)
    , m_area(area)
    , m_filePath(std::move(filePath))
    , m_view(new ZoomableImageView(this))
    , m_loading(new PhotoLoadingSpinner(this))
    , m_error(new QToolButton(this))
{
    setObjectName(QStringLiteral("autoScalePhotoView"));
    m_error->setObjectName(QStringLiteral("photoErrorView"));
    m_error->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    const QSize errorSize(kit::ScreenUtil::w(60), kit::ScreenUtil::w(54));
    m_error->setIcon(PackageAssetImage(QStringLiteral("assets/images/file/ic_photo_error.png")).icon());
    m_error->setIconSize(errorSize);
    m_error->setFixedSize(errorSize);
    connect(m_error, &QToolButton::clicked, this, &AutoScalePhotoView::reload);
    // The state is set before the load starts, so that a result cannot be overwritten by it.
    setState(LoadState::loading);
    startLoading();
}

std::optional<double> AutoScalePhotoView::shownScale() const
{
    if (m_state != LoadState::finish)
        return std::nullopt;
    return m_view->initialScale();
}

void AutoScalePhotoView::setArea(QSizeF area)
{
    // An equal area is ignored, which spares a new decoding on repeated layout passes.
    if (area == m_area)
        return;
    m_area = area;
    // The picture on screen stays until the new result is in.
    startLoading();
}

void AutoScalePhotoView::reload()
{
    setState(LoadState::loading);
    startLoading();
}

void AutoScalePhotoView::startLoading()
{
    // Each start outdates the earlier ones: if load 3 begins while load 2 runs, the result of 2 is
    // dropped even when it arrives last.
    const int generation = ++m_generation;
    const double ratio = devicePixelRatioF();
    const QSize bound = (m_area * ratio).toSize();
    QPointer<AutoScalePhotoView> self(this);
    // Area and ratio are captured with the request, so the scale belongs to the bound the picture
    // was decoded for.
    const QSizeF area = m_area;
    loadPicture(m_filePath, bound).then([self, generation, area, ratio](Loaded loaded) {
        if (!self || generation != self->m_generation)
            return;
        if (loaded.image.isNull()) {
            showToast(QStringLiteral("图片加载失败"));
            self->setState(LoadState::error);
            return;
        }
        // The scale comes from the natural size, as the decoded image may be smaller because of
        // the bound.
        const double scale = initialScale(loaded.natural, area, ratio);
        filePrint(QStringLiteral("current image size: %1x%2, initScale: %3 ~")
                      .arg(loaded.natural.width())
                      .arg(loaded.natural.height())
                      .arg(scale));
        self->m_view->setInitialScale(scale);
        self->m_view->setImage(loaded.image, loaded.natural);
        self->setState(LoadState::finish);
    });
}

void AutoScalePhotoView::setState(LoadState state)
{
    m_state = state;
    m_loading->setVisible(state == LoadState::loading);
    m_error->setVisible(state == LoadState::error);
    // Exactly one of the three children is visible in each state, and listeners hear of the change
    // after the layout is done.
    m_view->setVisible(state == LoadState::finish);
    layoutChildren();
    emit stateChanged(state);
}

// A resize only places the children again; a new decoding and scale come through setArea().
void AutoScalePhotoView::resizeEvent(QResizeEvent *)
{
    layoutChildren();
}

void AutoScalePhotoView::layoutChildren()
{
    m_view->setGeometry(rect());
    m_loading->move((width() - m_loading->width()) / 2, (height() - m_loading->height()) / 2);
    m_error->move((width() - m_error->width()) / 2, (height() - m_error->height()) / 2);
}
