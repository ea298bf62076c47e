/*
 * Checks how FileProperty reads suffixes and types from names, formats times and keys, and builds
 * the addresses for downloads, ranged reads and uploads. Two outside answers are replaced once in
 * initTestCase: the channel that turns an address into a proxy address, and the lookup of a file's
 * size and md5. Both replacements record what they were asked in fields that live across tests, so
 * a test clears or reads those fields with that in mind. The address tests build an HttpFixture,
 * choose an operating system for their scope, await a builder, and compare the text with the token
 * the fake operator handed out meanwhile.
 */
#include "http_fixture.h"
#include "tests/support/test_login.h"

#include <http/file/file_property.h>
#include <http/http_client.h>
#include <login/repository/auth_repository.h>

#include <engine/method_channel.h>
#include <kit/ready_task.h>
#include <platform/platform_os.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

using testsupport::FakeOperator;
using Role = FakeOperator::Role;

namespace {
// The login state the fixture set up: the addresses are built for its user.
QPointer<LoginState> login()
{
    // Fetched anew at each use, so it follows the repository's current state. The QPointer turns
    // null if that state is destroyed.
    return &AuthRepository::instance().current();
}
}  // namespace

// The callbacks installed in initTestCase capture this object, so they read and write its fields
// during every later test that builds an address.
class TestFileProperty : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void suffix_data();
    void suffix();
    void formatTime();
    void thumbnailKey();
    void formatFileSize_data();
    void formatFileSize();
    void addresses_data();
    void addresses();
    void uploadAddressAndAnswers_data();
    void uploadAddressAndAnswers();
    void noFileTypeAsksNothing();
    void tokenFailureGivesNoAddress();
    void addressFetchesTheFile();
    void unconvertedVideoGivesNoAddress_data();
    void unconvertedVideoGivesNoAddress();
    void audioOverHttpsReadsThroughTheProxy_data();
    void audioOverHttpsReadsThroughTheProxy();
    void cleanup();

private:
    // Declared first and so destroyed last: the directory is still there while the engine and the
    // login are torn down.
    QTemporaryDir m_docs;
    std::unique_ptr<engine::Engine> m_engine;
    // Arguments of each conversion call, in order. The handler only appends, so a test clears the
    // list before it counts.
    QList<QVariantMap> m_conversions;
    std::optional<engine::MethodResult> m_convertAnswer;  // the proxy's address when none
    // Folder and name of each size lookup. Nothing clears this list, so only its last entry
    // belongs to the running test.
    QList<QPair<QString, QString>> m_sizeAsks;
    nastest::TestLogin m_login;
};

void TestFileProperty::initTestCase()
{
    platform::AppPaths::setRoot(m_docs.path());
    m_engine = currentTestEngine();
    // The channel object ends with this function, and the later tests rely on its handler staying
    // registered with the engine's messenger.
    engine::MethodChannel vistrel(m_engine->messenger(), QStringLiteral("im.torvik.nas.sdk/vistrel"),
                                  engine::Side::Native);
    vistrel.setMethodCallHandler([this](engine::MethodCall call, engine::Reply reply) {
        m_conversions << call.arguments.toMap();
        // An override holding a null result still counts as an override. Only a reset
        // m_convertAnswer falls back to the proxy address.
        reply(m_convertAnswer.value_or(engine::MethodResult::success(QStringLiteral("http://127.0.0.1:9/proxy"))));
    });
    // Every file gets the same size and md5, whatever its name. 5000000000 is above 4294967295, so
    // a size squeezed into 32 bits would show up in the expected addresses.
    FileProperty::setSizeMd5Source([this](QString folder, QString name, QPointer<LoginState>) {
        m_sizeAsks << qMakePair(folder, name);
        return kit::readyTask(std::optional<FileProperty::SizeMd5>(
            FileProperty::SizeMd5{5000000000LL, QStringLiteral("d41d8cd98f00b204e9800998ecf8427e")}));
    });
}

void TestFileProperty::suffix_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QString>("type");
    QTest::newRow("last dot wins") << "a.tar.gz"
                                   << "gz"
                                   << "zip";
    // A name without a dot has an empty suffix, not a missing one: the test dereferences the
    // optional for this row too.
    QTest::newRow("no dot") << "README"
                            << ""
                            << "unknown";
    // A leading dot counts as a separator like any other, so the whole rest of the name is the
    // suffix.
    QTest::newRow("dot file") << ".bashrc"
                              << "bashrc"
                              << "unknown";
    // The suffix is returned as written, while the type lookup ignores case.
    QTest::newRow("case kept, type found") << "IMG.JPG"
                                           << "JPG"
                                           << "image";
    QTest::newRow("video") << "clip.mp4"
                           << "mp4"
                           << "video";
}

