// The sign-in from the host's "auth" to the signed-in state, against the fake account service:
// the requests in order, the failure and status tables with page and reply, a second "auth",
// logout, and what reaches the log files.

#include "auth_fixture.h"

#include "tests/support/event_barrier.h"
#include <auth/bloc/smb_sign_in.h>
#include <core/internal/smb/reachability_probe.h>
#include <core/smb/smb_state_listener.h>
#include <protocol/entity/nas_file.h>
#include <protocol/entity/nas_smb_access.h>
#include <session/session.h>
#include <widget/loading/common_toast.h>

#include <engine/method_channel.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QScopeGuard>
#include <QUrl>

using Kind = AuthBasicState::Kind;
using Role = testsupport::FakeOperator::Role;

// QTest stores the columns of its data tables in QVariant, so the enum has to be a known metatype
// before statusTable_data and failedSignInLeavesNoLoginState_data can use a Kind column and QFETCH
// can read it back.
Q_DECLARE_METATYPE(AuthBasicState::Kind)

namespace {
// Both constants are converted from the fake service's Latin-1 literals, so the account the
// fixture serves and the values the tests send and expect cannot drift apart.
const QString kMobile = QString::fromLatin1(testsupport::FakeAccountService::kDemoMobile);
const QString kPassword = QString::fromLatin1(testsupport::FakeAccountService::kDemoPassword);

// A second user whose mobile, password, area and feature list are set explicitly.
// authForAnotherUserClearsManagersFirst compares mobile, area and features with what the
// repository and the area manager hold after the switch, so a value left over from the first user
// would show up as a mismatch.
testsupport::FakeAccount otherAccount()
{
    testsupport::FakeAccount a;
    a.mobile = QStringLiteral("13900000009");
    a.password = QStringLiteral("Other#Pass99");
    a.areaNo = QStringLiteral("440000");
    a.features = {QStringLiteral("account_manage")};
    return a;
}
// The lines the logger records that contain a text, "login finished" by default (listeners run on
// the logger's thread).
class LoginFinishedLines
{
public:
    // The listener is registered in the constructor's body, when the mutex and the list already
    // exist, because a record may arrive from the logger's thread at once. The needle is copied
    // into the lambda, while the object itself is captured by address and therefore has to stay
    // where it is until its destructor runs.
    explicit LoginFinishedLines(QString needle = QStringLiteral("login finished"))
    {
        // The text is tested before the mutex is taken, so records that don't match cost the
        // logger's thread no locking. A matching record is appended under the lock that lines()
        // takes too.
        m_id = Log::shared().addRecordListener([this, needle](const LogRecord &r) {
            if (!r.message.contains(needle))
                return;
            QMutexLocker lock(&m_mutex);
            m_lines << r.message;
        });
    }
    // A destructor's body runs before the members are destroyed, so the listener is deregistered
    // while the mutex and the list it writes to are still there.
    ~LoginFinishedLines() { Log::shared().removeRecordListener(m_id); }
    // Returns a copy made under the lock, so a test can poll it with QTRY while the logger's
    // thread keeps appending. Calling first() on the result needs a line to have arrived, which is
    // why logoutDuringLoginLeavesNothingBehind waits for a size of 1 beforehand.
    QStringList lines() const
    {
        QMutexLocker lock(&m_mutex);
        return m_lines;
    }

private:
    int m_id = 0;
    // Mutable because lines() is const and still has to lock it.
    mutable QMutex m_mutex;
    QStringList m_lines;
};
}  // namespace

// One host connection lives through the whole run, while a new SignInFixture is made for every
// test and every data row. QTest calls init() and cleanup() around each of them and takes the rows
// from the slot of the same name ending in _data. A test pushes "auth" or "logout" as the host
// would, waits for a state of the bloc, then compares three records: the requests the fake servers
// saw, the states the fixture collected and the replies the host received. The repository, the
// bloc and the services are reached through global accessors, so what a test changes there can
// outlive its own locals.
class TestAuthBloc : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void passwordSignInRunsInOrder();
    void tokenFailures_data();
    void tokenFailures();
    void statusTable_data();
    void statusTable();
    void malformedAreaConfigEndsInLoadFailed();
    void failedSignInLeavesNoLoginState_data();
    void failedSignInLeavesNoLoginState();
    void failedLoginIsNeverReportedAsSuccess();
    void loginRefreshIsCheckedBeforeItIsKept_data();
    void loginRefreshIsCheckedBeforeItIsKept();
    void secondAuthForSameUserAnswersAtOnce();
    void authForAnotherUserClearsManagersFirst();
    void logoutClearsEveryPerUserValue();
    void smbSettingsReachListenerAndFileAddresses();
    void mobileOnlySignInOnlyOnTestServers();
    void activationLoginPrompts();
    void logoutDuringLoginLeavesNothingBehind();
    void staleSignInForSameUserIsCancelled();
    void emptyDriveUrlFailsBeforeAnyRequest();
    void videoProxyLearnsHostAndBaseAddress();

private:
    // Created once in initTestCase. Its host keeps a growing list of calls, from which replies()
    // is read, so that list has to be emptied between tests or the counts of replies would include
    // earlier ones.
    std::unique_ptr<HostConnection> m_conn;
    // Replaced in init() and released in cleanup(). Being declared after the connection, it would
    // also be destroyed before it.
    std::unique_ptr<SignInFixture> m_fx;

    void signInDemo();
};

void TestAuthBloc::initTestCase()
{
    m_conn = std::make_unique<HostConnection>();
}

// The calls are cleared after the fixture is built, so anything the host hears while the fixture
// is being set up is not counted among the test's replies.
void TestAuthBloc::init()
{
    m_fx = std::make_unique<SignInFixture>();
    m_conn->host->calls.clear();
}

// The fixture goes first and the host's calls are cleared after it, so calls that arrive during
// the teardown are dropped as well.
void TestAuthBloc::cleanup()
{
    m_fx.reset();
    m_conn->host->calls.clear();
}

// The starting point for tests that need a user who is already signed in. It returns once the
// sign-in, its reply and the requests that follow it are over, so a caller can clear the records
// and count from zero.
void TestAuthBloc::signInDemo()
{
    // The account's phone has to be the remembered one. With another number, status 3 ends in
    // UnLogin without a reply, as the row "3 first login" shows, and the wait for Logined below
    // would fail.
    SignInFixture::rememberMobile(kMobile);
    m_conn->pushAuth(SignInFixture::pwdAuth(kMobile, kPassword));
    QVERIFY(m_fx->waitForState(Kind::Logined));
    QTRY_COMPARE(m_conn->replies(QStringLiteral("auth")).size(), 1);
    // The set-up after sign-in ends with the SMB volume, the album token again and the photo
    // backup's settings side by side; later tests count requests from here, so every one of them
    // has landed first (on a busy machine the last ones come well after the first album token).
    QTRY_VERIFY_WITH_TIMEOUT(
        m_fx->op.requestOrder().count(QStringLiteral("control GET /nas/nubrel/album/getAlbumClassifyToken")) == 2 &&
            m_fx->op.requestOrder().contains(QStringLiteral("control POST /nas/photo/getSyncConfig")) &&
            m_fx->op.requestOrder().contains(QStringLiteral("control POST /nas/volume/info")),
        20000);
    // The barrier is a request of its own to the control server, and it appears in the request
    // order as a GET of kBarrierPath. Tests that compare the order after this have to clear it or
    // take that line out.
    QVERIFY(testsupport::roundTrip(m_fx->op.control()));
}

