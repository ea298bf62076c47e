/*
 * Builds the two outermost widgets of the app. The first installs a provider scope and fills it
 * before creating the second as its child, because the second finds its route observers by looking
 * upwards from itself. The second creates the navigator, gives it routes and observers, settles
 * the locale, wraps it in the loading, network-state and media-data layers, and finally pushes the
 * home route.
 */
#include "main/internal/my_app.h"

#include "main/internal/route/app_pages.h"
#include "main/internal/route/nas_route_observer.h"
#include <auth/bloc/auth_bloc.h>
#include <core/generated/l10n.h>
#include <core/logger/nas_zone.h>
#include <filelist/folder_pages.h>
#include <list_kit/file_movement.h>
#include <shell/crash_report/crash_report.h>
#include <transfer_ui/network/network_state_listener.h>
#include <widget/global.h>
#include <widget/loading/custom_loading.h>

#include <kit/global_route_observer.h>
#include <kit/media_query.h>
#include <kit/provider.h>
#include <platform/device_info.h>

#include <QVBoxLayout>

namespace {
QVBoxLayout *fill(QWidget *host)
{
    auto *layout = new QVBoxLayout(host);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return layout;
}

MyApp::AppBuilder networkStateInit(MyApp::AppBuilder inner)
{
    return NetworkStateListener::init(std::move(inner));
}
}  // namespace

AppProviders::AppProviders(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("appProviders"));
    auto *scope = kit::ProviderScope::install(this);
    scope->create(new NasRouteObserver());
    auto *global = scope->create(new kit::GlobalRouteObserver());
    connect(global, &kit::GlobalRouteObserver::navigationEvent, global,
            [](const QString &event) { NasZone::print(event); });
    scope->provideValue<AuthBloc>(&AuthBloc::get());
    FolderPages::provideRoutePopObserver(scope);
    fill(this)->addWidget(new MyApp(this));
}

MyApp::MyApp(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("myApp"));
    // The next line uses m_navigator, which only buildRoutedApp sets, so the provider has to run
    // this builder before it returns.
    fill(this)->addWidget(buildFileMovementProvider([this] { return buildRoutedApp(); }));
    m_navigator->pushNamed(QString::fromLatin1(AppPages::kHome));
}

MyApp::~MyApp()
{
    // The navigator is a child widget and is deleted after the members, so it must let go of the
    // crash observer before the unique_ptr frees it. The QPointer is null if the navigator went
    // first.
    if (m_navigator && m_crashObserver)
        m_navigator->removeObserver(m_crashObserver.get());
}

QWidget *MyApp::buildRoutedApp()
{
    auto *navigator = new kit::Navigator();
    m_navigator = navigator;
    Global::navigatorKey().attach(navigator);
    navigator->setRoutes(AppPages::routes());
    navigator->addObserver(NasRouteObserverProvider::of(this));
    navigator->addObserver(kit::Provider::of<kit::GlobalRouteObserver>(this));
    m_crashObserver = CrashReport::createNavigatorObserver();
    navigator->addObserver(m_crashObserver.get());
    m_theme = CommonUtils::getThemeData();

    QList<QLocale> preferred;
    for (const QString &name : QLocale::system().uiLanguages()) preferred.append(QLocale(name));
    setLocale(AppLocalizationDelegate::resolve(preferred));
    S::load(locale());

    return initFixedTextScaledTransition(networkStateInit(CustomLoading::init()), navigator);
}

QWidget *MyApp::initFixedTextScaledTransition(const AppBuilder &inner, QWidget *child)
{
    if (!child)
        child = new QWidget();
    // The phone's text-size setting never scales the module's text.
    kit::MediaQueryData data{platform::DeviceInfo::textScaleFactor()};
    data.textScaleFactor = 1.0;
    data.topInset = platform::DeviceInfo::topInset();
    // An empty builder, or one that returns null, leaves the bare child under the media data, so
    // the navigator is still shown.
    QWidget *built = inner ? inner(child) : nullptr;
    return new kit::MediaQuery(data, built ? built : child);
}
