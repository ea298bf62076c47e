/*
 * Scripts account codes as control-server answers and checks what they leave behind: the stored
 * user status, alerts in a window, events of the auth bloc and calls to the host. A test usually
 * goes through answer(), which sends a client request and waits for its result, then reads the
 * alerts with notices() and the events with takeEvents(). The window, channel handler and event
 * connection are set up once and shared by the tests. The fixture and recorded lists are renewed
 * before each test, and cleanup() removes the dialog routes and clears the handler's static flag,
 * which would otherwise carry over.
 */
#include "http_fixture.h"

#include <auth/bloc/auth_bloc.h>
#include <auth/internal/bloc/account_code_handler.h>
#include <http/http_client.h>
#include <http/http_exception_handler.h>
#include <widget/dialog/common_alert_widget.h>
#include <widget/dialog/dialog_route.h>
#include <widget/loading/common_toast.h>
#include <widget/module_window.h>

#include <engine/method_channel.h>

#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QWidget>

using testsupport::FakeOperator;
using testsupport::FakeResponse;
using Role = FakeOperator::Role;

// Account codes answered by the control server reach the user as notices, logouts and a request
// to close the module.
class TestHttpExceptionHandler : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void threeSuspendedAnswersShowOneNotice();
    void cancelledAccountToastsAndLogsOut();
    void movedAccountLogsOutAtOnce();
    void expiredLoginEndsTheSession();
    void serviceErrorNeedsItsButton();
    void otherCodesOnlyLog();
    void codesForASignedOutUserEndNothing_data();
    void codesForASignedOutUserEndNothing();

private:
    QList<CommonAlertWidget *> notices(const QString &name) const;
    QStringList takeEvents();
    HttpResponse answer(int code);

    QTemporaryDir m_docs;
    QWidget m_window;
    // Declared after m_window so that it is destroyed first: the scope never outlives the window
    // it points to.
    ModuleWindow::Scope m_windowScope{&m_window};
    std::unique_ptr<engine::Engine> m_engine;
    std::unique_ptr<HttpFixture> m_fixture;
    QStringList m_events;
    // Names of the calls that reached the native side of the module's channel, where the test
    // stands in for the host.
    QStringList m_hostCalls;
};

void TestHttpExceptionHandler::initTestCase()
{
    platform::AppPaths::setRoot(m_docs.path());
    m_window.resize(375, 812);
    m_window.show();
    m_engine = currentTestEngine();
    engine::MethodChannel host(m_engine->messenger(), QStringLiteral("im.torvik.nas.sdk/nas-flutter-invoker"),
                               engine::Side::Native);
    host.setMethodCallHandler([this](engine::MethodCall call, engine::Reply) { m_hostCalls << call.method; });
    // Connected once for the whole run; init() empties the list, so a test sees just its own
    // events.
    connect(&AuthBloc::get(), &AuthBloc::eventReceived, this, [this](const QString &name) { m_events << name; });
}

void TestHttpExceptionHandler::init()
{
    m_fixture = std::make_unique<HttpFixture>();
    // Emptied after the fixture is built, so anything recorded while it was being set up does not
    // count against the test.
    m_events.clear();
    m_hostCalls.clear();
}

void TestHttpExceptionHandler::cleanup()
{
    // findChildren() returns a list of its own, so deleting routes while walking it does not
    // disturb the loop. Routes left here would show up in the next test's search of the window.
    for (DialogRoute *route : m_window.findChildren<DialogRoute *>()) delete route;
    m_fixture.reset();
    // A failed check returns from its test at once, possibly with a notice still up, so the flag
    // is cleared here and not left to the tests.
    AccountCodeHandler::isUnderProcessing = false;
}

// A closing route can still be among the window's children, so its alert is left out, as is an
// alert without a route. Tests that expect no alert of any kind search the window directly
// instead, which also catches closing ones.
QList<CommonAlertWidget *> TestHttpExceptionHandler::notices(const QString &name) const
{
    QList<CommonAlertWidget *> out;
    for (auto *w : m_window.findChildren<CommonAlertWidget *>(name)) {
        DialogRoute *route = DialogRoute::of(w);
        if (route && !route->isClosing())
            out << w;
    }
    return out;
}