// Checks a whole password sign-in from the outside. The first seven requests must come in exactly
// the listed order, because each stage builds on the one before; the three that run side by side
// afterwards are compared as a sorted set. The values kept, the reply and the log are looked at
// once the traffic has stopped.
void TestAuthBloc::passwordSignInRunsInOrder()
{
    SignInFixture::rememberMobile(kMobile);
    m_fx->op.clearRequestOrder();
    m_conn->pushAuth(SignInFixture::pwdAuth(kMobile, kPassword));
    QVERIFY(m_fx->waitForState(Kind::Logined));
    QTRY_COMPARE(m_fx->smbSettings.size(), 1);

    const QStringList expected{
        QStringLiteral("lbs POST /nas/lbs/info"),         // area of the password sign-in
        QStringLiteral("control POST /nas/user/key"),     // the key to encrypt the password with
        QStringLiteral("control POST /nas/user/login"),   // the encrypted password
        QStringLiteral("lbs POST /nas/lbs/info"),         // the area configuration kept
        QStringLiteral("control POST /nas/user/status"),  // status 3, known phone
        QStringLiteral("control POST /nas/user/info"),    // user record and transfer server
        QStringLiteral("control GET /nas/nubrel/album/getAlbumClassifyToken"),
    };
    // Then, side by side, the SMB set-up's volume, the machine's album token after login and the
    // photo backup's settings, which the new session's backup reads at its start.
    QTRY_VERIFY_WITH_TIMEOUT(m_fx->op.requestOrder().size() >= expected.size() + 3, 20000);
    QVERIFY(testsupport::roundTrip(m_fx->op.control()));  // nothing more may arrive
    QStringList order = m_fx->op.requestOrder();
    // The barrier's own GET is no part of the sign-in. Without it the list should hold 7 ordered
    // requests and 3 parallel ones, 10 in all; an eleventh would land in the rest below and fail
    // the comparison.
    order.removeAll(QStringLiteral("control GET ") + testsupport::kBarrierPath);
    QCOMPARE(order.mid(0, expected.size()), expected);
    QStringList rest = order.mid(expected.size());
    // The parallel requests may arrive in any order, so they are sorted and the expected list is
    // written in sorted order: GET before POST, then /nas/photo before /nas/volume.
    rest.sort();
    QCOMPARE(rest, (QStringList{QStringLiteral("control GET /nas/nubrel/album/getAlbumClassifyToken"),
                                QStringLiteral("control POST /nas/photo/getSyncConfig"),
                                QStringLiteral("control POST /nas/volume/info")}));
    // The fake service could decrypt what it was sent back to the right password, which shows that
    // the key it had handed out was used. The request body is then searched to show that the
    // password did not also travel in clear.
    QCOMPARE(m_fx->accounts.lastDecryptedPassword(), kPassword);
    const QByteArray loginBody = m_fx->op.control().requests(QStringLiteral("/nas/user/login")).first().body;
    QVERIFY(!loginBody.contains(kPassword.toUtf8()));
    QVERIFY(loginBody.contains("\"oauthType\":\"quillet-sdk-Token\""));

    const QList<QVariantMap> replies = m_conn->replies(QStringLiteral("auth"));
    QCOMPARE(replies.size(), 1);
    QCOMPARE(replies.first().value(QStringLiteral("code")).toInt(), 200);
    QCOMPARE(replies.first().value(QStringLiteral("message")).toString(), QStringLiteral("user auth success"));

    AuthRepository &repo = AuthRepository::instance();
    QVERIFY(repo.isLogin());
    QCOMPARE(repo.transferServerUrl().value_or(QString()), m_fx->op.baseUrl(Role::Transfer));
    // The expected album token is "album-" followed by the operator's access token, so a match
    // ties the album token kept to the access token of this sign-in.
    QCOMPARE(repo.aiAccessToken().value_or(QString()), QStringLiteral("album-") + m_fx->op.accessToken());
    QCOMPARE(m_fx->nasHosts, QStringList{m_fx->op.baseUrl(Role::Transfer)});
    const SignInSmbSettings smb = m_fx->smbSettings.first();
    QCOMPARE(smb.host, QStringLiteral("127.0.0.1"));
    QCOMPARE(smb.sharename, QStringLiteral("nas_share"));
    QCOMPARE(smb.username, kMobile);
    QCOMPARE(smb.pwd, kPassword);  // the user record's password, decrypted
    // The complete log is compared, not just searched: a first sign-in starts one session and must
    // not run any of the logout steps, which would add "smb logout" or "session end".
    QCOMPARE(m_fx->managerLog, QStringList{QStringLiteral("session start")});
    QVERIFY(Session::current());

    // No secret of this run reached the log files.
    const QString log = allLogText();
    // The log must have content and must mention the login request. Otherwise the search for
    // secrets below would pass on an empty or unrelated log and prove nothing.
    QVERIFY(!log.isEmpty());
    QVERIFY(log.contains(QStringLiteral("/nas/user/login")));
    // Covers the password, the key it was encrypted with, both tokens, the album token and the
    // password in the user record. The replacement "-none-" keeps the last entry from being empty
    // when the record has no password, so the check for emptiness in the loop still holds.
    const QStringList secrets{kPassword,
                              m_fx->accounts.keyGivenTo(kMobile),
                              m_fx->op.accessToken(),
                              m_fx->op.refreshToken(),
                              *repo.aiAccessToken(),
                              repo.userInfo()->password.value_or(QStringLiteral("-none-"))};
    for (const QString &secret : secrets) {
        // An empty text is contained in any string, so an empty secret would be reported as a leak
        // that did not happen. This check stops at the real cause, a value that was never set.
        QVERIFY(!secret.isEmpty());
        // The failure message shows at most the first three characters, so the test's own output
        // does not print the secret it found.
        QVERIFY2(!log.contains(secret), qPrintable(QStringLiteral("secret in the log: ") + secret.left(3)));
    }
}

// Each row scripts the answer to the token request and gives the text the host must receive. The
// envelopes all carry "refused" as their message, so the expected texts can only come from the
// client's own mapping of the code: 930 gives the wrong password text, while 999 falls to the
// general server error.
void TestAuthBloc::tokenFailures_data()
{
    QTest::addColumn<QList<testsupport::FakeResponse>>("answers");
    QTest::addColumn<QString>("message");
    const auto envelope = [](int code) { return QList{testsupport::FakeResponse::envelope(code, "null", "refused")}; };
    // No envelope comes back in this row, so there is no code to look up. The failure of the
    // connection has a text of its own, different from the one for an unexpected code.
    testsupport::FakeResponse dropped;
    dropped.dropConnection = true;
    QTest::newRow("930 wrong password") << envelope(930) << "密码错误";
    QTest::newRow("423 locked") << envelope(423) << "密码错误次数过多，账号锁定一小时";
    QTest::newRow("999 other code") << envelope(999) << "服务器异常";
    QTest::newRow("902 no service") << envelope(902) << "用户未开通业务";
    QTest::newRow("connection closed") << QList{dropped} << "网络未连接，请检查后再试";
}

