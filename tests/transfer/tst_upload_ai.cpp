// The smart-album upload against the fake control server's broker and the fake object storage,
// which records each raw PUT with its headers and checks the part's MD5.

#include "download_fixture.h"

#include "tests/support/event_barrier.h"
#include "tests/support/fake_object_storage.h"

#include <core/utils/toast_notice.h>
#include <upload/ai/upload_ai_transport_http.h>
#include <upload/internal/ai/ai_http_header_interceptor.h>

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

using testsupport::FakeObjectStorage;

namespace {
constexpr qint64 kMiB = 1024 * 1024;
const QString kInit = QStringLiteral("/nas/ai/album/initMultiUpload");
const QString kUrls = QStringLiteral("/nas/ai/album/getMultiUploadUrls");
const QString kParts = QStringLiteral("/nas/ai/album/getUploadedPartsInfo");
const QString kCommit = QStringLiteral("/nas/ai/album/commitMultiUploadFile");

// Members are destroyed in reverse order, so storage goes before http, whose op it was installed
// on, and the folder with the uploaded file goes last.
struct AiFixture
{
    QTemporaryDir local;
    HttpFixture http;
    FakeObjectStorage storage;
    QStringList toasts;
    QMetaObject::Connection toastConnection;

    AiFixture()
    {
        storage.installBroker(http.op);
        AuthRepository::instance().setAiAccessToken(QStringLiteral("album-token"));
        toastConnection = QObject::connect(&ToastNotice::instance(), &ToastNotice::requested,
                                           [this](const QString &m, int) { toasts << m; });
    }
    // The slot captures this, while the notice singleton lives on. Cutting the connection here,
    // before the members are destroyed, keeps a later toast from reaching a dead list.
    ~AiFixture() { QObject::disconnect(toastConnection); }
    QString file(const QByteArray &bytes)
    {
        const QString path = local.filePath(QStringLiteral("photo.jpg"));
        writeBytes(path, bytes);
        return path;
    }
    int count(const QString &path) { return http.op.control().requests(path).size(); }
    // value() yields a default request when there is no i-th one, so a missing request shows up as
    // an empty body, not an out-of-range access.
    QByteArray body(const QString &path, int i = 0) { return http.op.control().requests(path).value(i).body; }
};

// Names match by exact case and the first hit wins. The marker returned at the end keeps a header
// that was never set apart from one set empty, which the "no date" row needs.
QByteArray headerOf(const RequestOptions &options, const QByteArray &name)
{
    for (const auto &h : options.headers)
        if (h.first == name)
            return h.second;
    return "<none>";
}
}  // namespace

class TestUploadAi : public QObject
{
    Q_OBJECT
private slots:
    void tokenGate_data();
    void tokenGate();
    void wholeFileInOnePut();
    void fileAlreadyHeld();
    void partAnswers_data();
    void partAnswers();
    void signedHeaders_data();
    void signedHeaders();
};

void TestUploadAi::tokenGate_data()
{
    QTest::addColumn<bool>("present");
    QTest::newRow("absent") << false;
    QTest::newRow("empty") << true;
}

void TestUploadAi::tokenGate()
{
    QFETCH(bool, present);
    AiFixture f;
    // Has to follow the fixture, whose constructor sets album-token. The row becomes an optional
    // holding an empty string, or nullopt.
    AuthRepository::instance().setAiAccessToken(present ? std::optional<QString>(QString()) : std::nullopt);
    const UploadAiResult r =
        await(UploadAiTransportHttp(&AuthRepository::instance().current()).initUploadAiAlbum("photo.jpg", f.file("x")));
    // A refusal at the gate is neither an answer nor an error: both optionals stay empty and the
    // single toast tells the user.
    QVERIFY(!r.info && !r.error);
    QCOMPARE(f.toasts, QStringList{QStringLiteral("请先前往首页，点击智能相册完成授权，再使用该功能")});
    QCOMPARE(f.count(kInit), 0);
}