QStringList TestHttpExceptionHandler::takeEvents()
{
    QCoreApplication::processEvents();  // events are delivered through the loop: a stray second one too
    // Hands over the list and leaves it empty, so a later call reports only what came after this
    // one.
    return std::exchange(m_events, {});
}

// Returns once the response is in, so calls in a row are handled one after another. The request is
// bound to the current login, which is what lets its code act on the session.
HttpResponse TestHttpExceptionHandler::answer(int code)
{
    m_fixture->op.scriptEnvelope(Role::Control, QStringLiteral("/nas/c"), code, "null", QStringLiteral("server says"));
    return await(HttpClient::control().forLogin(nastest::currentLogin()).get(QStringLiteral("nas/c")));
}

void TestHttpExceptionHandler::threeSuspendedAnswersShowOneNotice()
{
    // The second and third answers arrive while the first notice is still open, as nothing has
    // tapped its button; they must not stack another one.
    for (int i = 0; i < 3; ++i) QCOMPARE(answer(934).code, 934);
    QCOMPARE(AuthRepository::instance().userStatus(), 5);
    const auto shown = notices(QStringLiteral("suspendedAlert"));
    // Also guards shown.first() below: a failed comparison leaves the test before an empty list is
    // read.
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown.first()->findChild<QLabel *>(QStringLiteral("alertTitle"))->text(), QStringLiteral("停机提醒"));
    QCOMPARE(shown.first()->findChild<QLabel *>(QStringLiteral("alertContent"))->text(),
             QStringLiteral("您的账号已停机，暂停访问客户端"));
    QVERIFY(takeEvents().isEmpty());  // no logout before the button

    // A tap on the barrier does not close it.
    QTest::mouseClick(DialogRoute::of(shown.first()), Qt::LeftButton, {}, QPoint(5, 5));
    QCOMPARE(notices(QStringLiteral("suspendedAlert")).size(), 1);

    auto *button = shown.first()->findChild<QPushButton *>(QStringLiteral("alertButton"));
    QCOMPARE(button->text(), QStringLiteral("确定"));
    QTest::mouseClick(button, Qt::LeftButton);
    QTRY_COMPARE(m_events, QStringList{QStringLiteral("AuthLogoutEvent")});
    // The comparison above passes as soon as one logout is there; this turns the loop once more,
    // so a second logout would make the size 2.
    QCOMPARE(takeEvents().size(), 1);
    QVERIFY(!AccountCodeHandler::isUnderProcessing);
}

void TestHttpExceptionHandler::cancelledAccountToastsAndLogsOut()
{
    answer(907);
    QCOMPARE(AuthRepository::instance().userStatus(), 7);
    QCOMPARE(CommonToast::lastMessage(), QStringLiteral("您的账号已注销，暂停访问客户端"));
    // No tap comes before this, unlike for 934: the toast does not hold back the logout.
    QTRY_COMPARE(m_events, QStringList{QStringLiteral("AuthLogoutEvent")});
    QVERIFY(notices(QStringLiteral("suspendedAlert")).isEmpty());
    QVERIFY(!AccountCodeHandler::isUnderProcessing);
}

void TestHttpExceptionHandler::movedAccountLogsOutAtOnce()
{
    answer(937);
    QCOMPARE(AuthRepository::instance().userStatus(), 6);
    QTRY_COMPARE(m_events, QStringList{QStringLiteral("AuthLogoutEvent")});
    QVERIFY(m_window.findChildren<CommonAlertWidget *>().isEmpty());
}

void TestHttpExceptionHandler::expiredLoginEndsTheSession()
{
    // 1010 reaches the handler only once the token refresh has failed; the handler alone is enough.
    HttpExceptionHandler::handler(HttpResponse(1010, QStringLiteral("expired")), RequestOptions{});
    // The order counts: expiry first, then logout. The extra parentheses keep the preprocessor
    // from splitting the macro's arguments at the comma inside the braces.
    QTRY_COMPARE(m_events, (QStringList{QStringLiteral("AuthExpireEvent"), QStringLiteral("AuthLogoutEvent")}));
    QVERIFY(m_window.findChildren<CommonAlertWidget *>().isEmpty());
}

