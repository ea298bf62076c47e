/*
 * Builds a card with a description above an icon and title row, and slides it down over a window.
 * The card sits in a holder widget; the animation and each resize both end in placeCard(), which
 * works out the holder's place from the current progress, so a resize halfway through the slide
 * keeps its progress. The window is only measured and watched here, not made the banner's parent.
 */
#include "widget/internal/permission/permission_desc_banner.h"

#include "widget/internal/dialog/dialog_card.h"
#include "widget/internal/text/label_elider.h"
#include "widget/package_asset_image.h"
#include "widget/widget_style.h"

#include <kit/curves.h>
#include <kit/screen_util.h>

#include <QEasingCurve>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <QVariantAnimation>

using namespace WidgetStyle;

namespace {

constexpr int kSlideMs = 200;

QLabel *textLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    Type::kBody.withColor(Palette::kTextBody).apply(label);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return label;
}

}  // namespace

PermissionDescBanner::PermissionDescBanner(QString icon, QString title, QString description, QWidget *window)
    : m_holder(new QWidget(this)), m_card(nullptr), m_slide(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("permissionBanner"));
    auto *outer = new QVBoxLayout(m_holder);
    // At least 1, even where the screen scale brings 1_r down to 0. The margins below are read
    // after the elevation is set, because the shadow is part of them.
    auto *card = new DialogCard(11_r, m_holder);
    // A card at elevation 1r; its shadow takes part of the margin, so the card keeps its place.
    card->setElevation(std::max(1, 1_r));
    const QMargins shadow = card->contentsMargins();
    // With 13_w at 13 pixels and a shadow of 4, the layout margin becomes 9 and the visible card
    // still starts at 13. A shadow wider than the margin is clamped to 0.
    outer->setContentsMargins(std::max(0, 13_w - shadow.left()), std::max(0, 10_h - shadow.top()),
                              std::max(0, 13_w - shadow.right()), 0);

    m_card = card;
    card->setObjectName(QStringLiteral("permissionBannerCard"));
    outer->addWidget(card);

    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(27_w, 15_h, 27_w, 15_h);
    column->setSpacing(0);
    QLabel *descriptionLabel = textLabel(description, card);
    descriptionLabel->setObjectName(QStringLiteral("permissionDescription"));
    descriptionLabel->setWordWrap(true);
    column->addWidget(descriptionLabel);
    column->addSpacing(11_h);

    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // Without an icon neither the image nor its gap is added, so the title starts at the left edge
    // of the row.
    if (!icon.isEmpty()) {
        auto *image = new QLabel(card);
        image->setObjectName(QStringLiteral("permissionIcon"));
        image->setFixedSize(20_w, 20_w);
        image->setAlignment(Qt::AlignCenter);
        image->setPixmap(
            PackageAssetImage(icon).pixmap(image->size(), Qt::KeepAspectRatio, image->devicePixelRatioF()));
        row->addWidget(image, 0, Qt::AlignVCenter);
        row->addSpacing(5_w);
    }
    QLabel *titleLabel = textLabel(title, card);
    titleLabel->setObjectName(QStringLiteral("permissionTitle"));
    LabelElider::install(titleLabel);
    row->addWidget(titleLabel, 1, Qt::AlignVCenter);
    column->addLayout(row);

    // The banner covers the whole window and follows its size.
    if (window) {
        setFixedSize(window->size());
        // The filter turns a window resize into setFixedSize(), which leads to resizeEvent() and a
        // new placement.
        window->installEventFilter(this);
    }

    m_slide->setEasingCurve(kit::fastOutSlowIn());
    m_slide->setDuration(kSlideMs);
    m_slide->setStartValue(0.0);
    m_slide->setEndValue(1.0);
    connect(m_slide, &QVariantAnimation::valueChanged, this, [this] { placeCard(); });
    // Placed once before the start, so the card is already above the visible area when the banner
    // is first painted.
    placeCard();
    m_slide->start();
}

int PermissionDescBanner::cardOffset() const
{
    // Reads the holder, which is what moves; the card lies below this by the layout's top margin.
    return m_holder->y();
}

void PermissionDescBanner::placeCard()
{
    const QVariant value = m_slide->currentValue();
    const double progress = value.isValid() ? value.toDouble() : 0.0;
    const int w = width();
    // The wrapped description makes the height depend on the width, so a plain size hint could cut
    // it off or leave a gap.
    const int h = m_holder->hasHeightForWidth() ? m_holder->heightForWidth(w) : m_holder->sizeHint().height();
    // In a banner 800 high, progress 0.25 puts the holder at y -600 and progress 1 at 0. An
    // animation without a value yet counts as progress 0.
    m_holder->setGeometry(0, int(-height() * (1.0 - progress)), w, h);
}

bool PermissionDescBanner::eventFilter(QObject *watched, QEvent *event)
{
    // Only the window is watched.
    if (event->type() == QEvent::Resize && watched->isWidgetType())
        setFixedSize(static_cast<QWidget *>(watched)->size());
    return QWidget::eventFilter(watched, event);
}

void PermissionDescBanner::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeCard();
}
