/*
 * Starts crash reporting, labels reports, records navigation and sends user feedback, all through
 * one shared client. init starts the client first and only then hooks it to the log, so an
 * uncaught error is logged as severe and reaches the client from there. Feedback takes two
 * requests joined by one event id: an event that carries the log files, then the user's text.
 */
#include "shell/crash_report/crash_report.h"

#include <core/config/config.h>
#include "shell/internal/crash_report/crash_report_client.h"
#include <core/logger/nas_zone.h>
#include <core/logger/log.h>
#include "shell/internal/ume/ume_register.h"
#include <login/repository/login_state.h>

#include <engine/engine.h>
#include <platform/app_info.h>

#include <QCoreApplication>
#include <QFile>
#include <QPointer>

#include <chrono>
#include <functional>

namespace {
const QString kVersionTag = QStringLiteral("nas_version");

// Turns navigator callbacks into breadcrumbs that follow the direction of travel: "from" is the
// page being left and "to" the one arrived at. This is why didPush passes previous first while
// didPop passes it last.
class NavigationBreadcrumbs : public kit::NavigatorObserver
{
public:
    void didPush(const kit::Route &route, const kit::Route &previous) override
    {
        record(QStringLiteral("didPush"), previous, route);
    }
    void didPop(const kit::Route &route, const kit::Route &previous) override
    {
        record(QStringLiteral("didPop"), route, previous);
    }
    void didReplace(const kit::Route &newRoute, const kit::Route &oldRoute) override
    {
        record(QStringLiteral("didReplace"), oldRoute, newRoute);
    }
    void didRemove(const kit::Route &route, const kit::Route &previous) override
    {
        record(QStringLiteral("didRemove"), route, previous);
    }

private:
    static void record(const QString &state, const kit::Route &from, const kit::Route &to)
    {
        QVariantMap data{{QStringLiteral("state"), state}};
        // An invalid route leaves its key out, so a push with no previous page records only
        // "state" and "to".
        if (from.isValid())
            data.insert(QStringLiteral("from"), from.name);
        if (to.isValid())
            data.insert(QStringLiteral("to"), to.name);
        CrashReport::client().addBreadcrumb(QStringLiteral("navigation"), QString(), QStringLiteral("info"), data);
    }
};
}  // namespace

CrashReportClient &CrashReport::client()
{
    // Made on the first call and owned by the application object, so the first call has to come
    // after QCoreApplication is created and none may follow its destruction.
    static CrashReportClient *instance = new CrashReportClient(QCoreApplication::instance());
    return *instance;
}

void CrashReport::handleUncaughtError(const QString &error, const QString &stackTrace)
{
    // Logging is queued, so a failure while handling this line cannot re-enter here.
    Log::shared().severe(QStringLiteral("app"), QStringLiteral("runZonedGuarded: Caught error in my root zone with. ") +
                                                    error + QStringLiteral(" \nstack: ") + stackTrace);
}

QCoro::Task<bool> CrashReport::init(QWidget *root)
{
    QPointer<QWidget> rootGuard(root);
    CrashReportClient &c = client();
    // The tag goes into the client's shared scope, so it is there before any event can be sent.
    c.scope().tags.insert(kVersionTag, Config::version);
    CrashReportOptions options;
    options.dsn = Config::crashReportDsn();
    options.environment = Config::isProduction() ? QStringLiteral("production") : QStringLiteral("dev");
    options.release = Config::version;
    // A value here is the error text; an empty result means the client started.
    if (const auto error = c.init(options)) {
        Log::shared().warning(QStringLiteral("app"), QStringLiteral("crash reporting not started: ") + *error);
        co_return false;
    }
    // Hooked only after a successful start, so the warning above is never offered to this client
    // as an event.
    c.installLoggingHook(Log::shared());

    // The app runner: everything the app does from here on runs in the app zone.
    NasZone::create();
    // The handler is set before the app runs, so errors escaping during its start are covered too.
    if (auto *engine = engine::Engine::current())
        engine->setUncaughtErrorHandler(&CrashReport::handleUncaughtError);
    if (rootGuard)
        UmeRegister::runAppExt(rootGuard);
    co_return true;
}

void CrashReport::setUserInfo(std::optional<QString> areaNo, std::optional<QString> mobile)
{
    CrashReportClient &c = client();
    // No mobile clears the user, and later events then carry none. The area tag is kept with an
    // empty text instead, which replaces the previous user's area.
    c.scope().userId = mobile;
    c.scope().tags.insert(QStringLiteral("area.number"), areaNo.value_or(QString()));
    c.scope().tags.insert(kVersionTag, Config::version);
    // Queued on the client's thread, so this method returns before the app info is read. Using the
    // client as context drops the call if the client is deleted first.
    QMetaObject::invokeMethod(
        &c,
        [&c]() {
            const auto info = platform::AppInfo::current();
            if (!info)
                return;
            c.scope().tags.insert(QStringLiteral("app.name"), info->appName);
            c.scope().tags.insert(QStringLiteral("app.pkg"), info->packageName);
        },
        Qt::QueuedConnection);
}

QString CrashReport::feedbackTypeName(qint64 nowMicros)
{
    return QStringLiteral("用户反馈（") + LogRecord::formatTime(nowMicros) + QStringLiteral("）");
}

QCoro::Task<bool> CrashReport::feedback(QString text, const LoginState *author)
{
    // Read before the first suspension: the author may sign out while the report travels.
    const QString name = author ? author->signedInMobile() : QString();
    using namespace std::chrono;
    // Taken before the log export, so the reported time is when the feedback was given and not
    // when the files were ready.
    const qint64 now = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
    auto exported = Log::shared().exportLog();
    const QList<QFileInfo> files = co_await exported;
    QList<CrashAttachment> attachments;
    for (const QFileInfo &file : files) {
        QFile f(file.absoluteFilePath());
        // A log file that cannot be opened is skipped; the feedback still goes out with the
        // others.
        if (!f.open(QIODevice::ReadOnly))
            continue;
        attachments.append(CrashAttachment{f.readAll(), file.fileName(), QStringLiteral("text/plain"),
                                           QStringLiteral("event.attachment"), false});
    }
    // The callback runs on the copy of the scope made for this one event, so the log files do not
    // stay in the shared scope and travel with later events.
    std::function<void(CrashScope &)> addAttachments = [attachments](CrashScope &scope) {
        scope.attachments += attachments;
    };
    const QString typeName = feedbackTypeName(now);
    auto capture = client().captureException(typeName, text, QString(), std::move(addAttachments));
    const CaptureResult event = co_await capture;
    // The user feedback refers to the event by its id, so it is not sent when that event did not
    // arrive.
    if (!event.delivered)
        co_return false;
    auto userFeedback = client().captureUserFeedback(event.eventId, name, QString(), text);
    const CaptureResult feedback = co_await userFeedback;
    co_return feedback.delivered;
}

std::unique_ptr<kit::NavigatorObserver> CrashReport::createNavigatorObserver()
{
    return std::make_unique<NavigationBreadcrumbs>();
}
