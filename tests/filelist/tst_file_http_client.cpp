/*
 * Checks the NAS file client from the bytes it sends to the entries it decodes. Tests that need a
 * server build an NasFixture, a fake control server over a temporary folder, make a FileHttpClient
 * from its login, and then look at the answers, the request log or the folder on disk. Faults
 * queued under a method name replace the fake's normal answer, which is how bad envelopes, hangs
 * and dropped connections are produced. The decoding tests need no server: they read one body in
 * two ways, through the response stage and through a plain parse, and require equal results.
 */
#include <protocol/http/file_http_client.h>

#include "nas_fixture.h"

#include <http/cancel_token.h>
#include <http/interceptor/http_response_interceptor.h>
#include <protocol/internal/http/list_text_decode.h>

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QtTest>

#include <functional>

using testsupport::FakeNasDisk;

// Slots ending in _data fill the table for the test of the same name. Tests that use the fake
// server make their own fixture inside the function, so files and faults do not carry over between
// rows.
class TestFileHttpClient : public QObject
{
    Q_OBJECT
private slots:
    void wireBodies();
    void envelopeDecoding();
    void listingDecodesAlikeFromJsonAndVariants_data();
    void listingDecodesAlikeFromJsonAndVariants();
    void transportOutcomes();
    void mockAnswers();
    void composeFileListPagesARealFolder();
    void fileOperationsChangeTheFolder();
    void hostileNamesAreRefusedBeforeSending_data();
    void hostileNamesAreRefusedBeforeSending();
    void pathsLeavingTheFolderAreRefused();
    void danglingLinkDoesNotLeadOut();
    void malformedRequestsAreRefused_data();
    void malformedRequestsAreRefused();
    void searchAndPhotoListing();
    void rightsAndSmartAlbum();
    void volumeQueries();
    void smbAddressParse_data();
    void smbAddressParse();
    void searchHitRules();
    void answersReadFromTextDecodeAsParsed_data();
    void answersReadFromTextDecodeAsParsed();
    void hitsReadFromTextKeepTheirTextsApart();
};

// Pins the exact request of the client's calls. The call in a row is run against the fake server,
// and the logged method, path and raw body are compared with the expected text. The body is
// compared as bytes, so the order of members and the choice between number and text are part of
// the contract.
void TestFileHttpClient::wireBodies()
{
    NasFixture fx;
    fx.write(QStringLiteral("/a.txt"), "x");
    FileHttpClient c(fx.login.state());
    struct Row
    {
        const char *name;
        std::function<void()> call;
        QString path;
        QByteArray body;
    };
    // Two paths are in use. Requests on the data path carry type 1, while the size and MD5 query
    // goes to the sdk path with type 0.
    const QString data = QStringLiteral("/nas/rd_center/data/get");
    const QString sdk = QStringLiteral("/nas/rd_center/sdk/data/get");
    // The answers are ignored, so deleting something that does not exist is fine here. Note the
    // mixed types: a listing sends its limit as a number and its offset as text, while a search
    // sends its limit as text. A homeshare search cuts the prefix, so /homeshare/家庭相册 goes out as
    // /家庭相册; with the last argument false the full path is sent.
    const QList<Row> rows{
        {"createDir", [&] { await(c.createDir(QStringLiteral("/新建"))); }, data,
         R"({"method":"capacity.nas.cloud.file.dir.create","type":1,"data":{"directory":"/新建"}})"},
        {"isDirExist", [&] { await(c.isDirExist(QStringLiteral("/"))); }, data,
         R"({"method":"capacity.nas.cloud.file.dir.exist","type":1,"data":{"directory":"/"}})"},
        {"renameDir", [&] { await(c.renameDir(QStringLiteral("/a"), QStringLiteral("/b/a"))); }, data,
         R"({"method":"capacity.nas.cloud.file.dir.rename","type":1,"data":{"directory":"/a","newDirectory":"/b/a"}})"},
        {"deleteDir", [&] { await(c.deleteDir(QStringLiteral("/gone"))); }, data,
         R"({"method":"capacity.nas.cloud.file.dir.delete","type":1,"data":{"directory":"/gone"}})"},
        {"isFileExist", [&] { await(c.isFileExist(QStringLiteral("/"), QStringLiteral("a.txt"))); }, data,
         R"({"method":"capacity.nas.cloud.file.exist","type":1,"data":{"directory":"/","filename":"a.txt"}})"},
        {"deleteFile", [&] { await(c.deleteFile(QStringLiteral("/"), QStringLiteral("zz.txt"))); }, data,
         R"({"method":"capacity.nas.cloud.file.delete","type":1,"data":{"directory":"/","filename":"zz.txt"}})"},
        {"rights list", [&] { await(c.fileAuthList(QStringLiteral("/homeshare"))); }, data,
         R"({"method":"capacity.nas.cloud.dir.user.auth.list","type":1,"data":{"directory":"/homeshare"}})"},
        {"getDirInfo", [&] { await(c.getDirInfo()); }, data,
         R"({"method":"capacity.nas.cloud.dir.stat","type":1,"data":{"directory":"/智能相册"}})"},
        {"renameFile",
         [&] { await(c.renameFile(QStringLiteral("/"), QStringLiteral("a.txt"), QStringLiteral("50%_b.txt"))); }, data,
         R"({"method":"capacity.nas.cloud.file.rename","type":1,"data":{"directory":"/","filename":"a.txt","newFilename":"50%_b.txt"}})"},
        {"getFileSizeMD5", [&] { await(c.getFileSizeMD5(QStringLiteral("/"), QStringLiteral("a.txt"))); }, sdk,
         R"({"method":"capacity.nas.cloud.file.mda","type":0,"data":{"directory":"/","filename":"a.txt"}})"},
        {"fileList", [&] { await(c.composeFileList(QStringLiteral("/"), 100, 200)); }, data,
         R"({"method":"capacity.nas.cloud.file.list","type":1,"data":{"limit":100,"offset":"200","directory":"/"}})"},
        {"find in homeshare",
         [&] { await(c.findFileByKey(QStringLiteral("/homeshare/家庭相册"), QStringLiteral("a"), nullptr, true)); },
         data,
         R"({"method":"capacity.nas.cloud.volume.find.homeshare","type":1,"data":{"directory":"/家庭相册","key":"a","limit":"100"}})"},
        {"find below a folder",
         [&] { await(c.findFileByKey(QStringLiteral("/homeshare/家庭相册"), QStringLiteral("a"), nullptr, false)); },
         data,
         R"({"method":"capacity.nas.cloud.volume.find","type":1,"data":{"directory":"/homeshare/家庭相册","key":"a","limit":"100"}})"},
        {"photos by type", [&] { await(c.findFileByType(3, nullptr)); }, data,
         R"({"method":"capacity.nas.cloud_account_findtype","type":1,"data":{"filetype":"image","orderby":"timeaxis","sort":"desc","pagesize":"100","pagenum":"3"}})"},
        {"rights update",
         [&] {
             await(c.updateFileAuth(QStringLiteral("/homeshare/x"), QStringLiteral("138"), QStringLiteral("read")));
         },
         data,
         R"({"method":"capacity.nas.cloud.dir.user.auth.update","type":1,"data":{"directory":"/homeshare/x","updateUser":"138","mask":"read"}})"},
        {"album set-up", [&] { await(c.initSmartAlbum()); }, data,
         R"({"method":"capacity.nas.cloud.init.open.ai","type":1,"data":{}})"},
    };
    for (const Row &row : rows) {
        // The log is emptied first so that the count of one below covers this call alone. A retry
        // or an additional lookup would also fail it.
        fx.op.control().clearRequests();
        row.call();
        const auto requests = fx.op.control().requests();
        QVERIFY2(requests.size() == 1, row.name);
        QVERIFY2(requests[0].method == QStringLiteral("POST"), row.name);
        QVERIFY2(requests[0].path == row.path, qPrintable(QStringLiteral("%1: %2").arg(row.name, requests[0].path)));
        QVERIFY2(requests[0].body == row.body,
                 qPrintable(QStringLiteral("%1: %2").arg(row.name, QString::fromUtf8(requests[0].body))));
        // Compares the start of the header, which leaves room for a charset after the media type.
        QVERIFY2(requests[0].header("content-type").startsWith("application/json"), row.name);
    }
}

// Checks how two nested envelopes become one result. The outer one is the control server's, with a
// numeric code; the inner one in its data is the NAS's, with errorCode as text. The folder-exists
// call serves as the probe because its payload is a single boolean.
void TestFileHttpClient::envelopeDecoding()
{
    NasFixture fx;
    FileHttpClient c(fx.login.state());
    const QString exist = QStringLiteral("capacity.nas.cloud.file.dir.exist");
    struct Row
    {
        const char *name;
        QByteArray body;
        int status;
        QString code;
        // No value means that the response must carry no answer, which differs from an answer of
        // false.
        std::optional<bool> data;
    };
    // An inner envelope that lacks errorCode or errorMsg, or has the wrong type for one, gives
    // -10, and so does an exist answer that is no boolean. A refusal such as 12051 drops the
    // payload even though the NAS sent true with it. An empty inner object falls back to the outer
    // code as text, "200". A body that is not JSON gives -2, and an HTTP error gives its own
    // status.
    const QList<Row> rows{
        {"data as JSON text",
         R"({"code":200,"msg":"ok","data":"{\"errorCode\":\"0\",\"errorMsg\":\"\",\"data\":true}"})", 200,
         QStringLiteral("0"), true},
        {"false", R"({"code":200,"msg":"ok","data":{"errorCode":"0","errorMsg":"","data":false}})", 200,
         QStringLiteral("0"), false},
        {"missing errorCode",
         R"({"code":200,"msg":"ok","data":{"errorMsg":"","data":true}})",
         200,
         QStringLiteral("-10"),
         {}},
        {"numeric errorCode",
         R"({"code":200,"msg":"ok","data":{"errorCode":0,"errorMsg":"","data":true}})",
         200,
         QStringLiteral("-10"),
         {}},
        {"missing errorMsg",
         R"({"code":200,"msg":"ok","data":{"errorCode":"0","data":true}})",
         200,
         QStringLiteral("-10"),
         {}},
        {"non-boolean exist answer",
         R"({"code":200,"msg":"ok","data":{"errorCode":"0","errorMsg":"","data":"yes"}})",
         200,
         QStringLiteral("-10"),
         {}},
        {"null exist answer",
         R"({"code":200,"msg":"ok","data":{"errorCode":"0","errorMsg":"","data":null}})",
         200,
         QStringLiteral("-10"),
         {}},
        {"NAS refusal",
         R"({"code":200,"msg":"ok","data":{"errorCode":"12051","errorMsg":"taken","data":true}})",
         200,
         QStringLiteral("12051"),
         {}},
        {"empty envelope", R"({"code":200,"msg":"ok","data":{}})", 200, QStringLiteral("200"), {}},
        {"206 with envelope", R"({"code":206,"msg":"ok","data":{"errorCode":"0","errorMsg":"","data":true}})", 200,
         QStringLiteral("0"), true},
        {"server refusal", R"({"code":500,"msg":"busy"})", 200, QStringLiteral("500"), {}},
        {"non-JSON body", "<html>gateway</html>", 200, QStringLiteral("-2"), {}},
        {"HTTP 404", "", 404, QStringLiteral("404"), {}},
    };
    for (const Row &row : rows) {
        FakeNasDisk::Fault fault;
        fault.rawBody = row.body;
        fault.httpStatus = row.status;
        // The fault is queued for this one method and used up by the call below, so rows do not
        // disturb one another.
        fx.disk.addFault(exist, fault);
        const DirExistResponse r = await(c.isDirExist(QStringLiteral("/")));
        QVERIFY2(r.errorCode == row.code,
                 qPrintable(QStringLiteral("%1: %2").arg(row.name, r.errorCode.value_or("null"))));
        QVERIFY2(r.data == row.data, row.name);
        // Success is tied to the code "0" and nothing else: the empty envelope's "200" has to
        // count as a failure.
        QVERIFY2(r.success() == (row.code == QStringLiteral("0")), row.name);
    }
}

