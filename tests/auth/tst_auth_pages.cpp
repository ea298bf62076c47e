// The login and activation pages in a phone-sized offscreen window, driven by clicks and typing,
// with the activation answered by the fake account service.

#include "auth_fixture.h"

#include "../widgets/widget_fixture.h"

#include <http/internal/http_transport.h>
#include <widget/loading/common_toast.h>
#include <widget/loading/custom_loading.h>
#include <auth/internal/page/account_verification_page.h>
#include <auth/page/check_box_widget.h>
#include <auth/page/login_page.h>
#include <auth/internal/page/verification_code_notifier.h>
#include <widget/appbar/transparent_app_bar.h>
#include "tests/support/event_barrier.h"

#include <kit/screen_util.h>

#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using Role = testsupport::FakeOperator::Role;

namespace {
// The "11 digits" row types this number and expects the page to show it as 138****0000.
const QString kMobile = QString::fromLatin1(testsupport::FakeAccountService::kDemoMobile);

// QVERIFY leaves only the function it stands in, so when a check fails here the test is marked
// failed but the caller still runs on past the click.
void click(QWidget *widget)
{
    QVERIFY(widget);
    // A widget added to a shown layout becomes visible on the next event-loop turn.
    QTRY_VERIFY2(widget->isVisible(), qPrintable(widget->objectName()));
    // The press and release are delivered before this returns, so a caller may check at once
    // whatever the page changes directly in its click handler.
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
}
}  // namespace

// Each test gets a new fixture and a new window from init(), while the host connection and the
// event recording last for the whole run. A test first sets the login state, by signedInAs() or a
// pushed sign-in, then opens a page with showPage() and presses its widgets by object name.
// Results are read from the page, the last toast, the recorded events and the requests the fake
// servers counted.
class TestAuthPages : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void loginNeedsConsentAndElevenDigits_data();
    void loginNeedsConsentAndElevenDigits();
    void loginRefusedByStatus_data();
    void loginRefusedByStatus();
    void failedLoginKeepsThePage();
    void movedAccountLogoutKeepsLoginToasts();
    void consentOnLeftoverPageWhileNextSignInStarts_data();
    void consentOnLeftoverPageWhileNextSignInStarts();
    void activationTitlePosition();
    void activationInputRules();
    void activationServerCodes_data();
    void activationServerCodes();
    void codeButtonCountsDown();
    void codeRequestFailureStopsCountdown();
    void codeRequestEndsWithThePage();
    void teardownStopsServersBeforeServices();

private:
    // Made once for the run, so its replies pile up across tests; a test that counts them takes
    // the size beforehand and compares against that.
    std::unique_ptr<HostConnection> m_conn;
    // New for each test, which is why tests may compare request counts with absolute numbers such
    // as 0 or 1.
    std::unique_ptr<SignInFixture> m_fx;
    // Owns the window the pages are children of, and must go before m_fx.
    std::unique_ptr<WindowFixture> m_window;
    // Names of the events AuthBloc has received since the last clear, in order of arrival.
    QStringList m_events;

    template <typename Page>
    Page *showPage();
    // Fills the login state directly, with no sign-in and no access token. Call it before
    // showPage(), so the page is built with this mobile.
    void signedInAs(const QString &mobile);
};

void TestAuthPages::initTestCase()
{
    m_conn = std::make_unique<HostConnection>();
    // Connected once for the run, so init() only has to empty the list; connecting there would
    // record each event several times.
    connect(&AuthBloc::get(), &AuthBloc::eventReceived, this, [this](const QString &name) { m_events << name; });
}

void TestAuthPages::init()
{
    m_fx = std::make_unique<SignInFixture>();
    m_window = std::make_unique<WindowFixture>();
    m_events.clear();
    // The interval is static and outlives a test: codeButtonCountsDown sets it to 5 ms, and
    // without this reset later tests would count down at that speed.
    VerificationCodeNotifier::setTickIntervalMs(1000);
}

void TestAuthPages::cleanup()
{
    // A test may end with the loading overlay still up, as the "11 digits" login row can, and the
    // next test checks whether it is shown.
    CustomLoading::dismiss();
    // The pages die with the window, so they go while the services and servers they talk to still
    // exist. In the teardown test m_fx is already empty here, and resetting it again does nothing.
    m_window.reset();
    m_fx.reset();
}

