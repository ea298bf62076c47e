// The print agreement record per user, the print address and payment rules, and the print entry:
// the introduction once per user, the print page in a real Qt WebEngine on a loopback stand-in,
// and a payment link handed to the host.

#include "tests/support/fake_web_pages.h"
#include "tests/support/test_login.h"
#include "tests/support/ui_test_reset.h"
#include <bridge/internal/const/nas_const.h>
#include <core/config/config.h>
#include <login/repository/area_lbs_manager.h>
#include <login/repository/auth_repository.h>
#include <main/internal/route/app_pages.h>
#include <main/internal/route/route_functions.h>
#include <print/cloud_print_intro_page.h>
#include <print/cloud_print_manager.h>
#include <print/internal/cloud_print_url_handler.h>
#include <print/user_local_store.h>
#include <webview/common_web_view.h>
#include <widget/global.h>
#include <widget/loading/common_toast.h>
#include <widget/module_window.h>

#include <engine/engine.h>
#include <engine/method_channel.h>
#include <kit/navigator.h>
#include <kit/screen_util.h>
#include <platform/preferences_store.h>

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>
#include <QVBoxLayout>
#include <QWebEngineView>

namespace {
// Milliseconds allowed for what the real web engine has to do. It is an upper bound and not a
// delay: loaded() and the wait for the host's call go on as soon as their condition holds.
constexpr int kLoad = 60000;

// Lowercase hex of the MD5 over the UTF-8 bytes, so 32 characters whatever the input's length. The
// tests build the expected record key and gid with it instead of asking the code under test for
// them.
QString md5(const QString &text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}

// Puts a fresh AuthInfo with only the mobile filled in into the shared AuthRepository. The mobile
// is enough here because the record's key is made from it. Called again in the middle of a test,
// it changes the user that later user() calls return.
void signInAs(const QString &mobile)
{
    AuthInfo info;
    info.mobile = mobile;
    AuthRepository::instance().setAuthInfo(info);
}

// The login state of the user signed in now.
LoginState *user()
{
    return &AuthRepository::instance().current();
}

// Reads the raw text straight from PreferencesStore, past UserLocalStore, so a test can tell what
// was written from what the record store answers. No value means that no record was made for this
// mobile; a caller that dereferences the result counts on one being there.
std::optional<QString> stored(const QString &mobile)
{
    return platform::PreferencesStore::instance().getString(UserLocalStore::preferencesKey(mobile));
}

// Compares only the path, as the print address carries a query that the tests check on their own.
// The title is waited for too, because the address can change before the page's content has
// arrived. Gives false once kLoad has passed.
bool loaded(QWebEngineView *view, const QString &path)
{
    return QTest::qWaitFor([&] { return view->url().path() == path && !view->title().isEmpty(); }, kLoad);
}
}  // namespace

// The engine and the host's end of the channel are made once for the run. The fake pages, the
// window and the two scopes are built by init() and dropped by cleanup() around each test, so a
// test may leave its pages open.
class TestCloudPrint : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void agreementRecord();
    void agreementIsPerUser();
    void unreadableRecordIsLeftAlone();
    void printAddress();
    void paymentAddresses_data();
    void paymentAddresses();
    void introOnceThenPrintPage();
    void introKeepsToItsUser();
    void paymentLinkReachesTheHost();

private:
    // One folder for the whole run. Tests are kept apart by init() emptying the same prefs.json,
    // not by a new file for each.
    QTemporaryDir m_prefs;
    std::unique_ptr<engine::Engine> m_engine;
    // Built on m_engine's messenger and declared after it, so it is destroyed before the engine.
    std::unique_ptr<engine::MethodChannel> m_host;
    // Method name and arguments of the calls the host received, in order of arrival. init()
    // empties it before each test.
    QList<QPair<QString, QVariantMap>> m_hostCalls;
    std::unique_ptr<testsupport::FakeWebPages> m_pages;
    std::unique_ptr<QWidget> m_window;
    std::optional<ModuleWindow::Scope> m_windowScope;
    std::optional<Config::Scope> m_testServers;
    // Owned by m_window through its layout, hence the plain pointer. It is valid only from init()
    // until cleanup() resets the window.
    kit::Navigator *m_navigator = nullptr;
    nastest::TestLogin m_login;
};

