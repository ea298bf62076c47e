/*
 * Provides two busy indicators that start moving as soon as they are constructed. One is a dark
 * translucent box with a turning image and an optional line of text: an endless animation writes
 * m_turns and asks the image to repaint, and the image reads that value through a pointer. The
 * other is a white card with a shadow that plays a GIF, where the contents margins reserve the
 * shadow's room for both layout and painting.
 */
#include "widget/internal/loading/custom_loading_indicator.h"

#include "widget/package_asset_image.h"
#include "widget/internal/dialog/card_shadow.h"
#include "widget/internal/text/label_elider.h"
#include "widget/widget_style.h"

#include <kit/screen_util.h>

#include <QLabel>
#include <QMovie>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QVariantAnimation>

using namespace WidgetStyle;

namespace {

// Draws the asset turned about its centre, rendered for the ratio of the screen it is painted on.
class TurningImage : public QWidget
{
public:
    // Keeps the pointer and not a copy of the value, so the double has to stay alive for as long
    // as this widget can be painted.
    TurningImage(QString asset, const double *turns, QWidget *parent)
        : QWidget(parent), m_asset(std::move(asset)), m_turns(turns)
    {
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        const qreal ratio = p.device()->devicePixelRatioF();
        // The pixmap is rendered again when there is none yet or when its ratio or size does not
        // match; otherwise a frame only turns the cached one.
        if (m_pixmap.isNull() || m_pixmap.devicePixelRatio() != ratio ||
            m_pixmap.deviceIndependentSize() != QSizeF(size()))
            m_pixmap = tinted(PackageAssetImage(m_asset).pixmap(size(), Qt::IgnoreAspectRatio, ratio));
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.setRenderHint(QPainter::Antialiasing);
        // Rotation works about the origin, so the centre is moved there and back again: in a 40 by
        // 40 widget the point (20, 20) stays put, and 0.25 turns rotate the image by 90 degrees.
        p.translate(width() / 2.0, height() / 2.0);
        p.rotate(*m_turns * 360.0);
        p.translate(-width() / 2.0, -height() / 2.0);
        // The source rectangle is in device pixels and the target in logical ones: at ratio 2 an
        // 80 pixel wide pixmap fills a 40 wide widget.
        p.drawPixmap(QRectF(rect()), m_pixmap, QRectF(m_pixmap.rect()));
    }

private:
    // Tinted white, whatever colour the asset was drawn in.
    static QPixmap tinted(QPixmap source)
    {
        // A painter cannot be opened on a null pixmap, which is what a failed load would give.
        if (source.isNull())
            return source;
        QPainter p(&source);
        // SourceIn keeps the alpha already in the pixmap and replaces only the colour, so
        // transparent parts stay transparent and soft edges stay soft.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(QRectF(QPointF(0, 0), source.deviceIndependentSize()), Qt::white);
        return source;
    }

    QString m_asset;
    const double *m_turns;
    QPixmap m_pixmap;
};

// A label that plays its movie scaled smoothly to cover its box (QLabel scales frames with
// nearest-neighbour sampling, which turns blocky on dense screens).
class SmoothMovieLabel : public QLabel
{
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QMovie *m = movie();
        if (!m)
            return;
        // The label shows nothing until the movie has a frame to give.
        const QImage frame = m->currentImage();
        if (frame.isNull())
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // Cover: fill the box, cropping what sticks out, centred.
        const QSizeF box = size();
        // Finds the largest area with the box's proportions that fits in the frame: for a box of
        // 100 by 85 and a frame of 200 by 200 it is 200 by 170, cropped from y = 15.
        QSizeF source = box.scaled(frame.size(), Qt::KeepAspectRatio);
        const QRectF crop(QPointF((frame.width() - source.width()) / 2, (frame.height() - source.height()) / 2),
                          source);
        p.drawImage(QRectF(QPointF(0, 0), box), frame, crop);
    }
};

}  // namespace

