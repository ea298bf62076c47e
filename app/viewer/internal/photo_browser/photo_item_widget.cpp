#include "viewer/internal/photo_browser/photo_item_widget.h"

#include "viewer/internal/photo_browser/photo_loading_spinner.h"
#include "viewer/internal/photo_browser/zoomable_image_view.h"

#include <core/logger/log.h>
#include <photo/network_image_loader.h>
#include <photo/photo_frame_player.h>
#include <photo/photo_image_decoder.h>
#include <photo/photo_view_model.h>
#include <widget/package_asset_image.h>

#include <core/logger/file_find_log.h>
#include <kit/screen_util.h>

#include <platform/connectivity.h>

#include <QGuiApplication>
#include <QScreen>
#include <QToolButton>

namespace {
// The page and everything it started: a late answer for a page that is gone is dropped.
QCoro::Task<> decodeThumbnail(QPointer<PhotoItemWidget> page, QPointer<ZoomableImageView> view, QString path,
                              QSize bound)
{
    const PhotoImageResult result = co_await PhotoImageDecoder::decodeFile(path, bound);
    if (!page || !view || !result.ok())
        co_return;
    // The full picture may have arrived first; it wins.
    if (page->layer() == PhotoItemWidget::Layer::full || page->layer() == PhotoItemWidget::Layer::error)
        co_return;
    view->setImage(result.image);
}

// Takes the picture from its bytes (or the cached file) to the screen once: one decode at the
// screen's size, whose result also makes the cache's small variant.
QCoro::Task<> loadFull(QPointer<PhotoItemWidget> page, QPointer<PhotoViewModel> model, QSize bound)
{
    if (!model)
        co_return;
    PhotoImageResult result;
    QByteArray bytes;
    QString path;
    std::optional<NetworkImageLoader> used;
    const bool fromCache = model->originFromCache() && model->originFile();
    if (fromCache) {
        path = *model->originFile();
        result = co_await PhotoImageDecoder::decodeFile(path, bound);
    } else {
        // The loader hands the bytes over once per download, before it answers.
        auto handed = std::make_shared<QByteArray>();
        NetworkImageLoader loader(
            model->imageUrl().value_or(QString()), [handed](QByteArray got) { *handed = std::move(got); },
            [](QString error) { fPrint(QStringLiteral("load origin image failed: ") + error); });
        used = loader;
        result = co_await NetworkImageLoader::load(loader, bound);
        bytes = std::move(*handed);
    }
    if (!model)
        co_return;
    if (!result.ok()) {
        model->imageLoadFailed();
        co_return;
    }
    if (!bytes.isEmpty())
        unownedStart(model->bytesLoadCompleted(bytes, result.image));
    if (page)
        page->showFull(result, bytes, path, used);
    if (fromCache)
        unownedStart(model->imageDecodeCompleted(true, result.image));
}
}  // namespace

PhotoItemWidget::PhotoItemWidget(PhotoViewModel *model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_view(new ZoomableImageView(this))
    , m_spinner(new PhotoLoadingSpinner(this))
    , m_player(new PhotoFramePlayer(this))
{
    setObjectName(QStringLiteral("photoItem"));
    m_gif = model && model->file().isGif();
    connect(m_player, &PhotoFramePlayer::frameReady, this,
            [this](const QImage &frame) { m_view->setImage(frame, m_natural, true); });
    setAutoFillBackground(true);
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);
    m_spinner->hide();
    connect(m_view, &ZoomableImageView::swiped, this, &PhotoItemWidget::swiped);
    connect(m_view, &ZoomableImageView::tapped, this, &PhotoItemWidget::tapped);
    if (m_model) {
        connect(m_model, &PhotoViewModel::statusChanged, this, [this] { sync(); });
        m_work.start(m_model->load());
    }
    sync();
}

PhotoItemWidget::~PhotoItemWidget()
{
    if (m_gif || m_animated)
        evictFullImage();
}

QToolButton *PhotoItemWidget::errorButton()
{
    // Made on the first failure: most pages never need it.
    if (m_error)
        return m_error;
    m_error = new QToolButton(this);
    m_error->setObjectName(QStringLiteral("photoErrorView"));
    m_error->setAutoRaise(true);
    m_error->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    const QSize errorSize(kit::ScreenUtil::w(60), kit::ScreenUtil::w(54));
    m_error->setIcon(PackageAssetImage(QStringLiteral("assets/images/file/ic_photo_error.png")).icon());
    m_error->setIconSize(errorSize);
    m_error->setFixedSize(errorSize);
    m_error->hide();
    connect(m_error, &QToolButton::clicked, this, [this] {
        if (m_model)
            m_work.start(m_model->reload());
    });
    return m_error;
}

void PhotoItemWidget::hideError()
{
    if (m_error)
        m_error->hide();
}

void PhotoItemWidget::evictFullImage()
{
    // The frames go with the player's decoder; the still the loader cached goes from the cache.
    m_player->stop();
    if (m_loader)
        m_loader->evict(decodeBound(this));
}

void PhotoItemWidget::showFull(const PhotoImageResult &result, QByteArray bytes, QString path,
                               std::optional<NetworkImageLoader> loader)
{
    m_loader = std::move(loader);
    m_natural = result.natural.isValid() ? result.natural : result.image.size();
    m_animated = result.animated;
    m_view->setImage(result.image, m_natural);
    const QString file = path.isEmpty() ? savedFile().value_or(QString()) : path;
    if (m_animated) {
        m_animationBytes = bytes.isEmpty() ? QByteArray() : std::move(bytes);
        m_animationFile = file;
        m_firstFrame = result.image;
        if (m_active)
            playAnimation();
        return;
    }
    m_view->setDetailFile(file);
}

