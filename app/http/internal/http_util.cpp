#include "http/internal/http_util.h"

#include <platform/app_info.h>
#include <platform/platform_os.h>

#include <QSysInfo>

HttpUtil &HttpUtil::instance()
{
    static HttpUtil util;
    return util;
}

int HttpUtil::getClientType() const
{
    return platform::Platform::isAndroid() ? 50 : 51;
}

QCoro::Task<QString> HttpUtil::getAppVersion()
{
    if (!m_appVersion) {
        const auto info = platform::AppInfo::current();
        m_appVersion = info ? info->version : QString();
    }
    co_return QString(*m_appVersion);  // a copy: the cached value stays
}

QCoro::Task<QString> HttpUtil::getDeviceId()
{
    // The vendor-scoped device identifier; this machine's unique id stands in for it here.
    if (!m_deviceId)
        m_deviceId = QString::fromLatin1(QSysInfo::machineUniqueId());
    co_return QString(*m_deviceId);
}