CustomLoadingIndicator::CustomLoadingIndicator(std::optional<QString> text, QWidget *parent)
    : QWidget(parent), m_text(std::move(text)), m_rotation(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("customLoadingIndicator"));
    // The maximum width below has the same 125_w floor, so on a very narrow screen it does not
    // fall under this minimum.
    setMinimumSize(125_w, 105_w);
    // The box grows with its text up to the screen's width, less a margin.
    setMaximumWidth(std::max(125_w, kit::ScreenUtil::screenSize().width() - 40_w));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addStretch(1);

    // The image gets the address of m_turns, so the animation only has to change the member and
    // request a repaint.
    m_image = new TurningImage(QStringLiteral("assets/images/ic_custom_loading_white.png"), &m_turns, this);
    m_image->setObjectName(QStringLiteral("loadingImage"));
    m_image->setFixedSize(40_w, 40_w);
    column->addWidget(m_image, 0, Qt::AlignHCenter);

    // A missing and an empty text are treated alike: no label and no gap, and the two stretches
    // centre the image alone.
    if (m_text && !m_text->isEmpty()) {
        column->addSpacing(5_h);
        auto *label = new QLabel(this);
        label->setObjectName(QStringLiteral("loadingText"));
        Type::kBody.withColor(Palette::kWhite).apply(label);
        label->setAlignment(Qt::AlignCenter);
        label->setContentsMargins(5_w, 0, 5_w, 0);
        label->setMinimumWidth(100_w);
        label->setText(*m_text);
        // One line: what does not fit the widest box the screen allows ends in "…".
        LabelElider::install(label);
        column->addWidget(label, 0, Qt::AlignHCenter);
    }
    column->addStretch(1);

    m_rotation->setStartValue(0.0);
    // A full turn looks the same as none, so the jump from 1.0 back to 0.0 is not seen; with
    // linear easing the speed is even across it too.
    m_rotation->setEndValue(1.0);
    m_rotation->setDuration(800);
    m_rotation->setEasingCurve(QEasingCurve::Linear);
    // A loop count of -1 repeats until the animation is stopped or destroyed.
    m_rotation->setLoopCount(-1);
    connect(m_rotation, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_turns = v.toDouble();
        m_image->update();
    });
    m_rotation->start();
}

void CustomLoadingIndicator::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    QColor box = argb(0xFF000000);
    box.setAlphaF(0.8);
    p.setBrush(box);
    p.drawRoundedRect(QRectF(rect()), 12, 12);
}

CustomGifLoadingIndicator::CustomGifLoadingIndicator(std::optional<QString> gif, QWidget *parent)
    : QWidget(parent), m_gif(gif.value_or(QString::fromLatin1(kDefaultGif)))
{
    setObjectName(QStringLiteral("gifLoadingIndicator"));
    const QMargins shadow = CardShadow::margins(kElevation);
    // The layout and paintEvent() both go by these margins, so the GIF stays centred on the white
    // card and not on the whole widget.
    setContentsMargins(shadow);
    // The shadow is added on top of the card's size: elevation 2 gives margins of 4 left and
    // right, 2 above and 6 below, so a 120 by 120 card needs 128 by 128.
    setFixedSize(120_w + shadow.left() + shadow.right(), 120_w + shadow.top() + shadow.bottom());
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *label = new SmoothMovieLabel(this);
    label->setObjectName(QStringLiteral("loadingGif"));
    label->setFixedSize(100_w, 85_w);
    label->setScaledContents(true);
    // QLabel does not take ownership of its movie, so the label is made its parent and the two are
    // destroyed together.
    auto *movie = new QMovie(PackageAssetImage::pathOf(m_gif), QByteArray(), label);
    label->setMovie(movie);
    movie->start();
    layout->addWidget(label, 0, Qt::AlignCenter);
}

void CustomGifLoadingIndicator::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A white card of radius 12 at elevation 2, its shadow in the margin around it.
    const QRectF card = contentsRect();
    // The shadow is drawn as filled shapes that also lie under the card, so the white body has to
    // be painted after it.
    CardShadow::paint(p, card, 12, kElevation);
    QPainterPath path;
    path.addRoundedRect(card, 12, 12);
    p.fillPath(path, Qt::white);
}