void PhotoItemWidget::playAnimation()
{
    m_player->stop();
    if (!m_animationBytes.isEmpty())
        m_player->playBytes(m_animationBytes, decodeBound(this));
    else if (!m_animationFile.isEmpty())
        m_player->playFile(m_animationFile, decodeBound(this));
}

void PhotoItemWidget::setActive(bool active)
{
    if (m_active == active)
        return;
    m_active = active;
    if (!m_active) {
        // A hidden page neither spends the processor nor plays a one-time animation unseen.
        if (m_animated) {
            m_player->stop();
            m_view->setImage(m_firstFrame, m_natural);
        }
        return;
    }
    // Only pages built ahead wait before they look up their picture: the one shown looks up now.
    if (m_model)
        m_model->lookUpNow();
    if (m_animated) {
        playAnimation();
        return;
    }
    // Shown before its full picture: the stand-in is decoded now.
    if (m_model && m_layer == Layer::thumbnail && m_view->image().isNull())
        showThumbnail();
    // A page kept aside from a download ahead fetches its picture now that it is looked at.
    if (m_model && m_model->notifiedStatus() == PhotoLoadStatus::located)
        startFullImage();
}

std::optional<QString> PhotoItemWidget::savedFile() const
{
    if (!m_model)
        return std::nullopt;
    if (m_model->originFromCache() && m_model->originFile())
        return m_model->originFile();
    return m_model->originFilePath();
}

QSize PhotoItemWidget::decodeBound(const QWidget *widget)
{
    const qreal ratio = widget ? widget->devicePixelRatioF() : qGuiApp->devicePixelRatio();
    QSize logical = kit::ScreenUtil::screenSize();
    if (logical.isEmpty() && QGuiApplication::primaryScreen())
        logical = QGuiApplication::primaryScreen()->size();
    return (QSizeF(logical) * ratio).toSize();
}

bool PhotoItemWidget::isLoading() const
{
    return !m_spinner->isHidden();
}

void PhotoItemWidget::sync()
{
    if (!m_model)
        return;
    const PhotoLoadStatus status = m_model->notifiedStatus();
    fPrint(QStringLiteral("current photo-status: ") + QString::number(int(status)));
    switch (status) {
        case PhotoLoadStatus::thumbnail:
            showThumbnail();
            m_spinner->show();
            hideError();
            break;
        case PhotoLoadStatus::located:
            showThumbnail();
            m_spinner->show();
            hideError();
            startFullImage();
            break;
        case PhotoLoadStatus::shown:
            m_layer = Layer::full;
            m_spinner->hide();
            hideError();
            // Shown by a page built later for the same model: decode it for this page too.
            if (m_view->image().isNull()) {
                startFullImage();
            } else if (const std::optional<QString> file = savedFile()) {
                // The downloaded picture is saved now: zoom and frames read it from there.
                if (m_animated) {
                    if (m_animationBytes.isEmpty())
                        m_animationFile = *file;
                } else {
                    m_view->setDetailFile(*file);
                }
            }
            break;
        case PhotoLoadStatus::failed:
            m_layer = Layer::error;
            m_view->clear();
            m_spinner->hide();
            errorButton()->show();
            m_fullAsked = false;
            break;
        case PhotoLoadStatus::none:
            m_layer = Layer::empty;
            m_view->clear();
            m_spinner->hide();
            hideError();
            m_thumbnailAsked = false;
            m_fullAsked = false;
            break;
    }
    layoutChildren();
}

void PhotoItemWidget::showThumbnail()
{
    if (!m_model->thumbnailFile())
        return;
    if (m_layer == Layer::empty)
        m_layer = Layer::thumbnail;
    // A page built ahead decodes its stand-in only once it is shown: its full picture is usually
    // there by then, and the stand-in would be decoded for nothing.
    if (m_thumbnailAsked || !m_active)
        return;
    m_thumbnailAsked = true;
    m_work.start(decodeThumbnail(this, m_view, *m_model->thumbnailFile(), decodeBound(this)));
}

void PhotoItemWidget::startFullImage()
{
    if (m_fullAsked || !m_model)
        return;
    const bool onPhone = m_model->originFromCache() && m_model->originFile();
    if (!m_active && !onPhone && platform::Connectivity::instance().current() != platform::NetworkType::wifi)
        return;
    m_fullAsked = true;
    QPointer<PhotoItemWidget> self(this);
    m_work.start(loadFull(self, m_model, decodeBound(this)), [self] {
        if (self && self->m_model && self->m_model->loadStatus() == PhotoLoadStatus::shown) {
            self->m_layer = Layer::full;
            self->m_spinner->hide();
        }
    });
}

void PhotoItemWidget::resizeEvent(QResizeEvent *)
{
    layoutChildren();
}

void PhotoItemWidget::layoutChildren()
{
    m_view->setGeometry(rect());
    m_spinner->move((width() - m_spinner->width()) / 2, (height() - m_spinner->height()) / 2);
    m_spinner->raise();
    if (m_error) {
        m_error->move((width() - m_error->width()) / 2, (height() - m_error->height()) / 2);
        m_error->raise();
    }
}