template <typename Page>
Page *TestAuthPages::showPage()
{
    // The window owns the page, so tests do not delete it, except where ending the page early is
    // what they test.
    auto *page = new Page(m_window->window.get());
    page->setGeometry(m_window->window->rect());
    page->show();
    QCoreApplication::sendPostedEvents();  // laid out
    return page;
}

void TestAuthPages::signedInAs(const QString &mobile)
{
    // The page falls back to the remembered mobile; the earlier rows' must not leak into this one.
    SignInFixture::rememberMobile(QString());
    AuthInfo info;
    info.mobile = mobile;
    info.areaNo = QStringLiteral("110000");
    // Sends the account's requests to the fake control server, where the tests script and count
    // them.
    info.driveUrl = m_fx->op.baseUrl(Role::Control);
    AuthRepository::instance().setAuthInfo(info);
}

void TestAuthPages::loginNeedsConsentAndElevenDigits_data()
{
    QTest::addColumn<QString>("mobile");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("starts");
    // Only a number of exactly 11 digits is masked and starts a login; the rows of 10 and 12 sit
    // on either side of that limit and are shown as they are.
    QTest::newRow("11 digits") << kMobile << "138****0000" << true;
    QTest::newRow("10 digits") << "1380000000"
                               << "1380000000" << false;
    QTest::newRow("12 digits") << "138000000001"
                               << "138000000001" << false;
    QTest::newRow("empty") << ""
                           << "" << false;
}

void TestAuthPages::loginNeedsConsentAndElevenDigits()
{
    QFETCH(QString, mobile);
    QFETCH(QString, shown);
    QFETCH(bool, starts);
    signedInAs(mobile);
    auto *page = showPage<LoginPage>();
    QCOMPARE(findNamed<QLabel>(page, "loginMobile")->text(), shown);
    auto *button = findNamed<QPushButton>(page, "loginButton");
    QVERIFY(button->styleSheet().contains(QStringLiteral("#DDDDDD")));
    // Consent is not given yet, so even the valid number must not start a login.
    click(button);
    QCoreApplication::processEvents();  // a login event would be on its way by now
    QVERIFY(m_events.isEmpty());

    // Tick, untick, tick: the button follows the box.
    auto *box = findNamed<CheckBoxWidget>(page, "consentCheckBox");
    click(box);
    QVERIFY(button->styleSheet().contains(QStringLiteral("#3FC7FF")));
    click(box);
    QVERIFY(button->styleSheet().contains(QStringLiteral("#DDDDDD")));
    click(box);
    QVERIFY(page->consentChecked());
    // The number's length goes into the name (11, 10, 12 or 0), so the rows do not overwrite each
    // other's picture.
    m_window->screenshot(QStringLiteral("login_page_") + QString::number(mobile.size()));
    click(button);
    // Checked with no event-loop turn in between: the overlay has to come up within the click
    // itself, while the login event may arrive later.
    QCOMPARE(CustomLoading::isShow(), starts);
    if (starts) {
        QTRY_VERIFY(m_events.contains(QStringLiteral("AuthLoginEvent")));
    } else {
        // Nothing can be waited for when no event is expected, so one turn of the loop gives a
        // wrongly queued event the chance to show up.
        QCoreApplication::processEvents();
        QVERIFY(!m_events.contains(QStringLiteral("AuthLoginEvent")));
    }
}

void TestAuthPages::loginRefusedByStatus_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("toast");
    QTest::newRow("5") << 5 << "您的账号已停机，暂停访问客户端";
    QTest::newRow("6") << 6 << "移机中，暂无法登录";
    QTest::newRow("7") << 7 << "您的账号已注销，暂停访问客户端";
}

