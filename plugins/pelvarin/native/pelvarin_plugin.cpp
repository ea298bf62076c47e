/*
 * Connects one method channel with the mini-program container, in both directions. Calls reach
 * handleMethodCall; initWithMiniProgramConfig and test both lead to openAlbum, which builds a
 * configuration from the settings and the given user, hands it to the container's service with
 * this object as delegate, and only then has the app router open the album. Afterwards the
 * container can call back through the overridden delegate methods. The service is looked up by
 * name at each use instead of being kept, so openAlbum, logout and login skip their service calls
 * while none is found.
 */
#include "plugins/pelvarin/native/pelvarin_plugin.h"

#include "plugins/pelvarin/native/pelvarin_settings.h"

#include <engine/method_channel.h>
#include <platform/mini_program/brivo_component_manager.h>
#include <platform/mini_program/cloud_mini_program_service.h>

#include <QApplication>
#include <QDesktopServices>
#include <QLoggingCategory>
#include <QStackedWidget>
#include <QSysInfo>
#include <QTabWidget>
#include <QTimer>
#include <QUrl>
#include <QWidget>

Q_LOGGING_CATEGORY(lcPelvarin, "nas.pelvarin")

namespace {

const QString kChannel = QStringLiteral("torvik.im/pelvarin");

platform::CloudMiniProgramService *miniProgramService()
{
    auto &manager = platform::BrivoComponentManager::sharedInstance();
    // The result is null when the resolver has nothing under the configured name or an object of
    // another type, so callers test it before use.
    return qobject_cast<platform::CloudMiniProgramService *>(
        manager.serviceResolver().getWithName(PelvarinSettings::current().serviceName));
}

// The widget the user looks at: the active window, then the current page of tabs and stacks.
QWidget *topViewController()
{
    QWidget *current = QApplication::activeWindow();
    // No window is active, for example, while another application is in front. The first visible
    // top-level widget then serves, except the one named miniProgramWindow. With none visible the
    // result is null.
    if (!current) {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (w->isVisible() && w->objectName() != QStringLiteral("miniProgramWindow")) {
                current = w;
                break;
            }
        }
    }
    // Goes down one container per turn: a tab widget whose page is a stack leads to that stack's
    // current page. It looks only at the widget itself, so a window that merely contains tabs is
    // returned as it is. An empty tab widget or stack ends the walk.
    while (current) {
        if (auto *tabs = qobject_cast<QTabWidget *>(current); tabs && tabs->currentWidget())
            current = tabs->currentWidget();
        else if (auto *stack = qobject_cast<QStackedWidget *>(current); stack && stack->currentWidget())
            current = stack->currentWidget();
        else
            break;
    }
    return current;
}

// The call as a log line; the token in the argument list is never written.
QString describeCall(const engine::MethodCall &call)
{
    QStringList parts;
    const QVariantList list = call.arguments.toList();
    // Index 2 is where initWithMiniProgramConfig carries the access token, so the two must change
    // together. Arguments that are not a list leave the brackets empty.
    for (int i = 0; i < list.size(); ++i) parts << (i == 2 ? QStringLiteral("***") : list.at(i).toString());
    // Both values go into one arg() call, which fills the places in a single pass; a "%2" inside
    // the method name is thus left as text.
    return QStringLiteral("%1 [%2]").arg(call.method, parts.join(QStringLiteral(", ")));
}

}  // namespace

void PelvarinPlugin::registerWith(const engine::PluginRegistrar &registrar)
{
    auto *plugin = new PelvarinPlugin(registrar.messenger());
    // The messenger is the plug-in's parent and deletes it, while the channel may still hold the
    // handler; the QPointer lets the handler notice that.
    QPointer<PelvarinPlugin> guard(plugin);
    engine::MethodChannel(registrar.messenger(), kChannel, engine::Side::Native)
        .setMethodCallHandler([guard](engine::MethodCall call, engine::Reply reply) {
            if (guard)
                guard->handleMethodCall(call, reply);
        });
}

PelvarinPlugin::PelvarinPlugin(QObject *parent) : QObject(parent) {}

