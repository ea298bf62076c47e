/*
 * Builds a list row from widgets the caller passes in, placing each in a slot of its own inside
 * one horizontal layout. The constructor fixes the structure, styles and height; after that only
 * the background painting and the mouse handling are at work. A press may start the long-press
 * timer, and the release counts as a tap unless that timer has already fired.
 */
#include "widget/list/common_list_tile.h"

#include "widget/internal/text/label_elider.h"
#include "widget/widget_style.h"

#include <kit/screen_util.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

using namespace WidgetStyle;

namespace {
// The light theme's primary colour, used for selected rows.
constexpr quint32 kHighlight = 0xFF2196F3;

// Gives a caller's label the row's text style where the caller set none of its own, and makes a
// one-line label end in "…" within the row.
void styleText(QWidget *widget, const TextStyle &style)
{
    auto *label = qobject_cast<QLabel *>(widget);
    if (!label)
        return;
    // Qt sets this attribute once a font has been set on the widget itself, so a caller's own font
    // wins over the row's style. The palette check below works the same way, and a style sheet
    // counts as the caller's choice too.
    if (!label->testAttribute(Qt::WA_SetFont))
        label->setFont(style.font());
    if (!label->testAttribute(Qt::WA_SetPalette) && label->styleSheet().isEmpty()) {
        QPalette pal = label->palette();
        pal.setColor(QPalette::WindowText, argb(style.color));
        label->setPalette(pal);
    }
    // Installing an elider turns word wrap off, so labels meant to wrap are left out.
    if (!label->wordWrap())
        LabelElider::install(label);
}

}  // namespace

int CommonListTile::kListTileHeight()
{
    return 70_h;
}

CommonListTile::CommonListTile(QMargins contentPadding, QWidget *leading, QWidget *subtitle,
                               std::optional<QColor> tileColor, QWidget *title, Options options, QWidget *parent)
    : QWidget(parent), m_tileColor(tileColor), m_options(std::move(options)), m_longPress(new QTimer(this))
{
    setObjectName(QStringLiteral("commonListTile"));
    const int rowHeight = kListTileHeight();
    auto *outer = new QHBoxLayout(this);
    outer->setContentsMargins(contentPadding);
    outer->setSpacing(0);

    if (leading) {
        m_leadingSlot = new QWidget(this);
        m_leadingSlot->setObjectName(QStringLiteral("listTileLeading"));
        m_leadingSlot->setMaximumSize(kLeadingMaxWidth, rowHeight);
        m_leadingSlot->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
        m_leadingSlot->setFixedHeight(rowHeight);
        auto *l = new QHBoxLayout(m_leadingSlot);
        l->setContentsMargins(0, 0, 0, 0);
        // The slot becomes the parent, so the row owns the caller's widget from here on.
        leading->setParent(m_leadingSlot);
        l->addWidget(leading, 0, Qt::AlignCenter);
        outer->addWidget(m_leadingSlot);
    }

    m_middle = new QWidget(this);
    m_middle->setObjectName(QStringLiteral("listTileMiddle"));
    m_middle->setFixedHeight(rowHeight);
    auto *column = new QVBoxLayout(m_middle);
    // The 11w gap belongs to the leading slot; without one the title starts at the content
    // padding.
    column->setContentsMargins(leading ? 11_w : 0, 0, 10_w, 0);
    column->setSpacing(0);
    // This stretch and its twin after the subtitle centre the texts vertically, whether there are
    // two, one or none.
    column->addStretch(1);
    if (title) {
        styleText(title, m_options.selected ? Type::kListTitle.withColor(kHighlight) : Type::kListTitle);
        title->setParent(m_middle);
        column->addWidget(title, 0, Qt::AlignLeft);
    }
    if (subtitle) {
        styleText(subtitle, m_options.selected ? Type::kListSubtitle.withColor(kHighlight) : Type::kListSubtitle);
        subtitle->setParent(m_middle);
        column->addSpacing(3);
        column->addWidget(subtitle, 0, Qt::AlignLeft);
    }
    column->addStretch(1);
    outer->addWidget(m_middle, 1);

    // The options parameter was moved from in the initialiser list, so the body has to read
    // m_options.
    if (m_options.trailing) {
        const QSize slot = m_options.trailingSize.value_or(QSize(kTrailingDefaultWidth, rowHeight));
        m_trailingSlot = new QWidget(this);
        m_trailingSlot->setObjectName(QStringLiteral("listTileTrailing"));
        m_trailingSlot->setMaximumSize(slot);
        m_trailingSlot->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
        auto *l = new QHBoxLayout(m_trailingSlot);
        l->setContentsMargins(0, 0, 0, 0);
        m_options.trailing->setParent(m_trailingSlot);
        l->addWidget(m_options.trailing, 0, Qt::AlignRight | Qt::AlignVCenter);
        outer->addWidget(m_trailingSlot, 0, Qt::AlignVCenter);
    }

    // The padding comes on top of the row height: with 5 above and below, a row of 70 becomes 80
    // high.
    setFixedHeight(contentPadding.top() + rowHeight + contentPadding.bottom());
    m_longPress->setSingleShot(true);
    m_longPress->setInterval(kLongPressMs);
    connect(m_longPress, &QTimer::timeout, this, [this] {
        // Set before the callback, so the release that follows is not taken as a tap as well.
        m_longPressed = true;
        if (m_options.onLongPress)
            m_options.onLongPress();
    });
}

QColor CommonListTile::backgroundColor() const
{
    // A selected row ignores the normal tile colour, even when no selected colour is given; it is
    // then transparent.
    if (m_options.selected)
        return m_options.selectedTileColor.value_or(QColor(Qt::transparent));
    return m_tileColor.value_or(QColor(Qt::transparent));
}

void CommonListTile::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), backgroundColor());
}

void CommonListTile::mousePressEvent(QMouseEvent *event)
{
    event->accept();
    m_longPressed = false;
    // Without a long-press callback the timer never runs, so a release after a long hold still
    // counts as a tap.
    if (m_options.onLongPress)
        m_longPress->start();
}

void CommonListTile::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
    m_longPress->stop();
    // Qt sends the release to the widget that took the press, even when the pointer has left it,
    // so sliding off the row cancels the tap.
    if (!m_longPressed && rect().contains(event->position().toPoint()) && m_options.onTap)
        m_options.onTap();
    m_longPressed = false;
}
