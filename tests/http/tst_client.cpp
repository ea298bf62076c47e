/*
 * Drives the HTTP client against fake servers on loopback, from headers, addresses and error codes
 * to uploads, downloads and the renewal of an expired token. A case usually builds an HttpFixture,
 * scripts answers on `f.op`, sends through a client bound to a login with forLogin(), and then
 * reads what the server recorded. Login, named clients and refresh deadline belong to the process,
 * so cleanup() restarts the login and cases that shorten the deadline put it back. Cases about
 * timing hold an answer behind an AnswerGate, check the state in between and then let it go or
 * give it up.
 */
#include "http_fixture.h"
#include "tests/support/test_login.h"

#include "tests/support/event_barrier.h"
#include <http/cancel_token.h>
#include <http/http_client.h>
#include <http/http_exception_handler.h>
#include <http/internal/interceptor/http_token_interceptor.h>
#include <http/request_scope.h>
#include <platform/app_info.h>
#include <platform/platform_os.h>

#include <QJsonObject>
#include <QScopeGuard>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTimer>

using testsupport::FakeOperator;
using testsupport::FakeResponse;
using Role = FakeOperator::Role;

// QtTest runs the slots in the order of their declaration, which firstRequestCarriesTheHeaders()
// depends on: a case placed before it would take away its first look-up of the header values.
class TestHttpClient : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void firstRequestCarriesTheHeaders();
    void androidClientType();
    void verbs_data();
    void verbs();
    void joining_data();
    void joining();
    void outcomes_data();
    void outcomes();
    void poolAndNamedClients();
    void unboundClientCarriesNoLogin();
    void requestWithoutServerIsRefused_data();
    void requestWithoutServerIsRefused();
    void clientForLoginCarriesOnlyItsToken_data();
    void clientForLoginCarriesOnlyItsToken();
    // schemeRows() supplies the "scheme" rows that the case fetches, so the case runs once for
    // each scheme.
    void uploadSlicesAndRefusesEmptyForm_data() { schemeRows(); }
    void uploadSlicesAndRefusesEmptyForm();
    void uploadFileNamesAreEscaped_data();
    void uploadFileNamesAreEscaped();
    void download_data() { schemeRows(); }
    void download();
    void downloadThatCannotBeWrittenFails_data();
    void downloadThatCannotBeWrittenFails();
    void refreshRepeatsRequest_data();
    void refreshRepeatsRequest();
    void concurrentExpiredAnswersShareOneRefresh_data() { schemeRows(); }
    void concurrentExpiredAnswersShareOneRefresh();
    void refreshFailuresEndInLogout_data();
    void refreshFailuresEndInLogout();
    void otherAnswersPassWhileTheTokenIsRenewed_data() { schemeRows(); }
    void otherAnswersPassWhileTheTokenIsRenewed();
    void refreshEndsByItsOwnDeadline();
    void failedRefreshEndsEveryAnswerThatWaited_data();
    void failedRefreshEndsEveryAnswerThatWaited();
    void refreshedTokenIsCheckedBeforeItIsKept_data();
    void refreshedTokenIsCheckedBeforeItIsKept();
    void laterExpiredAnswersShareTheRefreshOutcome_data();
    void laterExpiredAnswersShareTheRefreshOutcome();
    void expiredAnswerOfAnEndedLoginIsNotRenewed();
    void noSecretInAnyLogLine();
    void scopeEndsItsWork_data();
    void scopeEndsItsWork();

    void cleanup();

private:
    // The host app's version the suite's requests carry.
    std::optional<platform::AppInfo::Scope> m_appInfo;
    QTemporaryDir m_docs;
    nastest::TestLogin m_login;
};

void TestHttpClient::initTestCase()
{
    // The documents folder is moved into a temporary one before any case can write to it.
    platform::AppPaths::setRoot(m_docs.path());
    platform::AppInfo info;
    info.version = QStringLiteral("9.8.7");
    m_appInfo.emplace(info);
}

void TestHttpClient::firstRequestCarriesTheHeaders()
{
    // Runs first: the first request of the process looks the values up, the next finds them kept.
    HttpFixture f;
    // This second token travels in its own header, accessToken, next to the login's token in
    // X-NAS-SDKTOKEN; both are checked below.
    AuthRepository::instance().setAiAccessToken(QStringLiteral("ai-token-1"));
    const HttpResponse r =
        await(HttpClient::control().forLogin(nastest::currentLogin()).get(QStringLiteral("nas/anything")));
    QCOMPARE(r.code, 404);  // no route: the fake's 404
    await(HttpClient::control().forLogin(nastest::currentLogin()).get(QStringLiteral("nas/again")));
    QCOMPARE(f.op.control().requestCount(), 2);
    // Both requests must carry the same values, so a value that is found the first time but kept
    // wrongly fails on the second pass.
    for (const auto &req : f.op.control().requests()) {
        QCOMPARE(req.header("X-NAS-DEVICEID"), QSysInfo::machineUniqueId());  // stands in for the vendor id
        QCOMPARE(req.header("X-NAS-CLIENTTYPE"), QByteArray("51"));
        QCOMPARE(req.header("X-NAS-DEVICETYPE"), QByteArray("20"));
        QCOMPARE(req.header("X-NAS-VERSION"), QByteArray("130"));
        QCOMPARE(req.header("X-NAS-CLIENTVERSION"), QByteArray("9.8.7"));
        QCOMPARE(req.header("X-NAS-SDKTOKEN"), f.op.accessToken().toUtf8());
        QCOMPARE(req.header("accessToken"), QByteArray("ai-token-1"));
    }
}

void TestHttpClient::cleanup()
{
    m_login.restart();
}

void TestHttpClient::androidClientType()
{
    HttpFixture f;
    // The scope has to live until the request has gone out; the client type then changes from 51
    // to 50.
    const platform::Platform::Scope os(platform::Platform::OS::Android);
    await(HttpClient::control().forLogin(nastest::currentLogin()).get(QStringLiteral("nas/anything")));
    QCOMPARE(f.op.control().requests().first().header("X-NAS-CLIENTTYPE"), QByteArray("50"));
}

void TestHttpClient::verbs_data()
{
    QTest::addColumn<QString>("verb");
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QByteArray>("contentType");
    // An empty value here means that the body is not compared. A multipart body contains a
    // boundary chosen at run time, so such rows describe their content in "parts".
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("parts");

    QTest::newRow("get: map as query") << "get"
                                       << "GET"
                                       << "a=1&b=x y" << QByteArray("application/json") << QByteArray() << "";
    QTest::newRow("post: map as JSON body, no query")
        << "post"
        << "POST"
        << "" << QByteArray("application/json") << QByteArray(R"({"a":1,"b":"x y"})") << "";
    QTest::newRow("postJson: list") << "postJson"
                                    << "POST"
                                    << "" << QByteArray("application/json") << QByteArray(R"([1,"two"])") << "";
    QTest::newRow("postForm: fields") << "postForm"
                                      << "POST"
                                      << "" << QByteArray("multipart/form-data") << QByteArray()
                                      << "pathFileName=/a b/c.jpg;uploadType=1";
    // Without any field the request falls back to the JSON content type and an empty body, instead
    // of sending a multipart body with no parts.
    QTest::newRow("postForm: none sends no body") << "postFormNone"
                                                  << "POST"
                                                  << "" << QByteArray("application/json") << QByteArray() << "";
    // The directory field is derived from the target path: "/x/y/n.txt" without its file name
    // gives "/x/y". The bytes go out as one piece at offset 0.
    QTest::newRow("uploadFileByBytes") << "bytes"
                                       << "POST"
                                       << "" << QByteArray("multipart/form-data") << QByteArray()
                                       << "content=hello[n.txt];directory=/x/y;fileName=n.txt;offset=0";
}

