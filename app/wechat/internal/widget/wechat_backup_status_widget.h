#pragma once

#include <wechat_data/view_model/wechat_backup_view_model.h>

#include <QPointer>
#include <QWidget>

#include <optional>

class QVBoxLayout;

/**
 * The chat-file backup page's status panel: one of six panels chosen by the view model's status,
 * rebuilt only when that status changes. The in-progress panel follows the progress text without
 * being rebuilt.
 */
class WechatBackupStatusWidget : public QWidget
{
    Q_OBJECT
public:
    explicit WechatBackupStatusWidget(WechatBackupViewModel *model, QWidget *parent = nullptr);

    QWidget *switchOffWidget();
    QWidget *inProgressWidget();
    QWidget *suspendWidget();
    QWidget *allSuccessWidget();
    QWidget *allFailedWidget();
    QWidget *partSuccessWidget();

private:
    void rebuild();
    QWidget *panel(QWidget *picture, const QList<QWidget *> &lines, int bottom, bool retry);
    QWidget *picture(const QString &asset);
    QWidget *stackedPicture(const QString &icon, bool spinning);

    QPointer<WechatBackupViewModel> m_model;
    QVBoxLayout *m_layout;
    QPointer<QWidget> m_panel;
    std::optional<WechatBackupViewModelStatus> m_shown;
};
