/*
 * Builds one settings row and turns user input into the callbacks held in its options. A row ends
 * in either the given tail or a switch. The switch only reports a request; switchAsked passes it
 * straight to alertOnConfirm or through a dialog first, and the owner calls setSwitchValue to
 * change what is shown.
 */
#include "settings/internal/setting_item.h"

#include "settings/setting_switch.h"

#include <widget/hint/hint_util.h>
#include <widget/widget_style.h>

#include <kit/screen_util.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

using namespace WidgetStyle;

namespace {
constexpr quint32 kIconGrey = 0xB4666666;

class Chevron : public QWidget
{
public:
    explicit Chevron(QWidget *parent) : QWidget(parent) { setFixedSize(20_w, 20_w); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The stroke is a tenth of the width but at least 1.5: a width of 20 gives 2, a width of
        // 10 gives 1.5.
        p.setPen(QPen(argb(kIconGrey), std::max(1.5, width() / 10.0), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        const double w = width();
        const double h = height();
        p.drawPolyline(QPolygonF{{w * 0.38, h * 0.25}, {w * 0.63, h * 0.5}, {w * 0.38, h * 0.75}});
    }
};
}  // namespace

QWidget *settingChevron(QWidget *parent)
{
    return new Chevron(parent);
}

SettingItem::SettingItem(const QString &title, Options options, QWidget *parent)
    : QWidget(parent), m_options(std::move(options))
{
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("SettingItem{background:white;}"));
    setFixedHeight(60_h);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(15_w, 0, 15_w, 0);
    row->setSpacing(8_w);
    auto *label = new QLabel(title, this);
    label->setObjectName(QStringLiteral("settingTitle"));
    label->setFont(makeFont(16_sp));
    label->setStyleSheet(QStringLiteral("color:%1;").arg(css(Palette::kText)));
    row->addWidget(label, 1);
    // Reparenting hands the tail to the row, which deletes it with itself. m_switch then stays
    // null, which setSwitchValue checks for.
    if (m_options.tail) {
        m_options.tail->setParent(this);
        row->addWidget(m_options.tail, 0, Qt::AlignVCenter);
    } else {
        m_switch = new SettingSwitch(m_options.switchValue, this);
        m_switch->setObjectName(QStringLiteral("settingSwitch"));
        connect(m_switch, &SettingSwitch::toggled, this, &SettingItem::switchAsked);
        row->addWidget(m_switch, 0, Qt::AlignVCenter);
    }
}

void SettingItem::setSwitchValue(bool value)
{
    if (m_switch)
        m_switch->setValue(value);
}

void SettingItem::switchAsked(bool requested)
{
    if (!requested) {
        if (m_options.alertOnConfirm)
            m_options.alertOnConfirm(false);
        return;
    }
    // The dialog's lambda holds a copy of the callback and not the row, so it still works if the
    // row is deleted while the dialog is open.
    const std::function<void(bool)> confirm = m_options.alertOnConfirm;
    HintUtil::alertTwoOptions(
        window(), m_options.alertTitle, m_options.alertContent,
        [confirm] {
            if (confirm)
                confirm(true);
        },
        m_options.alertText.value_or(QStringLiteral("确定")));
}

void SettingItem::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
    // A press that is dragged off the row and released outside does not count as a tap.
    if (rect().contains(event->position().toPoint()) && m_options.onTap)
        m_options.onTap();
}