// If the engine does not start, QVERIFY2 returns before m_host is made. Qt Test then skips the
// test functions, so init() never meets an empty m_host.
void TestCloudPrint::initTestCase()
{
    kit::ScreenUtil::init(kit::ScreenUtil::kDesignSize);
    m_engine = std::make_unique<engine::Engine>();
    m_engine->setAppLibraryPath(QStringLiteral(NAS_TEST_ENTRY_LIB));
    QVERIFY2(m_engine->run(QStringLiteral("nasHttpTestEntry")), qPrintable(m_engine->errorString()));
    // Takes the native side of the channel: the test plays the host, and the handler set in init()
    // answers what the app's code asks of it.
    m_host =
        std::make_unique<engine::MethodChannel>(m_engine->messenger(), NasConst::invokerChannel, engine::Side::Native);
}

void TestCloudPrint::init()
{
    // The test environment: the demo app's payment rules.
    m_testServers.emplace(false);
    // The path is set before clear(), so that clear() empties the test's own file and not whatever
    // file the store pointed to before.
    platform::PreferencesStore::instance().setFilePath(m_prefs.filePath(QStringLiteral("prefs.json")));
    platform::PreferencesStore::instance().clear();
    // The record store does not notice changes made directly in the preferences until it is told
    // to reload. Without this call a test could still see the record of the test before it.
    UserLocalStore::instance().reload();
    signInAs(QStringLiteral("13800000000"));
    m_hostCalls.clear();
    // Notes the call before answering it, and answers every method alike with code 200, so the
    // calling code goes on as if the host had done its part.
    m_host->setMethodCallHandler([this](engine::MethodCall call, engine::Reply reply) {
        m_hostCalls << qMakePair(call.method, call.arguments.toMap());
        reply(engine::MethodResult::success(QVariantMap{{QStringLiteral("code"), 200}}));
    });
    m_pages = std::make_unique<testsupport::FakeWebPages>();
    AreaConfig config;
    // The configured address already has a query. The page test can therefore see that the added
    // parameters join "channel" instead of replacing it. m_pages must exist by now, since it
    // supplies the address.
    config.values.insert(QStringLiteral("cloud_print_url"),
                         m_pages->url(testsupport::FakeWebPages::kBridgePage) + QStringLiteral("?channel=demo"));
    AreaLbsManager::instance().config = config;
    AreaLbsManager::instance().areaNo = QStringLiteral("310000");
    CommonToast::followNotices();
    m_window = std::make_unique<QWidget>();
    m_window->resize(kit::ScreenUtil::kDesignSize);
    // Made without a parent; adding it to the window's layout below hands it to the window, which
    // deletes it.
    m_navigator = new kit::Navigator();
    (new QVBoxLayout(m_window.get()))->setContentsMargins(0, 0, 0, 0);
    m_window->layout()->addWidget(m_navigator);
    m_windowScope.emplace(m_window.get());
    m_navigator->setRoutes(AppPages::routes());
    Global::navigatorKey().attach(m_navigator);
    // A bare page at the bottom of the stack. It is what the tests find when the entry opens
    // nothing or a page is popped, and it is the first of the two pages counted once the print
    // page is open.
    m_navigator->push(new QWidget, QStringLiteral("/start"));
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

// The window goes first and takes the navigator, its pages and their web views with it, while the
// login state, the fake server and the test configuration they use are still there. Resetting
// m_pages earlier would leave a live view without its server.
void TestCloudPrint::cleanup()
{
    m_window.reset();
    m_windowScope.reset();
    nastest::resetUiProcessState();
    m_login.restart();
    m_pages.reset();
    m_testServers.reset();
}

// Takes one user's record through its states in turn: absent, false, true, the text "true", and a
// value of the wrong type. Each step starts from what the one before left, so the order matters.
void TestCloudPrint::agreementRecord()
{
    UserLocalStore &store = UserLocalStore::instance();
    // First use: the record is made and the default written into it.
    QCOMPARE(store.readValue(user(), UserLocalStore::kPrintProtoAgreed, false), std::optional<bool>(false));
    // Compares the whole object, so the first read must have written this one key and nothing
    // beside it.
    QCOMPARE(QJsonDocument::fromJson(stored(QStringLiteral("13800000000"))->toUtf8()).toVariant().toMap(),
             (QVariantMap{{QStringLiteral("printProtoAgreed"), false}}));
    // The result tells whether the write changed the record, not which value it holds: true over
    // false gives true, the same write again gives false, and the read that follows still finds
    // true.
    QCOMPARE(store.writeKValue(user(), UserLocalStore::kPrintProtoAgreed, true), std::optional<bool>(true));
    QCOMPARE(store.writeKValue(user(), UserLocalStore::kPrintProtoAgreed, true), std::optional<bool>(false));
    QCOMPARE(store.readValue(user(), UserLocalStore::kPrintProtoAgreed, false), std::optional<bool>(true));

    // A text "true" counts; the stored text stays until the next write.
    const QString key = UserLocalStore::preferencesKey(QStringLiteral("13800000000"));
    // Written past UserLocalStore, so the reload() below is needed before the store can see it.
    platform::PreferencesStore::instance().setString(key, QStringLiteral("{\"printProtoAgreed\":\"true\"}"));
    store.reload();
    QCOMPARE(store.readValue(user(), UserLocalStore::kPrintProtoAgreed, false), std::optional<bool>(true));
    QCOMPARE(*stored(QStringLiteral("13800000000")), QStringLiteral("{\"printProtoAgreed\":\"true\"}"));
    // Anything else is replaced by the default.
    platform::PreferencesStore::instance().setString(key, QStringLiteral("{\"printProtoAgreed\":7}"));
    store.reload();
    // 7 is neither a boolean nor the text "true", so the read gives the default, and the next
    // check finds that default written in place of the 7.
    QCOMPARE(store.readValue(user(), UserLocalStore::kPrintProtoAgreed, false), std::optional<bool>(false));
    QVERIFY(stored(QStringLiteral("13800000000"))->contains(QStringLiteral("false")));
    // Pins the key's form: a fixed prefix, then the digest of the mobile with a fixed ending. If
    // either changed, records already stored would no longer be found and their users would be
    // asked again.
    QCOMPARE(key, QStringLiteral("nas_user_store_") + md5(QStringLiteral("13800000000$Kovi")));
}

void TestCloudPrint::agreementIsPerUser()
{
    UserLocalStore &store = UserLocalStore::instance();
    QCOMPARE(store.writeKValue(user(), UserLocalStore::kPrintProtoAgreed, true), std::optional<bool>(true));
    // Another user on the same phone, without a reload in between, has not agreed.
    signInAs(QStringLiteral("13900000000"));
    QCOMPARE(store.readValue(user(), UserLocalStore::kPrintProtoAgreed, false), std::optional<bool>(false));
    signInAs(QStringLiteral("13800000000"));
    // The first user's true must have survived the default that was written for the second user in
    // between.
    QCOMPARE(store.readValue(user(), UserLocalStore::kPrintProtoAgreed, false), std::optional<bool>(true));
}

// A text that is not valid JSON is treated differently from a missing record. Neither the read's
// default nor a write may replace it; both answer with no value, and the text stays as it was.
void TestCloudPrint::unreadableRecordIsLeftAlone()
{
    const QString key = UserLocalStore::preferencesKey(QStringLiteral("13800000000"));
    platform::PreferencesStore::instance().setString(key, QStringLiteral("[1,2"));
    UserLocalStore::instance().reload();
    QCOMPARE(UserLocalStore::instance().readValue(user(), UserLocalStore::kPrintProtoAgreed, false), std::nullopt);
    QCOMPARE(UserLocalStore::instance().writeKValue(user(), UserLocalStore::kPrintProtoAgreed, true), std::nullopt);
    QCOMPARE(*stored(QStringLiteral("13800000000")), QStringLiteral("[1,2"));
    // The entry then does nothing.
    bool done = false;
    // The continuation sets done when the entry has run to its end. Looking at the route before
    // that would prove nothing, since a page could still be on its way.
    auto running = openCloudPrint(user()).then([&done] { done = true; });
    QTRY_VERIFY(done);
    QCOMPARE(m_navigator->currentRoute().name, QStringLiteral("/start"));
}

void TestCloudPrint::printAddress()
{
    // The input holds three cases at once: a value with an encoded "&" that must survive, and an
    // old gid and an old tp_flag that must be replaced.
    const QUrl address(CloudPrintManager::appendGid(
        QStringLiteral("https://print.example.com/h5/index?channel=a%26b&gid=old&tp_flag=x"), QStringLiteral("138")));
    const QUrlQuery query(address);
    // Had the address been decoded and put together again without encoding, a%26b would have split
    // at the "&" and channel would read just "a".
    QCOMPARE(query.queryItemValue(QStringLiteral("channel"), QUrl::FullyDecoded), QStringLiteral("a&b"));
    // Asking for all values of the name shows that the old one was replaced and that no second one
    // was appended beside it.
    QCOMPARE(query.allQueryItemValues(QStringLiteral("tp_flag")), QStringList{QStringLiteral("qelmarvox")});
    const QString m = md5(QStringLiteral("138"));
    // The gid is two digests in a row: that of the mobile, then that of the flag, a colon and the
    // first digest. That makes 32 + 32 = 64 characters, the length checked for the empty mobile
    // below.
    QCOMPARE(query.allQueryItemValues(QStringLiteral("gid")), QStringList{m + md5(QStringLiteral("qelmarvox:") + m)});
    // Without a mobile the identity is made from the empty text.
    const QUrlQuery anonymous(QUrl(CloudPrintManager::appendGid(QStringLiteral("https://p.example.com/"), QString())));
    QCOMPARE(anonymous.queryItemValue(QStringLiteral("gid")),
             md5(QString()) + md5(QStringLiteral("qelmarvox:") + md5(QString())));
    QCOMPARE(anonymous.queryItemValue(QStringLiteral("gid")).size(), 64);
    // An address that cannot be parsed opens as configured.
    QCOMPARE(CloudPrintManager::appendGid(QStringLiteral("no address"), QStringLiteral("138")),
             QStringLiteral("no address"));
}

void TestCloudPrint::paymentAddresses_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("handled");  // what the host is handed ("" for no payment app)
    QTest::newRow("alipays: return scheme swapped")
        << "alipays://platformapi/startapp?saId=10000007&qrcode=alipays%3A%2F%2Fpay"
        << "alipays://platformapi/startapp?saId=10000007&qrcode=nimVara://pay";
    QTest::newRow("alipay prefix without s://") << "alipay://platformapi?x=alipays"
                                                << "alipay://platformapi?x=nimVara";
    // %3F becomes a second "?" once decoded. The expected text is simply the decoded input, so the
    // link must come back with its content untouched.
    QTest::newRow("a second question mark: unchanged") << "alipays://platformapi/startapp?a=1%3Fb%3D2"
                                                       << "alipays://platformapi/startapp?a=1?b=2";
    QTest::newRow("weixin: as it is") << "weixin://wap/pay?prepayid=1"
                                      << "weixin://wap/pay?prepayid=1";
    QTest::newRow("web page: no payment app") << "https://print.example.com/pay"
                                              << "";
}