void TestAuthPages::loginRefusedByStatus()
{
    QFETCH(int, status);
    QFETCH(QString, toast);
    signedInAs(kMobile);
    AuthRepository::instance().setUserStatus(status);
    auto *page = showPage<LoginPage>();
    // Status 6 is the one row that already shows a toast when the page opens, and its text differs
    // from the one shown on the press below.
    if (status == 6)
        QCOMPARE(CommonToast::lastMessage(), QStringLiteral("移机中，暂不支持使用"));
    // With consent given and a valid number, the status is the only reason left for the refusal.
    click(findNamed<CheckBoxWidget>(page, "consentCheckBox"));
    click(findNamed<QPushButton>(page, "loginButton"));
    QCOMPARE(CommonToast::lastMessage(), toast);
    QCoreApplication::processEvents();
    QVERIFY(m_events.isEmpty());
}

void TestAuthPages::failedLoginKeepsThePage()
{
    signedInAs(kMobile);  // no access token: the login cannot succeed
    auto *page = showPage<LoginPage>();
    click(findNamed<CheckBoxWidget>(page, "consentCheckBox"));
    click(findNamed<QPushButton>(page, "loginButton"));
    QVERIFY(m_fx->waitForState(AuthBasicState::Kind::LoginFailed));
    // Retried because the state can be seen before the page has reacted to it.
    QTRY_COMPARE(CommonToast::lastMessage(), QStringLiteral("登录失败"));
    QVERIFY(!CustomLoading::isShow());
    QVERIFY(page->isVisible());
    QVERIFY(page->consentChecked());
}

void TestAuthPages::movedAccountLogoutKeepsLoginToasts()
{
    const QString password = QString::fromLatin1(testsupport::FakeAccountService::kDemoPassword);
    // After the logout the page has no login state to take a number from; the remembered one keeps
    // the press from being refused for its length.
    SignInFixture::rememberMobile(kMobile);
    m_conn->pushAuth(SignInFixture::pwdAuth(kMobile, password));
    QVERIFY(m_fx->waitForState(AuthBasicState::Kind::Logined));
    // The server says the NAS is moving: 937 ends the session.
    m_fx->op.scriptEnvelope(Role::Control, QStringLiteral("/nas/user/status"), 937);
    QCOMPARE(awaitTask(AuthManager::fetchUserStatus(&AuthRepository::instance().current())).code, 937);
    QVERIFY(m_fx->waitForState(AuthBasicState::Kind::UnLogin));
    QTRY_VERIFY(!AuthRepository::instance().isLogin());
    // The status outlives the logout: 937 has become user status 6, and the login page opened next
    // reads it from the repository.
    QCOMPARE(AuthRepository::instance().userStatus(), std::optional<int>(6));

    // The login page the logout leads to still tells the user why.
    auto *page = showPage<LoginPage>();
    QCOMPARE(CommonToast::lastMessage(), QStringLiteral("移机中，暂不支持使用"));
    // Drops what the first sign-in and the logout recorded, so that the check at the end sees only
    // the press.
    m_events.clear();
    click(findNamed<CheckBoxWidget>(page, "consentCheckBox"));
    click(findNamed<QPushButton>(page, "loginButton"));
    QCOMPARE(CommonToast::lastMessage(), QStringLiteral("移机中，暂无法登录"));
    QCoreApplication::processEvents();
    QVERIFY(!m_events.contains(QStringLiteral("AuthLoginEvent")));
}

// Both rows stop the host's sign-in at a request, one earlier and one later, because the press
// must be harmless at either point.
void TestAuthPages::consentOnLeftoverPageWhileNextSignInStarts_data()
{
    // The step of the next sign-in that is held at the server while the user presses.
    QTest::addColumn<QString>("heldPath");
    QTest::newRow("before its login state is made") << "/nas/user/login";
    QTest::newRow("its login state made, before its consent") << "/nas/user/status";
}

