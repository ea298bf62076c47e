// The module's client of the video proxy against the real proxy plug-in: NAS videos over the fake
// transfer server and over a real smbd come back as loopback addresses that serve the same bytes,
// and every failure of the channel falls back without letting credentials out.

#include "nas_fixture.h"
#include "tests/support/samba_fixture.h"

#include <core/logger/nas_zone.h>
#include <http/file/vistrel.h>
#include <protocol/entity/nas_file.h>
#include <protocol/entity/nas_smb_access.h>
#include <protocol/http/file_http_client.h>

#include <QZVideoTransformer/qz_video_transformer.h>
#include <engine/engine.h>
#include <engine/method_channel.h>
#include <plugins/dunmora/native/dunmora_plugin.h>
#include <plugins/vistrel/native/vistrel_plugin.h>

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRandomGenerator>
#include <QTest>

namespace {
NasFile videoEntry(const QString &folder, const QString &name, qint64 size)
{
    NasFile f;
    f.path = folder;
    f.name = name;
    f.isFile = true;
    f.size = size;
    return f;
}

QByteArray noise(int size, quint32 seed)
{
    QRandomGenerator random(seed);
    QByteArray out(size, Qt::Uninitialized);
    for (char &c : out) c = char(random.generate() & 0xff);
    return out;
}

struct Fetched
{
    int status = 0;
    QByteArray body;
};

// A real HTTP client, as the host's player would ask.
Fetched fetch(const QString &url, const QByteArray &range = {})
{
    QNetworkAccessManager nam;
    QNetworkRequest request{QUrl(url)};
    if (!range.isEmpty())
        request.setRawHeader("Range", range);
    QNetworkReply *reply = nam.get(request);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    Fetched out{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll()};
    reply->deleteLater();
    return out;
}
}  // namespace

class TestVideoProxyClient : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();
    void nasVideoOverTransferServer();
    void nasVideoOverSmb();
    void fallbacks_data();
    void fallbacks();
    void coverAndCache();
    void cacheAnswers_data();
    void cacheAnswers();

private:
    engine::MethodResult call(const QString &channel, const QString &method, const QVariant &arguments);

    QTemporaryDir m_cache;
    std::unique_ptr<engine::Engine> m_engine;
    std::unique_ptr<QZVideoTransformer> m_proxy;
    std::unique_ptr<testsupport::SambaFixture> m_smb;
    std::unique_ptr<NasFixture> m_fx;
    QStringList m_printed;
};

engine::MethodResult TestVideoProxyClient::call(const QString &channel, const QString &method,
                                                const QVariant &arguments)
{
    std::optional<engine::MethodResult> result;
    engine::MethodChannel(m_engine->messenger(), channel, engine::Side::App)
        .invokeMethod(method, arguments, [&result](engine::MethodResult r) { result = std::move(r); });
    if (!QTest::qWaitFor([&] { return result.has_value(); }, 120000))
        return engine::MethodResult::error(QStringLiteral("test"), QStringLiteral("no answer"));
    return *result;
}

void TestVideoProxyClient::initTestCase()
{
    m_engine = std::make_unique<engine::Engine>();
    m_engine->setAppLibraryPath(QStringLiteral(NAS_TEST_ENTRY_LIB));
    QVERIFY2(m_engine->run(QStringLiteral("nasHttpTestEntry")), qPrintable(m_engine->errorString()));
    m_proxy = std::make_unique<QZVideoTransformer>(
        QZVideoTransformer::Options{0, m_cache.path() + QStringLiteral("/segments"), {}});
    DunmoraPlugin::registerWith(engine::PluginRegistrar(m_engine->messenger(), QStringLiteral("dunmora")));
    VistrelPlugin::registerWith(engine::PluginRegistrar(m_engine->messenger(), QStringLiteral("vistrel")), *m_proxy);
    FileHttpClient::installSizeMd5Source();
    NasZone::setParentPrint([this](const QString &line) { m_printed << line; });
}

void TestVideoProxyClient::init()
{
    m_fx = std::make_unique<NasFixture>();
    const QString transfer = m_fx->op.transfer().baseUrl().toString();
    AuthRepository::instance().setTransferServerUrl(transfer);
    // As the sign-in does: the proxy learns which host is the NAS.
    QVERIFY(QCoro::waitFor(Vistrel::updateNasHost(transfer)));
    m_printed.clear();
}

void TestVideoProxyClient::cleanup()
{
    NasSmbAccess::install({}, {});
    m_fx.reset();
}

