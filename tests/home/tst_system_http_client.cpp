// The home module's requests against the fake control server: notice pages and their decoding,
// the album token and sign-in address, the family accounts and the local banner list.

#include <home_data/http/system_http_client.h>

#include <home_data/internal/entity/using_account_entity.h>

#include "home_fixture.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QtTest>

using Role = testsupport::FakeOperator::Role;

namespace {
// A body that is not JSON, or is JSON but no object, becomes an empty object, so comparing it with
// an expected object fails instead of crashing.
QJsonObject body(const testsupport::RecordedRequest &r)
{
    return QJsonDocument::fromJson(r.body).object();
}
}  // namespace

class TestSystemHttpClient : public QObject
{
    Q_OBJECT
private slots:
    void noticesArePagedByTwenty();
    void noticePageDecoding_data();
    void noticePageDecoding();
    void noticeEqualityIgnoresTheCachedTime();
    void followsTheCurrentServer();
    void tokenAndSignInAddress_data();
    void tokenAndSignInAddress();
    void familyAccountsComeUnchanged();
    void bannersAreLocalAndLate();
    void fakePeerRefusesMalformedRequests_data();
    void fakePeerRefusesMalformedRequests();
};

void TestSystemHttpClient::noticesArePagedByTwenty()
{
    HomeFixture fx;
    // With 25 notices and pages of 20, the first page is full and the second holds the remaining
    // 5.
    fx.notices.putNumberedNotices(25);
    QList<QJsonObject> list = fx.notices.notices();
    list[0].insert(QStringLiteral("linkTo"),
                   QStringLiteral("openNas://openH5?redirectURL=https%3A%2F%2Fa.example%2Fx"));
    // `list` is a local copy, so the changed link reaches the fake server only through this call.
    fx.notices.setNotices(list);

    // The page number is left out here; the recorded body below shows that it goes out as 1.
    const auto first = await(SystemHttpClient(nastest::currentLogin()).fetchSystemNotices());
    QVERIFY(first.isSuccess());
    QCOMPARE(first.data->size(), 20);
    QCOMPARE(first.data->first().title, QStringLiteral("通知 1"));
    QCOMPARE(first.data->first().linkTo, QStringLiteral("openNas://openH5?redirectURL=https%3A%2F%2Fa.example%2Fx"));
    QCOMPARE(first.data->at(1).message, QStringLiteral("第 2 条通知的内容"));
    // A notice without a message gives an absent value, not an empty text.
    QVERIFY(!first.data->at(2).message);

    const auto second = await(SystemHttpClient(nastest::currentLogin()).fetchSystemNotices(2));
    QCOMPARE(second.data->size(), 5);
    QCOMPARE(second.data->last().title, QStringLiteral("通知 25"));

    const auto asked = fx.op.control().requests(testsupport::FakeNoticeService::kNoticePath);
    QCOMPARE(asked.size(), 2);
    QCOMPARE(asked[0].method, QStringLiteral("POST"));
    // The whole objects are compared, so an extra member or a number sent as text fails too. The
    // outer parentheses keep the commas inside the braces from splitting the macro's arguments.
    QCOMPARE(body(asked[0]), (QJsonObject{{QStringLiteral("pageNum"), 1}, {QStringLiteral("pageSize"), 20}}));
    QCOMPARE(body(asked[1]), (QJsonObject{{QStringLiteral("pageNum"), 2}, {QStringLiteral("pageSize"), 20}}));
}