void TestFileProperty::suffix()
{
    QFETCH(QString, name);
    QTEST(*FileProperty::getSuffix(name), "suffix");
    QTEST(FileProperty::getFileType(name)->name, "type");
    // With a null name there is no suffix at all, which callers can tell apart from the empty
    // suffix of README.
    QVERIFY(!FileProperty::getSuffix(QString()));
    QVERIFY(!FileProperty::getSuffix(std::nullopt));
    QVERIFY(!FileProperty::getFileType(QString()));
}

void TestFileProperty::formatTime()
{
    // Both calls pass a qint64, so seconds and milliseconds can only be told apart by magnitude:
    // 1700000000 and 1700000000000 name the same instant and must give the same text.
    const QString seconds = FileProperty::getFormatTime(qint64(1700000000));
    QCOMPARE(seconds, FileProperty::getFormatTime(qint64(1700000000000)));
    // The expected text is computed in local time as well, so the check holds in whatever time
    // zone the test runs.
    QCOMPARE(seconds, QDateTime::fromSecsSinceEpoch(1700000000).toString(QStringLiteral("yyyy-M-d HH:mm")));
    // Month and day are not padded but hour and minute are: March 5th gives 3-5, and seven past
    // eight gives 07:08.
    QCOMPARE(FileProperty::getFormatTime(QDateTime(QDate(2024, 3, 5), QTime(7, 8))), QStringLiteral("2024-3-5 07:08"));
    QCOMPARE(FileProperty::getFormatTime(std::monostate()), QString());
}

void TestFileProperty::thumbnailKey()
{
    // The number is joined to the path with a hyphen, so the same path with another number is
    // another key. A null path gives no key.
    QCOMPARE(FileProperty::getFileThumbnailKey(QStringLiteral("/a/b.jpg"), 17), QStringLiteral("/a/b.jpg-17"));
    QVERIFY(!FileProperty::getFileThumbnailKey(QString(), 17));
}

void TestFileProperty::formatFileSize_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QString>("text");
    // The last value before the unit changes at 1024. Bytes are shown without a decimal.
    QTest::newRow("bytes") << qint64(1023) << "1023B";
    // 1536 / 1024 = 1.5; from K upwards one decimal is kept, even when it is zero.
    QTest::newRow("K") << qint64(1536) << "1.5K";
    QTest::newRow("M") << qint64(1048576) << "1.0M";
    QTest::newRow("G") << qint64(1073741824) << "1.0G";
    // 5000000000 / 1073741824 is about 4.66, which rounds to 4.7. A 32-bit size would wrap and
    // give a different figure.
    QTest::newRow("past 32 bits") << qint64(5000000000LL) << "4.7G";
}

void TestFileProperty::formatFileSize()
{
    QFETCH(qint64, size);
    QTEST(*getFormatFileSize(size), "text");
    QVERIFY(!getFormatFileSize(std::nullopt));
}

