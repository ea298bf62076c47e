// The host's initial route through the real host library and channels, and "openNas" links.

#include "route_fixture.h"

#include "tests/support/event_barrier.h"
#include <auth/page/account_manage_widget.h>
#include <bridge/event/init_route_event.h>
#include <bridge/nas_event_plugin.h>
#include <core/logger/log.h>
#include <login/model/account.h>
#include <main/internal/route/init_route_param_store.h>
#include <main/internal/route/link_to_handle_proxy.h>
#include <main/internal/route/route_functions.h>
#include <protocol/entity/file_select_bundle.h>
#include <widget/loading/custom_loading.h>

#include <engine/engine.h>
#include <nimvara/nas_sdk.h>
#include <nimvara/nimvara_plugin.h>

#include <QJsonDocument>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>

// Runs the pending-route store and the link handler against a live engine, with the NAS SDK set up
// once for the run and a fresh RouteFixture for each test. Requests come in through the SDK's
// openFileUpload or are placed straight in InitRouteParamStore, and are judged by the navigator's
// depth, the top route's arguments and the store's routeActionEnded signal. Links go to
// LinkToHandleProxy and are judged by its answer, the page on top, the addresses handed to the
// host and the log. The store, toast, overlay and login state are process-wide, so init and
// cleanup reset them around each test.
class TestInitRouteAndLinks : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void twoRequestsBeforeSignInOpenTheSecondOnce();
    void signedInOnIOSOpensAtOnce();
    void selectorArgumentsAsJsonText();
    void gatedInitialRouteOpensNothing();
    void links_data();
    void links();
    void accountDetailsTag();

private:
    // Started once in initTestCase and shared by the tests, since the SDK is given its address
    // there.
    engine::Engine m_engine;
    // Built in init and destroyed in cleanup, for each data row too, so a test starts with only
    // "/home" on the stack.
    std::unique_ptr<RouteFixture> m_f;
    QTemporaryDir m_dir;
    QStringList m_opened;  // addresses the host was asked to open

    // Writes size bytes under the given name and returns the full path. QFile closes as it leaves
    // scope, so the bytes are written before the caller uses the path; a repeated name overwrites
    // the earlier file.
    QString file(const QString &name, int size)
    {
        QFile f(m_dir.filePath(name));
        f.open(QIODevice::WriteOnly);
        f.write(QByteArray(size, 'x'));
        return f.fileName();
    }
    // Reads the bundle from the top route's arguments, not from the page. If the top route carries
    // another type, value() gives a default bundle, so a wrong page shows up as a failed
    // comparison and not as a crash.
    FileSelectBundle topBundle() const { return m_f->navigator->currentRoute().arguments.value<FileSelectBundle>(); }
};

void TestInitRouteAndLinks::initTestCase()
{
    m_engine.setAppLibraryPath(QStringLiteral(EMPTY_APP_LIBRARY));
    QVERIFY(m_engine.run(QStringLiteral("mainNas")));
    NimvaraPlugin::registerWith(m_engine.registrarFor(QString::fromLatin1(NimvaraPlugin::pluginKey)));
    std::optional<int> code;
    NASSDK::sharedInstance().initWithAppKey(QStringLiteral("demo-key"), &m_engine,
                                            [&](int c, const QString &) { code = c; });
    InitRouteParamStore::instance().attachToHost();
    NasEventPlugin::instance().startConnect();
    // Holds back the first test until the SDK has answered 200. The waiting form keeps the event
    // loop running, which a plain QCOMPARE would not.
    QTRY_COMPARE(code, std::optional<int>(200));
    // The host's own opener, in place of the built-in one.
    NASSDK::sharedInstance().addOpenSchemaUrlRequestListener([this](QString url, NASSDK::BoolReply reply) {
        m_opened << url;
        reply(true);
    });
}

void TestInitRouteAndLinks::init()
{
    m_f = std::make_unique<RouteFixture>();
    // The login state lives in a singleton that outlasts the fixture; tests that need a signed-in
    // user switch it on themselves.
    AuthRepository::instance().setLogin(false);
    // Overwrites the message left by an earlier test, so a later lastMessage() check can only
    // match a toast shown in this test.
    CommonToast::show(QStringLiteral("<none>"));
    m_opened.clear();
}

void TestInitRouteAndLinks::cleanup()
{
    // Takes out a request that a test left pending or failed to handle; otherwise the next test
    // could open it.
    InitRouteParamStore::instance().takeRequest();
    CustomLoading::dismiss();
    m_f.reset();
}

