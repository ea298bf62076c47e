#pragma once

#include <QCoroTask>
#include <QRgb>
#include <QString>

// The app bar's look: white, flat, large titles dark grey 20sp bold.
struct AppBarTheme
{
    QRgb backgroundColor = 0xFFFFFFFF;
    double elevation = 0;
    QRgb titleColor = 0xFF222222;
    int titleFontSize = 20;  // design units, scaled with sp
    int titleFontWeight = 700;
};

// The app theme: the Android look on every platform and the app bar above.
struct ThemeData
{
    QString platformLook = QStringLiteral("android");
    AppBarTheme appBarTheme;
};

class CommonUtils
{
public:
    // Units of 1,000: "x.yKB", from 1,000 KB on "x.yMB".
    static QString formatBytes(qint64 bytes);
    static QCoro::Task<int> getAndroidSDKVersion();
    // The SMB state listener's view of the network; shows "网络不给力，请重试" when it is false.
    static bool checkConnected();
    static ThemeData getThemeData();
    static AppBarTheme getAppBarTheme();
};