void TestHttpClient::verbs()
{
    QFETCH(QString, verb);
    HttpFixture f;
    // The fallback answers every path with 200, so only the form of the request decides the
    // result.
    f.op.control().setFallback([](const testsupport::RecordedRequest &) { return FakeResponse::envelope(200); });
    HttpClient c = HttpClient::control().forLogin(nastest::currentLogin());
    // QVariantMap keeps its keys sorted, which makes the query "a=1&b=x y" and the JSON body
    // predictable.
    const QVariantMap map{{QStringLiteral("a"), 1}, {QStringLiteral("b"), QStringLiteral("x y")}};
    HttpResponse r;
    if (verb == QLatin1String("get")) {
        r = await(c.get(QStringLiteral("/v/p"), map));
    } else if (verb == QLatin1String("post")) {
        r = await(c.post(QStringLiteral("/v/p"), map));
    } else if (verb == QLatin1String("postJson")) {
        r = await(c.postJson(QStringLiteral("/v/p"), QVariantList{1, QStringLiteral("two")}));
    } else if (verb == QLatin1String("postForm")) {
        FormData form;
        form.add(QStringLiteral("pathFileName"), QStringLiteral("/a b/c.jpg")).add(QStringLiteral("uploadType"), 1);
        r = await(c.postForm(QStringLiteral("/v/p"), form));
    } else if (verb == QLatin1String("postFormNone")) {
        r = await(c.postForm(QStringLiteral("/v/p")));
    } else {
        r = await(c.uploadFileByBytes("hello", QStringLiteral("/x/y/n.txt"), QStringLiteral("n.txt"),
                                      QStringLiteral("/v/p")));
    }
    QCOMPARE(r.code, 200);
    const auto req = f.op.control().requests().first();
    QFETCH(QString, method);
    QCOMPARE(req.method, method);
    QCOMPARE(req.path, QStringLiteral("/v/p"));
    QStringList query;
    for (const auto &[k, v] : req.query) query << k + QLatin1Char('=') + v;
    QTEST(query.join(QLatin1Char('&')), "query");
    QFETCH(QByteArray, contentType);
    // Only the start is compared, because a multipart content type goes on with its boundary.
    QVERIFY2(req.header("content-type").startsWith(contentType), req.header("content-type"));
    QFETCH(QByteArray, body);
    if (!body.isEmpty())
        QCOMPARE(req.body, body);
    // An empty expected body skips the comparison above, so the row that must send nothing needs
    // this check of its own.
    if (verb == QLatin1String("postFormNone"))
        QVERIFY(req.body.isEmpty());
    QStringList parts;
    // A part with a file name is written as name=content[filename], so a file part sent as a plain
    // field shows up as a difference.
    for (const auto &p : req.parts)
        parts << p.name + QLatin1Char('=') + QString::fromUtf8(p.content) +
                     (p.filename.isEmpty() ? QString() : QLatin1Char('[') + p.filename + QLatin1Char(']'));
    parts.sort();  // the fake server reports parts by name
    QTEST(parts.join(QLatin1Char(';')), "parts");
}

// Exactly one slash must stand between base and path, whichever side brings it: all four rows end
// in "/api/p".
void TestHttpClient::joining_data()
{
    QTest::addColumn<QString>("baseSuffix");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("seen");
    QTest::newRow("both slashes") << "/api/"
                                  << "/p"
                                  << "/api/p";
    QTest::newRow("neither") << "/api"
                             << "p"
                             << "/api/p";
    QTest::newRow("base only") << "/api/"
                               << "p"
                               << "/api/p";
    QTest::newRow("path only") << "/api"
                               << "/p"
                               << "/api/p";
}

void TestHttpClient::joining()
{
    QFETCH(QString, baseSuffix);
    QFETCH(QString, path);
    HttpFixture f;
    // A client made directly from an address needs no login, so nothing but the joining is at work
    // here.
    HttpClient client(f.op.control().baseUrl().toString() + baseSuffix);
    await(client.get(path));
    QTEST(f.op.control().requests().first().path, "seen");
}

// The negative codes are made by the client itself; the positive ones come from the server's
// envelope or, in the 404 row, from the HTTP status.
void TestHttpClient::outcomes_data()
{
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");
    for (const QString &scheme : kSchemes) {
        QTest::addRow("%s: %s", qPrintable(scheme), "200 with data") << scheme << "data" << 200 << "好";
        // A 200 without a body is a success and gets a default message, while a 204 three rows on
        // is an error with code -1.
        QTest::addRow("%s: %s", qPrintable(scheme), "200 empty") << scheme << "empty" << 200 << "请求成功";
        QTest::addRow("%s: %s", qPrintable(scheme), "200 not JSON") << scheme << "notJson" << -2 << "响应数据解析失败";
        // The body is valid JSON, but a list at the top level is no envelope, so it ends like
        // unreadable text with -2.
        QTest::addRow("%s: %s", qPrintable(scheme), "200 JSON list") << scheme << "list" << -2 << "响应数据解析失败";
        QTest::addRow("%s: %s", qPrintable(scheme), "204") << scheme << "204" << -1 << "请求异常";
        QTest::addRow("%s: %s", qPrintable(scheme), "404: its status, and a Chinese text, not the reason phrase")
            << scheme << "404" << 404 << "请求异常";
        QTest::addRow("%s: %s", qPrintable(scheme), "refused port") << scheme << "refused" << -6 << "网络未连接";
        QTest::addRow("%s: %s", qPrintable(scheme), "connection dropped") << scheme << "drop" << -6 << "网络未连接";
        QTest::addRow("%s: %s", qPrintable(scheme), "body cut short") << scheme << "truncate" << -6 << "网络未连接";
        QTest::addRow("%s: %s", qPrintable(scheme), "no answer within the receive time-out")
            << scheme << "slow" << -5 << "网络超时";
        QTest::addRow("%s: %s", qPrintable(scheme), "cancel") << scheme << "cancel" << -4 << "请求取消";
        QTest::addRow("%s: %s", qPrintable(scheme), "cancel with a reason: the reason")
            << scheme << "cancelReason" << -4 << "着色未完成，请重试～";
        // The server sends the text "suspended" with this code; the caller must get the code with
        // an empty message.
        QTest::addRow("%s: %s", qPrintable(scheme), "934 message cleared") << scheme << "934" << 934 << "";
    }
}

void TestHttpClient::outcomes()
{
    QFETCH(QString, scheme);
    QFETCH(QString, fault);
    HttpFixture f(scheme);
    const QString path = QStringLiteral("/o");
    // The starting answer is a good one, and each fault changes or replaces it. The "data" row
    // uses it as it is.
    FakeResponse answer = FakeResponse::envelope(200, R"({"k":[1,2]})", QStringLiteral("好"));
    if (fault == QLatin1String("empty"))
        answer = FakeResponse::json("");
    else if (fault == QLatin1String("notJson"))
        answer = FakeResponse::json("<html>oops</html>");
    else if (fault == QLatin1String("list"))
        answer = FakeResponse::json("[1,2]");
    else if (fault == QLatin1String("204"))
        answer = FakeResponse::json("", 204);
    else if (fault == QLatin1String("404"))
        answer = FakeResponse::json("{}", 404);
    else if (fault == QLatin1String("drop"))
        answer.dropConnection = true;
    else if (fault == QLatin1String("truncate"))
        answer.truncateBy = 5;
    else if (fault == QLatin1String("slow"))
        answer.hang = true;
    else if (fault == QLatin1String("cancel") || fault == QLatin1String("cancelReason"))
        answer.hang = true;
    else if (fault == QLatin1String("934"))
        answer = FakeResponse::envelope(934, "null", QStringLiteral("suspended"));
    f.op.script(Role::Control, path, {answer});

    // The refused row asks a port that was just free and has no listener. All other rows ask the
    // control server, where the answer is scripted.
    HttpClient client(fault == QLatin1String("refused")
                          ? QStringLiteral("%1://127.0.0.1:%2").arg(scheme).arg(closedPort())
                          : f.op.control().baseUrl().toString());
    CancelToken token;
    // The server never answers in the cancel rows, so the cancel after 100 ms cannot lose against
    // an answer. The token is also the timer's context, so the timer does nothing once the token
    // is gone.
    if (fault == QLatin1String("cancel"))
        QTimer::singleShot(100, &token, [&token] { token.cancel(); });
    if (fault == QLatin1String("cancelReason"))
        QTimer::singleShot(100, &token, [&token] { token.cancel(QStringLiteral("着色未完成，请重试～")); });
    // Only the time-out row may time out: it never gets an answer, so a short limit is safe there,
    // and every other row has a limit no busy machine reaches.
    const int receiveTimeoutMs = fault == QLatin1String("slow") ? 300 : 30000;
    const HttpResponse r = await(client.post(path, QVariantMap{}, &token, receiveTimeoutMs));
    QTEST(r.code, "code");
    QTEST(r.message, "message");
    // The "data" row must deliver both numbers of [1,2]. In all other rows except 934 the data
    // must be absent or null.
    if (fault == QLatin1String("data"))
        QCOMPARE(r.dataMap()->value(QStringLiteral("k")).toList().size(), 2);
    else if (fault != QLatin1String("934"))
        QVERIFY(!r.data.isValid() || r.data.isNull());
}

void TestHttpClient::scopeEndsItsWork_data()
{
    QTest::addColumn<QString>("scheme");
    // False keeps the scope alive until the answer arrives; true destroys it while the request is
    // still held by the server.
    QTest::addColumn<bool>("ownerGoes");
    for (const QString &scheme : kSchemes) {
        QTest::addRow("%s: %s", qPrintable(scheme), "owner stays: the continuation runs") << scheme << false;
        QTest::addRow("%s: %s", qPrintable(scheme), "owner goes: request cancelled, no continuation") << scheme << true;
    }
}

