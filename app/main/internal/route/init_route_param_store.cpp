/*
 * Holds the route the host app wants opened and opens it once the app is ready. A new request
 * replaces the stored one and waits until either the host event itself or the home page's first
 * paint triggers handling. Handling takes the request out of the store, shows the loading state
 * through the caller's callbacks and runs the route action as a separate task. That task checks
 * and converts file-picker arguments and pushes other paths as they are.
 */
#include "main/internal/route/init_route_param_store.h"

#include "main/internal/route/platform_file_ex.h"
#include <bridge/event/init_route_event.h>
#include <bridge/nas_event_plugin.h>
#include <core/json/safety_json.h>
#include <core/logger/log.h>
#include <login/repository/auth_repository.h>
#include <protocol/entity/file_select_bundle.h>
#include <widget/global.h>
#include <widget/loading/custom_loading.h>
#include <widget/permission/permission_proxy.h>

#include <platform/platform_os.h>

#include <QCoroTimer>
#include <QEvent>
#include <QJsonDocument>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QTimer>
#include <QWidget>

#include <exception>

namespace {
void routeLog(const QString &message)
{
    Log::shared().info(QStringLiteral("fileOp"), message);
}

// Makes arguments readable in the log: maps and lists become compact JSON such as {"a":1}, a null
// value becomes the word null, and other values use their plain text.
QString textOf(const QVariant &value)
{
    const QJsonValue json = QJsonValue::fromVariant(value);
    if (json.isObject())
        return QString::fromUtf8(QJsonDocument(json.toObject()).toJson(QJsonDocument::Compact));
    if (json.isArray())
        return QString::fromUtf8(QJsonDocument(json.toArray()).toJson(QJsonDocument::Compact));
    return value.isNull() ? QStringLiteral("null") : value.toString();
}

// Runs once after the watched widget's first paint.
class FirstFrameWatcher : public QObject
{
public:
    // The page is the parent, so the watcher dies with it if no paint ever comes. The update call
    // requests a paint, so the action also runs for a page that was already drawn.
    FirstFrameWatcher(QWidget *page, std::function<void()> action) : QObject(page), m_action(std::move(action))
    {
        page->installEventFilter(this);
        page->update();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && m_action) {
            // After the frame, not inside it.
            auto action = std::exchange(m_action, nullptr);
            watched->removeEventFilter(this);
            // The page is the timer's context object, so the action is dropped if the page is
            // destroyed before the event loop gets to it.
            QTimer::singleShot(0, watched, action);
            // Deletion is deferred because this object is still executing its own event filter.
            deleteLater();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_action;
};
}  // namespace

InitRouteParamStore &InitRouteParamStore::instance()
{
    static InitRouteParamStore *store = new InitRouteParamStore();
    return *store;
}

void InitRouteParamStore::attachToHost()
{
    // A second connection would deliver every host request twice.
    if (m_attached)
        return;
    m_attached = true;
    connect(&NasEventPlugin::instance(), &NasEventPlugin::initRouteRequested, this,
            [this](std::shared_ptr<InitRouteRequest> request) { onHostRequest(std::move(request)); });
}

void InitRouteParamStore::onHostRequest(std::shared_ptr<InitRouteRequest> request)
{
    setRequest(std::move(request));
    // In all other cases the request stays stored until the home page has been drawn, which covers
    // a user who still has to sign in.
    if (AuthRepository::instance().isLogin() && platform::Platform::isIOS())
        unownedStart(handleRequest([] { CustomLoading::dismiss(); }, [] { CustomLoading::show(); }));
}

void InitRouteParamStore::setRequest(std::shared_ptr<InitRouteRequest> request)
{
    m_request = std::move(request);
}

std::shared_ptr<InitRouteRequest> InitRouteParamStore::takeRequest()
{
    // Emptying the store while reading it means two triggers cannot open the same route twice.
    return std::exchange(m_request, nullptr);
}

void InitRouteParamStore::handleRequestAfterFirstFrame(QWidget *page)
{
    if (!page)
        return;
    new FirstFrameWatcher(page, [] {
        unownedStart(InitRouteParamStore::instance().handleRequest([] { CustomLoading::dismiss(); },
                                                                   [] { CustomLoading::show(); }));
    });
}

// Without a stored request neither callback runs, so no loading state flashes up. Otherwise this
// returns after starting the action, and end is called later by runAction.
QCoro::Task<void> InitRouteParamStore::handleRequest(std::function<void()> end, std::function<void()> start)
{
    routeLog(QStringLiteral("handle initRoute request"));
    std::shared_ptr<InitRouteRequest> request = takeRequest();
    if (!request)
        co_return;
    if (start)
        start();
    unownedStart(runAction(std::move(request), std::move(end)));
}

QCoro::Task<void> InitRouteParamStore::runAction(std::shared_ptr<InitRouteRequest> request,
                                                 std::function<void()> end)
{
    // The host's answer goes out before the route opens.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    // Nothing awaits this task, so failures are logged here. Catching them also guarantees that
    // end runs and the loading state shown by start is removed.
    try {
        co_await routeAction(std::move(request));
    } catch (const std::exception &e) {
        routeLog(QStringLiteral("initRoute action failed: ") + QString::fromUtf8(e.what()));
    } catch (...) {
        routeLog(QStringLiteral("initRoute action failed"));
    }
    if (end)
        end();
    emit routeActionEnded();
}

QCoro::Task<void> InitRouteParamStore::routeAction(std::shared_ptr<InitRouteRequest> request)
{
    const QString path = request->path.value_or(QString());
    routeLog(QStringLiteral("handle path: ") + request->path.value_or(QStringLiteral("null")) +
           QStringLiteral(", arguments: ") + textOf(request->arguments));
    kit::Navigator *navigator = Global::navigatorKey().currentState();
    if (path == QLatin1String("/file/selector")) {
        const auto list = safetyParseList(request->arguments);
        // No page opens for a missing or empty list, but runAction still calls end.
        if (!list || list->isEmpty())
            co_return;
        if (platform::Platform::isAndroid()) {
            const bool granted =
                co_await PermissionProxy::instance().checkUploadPermission(PermissionProxy::PickingType::any);
            routeLog(QStringLiteral("request permission result: ") +
                   (granted ? QStringLiteral("true") : QStringLiteral("false")));
            if (!granted)
                co_return;
        }
        FileSelectBundle bundle;
        bundle.action = FileSelectAction::upload;
        bundle.directory = QStringLiteral("/");
        QList<platform::PlatformFile> files;
        for (const QVariant &item : *list) {
            // Items that are not text, and addresses that yield no file, are skipped. If none is
            // left, the picker still opens, with an empty file list.
            if (item.typeId() != QMetaType::QString)
                continue;
            const QString text = item.toString();
            if (auto file = co_await PlatformFileEx::fromFileURI(text))
                files.append(*file);
        }
        bundle.data = QVariant::fromValue(files);
        routeLog(QStringLiteral("prepare to file-selector"));
        // Read again because the permission question and file lookups may have taken long enough
        // for the earlier navigator to go away.
        navigator = Global::navigatorKey().currentState();
        if (navigator)
            navigator->pushNamed(path, QVariant::fromValue(bundle));
        co_return;
    }
    // Tests the optional rather than the text: a request without a path opens nothing.
    if (request->path && navigator)
        navigator->pushNamed(path, request->arguments);
}
