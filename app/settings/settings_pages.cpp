/*
 * Creates each settings page together with the view model or sender it needs. No parent is passed,
 * so the caller has to take ownership of the returned widget.
 */
#include "settings/settings_pages.h"

#include "settings/internal/album_backup_page.h"
#include "settings/internal/feedback_page.h"
#include "settings/internal/permission_manage_widget.h"
#include "settings/internal/setting_page.h"

#include <backup/album_backup_vmodel.h>
#include <backup/setting/setting_vmodel.h>
#include <session/session.h>

namespace SettingsPages {

QWidget *settings(Session *session)
{
    // Without a session both arguments are null and the page is still made. The page adopts the
    // view model, so nothing here has to delete it.
    return new SettingPage(new SettingVModel(
        SettingVModel::realCaches(session ? &session->uploads() : nullptr, session ? &session->login() : nullptr)));
}

QWidget *albumBackup(Session *session)
{
    return new AlbumBackupPage(new AlbumBackupVModel(session ? &session->backupSettings() : nullptr,
                                                     session ? &session->photoBackup() : nullptr));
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
