// The vistrel channel as the app uses it, and real players (curl, GStreamer) streaming a 50 MiB
// video through the addresses it hands out, from the NAS shard reads and a plain HTTP origin.

#include "tests/support/fake_operator.h"
#include "tests/vistrel/fake_range_origin.h"
#include "tests/vistrel/vistrel_test_support.h"

#include <QZVideoTransformer/qz_video_transformer.h>
#include <QZVideoTransformer/qzvt_http_server.h>
#include <QZVideoTransformer/qzvt_url_utils.h>
#include <engine/method_channel.h>
#include <plugins/vistrel/native/vistrel_plugin.h>

#include <QCryptographicHash>
#include <QImage>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QProcess>
#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

#include <optional>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using engine::MethodResult;
using testsupport::FakeOperator;

namespace {
// 50 * kMiB comes to 52,428,800 bytes, the least size the shared test video may have. The 64-bit
// type matches the byte counts it is compared with.
constexpr qint64 kMiB = 1024 * 1024;
}

// Drives the plugin through its method channel, as the app would, against one proxy, one messenger
// and two fake sources built in initTestCase and shared by the tests. Cached data, converted
// addresses and published files carry over from test to test; only the NAS host is cleared in
// between. Tests that need a proxy on a known or occupied port build their own, with a messenger
// of their own, so the shared pair keeps working for the tests that follow.
class TestVistrelPlugin : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void convertURL();
    void noAddressWhileNotListening();
    void addressCarriesNoSecret();
    void updateNasHost_data();
    void updateNasHost();
    void unknownMethodNotImplemented();
    void cacheSizeAndClear();
    void cover();
    void playersStream_data();
    void playersStream();

private:
    MethodResult call(const QString &method, const QVariant &arguments = {}, engine::Messenger *messenger = nullptr);
    QString convert(const QString &source);

    // Declared first and so destroyed last: the proxy's cache directory lies inside it, as do the
    // generated videos.
    QTemporaryDir m_dir;
    std::unique_ptr<FakeOperator> m_nas;
    std::unique_ptr<FakeRangeOrigin> m_origin;
    std::unique_ptr<engine::Messenger> m_messenger;
    std::unique_ptr<QZVideoTransformer> m_proxy;
    QByteArray m_video;  // 50 MiB Motion-JPEG Matroska, made once
};

void TestVistrelPlugin::initTestCase()
{
    m_nas = std::make_unique<FakeOperator>();
    m_origin = std::make_unique<FakeRangeOrigin>();
    m_messenger = std::make_unique<engine::Messenger>();
    // Port 0 leaves the choice of a free port to the system, so tests read the real one back from
    // httpServer().port() and never assume it.
    m_proxy = std::make_unique<QZVideoTransformer>(
        QZVideoTransformer::Options{0, m_dir.path() + QStringLiteral("/cache"), {}});
    VistrelPlugin::registerWith(
        engine::PluginRegistrar(m_messenger.get(), QString::fromLatin1(VistrelPlugin::pluginKey)), *m_proxy);
    // Nearly every later test needs this listener, so a failure here ends the run before they
    // report misleading errors.
    QVERIFY(m_proxy->httpServer().isRunning());
    m_video = makeVideo(m_dir.path() + QStringLiteral("/big.mkv"), 230, 640, 480, QStringLiteral("snow"));
    QVERIFY2(m_video.size() >= 50 * kMiB, qPrintable(QString::number(m_video.size())));
}

void TestVistrelPlugin::init()
{
    QZVTURLUtils::setNasHttpHost({});
}

void TestVistrelPlugin::cleanupTestCase()
{
    // The proxy was registered on the messenger, so it goes first, while the messenger still
    // exists.
    m_proxy.reset();
    m_messenger.reset();
}

