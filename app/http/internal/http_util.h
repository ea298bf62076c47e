#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>

/**
 * The device and app facts the request headers carry. The app version and the device id are
 * looked up once per process and kept.
 */
class HttpUtil
{
public:
    static HttpUtil &instance();

    // 51 on iOS, 50 on Android.
    int getClientType() const;
    QCoro::Task<QString> getAppVersion();
    QCoro::Task<QString> getDeviceId();

private:
    HttpUtil() = default;
    std::optional<QString> m_appVersion;
    std::optional<QString> m_deviceId;
};
