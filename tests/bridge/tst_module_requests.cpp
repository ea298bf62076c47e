// The module's requests to the host, answered by the host library's listeners (built-in and the
// host's own), over the real channels of one engine.

#include <bridge/nas_event_plugin.h>
#include <widget/loading/common_toast.h>

#include <engine/engine.h>
#include <nimvara/nas_sdk.h>
#include <nimvara/nas_sdk_content_view_controller.h>
#include <nimvara/nimvara_plugin.h>

#include <QDesktopServices>
#include <QStackedWidget>
#include <QTest>
#include <QUrl>

// Stands in for the desktop's link opener.
class LinkRecorder : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    // Called by name through the handler set in initTestCase(), so it has to stay a slot that
    // takes a QUrl.
    void open(const QUrl &url) { opened.append(url); }
};

class TestModuleRequests : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void backButtonFollowsWhereTheViewSits();
    void tokenCode();
    void videoPlay();
    void openLinkThroughBuiltInListener();
    void openLocalFileIsNotImplemented();
    void dismissPopsTheContentView();

private:
    // Shared by all tests, which run in the order of their declaration and build on the connection
    // made in initTestCase().
    engine::Engine m_engine;
    QStackedWidget m_stack;
    // Declared after the stack and so destroyed before it. It leaves its parent in time; otherwise
    // the stack would try to delete a member.
    QWidget m_hostPage;
    LinkRecorder m_links;
};

void TestModuleRequests::initTestCase()
{
    m_engine.setAppLibraryPath(QStringLiteral(EMPTY_APP_LIBRARY));
    // The entry does nothing; it only has to exist so that the engine counts as run.
    QVERIFY(m_engine.run(QStringLiteral("mainNas")));
    NimvaraPlugin::registerWith(m_engine.registrarFor(QString::fromLatin1(NimvaraPlugin::pluginKey)));
    std::optional<int> code;
    NASSDK::sharedInstance().initWithAppKey(QStringLiteral("demo-key"), &m_engine,
                                            [&](int c, const QString &) { code = c; });
    // The host side has registered above and the module connects now. The code arrives over the
    // channels, so it is waited for before any test sends a request.
    NasEventPlugin::instance().startConnect();
    QTRY_COMPARE(code, std::optional<int>(200));
    QVERIFY(NASSDK::sharedInstance().sdkInitialized());
    // Links with https now go to the recorder, and no browser is opened.
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &m_links, "open");
}

void TestModuleRequests::backButtonFollowsWhereTheViewSits()
{
    // The module's root page of the host's stack shows no back button; the answer is then kept.
    auto *view = NASSDK::sharedInstance().contentViewController();
    // The only page of the stack, which makes it the root.
    m_stack.addWidget(view);
    std::optional<bool> shown;
    auto running = NasEventPlugin::instance().requestBackButtonValue().then([&](bool v) { shown = v; });
    QTRY_VERIFY(shown.has_value());
    QCOMPARE(*shown, false);
    // The cache is a number, in which 0 stands for the answer false.
    QCOMPARE(NasEventPlugin::instance().backButtonCache(), 0);
    m_stack.removeWidget(view);
    // removeWidget() leaves the stack as the parent, so the view is detached by hand to be added
    // afresh in the last test.
    view->setParent(nullptr);
}

void TestModuleRequests::tokenCode()
{
    std::optional<QString> hostAnswer;
    int asked = 0;
    NASSDK::sharedInstance().addTokenCodeRequestListener([&](NASSDK::TokenCodeReply reply) {
        ++asked;
        // Read at the time of the request, so changing the variable changes the next answer.
        reply(hostAnswer);
    });

    std::optional<HostCallResult<std::optional<QString>>> result;
    auto running = NasEventPlugin::instance().requestTokenCode().then([&](auto r) { result = r; });
    QTRY_VERIFY(result.has_value());
    // A host without a token code is a successful call with no value, which callers must tell from
    // a failed one.
    QVERIFY(!result->failed);
    QVERIFY(!result->value.has_value());  // the host had none

    hostAnswer = QStringLiteral("T-42");
    result.reset();
    auto running2 = NasEventPlugin::instance().requestTokenCode().then([&](auto r) { result = r; });
    QTRY_VERIFY(result.has_value());
    QCOMPARE(result->value, std::optional<QString>(QStringLiteral("T-42")));
    // Two requests reached the host, so the first answer was not kept for the second.
    QCOMPARE(asked, 2);
}