void TestHttpClient::scopeEndsItsWork()
{
    QFETCH(QString, scheme);
    QFETCH(bool, ownerGoes);
    HttpFixture f(scheme);
    const QString path = QStringLiteral("/held");
    f.op.script(Role::Control, path, {FakeResponse::envelope(200, "1", QStringLiteral("ok"))});
    // The gate keeps the answer back until open() is called, so the scope can be ended at a moment
    // when the request is certainly under way.
    auto gate = std::make_shared<testsupport::AnswerGate>();
    f.op.control().holdAnswers(path, gate);
    HttpClient client(f.op.control().baseUrl().toString());
    auto scope = std::make_unique<RequestScope>();
    std::optional<int> answered;
    // The request is given the scope's own token; that is how the end of the scope reaches it.
    scope->start(client.get(path, {}, scope->token()), [&answered](const HttpResponse &r) { answered = r.code; });
    // Waiting for the server to have the request matters: a scope ended earlier might only show
    // that nothing had been sent yet.
    QVERIFY(f.op.control().waitForRequests(1, path));
    QVERIFY(!answered);

    if (!ownerGoes) {
        gate->open();
        QTRY_COMPARE(answered, std::optional<int>(200));
        return;
    }
    // From here on the gate is never opened, so only the cancel can end the request.
    scope.reset();
    // The server notices that the client has gone, and the transport then drops the request from
    // its live list. Both happen on the event loop, so they are waited for.
    QTRY_VERIFY(gate->wasAbandoned());
    QTRY_VERIFY(HttpTransport::liveRequests().isEmpty());
    // A full exchange with the same server gives a late continuation time to run; only then does
    // the check below mean that none is coming.
    QVERIFY(testsupport::roundTrip(f.op.control()));
    QVERIFY(!answered);
}

void TestHttpClient::poolAndNamedClients()
{
    HttpFixture f;
    const QString a = f.op.control().baseUrl().toString() + QLatin1Char('/');
    // The addresses are compared: asking twice for the same base must give the same client object,
    // not merely an equal one.
    QCOMPARE(&HttpClient::createIfAbsent(a), &HttpClient::createIfAbsent(a));
    QCOMPARE(HttpClient::createIfAbsent().baseUrl(), HttpServers::regionalWeb());
    {
        // The braces end this scope before the production scope begins, so the two settings never
        // overlap.
        const Config::Scope testServers(false);
        QCOMPARE(HttpClient::oauth().baseUrl(), HttpServers::regionalWeb());
    }
    const Config::Scope production(true);
    // In production the bound oauth client asks the control server of its login, whereas with the
    // test servers it asks the regional address.
    QCOMPARE(HttpClient::oauth().forLogin(nastest::currentLogin()).baseUrl(), f.op.baseUrl(Role::Control));
    QCOMPARE(HttpClient::aiTransfer().baseUrl(), HttpServers::aiUpload());

    // A pooled request carries the headers too.
    await(HttpClient::createIfAbsent(a).get(QStringLiteral("p")));
    QCOMPARE(f.op.control().requests().first().header("X-NAS-DEVICETYPE"), QByteArray("20"));
}

void TestHttpClient::unboundClientCarriesNoLogin()
{
    // A user is signed in, but a client nobody gave a login asks no user's server and carries no token.
    HttpFixture f;
    // Without a login the control client has no address to ask, so the request ends with -1
    // although a user is signed in.
    const HttpResponse refused = await(HttpClient::control().get(QStringLiteral("x")));
    QCOMPARE(refused.code, -1);
    const QString a = f.op.control().baseUrl().toString() + QLatin1Char('/');
    await(HttpClient::createIfAbsent(a).get(QStringLiteral("p")));
    // A request wrongly sent before this exchange would have been recorded by now, so the count of
    // 0 for "/x" is final.
    QVERIFY(testsupport::roundTrip(f.op.control()));
    QCOMPARE(f.op.control().requestCount(QStringLiteral("/x")), 0);
    QCOMPARE(f.op.control().requests(QStringLiteral("/p")).size(), 1);
    // An address of the signed-in user's server does not make the client his: what counts is the
    // login it was given.
    QVERIFY(f.op.control().requests(QStringLiteral("/p")).first().header("X-NAS-SDKTOKEN").isEmpty());
    // Each client follows the login it was given: the next sign-in's server, never the old one.
    HttpFixture second;
    // currentLogin() now means the sign-in of `second`. The named client is the same as before, so
    // a server remembered from an earlier binding would show up in the counts below.
    await(HttpClient::control().forLogin(nastest::currentLogin()).get(QStringLiteral("x")));
    QCOMPARE(second.op.control().requestCount(QStringLiteral("/x")), 1);
    QCOMPARE(f.op.control().requestCount(QStringLiteral("/x")), 0);
}

void TestHttpClient::requestWithoutServerIsRefused_data()
{
    QTest::addColumn<QString>("base");
    QTest::addColumn<bool>("signedOutControl");
    QTest::newRow("no base address") << "" << false;
    QTest::newRow("host without scheme") << "127.0.0.1:1" << false;
    // The empty base is not used in this row; "signedOutControl" selects the control client bound
    // to an empty login instead.
    QTest::newRow("control server of a signed-out state") << "" << true;
}

void TestHttpClient::requestWithoutServerIsRefused()
{
    QFETCH(QString, base);
    QFETCH(bool, signedOutControl);
    HttpFixture f;
    // A login state that nobody signed in to. It is declared before the client bound to it and so
    // outlives it.
    LoginState signedOut;
    HttpClient fixed(base);
    HttpClient client = signedOutControl ? HttpClient::control().forLogin(&signedOut) : fixed;
    // The log text may hold refusals from earlier cases, so the case checks that their number
    // grows instead of looking for a single one.
    const int refusalsBefore = testsupport::allLogText().count(QStringLiteral("request refused: no server address"));
    const HttpResponse r = await(client.get(QStringLiteral("/nas/nubrel/album/getAlbumClassifyToken")));
    QCOMPARE(r.code, -1);
    QVERIFY(testsupport::allLogText().count(QStringLiteral("request refused: no server address")) > refusalsBefore);
    // The refusal comes before the transport: no request may be left in the live list.
    QVERIFY(HttpTransport::liveRequests().isEmpty());
}

void TestHttpClient::clientForLoginCarriesOnlyItsToken_data()
{
    QTest::addColumn<bool>("ended");
    QTest::newRow("its state lives: its token, though another user is current") << false;
    QTest::newRow("its state ended: refused, nothing sent") << true;
}

void TestHttpClient::clientForLoginCarriesOnlyItsToken()
{
    QFETCH(bool, ended);
    HttpFixture f;
    LoginState first;
    // `first` becomes a login of its own with the same values, so the change of user below does
    // not touch it.
    nastest::copyLoginState(AuthRepository::instance().current(), first);
    HttpClient client = HttpClient::control().forLogin(&first);
    // Someone else signs in on the same server with a token of their own.
    AuthInfo next = *AuthRepository::instance().authInfo();
    next.accessToken = QStringLiteral("token-of-the-next-user");
    AuthRepository::instance().setAuthInfo(next);
    if (ended)
        first.end();

    const HttpResponse r = await(client.get(QStringLiteral("nas/x")));
    // In the ended row the count must be 0. The exchange makes sure that a request sent by mistake
    // would have been recorded first.
    QVERIFY(testsupport::roundTrip(f.op.control()));
    const QList<testsupport::RecordedRequest> sent = f.op.control().requests(QStringLiteral("/nas/x"));
    if (ended) {
        // An ended login gives the code that a cancelled request has, -4, not the -1 of a missing
        // server.
        QCOMPARE(r.code, -4);
        QCOMPARE(sent.size(), 0);
    } else {
        QCOMPARE(sent.size(), 1);
        // The fake still holds the token of the first sign-in, since only the repository was
        // changed. The token of the next user would fail here.
        QCOMPARE(sent.first().header("X-NAS-SDKTOKEN"), f.op.accessToken().toUtf8());
    }
}