void TestAuthPages::consentOnLeftoverPageWhileNextSignInStarts()
{
    QFETCH(QString, heldPath);
    const QString password = QString::fromLatin1(testsupport::FakeAccountService::kDemoPassword);
    SignInFixture::rememberMobile(kMobile);
    m_conn->pushAuth(SignInFixture::pwdAuth(kMobile, password));
    QVERIFY(m_fx->waitForState(AuthBasicState::Kind::Logined));
    AuthBloc::get().add(AuthLogoutEvent{true});
    QVERIFY(m_fx->waitForState(AuthBasicState::Kind::UnLogin));

    // The login page the logout left, with the consent given.
    auto *page = showPage<LoginPage>();
    click(findNamed<CheckBoxWidget>(page, "consentCheckBox"));
    // The host starts the next sign-in, which waits at one step.
    auto gate = std::make_shared<testsupport::AnswerGate>();
    m_fx->op.control().holdAnswers(heldPath, gate);
    // The first sign-in already asked for this path, so the wait below is for one request more
    // than this count, not for the first one.
    const int heldBefore = m_fx->op.control().requestCount(heldPath);  // the first sign-in's
    const int repliesBefore = m_conn->replies(QStringLiteral("auth")).size();
    m_conn->pushAuth(SignInFixture::pwdAuth(kMobile, password));
    // Once the request has reached the server the sign-in is known to be stopped at the chosen
    // step; pressing earlier would test an undefined moment.
    QVERIFY(m_fx->op.control().waitForRequests(heldBefore + 1, heldPath));
    // From here on the order holds only requests sent after the hold, which is what the press is
    // judged by.
    m_fx->op.clearRequestOrder();
    const int albumLinesBefore = allLogText().count(QStringLiteral("getAlbumClassifyToken"));

    m_events.clear();
    click(findNamed<QPushButton>(page, "loginButton"));
    QTRY_VERIFY(m_events.contains(QStringLiteral("AuthLoginEvent")));
    // The press fails on its own while the held sign-in is still unanswered.
    QVERIFY(m_fx->waitForState(AuthBasicState::Kind::LoginFailed));
    QVERIFY(!CustomLoading::isShow());
    // The press sent nothing, not even a request without a server, and left the running
    // sign-in's answer to the host alone.
    QVERIFY(testsupport::roundTrip(m_fx->op.control()));
    QStringList order = m_fx->op.requestOrder();
    order.removeAll(QStringLiteral("control GET ") + testsupport::kBarrierPath);
    QVERIFY2(order.isEmpty(), qPrintable(order.join(QStringLiteral(", "))));
    // A request tried without a server address never reaches the fake server, so it would be
    // missing from the order; its log line would still raise this count.
    QCOMPARE(allLogText().count(QStringLiteral("getAlbumClassifyToken")), albumLinesBefore);
    QCOMPARE(m_conn->replies(QStringLiteral("auth")).size(), repliesBefore);

    // The sign-in the host started goes on and ends as it would have without the press.
    gate->open();
    QVERIFY(m_fx->waitForState(AuthBasicState::Kind::Logined));
    // Exactly one more reply: the host gets one answer for its sign-in and none for the press.
    QTRY_COMPARE(m_conn->replies(QStringLiteral("auth")).size(), repliesBefore + 1);
    QCOMPARE(m_conn->replies(QStringLiteral("auth")).last().value(QStringLiteral("code")).toInt(), 200);
    QVERIFY(AuthRepository::instance().isLogin());
}

void TestAuthPages::activationTitlePosition()
{
    signedInAs(kMobile);
    auto *page = showPage<AccountVerificationPage>();
    auto *title = findNamed<QLabel>(page, "activationTitle");
    auto *bar = page->findChild<TransparentAppBar *>();
    QVERIFY(title && bar);
    QTRY_VERIFY(title->isVisible());
    // The lower edge of the app bar in page coordinates; the title is expected 30_w below it and
    // 30_w from the left.
    const int body = bar->mapTo(page, QPoint(0, bar->height())).y();
    QCOMPARE(title->mapTo(page, QPoint(0, 0)), QPoint(30_w, body + 30_w));
    // And the text itself: its first dark pixel starts at 30, not at the page's edge.
    const QImage shot = page->grab().toImage();
    // The grabbed image is in device pixels and the widget positions are logical ones: at a ratio
    // of 2, logical x 30 is read from pixel 60.
    const qreal ratio = shot.devicePixelRatio();
    const QRect box(title->mapTo(page, QPoint(0, 0)), title->size());
    // Stays at INT_MAX when no dark pixel is found, which then fails the upper bound below instead
    // of passing unnoticed.
    int left = INT_MAX;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = 0; x <= box.right(); ++x)
            if (qGray(shot.pixel(int(x * ratio), int(y * ratio))) < 96)
                left = std::min(left, x);
    // The 4 pixels of slack leave room for the blank space a glyph has before its first stroke.
    QVERIFY2(left >= 30_w && left <= 30_w + 4, qPrintable(QString::number(left)));
    m_window->screenshot(QStringLiteral("activation_page"));
}