void TestFileHttpClient::listingDecodesAlikeFromJsonAndVariants_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("code");
    QTest::addColumn<int>("entries");
    // Paging counts every row answered, those that are no entry too; -1: no page.
    QTest::addColumn<int>("answered");
    QTest::addColumn<qint64>("highestOffset");  // -1: none
    // Wraps a list in a successful inner envelope, so a row of the table shows just the entries it
    // is about.
    const auto rows = [](const char *list) {
        return QByteArray(R"({"errorCode":"0","errorMsg":"","data":)") + list + '}';
    };
    // 8589934592 is 2 to the power of 33, so a size squeezed through a 32-bit integer would come
    // out wrong.
    QTest::newRow("numbers as text, past 32 bits") << rows(R"([{"path":"/a","filename":"x.jpg","type":"REG",
        "size":"8589934592","offset":2,"atime":1700000000,"mtime":"1700000001"}])")
                                                   << "0" << 1 << 1 << qint64(2);
    // The empty object still counts as an entry. Neither row has an offset, and the page then
    // reports 0, while a page without rows reports none.
    QTest::newRow("nulls, doubles and missing members")
        << rows(R"([{"path":null,"filename":"y","type":"DIR","size":1.5,"mtime":null},{}])") << "0" << 2 << 2
        << qint64(0);
    // 1e3 is a whole number despite its notation, so the highest offset is 1000.
    QTest::newRow("integral doubles, booleans and text that is no number")
        << rows(R"([{"filename":"z","size":2.0,"offset":1e3,"atime":true,"mtime":"12x"}])") << "0" << 1 << 1
        << qint64(1000);
    // Four rows are answered and one is kept: the dot entries go, b.crash goes because it is a
    // regular file, and the folder c.crash stays. The highest offset is 8, taken from a dropped
    // row, so that paging moves past rows the user does not see.
    QTest::newRow("dot entries and unfinished uploads dropped, yet counted")
        << rows(R"([{"filename":".","offset":8},{"filename":"..","offset":5},{"filename":"b.crash","type":"REG"},
                   {"filename":"c.crash","type":"DIR","offset":3}])")
        << "0" << 1 << 4 << qint64(8);
    // One row with a bad name fails the whole page with -10; the page is not delivered with a gap.
    QTest::newRow("a name that is a number") << rows(R"([{"filename":12}])") << "-10" << -1 << -1 << qint64(-1);
    QTest::newRow("a row that is no object") << rows(R"([{"filename":"a"},"b"])") << "-10" << -1 << -1 << qint64(-1);
    // A successful code with data of another shape stays "0" but carries no page, so callers have
    // to look at the data as well as the code.
    QTest::newRow("data that is no list") << rows(R"({"filename":"a"})") << "0" << -1 << -1 << qint64(-1);
    // An empty list is a page with zero entries and no highest offset, unlike the rows above that
    // have no page at all.
    QTest::newRow("empty list") << rows("[]") << "0" << 0 << 0 << qint64(-1);
    QTest::newRow("NAS refusal") << QByteArray(R"({"errorCode":"12051","errorMsg":"no","data":[{}]})") << "12051" << -1
                                 << -1 << qint64(-1);
    QTest::newRow("code that is no text")
        << QByteArray(R"({"errorCode":0,"errorMsg":"","data":[]})") << "-10" << -1 << -1 << qint64(-1);
    QTest::newRow("empty envelope") << QByteArray("{}") << "200" << -1 << -1 << qint64(-1);
}

// The HTTP chain hands the parsed object on and the listing reads rows from it in place; the
// variant form (mocked answers) must decode every answer to the same entries and errors.
void TestFileHttpClient::listingDecodesAlikeFromJsonAndVariants()
{
    QFETCH(QByteArray, data);
    QFETCH(QString, code);
    QFETCH(int, entries);
    QFETCH(int, answered);
    QFETCH(qint64, highestOffset);
    const QByteArray body = R"({"code":200,"msg":"ok","data":)" + data + '}';
    RawResponse raw;
    raw.statusCode = 200;
    raw.body = body;
    std::optional<HttpResponse> fromChain;
    // The response stage is run directly on a hand-made answer, so no server or network takes part
    // in this comparison.
    HttpResponseInterceptor stage;
    auto running = stage.onResponse(raw).then([&fromChain](HttpInterceptor::ResponseStep step) {
        if (auto *answer = std::get_if<RawResponse>(&step))
            fromChain = answer->envelope;
    });
    QTRY_VERIFY(fromChain);
    // This check and the one on fromVariants prove that the two answers hold their data in
    // different forms. Without them the test could compare one form with itself and pass.
    QVERIFY(fromChain->data.json());
    const HttpResponse fromVariants = HttpResponse::fromJson(QJsonDocument::fromJson(body).toVariant().toMap());
    QVERIFY(!fromVariants.data.json());

    const FileListResponse pageA = FileListProto::parse(CommonNasResponse::fromHttpResponse(*fromChain));
    const FileListResponse pageB = FileListProto::parse(CommonNasResponse::fromHttpResponse(fromVariants));
    for (const FileListResponse *page : {&pageA, &pageB}) {
        // Rows answered and highest offset are checked on the raw pages, before
        // composeFromListing() drops the entries that are not shown.
        QCOMPARE(page->data ? int(page->data->rows) : -1, answered);
        QCOMPARE(page->data ? page->data->highestOffset.value_or(-1) : -1, highestOffset);
    }
    const NasFileListResponse a = FileHttpClient::composeFromListing(pageA);
    const NasFileListResponse b = FileHttpClient::composeFromListing(pageB);
    QCOMPARE(a.errorCode, std::optional<QString>(code));
    QCOMPARE(a.errorCode, b.errorCode);
    QCOMPARE(a.errorMsg, b.errorMsg);
    // The table's -1 means that no list is expected. Both forms must agree on that before the
    // entries are compared.
    QCOMPARE(a.data.has_value(), entries >= 0);
    QCOMPARE(a.data.has_value(), b.data.has_value());
    if (!a.data)
        return;
    QCOMPARE(a.data->size(), entries);
    for (int i = 0; i < entries; ++i) {
        const NasFile &x = a.data->at(i);
        const NasFile &y = b.data->at(i);
        // Comparing the JSON form covers the fields that toJson() writes in one step and prints
        // both values when they differ.
        QCOMPARE(x.toJson(), y.toJson());
    }
    // Reading the data as a variant afterwards still gives the whole tree.
    QCOMPARE(fromChain->data.toMap(), fromVariants.data.toMap());
    QCOMPARE(fromChain->toString(), fromVariants.toString());
}

// Walks through the ways a request can end without a usable answer: cancelled (-4), timed out
// (-5), offline (-6) and not sent (-10). The cases share one fixture, so leftover faults are
// cleared after the hanging ones, and the case that stops the server comes after those that need
// it.
void TestFileHttpClient::transportOutcomes()
{
    NasFixture fx;
    FileHttpClient c(fx.login.state());
    const QString list = QStringLiteral("capacity.nas.cloud.file.list");

    // Cancelled while the NAS has not answered yet. The cancel waits until the NAS has taken the
    // hanging fault, not only until the request arrived: a handler that takes it later would use up
    // the next case's fault and leave that request an answer.
    FakeNasDisk::Fault hang;
    hang.hang = true;
    fx.disk.addFault(list, hang);
    CancelToken token;
    // The task begins to run when it is created, so the request goes out while the test waits for
    // it below. The token has to live until the task has finished, as just its address is passed.
    QCoro::Task<NasFileListResponse> pending = c.composeFileList(QStringLiteral("/"), 102, 0, &token);
    // The method log, unlike the request log, shows that the fake NAS has begun to handle the
    // call.
    QTRY_VERIFY_WITH_TIMEOUT(fx.disk.methodLog().contains(list), 60000);
    token.cancel();
    // Awaiting after the cancel shows that the task still completes with a result and does not
    // stay suspended.
    const NasFileListResponse cancelled = await(std::move(pending));
    QCOMPARE(cancelled.errorCode, std::optional<QString>(QStringLiteral("-4")));
    QVERIFY(cancelled.canceled());
    QVERIFY(!cancelled.data);
    fx.disk.clearFaults();

    // An answer that never comes, so the receive time-out decides whatever the machine's load.
    FakeNasDisk::Fault late;
    late.hang = true;
    fx.disk.addFault(list, late);
    FileListRequest request(10, 0, QStringLiteral("/"));
    // Goes one layer below the client to pass a short receive time-out of 300, which
    // composeFileList() is not given in these tests. The empty optional before it means that no
    // mock answer is used.
    const CommonNasResponse timedOut = await(FileBaseProto::execNasRequest(
        HttpClient::control().forLogin(c.login()), NasURL::fileList, request, std::nullopt, 300));
    QCOMPARE(timedOut.errorCode, QStringLiteral("-5"));
    // The code must survive the step from the general response to the listing response, since the
    // screens ask the latter whether it timed out.
    QVERIFY(FileListProto::parse(timedOut).timeout());
    fx.disk.clearFaults();

    // The connection closed without an answer, and nobody listening.
    FakeNasDisk::Fault drop;
    drop.dropConnection = true;
    fx.disk.addFault(list, drop);
    const NasFileListResponse dropped = await(c.composeFileList(QStringLiteral("/"), 102, 0));
    // Checks the meaning rather than one exact code and prints the code if the check fails. The
    // refused connection below is held to exactly -6.
    QVERIFY2(dropped.offline(), qPrintable(dropped.errorCode.value_or("null")));
    // From here on the server is gone, so later steps in this test must not need an answer. The
    // empty method below fits, as it sends nothing.
    fx.op.control().stop();
    const NasFileListResponse refused = await(c.composeFileList(QStringLiteral("/"), 102, 0));
    QCOMPARE(refused.errorCode, std::optional<QString>(QStringLiteral("-6")));
    QVERIFY(refused.offline());

    // An empty method name sends nothing.
    NasURL empty;
    // The method name is empty, so the call fails locally with -10. It carries no message at all,
    // not even an empty one.
    const CommonNasResponse none = await(FileBaseProto::execNasRequest(HttpClient::control(), empty, NasVoidRequest()));
    QCOMPARE(none.errorCode, QStringLiteral("-10"));
    QVERIFY(!none.errorMsg);
}

