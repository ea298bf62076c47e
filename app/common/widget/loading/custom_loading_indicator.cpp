/*
 * Provides two loading indicators: a dark box with a turning image and optional text, and a white
 * card that plays a GIF. In the first, an endless animation writes the current turn into m_turns
 * and asks the image to repaint; the image reads that value through a pointer while painting. The
 * second leaves its motion to a QMovie. Both paint their own rounded background, and their
 * children are drawn over it.
 */
#include "common/widget/loading/custom_loading_indicator.h"

#include "common/widget/package_asset_image.h"
#include "common/widget/widget_style.h"

#include <kit/screen_util.h>

#include <QLabel>
#include <QMovie>
#include <QPainter>
#include <QVBoxLayout>
#include <QVariantAnimation>

using namespace WidgetStyle;

namespace {

// Draws a pixmap turned about its centre.
class TurningImage : public QWidget
{
public:
    // Keeps only the pointer to turns, so each repaint sees the latest value without a setter. The
    // pointed-to double must outlive any painting; here it is a member of the parent widget.
    TurningImage(QPixmap pixmap, const double *turns, QWidget *parent)
        : QWidget(parent), m_pixmap(std::move(pixmap)), m_turns(turns)
    {
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // rotate() turns about the origin, so the origin is moved to the centre first and back
        // afterwards. With a 40 by 40 widget and 0.25 turns, the image turns 90 degrees about (20,
        // 20).
        p.translate(width() / 2.0, height() / 2.0);
        p.rotate(*m_turns * 360.0);
        p.translate(-width() / 2.0, -height() / 2.0);
        p.drawPixmap(rect(), m_pixmap);
    }

private:
    QPixmap m_pixmap;
    const double *m_turns;
};

}  // namespace

CustomLoadingIndicator::CustomLoadingIndicator(std::optional<QString> text, QWidget *parent)
    : QWidget(parent), m_text(std::move(text)), m_rotation(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("customLoadingIndicator"));
    setMinimumSize(125_w, 105_w);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addStretch(1);

    // The image is white already; tinting it white keeps it so.
    m_pixmap = PackageAssetImage(QStringLiteral("assets/images/ic_custom_loading_white.png"))
                   .pixmap(QSize(40_w, 40_w), Qt::IgnoreAspectRatio);
    m_image = new TurningImage(m_pixmap, &m_turns, this);
    m_image->setObjectName(QStringLiteral("loadingImage"));
    m_image->setFixedSize(40_w, 40_w);
    column->addWidget(m_image, 0, Qt::AlignHCenter);

    if (m_text && !m_text->isEmpty()) {
        column->addSpacing(5_h);
        auto *label = new QLabel(this);
        label->setObjectName(QStringLiteral("loadingText"));
        label->setFont(makeFont(16_sp));
        label->setStyleSheet(QStringLiteral("color:%1;").arg(css(0xFFFFFFFF)));
        label->setAlignment(Qt::AlignCenter);
        label->setContentsMargins(5_w, 0, 5_w, 0);
        label->setMinimumWidth(100_w);
        // One line: elide what does not fit the widest box the screen allows.
        const int maxWidth = kit::ScreenUtil::screenSize().width() - 40_w;
        // Measured with the label's own font, so this has to follow setFont(). The tooltip below
        // keeps the full text when the line is cut.
        label->setText(label->fontMetrics().elidedText(*m_text, Qt::ElideRight, maxWidth));
        label->setToolTip(*m_text);
        column->addWidget(label, 0, Qt::AlignHCenter);
    }
    column->addStretch(1);

    // One turn takes 800 ms, so after 200 ms m_turns is 0.25. The linear curve keeps the speed
    // even, and 1.0 draws the same angle as 0.0, so no jump shows where a loop restarts. A loop
    // count of -1 repeats until the animation is stopped or destroyed.
    m_rotation->setStartValue(0.0);
    m_rotation->setEndValue(1.0);
    m_rotation->setDuration(800);
    m_rotation->setEasingCurve(QEasingCurve::Linear);
    m_rotation->setLoopCount(-1);
    connect(m_rotation, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_turns = v.toDouble();
        // Only the image is asked to repaint; the text label does not change with the angle.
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
    // 80 percent opaque, so the content behind the box shows through faintly.
    box.setAlphaF(0.8);
    p.setBrush(box);
    p.drawRoundedRect(QRectF(rect()), 12, 12);
}

CustomGifLoadingIndicator::CustomGifLoadingIndicator(std::optional<QString> gif, QWidget *parent)
    : QWidget(parent), m_gif(gif.value_or(QString::fromLatin1(kDefaultGif)))
{
    setObjectName(QStringLiteral("gifLoadingIndicator"));
    setFixedSize(120_w, 120_w);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *label = new QLabel(this);
    label->setObjectName(QStringLiteral("loadingGif"));
    label->setFixedSize(100_w, 85_w);
    // Stretches each frame to the label's fixed size, whatever the GIF's own size or proportions.
    label->setScaledContents(true);
    // The label is the movie's parent because setMovie() does not take ownership; the two are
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
    // A card: white, radius 12, a soft shadow for elevation 2.
    p.setPen(Qt::NoPen);
    // The shadow goes first and the card covers most of it. At a height of 120 the shadow spans 2
    // to 120 and the card 0 to 118, which leaves a strip of 2 pixels at the bottom.
    p.setBrush(QColor(0, 0, 0, 30));
    p.drawRoundedRect(QRectF(rect()).adjusted(1, 2, -1, 0), 12, 12);
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(rect()).adjusted(1, 0, -1, -2), 12, 12);
}