void TestVideoProxyClient::cleanupTestCase()
{
    NasZone::setParentPrint({});
    if (m_smb)
        call(QStringLiteral("im.torvik.nas.flutter/dunmora"), QStringLiteral("disconnect"), {});
    m_engine.reset();
    m_proxy.reset();
    m_smb.reset();
}

void TestVideoProxyClient::nasVideoOverTransferServer()
{
    const QByteArray content = noise(3 * 1024 * 1024 + 17, 7);
    const QString path = QStringLiteral("/影片 & more/clip%_1.mp4");
    m_fx->op.putFile(path, content);
    m_fx->write(path, content);
    NasSmbAccess::install([] { return false; }, [] { return std::nullopt; });

    const std::optional<QString> address =
        await(videoEntry(QStringLiteral("/影片 & more"), QStringLiteral("clip%_1.mp4"), content.size())
                  .getDownloadURL(m_fx->login.state()));
    QVERIFY(address);
    const QUrl url(*address);
    QVERIFY2(QStringList({QStringLiteral("localhost"), QStringLiteral("127.0.0.1")}).contains(url.host()),
             qPrintable(url.host()));
    QCOMPARE(url.port(), int(m_proxy->httpServer().port()));

    const Fetched middle = fetch(*address, "bytes=1000000-1999999");
    QCOMPARE(middle.status, 206);
    QVERIFY(middle.body == content.mid(1000000, 1000000));
    const Fetched tail = fetch(*address, "bytes=-17");
    QCOMPARE(tail.status, 206);
    QVERIFY(tail.body == content.right(17));
    const Fetched whole = fetch(*address);
    QCOMPARE(whole.status, 200);
    QVERIFY(whole.body == content);
}

void TestVideoProxyClient::nasVideoOverSmb()
{
    m_smb = std::make_unique<testsupport::SambaFixture>();
    QVERIFY2(m_smb->start(), qPrintable(m_smb->errorString()));
    const engine::MethodResult connected =
        call(QStringLiteral("im.torvik.nas.flutter/dunmora"), QStringLiteral("connect"),
             QVariantMap{{QStringLiteral("host"), m_smb->host()},
                         {QStringLiteral("userName"), m_smb->userName()},
                         {QStringLiteral("password"), m_smb->password()}});
    QVERIFY(connected.value.toMap().value(QStringLiteral("result")).toBool());
    const QByteArray content = noise(2 * 1024 * 1024 + 5, 11);
    QVERIFY(m_smb->putFile(QStringLiteral("电影/a b#1.mkv"), content));
    const NasSmbSettings settings{QStringLiteral("127.0.0.1:%1").arg(m_smb->port()), m_smb->userName(),
                                  m_smb->password(), QStringLiteral("share")};
    NasSmbAccess::install([] { return true; }, [settings] { return settings; });

    const std::optional<QString> address =
        await(videoEntry(QStringLiteral("/电影"), QStringLiteral("a b#1.mkv"), content.size())
                  .getDownloadURL(m_fx->login.state()));
    QVERIFY(address);
    QCOMPARE(QUrl(*address).port(), int(m_proxy->httpServer().port()));
    QVERIFY2(!QUrl::fromPercentEncoding(address->toUtf8()).contains(m_smb->password()), qPrintable(*address));
    const Fetched part = fetch(*address, "bytes=65536-131071");
    QCOMPARE(part.status, 206);
    QVERIFY(part.body == content.mid(65536, 65536));
    const Fetched whole = fetch(*address);
    QVERIFY(whole.body == content);
    for (const QString &line : m_printed) QVERIFY2(!line.contains(m_smb->password()), qPrintable(line));
}

void TestVideoProxyClient::fallbacks_data()
{
    QTest::addColumn<QString>("answer");  // null, empty, error, text
    QTest::addColumn<bool>("printed");
    QTest::newRow("null answer") << "null" << true;
    QTest::newRow("empty answer") << "empty" << false;
    QTest::newRow("channel error") << "error" << true;
    QTest::newRow("not a text") << "number" << true;
}