// A mock answer passed to execNasRequest() replaces the network call. The same map is used twice
// with a different outer code to show which envelope decides.
void TestFileHttpClient::mockAnswers()
{
    NasFixture fx;
    QVariantMap ok206{{QStringLiteral("code"), 206},
                      {QStringLiteral("msg"), QStringLiteral("partial")},
                      {QStringLiteral("data"), QVariantMap{{QStringLiteral("errorCode"), QStringLiteral("0")},
                                                           {QStringLiteral("errorMsg"), QString()}}}};
    // With an outer 206 the mock path reports the outer code and message, although the inner
    // envelope says "0". An answer from the server with 206 is unwrapped instead, as
    // envelopeDecoding() checks.
    const CommonNasResponse r206 =
        await(FileBaseProto::execNasRequest(HttpClient::control(), NasURL::dirExist, DirExistRequest("/"), ok206));
    QCOMPARE(r206.errorCode, QStringLiteral("206"));
    QCOMPARE(r206.errorMsg, std::optional<QString>(QStringLiteral("partial")));
    // With 200 the inner envelope decides, so the same map now gives "0".
    ok206[QStringLiteral("code")] = 200;
    const CommonNasResponse r200 =
        await(FileBaseProto::execNasRequest(HttpClient::control(), NasURL::dirExist, DirExistRequest("/"), ok206));
    QCOMPARE(r200.errorCode, QStringLiteral("0"));
    // Neither call may reach the server; otherwise the mock would have been ignored or sent in
    // addition.
    QCOMPARE(fx.op.control().requestCount(), 0);
}

// Lists a folder larger than one page in the way a caller does, passing the highest offset seen so
// far to the next request, and compares the outcome with the disk.
void TestFileHttpClient::composeFileListPagesARealFolder()
{
    NasFixture fx;
    const QString dir = QStringLiteral("/big");
    QSet<QString> expected;
    // File i holds i bytes, so sizes differ and f000 is empty. Each seventh name contains a
    // Chinese character, which takes names outside ASCII through the listing as well.
    for (int i = 0; i < 300; ++i) {
        const QString name = QStringLiteral("f%1_%2.jpg").arg(i, 3, 10, QLatin1Char('0')).arg(i % 7 ? "a" : "文");
        fx.write(dir + QLatin1Char('/') + name, QByteArray(i, 'x'));
        expected << name;
    }
    for (int i = 0; i < 40; ++i) {
        const QString name = QStringLiteral("d%1").arg(i);
        QDir().mkpath(fx.local(dir + QLatin1Char('/') + name));
        expected << name;
    }
    // These twelve stand for uploads still in progress and must not be listed. They are not added
    // to the expected names, whereas the folder keep.crash is, because the suffix hides files and
    // not folders.
    for (int i = 0; i < 12; ++i) fx.write(dir + QStringLiteral("/up%1.mp4.crash").arg(i), "partial");
    QDir().mkpath(fx.local(dir + QStringLiteral("/keep.crash")));
    expected << QStringLiteral("keep.crash");
    const QDateTime stamp = QDateTime::fromSecsSinceEpoch(1700000000);
    QFile touched(fx.local(dir + QStringLiteral("/f010_a.jpg")));
    // Opened for writing because Qt sets a file time through an open file. The fixed time is used
    // further down to check the displayed date.
    QVERIFY(touched.open(QIODevice::ReadWrite));
    QVERIFY(touched.setFileTime(stamp, QFileDevice::FileModificationTime));
    touched.close();

    FileHttpClient c(fx.login.state());
    QStringList seen;
    qint64 offset = 0;
    int limit = 102;
    // The cap turns a listing that does not move forward into a failure instead of an endless
    // loop. 341 expected entries and 12 hidden ones fill four pages at limits of 102 and then 100,
    // and an empty page ends the loop.
    for (int page = 0; page < 20; ++page) {
        const NasFileListResponse r = await(c.composeFileList(dir, limit, offset));
        QVERIFY2(r.success(), qPrintable(r.toString()));
        QVERIFY(r.data);
        if (r.data->isEmpty())
            break;
        for (const NasFile &f : *r.data) {
            seen << *f.name;
            // Entries carry the folder they were listed from, not their own full path.
            QCOMPARE(f.path, std::optional<QString>(dir));
            // The file on disk is the reference for kind, size and time, so the test does not
            // repeat what the fake server believes.
            const QFileInfo info(fx.local(dir + QLatin1Char('/') + *f.name));
            QCOMPARE(*f.isFile, info.isFile());
            if (info.isFile()) {
                QCOMPARE(*f.size, info.size());
                QCOMPARE(f.fileType()->type, MediaType::image);
            } else {
                QCOMPARE(f.fileType()->name, QStringLiteral("folder"));
            }
            QCOMPARE(*f.mtime, info.lastModified().toSecsSinceEpoch());
            // Takes the maximum, so the order of entries within a page does not matter, and an
            // entry without an offset leaves the value as it was.
            offset = std::max(offset, f.offset.value_or(0));
        }
        limit = 100;
    }
    // The count and the set are both needed: an entry delivered on two pages would vanish in the
    // set, and a missing one could be hidden in the count by a duplicate.
    QCOMPARE(seen.size(), expected.size());
    QCOMPARE(QSet<QString>(seen.begin(), seen.end()), expected);
    QVERIFY(!seen.contains(QStringLiteral(".")));
    QVERIFY(!seen.contains(QStringLiteral("up0.mp4.crash")));

    // An entry that has nothing but the time produces the expected text. That way the test does
    // not depend on the machine's time zone or date format.
    NasFile touchedFile;
    touchedFile.mtime = 1700000000;
    const NasFileListResponse first = await(c.composeFileList(dir, 102, 0));
    const auto it = std::find_if(first.data->begin(), first.data->end(),
                                 [](const NasFile &f) { return f.name == QStringLiteral("f010_a.jpg"); });
    QVERIFY(it != first.data->end());
    QCOMPARE(it->formatTime(), touchedFile.formatTime());

    const NasFileListResponse missing = await(c.composeFileList(QStringLiteral("/nope"), 102, 0));
    QVERIFY(!missing.success());
    QVERIFY(!missing.data);
    FakeNasDisk::Fault offline;
    // Here the NAS itself answers with -6 inside a proper envelope. It has to read as offline just
    // like a connection that failed.
    offline.errorCode = QStringLiteral("-6");
    fx.disk.addFault(QStringLiteral("capacity.nas.cloud.file.list"), offline);
    const NasFileListResponse off = await(c.composeFileList(dir, 102, 0));
    QVERIFY(off.offline());
    QVERIFY(!off.data);
}

// One story told in steps: what a step creates or moves is the starting point of the next, so the
// order cannot be changed freely. After a call the folder on disk is checked too, not just the
// answer.
void TestFileHttpClient::fileOperationsChangeTheFolder()
{
    NasFixture fx;
    FileHttpClient c(fx.login.state());
    fx.write(QStringLiteral("/docs/a.txt"), "hello");

    // /photos does not exist yet, so this also shows that missing parent folders are created.
    QVERIFY(await(c.createDir(QStringLiteral("/photos/2024"))).success());
    QVERIFY(QFileInfo(fx.local(QStringLiteral("/photos/2024"))).isDir());
    const DirExistResponse exists = await(c.isDirExist(QStringLiteral("/photos/2024")));
    QVERIFY(exists.success() && exists.data == true);
    // A missing folder is an answer of false and not an absent value, so callers can tell it from
    // a failed request.
    QCOMPARE(await(c.isDirExist(QStringLiteral("/nothing"))).data, std::optional<bool>(false));

    const NasVoidResponse again = await(c.createDir(QStringLiteral("/photos/2024")));
    QCOMPARE(again.errorCode, std::optional<QString>(FakeNasDisk::kNameTaken));
    QVERIFY(!again.success());
    // toResult() has to keep the NAS's code and supply a text that can be shown.
    QCOMPARE(again.toResult().code, FakeNasDisk::kNameTaken);
    QVERIFY(!again.toResult().message.isEmpty());

    QVERIFY(await(c.isFileExist(QStringLiteral("/docs"), QStringLiteral("a.txt"))).data == true);
    const FileSizeMD5Response md5 = await(c.getFileSizeMD5(QStringLiteral("/docs"), QStringLiteral("a.txt")));
    QVERIFY(md5.success());
    // "hello" is five bytes long, and the digest is computed here from the same bytes rather than
    // written down as a constant.
    QCOMPARE(md5.data->size, std::optional<qint64>(5));
    QCOMPARE(md5.data->md5, std::optional<QString>(QString::fromLatin1(
                                QCryptographicHash::hash("hello", QCryptographicHash::Md5).toHex())));

    // A second file takes the target name. The rename must fail and leave a.txt in place, not
    // overwrite b.txt.
    fx.write(QStringLiteral("/docs/b.txt"), "b");
    const NasVoidResponse taken =
        await(c.renameFile(QStringLiteral("/docs"), QStringLiteral("a.txt"), QStringLiteral("b.txt")));
    QCOMPARE(taken.errorCode, std::optional<QString>(QStringLiteral("12051")));
    QVERIFY(QFile::exists(fx.local(QStringLiteral("/docs/a.txt"))));
    QVERIFY(await(c.renameFile(QStringLiteral("/docs"), QStringLiteral("a.txt"), QStringLiteral("c.txt"))).success());
    QVERIFY(!QFile::exists(fx.local(QStringLiteral("/docs/a.txt"))));
    QVERIFY(QFile::exists(fx.local(QStringLiteral("/docs/c.txt"))));

    // A move is a rename to a full path in another folder, for files and folders alike.
    QVERIFY(await(c.renameDir(QStringLiteral("/docs/c.txt"), QStringLiteral("/photos/c.txt"))).success());
    QVERIFY(QFile::exists(fx.local(QStringLiteral("/photos/c.txt"))));
    QVERIFY(await(c.renameDir(QStringLiteral("/docs"), QStringLiteral("/photos/2024/docs"))).success());
    QVERIFY(QFile::exists(fx.local(QStringLiteral("/photos/2024/docs/b.txt"))));
    // Moving a folder into its own subfolder has no meaningful result, so it must be refused.
    QCOMPARE(await(c.renameDir(QStringLiteral("/photos"), QStringLiteral("/photos/2024/x"))).success(), false);

    QVERIFY(await(c.deleteFile(QStringLiteral("/photos"), QStringLiteral("c.txt"))).success());
    QVERIFY(!QFile::exists(fx.local(QStringLiteral("/photos/c.txt"))));
    // Deleting the same file again is reported as a failure, so a repeated call can be told from
    // one that did something.
    QVERIFY(!await(c.deleteFile(QStringLiteral("/photos"), QStringLiteral("c.txt"))).success());
    // The folder still holds 2024/docs/b.txt, so this shows that a folder is deleted together with
    // its contents.
    QVERIFY(await(c.deleteDir(QStringLiteral("/photos"))).success());
    QVERIFY(!QFileInfo::exists(fx.local(QStringLiteral("/photos"))));
}

