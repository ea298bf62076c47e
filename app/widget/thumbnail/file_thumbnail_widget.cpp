/*
 * Decides from the options and the file type what to show, then paints a plain icon or obtains an
 * image and paints it with its badge. build() makes the choice; buildImage() takes a cached image
 * at once or enters the loading phase, and request() runs while the widget is visible, started
 * from there or from showEvent(). onResult() ends in loaded or failed, and paintEvent() goes by
 * the display and the phase. The request object ties these together: while it exists no second
 * request starts, and deleting it gives up the running one.
 */
#include "widget/thumbnail/file_thumbnail_widget.h"

#include "widget/package_asset_image.h"
#include "widget/widget_style.h"

#include <kit/screen_util.h>
#include <platform/platform_os.h>

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {
const QString kStripAsset = QStringLiteral("assets/images/thumbnail/ic_thumbnail_bg.png");
const QString kVideoBadgeAsset = QStringLiteral("assets/images/thumbnail/ic_thumbnail_video.png");
constexpr double kCornerRadius = 5.0;
}  // namespace

FileThumbnailWidget::FileThumbnailWidget(std::shared_ptr<FileThumbnailViewModel> file, double width, double height,
                                         Options options, QWidget *parent)
    : QWidget(parent), m_file(std::move(file)), m_width(width), m_height(height), m_options(std::move(options))
{
    setObjectName(QStringLiteral("fileThumbnail"));
    // Rounding up makes room for a fractional box: 66.4 x 50 gives a widget of 67 x 50, while
    // painting keeps to the exact 66.4.
    setFixedSize(QSize(int(std::ceil(width)), int(std::ceil(height))));
    setAttribute(Qt::WA_TranslucentBackground);
    build();
}

FileThumbnailWidget *FileThumbnailWidget::imageList(NasFile file, LoginState *login, double width, double height,
                                                    ImageLock *imageLock, Builder loadingBuilder, Builder errorBuilder,
                                                    QWidget *parent)
{
    Options options;
    options.imageLock = imageLock;
    options.loadingBuilder = std::move(loadingBuilder);
    options.errorBuilder = std::move(errorBuilder);
    options.isImageList = true;
    options.clipCorners = false;
    return new FileThumbnailWidget(FileThumbnailViewModel::fromNasFile(std::move(file), login), width, height,
                                   std::move(options), parent);
}

QSize FileThumbnailWidget::sizeHint() const
{
    return QSize(int(std::ceil(m_width)), int(std::ceil(m_height)));
}

// The order of the tests is the priority: an image list wins over a fixed icon, and a fixed icon
// wins over the file's type.
FileThumbnailWidget::Display FileThumbnailWidget::chooseDisplay()
{
    if (m_options.isImageList)
        return Display::image;
    if (!m_options.assetImage.isEmpty())
        return Display::icon;
    if (m_file->isVideoType())
        return Display::video;
    if (m_file->isMp3Type())
        return Display::mp3;
    // On Android a PDF that gets this far shows its icon, so no load is started for it.
    if (m_file->isPdfType())
        return platform::Platform::isAndroid() ? Display::icon : Display::pdf;
    if (m_file->isImageType())
        return Display::image;
    return Display::icon;
}

void FileThumbnailWidget::build()
{
    m_display = chooseDisplay();
    m_iconMode = Qt::KeepAspectRatio;
    if (m_display == Display::icon) {
        m_iconAsset = m_options.assetImage.isEmpty() ? m_file->assetImage() : m_options.assetImage;
        // The PDF icon stands in for a rendering there, so it fills the box like one.
        if (m_options.assetImage.isEmpty() && m_file->isPdfType())
            m_iconMode = Qt::KeepAspectRatioByExpanding;
        // An earlier build may have left a request running; an icon has no use for its result.
        m_provider.reset();
        delete m_request;
        setPhase(Phase::none);
        update();
        return;
    }
    // Images always take their list's lock; badges' sources may load beside it.
    buildImage(m_display == Display::image);
}