void TestUploadAi::wholeFileInOnePut()
{
    AiFixture f;
    // Larger than a slice, still one part and one PUT of every byte.
    const QByteArray bytes = patternBytes(25 * kMiB + 3, 71);
    // The same digest travels in two spellings: 32 hex digits in the init request, 24 Base64
    // characters in partInfo and the Content-MD5 header.
    const QString md5 = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
    const QByteArray md5Base64 = QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toBase64();
    const UploadAiResult r = await(UploadAiTransportHttp(&AuthRepository::instance().current())
                                       .initUploadAiAlbum("相册 photo.jpg", f.file(bytes)));
    QVERIFY2(r.info, qPrintable(r.error.value_or("no answer")));
    QCOMPARE(r.info->uploadFileId, QStringLiteral("init-file-1"));
    // Compared byte by byte, so field order and spacing count. %1 stands twice because the one
    // part is the whole file; sliceSize stays 10 MiB although 26214403 bytes go out in one PUT.
    QCOMPARE(f.body(kInit), (QStringLiteral("{\"fileName\":\"相册 photo.jpg\",\"fileMd5\":\"%1\",\"fileSize\":%2,"
                                            "\"sliceMd5\":\"%1\",\"sliceSize\":10485760}")
                                 .arg(md5)
                                 .arg(bytes.size())
                                 .toUtf8()));
    QCOMPARE(f.body(kUrls), (QStringLiteral("{\"uploadFileId\":\"init-file-1\",\"fileSize\":%1,\"sliceSize\":10485760,"
                                            "\"requestId\":\"req-1\",\"partInfo\":\"1-%2\"}")
                                 .arg(bytes.size())
                                 .arg(QString::fromLatin1(md5Base64))
                                 .toUtf8()));

    // The detached stages: the raw PUT, then the parts query and the commit with the part's id.
    QTRY_COMPARE_WITH_TIMEOUT(f.count(kCommit), 1, 30000);
    // The commit is the last stage, so once it has been seen the PUT and the parts query are on
    // record and need no wait.
    const auto puts = f.storage.puts();
    QCOMPARE(puts.size(), 1);
    const auto &put = puts.first();
    QVERIFY(put.md5Matched);
    QVERIFY(put.body == bytes);
    QCOMPARE(put.header("content-length"), QByteArray::number(bytes.size()));
    QCOMPARE(put.header("content-md5"), md5Base64);
    QCOMPARE(put.header("authorization"), QByteArray("AWS4-HMAC-SHA256 Credential=test/part"));
    QCOMPARE(put.header("x-amz-date"), QByteArray("20260101T000000Z"));
    // A null and an empty QByteArray compare equal, so this check holds for a header that is
    // absent and for one sent empty.
    QCOMPARE(put.header("date"), QByteArray());
    QCOMPARE(put.header("x-amz-limit"), QByteArray());
    QCOMPARE(put.header("content-type"), QByteArray("application/octet-stream"));
    // No framing and none of the control server's headers.
    QCOMPARE(put.header("accesstoken"), QByteArray());
    // The id is the one that came with the part, not init-file-1 from the first answer.
    const QByteArray idAndRequest = "{\"uploadFileId\":\"part-upload-1\",\"requestId\":\"req-1\"}";
    QCOMPARE(f.body(kParts), idAndRequest);
    QCOMPARE(f.body(kCommit), idAndRequest);
}

void TestUploadAi::fileAlreadyHeld()
{
    AiFixture f;
    FakeObjectStorage::Broker b;
    b.fileDataExists = true;
    f.storage.setBroker(b);
    const UploadAiResult r = await(
        UploadAiTransportHttp(&AuthRepository::instance().current()).initUploadAiAlbum("photo.jpg", f.file("held")));
    QVERIFY(r.info);
    // No QTRY: for a file already held the commit is made before the awaited call returns. It
    // carries the init answer's id, as no part supplies one.
    QCOMPARE(f.count(kCommit), 1);
    QCOMPARE(f.body(kCommit), QByteArray("{\"uploadFileId\":\"init-file-1\",\"requestId\":\"req-1\"}"));
    QCOMPARE(f.count(kUrls), 0);
    QVERIFY(f.storage.puts().isEmpty());
}

void TestUploadAi::partAnswers_data()
{
    QTest::addColumn<int>("parts");
    QTest::addColumn<int>("putStatus");
    QTest::addColumn<bool>("badMd5");
    QTest::addColumn<int>("commits");
    QTest::newRow("no instruction") << 0 << 200 << false << 0;
    // Each part is closed by itself: two PUTs lead to two parts queries and two commits, not one
    // for the file.
    QTest::newRow("two instructions") << 2 << 200 << false << 2;
    QTest::newRow("201 is not 200") << 1 << 201 << false << 0;
    QTest::newRow("storage refuses a wrong MD5") << 1 << 200 << true << 0;
}