void TestAuthPages::activationInputRules()
{
    signedInAs(kMobile);
    auto *page = showPage<AccountVerificationPage>();
    auto *code = findNamed<QLineEdit>(page, "codeField");
    auto *password = findNamed<QLineEdit>(page, "passwordField");
    auto *button = findNamed<QPushButton>(page, "activateButton");
    auto *rule = findNamed<QLabel>(page, "passwordRule");
    QVERIFY(!findNamed<QWidget>(page, "codeError")->isVisible());
    QVERIFY(!findNamed<QWidget>(page, "passwordVisible")->isVisible());

    // Empty fields: nothing is sent, nothing is shown; the grey button still takes the tap.
    click(button);
    // Without the round trip the count of 0 could be read before a wrongly sent request had
    // arrived.
    QVERIFY(testsupport::roundTrip(m_fx->op.control()));
    QCOMPARE(m_fx->op.control().requestCount(QStringLiteral("/nas/user/register")), 0);
    QVERIFY(!findNamed<QWidget>(page, "codeError")->isVisible());

    QTest::keyClicks(code, QStringLiteral("12345"));
    QTest::keyClicks(password, QStringLiteral("Abc#1234"));
    QVERIFY(findNamed<QWidget>(page, "passwordVisible")->isVisible());
    QVERIFY(findNamed<QWidget>(page, "passwordClear")->isVisible());
    QVERIFY(button->styleSheet().contains(QStringLiteral("#3FC7FF")));
    QCOMPARE(password->echoMode(), QLineEdit::Password);
    click(findNamed<QToolButton>(page, "passwordVisible"));
    QCOMPARE(password->echoMode(), QLineEdit::Normal);

    click(button);  // a 5-digit code
    QVERIFY(findNamed<QWidget>(page, "codeError")->isVisible());
    QCOMPARE(m_fx->op.control().requestCount(QStringLiteral("/nas/user/register")), 0);
    m_window->screenshot(QStringLiteral("activation_code_error"));
    // The sixth digit takes the error away while typing, with no new press of the button.
    QTest::keyClicks(code, QStringLiteral("6"));
    QVERIFY(!findNamed<QWidget>(page, "codeError")->isVisible());

    click(findNamed<QToolButton>(page, "passwordClear"));
    QVERIFY(password->text().isEmpty());
    QVERIFY(!findNamed<QWidget>(page, "passwordVisible")->isVisible());
    QVERIFY(button->styleSheet().contains(QStringLiteral("#DDDDDD")));
    QTest::keyClicks(password, QStringLiteral("Abc#123"));  // 7 characters
    // One character short of the eight accepted above: refused on the page, so neither the key nor
    // the register request goes out.
    click(button);
    QVERIFY(page->ruleError());
    QVERIFY(rule->styleSheet().contains(QStringLiteral("#DB5454")));
    // The eighth character turns the rule from the error colour to the blue one at once.
    QTest::keyClicks(password, QStringLiteral("4"));
    QVERIFY(rule->styleSheet().contains(QStringLiteral("#018FFF")));
    QCOMPARE(m_fx->op.control().requestCount(QStringLiteral("/nas/user/register")), 0);
    QCOMPARE(m_fx->op.control().requestCount(QStringLiteral("/nas/user/key")), 0);
}

void TestAuthPages::activationServerCodes_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("toast");
    QTest::addColumn<bool>("codeError");
    QTest::addColumn<bool>("ruleError");
    QTest::newRow("200 real activation") << 200 << "" << false << false;
    QTest::newRow("930") << 930 << "" << true << false;
    QTest::newRow("931") << 931 << "" << false << true;
    QTest::newRow("906") << 906 << "验证码请求频繁" << false << false;
    QTest::newRow("1011") << 1011 << "验证码已过期" << false << false;
    QTest::newRow("920") << 920 << "您已激活，请勿重复提交" << false << false;
    QTest::newRow("1012") << 1012 << "验证码错误" << false << false;
    QTest::newRow("500") << 500 << "服务器异常，激活失败" << false << false;
    // -100 is a mark of this test, not a server code: it makes the key request answer 500, so the
    // activation ends before the register request.
    QTest::newRow("key refused") << -100 << "服务器异常，激活失败" << false << false;
}

