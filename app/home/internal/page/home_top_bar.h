#pragma once

#include <home_data/controller/account_ui_state.h>

#include <QWidget>

#include <functional>

class CommonAvatarWidget;
class QLabel;

/**
 * The account bar of the home page: the avatar, the masked mobile number, the space line ("空间使用
 * used/total", the arrow for a legacy user, the expansion tip) and the thin space bar.
 * Object names "homeAvatar", "homeMobile", "homeSpaceLine", "homeSpaceArrow", "homeExpandTip",
 * "homeVolumeBar".
 */
class HomeTopBar : public QWidget
{
    Q_OBJECT
public:
    // The tip after the space line: the upgrade icon for a current user, "去升级" for a legacy main
    // account that may expand, nothing otherwise.
    enum class ExpandTip { icon, upgradeText, none };
    static ExpandTip expandTip(bool isOldAccount, bool expandVolumeEnabled, bool isSub);

    struct Callbacks
    {
        std::function<void()> avatar;
        std::function<void()> mobile;
        std::function<void()> spaceLine;
    };

    explicit HomeTopBar(Callbacks callbacks, QWidget *parent = nullptr);

    void setAccount(const AccountUiState &state, bool isOldAccount, bool isSub, bool expandVolumeEnabled);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void relayout();

    Callbacks m_callbacks;
    AccountUiState m_state;
    CommonAvatarWidget *m_avatar = nullptr;
    QLabel *m_mobile = nullptr;
    QWidget *m_spaceLine = nullptr;
    QLabel *m_spaceText = nullptr;
    QLabel *m_arrow = nullptr;
    QLabel *m_tip = nullptr;
    QWidget *m_bar = nullptr;
};
