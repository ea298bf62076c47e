#include "settings/settings_pages.h"

#include "settings/internal/album_backup_page.h"
#include "settings/internal/feedback_page.h"
#include "settings/internal/permission_manage_widget.h"
#include "settings/internal/setting_page.h"

namespace SettingsPages {

QWidget *settings()
{
    return new SettingPage();
}

QWidget *albumBackup()
{
    return new AlbumBackupPage();
}

QWidget *permissions()
{
    return new PermissionManageWidget();
}

QWidget *feedback(FeedbackVModel::Sender sender)
{
    return new FeedbackPage(std::move(sender));
}

}  // namespace SettingsPages
