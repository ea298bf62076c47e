/*
 * Shows the account's avatar, number, space line and volume bar, all placed by hand. The
 * constructor creates the children and fills them with an empty account, so they have defined
 * content before the first real one arrives. setAccount keeps the state, refreshes the texts,
 * picks the tip through expandTip and ends in relayout, which a resize runs as well. Taps are
 * passed to the stored callbacks, and one that is unset makes the tap do nothing.
 */
#include "home/internal/page/home_top_bar.h"

#include "home/internal/widget/box_shadow.h"
#include "home/internal/widget/common_avatar_widget.h"

#include <widget/button/tap_area.h>
#include <widget/package_asset_image.h>
#include <widget/widget_style.h>

#include <kit/screen_util.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

using namespace WidgetStyle;

namespace {

// A label that calls onTap when the mouse is released inside it.
class TapLabel : public QLabel
{
public:
    std::function<void()> onTap;
    using QLabel::QLabel;

protected:
    // Accepting the press makes Qt deliver the matching release to this label instead of offering
    // the press to the parent.
    void mousePressEvent(QMouseEvent *event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // The position is relative to the label, so a press that is dragged off it before the
        // release does not count as a tap.
        if (onTap && rect().contains(event->position().toPoint()))
            onTap();
        event->accept();
    }
};

// The track and, over its left part, the fill; the ratio is not capped, so more used than the
// capacity draws past the track.
class VolumeBar : public QWidget
{
public:
    // 0 is an empty track and 1 a full one; below 0 nothing is drawn, not even the track. As a
    // plain field it triggers no repaint, so whoever sets it has to call update().
    double ratio = 0;
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (ratio < 0)
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const double r = height() / 2.0;
        // The track's length does not follow the widget's width; what lies beyond it is room for
        // the overflow. With 124_w as 124, a ratio of 1.5 draws a fill of 186, cut off at the
        // widget's edge.
        const double track = 124_w;
        QColor trackColor = argb(0xFF4277FF);
        trackColor.setAlphaF(0.17);
        QPainterPath back;
        back.addRoundedRect(QRectF(0, 0, track, height()), r, r);
        p.fillPath(back, trackColor);
        QPainterPath fill;
        fill.addRoundedRect(QRectF(0, 0, track * ratio, height()), r, r);
        p.fillPath(fill, argb(0xFF3FC7FF));
    }
};

}  // namespace

// An account that is not old gets the icon whatever the other flags say. An old one gets the
// upgrade text only with expansion enabled and when it is not a sub account; old with expansion
// enabled and sub gives none.
HomeTopBar::ExpandTip HomeTopBar::expandTip(bool isOldAccount, bool expandVolumeEnabled, bool isSub)
{
    if (!isOldAccount)
        return ExpandTip::icon;
    if (expandVolumeEnabled && !isSub)
        return ExpandTip::upgradeText;
    return ExpandTip::none;
}

HomeTopBar::HomeTopBar(Callbacks callbacks, QWidget *parent) : QWidget(parent), m_callbacks(std::move(callbacks))
{
    setObjectName(QStringLiteral("homeTopBar"));
    CommonAvatarWidget::Options options;
    options.click = [this] {
        if (m_callbacks.avatar)
            m_callbacks.avatar();
    };
    options.shadow = commonShadow();
    m_avatar = new CommonAvatarWidget(std::nullopt, QSize(55_w, 55_w), options, this);
    m_avatar->setObjectName(QStringLiteral("homeAvatar"));

    auto *mobile = new TapLabel(this);
    mobile->onTap = [this] {
        if (m_callbacks.mobile)
            m_callbacks.mobile();
    };
    m_mobile = mobile;
    m_mobile->setObjectName(QStringLiteral("homeMobile"));
    m_mobile->setFont(makeFont(20_sp));
    m_mobile->setStyleSheet(QStringLiteral("color:%1;").arg(css(0xFF222222)));

    auto *line = new TapArea(this);
    line->onTap = [this] {
        if (m_callbacks.spaceLine)
            m_callbacks.spaceLine();
    };
    m_spaceLine = line;
    m_spaceLine->setObjectName(QStringLiteral("homeSpaceLine"));
    auto *row = new QHBoxLayout(m_spaceLine);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_spaceText = new QLabel(m_spaceLine);
    m_spaceText->setObjectName(QStringLiteral("homeSpaceText"));
    // Rich text lets one label carry both colours of the line.
    m_spaceText->setTextFormat(Qt::RichText);
    m_spaceText->setFont(makeFont(12_sp));
    // Clicks on the text, and likewise on the arrow and the tip, go through to the TapArea around
    // them, so the whole line acts as one target.
    m_spaceText->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(m_spaceText);
    m_arrow = new QLabel(m_spaceLine);
    m_arrow->setObjectName(QStringLiteral("homeSpaceArrow"));
    m_arrow->setFixedSize(11_w, 11_w);
    m_arrow->setPixmap(
        PackageAssetImage(QStringLiteral("assets/images/new_home/ic_arrow_right.png")).pixmap(QSize(11_w, 11_w)));
    m_arrow->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(m_arrow);
    row->addSpacing(3_w);
    m_tip = new QLabel(m_spaceLine);
    m_tip->setObjectName(QStringLiteral("homeExpandTip"));
    m_tip->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(m_tip);
    // Takes up spare width, so the parts stay together at the left.
    row->addStretch(1);

    auto *bar = new VolumeBar(this);
    bar->setObjectName(QStringLiteral("homeVolumeBar"));
    m_bar = bar;
    // Has to stay last, because setAccount uses every child created above.
    setAccount({}, false, false, false);
}