// Whatever the cause, the host gets code 9000 and the cause is told apart by the message alone.
// The sign-in has to stop at the token stage, which the missing status request confirms.
void TestAuthBloc::tokenFailures()
{
    QFETCH(QList<testsupport::FakeResponse>, answers);
    QFETCH(QString, message);
    m_fx->op.script(Role::Lbs, QStringLiteral("/nas/lbs/smarthome/oauth/token"), answers);
    m_conn->pushAuth(SignInFixture::tokenAuth(QString::fromLatin1(testsupport::FakeAccountService::kDemoToken)));
    QVERIFY(m_fx->waitForState(Kind::LoadFailed));
    // The state and the reply reach the test by different ways, so the reply is waited for
    // separately rather than assumed to be there once LoadFailed is seen.
    QTRY_COMPARE(m_conn->replies(QStringLiteral("auth")).size(), 1);
    const QVariantMap reply = m_conn->replies(QStringLiteral("auth")).first();
    QCOMPARE(reply.value(QStringLiteral("code")).toInt(), 9000);
    QCOMPARE(reply.value(QStringLiteral("message")).toString(), message);
    QCOMPARE(m_fx->states.first().kind, Kind::Loading);
    QVERIFY(!AuthRepository::instance().isLogin());
    QCOMPARE(m_fx->op.control().requestCount(QStringLiteral("/nas/user/status")), 0);
    // The host's authorisation code signs in whoever holds it: its form field is masked.
    const QString log = allLogText();
    // The request's path must be in the log before the absence of the code means anything: it
    // shows that the request was logged and the code left out of it.
    QVERIFY(log.contains(QStringLiteral("oauth/token")));
    QVERIFY(!log.contains(QString::fromLatin1(testsupport::FakeAccountService::kDemoToken)));
}

// Maps the user status the server reports to the page shown and the reply sent. The remembered
// phone matters for status 3, which appears twice: a known phone gives Logined with 200, an
// unknown one gives UnLogin with the reply still open. Status 6 answers 200 although its page is
// UnLogin, so a 200 alone does not mean that the user is logged in.
void TestAuthBloc::statusTable_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("knownPhone");
    QTest::addColumn<Kind>("page");
    QTest::addColumn<int>("code");  // 0: no reply yet
    QTest::addColumn<QString>("message");
    QTest::newRow("0 unavailable") << 0 << true << Kind::Unavailable << 4001 << "user auth failed";
    QTest::newRow("1 needs activation") << 1 << true << Kind::NeedActive << 0 << "";
    QTest::newRow("2 unknown") << 2 << true << Kind::LoadFailed << 9000 << "user auth failed";
    QTest::newRow("3 first login") << 3 << false << Kind::UnLogin << 0 << "";
    QTest::newRow("3 known phone") << 3 << true << Kind::Logined << 200 << "user auth success";
    QTest::newRow("4 unknown") << 4 << true << Kind::LoadFailed << 9000 << "user auth failed";
    QTest::newRow("5 suspended") << 5 << true << Kind::LoadFailed << 9000 << "user auth failed";
    QTest::newRow("6 moving") << 6 << true << Kind::UnLogin << 200 << "user auth success";
    QTest::newRow("7 cancelled") << 7 << true << Kind::LoadFailed << 9000 << "user auth failed";
}

void TestAuthBloc::statusTable()
{
    QFETCH(int, status);
    QFETCH(bool, knownPhone);
    QFETCH(Kind, page);
    QFETCH(int, code);
    QFETCH(QString, message);
    // The account is copied, changed and put back, so the service reports the row's status while
    // mobile and password stay valid. The sign-in therefore gets past the login and is decided by
    // the status.
    auto account = *m_fx->accounts.account(kMobile);
    account.status = status;
    m_fx->accounts.putAccount(account);
    // Any number other than the account's makes the phone unknown to this user, and that is what
    // the first-login row needs.
    SignInFixture::rememberMobile(knownPhone ? kMobile : QStringLiteral("13111111111"));
    m_conn->pushAuth(SignInFixture::pwdAuth(kMobile, kPassword));
    QVERIFY(m_fx->waitForState(page));
    // Gives a state or a reply that should not come the time to arrive. The checks that follow,
    // that the page is still the last state and that there is one reply or none, would otherwise
    // run too early to notice it.
    QVERIFY(testsupport::roundTrip(m_fx->op.control()));
    QCOMPARE(m_fx->states.last().kind, page);
    const QList<QVariantMap> replies = m_conn->replies(QStringLiteral("auth"));
    if (code == 0) {
        QVERIFY(replies.isEmpty());
        QVERIFY(!AuthRepository::instance().isLogin());
    } else {
        QCOMPARE(replies.size(), 1);
        QCOMPARE(replies.first().value(QStringLiteral("code")).toInt(), code);
        QCOMPARE(replies.first().value(QStringLiteral("message")).toString(), message);
    }
    // A sign-in that fails keeps no login state; only a restriction the server reported stays.
    const bool failed = page == Kind::LoadFailed || page == Kind::Unavailable;
    // For example, status 1 ends on NeedActive, which is no failure, so 1 is kept. Status 3 with
    // an unknown phone keeps 3. On the failing pages the value survives only if isRestrictedStatus
    // accepts it; otherwise the repository must hold no status at all.
    const std::optional<int> kept =
        failed && !AuthRepository::isRestrictedStatus(status) ? std::nullopt : std::optional<int>(status);
    QCOMPARE(AuthRepository::instance().userStatus(), kept);
    // The sign-in data is kept on the pages that did not fail, including NeedActive, UnLogin and
    // the moving case, because the flow may go on from there. Being logged in is a separate fact
    // that holds for Logined alone, as the last check of this test states.
    QCOMPARE(AuthRepository::instance().authInfo().has_value(), !failed);
    if (status == 6)
        QCOMPARE(CommonToast::lastMessage(), QStringLiteral("移机中，暂无法登录"));
    QCOMPARE(AuthRepository::instance().isLogin(), page == Kind::Logined);
}

// The area request is answered, but its configuration lacks one key. The sign-in must treat that
// as a server error and give up before it asks for the key to encrypt the password, which the
// count of zero at the end confirms.
void TestAuthBloc::malformedAreaConfigEndsInLoadFailed()
{
    SignInFixture::rememberMobile(kMobile);
    m_fx->accounts.setOmittedConfigKey(QStringLiteral("open_nas_url"));
    m_conn->pushAuth(SignInFixture::pwdAuth(kMobile, kPassword));
    QVERIFY(m_fx->waitForState(Kind::LoadFailed));
    QTRY_COMPARE(m_conn->replies(QStringLiteral("auth")).size(), 1);
    const QVariantMap reply = m_conn->replies(QStringLiteral("auth")).first();
    QCOMPARE(reply.value(QStringLiteral("code")).toInt(), 9000);
    QCOMPARE(reply.value(QStringLiteral("message")).toString(), QStringLiteral("服务器异常"));
    QCOMPARE(m_fx->op.control().requestCount(QStringLiteral("/nas/user/key")), 0);
}

