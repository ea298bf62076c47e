#include "tests/filelist/nas_fixture.h"

#include <http/file/file_property.h>
#include <login/repository/auth_repository.h>
#include <core/logger/nas_zone.h>
#include <core/logger/log.h>
#include <main/internal/route/nas_route_observer.h>
#include <main/internal/route/navigator_plugin.h>
#include <core/smb/smb_state_listener.h>
#include <widget/dialog/dialog_route.h>
#include <widget/global.h>
#include <widget/module_window.h>
#include <widget/loading/common_toast.h>
#include <core/generated/l10n.h>
#include <auth/bloc/auth_bloc.h>
#include <filelist/route_page_mx.h>
#include <backup/back_up_vmodel.h>
#include <list_kit/internal/widget/file_movement_provider.h>
#include <filelist/internal/widget/route_pop_observer.h>
#include <main/internal/my_app.h>
#include <main/internal/nimvara_inner.h>
#include <main/internal/overlay_react_handler.h>

#include <engine/method_channel.h>
#include <kit/error_widget.h>
#include <kit/global_route_observer.h>
#include <kit/media_query.h>
#include <kit/provider.h>
#include <kit/will_pop_scope.h>
#include <platform/device_info.h>

#include <QLabel>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <stdexcept>

namespace {
// A page with inner levels, as the folder pages are.
class LeveledPage : public QWidget, public RoutePageMx
{
public:
    int pops = 0;
    void execPop() override { ++pops; }
};

QCoro::Task<bool> answerOf(bool allowed)
{
    co_return allowed;
}

// The app's top with the route observer provided, a navigator below, and the host's end of the
// reporting channel recording every "updatePopState".
struct RouteFixture
{
    engine::Messenger messenger;
    QWidget top;
    kit::Navigator *navigator = new kit::Navigator();
    NasRouteObserver *observer = nullptr;
    QList<bool> reported;

    RouteFixture()
    {
        engine::MethodChannel host(&messenger, QString::fromLatin1(NavigatorPlugin::kNativeChannel),
                                   engine::Side::Native);
        host.setMethodCallHandler([this](engine::MethodCall call, engine::Reply reply) {
            if (call.method == QLatin1String("updatePopState"))
                reported << call.arguments.toBool();
            reply(engine::MethodResult::success());
        });
        observer = kit::ProviderScope::install(&top)->create(new NasRouteObserver(&messenger));
        (new QVBoxLayout(&top))->addWidget(navigator);
        QList<kit::GetPage> routes;
        for (const char *name : {"/home", "/b", "/c"})
            routes.append(
                kit::GetPage{QString::fromLatin1(name), [](const kit::Route &) { return new QWidget(); }, {}, {}});
        navigator->setRoutes(routes);
        navigator->addObserver(observer);
        Global::navigatorKey().attach(navigator);
    }

    engine::MethodResult hostCalls(const QString &method)
    {
        engine::MethodChannel host(&messenger, QString::fromLatin1(NavigatorPlugin::kFlutterChannel),
                                   engine::Side::Native);
        std::optional<engine::MethodResult> answer;
        host.invokeMethod(method, {}, [&](engine::MethodResult r) { answer = r; });
        if (!QTest::qWaitFor([&] { return answer.has_value(); }, 5000))
            return engine::MethodResult::error(QStringLiteral("no answer"));
        return *answer;
    }
};
}  // namespace

class TestFrame : public QObject
{
    Q_OBJECT
private slots:
    void popStateFollowsTheStack();
    void popPageRoute_data();
    void popPageRoute();
    void hostBackGoesToTheTopDialogFirst();
    void everyPageFindsTheSharedObjects();
    void textScaleIsFixed();
    void locales_data();
    void locales();
    void failedPageBuildIsLoggedAndReplaced();
    void smbSwitchToastOnlyWhenConnected();
    void startUpLetsAddressesAskTheNasForSizeAndMd5();
    void overlayStack();
};

void TestFrame::popStateFollowsTheStack()
{
    RouteFixture f;
    f.navigator->pushNamed(QStringLiteral("/home"));
    QTRY_COMPARE(f.reported, QList<bool>{false});
    f.navigator->pushNamed(QStringLiteral("/b"));
    QTRY_COMPARE(f.reported, (QList<bool>{false, true}));
    f.navigator->pop();
    QTRY_COMPARE(f.reported, (QList<bool>{false, true, false}));
}

void TestFrame::popPageRoute_data()
{
    QTest::addColumn<int>("routes");
    QTest::addColumn<int>("levels");  // inner levels recorded for the top route
    QTest::addColumn<int>("depthAfter");
    QTest::addColumn<int>("pagePops");
    QTest::newRow("two routes, empty bundles: pops") << 2 << 0 << 1 << 0;
    QTest::newRow("one route, empty bundle: stays") << 1 << 0 << 1 << 0;
    QTest::newRow("one route with inner levels: page steps back") << 1 << 2 << 1 << 1;
    QTest::newRow("two routes, top with inner levels: page steps back") << 2 << 2 << 2 << 1;
}