// Sends one call from the app's side and turns the asynchronous reply into a return value. Without
// an explicit messenger it talks to the shared proxy; tests with their own proxy must pass the
// messenger they registered it on.
MethodResult TestVistrelPlugin::call(const QString &method, const QVariant &arguments, engine::Messenger *messenger)
{
    std::optional<MethodResult> result;
    engine::MethodChannel(messenger ? messenger : m_messenger.get(), QStringLiteral("im.torvik.nas.sdk/vistrel"),
                          engine::Side::App)
        .invokeMethod(method, arguments, [&result](MethodResult r) { result = std::move(r); });
    // qWaitFor keeps the event loop running, so replies that arrive later, as well as the fake
    // servers living in this thread, can make progress. After 120 seconds without an answer the
    // caller gets an error result, which fails its isSuccess() check.
    if (!QTest::qWaitFor([&] { return result.has_value(); }, 120000))
        return MethodResult::error(QStringLiteral("test"), QStringLiteral("no answer"));
    return *result;
}

// Converts through the shared proxy. A null answer turns into an empty string, so callers notice
// it when they check the prefix or request the address.
QString TestVistrelPlugin::convert(const QString &source)
{
    return call(QStringLiteral("convertURL"), QVariantMap{{QStringLiteral("sourceURL"), source}}).value.toString();
}

void TestVistrelPlugin::convertURL()
{
    const MethodResult proxy = call(QStringLiteral("convertURL"),
                                    QVariantMap{{QStringLiteral("sourceURL"), QStringLiteral("http://h/a.mp4")}});
    QVERIFY(proxy.isSuccess());
    // The address the player is given: the loopback address the proxy holds and a handle.
    const QString prefix = QStringLiteral("http://127.0.0.1:%1/video.mp4?id=").arg(m_proxy->httpServer().port());
    QVERIFY2(proxy.value.toString().startsWith(prefix), qPrintable(proxy.value.toString()));
    // The handle is 128 bits written in hex, four bits to a digit, hence 32 characters after the
    // prefix.
    QCOMPARE(proxy.value.toString().size(), prefix.size() + 32);
    const MethodResult empty =
        call(QStringLiteral("convertURL"), QVariantMap{{QStringLiteral("sourceURL"), QString()}});
    // An empty source is a valid call with nothing to convert, so it succeeds with null. A bare
    // string in place of the argument map is a malformed call and gives an error.
    QVERIFY(empty.isSuccess());
    QVERIFY(empty.value.isNull());
    QVERIFY(call(QStringLiteral("convertURL"), QStringLiteral("http://h/a.mp4")).isError());
}

