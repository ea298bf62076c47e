#pragma once

#include <http/request_scope.h>

#include <wechat_data/view_model/wechat_backup_view_model.h>

#include <QPointer>
#include <QWidget>

class LoginState;
class QVBoxLayout;
class WechatBackupManager;

/**
 * The chat-file backup page. With useMiniProgram it is the launcher of the chat app's backup
 * mini-program (a logo, one line and "前往备份"); otherwise it shows the backup's status panel, its
 * switches and the way to the backup folder, driven by its own view model, which it owns. Both
 * work with the chat-file backup of the session the page was made for (none: nothing happens).
 */
class WechatBackupPage : public QWidget
{
    Q_OBJECT
public:
    // login: the user the page is made for; the way to the backup folder asks the NAS for that user.
    // manager: that user's chat-file backup.
    WechatBackupPage(LoginState *login, WechatBackupManager *manager, bool useMiniProgram, QWidget *parent = nullptr);

    bool useMiniProgram() const { return m_useMiniProgram; }
    WechatBackupViewModel *model() const { return m_model; }

private:
    void buildMiniProgram(QVBoxLayout *column);
    void buildLocalControls(QVBoxLayout *column);
    void renderRows();
    void openMiniProgram();

    QPointer<LoginState> m_login;
    bool m_useMiniProgram;
    QPointer<WechatBackupManager> m_manager;
    QPointer<WechatBackupViewModel> m_model;
    QPointer<QWidget> m_rows;
    QVBoxLayout *m_rowsLayout = nullptr;
    RequestScope m_work;
};
