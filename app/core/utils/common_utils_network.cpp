#include "core/utils/common_utils.h"

#include "core/smb/smb_state_listener.h"
#include "core/utils/toast_notice.h"

bool CommonUtils::checkConnected()
{
    const bool connected = SMBStateListener::networkUp();
    if (!connected)
        ToastNotice::show(QStringLiteral("网络不给力，请重试"));
    return connected;
}