void TestVistrelPlugin::noAddressWhileNotListening()
{
    const QVariantMap source{{QStringLiteral("sourceURL"),
                              QStringLiteral("http://127.0.0.1/f.mp4?filenamepath=%2Ff.mp4&uploadToken=SECRET")}};

    // Another process holds the port: whoever it is must get no address carrying the token.
    const int holder = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Zero-initialised, so sin_port is 0 and bind picks a free port.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    QVERIFY(::bind(holder, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0);
    QVERIFY(::listen(holder, 4) == 0);
    // Overwrites address with the port that was really bound. It is in network byte order, hence
    // the ntohs below.
    QVERIFY(::getsockname(holder, reinterpret_cast<sockaddr *>(&address), &length) == 0);
    {
        // A separate messenger leaves the shared one bound to m_proxy, which the second half of
        // this test uses. It is declared before the proxy so that it outlives it.
        engine::Messenger messenger;
        QZVideoTransformer taken(
            QZVideoTransformer::Options{ntohs(address.sin_port), m_dir.path() + QStringLiteral("/taken"), {}});
        // Registration reports that the proxy could not listen, yet the channel still has to
        // answer: the call below must succeed with null, not fail or go unanswered.
        QVERIFY(!VistrelPlugin::registerWith(
            engine::PluginRegistrar(&messenger, QString::fromLatin1(VistrelPlugin::pluginKey)), taken));
        const MethodResult answer = call(QStringLiteral("convertURL"), source, &messenger);
        QVERIFY(answer.isSuccess());
        QVERIFY2(answer.value.isNull(), qPrintable(answer.value.toString()));
    }
    ::close(holder);

    // Stopped in the background: none either, until it listens again.
    m_proxy->appDidEnterBackground();
    QVERIFY(call(QStringLiteral("convertURL"), source).value.isNull());
    // Besides being checked here, this restores the shared proxy for the tests that run after this
    // one.
    QVERIFY(m_proxy->appWillEnterForeground());
    QVERIFY(
        call(QStringLiteral("convertURL"), source).value.toString().startsWith(QStringLiteral("http://127.0.0.1:")));
}

void TestVistrelPlugin::addressCarriesNoSecret()
{
    // The proxy on a fixed port, as in the product, with listeners of another process on the other
    // loopback address meanwhile and on its own one once it stopped.
    int port = 0;
    {
        // Finds a free port and gives it up at the end of the block, so the proxy can take it. The
        // number has to be known and stay the same, because the test later occupies it while the
        // proxy is stopped.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        port = probe.serverPort();
    }
    engine::Messenger messenger;
    QZVideoTransformer proxy(QZVideoTransformer::Options{port, m_dir.path() + QStringLiteral("/fixed"), {}});
    QVERIFY(VistrelPlugin::registerWith(
        engine::PluginRegistrar(&messenger, QString::fromLatin1(VistrelPlugin::pluginKey)), proxy));
    QTcpServer otherLoopback;
    // The same port number on ::1 is a different address, so both listeners can exist at once. Any
    // connection arriving here would mean a player was led away from 127.0.0.1.
    QVERIFY2(otherLoopback.listen(QHostAddress::LocalHostIPv6, quint16(port)), qPrintable(otherLoopback.errorString()));

    // The space and the non-ASCII directory make the path differ from its percent-encoded form, so
    // the checks below cover both spellings.
    const QString nasPath = QStringLiteral("/视频/short clip.mkv");
    const QByteArray clip = makeVideo(m_dir.path() + QStringLiteral("/clip.mkv"), 20, 160, 120);
    QVERIFY(!clip.isEmpty());
    m_nas->putFile(nasPath, clip);
    const QString transfer = m_nas->baseUrl(FakeOperator::Role::Transfer);
    QVERIFY(call(QStringLiteral("update_nas_host"), transfer, &messenger).isSuccess());
    const QString token = m_nas->grantFileToken(nasPath);
    const QString source =
        transfer + QStringLiteral("nasforward/file/shard/download?filenamepath=") +
        QString::fromLatin1(QUrl::toPercentEncoding(nasPath)) + QStringLiteral("&fileName=short%20clip.mkv&md5=") +
        QString::fromLatin1(QCryptographicHash::hash(clip, QCryptographicHash::Md5).toHex()) +
        QStringLiteral("&size=") + QString::number(clip.size()) + QStringLiteral("&uploadToken=") + token;
    const QVariantMap arguments{{QStringLiteral("sourceURL"), source}};
    const QString address = call(QStringLiteral("convertURL"), arguments, &messenger).value.toString();

    // Nothing of the source in the address, in any spelling: only where the proxy listens, and a
    // handle of 128 random bits.
    const QUrl url(address);
    QCOMPARE(url.host(), QStringLiteral("127.0.0.1"));
    QCOMPARE(url.port(), port);
    // Decoding first means an escaped form of the path or the authority is found as well as a
    // plain one.
    const QString decoded = QUrl::fromPercentEncoding(address.toUtf8());
    for (const QString &part : {token, QUrl(transfer).authority(), QStringLiteral("nasforward"),
                                QStringLiteral("short"), QStringLiteral("视频")})
        QVERIFY2(!decoded.contains(part, Qt::CaseInsensitive), qPrintable(address));
    const QString handle = QUrlQuery(url).queryItemValue(QStringLiteral("id"));
    QVERIFY2(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(handle).hasMatch(), qPrintable(address));

    // A real player plays it, and nothing of it reaches the other loopback address.
    QString output;
    QVERIFY2(playWithGstreamer(address, &output), qPrintable(output));
    // A timeout of 0 only polls for a connection and does not wait for one.
    QVERIFY(!otherLoopback.waitForNewConnection(0));

    // In the background the proxy stops: no address is handed out while another process holds
    // its port, and a player resuming the old address sends that process nothing secret.
    proxy.appDidEnterBackground();
    QTcpServer sameLoopback;
    // This can succeed only once the stopped proxy has let go of the port.
    QVERIFY2(sameLoopback.listen(QHostAddress::LocalHost, quint16(port)), qPrintable(sameLoopback.errorString()));
    QVERIFY(call(QStringLiteral("convertURL"), arguments, &messenger).value.isNull());
    QByteArray resumed;
    connect(&sameLoopback, &QTcpServer::newConnection, this, [&] {
        QTcpSocket *player = sameLoopback.nextPendingConnection();
        // A request may arrive in several pieces, so they are collected until the blank line that
        // ends the headers. Hanging up then, without a response, lets curl finish; its exit code
        // is not checked because no download is expected.
        connect(player, &QTcpSocket::readyRead, player, [&resumed, player] {
            resumed += player->readAll();
            if (resumed.contains("\r\n\r\n"))
                player->disconnectFromHost();
        });
    });
    QProcess curl;
    curl.start(QStringLiteral("curl"), {QStringLiteral("-sS"), QStringLiteral("-o"), QStringLiteral("/dev/null"),
                                        QStringLiteral("-r"), QStringLiteral("1000-"), address});
    // Waiting on the signal runs the event loop, which the sameLoopback handler needs to read the
    // request. A blocking QProcess wait would leave that handler idle and curl without an end to
    // its connection.
    QVERIFY(QSignalSpy(&curl, &QProcess::finished).wait(120000));
    // The path keeps the extension of the source: short clip.mkv gives /video.mkv, while a.mp4 in
    // convertURL gives /video.mp4.
    QVERIFY2(resumed.startsWith("GET /video.mkv?id=" + handle.toLatin1()), resumed.constData());
    for (const QString &part : {token, QUrl(transfer).authority(), QStringLiteral("nasforward")})
        QVERIFY2(!QUrl::fromPercentEncoding(resumed).contains(part, Qt::CaseInsensitive), resumed.constData());
    QVERIFY(!otherLoopback.waitForNewConnection(0));

    // Back in the foreground while that process holds the port: the proxy cannot listen, and
    // forgets the handles whose addresses reach that process. Once the port is free it listens
    // again, the old handle opens nothing (404, the source never asked), and the same source gets
    // a new one.
    QVERIFY(!proxy.appWillEnterForeground());
    sameLoopback.close();
    QVERIFY(proxy.appWillEnterForeground());
    // Taken before the old address is tried, so an unchanged count afterwards shows that the 404
    // came from the proxy alone.
    const int asked = m_nas->transfer().requestCount();
    const ProxyAnswer old = proxyGet(port, address);
    QVERIFY(old.ok);
    QCOMPARE(old.status, 404);
    QCOMPARE(m_nas->transfer().requestCount(), asked);
    const QString again = call(QStringLiteral("convertURL"), arguments, &messenger).value.toString();
    QVERIFY(!again.isEmpty());
    QVERIFY(QUrlQuery(QUrl(again)).queryItemValue(QStringLiteral("id")) != handle);
    QVERIFY(proxyGet(port, again).body == clip);

    // A background with nobody on the port: the player resumes on the address it had.
    proxy.appDidEnterBackground();
    QVERIFY(proxy.appWillEnterForeground());
    // An open range from 1000 skips bytes 0 to 999, so the body must equal the clip from offset
    // 1000. It also shows that this handle survived the stop.
    QVERIFY(proxyGet(port, again, "bytes=1000-").body == clip.mid(1000));
}

void TestVistrelPlugin::updateNasHost_data()
{
    QTest::addColumn<QVariant>("argument");
    QTest::addColumn<QString>("host");
    QTest::newRow("bare host") << QVariant(QStringLiteral("192.168.1.5")) << QStringLiteral("192.168.1.5");
    // Only the host part of an address is kept: scheme, port and path are dropped.
    QTest::newRow("address") << QVariant(QStringLiteral("https://192.168.1.5:8080/x")) << QStringLiteral("192.168.1.5");
    QTest::newRow("number ignored") << QVariant(42) << QString();
    QTest::newRow("map ignored") << QVariant(QVariantMap{{QStringLiteral("host"), QStringLiteral("h")}}) << QString();
}

void TestVistrelPlugin::updateNasHost()
{
    QFETCH(QVariant, argument);
    QFETCH(QString, host);
    const MethodResult r = call(QStringLiteral("update_nas_host"), argument);
    QVERIFY(r.isSuccess());
    // The answer is true even for the rows whose argument is ignored, so only the stored host
    // tells the cases apart.
    QCOMPARE(r.value, QVariant(true));
    QCOMPARE(QZVTURLUtils::nasHttpHost(), host);
}

void TestVistrelPlugin::unknownMethodNotImplemented()
{
    QVERIFY(call(QStringLiteral("update_nas_baseURL"), QStringLiteral("x")).isNotImplemented());
}

void TestVistrelPlugin::cacheSizeAndClear()
{
    // The cache is shared with the other tests, so the sizes below are counted from a known empty
    // state.
    QVERIFY(call(QStringLiteral("clearCache")).value.toBool());
    m_proxy->storage().flush();
    const MethodResult empty = call(QStringLiteral("cacheSize"));
    QVERIFY(empty.isSuccess());
    QCOMPARE(empty.value.toLongLong(), 0);

    // The two sizes differ so that the remaining total shows which resource was removed.
    const QByteArray one = randomBytes(300000, 3);
    const QByteArray two = randomBytes(200000, 5);
    m_origin->put(QStringLiteral("/one.mkv"), one);
    m_origin->put(QStringLiteral("/two.mkv"), two);
    const QString oneUrl = convert(m_origin->url(QStringLiteral("/one.mkv")));
    const QString twoUrl = convert(m_origin->url(QStringLiteral("/two.mkv")));
    QVERIFY(proxyGet(m_proxy->httpServer().port(), oneUrl).body == one);
    QVERIFY(proxyGet(m_proxy->httpServer().port(), twoUrl).body == two);
    m_proxy->storage().flush();
    // The index file counts towards the reported size, and its length is not fixed, so it is
    // measured on disk after the flush.
    const qint64 index = QFileInfo(m_dir.path() + QStringLiteral("/cache/resourceInfo.archiver")).size();
    QVERIFY(index > 0);
    // 300000 + 200000 bytes of segments, plus the index.
    QCOMPARE(call(QStringLiteral("cacheSize")).value.toLongLong(), one.size() + two.size() + index);

    // One resource cleared: its segments go, the other's stay.
    const QString oneId =
        QZVTURLUtils::resourceIdWithUrl(QZVTURLUtils::normalizeUrl(m_origin->url(QStringLiteral("/one.mkv"))));
    m_proxy->storage().cleanCacheSyncWithResourceId(oneId);
    // The total falls by exactly 300000, which also requires the index to keep its size when one
    // resource is cleared.
    QCOMPARE(call(QStringLiteral("cacheSize")).value.toLongLong(), two.size() + index);

    QVERIFY(call(QStringLiteral("clearCache")).value.toBool());
    m_proxy->storage().flush();
    QCOMPARE(call(QStringLiteral("cacheSize")).value.toLongLong(), 0);
}

void TestVistrelPlugin::cover()
{
    const QString path = m_dir.path() + QStringLiteral("/short.mkv");
    QVERIFY(!makeVideo(path, 10, 320, 240).isEmpty());
    // The same clip is offered as a plain path, as a file URL and as a proxy address. The lambda
    // runs while the list is built, publishing the clip on the origin before converting its
    // address.
    for (const QString &address : {path, QUrl::fromLocalFile(path).toString(), [&] {
                                       m_origin->put(QStringLiteral("/short.mkv"), readFile(path));
                                       return convert(m_origin->url(QStringLiteral("/short.mkv")));
                                   }()}) {
        const MethodResult r =
            call(QStringLiteral("request_video_cover"), QVariantMap{{QStringLiteral("videoURL"), address}});
        QVERIFY2(r.isSuccess() && r.value.typeId() == QMetaType::QByteArray, qPrintable(address));
        const QImage image = QImage::fromData(r.value.toByteArray(), "PNG");
        // Data that does not decode as PNG yields a null image of size 0 x 0 and fails here,
        // before a pixel is read.
        QCOMPARE(image.size(), QSize(320, 240));
        // The SMPTE bars start with light grey at the top left.
        QVERIFY(qGray(image.pixel(5, 5)) > 150);
    }

    const QString broken = m_dir.path() + QStringLiteral("/broken.mkv");
    QVERIFY(writeFile(broken, randomBytes(100000, 9)));
    for (const QString &address : {broken, m_dir.path() + QStringLiteral("/missing.mkv")}) {
        const MethodResult r =
            call(QStringLiteral("request_video_cover"), QVariantMap{{QStringLiteral("videoURL"), address}});
        // An unreadable or absent video is an ordinary outcome, answered with null; only a call
        // without videoURL, below, is an error.
        QVERIFY2(r.isSuccess() && r.value.isNull(), qPrintable(address));
    }
    QVERIFY(call(QStringLiteral("request_video_cover"), QVariantMap{}).isError());
}

void TestVistrelPlugin::playersStream_data()
{
    QTest::addColumn<bool>("nasOrigin");
    QTest::newRow("nas shard") << true;
    QTest::newRow("http origin") << false;
}

void TestVistrelPlugin::playersStream()
{
    QFETCH(bool, nasOrigin);
    QString source;
    if (nasOrigin) {
        // init() has cleared the host, so it must be set again before the NAS address is
        // converted. The plain origin row streams with no host set.
        QVERIFY(call(QStringLiteral("update_nas_host"), m_nas->baseUrl(FakeOperator::Role::Transfer)).isSuccess());
        const QString nasPath = QStringLiteral("/视频/big movie.mkv");
        m_nas->putFile(nasPath, m_video);
        source = m_nas->baseUrl(FakeOperator::Role::Transfer) +
                 QStringLiteral("nasforward/file/shard/download?filenamepath=") +
                 QString::fromLatin1(QUrl::toPercentEncoding(nasPath)) + QStringLiteral("&fileName=") +
                 QString::fromLatin1(QUrl::toPercentEncoding(QStringLiteral("big movie.mkv"))) +
                 QStringLiteral("&md5=") +
                 QString::fromLatin1(QCryptographicHash::hash(m_video, QCryptographicHash::Md5).toHex()) +
                 QStringLiteral("&size=") + QString::number(m_video.size()) + QStringLiteral("&uploadToken=") +
                 m_nas->grantFileToken(nasPath);
    } else {
        m_origin->put(QStringLiteral("/big.mkv"), m_video);
        source = m_origin->url(QStringLiteral("/big.mkv"));
    }
    const QString url = convert(source);
    QVERIFY(url.startsWith(QLatin1String("http://127.0.0.1:")));

    // The player first: it streams from the source while the cache fills.
    QString output;
    QVERIFY2(playWithGstreamer(url, &output), qPrintable(output));
    const QString file = m_dir.path() + QStringLiteral("/played.mkv");
    QVERIFY2(curlDownload(url, file, &output), qPrintable(output));
    QVERIFY(readFile(file) == m_video);
    // Both ends of an HTTP range are inclusive, so 20000000-20999999 is exactly 1,000,000 bytes,
    // well inside a file of at least 52,428,800.
    QVERIFY2(curlDownload(url, file, &output, QStringLiteral("20000000-20999999")), qPrintable(output));
    QVERIFY(readFile(file) == m_video.mid(20000000, 1000000));
}

QTEST_MAIN(TestVistrelPlugin)
#include "tst_vistrel_plugin.moc"