// The rows stop the sign-in at different depths: at the area request that opens a password
// sign-in, at the status request after the login, and at the login itself. The last row names no
// path, and the test then switches to the code sign-in. That one ends on LoginFailed, while a
// refusal during loading ends on LoadFailed.
void TestAuthBloc::failedSignInLeavesNoLoginState_data()
{
    QTest::addColumn<QString>("failing");
    QTest::addColumn<Kind>("page");
    QTest::newRow("area configuration") << "/nas/lbs/info" << Kind::LoadFailed;
    QTest::newRow("user status") << "/nas/user/status" << Kind::LoadFailed;
    QTest::newRow("login without token") << "" << Kind::LoginFailed;
}

void TestAuthBloc::failedSignInLeavesNoLoginState()
{
    QFETCH(QString, failing);
    QFETCH(Kind, page);
    SignInFixture::rememberMobile(kMobile);
    const QList<testsupport::FakeResponse> refused{testsupport::FakeResponse::envelope(999, "null", "refused")};
    // The area request goes to the Lbs server and the status request to the Control server. The
    // refusal has to be scripted on the server that will be asked, or the sign-in would succeed.
    if (failing == QLatin1String("/nas/lbs/info")) {
        m_fx->op.script(Role::Lbs, failing, refused);
    } else if (!failing.isEmpty()) {
        m_fx->op.script(Role::Control, failing, refused);
    } else {
        // A token answer without an access token gets as far as the login, which cannot start.
        const QByteArray noToken = QByteArrayLiteral("{\"mobile\":\"") + kMobile.toUtf8() +
                                   QByteArrayLiteral("\",\"areaNo\":\"110000\",\"driveUrl\":\"") +
                                   m_fx->op.baseUrl(Role::Control).toUtf8() + QByteArrayLiteral("\"}");
        m_fx->op.scriptEnvelope(Role::Lbs, QStringLiteral("/nas/lbs/smarthome/oauth/token"), 200, noToken, "ok");
    }
    // The host's message has to match what was scripted: the answer without an access token is
    // served on the token path, which the code sign-in uses, while the other rows fail on the way
    // of a password sign-in.
    if (failing.isEmpty())
        m_conn->pushAuth(SignInFixture::tokenAuth(QStringLiteral("any-code"), 1));
    else
        m_conn->pushAuth(SignInFixture::pwdAuth(kMobile, kPassword));
    QVERIFY(m_fx->waitForState(page));
    QVERIFY(testsupport::roundTrip(m_fx->op.control()));
    // In the status row the login had already returned its tokens when the refusal came, so these
    // checks show that values are taken away again, not merely that they were never set.
    QVERIFY(!Session::current());
    const AuthRepository &repo = AuthRepository::instance();
    QVERIFY(!repo.authInfo());
    QVERIFY(repo.accessToken().isEmpty());
    QVERIFY(!repo.userStatus());
    QVERIFY(!repo.userInfo());
    QVERIFY(!repo.aiAccessToken());
    QVERIFY(!repo.isLogin());
}

// The status is good and only the login fails, so a success reply sent as soon as the status is
// known would be caught here. After the barrier there must be exactly one reply, with 9000, and no
// session may have started.
void TestAuthBloc::failedLoginIsNeverReportedAsSuccess()
{
    // The code sign-in answers without an access token: the status says 3, the login cannot start.
    SignInFixture::rememberMobile(kMobile);
    const QByteArray noToken = QByteArrayLiteral("{\"mobile\":\"") + kMobile.toUtf8() +
                               QByteArrayLiteral("\",\"areaNo\":\"110000\",\"driveUrl\":\"") +
                               m_fx->op.baseUrl(Role::Control).toUtf8() + QByteArrayLiteral("\"}");
    m_fx->op.scriptEnvelope(Role::Lbs, QStringLiteral("/nas/lbs/smarthome/oauth/token"), 200, noToken, "ok");
    m_conn->pushAuth(SignInFixture::tokenAuth(QStringLiteral("any-code"), 1));
    QVERIFY(m_fx->waitForState(Kind::LoginFailed));
    QVERIFY(testsupport::roundTrip(m_fx->op.control()));
    const QList<QVariantMap> replies = m_conn->replies(QStringLiteral("auth"));
    QCOMPARE(replies.size(), 1);
    QCOMPARE(replies.first().value(QStringLiteral("code")).toInt(), 9000);
    QVERIFY(m_fx->managerLog.isEmpty());
    QVERIFY(!AuthRepository::instance().isLogin());
    // The parts are copied into a local, so the iterator found in them stays valid for the two
    // checks. The code sign-in pushed with 1 as its second argument has to reach the server with
    // appType "smartHome".
    const auto form = m_fx->op.lbs().requests(QStringLiteral("/nas/lbs/smarthome/oauth/token")).first().parts;
    const auto appType = std::find_if(form.begin(), form.end(), [](const auto &p) { return p.name == "appType"; });
    QVERIFY(appType != form.end());
    QCOMPARE(appType->content, QByteArray("smartHome"));
}

// The two tokens are treated differently. An access token that breaks the rules refuses the login
// altogether. The refresh token rows all end in a login: one with a space or of 5,000 characters
// is kept as it came, and an empty one leaves the current token in place.
void TestAuthBloc::loginRefreshIsCheckedBeforeItIsKept_data()
{
    QTest::addColumn<QString>("accessToken");  // as the refresh answer gives them; "%issued": one the operator issued
    QTest::addColumn<QString>("refreshToken");
    QTest::addColumn<QString>("kept");  // "refused": no login; "new" or "current": the refresh token kept
    QTest::newRow("access token with CR LF")
        << QStringLiteral("at-new\r\nX-Other: 1") << QStringLiteral("rt-new") << "refused";
    QTest::newRow("access token of 4,097 characters")
        << QString(4097, QLatin1Char('a')) << QStringLiteral("rt-new") << "refused";
    QTest::newRow("access token outside ASCII") << QStringLiteral("at-新") << QStringLiteral("rt-new") << "refused";
    QTest::newRow("refresh token with a space") << "%issued" << QStringLiteral("rt new") << "new";
    QTest::newRow("refresh token of 5,000 characters") << "%issued" << QString(5000, QLatin1Char('r')) << "new";
    QTest::newRow("empty refresh token") << "%issued" << QString() << "current";
}

