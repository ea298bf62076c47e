#include "core/utils/common_utils.h"

#include "core/utils/toast_notice.h"

#include <platform/connectivity.h>

bool CommonUtils::checkConnected()
{
    // Being online is the phone's, not the signed-in user's; the SMB listener only mirrors this.
    const bool connected = platform::Connectivity::instance().current() != platform::NetworkType::none;
    if (!connected)
        ToastNotice::show(QStringLiteral("网络不给力，请重试"));
    return connected;
}