void FileThumbnailWidget::buildImage(bool forceUseImageLock)
{
    FileThumbnailImage provider(m_file, m_width, m_height, m_options.imageLock, std::nullopt, std::nullopt,
                                std::nullopt, forceUseImageLock);
    // The flag is cleared only when an image arrives, from the cache or from a request, so a build
    // before that takes another new key.
    if (m_reload)
        provider.setUniqueKey(FileThumbnailImage::newUniqueKey());
    // This has to be worked out before the next line overwrites the provider of the last build.
    const bool same = m_provider && *m_provider == provider && m_phase != Phase::failed;
    m_provider = provider;
    // A cached image is shown within this call, without passing through the loading phase or its
    // builder.
    if (const auto image = provider.cachedImage()) {
        m_image = *image;
        m_reload = false;
        delete m_request;
        showBuilt({});
        setPhase(Phase::loaded);
        update();
        return;
    }
    // Without this return, a list that rebuilds while scrolling would restart the load and put the
    // loading view back. A hidden widget may be in the loading phase with no request; showEvent()
    // starts one then.
    if (same && (m_phase == Phase::loading || m_phase == Phase::loaded))
        return;  // the running request (or the shown image) is this provider's already
    m_image = QImage();
    delete m_request;
    showBuilt(m_options.loadingBuilder);
    setPhase(Phase::loading);
    // The constructor builds before the widget is shown, so a first load normally waits for
    // showEvent().
    if (isVisible())
        request();
    update();
}

void FileThumbnailWidget::request()
{
    if (!m_provider || m_request)
        return;
    m_request = new QObject(this);
    QPointer<FileThumbnailWidget> self(this);
    const FileThumbnailImage provider = *m_provider;
    // The callback keeps its own copy of the provider and compares it with the current one, so a
    // result for a provider replaced in the meantime is dropped, as is one that comes after the
    // widget is gone.
    provider.resolve(m_request, [self, provider](const ThumbnailLoadResult &result) {
        if (self && self->m_provider && *self->m_provider == provider)
            self->onResult(result);
    });
}

void FileThumbnailWidget::onResult(const ThumbnailLoadResult &result)
{
    // Clears the guard in request() first, so a build() made by a listener of phaseChanged can
    // start a new request.
    delete m_request;
    if (result.ok()) {
        m_image = result.image;
        m_reload = false;
        showBuilt({});
        setPhase(Phase::loaded);
    } else {
        if (m_provider)
            m_provider->evict();
        // With no provider left, the next build() cannot match the failed one and starts over.
        m_provider.reset();
        m_reload = true;
        m_image = QImage();
        showBuilt(m_options.errorBuilder);
        setPhase(Phase::failed);
    }
    update();
}

void FileThumbnailWidget::setPhase(Phase phase)
{
    if (m_phase == phase)
        return;
    // Callers update the image, the provider and the reload flag before they come here, so a
    // listener sees values that fit the new phase.
    m_phase = phase;
    emit phaseChanged(phase);
}

// Replaces the widget of an earlier builder. An empty builder just removes it, which is how a
// loaded image gets the box to itself.
void FileThumbnailWidget::showBuilt(const Builder &builder)
{
    delete m_built;
    if (!builder)
        return;
    QWidget *built = builder(this);
    if (!built)
        return;
    built->setParent(this);
    // Setting the geometry once is enough because this widget has a fixed size. The show() is
    // needed since setParent() hides the child.
    built->setGeometry(rect());
    built->show();
    m_built = built;
}

void FileThumbnailWidget::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Covers a widget built while hidden and one hidden during its load. A failed thumbnail is not
    // asked for again here; that takes a build().
    if (m_phase == Phase::loading)
        request();
}

// The phase stays at loading, which is what makes showEvent() ask again later.
void FileThumbnailWidget::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Off screen: a load that has not started yet is not wanted any more.
    delete m_request;
}

void FileThumbnailWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    const QRectF box(0, 0, m_width, m_height);
    if (m_options.clipCorners.value_or(true)) {
        QPainterPath clip;
        clip.addRoundedRect(box, kCornerRadius, kCornerRadius);
        painter.setClipPath(clip);
    }
    if (m_display == Display::icon) {
        paintAsset(painter, m_iconAsset, box, m_iconMode);
        return;
    }
    if (m_phase != Phase::loaded || m_image.isNull()) {
        // The type icon is painted if no builder gave a widget; otherwise that widget fills the
        // box.
        if (!m_built)
            paintAsset(painter, m_file->assetImage(), box, Qt::KeepAspectRatio);
        return;
    }
    paintImage(painter, box);
    paintOverlay(painter, box);
}

void FileThumbnailWidget::paintImage(QPainter &painter, const QRectF &box)
{
    // Cover: fill the box, centred, cropping what overflows.
    const QSizeF image = m_image.size();
    // The larger ratio wins, so both sides are filled: a 400 x 200 image in a 100 x 100 box gives
    // max(0.25, 0.5) = 0.5, a source of 200 x 200 and a left edge at (400 - 200) / 2 = 100. The
    // caller has ruled out a null image, so no side is zero.
    const double scale = std::max(box.width() / image.width(), box.height() / image.height());
    const QSizeF source(box.width() / scale, box.height() / scale);
    const QRectF from((image.width() - source.width()) / 2, (image.height() - source.height()) / 2, source.width(),
                      source.height());
    painter.drawImage(box, m_image, from);
}

void FileThumbnailWidget::paintOverlay(QPainter &painter, const QRectF &box)
{
    if (m_display == Display::image)
        return;
    const double stripHeight = kit::ScreenUtil::w(16);
    const QPixmap strip = PackageAssetImage(kStripAsset).pixmap(QSize(int(box.width()), int(std::ceil(stripHeight))),
                                                                 Qt::IgnoreAspectRatio, devicePixelRatioF());
    painter.drawPixmap(QRectF(0, box.height() - stripHeight, box.width(), stripHeight), strip,
                       QRectF(QPointF(0, 0), strip.size()));
    if (m_display == Display::video) {
        const double side = kit::ScreenUtil::w(12);
        // Leaves one unit below the badge: a box 60 high and a side of 12 put its top at 60 - 1 -
        // 12 = 47.
        const QRectF badge(4.0, box.height() - 1.0 - side, side, side);
        paintAsset(painter, kVideoBadgeAsset, badge, Qt::KeepAspectRatio);
        return;
    }
    // Only PDF and MP3 get this far, so the text below needs just one test.
    const QRectF badge(3.0, box.height() - 1.0 - kit::ScreenUtil::w(11), kit::ScreenUtil::w(18), kit::ScreenUtil::w(11));
    painter.setPen(WidgetStyle::argb(WidgetStyle::Palette::kWhite));
    painter.setFont(WidgetStyle::makeFont(8, 700));
    painter.drawText(badge, Qt::AlignCenter, m_display == Display::pdf ? QStringLiteral("PDF") : QStringLiteral("MP3"));
}

void FileThumbnailWidget::paintAsset(QPainter &painter, const QString &asset, const QRectF &box,
                                     Qt::AspectRatioMode mode)
{
    const QPixmap pm = PackageAssetImage(asset).pixmap(box.size().toSize(), mode, devicePixelRatioF());
    if (pm.isNull())
        return;
    // The target is in logical units and the source in device pixels: at a ratio of 2, a 40 x 40
    // pixmap is drawn 20 x 20, yet its source is the full 40 x 40.
    const QSizeF shown = pm.deviceIndependentSize();
    const QRectF target(box.x() + (box.width() - shown.width()) / 2, box.y() + (box.height() - shown.height()) / 2,
                        shown.width(), shown.height());
    painter.save();
    // An expanded pixmap can exceed the box: 60 wide in a box of 40 starts at -10, and the clip
    // cuts both ends. Intersecting keeps the rounded corners set by paintEvent().
    painter.setClipRect(box, Qt::IntersectClip);
    painter.drawPixmap(target, pm, QRectF(QPointF(0, 0), pm.size()));
    painter.restore();
}