// The columns serve several calls. For calls on a file, folder and name are its two parts; for
// calls on a folder, the folder column is the path under test and name stays empty.
void TestFileHttpClient::hostileNamesAreRefusedBeforeSending_data()
{
    QTest::addColumn<QString>("call");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("name");
    // A name with a NUL in the middle. Code that reads it as a C string would stop after the "a"
    // and act on a different file.
    const QString nul = QStringLiteral("a") + QChar(u'\0') + QStringLiteral("b");
    QTest::newRow("rename to a path") << "renameFile"
                                      << "/"
                                      << "../a.txt";
    // The backslash counts as a separator too, although on Unix it is a legal character in a file
    // name.
    QTest::newRow("rename with a backslash") << "renameFile"
                                             << "/"
                                             << "x\\a.txt";
    QTest::newRow("rename to dot-dot") << "renameFile"
                                       << "/"
                                       << "..";
    QTest::newRow("rename with NUL") << "renameFile"
                                     << "/" << nul;
    // The path stays inside the share and is refused all the same, because a name must be a single
    // step.
    QTest::newRow("delete a path") << "deleteFile"
                                   << "/"
                                   << "sub/a.txt";
    QTest::newRow("delete dot") << "deleteFile"
                                << "/"
                                << ".";
    QTest::newRow("exists with NUL") << "isFileExist"
                                     << "/" << nul;
    QTest::newRow("size of a path") << "getFileSizeMD5"
                                    << "/"
                                    << "../../etc/passwd";
    // One step down and two up ends above the root, so the folder has to be judged as a whole and
    // not by its first part.
    QTest::newRow("folder with dot-dot") << "deleteFile"
                                         << "/x/../.."
                                         << "a.txt";
    QTest::newRow("folder with a backslash step") << "isFileExist"
                                                  << "/x\\..\\.."
                                                  << "a.txt";
    QTest::newRow("create above") << "createDir"
                                  << "/../out"
                                  << "";
    QTest::newRow("create with NUL") << "createDir" << QString("/") + nul << "";
    // For this call the folder column is the target of the move, and the source is the valid
    // /a.txt.
    QTest::newRow("rename a folder out") << "renameDir"
                                         << "/x/../../a"
                                         << "";
    QTest::newRow("list above") << "composeFileList"
                                << "/.."
                                << "";
}

void TestFileHttpClient::hostileNamesAreRefusedBeforeSending()
{
    QFETCH(QString, call);
    QFETCH(QString, folder);
    QFETCH(QString, name);
    NasFixture fx;
    FileHttpClient c(fx.login.state());
    fx.write(QStringLiteral("/a.txt"), "a");
    std::optional<QString> code;
    std::optional<QString> message;
    // The calls return different response types. A generic lambda reads the two fields they share,
    // so the checks below are written once.
    const auto take = [&](const auto &r) {
        code = r.errorCode;
        message = r.errorMsg;
    };
    // Chooses the call by its name in the table. A name that matches no branch ends up in
    // composeFileList(), so a typing error in a new row would test the listing instead.
    if (call == QLatin1String("renameFile"))
        take(await(c.renameFile(folder, QStringLiteral("a.txt"), name)));
    else if (call == QLatin1String("deleteFile"))
        take(await(c.deleteFile(folder, name)));
    else if (call == QLatin1String("isFileExist"))
        take(await(c.isFileExist(folder, name)));
    else if (call == QLatin1String("getFileSizeMD5"))
        take(await(c.getFileSizeMD5(folder, name)));
    else if (call == QLatin1String("createDir"))
        take(await(c.createDir(folder)));
    else if (call == QLatin1String("renameDir"))
        take(await(c.renameDir(QStringLiteral("/a.txt"), folder)));
    else
        take(await(c.composeFileList(folder, 10, 0)));
    // The code is shared with undecodable answers, so the message is compared as well to prove
    // that the name check refused the call.
    QCOMPARE(code, std::optional<QString>(QStringLiteral("-2")));
    QCOMPARE(message, std::optional<QString>(QStringLiteral("文件名格式非法，请重新输入")));
    // No request at all shows that the refusal came from the client and not from the fake NAS.
    QCOMPARE(fx.op.control().requestCount(), 0);
    QVERIFY(QFile::exists(fx.local(QStringLiteral("/a.txt"))));
}

// Looks at the second line of defence. These paths are well formed, so the client sends them, and
// the NAS side has to refuse them with kBadPath.
void TestFileHttpClient::pathsLeavingTheFolderAreRefused()
{
    // What the facade lets through, the NAS still keeps inside its folder.
    QTemporaryDir outerDir;
    NasFixture fx;
    FileHttpClient c(fx.login.state());
    fx.write(QStringLiteral("/a.txt"), "a");
    // The root is a valid path to list but must not be deletable.
    QCOMPARE(await(c.deleteDir(QStringLiteral("/"))).errorCode, std::optional<QString>(FakeNasDisk::kBadPath));

    // A link that points out of the folder is not followed.
    QVERIFY(QFile::link(outerDir.path(), fx.local(QStringLiteral("/link"))));
    // Taken as text the path lies inside the share; only after following the link does it turn out
    // to lead elsewhere.
    QCOMPARE(await(c.createDir(QStringLiteral("/link/inside"))).errorCode,
             std::optional<QString>(FakeNasDisk::kBadPath));
    // The answer alone is not enough: the outer folder is checked to be sure that nothing was
    // created before the refusal.
    QVERIFY(!QFileInfo::exists(outerDir.filePath(QStringLiteral("inside"))));
    QVERIFY(QFile::exists(fx.local(QStringLiteral("/a.txt"))));
}

// Covers a link whose target does not exist yet. An existence check that follows such a link says
// that nothing is there, so a rename or create could take the name for a free one and write
// through to the outside.
void TestFileHttpClient::danglingLinkDoesNotLeadOut()
{
    QTemporaryDir outerDir;
    NasFixture fx;
    FileHttpClient c(fx.login.state());
    fx.write(QStringLiteral("/a.txt"), "a");
    fx.write(QStringLiteral("/d/b.txt"), "b");
    // Just a path: nothing is created there, and its absence at the end is the proof that no call
    // followed the link.
    const QString target = outerDir.filePath(QStringLiteral("not-yet"));
    QVERIFY(QFile::link(target, fx.local(QStringLiteral("/dangling"))));
    // The link is tried as the target of a file rename, of a folder move and of a create, and then
    // as a parent folder, since these can go through different checks.
    QCOMPARE(await(c.renameFile(QStringLiteral("/"), QStringLiteral("a.txt"), QStringLiteral("dangling"))).errorCode,
             std::optional<QString>(FakeNasDisk::kBadPath));
    QCOMPARE(await(c.renameDir(QStringLiteral("/d"), QStringLiteral("/dangling"))).errorCode,
             std::optional<QString>(FakeNasDisk::kBadPath));
    QCOMPARE(await(c.createDir(QStringLiteral("/dangling"))).errorCode, std::optional<QString>(FakeNasDisk::kBadPath));
    QCOMPARE(await(c.createDir(QStringLiteral("/dangling/x"))).errorCode,
             std::optional<QString>(FakeNasDisk::kBadPath));
    QVERIFY(!QFileInfo::exists(target));
    // The refused moves must leave their sources where they were.
    QVERIFY(QFile::exists(fx.local(QStringLiteral("/a.txt"))));
    QVERIFY(QFile::exists(fx.local(QStringLiteral("/d/b.txt"))));
}