// Two uploads sent while signed out are both acknowledged, but after sign-in only the later one
// opens: the bundle holds second.mp4 alone.
void TestInitRouteAndLinks::twoRequestsBeforeSignInOpenTheSecondOnce()
{
    const QString first = file(QStringLiteral("first.jpg"), 3);
    const QString second = file(QStringLiteral("second.mp4"), 20);
    QList<int> answers;
    NASSDK::sharedInstance().openFileUpload({first}, [&](int c, const QString &) { answers << c; });
    NASSDK::sharedInstance().openFileUpload({second}, [&](int c, const QString &) { answers << c; });
    QTRY_COMPARE(answers, (QList<int>{200, 200}));
    // The 200 only confirms that the request was received. Draining the events first gives a
    // wrongly opened page the chance to appear before the depth is checked.
    testsupport::settleEvents();
    QCOMPARE(m_f->navigator->depth(), 1);  // nobody signed in: both wait

    // The signed-in home page opens the stored route after its first frame.
    AuthRepository::instance().setLogin(true);
    // Created before the store is asked, so the signal cannot be missed.
    QSignalSpy ended(&InitRouteParamStore::instance(), &InitRouteParamStore::routeActionEnded);
    // Owned by the fixture's window. It is shown explicitly because a child added to a window that
    // is already visible stays hidden, and a hidden widget draws no first frame.
    auto *home = new QWidget(m_f->window.get());
    home->show();
    InitRouteParamStore::instance().handleRequestAfterFirstFrame(home);
    QTRY_COMPARE(ended.size(), 1);
    QCOMPARE(m_f->navigator->depth(), 2);
    QCOMPARE(m_f->navigator->currentRoute().name, QStringLiteral("/file/selector"));
    const FileSelectBundle bundle = topBundle();
    QCOMPARE(bundle.action, FileSelectAction::upload);
    QCOMPARE(bundle.directory, QStringLiteral("/"));
    // The path alone went in, so the name and the size of 20 bytes were filled in from the file.
    QCOMPARE(bundle.data.value<QList<platform::PlatformFile>>(),
             (QList<platform::PlatformFile>{{second, QStringLiteral("second.mp4"), 20}}));
    // The picker shows its own overlay while it lists; nothing is left showing after it.
    QTRY_VERIFY_WITH_TIMEOUT(!CustomLoading::isShow(), 20000);

    // Another home page finds the store empty.
    auto *again = new QWidget(m_f->window.get());
    again->show();
    // The store is asked once the page has drawn its first frame; it logs that it was asked.
    bool asked = false;
    // An empty store sends no routeActionEnded, so this log line is the sign that the second home
    // page really asked.
    const int listener = Log::shared().addRecordListener(
        [&asked](const LogRecord &r) { asked |= r.message.contains(QStringLiteral("handle initRoute request")); });
    // The listener writes to a local variable, and a failed check returns early from the test; the
    // guard removes the listener on that path as well.
    const auto removeListener = qScopeGuard([listener] { Log::shared().removeRecordListener(listener); });
    InitRouteParamStore::instance().handleRequestAfterFirstFrame(again);
    QTRY_VERIFY_WITH_TIMEOUT(asked, 20000);
    testsupport::settleEvents();
    // Still one signal and still depth 2: the request was used up by the first home page and is
    // not opened again.
    QCOMPARE(ended.size(), 1);
    QCOMPARE(m_f->navigator->depth(), 2);
}

// With the user signed in before the request arrives, the page opens without any home page asking
// the store for it.
void TestInitRouteAndLinks::signedInOnIOSOpensAtOnce()
{
    AuthRepository::instance().setLogin(true);
    const QString one = file(QStringLiteral("one.txt"), 5);
    std::optional<int> answer;
    NASSDK::sharedInstance().openFileUpload({one}, [&](int c, const QString &) { answer = c; });
    QTRY_COMPARE(answer, std::optional<int>(200));
    QTRY_COMPARE(m_f->navigator->depth(), 2);
    QCOMPARE(topBundle().data.value<QList<platform::PlatformFile>>().size(), 1);
    // The opened request must not stay behind, or a later home page would open it a second time.
    QVERIFY(!InitRouteParamStore::instance().hasRequest());
    QTRY_VERIFY(!CustomLoading::isShow());
}