void TestVideoProxyClient::fallbacks()
{
    QFETCH(QString, answer);
    QFETCH(bool, printed);
    // A stand-in takes the channel over for this case; the real plug-in is registered again after.
    engine::MethodChannel channel(m_engine->messenger(), QStringLiteral("im.torvik.nas.sdk/vistrel"),
                                  engine::Side::Native);
    channel.setMethodCallHandler([answer](engine::MethodCall, engine::Reply reply) {
        if (answer == QStringLiteral("null"))
            reply(engine::MethodResult::success(QVariant()));
        else if (answer == QStringLiteral("empty"))
            reply(engine::MethodResult::success(QString()));
        else if (answer == QStringLiteral("number"))
            reply(engine::MethodResult::success(42));
        else
            reply(engine::MethodResult::error(QStringLiteral("1"), QStringLiteral("proxy down")));
    });
    const QString source = QStringLiteral("smb://u:s3cret%40pw@127.0.0.1/share/v.mkv");
    QCOMPARE(QCoro::waitFor(StreamEx::convert(source)), source);
    const QString line = m_printed.filter(QStringLiteral("convert ")).join(QLatin1Char('\n'));
    QCOMPARE(!line.isEmpty(), printed);
    QVERIFY2(!line.contains(QStringLiteral("s3cret")), qPrintable(line));

    // A NAS file never hands the credential-bearing source on when the proxy does not convert it.
    m_fx->op.putFile(QStringLiteral("/v/a.mkv"), "x");
    NasSmbAccess::install([] { return true; },
                          [] {
                              return NasSmbSettings{QStringLiteral("127.0.0.1"), QStringLiteral("u"),
                                                    QStringLiteral("s3cret"), QStringLiteral("share")};
                          });
    QCOMPARE(await(videoEntry(QStringLiteral("/v"), QStringLiteral("a.mkv"), 1).getDownloadURL(m_fx->login.state())),
             std::nullopt);
    channel.setMethodCallHandler(nullptr);
    VistrelPlugin::registerWith(engine::PluginRegistrar(m_engine->messenger(), QStringLiteral("vistrel")), *m_proxy);
}

void TestVideoProxyClient::coverAndCache()
{
    // No frame from a source that is no video: none, and the printed line says so.
    QCOMPARE(QCoro::waitFor(Vistrel::requestVideoCoverImage(QStringLiteral("http://127.0.0.1:1/none.mp4"))),
             std::nullopt);
    QVERIFY(!m_printed.filter(QStringLiteral("request VideoCover return")).isEmpty());
    QCOMPARE(QCoro::waitFor(Vistrel::requestVideoCoverImage(QString())), std::nullopt);
    QVERIFY(QCoro::waitFor(Vistrel::getCacheSize()) >= 0);
    QVERIFY(QCoro::waitFor(Vistrel::clearCache()));
    // Not implemented by the plug-in: printed and false.
    QVERIFY(!QCoro::waitFor(Vistrel::updateNasBaseURL(QStringLiteral("http://127.0.0.1:1"))));
}

void TestVideoProxyClient::cacheAnswers_data()
{
    QTest::addColumn<QVariant>("answer");  // invalid: a channel error
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("cleared");
    QTest::newRow("integer past 32 bits") << QVariant(qint64(5) << 32) << (qint64(5) << 32) << false;
    QTest::newRow("true") << QVariant(true) << qint64(0) << true;
    QTest::newRow("false") << QVariant(false) << qint64(0) << false;
    QTest::newRow("size as text") << QVariant(QStringLiteral("12")) << qint64(0) << false;
    QTest::newRow("truth as text") << QVariant(QStringLiteral("true")) << qint64(0) << false;
    QTest::newRow("null") << QVariant() << qint64(0) << false;
    QTest::newRow("channel error") << QVariant(QStringLiteral("error")) << qint64(0) << false;
}

void TestVideoProxyClient::cacheAnswers()
{
    QFETCH(QVariant, answer);
    QFETCH(qint64, size);
    QFETCH(bool, cleared);
    // Both methods get the same answer; only a value of each one's own type counts.
    engine::MethodChannel channel(m_engine->messenger(), QStringLiteral("im.torvik.nas.sdk/vistrel"),
                                  engine::Side::Native);
    const bool failing = QString::fromLatin1(QTest::currentDataTag()) == QLatin1String("channel error");
    channel.setMethodCallHandler([answer, failing](engine::MethodCall, engine::Reply reply) {
        reply(failing ? engine::MethodResult::error(QStringLiteral("1"), QStringLiteral("proxy down"))
                      : engine::MethodResult::success(answer));
    });
    QCOMPARE(QCoro::waitFor(Vistrel::getCacheSize()), size);
    QCOMPARE(QCoro::waitFor(Vistrel::clearCache()), cleared);
    QVERIFY(!m_printed.filter(QStringLiteral("get cacheSize return")).isEmpty());
    QVERIFY(!m_printed.filter(QStringLiteral("clear cache return")).isEmpty());
    channel.setMethodCallHandler(nullptr);
    VistrelPlugin::registerWith(engine::PluginRegistrar(m_engine->messenger(), QStringLiteral("vistrel")), *m_proxy);
}

QTEST_MAIN(TestVideoProxyClient)
#include "tst_video_proxy_client.moc"