// Holds the fake server to the strict request format, so that a wrong request from the client
// fails in the tests and is not answered out of kindness. Rows differ from a valid request in one
// point, which names the cause when a row fails.
void TestFileHttpClient::malformedRequestsAreRefused_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("code");  // of the control server's envelope
    const QString data = QStringLiteral("/nas/rd_center/data/get");
    const QString sdk = QStringLiteral("/nas/rd_center/sdk/data/get");
    // This row and the next are the valid counterparts. Without them a fake that refused
    // everything would pass the table.
    QTest::newRow("well formed")
        << data
        << QByteArray(
               R"({"method":"capacity.nas.cloud.file.exist","type":1,"data":{"directory":"/","filename":"a.txt"}})")
        << 200;
    QTest::newRow("well formed size query")
        << sdk
        << QByteArray(
               R"({"method":"capacity.nas.cloud.file.mda","type":0,"data":{"directory":"/","filename":"a.txt"}})")
        << 200;
    QTest::newRow("type missing")
        << data
        << QByteArray(R"({"method":"capacity.nas.cloud.file.exist","data":{"directory":"/","filename":"a.txt"}})")
        << 400;
    QTest::newRow("type as text")
        << data
        << QByteArray(
               R"({"method":"capacity.nas.cloud.file.exist","type":"1","data":{"directory":"/","filename":"a.txt"}})")
        << 400;
    // The type has to match the path: 1 belongs to the data path and 0 to the sdk path. The two
    // rows after this one swap the method between the paths instead.
    QTest::newRow("type of the other path")
        << data
        << QByteArray(
               R"({"method":"capacity.nas.cloud.file.exist","type":0,"data":{"directory":"/","filename":"a.txt"}})")
        << 400;
    QTest::newRow("size query on the data path")
        << data
        << QByteArray(
               R"({"method":"capacity.nas.cloud.file.mda","type":1,"data":{"directory":"/","filename":"a.txt"}})")
        << 400;
    QTest::newRow("folder query on the sdk path")
        << sdk << QByteArray(R"({"method":"capacity.nas.cloud.file.dir.exist","type":1,"data":{"directory":"/"}})")
        << 400;
    // The offset must be text while the limit beside it must be a number. This row and the next
    // break one of the two rules.
    QTest::newRow("offset as a number")
        << data
        << QByteArray(
               R"({"method":"capacity.nas.cloud.file.list","type":1,"data":{"limit":100,"offset":0,"directory":"/"}})")
        << 400;
    QTest::newRow("limit as text")
        << data
        << QByteArray(
               R"({"method":"capacity.nas.cloud.file.list","type":1,"data":{"limit":"100","offset":"0","directory":"/"}})")
        << 400;
    // Answers may carry their data as JSON text, but a request may not.
    QTest::newRow("data as JSON text")
        << data
        << QByteArray(R"({"method":"capacity.nas.cloud.file.dir.exist","type":1,"data":"{\"directory\":\"/\"}"})")
        << 400;
    // A misspelt member must be reported and not be treated as a missing option with a default.
    QTest::newRow("misspelt member")
        << data << QByteArray(R"({"method":"capacity.nas.cloud.file.dir.exist","type":1,"data":{"directroy":"/"}})")
        << 400;
    QTest::newRow("member missing")
        << data
        << QByteArray(
               R"({"method":"capacity.nas.cloud.file.rename","type":1,"data":{"directory":"/","filename":"a.txt"}})")
        << 400;
    // Unknown members are refused as well, in the data here and on the outer level in the next
    // row.
    QTest::newRow("extra member") << data
                                  << QByteArray(
                                         R"({"method":"capacity.nas.cloud.init.open.ai","type":1,"data":{"x":1}})")
                                  << 400;
    QTest::newRow("extra envelope member")
        << data << QByteArray(R"({"method":"capacity.nas.cloud.init.open.ai","type":1,"data":{},"token":"t"})") << 400;
    QTest::newRow("method as a number") << data << QByteArray(R"({"method":5,"type":1,"data":{}})") << 400;
    QTest::newRow("not an object") << data << QByteArray(R"([1])") << 400;
}

// Hands the request straight to the fake disk's handler. The client could not be used for this,
// since it does not build such bodies.
void TestFileHttpClient::malformedRequestsAreRefused()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, body);
    NasFixture fx;
    fx.write(QStringLiteral("/a.txt"), "a");
    testsupport::RecordedRequest request;
    request.method = QStringLiteral("POST");
    request.path = path;
    request.body = body;
    const testsupport::FakeResponse answer = fx.disk.handleNas(request);
    const QJsonObject envelope = QJsonDocument::fromJson(answer.body).object();
    // QTEST compares with the column named "code" and adds that name to a failure message.
    QTEST(envelope.value(QStringLiteral("code")).toInt(), "code");
    // A refused request changes nothing and is no NAS call.
    QVERIFY(QFile::exists(fx.local(QStringLiteral("/a.txt"))));
    // The method log grows by one for an accepted request and stays empty for a refused one, so
    // other tests can rely on it as a list of real NAS calls.
    QCOMPARE(fx.disk.methodLog().size(), envelope.value(QStringLiteral("code")).toInt() == 200 ? 1 : 0);
}

// Runs the searches over a small tree in which each file decides one question: letter case, depth,
// a folder outside the search, and the homeshare prefix.
void TestFileHttpClient::searchAndPhotoListing()
{
    NasFixture fx;
    FileHttpClient c(fx.login.state());
    fx.write(QStringLiteral("/trip/Beach.JPG"), "1");
    fx.write(QStringLiteral("/trip/deep/beach_2.png"), "22");
    fx.write(QStringLiteral("/other/beach.txt"), "333");
    fx.write(QStringLiteral("/homeshare/家庭相册/beach_home.jpg"), "4444");

    // Finds Beach.JPG and deep/beach_2.png: the search ignores letter case and goes into
    // subfolders, while /other/beach.txt lies outside the folder.
    const FileFindResponse below =
        await(c.findFileByKey(QStringLiteral("/trip"), QStringLiteral("beach"), nullptr, false));
    QVERIFY(below.success());
    QCOMPARE(below.data->size(), 2);
    QStringList paths;
    for (const FileResult &hit : *below.data) paths << *hit.intactFilePath();
    // The order of hits is not part of the contract, so they are sorted before the comparison.
    paths.sort();
    QCOMPARE(paths, (QStringList{QStringLiteral("/trip/Beach.JPG"), QStringLiteral("/trip/deep/beach_2.png")}));
    const NasFile asFile = below.data->first().toNasFile();
    // A hit names its folder with a slash at the end and a listing does not. toNasFile() has to
    // remove it, or the same file would appear under two different paths.
    QVERIFY(asFile.path && !asFile.path->endsWith(QLatin1Char('/')));
    QCOMPARE(asFile.isFile, std::optional<bool>(true));

    // Passes the full path with the homeshare flag set. The one hit proves that the folder is
    // still found after the client has cut the prefix.
    const FileFindResponse shared =
        await(c.findFileByKey(QStringLiteral("/homeshare/家庭相册"), QStringLiteral("beach"), nullptr, true));
    QVERIFY(shared.success());
    QCOMPARE(shared.data->size(), 1);
    QCOMPARE(*shared.data->first().filename, QStringLiteral("beach_home.jpg"));

    const FileFindResponse photos = await(c.findFileByType(1, nullptr));
    QVERIFY(photos.success());
    // Three of the four files are images; beach.txt is left out. Pages are counted from 1, and
    // three photos leave page 2 empty.
    QCOMPARE(photos.data->size(), 3);
    QCOMPARE(await(c.findFileByType(2, nullptr)).data->size(), 0);
}

// First the normal way of setting and reading rights, then answers of the wrong shape, then the
// smart album. The last part calls the parsers directly with data that the fake does not send.
void TestFileHttpClient::rightsAndSmartAlbum()
{
    NasFixture fx;
    FileHttpClient c(fx.login.state());
    QDir().mkpath(fx.local(QStringLiteral("/homeshare/family")));
    QVERIFY(await(c.updateFileAuth(QStringLiteral("/homeshare/family"), QStringLiteral("13900000001"),
                                   QStringLiteral("full")))
                .success());
    const FileAuthListResponse rights = await(c.fileAuthList(QStringLiteral("/homeshare/family")));
    QVERIFY(rights.success());
    QCOMPARE(rights.data->list.size(), 1);
    QCOMPARE(rights.data->list[0].mask, std::optional<QString>(QStringLiteral("full")));
    // With the folder locked the same kind of update is refused, and the NAS's own code has to
    // come through unchanged.
    fx.disk.setRightsLocked(QStringLiteral("/homeshare/family"), true);
    QCOMPARE(await(c.updateFileAuth(QStringLiteral("/homeshare/family"), QStringLiteral("139"), QStringLiteral("read")))
                 .errorCode,
             std::optional<QString>(QStringLiteral("12051")));

    // Rights answers of the wrong shape are failures, not crashes.
    FakeNasDisk::Fault bad;
    // The data is a list holding a number where an object is expected. It must become -10 and not
    // a successful answer without rights.
    bad.rawBody = FakeNasDisk::envelope(QStringLiteral("0"), QString(), QJsonArray{1});
    fx.disk.addFault(QStringLiteral("capacity.nas.cloud.dir.user.auth.list"), bad);
    QCOMPARE(await(c.fileAuthList(QStringLiteral("/homeshare/family"))).errorCode,
             std::optional<QString>(QStringLiteral("-10")));
    // The right shape, but the account id is a number. This is refused in the same way as a wrong
    // shape.
    bad.rawBody = FakeNasDisk::envelope(QStringLiteral("0"), QString(), QJsonObject{{QStringLiteral("accountId"), 1}});
    fx.disk.addFault(QStringLiteral("capacity.nas.cloud.dir.user.auth.list"), bad);
    QCOMPARE(await(c.fileAuthList(QStringLiteral("/homeshare/family"))).errorCode,
             std::optional<QString>(QStringLiteral("-10")));
    // The id is now text and the list is missing altogether. That is accepted and read as an empty
    // list, so callers need not tell the two apart.
    bad.rawBody =
        FakeNasDisk::envelope(QStringLiteral("0"), QString(), QJsonObject{{QStringLiteral("accountId"), "1"}});
    fx.disk.addFault(QStringLiteral("capacity.nas.cloud.dir.user.auth.list"), bad);
    const FileAuthListResponse noList = await(c.fileAuthList(QStringLiteral("/homeshare/family")));
    QVERIFY(noList.success() && noList.data->list.isEmpty());

    const OpenAIResponse albums = await(c.initSmartAlbum());
    QVERIFY(albums.success());
    // The set-up call reports ten albums and also creates their folders, one of which is checked
    // on disk.
    QCOMPARE(albums.data->size(), 10);
    QVERIFY(QFileInfo(fx.local(QStringLiteral("/智能相册/人物"))).isDir());
    const DirStatResponse stat = await(c.getDirInfo());
    QVERIFY(stat.success());
    // The folder's own path is split into its parent and its name, the form that entries of a
    // listing have.
    QCOMPARE(stat.data->path, std::optional<QString>(QStringLiteral("/")));
    QCOMPARE(stat.data->name, std::optional<QString>(QStringLiteral("智能相册")));
    QVERIFY(stat.data->isSmartAlbumRootDIR());

    // Album list elements that are not maps are dropped; the NAS's own form of the stat row is mended.
    CommonNasResponse envelope = CommonNasResponse::failure(QStringLiteral("0"), QString());
    // Two maps with a number between them: the number is skipped and the two albums remain.
    envelope.data = QVariantList{QVariantMap{{QStringLiteral("filename"), QStringLiteral("人物")}}, 7,
                                 QVariantMap{{QStringLiteral("filename"), QStringLiteral("其他")}}};
    QCOMPARE(OpenAIProto::parse(envelope).data->size(), 2);
    // The row has a path and no name. The parser cuts "/智能相册" at its last slash into the parent
    // "/" and the name.
    envelope.data = QVariantList{QVariantMap{{QStringLiteral("path"), QStringLiteral("/智能相册")}}};
    const DirStatResponse mended = DirStatProto::parse(envelope);
    QCOMPARE(mended.data->path, std::optional<QString>(QStringLiteral("/")));
    QCOMPARE(mended.data->name, std::optional<QString>(QStringLiteral("智能相册")));
    // The root alone leaves no name to cut off, so there is no result. The empty list below ends
    // the same way.
    envelope.data = QVariantMap{{QStringLiteral("path"), QStringLiteral("/")}};
    QVERIFY(!DirStatProto::parse(envelope).data);
    envelope.data = QVariantList();
    QVERIFY(!DirStatProto::parse(envelope).data);
}