void TestModuleRequests::videoPlay()
{
    QStringList seen;
    bool played = false;
    // The listener gets the name before the address, the reverse of requestVideoPlay(); the check
    // of `seen` pins this order down.
    NASSDK::sharedInstance().addVideoPlayRequestListener([&](QString name, QString url, NASSDK::VideoPlayReply reply) {
        seen << name << url;
        reply(played, played ? std::nullopt : std::optional<QString>(QStringLiteral("no player here")));
    });
    // A known message is put up first, so that a change of lastMessage() can only come from the
    // request.
    CommonToast::show(QStringLiteral("before"));
    NasEventPlugin::instance().requestVideoPlay(QStringLiteral("http://127.0.0.1:9/a.mp4"), QStringLiteral("a.mp4"));
    QTRY_COMPARE(CommonToast::lastMessage(), QStringLiteral("no player here"));
    QCOMPARE(seen, QStringList({QStringLiteral("a.mp4"), QStringLiteral("http://127.0.0.1:9/a.mp4")}));

    played = true;
    seen.clear();
    CommonToast::show(QStringLiteral("before"));
    NasEventPlugin::instance().requestVideoPlay(QStringLiteral("http://127.0.0.1:9/b.mp4"), QStringLiteral("b.mp4"));
    QTRY_COMPARE(seen.size(), 2);
    // A played video shows no toast; a later request proves the answer has been handled.
    std::optional<HostCallResult<bool>> probe;
    auto running = NasEventPlugin::instance().openNative3rdApp(QString()).then([&](auto r) { probe = r; });
    QTRY_VERIFY(probe.has_value());
    QCOMPARE(CommonToast::lastMessage(), QStringLiteral("before"));
}

void TestModuleRequests::openLinkThroughBuiltInListener()
{
    std::optional<HostCallResult<bool>> result;
    // An empty link is answered with false and opens nothing, but the call itself does not fail.
    auto running = NasEventPlugin::instance().openNative3rdApp(QString()).then([&](auto r) { result = r; });
    QTRY_VERIFY(result.has_value());
    QCOMPARE(result->value, false);
    QVERIFY(m_links.opened.isEmpty());

    result.reset();
    auto running2 =
        NasEventPlugin::instance().openNative3rdApp(QStringLiteral("https://print.example/pay?o=1")).then([&](auto r) {
            result = r;
        });
    QTRY_VERIFY(result.has_value());
    QCOMPARE(result->value, true);
    // The address arrives whole, with its query.
    QCOMPARE(m_links.opened, QList<QUrl>({QUrl(QStringLiteral("https://print.example/pay?o=1"))}));
}

void TestModuleRequests::openLocalFileIsNotImplemented()
{
    std::optional<HostCallResult<bool>> result;
    auto running = NasEventPlugin::instance()
                       .openDocumentWith3rdApp(QStringLiteral("a.pdf"), QStringLiteral("/tmp/a.pdf"))
                       .then([&](auto r) { result = r; });
    QTRY_VERIFY(result.has_value());
    // Here the call itself fails, which is different from the plain false given for an empty link,
    // and the error says that nobody handles the request.
    QVERIFY(result->failed);
    QVERIFY(result->error.isNotImplemented());
}

void TestModuleRequests::dismissPopsTheContentView()
{
    auto *view = NASSDK::sharedInstance().contentViewController();
    // The host's page lies below the view, so there is something to return to when the view is
    // dismissed.
    m_stack.addWidget(&m_hostPage);
    m_stack.addWidget(view);
    m_stack.setCurrentWidget(view);
    m_stack.show();
    int dismissed = 0;
    NASSDK::sharedInstance().addContentViewControllerDismissedListener([&] { ++dismissed; });
    auto running = NasEventPlugin::instance().requestNativeDismiss();
    QTRY_COMPARE(dismissed, 1);
    QCOMPARE(m_stack.currentWidget(), &m_hostPage);
    // The view has been taken out of the stack and not merely hidden behind the host's page.
    QCOMPARE(m_stack.indexOf(view), -1);
}

QTEST_MAIN(TestModuleRequests)
#include "tst_module_requests.moc"