void TestFrame::popPageRoute()
{
    QFETCH(int, routes);
    QFETCH(int, levels);
    QFETCH(int, depthAfter);
    QFETCH(int, pagePops);
    RouteFixture f;
    f.navigator->pushNamed(QStringLiteral("/home"));
    if (routes == 2)
        f.navigator->pushNamed(QStringLiteral("/b"));
    LeveledPage page;
    if (levels > 0)
        f.observer->updateRoute(f.navigator->currentRoute(), RouteBundle{&page, levels});
    QVERIFY(f.observer->canPop() == (routes != 1 || levels > 0));

    const engine::MethodResult answer = f.hostCalls(QStringLiteral("popPageRoute"));
    QVERIFY(answer.isSuccess());
    QVERIFY(answer.value.isNull());
    QCOMPARE(f.navigator->depth(), depthAfter);
    QCOMPARE(page.pops, pagePops);

    // Any other method is answered with null too, and does nothing.
    const engine::MethodResult other = f.hostCalls(QStringLiteral("somethingElse"));
    QVERIFY(other.isSuccess());
    QCOMPARE(f.navigator->depth(), depthAfter);
}

void TestFrame::hostBackGoesToTheTopDialogFirst()
{
    RouteFixture f;
    const ModuleWindow::Scope windowScope(&f.top);
    f.navigator->pushNamed(QStringLiteral("/home"));
    QTRY_COMPARE(f.reported, QList<bool>{false});
    QVERIFY(!f.observer->canPop());

    // A dialog with a guard that refuses, and one above it without a guard.
    bool guarded = true;
    auto *guardedContent = new QLabel(QStringLiteral("guarded"));
    new kit::WillPopScope(
        nullptr, [&guarded] { return answerOf(!guarded); }, guardedContent);
    QPointer<DialogRoute> lower = DialogRoute::open(guardedContent, {}, &f.top);
    QPointer<DialogRoute> upper = DialogRoute::open(new QLabel(QStringLiteral("plain")), {}, &f.top);
    // An open dialog is a step the module takes itself; the host is told so.
    QVERIFY(f.observer->canPop());
    QTRY_COMPARE(f.reported.last(), true);
    LeveledPage page;
    f.observer->updateRoute(f.navigator->currentRoute(), RouteBundle{&page, 2});

    // The host's back closes the top dialog only; the page beneath keeps its levels.
    QVERIFY(f.hostCalls(QStringLiteral("popPageRoute")).isSuccess());
    QTRY_VERIFY(!upper || upper->isClosing());
    QVERIFY(lower && !lower->isClosing());
    // The guard refuses: the dialog stays, and the page is not asked either.
    QVERIFY(f.hostCalls(QStringLiteral("popPageRoute")).isSuccess());
    QVERIFY(lower && !lower->isClosing());
    QCOMPARE(page.pops, 0);
    guarded = false;
    QVERIFY(f.hostCalls(QStringLiteral("popPageRoute")).isSuccess());
    QTRY_VERIFY(!lower || lower->isClosing());
    QCOMPARE(page.pops, 0);
    // With no dialog left the back reaches the page again.
    QVERIFY(f.hostCalls(QStringLiteral("popPageRoute")).isSuccess());
    QCOMPARE(page.pops, 1);
}

void TestFrame::everyPageFindsTheSharedObjects()
{
    std::unique_ptr<QWidget> app(NimvaraInner::buildApp());
    kit::Navigator *navigator = Global::currentState();
    QVERIFY(navigator);
    QCOMPARE(navigator->currentRoute().name, QStringLiteral("/home"));
    navigator->pushNamed(QStringLiteral("/home"));
    QWidget *page = navigator->currentRoute().page;
    QVERIFY(page);
    QCOMPARE(kit::Provider::of<AuthBloc>(page), &AuthBloc::get());
    // Per-user objects are the session's, not the app's.
    QVERIFY(!kit::Provider::of<SMBStateListener>(page));
    QVERIFY(!kit::Provider::of<BackUpVModel>(page));
    QVERIFY(NasRouteObserverProvider::of(page));
    QVERIFY(kit::Provider::of<kit::GlobalRouteObserver>(page));
    QVERIFY(RoutePopObserverProvider::of(page));
    QVERIFY(FileMovementProvider::of(page));
    QCOMPARE(NasRouteObserverProvider::of(page)->routeCount(), 2);

    // Pushes reach the global observer's event stream too.
    QSignalSpy events(kit::Provider::of<kit::GlobalRouteObserver>(page), &kit::GlobalRouteObserver::navigationEvent);
    navigator->pop();
    QCOMPARE(events.size(), 1);
}