// Checks the two capacity queries and the rule for when a volume record counts as known. No value
// means unknown here, which callers must not read as zero space.
void TestFileHttpClient::volumeQueries()
{
    NasFixture fx;
    FileHttpClient c(fx.login.state());
    FakeNasDisk::Volume volume;
    // 4 × 2^40 bytes in total and 2^40 used, both far beyond 32 bits.
    volume.capacity = 4398046511104LL;
    volume.capacityUsed = 1099511627776LL;
    volume.internalConnect = QStringLiteral("SMB: smb://192.168.1.20/nas_share");
    volume.userSize = 42;
    fx.disk.setVolume(volume);
    const std::optional<VolumeInfoEntity> info = await(c.getVolumeInfo());
    QVERIFY(info);
    QCOMPARE(info->capacity, std::optional<qint64>(4398046511104LL));
    QCOMPARE(info->capacityUsed, std::optional<qint64>(1099511627776LL));
    // Host and share name are not sent as fields of their own; they are read out of the
    // internalConnect text.
    QCOMPARE(info->host(), std::optional<QString>(QStringLiteral("192.168.1.20")));
    QCOMPARE(info->sharename(), std::optional<QString>(QStringLiteral("nas_share")));
    QCOMPARE(info->userSize, std::optional<qint64>(42));
    // The two queries use different HTTP methods: POST here, and GET with the number as a query
    // parameter for the sub-account below.
    QCOMPARE(fx.op.control().requests(QStringLiteral("/nas/volume/info")).first().method, QStringLiteral("POST"));

    const auto sub = await(c.getSubVolumeInfo(QStringLiteral("13900000001")));
    QVERIFY(sub);
    const auto subRequest = fx.op.control().requests(QStringLiteral("/nas/account/getSubCapacity")).first();
    QCOMPARE(subRequest.method, QStringLiteral("GET"));
    QCOMPARE(subRequest.queryValue(QStringLiteral("mobile")), QStringLiteral("13900000001"));

    // Scripts the next answer of the volume path and asks again, so that a check below fits on one
    // line.
    const auto answer = [&](const QByteArray &body) {
        fx.op.scriptEnvelope(testsupport::FakeOperator::Role::Control, QStringLiteral("/nas/volume/info"), 200, body);
        return await(c.getVolumeInfo());
    };
    // The capacity decides: without it, or with it sent as text, there is no record. The capacity
    // as a number is enough by itself, as the fourth line shows.
    QVERIFY(!answer("{}"));
    QVERIFY(!answer("null"));
    QVERIFY(!answer(R"({"capacity":"100"})"));
    QVERIFY(answer(R"({"capacity":100})"));
    fx.op.scriptEnvelope(testsupport::FakeOperator::Role::Control, QStringLiteral("/nas/volume/info"), 500, "null");
    QVERIFY(!await(c.getVolumeInfo()));
}

// Rows that expect no host expect no share either: the address is read as a whole, and if one part
// does not fit, neither is given.
void TestFileHttpClient::smbAddressParse_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("share");
    QTest::newRow("with prefix") << "SMB: smb://192.168.1.20/nas_share"
                                 << "192.168.1.20"
                                 << "nas_share";
    // The share name ends at the first blank, so "a_b c" gives "a_b".
    QTest::newRow("share up to a blank") << "smb1 smb://10.0.0.2/a_b c"
                                         << "10.0.0.2"
                                         << "a_b";
    QTest::newRow("nothing before smb") << "smb://192.168.1.20/x" << QString() << QString();
    // Just numeric addresses are accepted; a host name gives no result.
    QTest::newRow("host name") << "SMB: smb://nas.local/x" << QString() << QString();
    QTest::newRow("no share") << "SMB: smb://192.168.1.20/" << QString() << QString();
}

void TestFileHttpClient::smbAddressParse()
{
    QFETCH(QString, address);
    QFETCH(QString, host);
    QFETCH(QString, share);
    VolumeInfoEntity v;
    // The entity is filled by hand, which keeps this test to the parsing alone. A missing value is
    // compared as an empty string because the table cannot hold an optional.
    v.internalConnect = address;
    QCOMPARE(v.host().value_or(QString()), host);
    QCOMPARE(v.sharename().value_or(QString()), share);
}

// Goes through the rules for turning search hits into files: which hits are kept, in which forms
// the answer may arrive, how times are compared and how homeshare paths are shortened.
void TestFileHttpClient::searchHitRules()
{
    CommonNasResponse envelope = CommonNasResponse::failure(QStringLiteral("0"), QString());
    // The data arrives as text that holds a JSON list. Of its five elements two stay: the hit
    // without a size, the number and the plain text are dropped.
    envelope.data = QStringLiteral(R"([{"filepath":"/a/","filename":"x.jpg","filesize":"0","filetime":"1700000000.5"},
                                       {"filepath":"/a/","filename":"nosize.jpg"}, 5, "text",
                                       {"filepath":"/","filename":"y.jpg","filesize":"12","timeaxis":"1700000000000"}])");
    const FileFindResponse found = FileFindProto::parse(envelope);
    QCOMPARE(found.data->size(), 2);
    const NasFile x = found.data->at(0).toNasFile();
    // "/a/" becomes "/a", the fraction of the time is cut off, and a size of "0" stays a known
    // size of zero.
    QCOMPARE(x.path, std::optional<QString>(QStringLiteral("/a")));
    QCOMPARE(x.mtime, std::optional<qint64>(1700000000));
    QCOMPARE(x.size, std::optional<qint64>(0));
    // At the root the slash is the whole path and has to stay.
    QCOMPARE(found.data->at(1).toNasFile().path, std::optional<QString>(QStringLiteral("/")));
    // A hit has to be recognised as the same file as the entry made from it, in spite of the
    // different form of the path.
    QVERIFY(found.data->at(0).isEquals(x));
    // The same answer as parsed JSON is read in place to the same hits; a hit sent as text holding
    // an object counts as that object, and a size sent as a number leaves the hit out.
    const QByteArray hits = envelope.data.toString().toUtf8();
    envelope.data = HttpData::fromJson(QJsonDocument::fromJson(hits).array());
    QCOMPARE(FileFindProto::parse(envelope).data, found.data);
    // One of the three elements survives. The first is an object sent as text, the second has a
    // numeric size, and the third is text holding a list, which is not an object.
    envelope.data = HttpData::fromJson(QJsonArray{
        QStringLiteral(R"({"filepath":"/t/","filename":"t.jpg","filesize":"1"})"),
        QJsonObject{{"filepath", "/n/"}, {"filename", "n.jpg"}, {"filesize", 1}}, QJsonValue(hits.constData())});
    const FileFindResponse fromText = FileFindProto::parse(envelope);
    QCOMPARE(fromText.data->size(), 1);
    QCOMPARE(fromText.data->at(0).filename, std::optional<QString>(QStringLiteral("t.jpg")));
    // Once more the whole list as one text, this time inside a JSON value. It must give the same
    // hits as the variant string at the start.
    envelope.data = HttpData::fromJson(QJsonValue(QString::fromUtf8(hits)));
    QCOMPARE(FileFindProto::parse(envelope).data, found.data);

    // The hits are still in the envelope, but a failing code means that they must not be handed
    // on.
    envelope.errorCode = QStringLiteral("-5");
    QVERIFY(!FileFindProto::parse(envelope).data);

    // The time axis comes in seconds with a fraction or in milliseconds. 1700000000.25 and
    // 1700000000000 are the same second and therefore the same day.
    FileResult seconds, millis, none, older;
    seconds.timeaxis = QStringLiteral("1700000000.25");
    millis.timeaxis = QStringLiteral("1700000000000");
    older.timeaxis = QStringLiteral("5");
    QVERIFY(seconds.beginOfDay());
    QCOMPARE(seconds.beginOfDay(), millis.beginOfDay());
    QVERIFY(!none.beginOfDay());
    // The order is newest first, and a hit without a time comes after those that have one.
    QVERIFY(millis.compareTo(older) < 0);
    QVERIFY(older.compareTo(millis) > 0);
    QVERIFY(millis.compareTo(none) < 0 && none.compareTo(millis) > 0);

    // The homeshare root itself must become "/" and not an empty path. A path outside homeshare
    // comes back as it was.
    QCOMPARE(FileFindProto::relativeToHomeshare(QStringLiteral("/homeshare")), QStringLiteral("/"));
    QCOMPARE(FileFindProto::relativeToHomeshare(QStringLiteral("/homeshare/photos/2023")),
             QStringLiteral("/photos/2023"));
    QCOMPARE(FileFindProto::relativeToHomeshare(QStringLiteral("/homesharex")), QStringLiteral("/x"));
    QCOMPARE(FileFindProto::relativeToHomeshare(QStringLiteral("/other")), QStringLiteral("/other"));
}