// Whether the address belongs to a payment app must agree with whether the row expects something
// to be handed over. Only the alipay kind then goes through the rewriting; a weixin link is
// compared as it came in.
void TestCloudPrint::paymentAddresses()
{
    QFETCH(QString, url);
    QFETCH(QString, handled);
    QCOMPARE(CloudPrintUrlHandler::isPaymentAppUrl(url), !handled.isEmpty());
    if (handled.isEmpty())
        return;
    const QString out = CloudPrintUrlHandler::isAlipayUrl(url)
                            ? CloudPrintUrlHandler::handleAlipaySchemaUrl(url, HostApp::nasDemo)
                            : url;
    // Decoded before comparing, so the check does not depend on which characters the rewriting
    // chose to encode.
    QCOMPARE(QUrl::fromPercentEncoding(out.toUtf8()), handled);
}

void TestCloudPrint::introOnceThenPrintPage()
{
    // WeChat Pay's H5 page gets the host's return address once; an address that has it is kept.
    const QString wx = QStringLiteral("https://wx.tenpay.com/cgi-bin/pay?prepay_id=1&redirect_url=old");
    // The address already has a redirect_url, which must give way to the host's own while
    // prepay_id is kept.
    const QString rewritten = CloudPrintUrlHandler::handleWXpayHttpUrl(wx, HostApp::nasDemo);
    QCOMPARE(QUrlQuery(QUrl(rewritten)).queryItemValue(QStringLiteral("redirect_url"), QUrl::FullyDecoded),
             CloudPrintUrlHandler::wxPayReturnAddress(HostApp::nasDemo));
    QCOMPARE(QUrlQuery(QUrl(rewritten)).queryItemValue(QStringLiteral("prepay_id")), QStringLiteral("1"));
    QCOMPARE(CloudPrintUrlHandler::handleWXpayHttpUrl(rewritten, HostApp::nasDemo), rewritten);

    bool done = false;
    auto running = openCloudPrint(user()).then([&done] { done = true; });
    CloudPrintIntroPage *intro = nullptr;
    // The assignment inside the check is repeated at each try, so intro is set as soon as the page
    // on top is the introduction.
    QTRY_VERIFY((intro = qobject_cast<CloudPrintIntroPage *>(m_navigator->currentWidget())));
    // Unticked, the button does nothing.
    auto *box = intro->findChild<QWidget *>(QStringLiteral("consentCheckBox"));
    // The box starts ticked, as introKeepsToItsUser() also relies on. This first click takes the
    // tick away, and the same click further down puts it back.
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(4, 4));
    QVERIFY(!intro->agreed());
    QTest::mouseClick(intro->findChild<QWidget *>(QStringLiteral("printAgreeButton")), Qt::LeftButton);
    QCOMPARE(m_navigator->currentWidget(), intro);
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(4, 4));
    QTest::mouseClick(intro->findChild<QWidget *>(QStringLiteral("printAgreeButton")), Qt::LeftButton);
    CommonWebView *web = nullptr;
    QTRY_VERIFY((web = m_navigator->currentWidget()->findChild<CommonWebView *>()));
    // The print page took the introduction's place.
    QCOMPARE(m_navigator->depth(), 2);
    QVERIFY(loaded(web->webView(), QString::fromLatin1(testsupport::FakeWebPages::kBridgePage)));
    const QUrlQuery query(web->webView()->url());
    QCOMPARE(query.queryItemValue(QStringLiteral("tp_flag")), QStringLiteral("qelmarvox"));
    QCOMPARE(query.queryItemValue(QStringLiteral("channel")), QStringLiteral("demo"));
    // The list holds the server of the configured print address and no other.
    QCOMPARE(web->origins(), QStringList{m_pages->server().baseUrl().toString()});
    QTRY_VERIFY(done);
    QCOMPARE(UserLocalStore::instance().readValue(user(), UserLocalStore::kPrintProtoAgreed, false),
             std::optional<bool>(true));

    // Agreed: the entry opens the print page at once.
    m_navigator->pop();
    QTRY_COMPARE(m_navigator->currentRoute().name, QStringLiteral("/start"));
    auto running2 = openCloudPrint(user()).then([] {});
    QTRY_VERIFY(m_navigator->currentWidget()->findChild<CommonWebView *>());
    // Means something only after the web view has been found: by then the entry has opened its
    // page, and that page is not the introduction.
    QVERIFY(!m_navigator->currentWidget()->findChild<CloudPrintIntroPage *>());
    m_navigator->pop();
    // Another user is asked again.
    signInAs(QStringLiteral("13900000000"));
    auto running3 = openCloudPrint(user()).then([] {});
    QTRY_VERIFY(qobject_cast<CloudPrintIntroPage *>(m_navigator->currentWidget()));
}

