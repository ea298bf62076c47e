/*
 * Answers the upload manager's permission question by mapping the file kind to a picking type, and
 * shows its alerts without making the manager wait.
 */
#include "main/internal/upload_manager_screen_host.h"

#include <transfer_ui/network/network_state_listener.h>
#include <widget/permission/permission_proxy.h>

void UploadManagerScreenHost::install()
{
    // The manager is given a bare pointer, so the host is a function static that stays alive until
    // the process exits.
    static UploadManagerScreenHost host;
    UploadManagerHost::install(&host);
}

QCoro::Task<bool> UploadManagerScreenHost::checkUploadPermission(std::optional<FileKind> kind)
{
    // The picker offers no audio-only kind: audio asks as any file does.
    PermissionProxy::PickingType type = PermissionProxy::PickingType::any;
    // No kind at all also keeps the type at any.
    if (kind == FileKind::image)
        type = PermissionProxy::PickingType::image;
    else if (kind == FileKind::video)
        type = PermissionProxy::PickingType::video;
    const bool granted = co_await PermissionProxy::instance().checkUploadPermission(type);
    co_return granted;
}

void UploadManagerScreenHost::alert(const QString &title, const QString &text)
{
    m_work.start(NetworkStateListener::alert(text, title));
}