void TestSystemHttpClient::noticePageDecoding_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("notices");  // -1: no notice list

    QTest::newRow("empty list") << QByteArray(R"({"list":[]})") << 200 << 0;
    // The list may arrive as a text that itself holds JSON and is then parsed a second time: the
    // text here holds two objects, hence 2.
    QTest::newRow("list as JSON text") << QByteArray(R"({"list":"[{\"title\":\"a\"},{\"title\":\"b\"}]"})") << 200 << 2;
    QTest::newRow("page as JSON text") << QByteArray(R"("{\"list\":[]}")") << 200 << 0;
    // Of the five elements 1, "x", null, {"title":"a"} and [2] only the object counts, hence 1.
    // They are dropped silently and the code stays 200.
    QTest::newRow("elements that are no object are dropped")
        << QByteArray(R"({"list":[1,"x",null,{"title":"a"},[2]]})") << 200 << 1;
    // A missing "list" key leaves the answer without a value (-1) although its code is still 200.
    // The next row differs: a "list" that is present but holds a number counts as an empty list
    // (0).
    QTest::newRow("no list keeps the raw data") << QByteArray(R"({"rows":[{"title":"a"}]})") << 200 << -1;
    QTest::newRow("list of no list") << QByteArray(R"({"list":7})") << 200 << 0;
    // One badly typed member loses the whole page: the well-formed notice "a" is not handed out
    // either, and the code becomes -2.
    QTest::newRow("created as text fails the page")
        << QByteArray(R"({"list":[{"title":"a"},{"title":"b","created":"yesterday"}]})") << -2 << -1;
    QTest::newRow("title as number fails the page") << QByteArray(R"({"list":[{"title":5}]})") << -2 << -1;
    QTest::newRow("created with a fraction fails the page") << QByteArray(R"({"list":[{"created":1.5}]})") << -2 << -1;
    // A JSON null is treated as if the member were missing, so it does not fail the page as a
    // wrong type does.
    QTest::newRow("null members are absent")
        << QByteArray(R"({"list":[{"title":null,"created":null,"extra":{"k":[1]}}]})") << 200 << 1;
}

void TestSystemHttpClient::noticePageDecoding()
{
    QFETCH(QByteArray, data);
    QFETCH(int, code);
    QFETCH(int, notices);
    HomeFixture fx;
    // The server side reports 200 in every row, so a -2 can only come from the client's own
    // decoding.
    fx.op.scriptEnvelope(Role::Control, testsupport::FakeNoticeService::kNoticePath, 200, data);
    const auto answer = await(SystemHttpClient(nastest::currentLogin()).fetchSystemNotices());
    QCOMPARE(answer.response.code, code);
    QCOMPARE(answer.data.has_value(), notices >= 0);
    // The row with -1 has no value, and reading the size of an absent list would be undefined.
    if (notices >= 0)
        QCOMPARE(int(answer.data->size()), notices);
    // A decoding failure has to say something about the data: its message must hold a quoted part.
    // The second argument prints the message when it does not.
    if (code == -2)
        QVERIFY2(answer.response.message.contains(QStringLiteral("\"")), qPrintable(answer.response.message));
}

void TestSystemHttpClient::noticeEqualityIgnoresTheCachedTime()
{
    const QVariantMap json{{QStringLiteral("title"), QStringLiteral("t")},
                           {QStringLiteral("created"), 1718000000000LL},
                           {QStringLiteral("extra"), QVariantMap{{QStringLiteral("a"), 1}}}};
    const SystemNoticeEntity a = *SystemNoticeEntity::fromJson(json).value;
    const SystemNoticeEntity b = *SystemNoticeEntity::fromJson(json).value;
    // Only `a` is formatted before the two are compared. If the text kept by this call took part
    // in the comparison, `a == b` below would fail.
    const std::optional<QString> text = a.createdFormat();
    // The expected text goes through the same local-time conversion, so the result does not depend
    // on the machine's time zone.
    QCOMPARE(text, QDateTime::fromMSecsSinceEpoch(1718000000000LL).toString(QStringLiteral("yyyy-MM-dd HH:mm")));
    QCOMPARE(a.createdFormat(), text);
    QVERIFY(a == b);
    QVERIFY(!SystemNoticeEntity().createdFormat());
    SystemNoticeEntity c = b;
    // The contents of `extra` do take part in equality: {"a":1} against {"a":2} makes the notices
    // differ.
    c.extra = QVariantMap{{QStringLiteral("a"), 2}};
    QVERIFY(a != c);
    QCOMPARE(kEmptyNotice().title, QStringLiteral("暂时没有通知消息，点击查看更多"));
}

void TestSystemHttpClient::followsTheCurrentServer()
{
    HomeFixture fx;
    fx.notices.putNumberedNotices(1);
    QVERIFY(await(SystemHttpClient(nastest::currentLogin()).fetchSystemNotices()).isSuccess());

    // A new sign-in on another control server: the next requests go there only.
    testsupport::FakeOperator other;
    testsupport::FakeNoticeService otherNotices(other);
    otherNotices.putNumberedNotices(3);
    // This replaces the current login. Each client below is built from currentLogin() again, and
    // so picks up the second server.
    HomeFixture::signInTo(other);
    const auto answer = await(SystemHttpClient(nastest::currentLogin()).fetchSystemNotices());
    QCOMPARE(answer.data->size(), 3);
    QVERIFY(await(SystemHttpClient(nastest::currentLogin()).fetchUsingAccount()).isSuccess());
    // The single request here is the one made before the second sign-in; a count of 2 would mean
    // that a later one still went to the old server.
    QCOMPARE(fx.op.control().requestCount(testsupport::FakeNoticeService::kNoticePath), 1);
    QCOMPARE(other.control().requestCount(testsupport::FakeNoticeService::kNoticePath), 1);
    QCOMPARE(other.control().requestCount(testsupport::FakeNoticeService::kFamilyPath), 1);
}

// "which" picks the call to make, "token" or "url". "value" is compared only where "ok" is true.
void TestSystemHttpClient::tokenAndSignInAddress_data()
{
    QTest::addColumn<QString>("which");
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("value");

    QTest::newRow("token") << "token" << 200 << QByteArray(R"({"accessToken":"tk-1","expiresIn":7200})") << true
                           << "tk-1";
    // A token object without a token is a success, and its empty text replaces the stored token.
    // An empty sign-in address, in the last row, is an error instead.
    QTest::newRow("token object without a token stores empty") << "token" << 200 << QByteArray("{}") << true << "";
    QTest::newRow("token error answer is an error") << "token" << 500 << QByteArray("null") << false << "";
    QTest::newRow("token answer without object is an error") << "token" << 200 << QByteArray("null") << false << "";
    QTest::newRow("address") << "url" << 200 << QByteArray(R"("https://album.example/login?x=1")") << true
                             << "https://album.example/login?x=1";
    // The text in the data looks usable, but the code 500 decides, so no value may come out.
    QTest::newRow("address error answer is an error") << "url" << 500 << QByteArray(R"("ignored")") << false << "";
    QTest::newRow("address of no text is an error") << "url" << 200 << QByteArray("{}") << false << "";
    QTest::newRow("empty address is an error") << "url" << 200 << QByteArray(R"("")") << false << "";
}

void TestSystemHttpClient::tokenAndSignInAddress()
{
    QFETCH(QString, which);
    QFETCH(int, code);
    QFETCH(QByteArray, data);
    QFETCH(bool, ok);
    QFETCH(QString, value);
    HomeFixture fx;
    // A known earlier token shows what a failed fetch does to the store: it must still be "before"
    // afterwards.
    AuthRepository::instance().setAiAccessToken(QStringLiteral("before"));
    const bool token = which == QLatin1String("token");
    const QString path = token ? QStringLiteral("/nas/nubrel/album/getAlbumClassifyToken")
                               : testsupport::FakeNoticeService::kAlbumLoginPath;
    fx.op.scriptEnvelope(Role::Control, path, code, data, QStringLiteral("失败"));
    // Only the chosen branch is evaluated, so exactly one request goes out, which the count below
    // relies on.
    const SystemResponse<QString> answer =
        await(token ? SystemHttpClient(nastest::currentLogin()).fetchAiToken() : SystemHttpClient(nastest::currentLogin()).fetchAiAccessUrl());
    QCOMPARE(answer.isSuccess(), ok);
    if (ok)
        QCOMPARE(*answer.data, value);
    else
        QVERIFY(!answer.data);
    // The fetch itself stores the token; nothing in this case copies it from the answer into the
    // repository.
    if (token)
        QCOMPARE(AuthRepository::instance().aiAccessToken(), ok ? value : QStringLiteral("before"));
    const auto asked = fx.op.control().requests(path);
    QCOMPARE(asked.size(), 1);
    QCOMPARE(asked[0].method, QStringLiteral("GET"));
    QVERIFY(asked[0].query.isEmpty());
}

void TestSystemHttpClient::familyAccountsComeUnchanged()
{
    HomeFixture fx;
    fx.notices.setFamilyAccounts(QJsonArray{
        QJsonObject{{QStringLiteral("mobile"), QStringLiteral("13900001111")}, {QStringLiteral("using"), true}}});
    // This call hands back the plain HttpResponse with undecoded data, so the case applies
    // UsingAccountEntity to the element itself.
    const HttpResponse answer = await(SystemHttpClient(nastest::currentLogin()).fetchUsingAccount());
    QCOMPARE(answer.code, 200);
    const QVariantList list = answer.data.toList();
    QCOMPARE(list.size(), 1);
    QCOMPARE(UsingAccountEntity::fromJson(list[0].toMap()).mobile, QStringLiteral("13900001111"));
    // The JSON key is "using"; the member carries an underscore because `using` is a C++ keyword.
    QCOMPARE(UsingAccountEntity::fromJson(list[0].toMap()).using_, true);
}

void TestSystemHttpClient::bannersAreLocalAndLate()
{
    HomeFixture fx;
    QElapsedTimer clock;
    clock.start();
    const auto answer = await(SystemHttpClient(nastest::currentLogin()).fetchSystemBanners());
    // Only a lower bound is checked, since a busy machine may take longer. The clock starts before
    // the call, so the whole delay is counted.
    QVERIFY(clock.elapsed() >= SystemHttpClient::kBannerDelayMs);
    QCOMPARE(answer.response.code, 200);
    QCOMPARE(answer.response.message, QStringLiteral("请求成功"));
    QCOMPARE(answer.data->size(), 5);
    for (const SystemBannerEntity &banner : *answer.data) QCOMPARE(banner, SystemBannerEntity());
    // No request at all reaches the control server, which shows that the five banners are made
    // locally.
    QCOMPARE(fx.op.control().requestCount(), 0);
}

// These rows hold the fake server itself to its checks. If it took any request, the other cases
// would also pass with a badly formed one. The expected code is the one inside the JSON answer,
// not the HTTP status.
void TestSystemHttpClient::fakePeerRefusesMalformedRequests_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<int>("code");

    const QString notice = testsupport::FakeNoticeService::kNoticePath;
    const QString family = testsupport::FakeNoticeService::kFamilyPath;
    const QString login = testsupport::FakeNoticeService::kAlbumLoginPath;
    QTest::newRow("well formed") << "POST" << notice << QByteArray(R"({"pageNum":1,"pageSize":20})") << true << 200;
    QTest::newRow("stranger") << "POST" << notice << QByteArray(R"({"pageNum":1,"pageSize":20})") << false << 1010;
    QTest::newRow("extra member") << "POST" << notice << QByteArray(R"({"pageNum":1,"pageSize":20,"x":1})") << true
                                  << 400;
    QTest::newRow("page as text") << "POST" << notice << QByteArray(R"({"pageNum":"1","pageSize":20})") << true << 400;
    QTest::newRow("page 0") << "POST" << notice << QByteArray(R"({"pageNum":0,"pageSize":20})") << true << 400;
    QTest::newRow("not JSON") << "POST" << notice << QByteArray("pageNum=1") << true << 400;
    QTest::newRow("family with a parameter")
        << "GET" << family + QStringLiteral("?mobile=1") << QByteArray() << true << 400;
    QTest::newRow("family stranger") << "GET" << family << QByteArray() << false << 1010;
    QTest::newRow("address stranger") << "GET" << login << QByteArray() << false << 1010;
    QTest::newRow("token stranger") << "GET" << QStringLiteral("/nas/nubrel/album/getAlbumClassifyToken")
                                    << QByteArray() << false << 1010;
}

void TestSystemHttpClient::fakePeerRefusesMalformedRequests()
{
    QFETCH(QString, method);
    QFETCH(QString, path);
    QFETCH(QByteArray, body);
    QFETCH(bool, signedIn);
    QFETCH(int, code);
    HomeFixture fx;
    QNetworkAccessManager network;
    QNetworkRequest request(QUrl(fx.op.control().url(path)));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
    // The fake knows a user by this token alone; any other text makes the sender a stranger, who
    // gets 1010 even with a well-formed body.
    request.setRawHeader("X-NAS-SDKTOKEN", signedIn ? fx.op.accessToken().toUtf8() : QByteArray("someone-else"));
    QNetworkReply *reply = method == QLatin1String("POST") ? network.post(request, body) : network.get(request);
    // The reply finishes from the event loop, which does not run before wait(), so the signal
    // cannot be missed between the request and this line.
    QSignalSpy done(reply, &QNetworkReply::finished);
    QVERIFY(done.wait(10000));
    const QJsonObject answer = QJsonDocument::fromJson(reply->readAll()).object();
    reply->deleteLater();
    // An answer that is not JSON gives 0 here, which no row expects, so it cannot pass by
    // accident.
    QCOMPARE(answer.value(QStringLiteral("code")).toInt(), code);
}

// The guiless main creates a QCoreApplication, so the suite runs without a display.
QTEST_GUILESS_MAIN(TestSystemHttpClient)
#include "tst_system_http_client.moc"
