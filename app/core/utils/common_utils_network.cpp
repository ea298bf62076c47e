#include "core/utils/common_utils.h"

#include "core/smb/smb_state_listener.h"
#include "core/utils/toast_notice.h"

#include <platform/connectivity.h>

bool CommonUtils::checkConnected()
{
    // The SMB listener's view of the network, which counts as up until the phone first reports;
    // signed out there is no listener and the phone's own answer stands.
    const SMBStateListener *listener = SMBStateListener::current();
    const bool connected = listener ? listener->networkConnected()
                                    : platform::Connectivity::instance().current() != platform::NetworkType::none;
    if (!connected)
        ToastNotice::show(QStringLiteral("网络不给力，请重试"));
    return connected;
}