void TestHttpExceptionHandler::serviceErrorNeedsItsButton()
{
    answer(940);
    answer(940);
    auto shown = notices(QStringLiteral("serviceErrorAlert"));
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown.first()->findChild<QLabel *>(QStringLiteral("alertTitle"))->text(), QStringLiteral("错误提示"));
    QCOMPARE(shown.first()->findChild<QLabel *>(QStringLiteral("alertContent"))->text(),
             QStringLiteral("服务错误，请退出应用稍后重新进入"));

    // Tapping outside neither closes it nor leaves the session running behind it.
    QTest::mouseClick(DialogRoute::of(shown.first()), Qt::LeftButton, {}, QPoint(5, 5));
    // Lets anything the tap may have queued run first, so the checks below do not pass merely
    // because they came too early.
    QCoreApplication::processEvents();
    QCOMPARE(notices(QStringLiteral("serviceErrorAlert")).size(), 1);
    QVERIFY(takeEvents().isEmpty());
    QVERIFY(m_hostCalls.isEmpty());

    QTest::mouseClick(shown.first()->findChild<QPushButton *>(QStringLiteral("alertButton")), Qt::LeftButton);
    QTRY_COMPARE(m_events, QStringList{QStringLiteral("AuthLogoutEvent")});
    // The one button does both: it ends the session and asks the host to dismiss the module.
    QTRY_COMPARE(m_hostCalls, QStringList{QStringLiteral("request_dismiss")});
}

void TestHttpExceptionHandler::otherCodesOnlyLog()
{
    // 500 is no account code: the response reaches the caller with code and message intact, and
    // the log line is its one expected trace.
    const HttpResponse r = answer(500);
    QCOMPARE(r.code, 500);
    QCOMPARE(r.message, QStringLiteral("server says"));
    QVERIFY(m_window.findChildren<CommonAlertWidget *>().isEmpty());
    QVERIFY(takeEvents().isEmpty());
    const QString log = allLogText();
    QVERIFY(log.contains(QStringLiteral("http response exception , request url : ") +
                         m_fixture->op.baseUrl(Role::Control) +
                         QStringLiteral("nas/c, code : 500, message : server says")));
}

void TestHttpExceptionHandler::codesForASignedOutUserEndNothing_data()
{
    QTest::addColumn<int>("code");
    QTest::newRow("expired") << 1010;
    QTest::newRow("suspended") << 934;
    QTest::newRow("moved") << 937;
    QTest::newRow("cancelled") << 907;
}

// The answer to a user's request comes after that user signed out and the next one signed in: it
// neither restricts nor logs out the next user.
void TestHttpExceptionHandler::codesForASignedOutUserEndNothing()
{
    QFETCH(int, code);
    const QString path = QStringLiteral("/nas/c");
    m_fixture->op.scriptEnvelope(Role::Control, path, code, "null", QStringLiteral("server says"));
    auto gate = std::make_shared<testsupport::AnswerGate>();
    m_fixture->op.control().holdAnswers(path, gate);
    std::optional<HttpResponse> answered;
    // Takes the login as it is now, so the request stays tied to this user after the restart
    // below.
    auto running = HttpClient::control()
                       .forLogin(m_fixture->login.state())
                       .get(QStringLiteral("nas/c"))
                       .then([&answered](HttpResponse response) { answered = response; });
    // The request must have reached the server before the login changes; otherwise it might go out
    // after the restart and the test would miss the late answer it is about.
    QVERIFY(m_fixture->op.control().waitForRequests(1, path));
    m_fixture->login.restart();
    gate->open();
    QTRY_VERIFY(answered.has_value());
    // The caller still gets the code; only its effects on the session are dropped. For 934 the
    // status stays empty here, where the same code for the current login sets it to 5.
    QCOMPARE(answered->code, code);
    QCOMPARE(AuthRepository::instance().userStatus(), std::nullopt);
    QVERIFY(takeEvents().isEmpty());
    QVERIFY(m_window.findChildren<CommonAlertWidget *>().isEmpty());
    QVERIFY(!AccountCodeHandler::isUnderProcessing);
}

// Creates the application object before the test object, which the QWidget member needs in order
// to be constructed.
QTEST_MAIN(TestHttpExceptionHandler)
#include "tst_exception_handler.moc"
