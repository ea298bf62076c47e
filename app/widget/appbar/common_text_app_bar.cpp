/*
 * Builds the plain title bar as a row of back slot, title and action slot, with an optional
 * divider below. The two outer slots have the same fixed width and equal stretches flank the
 * title, which keeps it centred. Text buttons come from TextBuildStyle::build(), which falls back
 * to navigateBack() when no onTap is given, while the rest of the leading slot goes back directly.
 * The bar paints its own black or white background beneath the child widgets.
 */
#include "widget/appbar/common_text_app_bar.h"

#include "widget/global.h"
#include "widget/package_asset_image.h"
#include <protocol/file_list_const/file_list_const.h>

#include <kit/screen_util.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

using namespace WidgetStyle;

namespace {
// A label that runs an action on a tap.
class TapLabel : public QLabel
{
public:
    TapLabel(std::function<void()> onTap, QWidget *parent) : QLabel(parent), m_onTap(std::move(onTap))
    {
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // Only a release inside the label counts, so sliding off cancels the tap. The base class
        // is not called, which leaves the event accepted: passed on, it would reach the BackBox
        // around a back text and go back a second time.
        if (rect().contains(event->position().toPoint()) && m_onTap)
            m_onTap();
    }

private:
    std::function<void()> m_onTap;
};

// A box that goes back on a tap (the leading slot).
class BackBox : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (rect().contains(event->position().toPoint()))
            navigateBack();
    }
};

QPixmap arrowTinted(QPixmap pixmap, const QColor &color)
{
    // SourceIn keeps the arrow's alpha and replaces its colour, so one black or white fill
    // recolours the shape. The pixmap is a by-value copy, which leaves the caller's image as it
    // was.
    QPainter p(&pixmap);
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(QRect(QPoint(0, 0), pixmap.size()), color);
    return pixmap;
}
}  // namespace

void navigateBack(const QVariant &result)
{
    // Without a current navigator state the call does nothing.
    if (kit::Navigator *navigator = Global::navigatorKey().currentState())
        navigator->maybePop(result);
}

QLabel *TextBuildStyle::build(QWidget *parent) const
{
    // The label gets its own copy of the action, so it does not depend on this TextBuildStyle
    // staying alive.
    auto onTapOrBack = onTap ? onTap : [] { navigateBack(); };
    auto *label = new TapLabel(onTapOrBack, parent);
    label->setText(text);
    label->setWordWrap(false);
    label->setAlignment(alignment);
    style.value_or(Type::kBarButton).apply(label);
    return label;
}

CommonTextAppBar::CommonTextAppBar(const QString &title, CommonTextAppBarOptions options, QWidget *parent)
    : QWidget(parent), m_options(std::move(options))
{
    setObjectName(QStringLiteral("commonTextAppBar"));
    const auto &sizes = fileLayoutSizes();
    // A fractional divider is rounded up to whole pixels: 0.5 becomes 1 and 1.2 becomes 2, while 0
    // or less means no divider. The result is added to the fixed height, so the divider takes
    // nothing from the toolbar row.
    const int dividerPx = m_options.bottomDividerH > 0 ? std::max(1, int(std::ceil(m_options.bottomDividerH))) : 0;
    setFixedHeight(sizes.toolbarHeight + dividerPx);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *bar = new QHBoxLayout();
    bar->setContentsMargins(0, 0, 0, 0);
    bar->setSpacing(0);
    column->addLayout(bar, 1);

    auto *leading = new BackBox(this);
    leading->setObjectName(QStringLiteral("appBarBack"));
    leading->setFixedWidth(sizes.toolbarLeadingWidth);
    leading->setCursor(Qt::PointingHandCursor);
    auto *leadingRow = new QHBoxLayout(leading);
    leadingRow->setContentsMargins(17_w, 0, 0, 0);
    // The back text needs both showBackArrow off and a text given. Switching the arrow off alone
    // still shows the arrow, so the bar keeps a back control.
    const bool useBackText = !m_options.showBackArrow && m_options.backText;
    if (useBackText) {
        QLabel *text = m_options.backText->build(leading);
        text->setObjectName(QStringLiteral("appBarBackText"));
        leadingRow->addWidget(text, 1, Qt::AlignLeft | Qt::AlignVCenter);
    } else {
        auto *arrow = new QLabel(leading);
        arrow->setObjectName(QStringLiteral("appBarBackArrow"));
        // Taps on the arrow fall through to the BackBox, which makes the whole slot the tap
        // target.
        arrow->setAttribute(Qt::WA_TransparentForMouseEvents);
        const QPixmap pixmap = PackageAssetImage(QStringLiteral("assets/images/ic_appbar_back.png")).pixmap(QSize(18_w, 18_w));
        // A null pixmap cannot be painted on, so it skips the tint; the slot then looks empty but
        // still goes back.
        arrow->setPixmap(pixmap.isNull() ? pixmap : arrowTinted(pixmap, m_options.dark ? Qt::white : Qt::black));
        arrow->setFixedSize(18_w, 18_w);
        leadingRow->addWidget(arrow, 0, Qt::AlignLeft | Qt::AlignVCenter);
        leadingRow->addStretch(1);
    }
    bar->addWidget(leading);

    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("appBarTitle"));
    m_title->setAlignment(Qt::AlignCenter);
    // On a screen 400 wide the title may take 280.
    m_title->setMaximumWidth(int(kit::ScreenUtil::screenSize().width() * 0.7));
    m_title->setMaximumHeight(56);
    TextStyle{18, 700, m_options.dark ? Palette::kWhite : Palette::kText}.apply(m_title);
    // The text is measured with the label's font, so the style has to be applied first. It is
    // shortened once, here, which means titleLabel()->text() can be the shortened form; the
    // tooltip keeps the full title.
    m_title->setText(m_title->fontMetrics().elidedText(title, Qt::ElideRight, m_title->maximumWidth()));
    m_title->setToolTip(title);
    bar->addStretch(1);
    bar->addWidget(m_title);
    bar->addStretch(1);

    auto *actions = new QWidget(this);
    actions->setObjectName(QStringLiteral("appBarActions"));
    actions->setFixedWidth(sizes.toolbarLeadingWidth);
    if (m_options.actionText) {
        auto *row = new QHBoxLayout(actions);
        row->setContentsMargins(0, 0, 17_w, 0);
        m_action = m_options.actionText->build(actions);
        m_action->setObjectName(QStringLiteral("appBarAction"));
        row->addWidget(m_action, 1, Qt::AlignRight | Qt::AlignVCenter);
    }
    bar->addWidget(actions);

    if (dividerPx > 0) {
        auto *divider = new QWidget(this);
        divider->setObjectName(QStringLiteral("appBarDivider"));
        divider->setFixedHeight(dividerPx);
        divider->setAttribute(Qt::WA_StyledBackground);
        divider->setStyleSheet(QStringLiteral("background:#EAEAEA;"));
        column->addWidget(divider);
    }
}

void CommonTextAppBar::setActionColor(quint32 argb)
{
    if (!m_action)
        return;
    // Changes a copy of the label's own palette, so its other colour roles stay as they are.
    QPalette pal = m_action->palette();
    pal.setColor(QPalette::WindowText, WidgetStyle::argb(argb));
    m_action->setPalette(pal);
}

void CommonTextAppBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), m_options.dark ? Qt::black : Qt::white);
}

CommonTextAppBar *buildCommonTextAppBar(const QString &title, CommonTextAppBarOptions options, QWidget *parent)
{
    return new CommonTextAppBar(title, std::move(options), parent);
}
