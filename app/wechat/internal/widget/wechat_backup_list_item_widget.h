#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class SettingSwitch;

/**
 * A settings row of the chat-file backup page: a white 60-high row with the title and either a
 * switch or an arrow, and an optional grey description line below. A flipped switch moves at
 * once; its new position reaches onSwitch after the next frame, once per flip.
 */
class WechatBackupListItemWidget : public QWidget
{
    Q_OBJECT
public:
    struct Options
    {
        QString title;
        std::optional<QString> subtitle;
        bool switchOn = false;
        bool showArrow = false;
        std::function<void(bool)> onSwitch;
        std::function<void()> onTap;
    };

    explicit WechatBackupListItemWidget(Options options, QWidget *parent = nullptr);

    bool switchOn() const { return m_options.switchOn; }
    SettingSwitch *toggle() const { return m_switch; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void flip(bool on);

    Options m_options;
    QWidget *m_row = nullptr;
    SettingSwitch *m_switch = nullptr;
};