// Arguments may also come as JSON text holding a list of paths. Of the three given, the missing
// file is dropped, so two remain in their order, with "b 名字.pdf" at index 1.
void TestInitRouteAndLinks::selectorArgumentsAsJsonText()
{
    const QString a = file(QStringLiteral("a.png"), 1);
    const QString b = file(QStringLiteral("b 名字.pdf"), 2);
    auto request = std::make_shared<InitRouteRequest>();
    request->path = QStringLiteral("/file/selector");
    request->arguments = QString::fromUtf8(
        QJsonDocument::fromVariant(QVariantList{a, m_dir.filePath(QStringLiteral("missing")), b}).toJson());
    InitRouteParamStore::instance().setRequest(request);
    QSignalSpy ended(&InitRouteParamStore::instance(), &InitRouteParamStore::routeActionEnded);
    int shown = 0, dismissed = 0;
    auto running = InitRouteParamStore::instance().handleRequest([&] { ++dismissed; }, [&] { ++shown; });
    // Checked without waiting: the second callback, which shows the overlay, has run by the time
    // handleRequest returns. The first, which dismisses it, is checked after the action has ended.
    QCOMPARE(shown, 1);
    QTRY_COMPARE(ended.size(), 1);
    QCOMPARE(dismissed, 1);
    QCOMPARE(topBundle().data.value<QList<platform::PlatformFile>>().size(), 2);
    QCOMPARE(topBundle().data.value<QList<platform::PlatformFile>>().at(1).name, QStringLiteral("b 名字.pdf"));

    // Nothing pending: neither callback runs.
    auto running2 = InitRouteParamStore::instance().handleRequest([&] { ++dismissed; }, [&] { ++shown; });
    QCOMPARE(shown, 1);
}

// The fixture's account has no features, so the gate of "/aiShade" refuses. The action must still
// end, or the overlay shown at its start would stay up.
void TestInitRouteAndLinks::gatedInitialRouteOpensNothing()
{
    auto request = std::make_shared<InitRouteRequest>();
    request->path = QStringLiteral("/aiShade");
    InitRouteParamStore::instance().setRequest(request);
    QSignalSpy ended(&InitRouteParamStore::instance(), &InitRouteParamStore::routeActionEnded);
    auto running =
        InitRouteParamStore::instance().handleRequest([] { CustomLoading::dismiss(); }, [] { CustomLoading::show(); });
    QTRY_COMPARE(ended.size(), 1);
    QCOMPARE(CommonToast::lastMessage(), QStringLiteral("暂未开放此功能"));
    QCOMPARE(m_f->navigator->depth(), 1);
    QVERIFY(!CustomLoading::isShow());
}

void TestInitRouteAndLinks::links_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<bool>("sub");
    QTest::addColumn<QString>("opened");   // page name on top, empty for none
    QTest::addColumn<QVariant>("answer");  // while open, or at once when nothing opens
    QTest::addColumn<QString>("hostOpened");
    QTest::addColumn<QString>("logLine");

    // An invalid QVariant stands for an answer without a value. It differs from QVariant(false),
    // which a native link gets when no page matches its path.
    const QVariant nothing;
    QTest::newRow("native route") << "openNas://openNative/settings" << false << "/settings" << nothing << ""
                                  << "prepare to open native with path: /settings";
    // Scheme and host match in any case, and args is percent-decoded: %7B%22a%22%3A1%7D becomes
    // {"a":1}. The path, by contrast, is case-sensitive, as "/Settings" below shows.
    QTest::newRow("capitals") << "OPENNAS://OpenNative/settings?args=%7B%22a%22%3A1%7D" << false << "/settings"
                              << nothing << ""
                              << "and args: {\"a\":1}";
    QTest::newRow("unknown route") << "openNas://openNative/nothing" << false << "" << QVariant(false) << ""
                                   << "find no page match path of: /nothing";
    QTest::newRow("path keeps its case") << "openNas://openNative/Settings" << false << "" << QVariant(false) << ""
                                         << "find no page match path of: /Settings";
    QTest::newRow("web page") << "openNas://openH5?redirectURL=https%3A%2F%2Fprint.example%2Fa%3Fb%3D1" << false
                              << "CommonWebView" << nothing << ""
                              << "prepare to open H5 with url: https://print.example/a?b=1";
    QTest::newRow("web page, not http") << "openNas://openH5?redirectURL=javascript%3Aalert(1)" << false << ""
                                        << nothing << ""
                                        << "parse linkTo from:";
    QTest::newRow("web page, file") << "openNas://openH5?redirectURL=file%3A%2F%2F%2Fetc%2Fpasswd" << false << ""
                                    << nothing << ""
                                    << "parse linkTo from:";
    // The address goes to the host decoded: %E4%BD%A0 is the UTF-8 form of 你.
    QTest::newRow("other app") << "openNas://openApp?redirectURL=weixin%3A%2F%2Fdl%2Fbiz%2F%3Ft%3D%E4%BD%A0" << false
                               << "" << QVariant(true) << "weixin://dl/biz/?t=你"
                               << "prepare to open 3rd-app";
    // The link is parsed and logged as for a main account, but no page opens.
    QTest::newRow("expand volume, sub-account") << "openNas://openNative/expandVolume" << true << "" << nothing << ""
                                                << "prepare to open native with path: /expandVolume";
    QTest::newRow("expand volume") << "openNas://openNative/expandVolume" << false << "CommonWebView" << nothing << ""
                                   << "prepare to open native with path: /expandVolume";
    QTest::newRow("other scheme") << "https://openNative/settings" << false << "" << nothing << ""
                                  << "parse linkTo from: https://openNative/settings to: null";
    // Neither the space nor "%zz" is valid in a URI.
    QTest::newRow("not a uri") << "openNas://open Native/%zz" << false << "" << nothing << ""
                               << " failure";
    QTest::newRow("empty") << "" << false << "" << nothing << ""
                           << "handle linkTo: ";
}