namespace {
// What the HTTP chain's response stage hands on for a 200 answer: the envelope, or none when it
// failed the answer as undecodable (-2).
std::optional<HttpResponse> stageEnvelope(const QByteArray &body)
{
    RawResponse raw;
    raw.statusCode = 200;
    raw.body = body;
    std::optional<HttpResponse> envelope;
    // Kept apart from the missing envelope so that the expected failure can be told from a stage
    // that gave no outcome.
    bool failedUndecodable = false;
    HttpResponseInterceptor stage;
    // The stage never suspends, so the continuation runs before then() returns.
    auto running = stage.onResponse(raw).then([&](HttpInterceptor::ResponseStep step) {
        if (auto *answer = std::get_if<RawResponse>(&step))
            envelope = answer->envelope;
        else if (auto *error = std::get_if<HttpError>(&step))
            failedUndecodable = error->response && error->response->envelope && error->response->envelope->code == -2;
    });
    // Callers get an empty result in both cases, so this warning is the one sign that the stage
    // did something unexpected.
    if (!envelope && !failedUndecodable)
        qWarning("the stage neither answered nor failed the answer as undecodable");
    return envelope;
}

// The same answer parsed whole with QJsonDocument, as every answer was read before.
std::optional<HttpResponse> parsedEnvelope(const QByteArray &body)
{
    // Parse errors and a top level that is no object both give no envelope. That matches the
    // answers the response stage fails with -2, so the two functions can be compared directly.
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    HttpResponse r = HttpResponse::fromJson(doc.object());
    // The response stage clears the message for this code. The same is done here, or the two sides
    // would differ for a reason that has nothing to do with reading the text.
    if (r.code == 934)
        r.message.clear();
    return r;
}
}  // namespace

// The second column is as important as the body. A fast reader that steps back too often would
// still decode everything correctly, and just this column would show it. An empty text claims
// nothing about the path taken.
void TestFileHttpClient::answersReadFromTextDecodeAsParsed_data()
{
    QTest::addColumn<QByteArray>("body");
    // Which reader takes the whole answer from its text: "listing", "search", "envelope" (the
    // envelope only), or "" (the answer falls back to the parsed form somewhere).
    QTest::addColumn<QString>("readFromText");
    // Builds both envelopes around the given data. The code can be changed to get a refusal that
    // still carries data.
    const auto nas = [](const QByteArray &data, const char *code = "0") {
        return R"({"code":200,"msg":"ok","data":{"errorCode":")" + QByteArray(code) + R"(","errorMsg":"done","data":)" +
               data + "}}";
    };
    // The four rows cover escapes in paths and names, a path repeated from the row before, sizes
    // as text, number and boolean, and nested members that the reader has to skip without losing
    // its place.
    const QByteArray listing = R"([{"path":"/a\"b\\c\/d","filename":"\u5bb6\ud83d\ude00 é.jpg","type":"REG",
        "size":"8589934592","offset":2,"atime":-0,"mtime":"1700000001"},
        {"path":"/a\"b\\c\/d","filename":"y","type":"REG","size":12,"offset":3},
        {"path":null,"filename":"z","type":"DIR","size":true,"offset":{"a":[1,{}]},"atime":"12x","mtime":" 17",
         "extra":[null,false,1.5e3,-0.25E-2,"\b\f\n\r\t","tail\\"]},{}])";
    QTest::newRow("listing: escapes, shared texts, loose numbers, extra members") << nas(listing) << "listing";
    QTest::newRow("listing: white space everywhere") << QByteArray(
                                                            " {\n\t\"code\" : 200 , \"msg\":null, \"data\" :\r\n"
                                                            "{ \"errorCode\":\"0\" ,\"errorMsg\":\"\",\"data\": "
                                                            "[ { \"filename\" : \"a\" } , { } ] } }\n")
                                                     << "listing";
    QTest::newRow("listing: empty") << nas("[]") << "listing";
    // A number that is not written as a short whole number is left to the parsed form, so that
    // rounding is decided in one place.
    QTest::newRow("listing: a fractional size") << nas(R"([{"filename":"a","size":1.5}])") << "";
    // The value has 19 digits, one more than the text reader takes.
    QTest::newRow("listing: an integral size past 18 digits")
        << nas(R"([{"filename":"a","size":1234567890123456789}])") << "";
    QTest::newRow("listing: a name that is a number") << nas(R"([{"filename":12}])") << "";
    QTest::newRow("listing: a row that is no object") << nas(R"([{"filename":"a"},"b"])") << "";
    // With a repeated member two values compete. The text reader steps back, so the general parser
    // decides which one counts.
    QTest::newRow("listing: a repeated member") << nas(R"([{"filename":"a","filename":"b"}])") << "";
    // The key spells "filename" once the escape is resolved. The reader compares keys as they are
    // written, so it must not skip this one as unknown.
    QTest::newRow("listing: an escaped key") << nas(R"([{"file\u006eame":"a"}])") << "";
    // Half of a surrogate pair is no character. How it is replaced is left to the general parser.
    QTest::newRow("listing: a lone surrogate") << nas(R"([{"filename":"\ud800x"}])") << "";
    QTest::newRow("listing: data that is no list") << nas(R"({"filename":"a"})") << "";
    // Kept and dropped hits are mixed, with nulls, nested lists and escapes between them, so that
    // dropping one element cannot shift the reading of the next.
    const QByteArray hits = R"([{"filepath":"/a/","filename":"x","filesize":"0","filetime":"1700000000.5"},
        {"filepath":"/a/","filename":"nosize"}, 5, null, [1,[2]], true,
        {"filepath":"/","filename":"n","filesize":1},
        {"filepath":"/b/","filename":"\ud83d\ude00\"\b\f\n\r\t\/","filesize":"2","timeaxis":"17","x":{"deep":[[{}]]}},
        {"filepath":"/a/","filename":"w","filesize":"3","filetime":null}])";
    QTest::newRow("search: hits of every kind") << nas(hits) << "search";
    // Checks that a byte-order mark inside a text is treated the same by both readers, at its
    // start and in its middle, and that empty texts stay present and do not become missing values.
    QTest::newRow("search: texts led by a byte-order mark, empty texts, characters of two to four bytes")
        << nas("[{\"filepath\":\"\xef\xbb\xbf/a/\",\"filename\":\"\xef\xbb\xbf\xe5\xae\xb6\",\"filesize\":\"\","
               "\"filetime\":\"\",\"timeaxis\":\"\xef\xbb\xbf\"},"
               "{\"filepath\":\"\",\"filename\":\"\",\"filesize\":\"\\ufeff\"},"
               "{\"filepath\":\"/\xc3\xa9\xef\xbb\xbf/\",\"filename\":\"a\xf0\x9f\x98\x80\xc3\xa9\xe5\xae\xb6"
               "\xf4\x8f\xbf\xbd\",\"filesize\":\"1\"}]")
        << "search";
    // The same folder appears next to itself, after another folder and with escaped slashes. If a
    // folder text is reused from hit to hit, a wrong reuse would show in the paths.
    QTest::newRow("search: one folder in a row, apart, and escaped")
        << nas(R"([{"filepath":"/a/","filename":"1","filesize":"1"},{"filepath":"/a/","filename":"2","filesize":"2"},
                   {"filepath":"/b/","filename":"3","filesize":"3"},{"filepath":"\/a\/","filename":"4","filesize":"4"},
                   {"filepath":"/a/","filename":"5","filesize":"5"}])")
        << "search";
    QTest::newRow("search: a repeated member")
        << nas(R"([{"filepath":"/a/","filename":"x","filename":"y","filesize":"1"}])") << "";
    QTest::newRow("search: a hit sent as text")
        << nas(R"(["{\"filepath\":\"/t/\",\"filename\":\"t\",\"filesize\":\"1\"}"])") << "";
    // The envelope can be read from its text, but the hits sit inside a string and have to be
    // parsed from there.
    QTest::newRow("search: data as text holding a list")
        << nas(R"("[{\"filepath\":\"/t/\",\"filename\":\"t\",\"filesize\":\"1\"}]")") << "envelope";
    // A refused answer stops at the envelope: its hits must not come through, even though they are
    // well formed.
    QTest::newRow("search: refused with hits") << nas(hits, "-5") << "envelope";
    QTest::newRow("envelope: numeric errorCode")
        << QByteArray(R"({"code":200,"data":{"errorCode":0,"errorMsg":""}})") << "";
    QTest::newRow("envelope: no errorMsg") << QByteArray(R"({"code":200,"data":{"errorCode":"0","data":[]}})") << "";
    QTest::newRow("envelope: empty") << QByteArray(R"({"code":200,"msg":"ok","data":{}})") << "";
    QTest::newRow("envelope: data as a number") << nas("7") << "";
    // The outer code as text is accepted and read as a number, and 206 passes on its data just as
    // 200 does.
    QTest::newRow("http: code as text, 206") << QByteArray(R"({"code":"206","data":{"errorCode":"0","errorMsg":"",
        "data":[{"filename":"a"}]}})") << "listing";
    QTest::newRow("http: 934 loses its message") << QByteArray(R"({"code":934,"msg":"gone"})") << "";
    QTest::newRow("http: refusal without data") << QByteArray(R"({"code":500,"msg":"busy"})") << "";
    QTest::newRow("http: code as a fraction") << QByteArray(R"({"code":200.0,"data":{}})") << "";
    QTest::newRow("http: data as a list") << QByteArray(R"({"code":200,"data":[{"errorCode":"0"}]})") << "";
    // Malformed answers: each must fail the same way as when parsed whole.
    QByteArray deep = nas(QByteArray(100, '[') + QByteArray(100, ']'));
    // Cuts 20 bytes off the end, so the text stops in the middle of a member and the closing
    // brackets are missing.
    QTest::newRow("malformed: cut short") << nas(listing).chopped(20) << "";
    // The object is complete, but something follows it. A reader that stops at the last bracket
    // would accept this.
    QTest::newRow("malformed: garbage after the object") << nas("[]") + " x"
                                                         << "";
    QTest::newRow("malformed: a trailing comma") << nas(R"([{"filename":"a"},])") << "";
    QTest::newRow("malformed: a member without value") << nas(R"([{"filename":}])") << "";
    // The byte FF does not occur in UTF-8, so both sides must refuse the whole answer and not just
    // the name.
    QTest::newRow("malformed: invalid UTF-8") << nas("[{\"filename\":\"a\xff\"}]") << "";
    // An overlong form uses more bytes than a character needs. UTF-8 forbids it, because the same
    // character could then be written in several ways.
    QTest::newRow("malformed: an overlong form") << nas("[{\"filename\":\"\xc0\xaf\"}]") << "";
    // JSON wants control characters inside a text to be escaped; the tab here is a real one.
    QTest::newRow("malformed: a raw control character") << nas("[{\"filename\":\"a\tb\"}]") << "";
    QTest::newRow("malformed: a bad escape") << nas(R"([{"filename":"\x41"}])") << "";
    QTest::newRow("malformed: a short unicode escape") << nas(R"([{"filename":"\u12"}])") << "";
    QTest::newRow("malformed: a leading zero") << nas(R"([{"size":012}])") << "";
    QTest::newRow("malformed: a bare minus") << nas(R"([{"size":-}])") << "";
    // The number is well formed but too large for a double, so the outcome depends on the parser
    // and must be the same on both sides.
    QTest::newRow("malformed: a huge exponent") << nas(R"([{"size":1e999}])") << "";
    QTest::newRow("malformed: single quotes") << QByteArray("{'code':200}") << "";
    QTest::newRow("malformed: a list at the top") << QByteArray(R"([{"code":200}])") << "";
    QTest::newRow("deep nesting the general parser takes") << deep << "";
    // A mark before the body, unlike the ones inside texts above. The row asks just for agreement
    // and names no fast reader.
    QTest::newRow("a byte-order mark") << "\xef\xbb\xbf" + nas("[]") << "";
    QTest::newRow("a noncharacter") << nas("[{\"filename\":\"\xef\xbf\xbf\"}]") << "";
    // Runs of three-byte characters, and what may end such a run.
    const auto named = [&nas](const QByteArray &name) {
        // Puts raw bytes into the name of a single valid hit, so a row's outcome depends on those
        // bytes alone.
        return nas(R"([{"filepath":"/","filename":")" + name + R"(","filesize":"1"}])");
    };
    // Three-byte characters whose first byte puts no special limit on the second. They can be
    // checked in bulk, and this row makes sure that such a run is read from the text.
    QTest::newRow("search: three-byte characters of every plain lead")
        << named("\xe1\x80\x80\xe4\xb8\x80\xec\xbf\xbf\xee\x80\x80\xe5\xae\xb6\xe7\x9b\xb8\xe5\x86\x8c") << "search";
    // The leads E0, ED and EF need a closer look: after E0 the second byte must be at least A0,
    // and after ED at most 9F. The bytes here sit right on the permitted side of those limits.
    QTest::newRow("search: a run then the first and last leads checked in full")
        << named("\xe5\xae\xb6\xe0\xa0\x80\xed\x9f\xbf\xef\xbf\xbd\xe5\xae\xb6") << "search";
    // The last character lacks its third byte, and the closing quote stands in its place. A check
    // that takes three bytes at a time must not swallow the quote.
    QTest::newRow("malformed: a run cut inside a character") << named("\xe5\xae\xb6\xe5\xae") << "";
    // 41 is a plain letter and no continuation byte, so the character is broken in its middle and
    // not at its end.
    QTest::newRow("malformed: a run then a bad continuation") << named("\xe5\xae\xb6\xe5\x41\x80") << "";
    // The second byte after ED is one above the limit, which makes it a surrogate. Those have no
    // place in UTF-8.
    QTest::newRow("malformed: a run then a surrogate") << named("\xe5\xae\xb6\xed\xa0\x80") << "";
    // The second byte after E0 is below its limit, which makes this an overlong form.
    QTest::newRow("malformed: a run then an overlong form") << named("\xe5\xae\xb6\xe0\x80\xaf") << "";
    QTest::newRow("a run then a noncharacter") << named("\xe5\xae\xb6\xef\xb7\x90") << "";
}

