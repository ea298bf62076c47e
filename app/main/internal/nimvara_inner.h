#pragma once

#include <QCoroTask>
#include <QString>

class QWidget;

/**
 * The start-up sequence: environment flags, the account service, image-cache limits, the logger,
 * the sign-in machine and SMB state, the root widget against 375 x 812, crash reporting (which
 * runs the app) and the error-widget builder, in that order; each awaited step ends before the
 * next begins. A step that fails ends the sequence there.
 */
class NimvaraInner
{
public:
    static constexpr int kImageCacheEntries = 3000;
    static constexpr qint64 kImageCacheBytes = 524288000;

    static QCoro::Task<void> runApp(bool isProduction);
    static void setImageCacheInitConf();
    // The providers with the routed app inside.
    static QWidget *buildApp();
    static QString startupLine();
    // Step 6: the sign-in machine's first event and the SMB-state toast.
    static void initialize();
    // Step 9: failed page builds are logged before the kept error widget is shown.
    static void setupErrorBuilder();
};