void TestInitRouteAndLinks::links()
{
    QFETCH(QString, link);
    QFETCH(bool, sub);
    QFETCH(QString, opened);
    QFETCH(QVariant, answer);
    QFETCH(QString, hostOpened);
    QFETCH(QString, logLine);

    // The feature is on for every row, so the two expandVolume rows differ only in the kind of
    // account.
    RouteFixture::setAccount({QStringLiteral("expand_volume")}, QStringLiteral("310000"), sub);
    QStringList lines;
    const auto conn =
        connect(&Log::shared(), &Log::lineWritten, this, [&](const QString &, const QString &line) { lines << line; });
    // The optional tells "not answered yet" from "answered with an invalid QVariant", which many
    // rows expect.
    std::optional<QVariant> result;
    auto running = LinkToHandleProxy::instance()
                       .handleLinkTo(link.isEmpty() ? std::nullopt : std::optional<QString>(link),
                                     &AuthRepository::instance().current())
                       .then([&](QVariant v) { result = v; });
    if (!opened.isEmpty()) {
        // Stand-in pages carry the name they stand for; real pages their route's.
        const auto shown = [this] { return m_f->top() ? m_f->top()->route() : m_f->navigator->currentRoute().name; };
        QTRY_COMPARE(shown(), opened);
        // A route opened through the route table answers when its page closes; the capacity
        // shop's handler answers once it has opened its page.
        if (!link.endsWith(QLatin1String("expandVolume")))
            QVERIFY(!result.has_value());
        // Closing the page is what lets a link opened through the route table give its answer.
        m_f->navigator->maybePop();
    }
    QTRY_VERIFY(result.has_value());
    QCOMPARE(*result, answer);
    QCOMPARE(m_opened, hostOpened.isEmpty() ? QStringList() : QStringList{hostOpened});
    if (opened.isEmpty())
        QCOMPARE(m_f->navigator->depth(), 1);
    QTRY_VERIFY2(std::any_of(lines.cbegin(), lines.cend(), [&](const QString &l) { return l.contains(logLine); }),
                 qPrintable(lines.join(QLatin1Char('\n'))));
    disconnect(conn);
}

// Opening without a tag gives the page an empty tag, not a missing one: has_value() is true and
// the text is "".
void TestInitRouteAndLinks::accountDetailsTag()
{
    openAccountDetails(std::nullopt);
    QCOMPARE(m_f->navigator->currentRoute().name, QStringLiteral("/account/manage"));
    auto *page = qobject_cast<AccountManageWidget *>(m_f->navigator->currentWidget());
    QVERIFY(page);
    QVERIFY(page->tag().has_value());
    QCOMPARE(*page->tag(), QString());
}

// The class has Q_OBJECT and is declared in this .cpp, so its moc output has to be included here.
QTEST_MAIN(TestInitRouteAndLinks)
#include "tst_init_route_and_links.moc"
