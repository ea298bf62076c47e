#pragma once

#include <kit/navigator.h>

#include <QCoroTask>
#include <QDateTime>
#include <QString>

#include <memory>
#include <optional>

class CrashReportClient;
class LoginState;
class QWidget;

/**
 * Connects the module to the crash-report service: starts the client before the first frame and
 * runs the app inside the app zone, whose uncaught errors become one SEVERE line (and, through the
 * logging hook, one event) while the app keeps running; labels reports with the version and the
 * signed-in user; sends user feedback with the recent log files.
 */
class CrashReport
{
public:
    // Starts the client and runs the app with root; false (app not run) when the client cannot start.
    static QCoro::Task<bool> init(QWidget *root);
    // Returns at once; the host app's labels follow in the background.
    static void setUserInfo(std::optional<QString> areaNo, std::optional<QString> mobile);
    // True only when the event and the user feedback both reached the service. The feedback is
    // named after its author's mobile, read when it is sent (none for no author).
    static QCoro::Task<bool> feedback(QString text, const LoginState *author);

    static CrashReportClient &client();
    // Records page changes as breadcrumbs.
    static std::unique_ptr<kit::NavigatorObserver> createNavigatorObserver();
    // The error type name a feedback is reported under, at the given local time.
    static QString feedbackTypeName(qint64 nowMicros);
    // What the app zone does with an error that escaped an event handler.
    static void handleUncaughtError(const QString &error, const QString &stackTrace);
};