void TestHttpClient::uploadSlicesAndRefusesEmptyForm()
{
    QFETCH(QString, scheme);
    HttpFixture f(scheme);
    f.op.transfer().setFallback([](const testsupport::RecordedRequest &) { return FakeResponse::envelope(200); });
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("src.bin")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("0123456789abcdef");
    file.close();

    HttpClient c = HttpClient::transfer().forLogin(nastest::currentLogin());
    // upload() cuts the part from the file and passes it to this function, which builds the form
    // around it. Returning no form is how a caller refuses the upload.
    const auto builder = [](const MultipartFile &part) {
        FormData form;
        form.addFile(QStringLiteral("file"), part).add(QStringLiteral("offset"), 4);
        return std::optional<FormData>(form);
    };
    // Six bytes from offset 4 of "0123456789abcdef" are "456789", which is what the part must
    // hold. The file name in the form is the one passed in, not that of the file on disk.
    HttpResponse r = await(c.upload(builder, QStringLiteral("a b.bin"), file.fileName(), 6, 4, QStringLiteral("up")));
    QCOMPARE(r.code, 200);
    const auto parts = f.op.transfer().requests().first().parts;
    QCOMPARE(parts.size(), 2);
    QCOMPARE(parts[0].content, QByteArray("456789"));
    QCOMPARE(parts[0].filename, QStringLiteral("a b.bin"));

    r = await(c.upload([](const MultipartFile &) { return std::optional<FormData>(); }, QStringLiteral("n"),
                       file.fileName(), 6, 4, QStringLiteral("up")));
    // No form means that nothing is sent: the code is -2 and the server's count stays at 1.
    QCOMPARE(r.code, -2);
    QCOMPARE(r.message, QStringLiteral("参数错误"));
    QCOMPARE(f.op.transfer().requestCount(), 1);

    // Asking for more bytes than the file holds is a failure, not a short part.
    r = await(c.upload(builder, QStringLiteral("n"), file.fileName(), 100, 4, QStringLiteral("up")));
    // The file has 16 bytes, so only 12 follow offset 4 and the 100 asked for cannot be read. The
    // failure is found before anything goes out, as the unchanged count shows.
    QCOMPARE(r.code, -1);
    QCOMPARE(f.op.transfer().requestCount(), 1);
}

// A bare line break would end the part's header line, and a quote would end the file name inside
// it, so these characters are written as percent codes.
void TestHttpClient::uploadFileNamesAreEscaped_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("inHeader");  // as the part header carries it
    QTest::newRow("newline") << QStringLiteral("a\nb.txt") << QStringLiteral("a%0Ab.txt");
    QTest::newRow("carriage return") << QStringLiteral("a\rb.txt") << QStringLiteral("a%0Db.txt");
    QTest::newRow("quote") << QStringLiteral("say \"hi\".txt") << QStringLiteral("say %22hi%22.txt");
    // A percent sign is not escaped itself, so a file name with the text "%0A" looks the same in
    // the header as one with a line break. The exact name is therefore read from the text field.
    QTest::newRow("percent and Chinese stay") << QStringLiteral("100% 文件.txt") << QStringLiteral("100% 文件.txt");
}

void TestHttpClient::uploadFileNamesAreEscaped()
{
    QFETCH(QString, name);
    QFETCH(QString, inHeader);
    HttpFixture f;
    f.op.transfer().setFallback([](const testsupport::RecordedRequest &) { return FakeResponse::envelope(200); });
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("src.bin")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("0123456789");
    file.close();
    // The name is captured by value and added a second time as a text field, which gives the
    // server the unescaped form to compare.
    const auto builder = [name](const MultipartFile &part) {
        FormData form;
        form.addFile(QStringLiteral("file"), part).add(QStringLiteral("fileName"), name);
        return std::optional<FormData>(form);
    };
    // Streamed from the file, and from memory.
    HttpResponse r = await(HttpClient::transfer()
                               .forLogin(nastest::currentLogin())
                               .upload(builder, name, file.fileName(), 10, 0, QStringLiteral("up")));
    QCOMPARE(r.code, 200);
    // This part is filled from memory and goes through postForm() instead of upload(), so both
    // ways of building a part header are covered.
    MultipartFile inMemory;
    inMemory.filename = name;
    inMemory.content = "abc";
    FormData form;
    form.addFile(QStringLiteral("file"), inMemory).add(QStringLiteral("fileName"), name);
    r = await(HttpClient::transfer().forLogin(nastest::currentLogin()).postForm(QStringLiteral("up"), form));
    QCOMPARE(r.code, 200);

    const auto requests = f.op.transfer().requests();
    QCOMPARE(requests.size(), 2);
    for (const auto &request : requests) {
        QCOMPARE(request.parts.size(), 2);
        // The fake reports parts sorted by name, so "file" comes at index 0 and "fileName" at
        // index 1.
        QCOMPARE(request.parts[0].filename, inHeader);
        // The text field carries the name as it is.
        QCOMPARE(QString::fromUtf8(request.parts[1].content), name);
    }
    QCOMPARE(requests[0].parts[0].content, QByteArray("0123456789"));
    QCOMPARE(requests[1].parts[0].content, QByteArray("abc"));
}

void TestHttpClient::download()
{
    QFETCH(QString, scheme);
    HttpFixture f(scheme);
    f.op.putFile(QStringLiteral("/d/v.mp4"), QByteArray(100000, 'v'));
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("v.mp4"));
    // The token granted for this file goes into the address as a query value, so the token has to
    // exist before the address is built.
    const QString token = f.op.grantFileToken(QStringLiteral("/d/v.mp4"));
    const QString url =
        f.op.transfer().url(QStringLiteral("/nasforward/file/download?filenamepath=%2Fd%2Fv.mp4&uploadToken=") + token);

    HttpResponse r = await(HttpClient::download().forLogin(nastest::currentLogin()).download(url, target));
    QCOMPARE(r.code, 200);
    QCOMPARE(r.message, QStringLiteral("请求成功"));
    // The size on disk must equal the 100000 bytes put on the server, so a file written only in
    // part fails here.
    QCOMPARE(QFileInfo(target).size(), 100000);

    // A body cut short leaves no file behind.
    FakeResponse cut;
    cut.body = QByteArray(5000, 'x');
    cut.contentType = "application/octet-stream";
    cut.truncateBy = 20;
    f.op.script(Role::Transfer, QStringLiteral("/nasforward/file/download"), {cut});
    // The file of the first download must go, or the final check could not tell an old file from
    // remains of the failed one.
    QFile::remove(target);
    r = await(HttpClient::download().forLogin(nastest::currentLogin()).download(url, target));
    // A body that ends early counts as a lost connection, -6, not as a write error, -1, as in the
    // next case.
    QCOMPARE(r.code, -6);
    QVERIFY(!QFile::exists(target));
}

void TestHttpClient::downloadThatCannotBeWrittenFails_data()
{
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<QString>("target");  // relative to a fresh folder
    QTest::addColumn<int>("bodyBytes");
    for (const QString &scheme : kSchemes) {
        QTest::addRow("%s: %s", qPrintable(scheme), "folder missing") << scheme << "missing/v.mp4" << 100000;
        // With an empty body nothing is ever written, so the failure has to be noticed when the
        // file is opened and not only at the first write.
        QTest::addRow("%s: %s", qPrintable(scheme), "folder missing, empty body") << scheme << "missing/v.mp4" << 0;
        QTest::addRow("%s: %s", qPrintable(scheme), "target is a folder") << scheme << "sub" << 100000;
        // A link to /dev/full: the open succeeds and every write fails with "no space".
        QTest::addRow("%s: %s", qPrintable(scheme), "disk full") << scheme << "full" << 300000;
    }
}

void TestHttpClient::downloadThatCannotBeWrittenFails()
{
    QFETCH(QString, scheme);
    QFETCH(QString, target);
    QFETCH(int, bodyBytes);
    // The disk-full row needs a device that Linux offers; where it is missing, the row is skipped
    // and not counted as failed.
    if (target == QLatin1String("full") && !QFileInfo(QStringLiteral("/dev/full")).isWritable())
        QSKIP("no writable /dev/full here");
    HttpFixture f(scheme);
    f.op.putFile(QStringLiteral("/d/v.mp4"), QByteArray(bodyBytes, 'v'));
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("sub")));
    // The link and the folder "sub" are made for every row, so the checks at the end can run in
    // all of them.
    QVERIFY(QFile::link(QStringLiteral("/dev/full"), dir.filePath(QStringLiteral("full"))));
    const QString token = f.op.grantFileToken(QStringLiteral("/d/v.mp4"));
    const QString url =
        f.op.transfer().url(QStringLiteral("/nasforward/file/download?filenamepath=%2Fd%2Fv.mp4&uploadToken=") + token);

    const HttpResponse r =
        await(HttpClient::download().forLogin(nastest::currentLogin()).download(url, dir.filePath(target)));
    QVERIFY2(!r.isSuccess(), qPrintable(r.toString()));
    // All these failures are on the local side, which the code -1 shows; a broken connection would
    // give -6.
    QCOMPARE(r.code, -1);
    // A failed download must not create the missing folder. The next two checks make sure that
    // clearing up after the failure removes neither a folder at the target nor the device behind
    // the link.
    QVERIFY(!QFileInfo(dir.filePath(QStringLiteral("missing"))).exists());
    QVERIFY(QFileInfo(dir.filePath(QStringLiteral("sub"))).isDir());
    QVERIFY(QFileInfo(QStringLiteral("/dev/full")).exists());
}

