/*
 * Answers whether there is a network, showing a toast when there is none.
 */
#include "common/utils/common_utils.h"
#include "common/widget/loading/common_toast.h"

bool CommonUtils::checkConnected()
{
    const bool connected = networkConnected();
    if (!connected)
        CommonToast::show(QStringLiteral("网络不给力，请重试"));
    return connected;
}
