#pragma once

#include <http/request_scope.h>

#include <QCoroTask>
#include <QWidget>

class AlbumBackupVModel;
class QLabel;
class SettingItem;
class SettingSwitch;

/**
 * The album-backup settings page ("/albumBackup"): the backup folder, the backup switch, the
 * mobile-data switch and how far the backup has got. It shows the settings and asks the view
 * model; permission and folder questions come as dialogs. A suspended account sees the folder
 * only.
 *
 * Object names: "albumBackupPage", "albumBackupFolderRow", "albumBackupFolderSet" (the "设置"
 * link), "albumBackupFolderText", "albumBackupSwitchRow", "albumBackupSwitch",
 * "albumBackupMobileRow", "albumBackupDescription", "albumBackupProgress".
 */
class AlbumBackupPage : public QWidget
{
    Q_OBJECT
public:
    // viewModel: made for the page's user (the page takes it over).
    explicit AlbumBackupPage(AlbumBackupVModel *viewModel, QWidget *parent = nullptr);

    AlbumBackupVModel *viewModel() const { return m_viewModel; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void render();
    void switchChanged(bool value);
    QCoro::Task<> switchOn();
    QCoro::Task<> setBackupFolder(bool enableBackup);

    AlbumBackupVModel *m_viewModel;
    QLabel *m_folderText = nullptr;
    bool m_folderExpanded = false;
    SettingItem *m_switchRow = nullptr;
    SettingSwitch *m_switch = nullptr;
    SettingItem *m_mobileRow = nullptr;
    QWidget *m_description = nullptr;
    QLabel *m_progress = nullptr;
    RequestScope m_work;
};