// The names hold a space, a percent sign and an underscore, which come out as %20, %25 and an
// unchanged _. Slashes become %2F and the folder is encoded as UTF-8 bytes. The whole query is
// compared, so the order of its parameters matters. A new row must not contain an encoded byte
// that starts with %A, because the test would replace it with the access token.
void TestFileProperty::addresses_data()
{
    QTest::addColumn<QString>("builder");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");  // after the transfer server's address; %T, %A the tokens
    QTest::addColumn<bool>("converted");
    QTest::addColumn<bool>("android");
    QTest::addColumn<QString>("area");  // the user's area number; the sign-in's when null
    QTest::newRow("image download")
        << "download"
        << "a b%_.jpg"
        << "/nasforward/file/download?filenamepath=%2F%E7%9B%B8%E5%86%8C%2Fa%20b%25_.jpg&offset=0&bufsize=0"
           "&fileName=a%20b%25_.jpg&uploadToken=%T"
        << false << false << QString();
    // Where converted is true, the expected text is the source address handed to the proxy; the
    // builder itself returns the proxy's address.
    QTest::newRow("video download")
        << "download"
        << "a b%_.mp4"
        << "/nasforward/file/shard/download?filenamepath=%2F%E7%9B%B8%E5%86%8C%2Fa%20b%25_.mp4&fileName=a%20b%25_.mp4"
           "&md5=d41d8cd98f00b204e9800998ecf8427e&size=5000000000&uploadToken=%T"
        << true << false << QString();
    // Here the token comes before fileName, the reverse of the image download address.
    QTest::newRow("ranged read")
        << "range"
        << "a b%_.jpg"
        << "/nasforward/getRangeFile?filenamepath=%2F%E7%9B%B8%E5%86%8C%2Fa%20b%25_.jpg&offset=0&bufsize=0"
           "&uploadToken=%T&fileName=a%20b%25_.jpg"
        << false << false << QString();
    // A ranged read of a video yields the same source address as its download.
    QTest::newRow("ranged video")
        << "range"
        << "a b%_.mp4"
        << "/nasforward/file/shard/download?filenamepath=%2F%E7%9B%B8%E5%86%8C%2Fa%20b%25_.mp4&fileName=a%20b%25_.mp4"
           "&md5=d41d8cd98f00b204e9800998ecf8427e&size=5000000000&uploadToken=%T"
        << true << false << QString();
    // Android reads every type through the shard address, with the user's token as well.
    QTest::newRow("android image download")
        << "download"
        << "a b%_.jpg"
        << "/nasforward/file/shard/download?filenamepath=%2F%E7%9B%B8%E5%86%8C%2Fa%20b%25_.jpg&fileName=a%20b%25_.jpg"
           "&uploadToken=%T&token=%A&size=5000000000&md5=d41d8cd98f00b204e9800998ecf8427e"
        << true << true << QString();
    // Android puts size before md5 and both after the two tokens, whereas the iOS rows have md5,
    // size and then the upload token.
    QTest::newRow("android video download")
        << "download"
        << "a b%_.mp4"
        << "/nasforward/file/shard/download?filenamepath=%2F%E7%9B%B8%E5%86%8C%2Fa%20b%25_.mp4&fileName=a%20b%25_.mp4"
           "&uploadToken=%T&token=%A&size=5000000000&md5=d41d8cd98f00b204e9800998ecf8427e"
        << true << true << QString();
    // Ranged video goes through the proxy on Android only in area 500000.
    QTest::newRow("android ranged video, area 500000")
        << "range"
        << "a b%_.mp4"
        << "/nasforward/file/shard/download?filenamepath=%2F%E7%9B%B8%E5%86%8C%2Fa%20b%25_.mp4&fileName=a%20b%25_.mp4"
           "&md5=d41d8cd98f00b204e9800998ecf8427e&size=5000000000&uploadToken=%T&token=%A"
        << true << true << "500000";
    QTest::newRow("android ranged video, other area")
        << "range"
        << "a b%_.mp4"
        << "/nasforward/getRangeFile?filenamepath=%2F%E7%9B%B8%E5%86%8C%2Fa%20b%25_.mp4&offset=0&bufsize=0"
           "&uploadToken=%T&fileName=a%20b%25_.mp4"
        << false << true << "110000";
    // The area alone does not decide: an image in area 500000 is still read directly.
    QTest::newRow("android ranged image, area 500000")
        << "range"
        << "a b%_.jpg"
        << "/nasforward/getRangeFile?filenamepath=%2F%E7%9B%B8%E5%86%8C%2Fa%20b%25_.jpg&offset=0&bufsize=0"
           "&uploadToken=%T&fileName=a%20b%25_.jpg"
        << false << true << "500000";
    // On iOS the area changes nothing, and the user's token is not added.
    QTest::newRow("ios ranged video, area 500000")
        << "range"
        << "a b%_.mp4"
        << "/nasforward/file/shard/download?filenamepath=%2F%E7%9B%B8%E5%86%8C%2Fa%20b%25_.mp4&fileName=a%20b%25_.mp4"
           "&md5=d41d8cd98f00b204e9800998ecf8427e&size=5000000000&uploadToken=%T"
        << true << false << "500000";
}

