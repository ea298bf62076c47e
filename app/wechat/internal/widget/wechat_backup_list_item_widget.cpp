/*
 * Builds one settings row and turns mouse input into the caller's callbacks. The constructor lays
 * out title, switch or arrow, and description; a switch change passes through flip, which updates
 * the stored state first and tells onSwitch from the event loop. Taps take another way: an event
 * filter on the white strip calls onTap directly.
 */
#include "wechat/internal/widget/wechat_backup_list_item_widget.h"

#include <kit/screen_util.h>
#include <settings/setting_switch.h>
#include <widget/package_asset_image.h>
#include <widget/widget_style.h>

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

using namespace WidgetStyle;

WechatBackupListItemWidget::WechatBackupListItemWidget(Options options, QWidget *parent)
    : QWidget(parent), m_options(std::move(options))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_row = new QWidget(this);
    m_row->setObjectName(QStringLiteral("wechatBackupRow"));
    m_row->setAttribute(Qt::WA_StyledBackground);
    m_row->setStyleSheet(QStringLiteral("#wechatBackupRow{background:#FFFFFF;}"));
    m_row->setFixedHeight(60);
    // The filter sits on the strip alone, so a tap on the description below does not run onTap.
    m_row->installEventFilter(this);
    auto *line = new QHBoxLayout(m_row);
    line->setContentsMargins(15_w, 0, 15_w, 0);
    auto *title = new QLabel(m_options.title, m_row);
    title->setObjectName(QStringLiteral("wechatBackupRowTitle"));
    title->setFont(makeFont(16));
    title->setStyleSheet(QStringLiteral("color:#222222;"));
    line->addWidget(title);
    line->addStretch(1);
    if (m_options.showArrow) {
        auto *arrow = new QLabel(m_row);
        arrow->setObjectName(QStringLiteral("wechatBackupRowArrow"));
        arrow->setFixedSize(18_w, 18_w);
        arrow->setPixmap(PackageAssetImage(QStringLiteral("assets/images/wechat_backup/ic_wechat_backup_arrow.png"))
                             .pixmap(QSize(18_w, 18_w), Qt::IgnoreAspectRatio));
        line->addWidget(arrow);
    } else {
        // Only a row without an arrow has a switch; otherwise m_switch stays null and flip is not
        // connected.
        m_switch = new SettingSwitch(m_options.switchOn, m_row);
        m_switch->setObjectName(QStringLiteral("wechatBackupRowSwitch"));
        connect(m_switch, &SettingSwitch::toggled, this, &WechatBackupListItemWidget::flip);
        line->addWidget(m_switch);
    }
    column->addWidget(m_row);

    // An empty description counts as none, so no blank band is left under the row.
    if (m_options.subtitle && !m_options.subtitle->isEmpty()) {
        auto *subtitle = new QLabel(*m_options.subtitle, this);
        subtitle->setObjectName(QStringLiteral("wechatBackupRowSubtitle"));
        subtitle->setFont(makeFont(12));
        subtitle->setStyleSheet(QStringLiteral("color:#8B909F;"));
        subtitle->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        subtitle->setContentsMargins(15_w, 8_w, 0, 0);
        subtitle->setFixedHeight(25_w);
        column->addWidget(subtitle);
    }
}

void WechatBackupListItemWidget::flip(bool on)
{
    m_options.switchOn = on;
    m_switch->setValue(on);
    if (!m_options.onSwitch)
        return;
    // Told after the moved switch has been drawn.
    QPointer<WechatBackupListItemWidget> self(this);
    // The row may be gone before the timer fires: as the context object it cancels the call, and
    // the callback is looked up again instead of being copied.
    QTimer::singleShot(0, this, [self, on] {
        if (self && self->m_options.onSwitch)
            self->m_options.onSwitch(on);
    });
}

bool WechatBackupListItemWidget::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_row && event->type() == QEvent::MouseButtonRelease) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        // A release is delivered to the widget that was pressed even when the pointer has left it,
        // so dragging off the row cancels the tap. The position is in m_row's coordinates.
        if (m_row->rect().contains(mouse->position().toPoint()) && m_options.onTap) {
            m_options.onTap();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