void TestAuthPages::activationServerCodes()
{
    QFETCH(int, code);
    QFETCH(QString, toast);
    QFETCH(bool, codeError);
    QFETCH(bool, ruleError);
    // A copy is changed and put back: the account starts at status 1, and a successful activation
    // has to take it to 3.
    auto account = *m_fx->accounts.account(kMobile);
    account.status = 1;
    m_fx->accounts.putAccount(account);
    signedInAs(kMobile);
    const testsupport::LogLines logged;
    if (code == -100)
        m_fx->op.scriptEnvelope(Role::Control, QStringLiteral("/nas/user/key"), 500);
    else if (code != 200)
        m_fx->op.scriptEnvelope(Role::Control, QStringLiteral("/nas/user/register"), code);
    auto *page = showPage<AccountVerificationPage>();
    auto *codeButton = findNamed<QPushButton>(page, "codeButton");
    click(codeButton);
    // The toast may still be the last row's: wait for this row's code request to be answered.
    QVERIFY(m_fx->op.control().waitForRequests(1, QStringLiteral("/nas/user/send_register_code")));
    // The wait above only says the request has reached the server; an empty list says the client
    // is done with it too.
    QTRY_VERIFY(HttpTransport::liveRequests().isEmpty());
    QCOMPARE(CommonToast::lastMessage(), QStringLiteral("验证码已发送"));
    QTest::keyClicks(findNamed<QLineEdit>(page, "codeField"),
                     QString::fromLatin1(testsupport::FakeAccountService::kRegisterCode));
    QTest::keyClicks(findNamed<QLineEdit>(page, "passwordField"), QStringLiteral("New#Pass2024"));
    // Set up before the click, so the signal cannot be missed however soon it comes.
    QSignalSpy finished(page, &AccountVerificationPage::activationFinished);
    click(findNamed<QPushButton>(page, "activateButton"));
    QVERIFY(finished.wait(20000));
    // The refused key is reported with the code of the key request, 500; other rows report the
    // code they scripted, or 200.
    QCOMPARE(finished.first().first().toInt(), code == -100 ? 500 : code);
    QVERIFY(!CustomLoading::isShow());
    QVERIFY(!page->submitting());
    QCOMPARE(page->codeError(), codeError);
    QCOMPARE(page->ruleError(), ruleError);
    // Rows without a toast show their result in the field errors or by the login event, so the
    // last message is not compared.
    if (!toast.isEmpty())
        QCOMPARE(CommonToast::lastMessage(), toast);
    if (code == -100)
        QCOMPARE(m_fx->op.control().requestCount(QStringLiteral("/nas/user/register")), 0);
    if (code == 200) {
        // The service gets the password encrypted; reading it back equal shows that page and
        // service agree on the key and the cipher.
        QCOMPARE(m_fx->accounts.lastDecryptedPassword(), QStringLiteral("New#Pass2024"));
        QCOMPARE(m_fx->accounts.account(kMobile)->status, 3);
        QTRY_VERIFY(m_events.contains(QStringLiteral("AuthLoginEvent")));
    } else {
        QVERIFY(!m_events.contains(QStringLiteral("AuthLoginEvent")));
    }
    // The text-message code proves the phone: the request that carries it is logged without it
    // (its body is not logged, or its "code" field is masked). Only that request's record is read: a
    // clock's digits elsewhere in the log may spell any code.
    QCOMPARE(logged.requestBodies(QStringLiteral("/nas/user/send_register_code")).size(), 1);
    const QStringList bodies = logged.requestBodies(QStringLiteral("/nas/user/register"));
    QCOMPARE(bodies.size(), code == -100 ? 0 : 1);
    for (const QString &body : bodies) {
        QVERIFY2(body.isEmpty() || body.contains(QStringLiteral("\"code\":\"***\"")), qPrintable(body));
        QVERIFY2(!body.contains(QString::fromLatin1(testsupport::FakeAccountService::kRegisterCode)), qPrintable(body));
    }
}