void PelvarinPlugin::handleMethodCall(const engine::MethodCall &call, const engine::Reply &reply)
{
    qCInfo(lcPelvarin).noquote() << "=============" << describeCall(call);
    const PelvarinSettings &settings = PelvarinSettings::current();
    if (call.method == QStringLiteral("getPlatformVersion")) {
        // The prefix is fixed and only the version comes from the running system: a product
        // version of "22.04" is answered as "iOS 22.04".
        reply(engine::MethodResult::success(QStringLiteral("iOS ") + QSysInfo::productVersion()));
    } else if (call.method == QStringLiteral("initWithMiniProgramConfig")) {
        // The token comes before the phone number in the list, but openAlbum takes the phone
        // number first. value() gives an empty variant past the end, so a shorter list yields
        // empty strings instead of an out-of-range access.
        const QVariantList list = call.arguments.toList();
        // [0] and [1] are the module's own key and secret; the container's come from the settings.
        openAlbum(list.value(3).toString(), list.value(2).toString());
    } else if (call.method == QStringLiteral("initComps")) {
        platform::CloudMiniProgramDependManager::attachComps();
        platform::CloudMiniProgramDependManager::initComps();
    } else if (call.method == QStringLiteral("test")) {
        if (!settings.testMode) {
            qCWarning(lcPelvarin) << "the test account is only available in test mode";
            reply(engine::MethodResult::error(QStringLiteral("test_mode_off"),
                                              QStringLiteral("the test account is only available in test mode")));
            return;
        }
        openAlbum(settings.testPhoneNumber, settings.testAccessToken);
    } else {
        reply(engine::MethodResult::notImplemented());
    }
}

void PelvarinPlugin::openAlbum(const QString &phoneNumber, const QString &accessToken)
{
    // Read again at each opening, so a change made through PelvarinSettings::current() applies
    // from the next album on.
    const PelvarinSettings &settings = PelvarinSettings::current();
    const auto config = platform::CloudMiniProgramConfig::configWithAppKey(settings.appKey, settings.appSecret,
                                                                           phoneNumber, accessToken, std::nullopt);
    // The service gets its configuration and delegate before the router opens anything. Without a
    // service only this block is skipped and the router is still called.
    if (auto *service = miniProgramService()) {
        service->initWithMiniProgramConfig(config);
        service->setJSSDKDelegate(this);
    }
    platform::BrivoComponentManager::sharedInstance().appRouter().openWithActiveContext(
        topViewController(), settings.launchUrl, settings.launchParameters());
    // No reply: the module does not wait for the album to close.
}

void PelvarinPlugin::launchWebView(const QVariantMap &parameters)
{
    qCInfo(lcPelvarin) << "外部代理launchWebView--->" << parameters;
    const QUrl url(parameters.value(QStringLiteral("url")).toString());
    // A text such as "index.html" parses as a valid relative address, so the scheme is required as
    // well; anything without one is ignored.
    if (url.isValid() && !url.scheme().isEmpty())
        QDesktopServices::openUrl(url);
}

void PelvarinPlugin::JSSDKToLogout()
{
    // Both callbacks are empty: the outcome of the clearing is not passed on to the module.
    if (auto *service = miniProgramService())
        service->clearAllMiniProgram([] {}, [](QString) {});
}

void PelvarinPlugin::toLogin()
{
    // The container asks for a user again; no real token or phone number is kept here.
    if (auto *service = miniProgramService()) {
        service->reSethMiniProgram(
            QStringLiteral("Marlo账号accessToken"), QStringLiteral("用户手机号"),
            {{QStringLiteral("familyId"), QString()}, {QStringLiteral("familyName"), QString()}});
    }
}

void PelvarinPlugin::JSSDKToOpenQrCodeSannerViewController(bool)
{
    QTimer::singleShot(0, this, [] {});
}

void PelvarinPlugin::JSSDKWeChatShareChannel(const QString &, const QVariantMap &) {}

void PelvarinPlugin::common(const QString &, const QVariantMap &)
{
    miniProgramService();
}
