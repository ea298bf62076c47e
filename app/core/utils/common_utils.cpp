/*
 * Turns byte counts into display text and builds the app theme, whose title size follows the
 * screen scale.
 */
#include "core/utils/common_utils.h"

#include <platform/device_info.h>

#include <kit/screen_util.h>

QString CommonUtils::formatBytes(qint64 bytes)
{
    // 1,500,000 bytes make 1500 here and print as "1.5MB".
    const double kilo = double(bytes) / 1000.0;
    if (kilo >= 1000.0)
        return QString::number(kilo / 1000.0, 'f', 1) + QStringLiteral("MB");
    return QString::number(kilo, 'f', 1) + QStringLiteral("KB");
}

QCoro::Task<int> CommonUtils::getAndroidSDKVersion()
{
    co_return platform::DeviceInfo::androidSdkInt();
}

ThemeData CommonUtils::getThemeData()
{
    ThemeData theme;
    theme.appBarTheme = getAppBarTheme();
    return theme;
}

AppBarTheme CommonUtils::getAppBarTheme()
{
    AppBarTheme theme;
    // Adding 0.5 before the cast rounds to nearest, so 21.6 becomes 22.
    theme.titleFontSize = int(kit::ScreenUtil::sp(20) + 0.5);
    return theme;
}
