/*
 * Dims the page and draws the guide from a layout computed beforehand. The constructor creates the
 * tile copies and the button as child widgets and settles the text box's height; paintEvent then
 * draws the card, arrow and box beneath them from the same rectangles. A click on the button only
 * calls acknowledge: the overlay does not hide itself.
 */
#include "home/internal/page/feature_guide_overlay.h"

#include <widget/package_asset_image.h>
#include <widget/widget_style.h>

#include <kit/screen_util.h>

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>

using namespace WidgetStyle;

namespace {
const QString kText = QStringLiteral("新功能上线啦，快点击试试吧～");
const QString kGuideArrow = QStringLiteral("assets/images/file/ic_arrow_up_blue.png");
}  // namespace

FeatureGuideOverlay::FeatureGuideOverlay(FeatureGuideLayout layout, const TileBuilder &buildTile,
                                         std::function<void()> acknowledge, QWidget *parent)
    : QWidget(parent), m_layout(std::move(layout))
{
    setObjectName(QStringLiteral("featureGuideOverlay"));
    for (const FeatureGuideLayout::Copy &copy : m_layout.copies) {
        const AppFeatureItem item = copy.first ? AppFeatureItem::MyPicture : AppFeatureItem::AIShade;
        // The overlay is handed over as parent, since the copy's rectangle is in its coordinates.
        // A builder that returns null just leaves that copy out.
        QWidget *tile = buildTile ? buildTile(item, this) : nullptr;
        if (!tile)
            continue;
        // Replaces any name the builder set, so the copy can be told from the tile on the page.
        tile->setObjectName(QStringLiteral("featureGuideTile%1").arg(int(item)));
        tile->setGeometry(copy.rect);
        tile->show();
    }
    const QFont font = makeFont(16_sp);
    const int textHeight = QFontMetrics(font).height();
    m_textBox = m_layout.textBox;
    // Replaces the layout's height with top padding, one text line, a gap and the button:
    // unscaled, with a line of 22, that is 15 + 22 + 12 + 28 = 77.
    m_textBox.setHeight(15_h + textHeight + 12_h + 28_h);
    m_confirm = new QPushButton(QStringLiteral("知道了"), this);
    m_confirm->setObjectName(QStringLiteral("featureGuideConfirm"));
    m_confirm->setFont(makeFont(12_sp, 500));
    m_confirm->setFixedSize(70_w, 28_h);
    m_confirm->setCursor(Qt::PointingHandCursor);
    m_confirm->setStyleSheet(QStringLiteral("QPushButton{background:#FFFFFF;color:%1;border:none;border-radius:%2px;"
                                            "padding:0px;}")
                                 .arg(css(0xFF018FFF))
                                 .arg(5_r));
    // QRect's right() and bottom() are the last pixels inside, hence the + 1. Unscaled, a box from
    // 0 with width 200 has right() 199, so the button starts at 199 - 8 - 70 + 1 = 122 and ends at
    // 191, leaving 8 free. Vertically it sits flush with the box's bottom.
    m_confirm->move(m_textBox.right() - 8_w - m_confirm->width() + 1, m_textBox.bottom() - m_confirm->height() + 1);
    connect(m_confirm, &QPushButton::clicked, this, [acknowledge = std::move(acknowledge)] {
        if (acknowledge)
            acknowledge();
    });
}

QRect FeatureGuideOverlay::textBoxRect() const
{
    return m_textBox;
}

void FeatureGuideOverlay::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // Has to come first: painted later, the translucent black would darken the card and the box
    // too.
    p.fillRect(rect(), argb(0x80000000));
    QPainterPath highlight;
    highlight.addRoundedRect(QRectF(m_layout.highlight), 6_r, 6_r);
    p.fillPath(highlight, Qt::white);

    const QRect arrow = m_layout.arrow;
    const QSize arrowSize(16_w, 12_w);
    // Centred across the arrow's area and standing on its last row: with bottom() 99 and a height
    // of 12 the icon fills rows 88 to 99.
    const QRect arrowIcon(arrow.center().x() - arrowSize.width() / 2, arrow.bottom() - arrowSize.height() + 1,
                          arrowSize.width(), arrowSize.height());
    p.drawPixmap(arrowIcon, PackageAssetImage(kGuideArrow).pixmap(arrowSize, Qt::KeepAspectRatio, devicePixelRatioF()));

    QPainterPath box;
    box.addRoundedRect(QRectF(m_textBox), 6_r, 6_r);
    p.fillPath(box, argb(0xFF109DFF));
    p.setFont(makeFont(16_sp));
    p.setPen(Qt::white);
    // Uses the same 16_sp font and 15_h offset as the height sum in the constructor; changing one
    // alone would shift the text against the button.
    const QRect line(m_textBox.left() + 8_w, m_textBox.top() + 15_h, m_textBox.width() - 16_w,
                     QFontMetrics(p.font()).height());
    p.drawText(line, Qt::AlignHCenter | Qt::AlignVCenter,
               QFontMetrics(p.font()).elidedText(kText, Qt::ElideRight, line.width()));
}

void FeatureGuideOverlay::mousePressEvent(QMouseEvent *event)
{
    // Qt passes an ignored mouse event on to the parent widget, so accepting it keeps the tap from
    // the page.
    event->accept();
}

void FeatureGuideOverlay::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
}