void TestHttpClient::refreshRepeatsRequest_data()
{
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<bool>("production");
    // The role of the server that should get the refresh, stored as a number and turned back into
    // a Role where the server is looked up.
    QTest::addColumn<int>("refreshRole");
    QTest::addColumn<QString>("refreshPath");
    for (const QString &scheme : kSchemes) {
        QTest::addRow("%s: %s", qPrintable(scheme), "production")
            << scheme << true << int(Role::Lbs) << "/nas/lbs/smarthome/oauth/token";
        QTest::addRow("%s: %s", qPrintable(scheme), "test servers")
            << scheme << false << int(Role::OAuth) << "/nas/smarthome/oauth/token";
    }
}

void TestHttpClient::refreshRepeatsRequest()
{
    QFETCH(QString, scheme);
    QFETCH(bool, production);
    QFETCH(int, refreshRole);
    QFETCH(QString, refreshPath);
    HttpFixture f(scheme);
    const Config::Scope environment(production);
    const QString oldRefresh = f.op.refreshToken();
    // Only the server's idea of the access token changes. The repository still holds the old one,
    // so with the token check switched on the next request is answered as expired.
    f.op.setTokens(QStringLiteral("at-server-moved-on"), oldRefresh);  // ours is now stale
    f.op.setTokenCheck(true);
    f.op.control().route(QStringLiteral("GET"), QStringLiteral("/nas/me"), [](const testsupport::RecordedRequest &) {
        return FakeResponse::envelope(200, R"({"who":"me"})", QStringLiteral("second"));
    });

    // One await covers the whole chain: expired answer, refresh and repeated request. The caller
    // sees only the second answer.
    const HttpResponse r = await(HttpClient::control().forLogin(nastest::currentLogin()).get(QStringLiteral("nas/me")));
    QCOMPARE(r.code, 200);
    QCOMPARE(r.message, QStringLiteral("second"));
    QCOMPARE(f.op.refreshCount(), 1);
    // The same path is counted on the server that belongs to the environment: Lbs in production,
    // OAuth with the test servers.
    testsupport::FakeHttpServer &refreshServer = f.op.server(Role(refreshRole));
    QCOMPARE(refreshServer.requestCount(refreshPath), 1);
    const auto refresh = refreshServer.requests(refreshPath).first();
    QStringList fields;
    for (const auto &p : refresh.parts) fields << p.name + QLatin1Char('=') + QString::fromUtf8(p.content);
    fields.sort();  // the fake server reports parts by name
    // The refresh is a form with exactly three fields, and it carries the refresh token from
    // before the renewal. QCOMPARE on the sorted list also catches a field too many.
    QCOMPARE(fields, QStringList({QStringLiteral("areaNo=") + f.op.areaNo(), QStringLiteral("mobile=") + f.op.mobile(),
                                  QStringLiteral("refreshToken=") + oldRefresh}));
    const auto calls = f.op.control().requests(QStringLiteral("/nas/me"));
    QCOMPARE(calls.size(), 2);
    // accessToken() is read after the refresh, so it is the new token and no longer
    // "at-server-moved-on".
    QCOMPARE(calls[1].header("X-NAS-SDKTOKEN"), f.op.accessToken().toUtf8());
    QCOMPARE(AuthRepository::instance().accessToken(), f.op.accessToken());
    // The sign-in record is changed by the refresh, but the control server's address has to
    // survive that, or the next request would have no server.
    QCOMPARE(AuthRepository::instance().controlServerUrl(), f.op.baseUrl(Role::Control));
}