void TestAuthPages::codeButtonCountsDown()
{
    // At 5 ms a tick, the count of 60 takes about 0.3 seconds instead of a minute.
    VerificationCodeNotifier::setTickIntervalMs(5);
    signedInAs(kMobile);
    auto *page = showPage<AccountVerificationPage>();
    auto *button = findNamed<QPushButton>(page, "codeButton");
    QCOMPARE(button->text(), QStringLiteral("获取验证码"));
    QStringList seen;
    connect(page->findChild<VerificationCodeNotifier *>(), &VerificationCodeNotifier::changed, this,
            [&] { seen << button->text(); });
    click(button);
    QCOMPARE(button->text(), QStringLiteral("重新获取(60s)"));
    QVERIFY(button->styleSheet().contains(QStringLiteral("0.4")));
    QTRY_COMPARE_WITH_TIMEOUT(button->text(), QStringLiteral("重新获取"), 20000);
    QVERIFY(!button->styleSheet().contains(QStringLiteral("0.4")));
    QVERIFY(seen.contains(QStringLiteral("重新获取(1s)")));
    QVERIFY(!seen.contains(QStringLiteral("重新获取(0s)")));
    // From 60s down to 1s makes 60 texts with a number; the closing text has no "s)" and is
    // filtered out, so a skipped or repeated second changes the size.
    QCOMPARE(seen.filter(QStringLiteral("s)")).size(), 60);
    // A tap while counting asks nothing.
    click(button);
    click(button);
    QTRY_COMPARE(m_fx->op.control().requestCount(QStringLiteral("/nas/user/send_register_code")), 2);
    QVERIFY(testsupport::roundTrip(m_fx->op.control()));
    QCOMPARE(m_fx->op.control().requestCount(QStringLiteral("/nas/user/send_register_code")), 2);
}

void TestAuthPages::codeRequestFailureStopsCountdown()
{
    // No mobile in the login state: the request is refused before it is sent.
    AuthRepository::instance().clear();
    auto *page = showPage<AccountVerificationPage>();
    auto *button = findNamed<QPushButton>(page, "codeButton");
    click(button);
    QTRY_COMPARE(CommonToast::lastMessage(), QStringLiteral("验证码获取失败，请稍后再试"));
    QCOMPARE(button->text(), QStringLiteral("重新获取"));
    QCOMPARE(m_fx->op.control().requestCount(QStringLiteral("/nas/user/send_register_code")), 0);
    // The user may ask again at once, and the count starts from 60 again.
    QStringList seen;
    connect(page->findChild<VerificationCodeNotifier *>(), &VerificationCodeNotifier::changed, this,
            [&] { seen << button->text(); });
    click(button);
    // Both texts are there right after the click: the refusal comes within the click and stops the
    // count before its first tick.
    QCOMPARE(seen, (QStringList{QStringLiteral("重新获取(60s)"), QStringLiteral("重新获取")}));
}

void TestAuthPages::codeRequestEndsWithThePage()
{
    signedInAs(kMobile);
    const QString path = QStringLiteral("/nas/user/send_register_code");
    auto gate = std::make_shared<testsupport::AnswerGate>();
    m_fx->op.control().holdAnswers(path, gate);
    auto *page = showPage<AccountVerificationPage>();
    click(findNamed<QPushButton>(page, "codeButton"));
    QVERIFY(m_fx->op.control().waitForRequests(1, path));
    // Exactly this request is open, so the empty list expected later is known to come from its
    // ending.
    QCOMPARE(HttpTransport::liveRequests(), QStringList{QStringLiteral("POST ") + path});
    // Kept to show that dropping the request is silent: a failure toast after the page is gone
    // would change it.
    const QString toast = CommonToast::lastMessage();

    // Deleted with its request still unanswered. A deleted child leaves its parent's list, so the
    // window does not delete it again in cleanup().
    delete page;
    // The server sees the client give up, and nothing of the request is left in the module.
    QTRY_VERIFY(gate->wasAbandoned());
    QTRY_VERIFY(HttpTransport::liveRequests().isEmpty());
    testsupport::settleEvents();
    QCOMPARE(CommonToast::lastMessage(), toast);
}

