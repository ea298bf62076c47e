#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class SettingSwitch;

/**
 * One row of the settings pages: a white row 60h high with the title at the start and, at the
 * end, the given tail or a switch. A tap on the row runs onTap. Moving the switch on asks for
 * confirmation first (alertTitle, alertContent, alertText or "确定") and runs alertOnConfirm(true)
 * on confirm; moving it off runs alertOnConfirm(false) at once. The switch keeps showing its value
 * until setSwitchValue.
 *
 * Object names: the row is named by the caller; "settingTitle", "settingSwitch".
 */
class SettingItem : public QWidget
{
    Q_OBJECT
public:
    struct Options
    {
        QWidget *tail = nullptr;
        std::function<void()> onTap;
        bool switchValue = false;
        QString alertTitle;
        QString alertContent;
        std::optional<QString> alertText;
        std::function<void(bool)> alertOnConfirm;
    };

    SettingItem(const QString &title, Options options, QWidget *parent = nullptr);

    void setSwitchValue(bool value);
    SettingSwitch *settingSwitch() const { return m_switch; }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void switchAsked(bool requested);

    Options m_options;
    SettingSwitch *m_switch = nullptr;
};

// The grey chevron (#666666 at alpha 180) the settings rows end with.
QWidget *settingChevron(QWidget *parent);
