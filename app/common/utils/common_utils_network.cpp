#include "common/smb/smb_state_listener.h"
#include "common/utils/common_utils.h"
#include "common/widget/loading/common_toast.h"

bool CommonUtils::checkConnected()
{
    const bool connected = SMBStateListener::get().networkConnected();
    if (!connected)
        CommonToast::show(QStringLiteral("网络不给力，请重试"));
    return connected;
}