// Builds one address per row and checks both the returned text and the traffic behind it: the
// proxy conversion, the size lookup and the token request.
void TestFileProperty::addresses()
{
    QFETCH(QString, builder);
    QFETCH(QString, name);
    QFETCH(QString, expected);
    QFETCH(bool, converted);
    QFETCH(bool, android);
    QFETCH(QString, area);
    HttpFixture f;
    // Set after the fixture, because the fixture's sign-in supplies the area that rows without one
    // rely on.
    if (!area.isNull())
        AreaLbsManager::instance().areaNo = area;
    // Held in a local so that the chosen system applies to the builder call below and ends with
    // this row.
    const platform::Platform::Scope os(android ? platform::Platform::OS::Android : platform::Platform::OS::iOS);
    m_conversions.clear();
    const QString path = QStringLiteral("/相册/") + name;
    const auto type = FileProperty::getFileType(name);
    const QString url = builder == QLatin1String("download")
                            ? await(FileProperty::getFileHttpDownloadURL(path, name, type, login()))
                            : await(FileProperty::getFileHttpRangeDownloadURL(name, path, type, login()));
    // Read only after the builder has finished, since the token is handed out while the address is
    // being built.
    const QString token = f.op.handedFileToken(path);
    const QString plain =
        f.op.transfer().baseUrl().toString() +
        expected.replace(QStringLiteral("%T"), token).replace(QStringLiteral("%A"), f.op.accessToken());
    if (converted) {
        QCOMPARE(url, QStringLiteral("http://127.0.0.1:9/proxy"));
        QCOMPARE(m_conversions.size(), 1);
        QCOMPARE(m_conversions.first().value(QStringLiteral("sourceURL")).toString(), plain);
        // The lookup gets the folder without its trailing slash: for /相册/a b%_.mp4 it is asked
        // about /相册 and the bare name.
        QCOMPARE(m_sizeAsks.last(), qMakePair(QStringLiteral("/相册"), name));
    } else {
        QCOMPARE(url, plain);
        QVERIFY(m_conversions.isEmpty());
    }
    // One token request per address, for download (type 1), on the control server.
    const auto asks = f.op.control().requests(QStringLiteral("/nas/user/upload/userInfo"));
    QCOMPARE(asks.size(), 1);
    QCOMPARE(asks.first().parts.value(0).name, QStringLiteral("pathFileName"));
    // The token request carries the path as plain UTF-8; percent-encoding applies only to the
    // address.
    QCOMPARE(QString::fromUtf8(asks.first().parts.value(0).content), path);
    QCOMPARE(asks.first().parts.value(1).name, QStringLiteral("uploadType"));
    QCOMPARE(asks.first().parts.value(1).content, QByteArray("1"));
}

void TestFileProperty::unconvertedVideoGivesNoAddress_data()
{
    QTest::addColumn<QString>("builder");
    QTest::addColumn<bool>("android");
    QTest::addColumn<int>("answer");  // 0 null, 1 empty text, 2 channel error
    // Two builders times three answers make six iOS rows, each for a video.
    for (const char *builder : {"download", "range"}) {
        for (int answer = 0; answer < 3; ++answer) {
            QTest::addRow("%s, proxy answers %s", builder,
                          answer == 0   ? "null"
                          : answer == 1 ? "empty"
                                        : "an error")
                << QString::fromLatin1(builder) << false << answer;
        }
    }
    // On Android an image download passes through the proxy too, so it must obey the same rule.
    QTest::newRow("android image download, proxy answers null") << "download" << true << 0;
}

void TestFileProperty::unconvertedVideoGivesNoAddress()
{
    QFETCH(QString, builder);
    QFETCH(bool, android);
    QFETCH(int, answer);
    HttpFixture f;
    const platform::Platform::Scope os(android ? platform::Platform::OS::Android : platform::Platform::OS::iOS);
    // Three different ways of having no address: a success without a value, a success with empty
    // text, and an error from the channel.
    m_convertAnswer = answer == 0   ? engine::MethodResult::success()
                      : answer == 1 ? engine::MethodResult::success(QString(""))
                                    : engine::MethodResult::error(QStringLiteral("MissingPluginException"));
    m_conversions.clear();
    const QString name = android ? QStringLiteral("a.jpg") : QStringLiteral("a.mp4");
    const QString path = QStringLiteral("/v/") + name;
    const auto type = FileProperty::getFileType(name);
    const QString url = builder == QLatin1String("download")
                            ? await(FileProperty::getFileHttpDownloadURL(path, name, type, login()))
                            : await(FileProperty::getFileHttpRangeDownloadURL(name, path, type, login()));
    // Reset before the first check, because a failing QCOMPARE returns from the function and would
    // leave the override in place for the tests that follow.
    m_convertAnswer.reset();
    // Proves that the proxy was asked, and asked once, so the empty result below comes from its
    // answer and not from an earlier stop.
    QCOMPARE(m_conversions.size(), 1);
    // Not the raw transfer address with its token: no address at all.
    QCOMPARE(url, QString());
}