void TestFrame::textScaleIsFixed()
{
    platform::DeviceInfo::setTextScaleFactor(2.0);
    std::unique_ptr<QWidget> app(NimvaraInner::buildApp());
    QWidget *page = Global::currentState()->currentRoute().page;
    QCOMPARE(kit::MediaQuery::of(page).textScaleFactor, 1.0);
    platform::DeviceInfo::setTextScaleFactor(1.0);
}

void TestFrame::locales_data()
{
    QTest::addColumn<QStringList>("preferred");
    QTest::addColumn<QString>("language");
    QTest::newRow("neither: first supported")
        << QStringList{QStringLiteral("fr_FR"), QStringLiteral("de")} << QStringLiteral("en");
    QTest::newRow("chinese first") << QStringList{QStringLiteral("zh_CN"), QStringLiteral("en_US")}
                                   << QStringLiteral("zh");
    QTest::newRow("english after another")
        << QStringList{QStringLiteral("ja"), QStringLiteral("en_GB")} << QStringLiteral("en");
    QTest::newRow("none") << QStringList{} << QStringLiteral("en");
}

void TestFrame::locales()
{
    QFETCH(QStringList, preferred);
    QFETCH(QString, language);
    QList<QLocale> locales;
    for (const QString &name : preferred) locales << QLocale(name);
    QCOMPARE(QLocale::languageToCode(AppLocalizationDelegate::resolve(locales).language()), language);
}

void TestFrame::failedPageBuildIsLoggedAndReplaced()
{
    NimvaraInner::setupErrorBuilder();
    kit::Navigator navigator;
    navigator.setRoutes({kit::GetPage{QStringLiteral("/broken"),
                                      [](const kit::Route &) -> QWidget * { throw std::runtime_error("no data"); },
                                      {},
                                      {}}});
    QSignalSpy written(&Log::shared(), &Log::lineWritten);
    QVERIFY(navigator.pushNamed(QStringLiteral("/broken")) != 0);
    QCOMPARE(navigator.currentRoute().page->objectName(), QStringLiteral("errorWidget"));
    // Other pages of the suite may log meanwhile: look for the line among all written.
    const QString expected =
        QStringLiteral("【app】 >>> zone caught widget-build error: no data \\n while building route /broken");
    const auto logged = [&written, &expected] {
        return std::any_of(written.cbegin(), written.cend(), [&expected](const QList<QVariant> &args) {
            return args.at(1).toString().contains(expected);
        });
    };
    QTRY_VERIFY_WITH_TIMEOUT(logged(), 5000);
    kit::ErrorWidget::setBuilder({});
}

void TestFrame::smbSwitchToastOnlyWhenConnected()
{
    NimvaraInner::initialize();
    SMBStateListener state;
    CommonToast::show(QStringLiteral("before"));
    state.connectChanged.add(false);
    QCOMPARE(CommonToast::lastMessage(), QStringLiteral("before"));
    state.connectChanged.add(true);
    QCOMPARE(CommonToast::lastMessage(), QStringLiteral("检测到Kestrobel网络，已为您切换"));
    CommonToast::show(QStringLiteral("between"));
    state.connectChanged.add(true);
    QCOMPARE(CommonToast::lastMessage(), QStringLiteral("检测到Kestrobel网络，已为您切换"));
}

void TestFrame::startUpLetsAddressesAskTheNasForSizeAndMd5()
{
    // Nothing else of the file module has run in this process: start-up alone must be enough.
    NasFixture f;
    f.write(QStringLiteral("/v/clip.mp4"), QByteArray(1234, 'v'));
    NimvaraInner::initialize();
    const auto type = FileProperty::getFileType(QStringLiteral("clip.mp4"));
    QCoro::waitFor(FileProperty::getFileHttpDownloadURL(QStringLiteral("/v/clip.mp4"), QStringLiteral("clip.mp4"), type,
                                                        &AuthRepository::instance().current()));
    QCOMPARE(f.disk.methodLog().count(QStringLiteral("capacity.nas.cloud.file.mda")), 1);
}

void TestFrame::overlayStack()
{
    auto &handler = OverlayReactHandler::instance();
    QVERIFY(!QCoro::waitFor(handler.popTopEntry()));
    QPointer<QWidget> older = new QLabel(QStringLiteral("a"));
    QPointer<QWidget> newer = new QLabel(QStringLiteral("b"));
    handler.entries << older << newer;
    QVERIFY(QCoro::waitFor(handler.popTopEntry()));
    QTRY_VERIFY(!newer);
    QVERIFY(older);
    QCOMPARE(handler.entries.size(), 1);
    handler.entries.clear();
    delete older;
}

QTEST_MAIN(TestFrame)
#include "tst_frame.moc"