// The code sign-in answers with a refresh token only, so the login refreshes first: the pair it
// keeps is held to the token stage's rules, and the sign-in answer's addresses stay.
void TestAuthBloc::loginRefreshIsCheckedBeforeItIsKept()
{
    QFETCH(QString, accessToken);
    QFETCH(QString, refreshToken);
    QFETCH(QString, kept);
    SignInFixture::rememberMobile(kMobile);
    // The marker is replaced when the row runs, because the token has to be one the fake operator
    // accepts: setTokens registers it, and the requests after the refresh can then succeed with
    // it. The rows with a bad access token skip this, since their token must never be used.
    if (accessToken == QLatin1String("%issued")) {
        accessToken = testsupport::FakeOperator::newToken(QStringLiteral("at-"));
        m_fx->op.setTokens(accessToken, m_fx->op.refreshToken());
    }
    const QString signInRefresh = QStringLiteral("rt-of-the-sign-in");
    // There is no access_token in this answer, and that is what forces the login to refresh before
    // it can go on. The mobile, the area and the drive address are given here and not in the
    // refresh answer, so the checks at the end can tell where the kept ones came from.
    const QJsonObject signIn{{QStringLiteral("refresh_token"), signInRefresh},
                             {QStringLiteral("mobile"), kMobile},
                             {QStringLiteral("areaNo"), QStringLiteral("110000")},
                             {QStringLiteral("driveUrl"), m_fx->op.baseUrl(Role::Control)}};
    const QJsonObject refreshed{{QStringLiteral("access_token"), accessToken},
                                {QStringLiteral("refresh_token"), refreshToken},
                                {QStringLiteral("expire"), 7200}};
    const QString tokenPath = QStringLiteral("/nas/lbs/smarthome/oauth/token");
    // The sign-in and the refresh use the same path, so the two answers are scripted together and
    // served in that order. Swapped, the sign-in would receive the answer meant for the refresh.
    m_fx->op.script(Role::Lbs, tokenPath,
                    {testsupport::FakeResponse::envelope(200, QJsonDocument(signIn).toJson(QJsonDocument::Compact),
                                                         QStringLiteral("ok")),
                     testsupport::FakeResponse::envelope(200, QJsonDocument(refreshed).toJson(QJsonDocument::Compact),
                                                         QStringLiteral("ok"))});
    m_conn->pushAuth(SignInFixture::tokenAuth(QStringLiteral("any-code"), 1));
    QVERIFY(m_fx->waitForState(kept == QLatin1String("refused") ? Kind::LoginFailed : Kind::Logined));
    QVERIFY(testsupport::roundTrip(m_fx->op.control()));
    // The login refreshed with the sign-in's refresh token.
    const auto tokenRequests = m_fx->op.lbs().requests(tokenPath);
    QCOMPARE(tokenRequests.size(), 2);
    QString sent;
    // The second request is the refresh. Its form is searched for the refresh token sent, which
    // must be the one from the sign-in answer and not the operator's own.
    for (const auto &part : tokenRequests[1].parts)
        if (part.name == QLatin1String("refreshToken"))
            sent = QString::fromUtf8(part.content);
    QCOMPARE(sent, signInRefresh);
    const AuthRepository &repo = AuthRepository::instance();
    if (kept == QLatin1String("refused")) {
        QVERIFY(!repo.isLogin());
        QVERIFY(repo.accessToken().isEmpty());
        // Not keeping the refused token is not enough, it must not have been tried either: no
        // request to the control server may carry it in its token header.
        for (const auto &request : m_fx->op.control().requests())
            QVERIFY2(request.header("X-NAS-SDKTOKEN") != accessToken.toUtf8(), qPrintable(request.path));
        return;
    }
    QVERIFY(repo.isLogin());
    QCOMPARE(repo.accessToken(), accessToken);
    QVERIFY(repo.authInfo());
    // Traced through two rows: "rt new" is kept unchanged in spite of its space, and the empty
    // token leaves "rt-of-the-sign-in" in place.
    QCOMPARE(repo.authInfo()->refreshToken.value_or(QString()),
             kept == QLatin1String("new") ? refreshToken : signInRefresh);
    // The refresh answer has neither a drive address nor a mobile. If it replaced the sign-in data
    // as a whole instead of being merged into it, both would be missing here.
    QCOMPARE(repo.authInfo()->driveUrl.value_or(QString()), m_fx->op.baseUrl(Role::Control));
    QCOMPARE(repo.authInfo()->mobile.value_or(QString()), kMobile);
}

void TestAuthBloc::secondAuthForSameUserAnswersAtOnce()
{
    signInDemo();
    // All three records are emptied, so the second "auth" is measured alone: its requests, its
    // states and its reply.
    m_fx->op.clearRequestOrder();
    m_fx->states.clear();
    m_conn->host->calls.clear();
    m_conn->pushAuth(SignInFixture::pwdAuth(kMobile, kPassword, m_fx->op.areaNo()));
    QVERIFY(m_fx->waitForState(Kind::Logined));
    QTRY_COMPARE(m_conn->replies(QStringLiteral("auth")).size(), 1);
    QCOMPARE(m_conn->replies(QStringLiteral("auth")).first().value(QStringLiteral("code")).toInt(), 200);
    // Only the token pair was asked for; no status, no set-up, no logout.
    QCOMPARE(m_fx->op.requestOrder(),
             (QStringList{QStringLiteral("lbs POST /nas/lbs/info"), QStringLiteral("control POST /nas/user/key"),
                          QStringLiteral("control POST /nas/user/login")}));
    // Logined is the single state, without a Loading before it, so a user who is already signed in
    // does not see the loading page again.
    QCOMPARE(m_fx->states.size(), 1);
    QVERIFY(!m_fx->managerLog.contains(QStringLiteral("session end")));
}

void TestAuthBloc::authForAnotherUserClearsManagersFirst()
{
    const testsupport::FakeAccount other = otherAccount();
    // The second account has to be known to the fake service before its user signs in; adding it
    // early does not affect the first sign-in.
    m_fx->accounts.putAccount(other);
    signInDemo();
    // Planted by hand as something that belongs to the first user, so that the check for it after
    // the switch has something to see cleared.
    AuthRepository::instance().setTokenCodeSent(true);
    m_fx->managerLog.clear();
    m_fx->states.clear();
    m_conn->host->calls.clear();
    // The phone must already remember the new user, because status 3 with an unknown phone would
    // stop at UnLogin instead of reaching Logined.
    SignInFixture::rememberMobile(other.mobile);
    AuthRepository::instance().setLogin(true);  // init() reloaded the phone's record only
    m_conn->pushAuth(SignInFixture::pwdAuth(other.mobile, other.password, other.areaNo));
    QVERIFY(m_fx->waitForState(Kind::Logined));
    QTRY_COMPARE(m_conn->replies(QStringLiteral("auth")).size(), 1);
    QCOMPARE(m_fx->states.first().kind, Kind::Loading);
    // The order is the point here: the old user's SMB login and session have to end before the new
    // session starts, or the two users would overlap.
    QCOMPARE(m_fx->managerLog, (QStringList{QStringLiteral("smb logout"), QStringLiteral("session end"),
                                            QStringLiteral("session start")}));
    AuthRepository &repo = AuthRepository::instance();
    QCOMPARE(repo.authInfo()->mobile.value_or(QString()), other.mobile);
    QCOMPARE(repo.authInfo()->areaNo.value_or(QString()), other.areaNo);
    // The phone remembers the user who signed in, not the one whose session it replaced.
    QCOMPARE(repo.lastLoginMobile().value_or(QString()), other.mobile);
    QVERIFY(!repo.tokenCodeSent());
    QCOMPARE(repo.aiAccessToken().value_or(QString()), QStringLiteral("album-") + m_fx->op.accessToken());
    QCOMPARE(AreaLbsManager::instance().config->featureList, other.features);
}