void TestCloudPrint::paymentLinkReachesTheHost()
{
    // The agreement is recorded beforehand, so the entry goes straight to the print page.
    UserLocalStore::instance().writeKValue(user(), UserLocalStore::kPrintProtoAgreed, true);
    auto running = openCloudPrint(user()).then([] {});
    CommonWebView *web = nullptr;
    QTRY_VERIFY((web = m_navigator->currentWidget()->findChild<CommonWebView *>()));
    QVERIFY(loaded(web->webView(), QString::fromLatin1(testsupport::FakeWebPages::kBridgePage)));
    // The page's navigation rule, as the print page asks it for a payment link.
    const QUrl payment(QStringLiteral("alipays://platformapi/startapp?appId=20000067&return=alipays%3A%2F%2Fback"));
    // The rule is called directly instead of following a link in the page. True means that it took
    // the link over; the host hears of it later through the channel, which is why the next line
    // waits.
    QVERIFY(CloudPrintManager::handleNavigation(web->webView()->page(), payment));
    QTRY_VERIFY_WITH_TIMEOUT(!m_hostCalls.isEmpty(), kLoad);
    QCOMPARE(m_hostCalls.first().first, QStringLiteral("open_schema_app"));
    const QString handed = m_hostCalls.first().second.value(QStringLiteral("url")).toString();
    QVERIFY2(QUrl::fromPercentEncoding(handed.toUtf8()).contains(QStringLiteral("return=nimVara://back")),
             qPrintable(handed));
    // The print page stays.
    QCOMPARE(web->webView()->url().path(), QString::fromLatin1(testsupport::FakeWebPages::kBridgePage));
}

// The introduction was opened for one user; once they signed out and the next one signed in, its
// button records no agreement for the next user and opens nothing.
void TestCloudPrint::introKeepsToItsUser()
{
    auto running = openCloudPrint(user()).then([] {});
    CloudPrintIntroPage *intro = nullptr;
    QTRY_VERIFY((intro = qobject_cast<CloudPrintIntroPage *>(m_navigator->currentWidget())));
    // Consent is already given at this point, so a missing tick cannot be the reason why the
    // button does nothing below.
    QVERIFY(intro->agreed());
    m_login.restart();
    signInAs(QStringLiteral("13900000000"));
    QTest::mouseClick(intro->findChild<QWidget *>(QStringLiteral("printAgreeButton")), Qt::LeftButton);
    // No value at all, rather than a stored false: the click must not even have made a record for
    // the second user.
    QCOMPARE(stored(QStringLiteral("13900000000")), std::nullopt);
    QCOMPARE(m_navigator->currentWidget(), intro);
}

QTEST_MAIN(TestCloudPrint)
#include "tst_cloud_print.moc"