void TestFileProperty::audioOverHttpsReadsThroughTheProxy_data()
{
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<bool>("proxyAnswers");
    QTest::addColumn<bool>("throughProxy");
    QTest::newRow("http: the player reads the NAS") << "http" << true << false;
    QTest::newRow("https: through the proxy") << "https" << true << true;
    // The player's own road, as over http: the system's authorities still check the server.
    QTest::newRow("https, proxy not listening: the player reads the NAS") << "https" << false << false;
}

// The scheme of the transfer server decides whether audio is converted. When the proxy has no
// answer, audio falls back to the direct ranged address, unlike video, which then gets none.
void TestFileProperty::audioOverHttpsReadsThroughTheProxy()
{
    QFETCH(QString, scheme);
    QFETCH(bool, proxyAnswers);
    QFETCH(bool, throughProxy);
    HttpFixture f(scheme);
    const platform::Platform::Scope os(platform::Platform::OS::iOS);
    if (!proxyAnswers)
        m_convertAnswer = engine::MethodResult::success();
    m_conversions.clear();
    const QString name = QStringLiteral("会议 1.mp3");
    const QString path = QStringLiteral("/录音/") + name;
    const QString url =
        await(FileProperty::getFileHttpRangeDownloadURL(name, path, FileProperty::getFileType(name), login()));
    m_convertAnswer.reset();
    const QString transfer = f.op.transfer().baseUrl().toString();
    const QString token = f.op.handedFileToken(path);
    // toPercentEncoding also encodes the slashes, which is the form the builders use for a path
    // inside a query.
    const QString encodedPath = QString::fromLatin1(QUrl::toPercentEncoding(path));
    const QString encodedName = QString::fromLatin1(QUrl::toPercentEncoding(name));
    if (throughProxy) {
        QCOMPARE(url, QStringLiteral("http://127.0.0.1:9/proxy"));
        QCOMPARE(m_conversions.size(), 1);
        QCOMPARE(m_conversions.first().value(QStringLiteral("sourceURL")).toString(),
                 transfer + QStringLiteral("/nasforward/file/shard/download?filenamepath=") + encodedPath +
                     QStringLiteral("&fileName=") + encodedName +
                     QStringLiteral("&md5=d41d8cd98f00b204e9800998ecf8427e&size=5000000000&uploadToken=") + token);
    } else {
        QCOMPARE(url, transfer + QStringLiteral("/nasforward/getRangeFile?filenamepath=") + encodedPath +
                          QStringLiteral("&offset=0&bufsize=0&uploadToken=") + token + QStringLiteral("&fileName=") +
                          encodedName);
    }
}

// A missing file type or an ended login must stop both builders before any request goes out.
void TestFileProperty::noFileTypeAsksNothing()
{
    HttpFixture f;
    QCOMPARE(await(FileProperty::getFileHttpDownloadURL(QStringLiteral("/a.jpg"), QStringLiteral("a.jpg"), std::nullopt,
                                                        login())),
             QString());
    QCOMPARE(
        await(FileProperty::getFileHttpRangeDownloadURL(QString(), QStringLiteral("/a.jpg"), std::nullopt, login())),
        QString());
    // A user whose login state has ended gets no address, and no file token is asked for them.
    const auto type = FileProperty::getFileType(QStringLiteral("a.jpg"));
    QPointer<LoginState> ended;
    {
        LoginState gone;
        // The state holds the current sign-in data while it lives, so a null pointer after the
        // block is what the builders have to notice.
        gone.setAuthInfo(AuthRepository::instance().authInfo());
        ended = &gone;
    }
    QCOMPARE(
        await(FileProperty::getFileHttpDownloadURL(QStringLiteral("/a.jpg"), QStringLiteral("a.jpg"), type, ended)),
        QString());
    QCOMPARE(await(FileProperty::getFileHttpRangeDownloadURL(QStringLiteral("a.jpg"), QStringLiteral("/a.jpg"), type,
                                                             ended)),
             QString());
    // Covers all four calls above: not one of them reached the control server.
    QCOMPARE(f.op.control().requestCount(), 0);
}