void TestAuthBloc::logoutClearsEveryPerUserValue()
{
    signInDemo();
    QTRY_COMPARE(m_fx->smbSettings.size(), 1);
    // Stands in for the service that fetches a token code and yields a fixed one at once.
    // sendTokenCode can then succeed and set the flag that the logout has to clear.
    AuthServices::instance().requestTokenCode = []() -> QCoro::Task<std::optional<QString>> {
        co_return QStringLiteral("tc-1");
    };
    QVERIFY(awaitTask(AuthManager::sendTokenCode(nastest::currentLogin())));
    AuthRepository &repo = AuthRepository::instance();
    QVERIFY(repo.tokenCodeSent());
    // The user's own login state, filled by the sign-in and owned by the session.
    const QPointer<LoginState> state = &Session::current()->login();
    QCOMPARE(&repo.current(), state.data());
    // Makes sure the values exist before the logout. Without this, the checks afterwards would
    // also pass for values that had never been filled in.
    QVERIFY(state->smbConnectConf() && state->aiAccessToken() && state->userInfo());
    m_conn->host->push(QVariantMap{{QStringLiteral("method"), QStringLiteral("logout")}});
    QVERIFY(m_fx->waitForState(Kind::UnLogin));
    QTRY_COMPARE(m_conn->replies(QStringLiteral("logout")).size(), 1);
    QCOMPARE(m_conn->replies(QStringLiteral("logout")).first().value(QStringLiteral("message")).toString(),
             QStringLiteral("用户退出成功"));
    QTRY_VERIFY(m_fx->managerLog.contains(QStringLiteral("session end")));
    QVERIFY(!Session::current());
    QVERIFY(!repo.isLogin());
    QVERIFY(!repo.tokenCodeSent());
    QVERIFY(!repo.aiAccessToken());
    QVERIFY(!repo.userInfo());
    QVERIFY(!repo.authInfo());
    QVERIFY(!repo.userStatus());
    QVERIFY(repo.accessToken().isEmpty());
    QVERIFY(!repo.smbConnectConf());
    QVERIFY(repo.transferServerUrl().value_or(QString()).isEmpty());
    QVERIFY(!AreaLbsManager::instance().config);
    // A QPointer becomes null when its object is destroyed, so this waits until the ended session
    // has really let go of the login state. The wait allows for a destruction that comes later
    // than the reply.
    QTRY_VERIFY(!state);
    // The load-failed retry has nothing of the old user to run again.
    const auto requestsBesideBarrier = [this] {
        QStringList order = m_fx->op.requestOrder();
        order.removeAll(QStringLiteral("control GET ") + testsupport::kBarrierPath);
        return order.size();
    };
    // Only the difference counts, so the requests are counted before and after the retry. The
    // barrier's GET is left out of both counts, since the barrier in between adds one by itself.
    const int before = requestsBesideBarrier();
    AuthBloc::get().retry();
    QVERIFY(testsupport::roundTrip(m_fx->op.control()));
    QCOMPARE(requestsBesideBarrier(), before);

    // The next sign-in starts from a state of its own: with its album token refused, it has none.
    m_fx->op.script(Role::Control, QStringLiteral("/nas/nubrel/album/getAlbumClassifyToken"),
                    {testsupport::FakeResponse::envelope(999, "null", "refused"),
                     testsupport::FakeResponse::envelope(999, "null", "refused")});
    m_conn->pushAuth(SignInFixture::pwdAuth(kMobile, kPassword));
    QVERIFY(m_fx->waitForState(Kind::Logined));
    // Each sign-in asks for the album token twice, once during the login and once in the set-up
    // after it. Two from signInDemo and two from this sign-in make 4, and that is also why two
    // refusals were scripted.
    QTRY_COMPARE(m_fx->op.control().requestCount(QStringLiteral("/nas/nubrel/album/getAlbumClassifyToken")), 4);
    QVERIFY(testsupport::roundTrip(m_fx->op.control()));
    QVERIFY(&repo.current() != state.data());
    QVERIFY(repo.isLogin());
    QVERIFY(!repo.aiAccessToken());
}

void TestAuthBloc::smbSettingsReachListenerAndFileAddresses()
{
    // The real wiring in place of the fixture's recorders. Nothing serves SMB at the volume's
    // address, so the listener's check fails and no credentials are sent.
    SmbSignIn::install();
    // The probe's defaults are set before the sign-in, so the check made for the new volume runs
    // with them. The short interval keeps the failing check from slowing the test down.
    ReachabilityProbe::defaults().mode = ReachabilityProbe::Mode::Tcp;
    ReachabilityProbe::defaults().intervalMs = 20;
    QStringList handedToProxy;
    const QString proxied = QStringLiteral("http://localhost:8899/video.mp4?url=x");
    // Takes the host's end of the proxy's channel on the same messenger, so the calls the product
    // makes to the proxy arrive in this test.
    engine::MethodChannel vistrel(m_conn->engine.messenger(), QStringLiteral("im.torvik.nas.sdk/vistrel"),
                                  engine::Side::Native);
    vistrel.setMethodCallHandler([&](engine::MethodCall call, engine::Reply reply) {
        // The sign-in also tells the proxy its host and base address on this channel.
        if (call.method != QLatin1String("convertURL")) {
            reply(engine::MethodResult::success(true));
            return;
        }
        handedToProxy << call.arguments.toMap().value(QStringLiteral("sourceURL")).toString();
        reply(engine::MethodResult::success(proxied));
    });
    // The handler holds this test's locals; later sign-ins talk to the proxy too.
    const auto unset = qScopeGuard([&vistrel] { vistrel.setMethodCallHandler({}); });
    const auto video = [] {
        NasFile f;
        f.path = QStringLiteral("/电影");
        f.name = QStringLiteral("a.mp4");
        f.isFile = true;
        return f;
    };
    AuthRepository &repo = AuthRepository::instance();
    // Nobody is signed in yet, so there must be no SMB settings. This is the state the test
    // expects to find again after the logout.
    QVERIFY(!NasSmbAccess::settings(&repo.current()));

    signInDemo();
    QTRY_VERIFY(repo.smbConnectConf());
    const SMBConnectConf expected{QStringLiteral("127.0.0.1"), kMobile, kPassword, QStringLiteral("nas_share")};
    QCOMPARE(*repo.smbConnectConf(), expected);
    QVERIFY(SMBStateListener::current());
    QCOMPARE(SMBStateListener::current()->connectConf(), std::optional<SMBConnectConf>(expected));
    QVERIFY(!SMBStateListener::current()->isConnected());

    // The extra characters are left as they are, which gives the same result as
    // encodeURIComponent. A "#" becomes %23 and an "@" becomes %40, so the password cannot end the
    // user part of the address early. The folder name becomes %E7%94%B5%E5%BD%B1 in the same way.
    const QString encodedPwd = QString::fromLatin1(QUrl::toPercentEncoding(kPassword, QByteArrayLiteral("!~*'()")));
    // Names are encoded once, as URI components, like the password.
    const QString smb = QStringLiteral("smb://") + kMobile + QLatin1Char(':') + encodedPwd +
                        QStringLiteral("@127.0.0.1/nas_share/") +
                        QString::fromLatin1(QUrl::toPercentEncoding(QStringLiteral("电影"))) + QStringLiteral("/a.mp4");
    // Asked for the signed-in user, as the pages made in this session ask.
    const QPointer<LoginState> signedIn = &repo.current();
    QCOMPARE(video().smbURL(signedIn), std::optional<QString>(smb));
    // The download address has two steps: the SMB address with the credentials is handed to the
    // proxy, and the caller gets back the proxy's local address. The caller's result therefore
    // contains neither user nor password.
    QCOMPARE(awaitTask(video().getSMBDownloadURL(signedIn)), std::optional<QString>(proxied));
    QCOMPARE(handedToProxy, QStringList{smb});

    m_conn->host->push(QVariantMap{{QStringLiteral("method"), QStringLiteral("logout")}});
    QVERIFY(m_fx->waitForState(Kind::UnLogin));
    QTRY_VERIFY(!SMBStateListener::current());
    QVERIFY(!repo.smbConnectConf());
    QVERIFY(!NasSmbAccess::settings(&repo.current()));
    // After the logout the old state may be gone already or still exist marked as ended. Both are
    // accepted, because the addresses below have to be refused in either case.
    QVERIFY(!signedIn || signedIn->ended());
    QCOMPARE(video().smbURL(signedIn), std::nullopt);
    QCOMPARE(awaitTask(video().getSMBDownloadURL(signedIn)), std::nullopt);
    // Still the one call from before the logout, so an ended user's address is not even passed to
    // the proxy.
    QCOMPARE(handedToProxy.size(), 1);

    // The password is looked for in both forms, since a logged SMB address would contain the
    // encoded one and a search for the plain text could miss it.
    const QString log = allLogText();
    QVERIFY(!log.isEmpty());
    QVERIFY(!log.contains(kPassword));
    QVERIFY(!log.contains(encodedPwd));
}