void TestHttpClient::concurrentExpiredAnswersShareOneRefresh()
{
    QFETCH(QString, scheme);
    HttpFixture f(scheme);
    f.op.setTokens(QStringLiteral("at-server-moved-on"), f.op.refreshToken());
    f.op.setTokenCheck(true);
    // The delay of 400 ms keeps the refresh running while the other expired answers come in, so
    // that they meet a refresh under way.
    f.op.setRefreshDelay(400);
    // Each answer carries its request's path as message, which shows below that no answer was
    // given to the wrong caller.
    f.op.control().setFallback(
        [](const testsupport::RecordedRequest &r) { return FakeResponse::envelope(200, "null", r.path); });
    const QStringList paths{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")};
    QMap<QString, HttpResponse> answers;
    // The task object goes away with each pass, but the request runs on, and its answer arrives
    // through the continuation. `answers` therefore has to outlive all four, which the wait below
    // makes sure of.
    for (const QString &path : paths)
        auto running =
            HttpClient::control().forLogin(nastest::currentLogin()).get(path).then([&answers, path](HttpResponse r) {
                answers.insert(path, r);
            });
    QTRY_COMPARE_WITH_TIMEOUT(answers.size(), int(paths.size()), 30000);
    for (const QString &path : paths) {
        QCOMPARE(answers[path].code, 200);
        QCOMPARE(answers[path].message, QLatin1Char('/') + path);
    }
    // The first 1010 renewed the token; the others were sent again with it.
    QCOMPARE(f.op.refreshCount(), 1);
    QCOMPARE(AuthRepository::instance().accessToken(), f.op.accessToken());
    for (const QString &path : paths) {
        // The last call of each path is the one that was accepted; an earlier one went out with
        // the stale token.
        const auto calls = f.op.control().requests(QLatin1Char('/') + path);
        QCOMPARE(calls.last().header("X-NAS-SDKTOKEN"), f.op.accessToken().toUtf8());
    }
}

void TestHttpClient::refreshFailuresEndInLogout_data()
{
    QTest::addColumn<QString>("failure");
    // How many refreshes should reach the token server. It is 0 only where there is no refresh
    // token, because then there is nothing to send.
    QTest::addColumn<int>("refreshRequests");
    QTest::newRow("no refresh token") << "noToken" << 0;
    QTest::newRow("refresh refused") << "refused" << 1;
    QTest::newRow("refresh connection dropped") << "drop" << 1;
    QTest::newRow("refresh answer not JSON") << "notJson" << 1;
    QTest::newRow("refresh without data") << "noData" << 1;
}

void TestHttpClient::refreshFailuresEndInLogout()
{
    QFETCH(QString, failure);
    HttpFixture f;
    const QString refreshPath = QStringLiteral("/nas/lbs/smarthome/oauth/token");
    if (failure == QLatin1String("noToken")) {
        // A copy of the record is changed and stored again; without its refresh token the login is
        // still signed in but cannot be renewed.
        AuthInfo info = *AuthRepository::instance().authInfo();
        info.refreshToken.reset();
        AuthRepository::instance().setAuthInfo(info);
    } else if (failure == QLatin1String("refused")) {
        // The refusal is a proper envelope with code 401, unlike the next two failures, where no
        // readable envelope arrives.
        f.op.scriptEnvelope(Role::Lbs, refreshPath, 401, "null", QStringLiteral("no"));
    } else if (failure == QLatin1String("drop")) {
        FakeResponse drop;
        drop.dropConnection = true;
        f.op.script(Role::Lbs, refreshPath, {drop});
    } else if (failure == QLatin1String("notJson")) {
        f.op.script(Role::Lbs, refreshPath, {FakeResponse::json("nope")});
    } else {
        // An empty object as data has neither token, so even a refresh answered with 200 counts as
        // failed.
        f.op.scriptEnvelope(Role::Lbs, refreshPath, 200, "{}");
    }
    f.op.scriptEnvelope(Role::Control, QStringLiteral("/nas/x"), 1010, "null", QStringLiteral("expired"));
    // The spy must be in place before the request, since the expiry is reported while the request
    // is being awaited.
    QSignalSpy expired(&HttpExceptionHandler::instance(), &HttpExceptionHandler::loginExpired);

    const HttpResponse r = await(HttpClient::control().forLogin(nastest::currentLogin()).get(QStringLiteral("nas/x")));
    // The caller gets the original 1010 and not the error of the refresh, whatever went wrong
    // there.
    QCOMPARE(r.code, 1010);
    QTEST(f.op.lbs().requestCount(refreshPath), "refreshRequests");
    // A failed refresh must not lead to a repeat, which could only expire again.
    QCOMPARE(f.op.control().requestCount(QStringLiteral("/nas/x")), 1);
    QCOMPARE(expired.count(), 1);
}

// A refresh held by the token server holds the expired request only: an answer of another server
// that needs no new token reaches its caller while the refresh still waits.
void TestHttpClient::otherAnswersPassWhileTheTokenIsRenewed()
{
    QFETCH(QString, scheme);
    HttpFixture f(scheme);
    // Production sends the refresh to the Lbs server, which is the one whose answers are held
    // here.
    const Config::Scope environment(true);
    const QString refreshPath = QStringLiteral("/nas/lbs/smarthome/oauth/token");
    const auto gate = std::make_shared<testsupport::AnswerGate>();
    f.op.lbs().holdAnswers(refreshPath, gate);
    // The scripted answer serves the first request only; the repeat after the refresh gets the
    // answer of the route below, "renewed".
    f.op.scriptEnvelope(Role::Control, QStringLiteral("/nas/x"), 1010, "null", QStringLiteral("expired"));
    f.op.control().route(QStringLiteral("GET"), QStringLiteral("/nas/x"), [](const testsupport::RecordedRequest &) {
        return FakeResponse::envelope(200, "null", QStringLiteral("renewed"));
    });
    f.op.transfer().route(QStringLiteral("GET"), QStringLiteral("/other"), [](const testsupport::RecordedRequest &) {
        return FakeResponse::envelope(200, "null", QStringLiteral("other"));
    });
    std::optional<HttpResponse> expired;
    std::optional<HttpResponse> other;
    auto expiring = HttpClient::control()
                        .forLogin(nastest::currentLogin())
                        .get(QStringLiteral("nas/x"))
                        .then([&expired](HttpResponse r) { expired = r; });
    // From this point the refresh is known to be waiting at the token server, so the next request
    // is sent while it is held.
    QVERIFY(f.op.lbs().waitForRequests(1, refreshPath));

    auto unrelated = HttpClient::transfer()
                         .forLogin(nastest::currentLogin())
                         .get(QStringLiteral("other"))
                         .then([&other](HttpResponse r) { other = r; });
    // This can only come true while the gate is shut; a client that stopped all its answers during
    // a refresh would time out here.
    QTRY_VERIFY(other);
    QCOMPARE(other->message, QStringLiteral("other"));
    QVERIFY(!expired);
    // The refresh still waits. Had it been given up, the answer above would prove nothing about
    // requests running beside it.
    QVERIFY(!gate->wasAbandoned());

    gate->open();
    QTRY_VERIFY(expired);
    QCOMPARE(expired->code, 200);
    QCOMPARE(expired->message, QStringLiteral("renewed"));
    QCOMPARE(f.op.control().requests(QStringLiteral("/nas/x")).last().header("X-NAS-SDKTOKEN"),
             f.op.accessToken().toUtf8());
}

// A token server that takes the refresh and never answers holds the expired request no longer than
// the refresh's own deadline; the refresh then counts as failed.
void TestHttpClient::refreshEndsByItsOwnDeadline()
{
    HttpFixture f;
    const Config::Scope environment(true);
    // The deadline belongs to the whole process. It is cut to 200 ms so that the case does not
    // have to wait for the normal one.
    HttpTokenInterceptor::setRefreshDeadlineMs(200);
    // A guard restores the deadline, because a failing check returns from the function at once and
    // would skip a plain call at its end.
    const auto restore =
        qScopeGuard([] { HttpTokenInterceptor::setRefreshDeadlineMs(HttpTokenInterceptor::kRefreshDeadlineMs); });
    const QString refreshPath = QStringLiteral("/nas/lbs/smarthome/oauth/token");
    const auto gate = std::make_shared<testsupport::AnswerGate>();
    // This gate is never opened, so nothing but the deadline can end the refresh.
    f.op.lbs().holdAnswers(refreshPath, gate);
    f.op.scriptEnvelope(Role::Control, QStringLiteral("/nas/x"), 1010, "null", QStringLiteral("expired"));
    QSignalSpy loggedOut(&HttpExceptionHandler::instance(), &HttpExceptionHandler::loginExpired);
    std::optional<HttpResponse> answer;
    auto expiring = HttpClient::control()
                        .forLogin(nastest::currentLogin())
                        .get(QStringLiteral("nas/x"))
                        .then([&answer](HttpResponse r) { answer = r; });
    // The held refresh ends by the deadline alone: its connection would stay idle far longer.
    QTRY_VERIFY_WITH_TIMEOUT(answer, 10000);
    // A refresh that ran out of time ends like a refused one: the original 1010 for the caller,
    // one expiry signal and no repeat.
    QCOMPARE(answer->code, 1010);
    QCOMPARE(loggedOut.count(), 1);
    QCOMPARE(f.op.control().requestCount(QStringLiteral("/nas/x")), 1);
}

void TestHttpClient::failedRefreshEndsEveryAnswerThatWaited_data()
{
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<bool>("held");  // the token server holds the refresh past its deadline; else refuses it
    for (const QString &scheme : kSchemes) {
        QTest::addRow("%s: %s", qPrintable(scheme), "refresh held past its deadline") << scheme << true;
        QTest::addRow("%s: %s", qPrintable(scheme), "refresh refused") << scheme << false;
    }
}

// Expired answers that wait for one refresh share its outcome: when it fails, every one of them
// ends with it, with no refresh of its own and one expiry in all.
void TestHttpClient::failedRefreshEndsEveryAnswerThatWaited()
{
    QFETCH(QString, scheme);
    QFETCH(bool, held);
    HttpFixture f(scheme);
    const Config::Scope environment(true);
    // In the held row, 2 seconds leave time for all four answers to gather before the refresh
    // ends. In the refused row the deadline is set so far away that only the refusal can end it.
    HttpTokenInterceptor::setRefreshDeadlineMs(held ? 2000 : 60000);
    const auto restore =
        qScopeGuard([] { HttpTokenInterceptor::setRefreshDeadlineMs(HttpTokenInterceptor::kRefreshDeadlineMs); });
    // Kept for the last check: setTokens() changes the server's token, and a failed refresh must
    // leave the stored one as it was.
    const QString stored = AuthRepository::instance().accessToken();
    f.op.setTokens(QStringLiteral("at-server-moved-on"), f.op.refreshToken());
    f.op.setTokenCheck(true);
    const QString refreshPath = QStringLiteral("/nas/lbs/smarthome/oauth/token");
    const auto gate = std::make_shared<testsupport::AnswerGate>();
    f.op.lbs().holdAnswers(refreshPath, gate, 10);
    if (!held) {
        // The override refuses every refresh and not only the first, so a second one would be
        // answered and counted too. Returning nullopt leaves other paths to the fake's usual
        // answers.
        f.op.setOverride(Role::Lbs,
                         [refreshPath](const testsupport::RecordedRequest &r) -> std::optional<FakeResponse> {
                             if (r.path == refreshPath)
                                 return FakeResponse::envelope(401, "null", QStringLiteral("refresh token invalid"));
                             return std::nullopt;
                         });
    }
    QSignalSpy expired(&HttpExceptionHandler::instance(), &HttpExceptionHandler::loginExpired);
    const QStringList paths{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")};
    QMap<QString, HttpResponse> answers;
    for (const QString &path : paths)
        auto running =
            HttpClient::control().forLogin(nastest::currentLogin()).get(path).then([&answers, path](HttpResponse r) {
                answers.insert(path, r);
            });
    // Every expired answer is in, waiting behind the one refresh.
    QTRY_COMPARE_WITH_TIMEOUT(HttpTransport::liveRequests(), QStringList{QStringLiteral("POST ") + refreshPath}, 10000);
    // Only the refused row lets the answer out; in the held row the gate stays shut and the
    // deadline does the work.
    if (!held)
        gate->open();
    QTRY_COMPARE_WITH_TIMEOUT(answers.size(), int(paths.size()), 30000);
    for (const QString &path : paths) {
        QCOMPARE(answers[path].code, 1010);
        // Each path was asked once: no waiting request may be repeated after the refresh failed.
        QCOMPARE(f.op.control().requestCount(QLatin1Char('/') + path), 1);
    }
    QCOMPARE(f.op.lbs().requestCount(refreshPath), 1);
    // Four requests expired, but the user is told once.
    QCOMPARE(expired.count(), 1);
    QCOMPARE(AuthRepository::instance().accessToken(), stored);
}

void TestHttpClient::refreshedTokenIsCheckedBeforeItIsKept_data()
{
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<QString>("accessToken");  // as the refresh answer gives them
    QTest::addColumn<QString>("refreshToken");
    // For "refused" the old pair stays; for "new" both new tokens are stored; for "current" the
    // new access token is stored beside the old refresh token.
    QTest::addColumn<QString>("kept");  // "refused": the refresh failed; "new" or "current": the refresh token kept
    for (const QString &scheme : kSchemes) {
        // The helper writes the scheme and returns the row, so each line below adds only the
        // remaining three columns.
        const auto row = [&scheme](const char *name) -> QTestData & {
            return QTest::addRow("%s: %s", qPrintable(scheme), name) << scheme;
        };
        // The access token goes out in a header.
        row("empty access token") << QString() << QStringLiteral("rt-new") << "refused";
        // Sent unchecked, this value would end the token header early and add a header "X-Other"
        // to the request.
        row("access token with CR LF") << QStringLiteral("at-new\r\nX-Other: 1") << QStringLiteral("rt-new")
                                       << "refused";
        row("access token of 1 MiB") << QString(1024 * 1024, QLatin1Char('a')) << QStringLiteral("rt-new") << "refused";
        row("access token of 4,097 characters")
            << QString(4097, QLatin1Char('a')) << QStringLiteral("rt-new") << "refused";
        row("access token with a space") << QStringLiteral("at new") << QStringLiteral("rt-new") << "refused";
        row("access token outside ASCII") << QStringLiteral("at-新") << QStringLiteral("rt-new") << "refused";
        // The limit lies at 4,096 characters: this row is accepted, while the one with 4,097 above
        // is refused.
        row("access token of 4,096 characters") << QString(4096, QLatin1Char('a')) << QStringLiteral("rt-new") << "new";
        // The refresh token only goes out as a form field.
        row("refresh token with a space") << QStringLiteral("at-new") << QStringLiteral("rt new") << "new";
        row("refresh token of 5,000 characters")
            << QStringLiteral("at-new") << QString(5000, QLatin1Char('r')) << "new";
        row("refresh token outside ASCII") << QStringLiteral("at-new") << QStringLiteral("rt-新-é") << "new";
        row("refresh token with a NUL") << QStringLiteral("at-new")
                                        << QStringLiteral("rt-") + QChar(0) + QStringLiteral("x") << "new";
        row("refresh token at its bound")
            << QStringLiteral("at-new") << QString(AuthInfo::kMaxRefreshTokenLength, QLatin1Char('r')) << "new";
        // One character past the bound does not fail the refresh. It only means that the new
        // refresh token is not taken, as with the empty one in the next row.
        row("refresh token past its bound")
            << QStringLiteral("at-new") << QString(AuthInfo::kMaxRefreshTokenLength + 1, QLatin1Char('r')) << "current";
        row("empty refresh token") << QStringLiteral("at-new") << QString() << "current";
    }
}

// A refresh whose answer carries an access token that could not go out in a request head counts as
// failed: the pair stored before stays, and so does the token header. A refresh token only has to
// fit a form field: any other is kept and goes out as it is at the next refresh; one that is empty
// or past its bound leaves the current one in place while the new access token is kept.
void TestHttpClient::refreshedTokenIsCheckedBeforeItIsKept()
{
    QFETCH(QString, scheme);
    QFETCH(QString, accessToken);
    QFETCH(QString, refreshToken);
    QFETCH(QString, kept);
    HttpFixture f(scheme);
    const Config::Scope environment(true);
    const std::optional<AuthInfo> before = AuthRepository::instance().authInfo();
    // The later checks dereference all three values, so the case stops here if the fixture's
    // sign-in has not set them.
    QVERIFY(before && before->accessToken && before->refreshToken);
    const QString refreshPath = QStringLiteral("/nas/lbs/smarthome/oauth/token");
    QJsonObject data{{QStringLiteral("access_token"), accessToken},
                     {QStringLiteral("refresh_token"), refreshToken},
                     {QStringLiteral("expire"), 7200},
                     {QStringLiteral("mobile"), f.op.mobile()}};
    // Writing the object through QJsonDocument escapes line breaks and NUL, so the answer stays
    // valid JSON and the client meets these characters only after decoding.
    const QByteArray dataJson = QJsonDocument(data).toJson(QJsonDocument::Compact);
    // An override, because the refreshes at the end of the case need the same answer again; a
    // scripted one would be used up by the first.
    f.op.setOverride(Role::Lbs,
                     [refreshPath, dataJson](const testsupport::RecordedRequest &r) -> std::optional<FakeResponse> {
                         if (r.path == refreshPath)
                             return FakeResponse::envelope(200, dataJson, QStringLiteral("ok"));
                         return std::nullopt;
                     });
    // One expired answer is scripted; any later request falls through to the fallback and gets
    // 200.
    f.op.scriptEnvelope(Role::Control, QStringLiteral("/nas/x"), 1010, "null", QStringLiteral("expired"));
    f.op.control().setFallback(
        [](const testsupport::RecordedRequest &r) { return FakeResponse::envelope(200, "null", r.path); });
    QSignalSpy expired(&HttpExceptionHandler::instance(), &HttpExceptionHandler::loginExpired);
    const HttpResponse r = await(HttpClient::control().forLogin(nastest::currentLogin()).get(QStringLiteral("nas/x")));
    // In every row the refresh itself was sent and answered once; the rows differ only in what is
    // done with the answer.
    QCOMPARE(f.op.lbs().requestCount(refreshPath), 1);
    const std::optional<AuthInfo> after = AuthRepository::instance().authInfo();
    QVERIFY(after);

    if (kept == QLatin1String("refused")) {
        QCOMPARE(r.code, 1010);
        QCOMPARE(f.op.control().requestCount(QStringLiteral("/nas/x")), 1);
        QCOMPARE(expired.count(), 1);
        // Neither half of the new pair may be stored: the refresh token "rt-new" was usable, but
        // it is dropped together with the bad access token.
        QCOMPARE(after->accessToken, before->accessToken);
        QCOMPARE(after->refreshToken, before->refreshToken);
        // The next request still carries the stored token.
        await(HttpClient::control().forLogin(nastest::currentLogin()).get(QStringLiteral("nas/y")));
        QCOMPARE(f.op.control().requests(QStringLiteral("/nas/y")).first().header("X-NAS-SDKTOKEN"),
                 before->accessToken->toUtf8());
        return;
    }
    // The request went again with the new access token, and the sign-in goes on.
    QCOMPARE(r.code, 200);
    QCOMPARE(expired.count(), 0);
    const auto calls = f.op.control().requests(QStringLiteral("/nas/x"));
    QCOMPARE(calls.size(), 2);
    QCOMPARE(calls[1].header("X-NAS-SDKTOKEN"), accessToken.toUtf8());
    QCOMPARE(after->accessToken, accessToken);
    // "new" expects the token from the answer, "current" the one stored before the refresh.
    const QString stored = kept == QLatin1String("new") ? refreshToken : *before->refreshToken;
    QVERIFY(after->refreshToken == stored);
    // The next expiry sends the kept refresh token as it is.
    f.op.scriptEnvelope(Role::Control, QStringLiteral("/nas/z"), 1010, "null", QStringLiteral("expired"));
    QCOMPARE(await(HttpClient::control().forLogin(nastest::currentLogin()).get(QStringLiteral("nas/z"))).code, 200);
    const auto refreshes = f.op.lbs().requests(refreshPath);
    QCOMPARE(refreshes.size(), 2);
    // The field is looked up by name, so the case does not depend on where it stands in the form.
    QString sent;
    for (const auto &part : refreshes[1].parts)
        if (part.name == QLatin1String("refreshToken"))
            sent = QString::fromUtf8(part.content);
    // The text must come back unchanged, also with a space, a NUL or characters outside ASCII, so
    // nothing may trim or encode it on the way.
    QVERIFY(sent == stored);
}

void TestHttpClient::laterExpiredAnswersShareTheRefreshOutcome_data()
{
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<bool>("renewed");  // the token server renews the pair; else refuses at once
    for (const QString &scheme : kSchemes) {
        QTest::addRow("%s: %s", qPrintable(scheme), "refresh refused") << scheme << false;
        QTest::addRow("%s: %s", qPrintable(scheme), "refresh renewed") << scheme << true;
    }
}

// Expired answers that arrive one after another, through two clients, each after the one before
// has ended, share one refresh: the second arrives while it runs, the rest after it. When it
// failed they end with its failure at once; when it renewed the pair they are sent again with the
// stored token.
void TestHttpClient::laterExpiredAnswersShareTheRefreshOutcome()
{
    QFETCH(QString, scheme);
    QFETCH(bool, renewed);
    HttpFixture f(scheme);
    const Config::Scope environment(true);
    // The failed rows must end with this token, the renewed ones with the server's new one.
    const QString stored = AuthRepository::instance().accessToken();
    f.op.setTokens(QStringLiteral("at-server-moved-on"), f.op.refreshToken());
    f.op.setTokenCheck(true);
    f.op.control().setFallback(
        [](const testsupport::RecordedRequest &r) { return FakeResponse::envelope(200, "null", r.path); });
    const QString refreshPath = QStringLiteral("/nas/lbs/smarthome/oauth/token");
    const auto refreshGate = std::make_shared<testsupport::AnswerGate>();
    // Holding the refresh makes room for "b" to expire while it runs; without the gate the refresh
    // might be over first.
    f.op.lbs().holdAnswers(refreshPath, refreshGate, 10);
    if (!renewed) {
        f.op.setOverride(Role::Lbs,
                         [refreshPath](const testsupport::RecordedRequest &r) -> std::optional<FakeResponse> {
                             if (r.path == refreshPath)
                                 return FakeResponse::envelope(401, "null", QStringLiteral("refresh token invalid"));
                             return std::nullopt;
                         });
    }
    const QStringList paths{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d"),
                            QStringLiteral("e")};
    QMap<QString, std::shared_ptr<testsupport::AnswerGate>> gates;
    // Each path gets a gate of its own, so the case decides in which order the expired answers
    // reach the client.
    for (const QString &path : paths) {
        gates.insert(path, std::make_shared<testsupport::AnswerGate>());
        f.op.control().holdAnswers(QLatin1Char('/') + path, gates[path]);
    }
    QSignalSpy expired(&HttpExceptionHandler::instance(), &HttpExceptionHandler::loginExpired);
    QMap<QString, HttpResponse> answers;
    std::vector<QCoro::Task<void>> running;
    for (const QString &path : paths) {
        // "b" and "d" come through the album client, whose token stage is another one.
        HttpClient &client =
            path == QLatin1String("b") || path == QLatin1String("d") ? HttpClient::ai() : HttpClient::control();
        running.push_back(client.forLogin(nastest::currentLogin()).get(path).then([&answers, path](HttpResponse r) {
            answers.insert(path, r);
        }));
    }
    // All five requests are at the server before any gate opens. None of them can therefore have
    // been sent with a token renewed later.
    QVERIFY(f.op.control().waitForRequests(int(paths.size())));

    // "a" expires and starts the refresh, which the token server holds; "b" expires meanwhile.
    gates[QStringLiteral("a")]->open();
    QVERIFY(f.op.lbs().waitForRequests(1, refreshPath));
    // "b" goes through the other client, so its answer must find the refresh that "a" started
    // there.
    gates[QStringLiteral("b")]->open();
    // "a" and "b" are missing from the expected live list because their answers have arrived. What
    // is left are the three held requests and a single POST for the refresh.
    const QStringList held{QStringLiteral("GET /c"), QStringLiteral("GET /d"), QStringLiteral("GET /e")};
    QTRY_COMPARE_WITH_TIMEOUT(HttpTransport::liveRequests(), held + QStringList{QStringLiteral("POST ") + refreshPath},
                              10000);
    refreshGate->open();
    // Opening the refresh settles both waiting answers, "a" and "b"; the other three are still
    // held, hence 2.
    QTRY_COMPARE_WITH_TIMEOUT(answers.size(), 2, 10000);
    // The others expire one at a time, each after the one before has ended.
    for (const QString &path : {QStringLiteral("c"), QStringLiteral("d"), QStringLiteral("e")}) {
        // The refresh is long over at this point. A late answer must be judged by its outcome and
        // must not start another one.
        gates[path]->open();
        QTRY_VERIFY_WITH_TIMEOUT(answers.contains(path), 10000);
    }
    QCOMPARE(f.op.lbs().requestCount(refreshPath), 1);
    for (const QString &path : paths) {
        const QByteArray row = path.toUtf8();
        // The path is handed over as failure text, since the loop would otherwise not tell which
        // request went wrong.
        QVERIFY2(answers[path].code == (renewed ? 200 : 1010), row.constData());
        const auto calls = f.op.control().requests(QLatin1Char('/') + path);
        // A renewed request was sent twice, first with the stale token and then with the new one;
        // a failed one was sent once.
        QVERIFY2(calls.size() == (renewed ? 2 : 1), row.constData());
        if (renewed)
            QVERIFY2(calls.last().header("X-NAS-SDKTOKEN") == f.op.accessToken().toUtf8(), row.constData());
    }
    // The two clients share the expiry as well: a failed refresh is reported once for all five
    // requests.
    QCOMPARE(expired.count(), renewed ? 0 : 1);
    QCOMPARE(AuthRepository::instance().accessToken(), renewed ? f.op.accessToken() : stored);
}

void TestHttpClient::expiredAnswerOfAnEndedLoginIsNotRenewed()
{
    HttpFixture f;
    AuthRepository &repo = AuthRepository::instance();
    // A copy taken now, so the same valid tokens can be given first to the sign-in and later to
    // the user who follows it.
    const std::optional<AuthInfo> signedIn = repo.authInfo();
    // A sign-in's own state, which carries the request.
    LoginState &first = repo.beginSignIn();
    first.setAuthInfo(signedIn);
    const auto gate = std::make_shared<testsupport::AnswerGate>();
    f.op.scriptEnvelope(Role::Control, QStringLiteral("/nas/x"), 1010, "null", QStringLiteral("expired"));
    f.op.control().holdAnswers(QStringLiteral("/nas/x"), gate);
    std::optional<HttpResponse> answer;
    auto running = HttpClient::control()
                       .forLogin(nastest::currentLogin())
                       .get(QStringLiteral("nas/x"))
                       .then([&answer](HttpResponse r) { answer = r; });
    // The request is at the server and its answer is held, so the change of user below falls
    // between request and answer.
    QTRY_COMPARE(f.op.control().requestCount(QStringLiteral("/nas/x")), 1);

    // The user the request went out for is gone before its answer arrives, and someone whose
    // token could be renewed is answered now.
    repo.dropSignIn(&first);
    // The new user has a working refresh token. A client that looked at the current login instead
    // of the request's own one would start a refresh with it.
    repo.setAuthInfo(signedIn);
    gate->open();
    QTRY_VERIFY(answer);
    QCOMPARE(answer->code, 1010);
    // No refresh was sent, and below no repeat either: the late 1010 goes to its caller without
    // touching the login that is current now.
    QCOMPARE(f.op.lbs().requestCount(QStringLiteral("/nas/lbs/smarthome/oauth/token")), 0);
    QCOMPARE(f.op.control().requestCount(QStringLiteral("/nas/x")), 1);
    QCOMPARE(repo.authInfo()->accessToken, signedIn->accessToken);
}

void TestHttpClient::noSecretInAnyLogLine()
{
    HttpFixture f;
    const QString firstAccess = f.op.accessToken();
    const QString firstRefresh = f.op.refreshToken();
    // The server's token moves on, so the first request below expires and starts a refresh. Old
    // and new tokens all pass through the code that writes the log.
    f.op.setTokens(QStringLiteral("at-server-moved-on"), firstRefresh);
    f.op.setTokenCheck(true);
    AuthRepository::instance().setAiAccessToken(QStringLiteral("ai-secret-77"));
    f.op.control().setFallback([](const testsupport::RecordedRequest &) { return FakeResponse::envelope(200); });

    FormData form;
    form.add(QStringLiteral("pathFileName"), QStringLiteral("/p.jpg")).add(QStringLiteral("uploadType"), 1);
    // The data of this answer is a text that is itself one of the secrets below, so the case also
    // covers logging of answers.
    const HttpResponse token = await(HttpClient::control()
                                         .forLogin(nastest::currentLogin())
                                         .postForm(QStringLiteral("nas/user/upload/userInfo"), form));
    QCOMPARE(token.code, 200);
    // The password travels in a JSON body and the upload token further down in a query, two places
    // that a log line could copy from.
    const QVariantMap login{{QStringLiteral("mobile"), f.op.mobile()},
                            {QStringLiteral("password"), QStringLiteral("pw-Secret-9")}};
    await(HttpClient::control().forLogin(nastest::currentLogin()).post(QStringLiteral("nas/login"), login));
    await(HttpClient::control()
              .forLogin(nastest::currentLogin())
              .get(QStringLiteral("nas/q"), {{QStringLiteral("uploadToken"), QStringLiteral("ut-secret-5")}}));
    // The album's sign-in address signs in whoever opens it, whatever its query is called.
    f.op.scriptEnvelope(Role::Control, QStringLiteral("/nas/nubrel/getUnifyAccountLoginUrlOfAlbum"), 200,
                        R"("https://album.example/sso?code=sign-in-code-42")");
    // The secret is part of an address inside the answer's data, not a field with a telling name,
    // so hiding fields by name alone would not cover it.
    QCOMPARE(await(HttpClient::control()
                       .forLogin(nastest::currentLogin())
                       .get(QStringLiteral("/nas/nubrel/getUnifyAccountLoginUrlOfAlbum")))
                 .code,
             200);

    const QString log = allLogText();
    // An empty log would pass all the checks that follow without having proved anything.
    QVERIFY(!log.isEmpty());
    QVERIFY(log.contains(QStringLiteral("nas/user/upload/userInfo")));  // the requests were logged at all
    // The list is built after all requests, so `f.op.accessToken()` and `f.op.refreshToken()` are
    // the values after the renewal, while the first two are those from before it.
    const QStringList secrets{firstAccess,
                              firstRefresh,
                              f.op.accessToken(),
                              f.op.refreshToken(),
                              token.data.toString(),
                              QStringLiteral("pw-Secret-9"),
                              QStringLiteral("ai-secret-77"),
                              QStringLiteral("ut-secret-5"),
                              QStringLiteral("sign-in-code-42")};
    for (const QString &secret : secrets) {
        // Every text contains the empty text, so an empty secret would report a leak that is none.
        // This check fails first and points to the missing value.
        QVERIFY(!secret.isEmpty());
        QVERIFY2(!log.contains(secret), qPrintable(QStringLiteral("log holds ") + secret));
    }
}

QTEST_MAIN(TestHttpClient)
#include "tst_client.moc"