void TestFileProperty::tokenFailureGivesNoAddress()
{
    HttpFixture f;
    // The two builder calls below both meet this scripted failure, while the direct token request
    // at the end gets a real token again.
    f.op.scriptEnvelope(Role::Control, QStringLiteral("/nas/user/upload/userInfo"), 500, "null",
                        QStringLiteral("no token"), 2);
    const auto type = FileProperty::getFileType(QStringLiteral("a.jpg"));
    QCOMPARE(
        await(FileProperty::getFileHttpDownloadURL(QStringLiteral("/x/a.jpg"), QStringLiteral("a.jpg"), type, login())),
        QString());
    QCOMPARE(await(FileProperty::getFileHttpRangeDownloadURL(QStringLiteral("a.jpg"), QStringLiteral("/x/a.jpg"), type,
                                                             login())),
             QString());
    // The failure is reported to the caller only as an empty address, so the log line with the
    // path is what tells the reason.
    QVERIFY(allLogText().contains(QStringLiteral("get file upload-token return empty :/x/a.jpg")));
    const std::optional<QString> given =
        await(FileProperty::requestFileOperationToken(QStringLiteral("/x/a.jpg"), 0, login()));
    QVERIFY(given && !given->isEmpty());
    QCOMPARE(*given, f.op.handedFileToken(QStringLiteral("/x/a.jpg")));
}

void TestFileProperty::addressFetchesTheFile()
{
    // The ranged address is usable as it stands against the transfer server.
    HttpFixture f;
    // The space in the name makes the round trip depend on correct encoding: the server has to
    // decode the address back to this path.
    f.op.putFile(QStringLiteral("/docs/r 1.txt"), "ranged content");
    const QString url =
        await(FileProperty::getFileHttpRangeDownloadURL(QStringLiteral("r 1.txt"), QStringLiteral("/docs/r 1.txt"),
                                                        FileProperty::getFileType(QStringLiteral("r 1.txt")), login()));
    QTemporaryDir dir;
    const HttpResponse r = await(
        HttpClient::download().forLogin(nastest::currentLogin()).download(url, dir.filePath(QStringLiteral("r"))));
    QCOMPARE(r.code, 200);
    QFile got(dir.filePath(QStringLiteral("r")));
    QVERIFY(got.open(QIODevice::ReadOnly));
    QCOMPARE(got.readAll(), QByteArray("ranged content"));
}

// Qt Test runs this after each test function and each data row, failed ones included, so every row
// starts from a restarted login.
void TestFileProperty::cleanup()
{
    m_login.restart();
}

void TestFileProperty::uploadAddressAndAnswers_data()
{
    using Answer = FileProperty::UploadAnswer;
    QTest::addColumn<QByteArray>("json");  // the upload answer's data; "none" for no data
    QTest::addColumn<Answer>("answer");
    QTest::newRow("stored") << QByteArray(R"({"result":"successful"})") << Answer::stored;
    // The result is looked at first; a message matters only when the result is not successful.
    QTest::newRow("stored wins over a message")
        << QByteArray(R"({"result":"successful","message":"device_full"})") << Answer::stored;
    QTest::newRow("NAS full") << QByteArray(R"({"result":"failed","message":"device_full"})") << Answer::deviceFull;
    QTest::newRow("other message") << QByteArray(R"({"result":"failed","message":"busy"})") << Answer::refused;
    // The result is compared exactly, so another case, or a number as in the next row, counts as
    // refused.
    QTest::newRow("result in other case") << QByteArray(R"({"result":"Successful"})") << Answer::refused;
    QTest::newRow("result not text") << QByteArray(R"({"result":1})") << Answer::refused;
    QTest::newRow("empty") << QByteArray("{}") << Answer::refused;
    QTest::newRow("no data") << QByteArray("none") << Answer::refused;
}

void TestFileProperty::uploadAddressAndAnswers()
{
    QFETCH(QByteArray, json);
    QFETCH(FileProperty::UploadAnswer, answer);
    // Stays without a value for "none", whereas {} gives an empty map; both end up refused, but
    // they reach uploadAnswerOf as different inputs.
    std::optional<QVariantMap> data;
    if (json != "none")
        data = QJsonDocument::fromJson(json).object().toVariantMap();
    QCOMPARE(FileProperty::uploadAnswerOf(data), answer);
    // A token is one query value, whatever it holds.
    QCOMPARE(FileProperty::getFileHttpUploadURL(QStringLiteral("a+b/c=&d e")),
             QStringLiteral("/nasforward/file/upload?uploadToken=a%2Bb%2Fc%3D%26d%20e"));
}

QTEST_MAIN(TestFileProperty)
#include "tst_file_property.moc"