void TestAuthBloc::mobileOnlySignInOnlyOnTestServers()
{
    SignInFixture::rememberMobile(kMobile);
    const QVariantMap mobileOnly{{QStringLiteral("type"), 3},
                                 {QStringLiteral("mobile"), kMobile},
                                 {QStringLiteral("areaNo"), QStringLiteral("110000")}};
    // First without the scope below: the sign-in by mobile alone is turned down with 4000 before
    // any request is sent and without a change of state.
    m_conn->pushAuth(mobileOnly);
    QTRY_COMPARE(m_conn->replies(QStringLiteral("auth")).size(), 1);
    QCOMPARE(m_conn->replies(QStringLiteral("auth")).first().value(QStringLiteral("code")).toInt(), 4000);
    QVERIFY(m_fx->op.requestOrder().isEmpty());
    QVERIFY(m_fx->states.isEmpty());

    m_conn->host->calls.clear();
    // Stays in force until the end of the function, so the same message is now handled under the
    // changed configuration and leads to a login.
    const Config::Scope testServers(false);
    m_conn->pushAuth(mobileOnly);
    QVERIFY(m_fx->waitForState(Kind::Logined));
    QTRY_COMPARE(m_conn->replies(QStringLiteral("auth")).size(), 1);
    QCOMPARE(m_conn->replies(QStringLiteral("auth")).first().value(QStringLiteral("code")).toInt(), 200);
    QCOMPARE(m_fx->op.control().requestCount(QStringLiteral("/nas/sdk/internal/token")), 1);
    // This way in has one token request of its own and no password to encrypt, so the key is not
    // asked for. The data kept afterwards has no refresh token.
    QCOMPARE(m_fx->op.control().requestCount(QStringLiteral("/nas/user/key")), 0);
    QVERIFY(!AuthRepository::instance().authInfo()->refreshToken);
}

void TestAuthBloc::activationLoginPrompts()
{
    // Status 1: the reply waits for the login that follows the activation.
    auto account = *m_fx->accounts.account(kMobile);
    account.status = 1;
    m_fx->accounts.putAccount(account);
    SignInFixture::rememberMobile(kMobile);
    m_conn->pushAuth(SignInFixture::pwdAuth(kMobile, kPassword));
    QVERIFY(m_fx->waitForState(Kind::NeedActive));
    QVERIFY(m_conn->replies(QStringLiteral("auth")).isEmpty());
    account.status = 3;  // what the activation did on the server
    m_fx->accounts.putAccount(account);
    // The event goes straight to the bloc, as no second "auth" comes from the host. The login it
    // starts also has to answer the request that was left open, hence exactly one reply, with 200.
    AuthBloc::get().add(AuthLoginEvent{true});
    QVERIFY(m_fx->waitForState(Kind::Logined));
    QTRY_COMPARE(m_conn->replies(QStringLiteral("auth")).size(), 1);
    QCOMPARE(m_conn->replies(QStringLiteral("auth")).first().value(QStringLiteral("code")).toInt(), 200);
    QCOMPARE(AuthRepository::instance().userStatus(), std::optional<int>(3));
}

void TestAuthBloc::logoutDuringLoginLeavesNothingBehind()
{
    // The user information (a good answer) is held; the user logs out while the login waits for it.
    auto userInfoAnswer = std::make_shared<testsupport::AnswerGate>();
    // The gate is put in place before the sign-in starts; installed later, the answer might
    // already have gone out and the login could finish before the logout.
    m_fx->op.control().holdAnswers(QStringLiteral("/nas/user/info"), userInfoAnswer);
    LoginFinishedLines finished;
    SignInFixture::rememberMobile(kMobile);
    m_conn->pushAuth(SignInFixture::pwdAuth(kMobile, kPassword));
    // Once this request is in, the login is known to be waiting for its answer, so the logout
    // really falls in the middle of it.
    QTRY_VERIFY_WITH_TIMEOUT(m_fx->op.requestOrder().contains(QStringLiteral("control POST /nas/user/info")), 20000);
    m_conn->host->push(QVariantMap{{QStringLiteral("method"), QStringLiteral("logout")}});
    QVERIFY(m_fx->waitForState(Kind::UnLogin));
    // The logout cancelled the login's request.
    QTRY_VERIFY_WITH_TIMEOUT(userInfoAnswer->wasAbandoned(), 20000);
    // Opened only after the request was abandoned. Opened earlier, the good answer could reach the
    // login and let it finish normally.
    userInfoAnswer->open();
    // The login has to come to an end and report it once, with "false". Checking the repository
    // before that line could miss something the login writes on its way out.
    QTRY_COMPARE_WITH_TIMEOUT(finished.lines().size(), 1, 20000);
    QVERIFY2(finished.lines().first().contains(QStringLiteral("false")), qPrintable(finished.lines().first()));

    AuthRepository &repo = AuthRepository::instance();
    QVERIFY(!repo.isLogin());
    QVERIFY(!repo.userInfo());
    QVERIFY(repo.transferServerUrl().value_or(QString()).isEmpty());
    QVERIFY(!repo.aiAccessToken());
    QVERIFY(m_fx->nasHosts.isEmpty());
    QVERIFY(m_fx->smbSettings.isEmpty());
    QVERIFY(!m_fx->managerLog.contains(QStringLiteral("session start")));
    // The host's "auth" must not stay unanswered: the login cut short by the logout is reported as
    // failed, while UnLogin remains the last state.
    QTRY_COMPARE(m_conn->replies(QStringLiteral("auth")).size(), 1);
    QCOMPARE(m_conn->replies(QStringLiteral("auth")).first().value(QStringLiteral("code")).toInt(), 9000);
    QCOMPARE(m_fx->states.last().kind, Kind::UnLogin);
}

