#include "viewer/internal/photo_browser/photo_loading_spinner.h"

#include <QPainter>
#include <QVariantAnimation>

#include <cmath>

namespace {
constexpr int kDots = 12;
constexpr int kCycleMs = 1200;
}  // namespace

PhotoLoadingSpinner::PhotoLoadingSpinner(QWidget *parent) : QWidget(parent), m_turn(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("photoLoadingSpinner"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(kSize, kSize);
    m_turn->setStartValue(0.0);
    m_turn->setEndValue(1.0);
    m_turn->setDuration(kCycleMs);
    m_turn->setLoopCount(-1);
    // The animation ticks every frame but the picture only changes when the lead moves on a dot:
    // repainting in between (and the photo beneath, the spinner being see-through) draws the same.
    connect(m_turn, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        const int lead = int(value.toDouble() * kDots) % kDots;
        if (lead == m_lead)
            return;
        m_lead = lead;
        update();
    });
}

void PhotoLoadingSpinner::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const double radius = kSize / 2.0;
    const double dot = kSize * 0.075;
    const int lead = m_lead;
    for (int i = 0; i < kDots; ++i) {
        const double angle = 2 * M_PI * i / kDots - M_PI / 2;
        // The dot that leads is opaque, the ones behind it fade out.
        const int behind = (lead - i + kDots) % kDots;
        QColor colour(Qt::white);
        colour.setAlphaF(std::max(0.15, 1.0 - behind / double(kDots)));
        painter.setBrush(colour);
        const QPointF centre(radius + (radius - dot) * std::cos(angle), radius + (radius - dot) * std::sin(angle));
        painter.drawEllipse(centre, dot, dot);
    }
}

void PhotoLoadingSpinner::showEvent(QShowEvent *)
{
    m_turn->start();
}

void PhotoLoadingSpinner::hideEvent(QHideEvent *)
{
    m_turn->stop();
}
