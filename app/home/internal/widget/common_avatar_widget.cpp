/*
 * Shows one picture by address through a small state machine. refresh() asks the shared image
 * loader for the picture, maps the loader's status to what is shown and starts or stops the fade;
 * paintEvent() only draws that state. The constructor, setUrl() and the loader's loaded signal
 * lead to refresh(). The widget is larger than the picture when there is a shadow, so drawing and
 * child placement go through box().
 */
#include "home/internal/widget/common_avatar_widget.h"

#include "home/internal/widget/home_image_loader.h"

#include <widget/package_asset_image.h>

#include <QEasingCurve>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace {
const QString kDefaultAvatar = QStringLiteral("assets/images/new_home/ic_avatar_default.jpg");
}

CommonAvatarWidget::CommonAvatarWidget(std::optional<QString> url, QSize size, Options options, QWidget *parent)
    : QWidget(parent), m_url(std::move(url)), m_size(size), m_options(std::move(options))
{
    setObjectName(QStringLiteral("commonAvatar"));
    const QMargins room = m_options.shadow ? m_options.shadow->margins() : QMargins();
    setFixedSize(m_size.grownBy(room));
    if (m_options.click)
        setCursor(Qt::PointingHandCursor);
    m_fade.setStartValue(0);
    // The animation keeps its default linear curve and its end value equals its duration, so the
    // current value is the elapsed time in milliseconds. paintEvent() relies on this to split it
    // into the two phases.
    m_fade.setEndValue(kFadeOutMs + kFadeInMs);
    m_fade.setDuration(kFadeOutMs + kFadeInMs);
    connect(&m_fade, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    // The signal names the address but not the size, so it may concern a copy of another size;
    // refresh() therefore looks up the status again for this widget's own size.
    connect(&HomeImageLoader::instance(), &HomeImageLoader::loaded, this, [this](const QString &url) {
        if (url == m_url.value_or(QString()))
            refresh();
    });
    // Runs before the widget can be visible, so a picture already in the cache appears at once,
    // without a fade.
    refresh();
}

CommonAvatarWidget::~CommonAvatarWidget()
{
    // The animation outlives this class's part of the object; it must not repaint it.
    m_fade.disconnect(this);
    m_fade.stop();
}

void CommonAvatarWidget::setUrl(std::optional<QString> url)
{
    if (url == m_url)
        return;
    m_url = std::move(url);
    refresh();
}

QRect CommonAvatarWidget::box() const
{
    const QMargins room = m_options.shadow ? m_options.shadow->margins() : QMargins();
    return QRect(QPoint(room.left(), room.top()), m_size);
}

QSize CommonAvatarWidget::pixelSize() const
{
    // Device pixels, not logical ones, so the picture stays sharp on dense screens. The loader
    // keys its entries by this size, so request, status and image must be given the same value.
    return m_size * devicePixelRatioF();
}

void CommonAvatarWidget::refresh()
{
    HomeImageLoader &loader = HomeImageLoader::instance();
    const QString url = m_url.value_or(QString());
    // Must come before the status is read: a new address then reports loading. A missing address
    // is requested as an empty one, which has no http scheme, so the loader fails it later from
    // the event loop and the default picture or error widget follows.
    loader.request(url, pixelSize());
    const HomeImageLoader::Status status = loader.status(url, pixelSize());
    Shown shown = Shown::loading;
    if (status == HomeImageLoader::Status::loaded)
        shown = Shown::picture;
    else if (status == HomeImageLoader::Status::failed)
        shown = Shown::defaultPicture;
    if (shown == Shown::defaultPicture && m_options.errorBuilder) {
        // Built on the first failure and kept while the failure lasts. A builder that returns null
        // leaves the default picture in place.
        if (!m_errorWidget) {
            m_errorWidget = m_options.errorBuilder(this);
            if (m_errorWidget) {
                m_errorWidget->setGeometry(box());
                m_errorWidget->show();
            }
        }
        if (m_errorWidget)
            shown = Shown::errorWidget;
    } else if (m_errorWidget) {
        m_errorWidget->deleteLater();
    }
    // Only a change from loading to a picture on a visible widget fades; a picture that replaces
    // another, or arrives while the widget is hidden, is drawn in full straight away.
    if (m_shown == Shown::loading && shown == Shown::picture && isVisible()) {
        m_arrivedWithFade = true;
        m_fade.start();
    } else if (shown != Shown::picture) {
        m_arrivedWithFade = false;
        m_fade.stop();
    }
    m_shown = shown;
    update();
}

void CommonAvatarWidget::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF rect = box();
    const double radius =
        m_options.borderRadius ? *m_options.borderRadius : std::min(rect.width(), rect.height()) / 2.0;
    if (m_options.shadow)
        m_options.shadow->paint(p, rect, radius);
    QPainterPath clip;
    clip.addRoundedRect(rect, radius, radius);
    p.setClipPath(clip);
    double boxOpacity = 1;
    double pictureOpacity = 1;
    if (m_shown == Shown::picture && isFading()) {
        const int t = m_fade.currentValue().toInt();
        // The box goes quickly at first, the picture comes slowly at first. At 150 ms the box is
        // at 1 - 0.875 = 0.125 and the picture still at 0; at 650 ms the box is gone and the
        // picture is at 0.5 cubed, 0.125.
        boxOpacity = 1 - QEasingCurve(QEasingCurve::OutCubic).valueForProgress(std::min(1.0, double(t) / kFadeOutMs));
        pictureOpacity =
            QEasingCurve(QEasingCurve::InCubic).valueForProgress(std::max(0.0, double(t - kFadeOutMs) / kFadeInMs));
    } else if (m_shown == Shown::picture) {
        // Without a fade there is no white box, so transparent parts of a picture show what lies
        // behind the widget.
        boxOpacity = 0;
    }
    if (boxOpacity > 0) {
        p.setOpacity(boxOpacity);
        p.fillRect(rect, Qt::white);
        p.setOpacity(1);
    }
    if (m_shown == Shown::picture) {
        const QImage image = HomeImageLoader::instance().image(m_url.value_or(QString()), pixelSize());
        // Fits the whole picture inside the box: 200x100 in a box of 50x50 becomes 50x25, centred
        // with 12.5 free above and below.
        QSizeF fitted = QSizeF(image.size()).scaled(rect.size(), Qt::KeepAspectRatio);
        const QRectF target(rect.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted);
        p.setOpacity(pictureOpacity);
        p.drawImage(target, image);
        p.setOpacity(1);
    } else if (m_shown == Shown::defaultPicture) {
        const QPixmap picture =
            PackageAssetImage(kDefaultAvatar).pixmap(m_size, Qt::KeepAspectRatio, devicePixelRatioF());
        // The pixmap's size is in device pixels; dividing by its ratio gives the logical size that
        // the painter's coordinates need.
        const QSizeF logical = QSizeF(picture.size()) / picture.devicePixelRatio();
        p.drawPixmap(QRectF(rect.center() - QPointF(logical.width() / 2, logical.height() / 2), logical), picture,
                     QRectF(picture.rect()));
    }
}

void CommonAvatarWidget::mouseReleaseEvent(QMouseEvent *event)
{
    // Tests the whole widget, so the room of the shadow counts as part of the tap area. A release
    // outside it does nothing.
    if (m_options.click && rect().contains(event->position().toPoint()))
        m_options.click();
    QWidget::mouseReleaseEvent(event);
}