void TestAuthBloc::staleSignInForSameUserIsCancelled()
{
    // The first sign-in's area answer (a good one) is held until the second "auth" has come.
    auto firstAreaAnswer = std::make_shared<testsupport::AnswerGate>();
    m_fx->op.lbs().holdAnswers(QStringLiteral("/nas/lbs/info"), firstAreaAnswer);
    // A request given up for taking too long would also leave the server: that is no cancel.
    LoginFinishedLines timedOut(QStringLiteral("timed out"));
    SignInFixture::rememberMobile(kMobile);
    m_conn->pushAuth(SignInFixture::pwdAuth(kMobile, kPassword));
    // The second "auth" must find the first one's request on its way; pushed before that, there
    // would be no request for it to cancel.
    QVERIFY(m_fx->op.lbs().waitForRequests(1, QStringLiteral("/nas/lbs/info"), 20000));
    m_conn->pushAuth(SignInFixture::pwdAuth(kMobile, kPassword));
    // The second one cancels the first one's request: the server sees its client go away.
    QTRY_VERIFY2_WITH_TIMEOUT(firstAreaAnswer->wasAbandoned(), "the superseded sign-in still waits for its answer",
                              20000);
    QVERIFY2(timedOut.lines().isEmpty(), qPrintable(timedOut.lines().join(QLatin1Char('\n'))));
    firstAreaAnswer->open();

    // Reduces the recorded states to their kinds, so that the whole sequence can be compared in
    // one step.
    const auto kinds = [this] {
        QList<Kind> out;
        for (const AuthBasicState &s : std::as_const(m_fx->states)) out << s.kind;
        return out;
    };
    // Writes the sequence as numbers for the failure message, so a wait that fails shows which
    // states did come.
    const auto shown = [&kinds] {
        QStringList out;
        for (Kind k : kinds()) out << QString::number(int(k));
        return out.join(QLatin1Char(' '));
    };
    QVERIFY2(m_fx->waitForState(Kind::Logined), qPrintable(QStringLiteral("states: ") + shown()));
    QTRY_VERIFY_WITH_TIMEOUT(
        m_fx->op.requestOrder().contains(QStringLiteral("control GET /nas/nubrel/album/getAlbumClassifyToken")), 20000);
    QTRY_COMPARE(m_conn->replies(QStringLiteral("auth")).size(), 2);
    const QList<QVariantMap> replies = m_conn->replies(QStringLiteral("auth"));
    QCOMPARE(replies.at(0).value(QStringLiteral("code")).toInt(), 9000);  // the superseded one
    QCOMPARE(replies.at(1).value(QStringLiteral("code")).toInt(), 200);
    // Only the second sign-in asked for a key and signed in; the first one changed no state on its way out.
    QCOMPARE(m_fx->op.control().requestCount(QStringLiteral("/nas/user/key")), 1);
    QCOMPARE(m_fx->op.control().requestCount(QStringLiteral("/nas/user/login")), 1);
    // One Loading from each sign-in and a single Logined. A failure state from the superseded
    // sign-in would appear between them, although its reply is 9000.
    QCOMPARE(kinds(), (QList<Kind>{Kind::Loading, Kind::Loading, Kind::Logined}));
    QCOMPARE(m_fx->managerLog.count(QStringLiteral("session start")), 1);
    QVERIFY(AuthRepository::instance().isLogin());
    QCOMPARE(m_fx->accounts.lastDecryptedPassword(), kPassword);
}

// Calls the password login directly, without the bloc or a reply to the host. The area answer
// arrives but has no address to send the next request to, so the login returns its own failure
// with code -1 and nothing goes to the control server.
void TestAuthBloc::emptyDriveUrlFailsBeforeAnyRequest()
{
    m_fx->accounts.setConfigText(QStringLiteral("drive_url"), QString());
    const HttpResponse answer = awaitTask(AuthManager::pwdLogin(QStringLiteral("110000"), kMobile, kPassword));
    QCOMPARE(answer.code, -1);
    QCOMPARE(answer.message, QStringLiteral("请求失败"));
    QCOMPARE(m_fx->op.requestOrder(), QStringList{QStringLiteral("lbs POST /nas/lbs/info")});
}

void TestAuthBloc::videoProxyLearnsHostAndBaseAddress()
{
    // The product's own slots, not the fixture's recorders: the proxy hears it on its channel.
    AuthServices::instance().reset();
    QStringList heard;
    engine::MethodChannel vistrel(m_conn->engine.messenger(), QStringLiteral("im.torvik.nas.sdk/vistrel"),
                                  engine::Side::Native);
    // Records the method and its argument as one line, so a single list comparison checks which
    // calls came, their order and the address in each.
    vistrel.setMethodCallHandler([&heard](engine::MethodCall call, engine::Reply reply) {
        heard << call.method + QLatin1Char(' ') + call.arguments.toString();
        // The proxy knows the host; the base address it does not implement.
        reply(call.method == QLatin1String("update_nas_host") ? engine::MethodResult::success(true)
                                                              : engine::MethodResult::notImplemented());
    });
    // The handler writes to a local list. Locals are destroyed in reverse order, so the handler is
    // removed first, then the channel goes and the list last.
    const auto unset = qScopeGuard([&vistrel] { vistrel.setMethodCallHandler({}); });
    signInDemo();
    // One of the two calls is answered as not implemented, and the sign-in has to reach Logined
    // all the same. The host comes first and carries the transfer server's address; the base
    // address follows with the control server's.
    QTRY_COMPARE(heard.size(), 2);
    QCOMPARE(heard, (QStringList{QStringLiteral("update_nas_host ") + m_fx->op.baseUrl(Role::Transfer),
                                 QStringLiteral("update_nas_baseURL ") + m_fx->op.baseUrl(Role::Control)}));
}

// Supplies main() with the application object whose event loop the waits depend on. The moc output
// is included below because the Q_OBJECT class is declared in this source file and not in a
// header.
QTEST_MAIN(TestAuthBloc)
#include "tst_auth_bloc.moc"