void HomeTopBar::setAccount(const AccountUiState &state, bool isOldAccount, bool isSub, bool expandVolumeEnabled)
{
    // Kept because relayout shortens the number afresh from it; shortening the label's own text
    // would lose characters that a wider bar could show again.
    m_state = state;
    m_avatar->setUrl(state.avatar);
    m_mobile->setText(state.mobile);
    // A size that cannot be formatted leaves a blank in the line.
    const QString used = state.formatUsed().value_or(QString());
    const QString total = state.formatTotal().value_or(QString());
    // The values are escaped because the label reads its text as HTML, where a "<" would start a
    // tag.
    m_spaceText->setText(QStringLiteral("<span style=\"color:#666666\">空间使用 </span><span style=\"color:#222222\">%1"
                                        "</span><span style=\"color:#666666\">/%2</span>")
                             .arg(used.toHtmlEscaped(), total.toHtmlEscaped()));
    // The arrow and the icon tip exclude each other: expandTip gives the icon just when the
    // account is not old.
    m_arrow->setVisible(isOldAccount);
    switch (expandTip(isOldAccount, expandVolumeEnabled, isSub)) {
        case ExpandTip::icon:
            m_tip->setText({});
            // Not scaled with the screen, and matched by the minimum line height of 18 in
            // relayout.
            m_tip->setFixedSize(18, 18);
            m_tip->setPixmap(
                PackageAssetImage(QStringLiteral("assets/images/new_home/ic_expand_tip.png")).pixmap(QSize(18, 18)));
            m_tip->setProperty("tip", QStringLiteral("icon"));
            m_tip->show();
            break;
        case ExpandTip::upgradeText:
            m_tip->setPixmap({});
            // The same label serves both forms, so the icon's fixed size has to be lifted here;
            // otherwise the text would be cut to 18 by 18.
            m_tip->setMinimumSize(0, 0);
            m_tip->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
            m_tip->setText(QStringLiteral("去升级"));
            m_tip->setFont(makeFont(12_sp));
            m_tip->setStyleSheet(QStringLiteral("color:%1;").arg(css(0xFF666666)));
            m_tip->setProperty("tip", QStringLiteral("text"));
            m_tip->show();
            break;
        case ExpandTip::none:
            m_tip->setProperty("tip", QString());
            m_tip->hide();
            break;
    }
    // The cast holds because the constructor assigns a VolumeBar to m_bar.
    static_cast<VolumeBar *>(m_bar)->ratio = state.usedPercentage();
    m_bar->update();
    // Needed without a resize too: the new text changes the space line's width, and the number set
    // above is still unshortened.
    relayout();
}

void HomeTopBar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    relayout();
}

void HomeTopBar::relayout()
{
    // A box 78 (h) high centred in 80 (h), 20 (w) in from each side; the row is aligned to its top.
    const int left = 20_w;
    // Splits the spare height evenly: unscaled, a bar 80 high gives (80 - 78) / 2 = 1.
    const int top = (height() - 78_h) / 2;
    // The widget is larger than the picture by its shadow's room; the picture is what is placed.
    m_avatar->move(QPoint(left, top) - m_avatar->box().topLeft());
    // The text column starts after the picture and a gap: unscaled 20 + 55 + 12 = 87, which leaves
    // 375 - 87 - 20 = 268 in a bar 375 wide. The floor of 1 below keeps the width positive in a
    // very narrow bar.
    const int x = left + 55_w + 12_w;
    const int width = std::max(1, this->width() - x - 20_w);
    const int mobileHeight = QFontMetrics(m_mobile->font()).height();
    m_mobile->setGeometry(x, top, width, mobileHeight);
    m_mobile->setText(QFontMetrics(m_mobile->font()).elidedText(m_state.mobile, Qt::ElideRight, width));
    // At least 18, so that the icon tip fits even when the font's line is lower.
    const int lineHeight = std::max(18, QFontMetrics(m_spaceText->font()).height());
    const int lineY = top + mobileHeight + 3_h;
    // Only as wide as its content, so a tap to the right of it does not count as one on the space
    // line; long content is capped at the column's width.
    m_spaceLine->setGeometry(x, lineY, std::min(width, m_spaceLine->sizeHint().width()), lineHeight);
    // Past the track, a fill longer than it shows how much too much is used.
    m_bar->setGeometry(x, lineY + lineHeight + 3_h, width, 3_h);
}