// Answers read straight from their text decode to exactly what the parsed form gives, failures
// included; where the text reader steps back, the parsed form decides.
void TestFileHttpClient::answersReadFromTextDecodeAsParsed()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, readFromText);
    // The same bytes are read twice, once by the response stage and once by the plain parser. The
    // parser is the reference, and the text reader has to agree with it.
    const std::optional<HttpResponse> fromText = stageEnvelope(body);
    const std::optional<HttpResponse> parsed = parsedEnvelope(body);
    // Both must accept the answer or both refuse it. For a refused one there is nothing more to
    // compare.
    QCOMPARE(fromText.has_value(), parsed.has_value());
    if (!parsed)
        return;
    QCOMPARE(fromText->code, parsed->code);
    QCOMPARE(fromText->message, parsed->message);

    const CommonNasResponse envelopeA = CommonNasResponse::fromHttpResponse(*fromText);
    const CommonNasResponse envelopeB = CommonNasResponse::fromHttpResponse(*parsed);
    QCOMPARE(envelopeA.errorCode, envelopeB.errorCode);
    QCOMPARE(envelopeA.errorMsg, envelopeB.errorMsg);
    // The comparisons alone would also pass if the fast path were not taken. For rows that name a
    // reader, these checks prove that the answer was still held as text.
    if (!readFromText.isEmpty()) {
        QVERIFY(HttpResponse::fromJsonText(body));
        QVERIFY(fromText->data.jsonText());
    }
    // A view into the text held by envelopeA. It owns nothing, so the envelope has to outlive it.
    const std::optional<QByteArrayView> nasText = envelopeA.data.jsonText();
    if (readFromText == QStringLiteral("listing"))
        QVERIFY(nasText && listingFromJsonText(*nasText));
    if (readFromText == QStringLiteral("search"))
        QVERIFY(nasText && placeableHitsFromJsonText(*nasText));

    // A body goes through the listing parser and the search parser alike, whatever it was written
    // for. Data of the wrong kind must lead to the same result on both sides too.
    const FileListResponse pageA = FileListProto::parse(envelopeA);
    const FileListResponse pageB = FileListProto::parse(envelopeB);
    QCOMPARE(pageA.data.has_value(), pageB.data.has_value());
    if (pageA.data) {
        // Compared before the entries are composed, because dropped rows would no longer be
        // visible afterwards.
        QCOMPARE(pageA.data->rows, pageB.data->rows);
        QCOMPARE(pageA.data->highestOffset, pageB.data->highestOffset);
    }
    const NasFileListResponse filesA = FileHttpClient::composeFromListing(pageA);
    const NasFileListResponse filesB = FileHttpClient::composeFromListing(pageB);
    QCOMPARE(filesA.errorCode, filesB.errorCode);
    QCOMPARE(filesA.errorMsg, filesB.errorMsg);
    QCOMPARE(filesA.data.has_value(), filesB.data.has_value());
    if (filesA.data) {
        QCOMPARE(filesA.data->size(), filesB.data->size());
        for (qsizetype i = 0; i < filesA.data->size(); ++i)
            QCOMPARE(filesA.data->at(i).toJson(), filesB.data->at(i).toJson());
    }
    const FileFindResponse hitsA = FileFindProto::parse(envelopeA);
    const FileFindResponse hitsB = FileFindProto::parse(envelopeB);
    QCOMPARE(hitsA.errorCode, hitsB.errorCode);
    QCOMPARE(hitsA.data, hitsB.data);
    // The data read as a whole afterwards is the same tree.
    QCOMPARE(fromText->data.variant(), parsed->data.variant());
    QCOMPARE(fromText->toString(), parsed->toString());
}

// The texts of hits read from an answer's text are each their own: changing one changes no other,
// in the same hit or the next, whether the others are still held or already gone.
void TestFileHttpClient::hitsReadFromTextKeepTheirTextsApart()
{
    // Both hits share the folder text, and the first has values in all five fields. That gives the
    // reader the chance to share storage within a hit and between hits.
    const QByteArray body = R"({"code":200,"data":{"errorCode":"0","errorMsg":"","data":[
        {"filepath":"/资料/","filename":"家庭相册.jpg","filesize":"12","filetime":"1700000000.5","timeaxis":"17"},
        {"filepath":"/资料/","filename":"旅行😀.png","filesize":"34","filetime":"1700000001"}]}})";
    const std::optional<HttpResponse> envelope = stageEnvelope(body);
    // Without text data the hits would come from the parsed form, and the test would say nothing
    // about the texts it is about.
    QVERIFY(envelope && envelope->data.jsonText());
    const FileFindResponse found = FileFindProto::parse(CommonNasResponse::fromHttpResponse(*envelope));
    QVERIFY(found.data && found.data->size() == 2);
    // Two copies of one result: hits is changed below, while before and found must keep their old
    // values.
    QList<FileResult> hits = *found.data;
    const QList<FileResult> before = hits;

    // The added text is longer than the fields that follow in the answer. If the name grew in
    // place inside a shared block, it would run over the size and time checked below.
    hits[0].filename->append(QStringLiteral("-尾巴-long-enough-to-pass-the-texts-after-it"));
    // The folder is the text that both hits have in common, so a change here is the most likely to
    // show up in hits[1].
    hits[0].filepath->replace(0, 1, QLatin1Char('X'));
    QCOMPARE(hits[0].filesize, std::optional<QString>(QStringLiteral("12")));
    QCOMPARE(hits[0].filetime, std::optional<QString>(QStringLiteral("1700000000.5")));
    QCOMPARE(hits[1], before[1]);
    QCOMPARE(*found.data, before);

    // Alone with its block: the others are gone, and the text grows where they stood.
    QString name = [&envelope] {
        // Just the name is copied out. The response and its other texts are temporary and gone
        // when the lambda returns, so the string has to keep its own storage valid.
        return *FileFindProto::parse(CommonNasResponse::fromHttpResponse(*envelope)).data->at(0).filename;
    }();
    // Appending and then prepending makes the string grow at both ends, so neither may assume that
    // the room next to it is free.
    name.append(QStringLiteral("-grown-over-what-followed-it-in-the-answer"));
    name.prepend(QStringLiteral("前"));
    QCOMPARE(name, QStringLiteral("前家庭相册.jpg-grown-over-what-followed-it-in-the-answer"));
    // fromUtf16() is called without a length and reads up to the terminating zero. A missing
    // terminator would give a longer text or read past the end.
    QCOMPARE(QString::fromUtf16(name.utf16()), name);  // still ended by a zero
    // The second hit of the earlier result must be untouched by what was done to a name decoded
    // later from the same envelope.
    QCOMPARE(before[1].filename, std::optional<QString>(QStringLiteral("旅行😀.png")));
}

QTEST_MAIN(TestFileHttpClient)
#include "tst_file_http_client.moc"
