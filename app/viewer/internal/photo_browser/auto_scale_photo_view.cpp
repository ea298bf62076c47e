/*
 * Shows one local picture, still or moving, scaled to suit a given area. The constructor,
 * setArea() and reload() all lead to startLoading(), which decodes the file at the area's size in
 * device pixels and applies the result only if no newer load has begun. A good result sets the
 * scale, the picture and either the frame player or the detail file, then setState() swaps the
 * spinner or error button for the view. The pictures' own sizes are kept in a map shared by all
 * these views.
 */
#include "viewer/internal/photo_browser/auto_scale_photo_view.h"

#include "viewer/internal/photo_browser/photo_loading_spinner.h"
#include "viewer/internal/photo_browser/zoomable_image_view.h"

#include <photo/photo_frame_player.h>
#include <photo/photo_image_decoder.h>
#include <protocol/file_list_const/file_list_const.h>
#include <widget/package_asset_image.h>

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

// The length is read from disk on each call, so a 1024-byte file gives "LocalFile(/a/b.jpg)#1024".
QString sizeKey(const QString &path)
{
    return QStringLiteral("LocalFile(%1)#%2").arg(path).arg(QFileInfo(path).size());
}

// A default one, with its null image, stands for a failed decode; startLoading() tests for exactly
// that.
struct Loaded
{
    QSize natural;
    QImage image;
    bool animated = false;
};

// One read gives the picture at the area's size, its own size and whether it moves.
QCoro::Task<Loaded> loadPicture(QString path, QSize bound)
{
    // Taken before the wait, so the size is filed under the length the file had when the read
    // began.
    const QString key = sizeKey(path);
    const PhotoImageResult decoded = co_await PhotoImageDecoder::decodeFile(path, bound);
    if (!decoded.ok())
        co_return Loaded{};
    QSize natural = sizeMap().value(key);
    // A missing entry comes back as a default QSize, which is invalid (-1 by -1); that marks a
    // picture not measured yet.
    if (!natural.isValid()) {
        natural = decoded.natural;
        sizeMap().insert(key, natural);
    }
    co_return Loaded{natural, decoded.image, decoded.animated};
}
}  // namespace

// Compares in device pixels, then divides by the ratio to give logical units per image pixel. Take
// an area of 400x800 at ratio 2, a box of 800x1600. A 1600x1600 picture is too wide: min(0.5, 1) /
// 2 = 0.25, so it shows 400 wide. An 80x80 one is below a fifth of the box both ways: min(2, 4) /
// 2 = 1. Others get 0.5, one image pixel per device pixel. Image sides and ratio must be above
// zero, as they are divisors.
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
    // Both sides must be small: a thin 80x400 picture in that box is under the minimum width of
    // 160 but not the minimum height of 320, so it is not enlarged.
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
    , m_player(new PhotoFramePlayer(this))
{
    setObjectName(QStringLiteral("autoScalePhotoView"));
    // Frames arrive without the picture's own size, so m_natural from the last finished load goes
    // with each of them.
    connect(m_player, &PhotoFramePlayer::frameReady, this,
            [this](const QImage &frame) { m_view->setImage(frame, m_natural, true); });
    m_error->setObjectName(QStringLiteral("photoErrorView"));
    m_error->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    const QSize errorSize(kit::ScreenUtil::w(60), kit::ScreenUtil::w(54));
    m_error->setIcon(PackageAssetImage(QStringLiteral("assets/images/file/ic_photo_error.png")).icon());
    m_error->setIconSize(errorSize);
    m_error->setFixedSize(errorSize);
    connect(m_error, &QToolButton::clicked, this, &AutoScalePhotoView::reload);
    // Hides the view and the error button before the first result. The stateChanged() emitted here
    // comes before a caller can connect.
    setState(LoadState::loading);
    startLoading();
}

std::optional<double> AutoScalePhotoView::shownScale() const
{
    // After setArea() the state stays at finish while the new load runs, so the old scale is
    // returned until the result arrives.
    if (m_state != LoadState::finish)
        return std::nullopt;
    return m_view->initialScale();
}

void AutoScalePhotoView::setArea(QSizeF area)
{
    if (area == m_area)
        return;
    m_area = area;
    // The picture on screen stays until the new result is in.
    startLoading();
}

void AutoScalePhotoView::reload()
{
    // Unlike setArea(), this puts the spinner up at once, so a tap on the error button gets a
    // visible answer.
    setState(LoadState::loading);
    startLoading();
}

void AutoScalePhotoView::startLoading()
{
    // Each load takes a new number, and the answer must still match it. If setArea() starts load 2
    // while load 1 is decoding, the answer of 1 is dropped, whichever finishes first.
    const int generation = ++m_generation;
    const double ratio = devicePixelRatioF();
    const QSize bound = (m_area * ratio).toSize();
    QPointer<AutoScalePhotoView> self(this);
    // Area and ratio are captured with the load, so the scale is worked out from the same values
    // as the decode size, even if the widget's have changed since.
    const QSizeF area = m_area;
    m_work.start(loadPicture(m_filePath, bound), [self, generation, area, ratio](Loaded loaded) {
        if (!self || generation != self->m_generation)
            return;
        // A failure also takes away a picture still shown from before, since the error state hides
        // the view.
        if (loaded.image.isNull()) {
            showToast(QStringLiteral("图片加载失败"));
            self->setState(LoadState::error);
            return;
        }
        const double scale = initialScale(loaded.natural, area, ratio);
        filePrint(QStringLiteral("current image size: %1x%2, initScale: %3 ~")
                      .arg(loaded.natural.width())
                      .arg(loaded.natural.height())
                      .arg(scale));
        self->m_view->setInitialScale(scale);
        self->m_view->setImage(loaded.image, loaded.natural);
        // Has to be set before the player starts, because the frame handler passes it on with each
        // frame.
        self->m_natural = loaded.natural;
        // A moving picture is fed by the player and has no detail file. A still one stops the
        // player, so that frames from an earlier load cannot replace it, and names its file for
        // detail.
        if (loaded.animated) {
            self->m_view->setDetailFile(QString());
            self->m_player->playFile(self->m_filePath, (area * ratio).toSize());
        } else {
            self->m_player->stop();
            self->m_view->setDetailFile(self->m_filePath);
        }
        // Comes last, so the view becomes visible with its picture in place and listeners of
        // stateChanged() already get the new shownScale().
        self->setState(LoadState::finish);
    });
}

// The one place that changes visibility: exactly one of spinner, error button and view is on for a
// given state. The signal goes out even when the state is the same, as when a load after setArea()
// goes from finish to finish.
void AutoScalePhotoView::setState(LoadState state)
{
    m_state = state;
    m_loading->setVisible(state == LoadState::loading);
    m_error->setVisible(state == LoadState::error);
    m_view->setVisible(state == LoadState::finish);
    layoutChildren();
    emit stateChanged(state);
}

void AutoScalePhotoView::resizeEvent(QResizeEvent *)
{
    // A resize only moves the children; decoding for a new size takes a call to setArea().
    layoutChildren();
}

void AutoScalePhotoView::layoutChildren()
{
    // The view fills the widget's real rectangle, not m_area. The other two keep their size and
    // are centred: a 60-wide button in a 300-wide widget starts at 120.
    m_view->setGeometry(rect());
    m_loading->move((width() - m_loading->width()) / 2, (height() - m_loading->height()) / 2);
    m_error->move((width() - m_error->width()) / 2, (height() - m_error->height()) / 2);
}