void TestUploadAi::partAnswers()
{
    QFETCH(int, parts);
    QFETCH(int, putStatus);
    QFETCH(bool, badMd5);
    QFETCH(int, commits);
    AiFixture f;
    FakeObjectStorage::Broker b;
    b.parts = parts;
    b.putStatus = putStatus;
    f.storage.setBroker(b);
    const QString path = f.file(patternBytes(4096, 72));
    if (badMd5) {
        // The file changes between the digest and the PUT: the storage sees another MD5.
        f.http.op.control().setOverride(
            [path](const testsupport::RecordedRequest &r) -> std::optional<testsupport::FakeResponse> {
                if (r.path == kUrls)
                    writeBytes(path, patternBytes(4096, 73));
                // nullopt leaves the request to the usual answer, so the upload goes on with the
                // changed file. The new content has the same length, 4096 bytes, but another
                // digest.
                return std::nullopt;
            });
    }
    const UploadAiResult r =
        await(UploadAiTransportHttp(&AuthRepository::instance().current()).initUploadAiAlbum("photo.jpg", path));
    // Set in every row, even where the PUT is refused: the outcome of the PUT shows only in the
    // requests that follow it.
    QVERIFY(r.info);
    QTRY_COMPARE_WITH_TIMEOUT(f.storage.puts().size(), parts, 30000);
    // The parts query and commit follow the PUTs on their own: wait for them, then make sure
    // nothing more comes.
    QTRY_COMPARE_WITH_TIMEOUT(f.count(kCommit), commits, 30000);
    QTRY_COMPARE_WITH_TIMEOUT(f.count(kParts), commits, 30000);
    // With commits at 0 both waits above pass at the first look, before a stray request could
    // arrive, so the counts are read again after a round trip.
    QVERIFY(testsupport::roundTrip(f.http.op.control()));
    QCOMPARE(f.count(kCommit), commits);
    QCOMPARE(f.count(kParts), commits);
    if (badMd5)
        QVERIFY(!f.storage.puts().first().md5Matched);
}

void TestUploadAi::signedHeaders_data()
{
    QTest::addColumn<std::optional<QString>>("date");
    QTest::addColumn<std::optional<QString>>("limitrate");
    QTest::addColumn<QByteArray>("amzDate");
    QTest::addColumn<QByteArray>("plainDate");
    QTest::addColumn<QByteArray>("limit");
    using S = std::optional<QString>;
    // The x-amz-date: prefix selects the header and is cut off; Date is then not set at all.
    QTest::newRow("amz date") << S("x-amz-date:20260101T101010Z") << S() << QByteArray("20260101T101010Z")
                              << QByteArray("<none>") << QByteArray("<none>");
    // Without the prefix the text goes to Date whole, its own colons included, and the limit gains
    // rate= in front.
    QTest::newRow("plain date") << S("Thu, 01 Jan 2026 10:10:10 GMT") << S("1048576") << QByteArray("<none>")
                                << QByteArray("Thu, 01 Jan 2026 10:10:10 GMT") << QByteArray("rate=1048576");
    // With no date given, Date is still set, but empty; the limit header is left out.
    QTest::newRow("no date") << S() << S() << QByteArray("<none>") << QByteArray("") << QByteArray("<none>");
}

void TestUploadAi::signedHeaders()
{
    QFETCH(std::optional<QString>, date);
    QFETCH(std::optional<QString>, limitrate);
    QFETCH(QByteArray, amzDate);
    QFETCH(QByteArray, plainDate);
    QFETCH(QByteArray, limit);
    UploadAiHttpInfo info;
    info.authorization = QStringLiteral("sig");
    info.partMD5 = QStringLiteral("bWQ1");
    info.date = date;
    info.limitrate = limitrate;
    AiHttpHeaderInterceptor interceptor(info);
    const auto step = await(interceptor.onRequest(RequestOptions()));
    // std::get throws if the step holds anything but request options. The reference points into
    // step, which must stay in scope.
    const auto &options = std::get<RequestOptions>(step);
    QCOMPARE(headerOf(options, "Authorization"), QByteArray("sig"));
    QCOMPARE(headerOf(options, "Content-MD5"), QByteArray("bWQ1"));
    QCOMPARE(headerOf(options, "x-amz-Date"), amzDate);
    QCOMPARE(headerOf(options, "Date"), plainDate);
    QCOMPARE(headerOf(options, "x-amz-limit"), limit);
}

QTEST_GUILESS_MAIN(TestUploadAi)
#include "tst_upload_ai.moc"