namespace {
// A request's head on a plain socket, read until the server answers or goes; from its own thread.
void postAndWait(int port, const QByteArray &path)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(quint16(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof addr) == 0) {
        // A complete request with an empty body, so the server can hand it to its handler without
        // waiting for more.
        const QByteArray head = "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\n\r\n";
        // MSG_NOSIGNAL turns a write to a closed connection into an error; otherwise SIGPIPE could
        // end the whole test program.
        if (::send(fd, head.constData(), size_t(head.size()), MSG_NOSIGNAL) == head.size()) {
            char buffer[4096];
            // The bytes are dropped; the loop ends when the server closes the connection (0) or on
            // an error (negative), and that return is what the client thread reports.
            while (::recv(fd, buffer, sizeof buffer, 0) > 0) {
            }
        }
    }
    ::close(fd);
}
}  // namespace

void TestAuthPages::teardownStopsServersBeforeServices()
{
    // A handler of the account service held inside the service (in the password cipher it calls)
    // while the fixture goes. It is let go when the service is destroyed or when the client sees
    // the server stop, whichever comes first; by then the service must still be there.
    struct Probe
    {
        std::mutex mutex;
        std::condition_variable changed;
        bool entered = false;
        bool released = false;
        bool serviceGone = false;
        bool clientDone = false;
        // Empty until the handler resumes, so "never resumed" can be told apart from "resumed with
        // the service still there".
        std::optional<bool> goneWhenResumed;
    };
    // Dies with the cipher, that is with the account service that holds it.
    struct GoneMark
    {
        std::shared_ptr<Probe> probe;
        ~GoneMark()
        {
            const std::lock_guard lock(probe->mutex);
            probe->serviceGone = true;
            probe->changed.notify_all();
        }
    };
    auto probe = std::make_shared<Probe>();
    // Built in place: a temporary GoneMark would set serviceGone in its own destructor, long
    // before the service goes.
    std::shared_ptr<GoneMark> mark(new GoneMark{probe});
    m_fx->accounts.setPasswordCipher([probe, mark](const QString &clear, const QString &) {
        // Held in locals: the closure itself may go while this waits.
        const std::shared_ptr<Probe> p = probe;
        const QString result = clear;
        std::unique_lock lock(p->mutex);
        p->entered = true;
        p->changed.notify_all();
        // The wait gives up the mutex while it sleeps, so the other threads can set their flags.
        p->changed.wait(lock, [&p] { return p->released; });
        p->goneWhenResumed = p->serviceGone;
        return result;
    });
    // Leaves the cipher as the only holder of the mark; with this reference kept, serviceGone
    // would stay false until the test ends.
    mark.reset();

    // The port is read here and copied in, so the thread never touches m_fx, which is reset while
    // it runs.
    std::thread client([probe, port = m_fx->op.control().port()] {
        postAndWait(port, "/nas/user/info");
        const std::lock_guard lock(probe->mutex);
        probe->clientDone = true;
        probe->changed.notify_all();
    });
    // The main thread is busy in the reset and cannot release the handler itself. In the right
    // order the server stops, clientDone is set and the handler resumes with serviceGone false; in
    // the wrong order serviceGone comes first and the handler records true.
    std::thread releaser([probe] {
        std::unique_lock lock(probe->mutex);
        probe->changed.wait(lock, [&probe] { return probe->serviceGone || probe->clientDone; });
        probe->released = true;
        probe->changed.notify_all();
    });
    {
        std::unique_lock lock(probe->mutex);
        // The reset must not start before the handler is inside the cipher, or there would be no
        // running handler to test.
        QVERIFY(probe->changed.wait_for(lock, std::chrono::seconds(20), [&probe] { return probe->entered; }));
    }

    m_fx.reset();
    client.join();
    releaser.join();
    QVERIFY(probe->goneWhenResumed.has_value());
    QVERIFY2(!*probe->goneWhenResumed, "the account service was destroyed while its handler ran");
}

// The class with Q_OBJECT is defined in a .cpp file, so the moc output has to be included after it
// for the test to build.
QTEST_MAIN(TestAuthPages)
#include "tst_auth_pages.moc"
