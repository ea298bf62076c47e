// SMB videos through the proxy against a real smbd, on the connection the SMB plug-in opened.

#include "tests/support/samba_fixture.h"
#include "tests/vistrel/vistrel_test_support.h"

#include <QZVideoTransformer/qz_video_transformer.h>
#include <QZVideoTransformer/qzvt_http_server.h>
#include <engine/method_channel.h>
#include <plugins/dunmora/native/dunmora_plugin.h>
#include <plugins/vistrel/native/vistrel_plugin.h>

#include <QDateTime>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

#include <sys/time.h>

using engine::MethodResult;
using testsupport::SambaFixture;

namespace {
constexpr qint64 kMiB = 1024 * 1024;
}

class TestVistrelSmb : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void playersStream();
    void ranges_data();
    void ranges();
    void changedFileDropsSegments();
    void encodedNamesPlayTheirOwnFile_data();
    void encodedNamesPlayTheirOwnFile();
    void failsWithoutConnection();

private:
    MethodResult call(const QString &channel, const QString &method, const QVariant &arguments = {});
    QString convert(const QString &source);
    int port() const { return m_proxy->httpServer().port(); }

    QTemporaryDir m_dir;
    std::unique_ptr<SambaFixture> m_smb;
    std::unique_ptr<engine::Messenger> m_messenger;
    std::unique_ptr<QZVideoTransformer> m_proxy;
    QByteArray m_video;
};

MethodResult TestVistrelSmb::call(const QString &channel, const QString &method, const QVariant &arguments)
{
    std::optional<MethodResult> result;
    engine::MethodChannel(m_messenger.get(), channel, engine::Side::App)
        .invokeMethod(method, arguments, [&result](MethodResult r) { result = std::move(r); });
    if (!QTest::qWaitFor([&] { return result.has_value(); }, 120000))
        return MethodResult::error(QStringLiteral("test"), QStringLiteral("no answer"));
    return *result;
}

QString TestVistrelSmb::convert(const QString &source)
{
    return call(QStringLiteral("im.torvik.nas.sdk/vistrel"), QStringLiteral("convertURL"),
                QVariantMap{{QStringLiteral("sourceURL"), source}})
        .value.toString();
}

void TestVistrelSmb::initTestCase()
{
    m_smb = std::make_unique<SambaFixture>();
    QVERIFY2(m_smb->start(), qPrintable(m_smb->errorString()));
    m_messenger = std::make_unique<engine::Messenger>();
    m_proxy = std::make_unique<QZVideoTransformer>(
        QZVideoTransformer::Options{0, m_dir.path() + QStringLiteral("/cache"), {}});
    DunmoraPlugin::registerWith(engine::PluginRegistrar(m_messenger.get(), QStringLiteral("dunmora")));
    VistrelPlugin::registerWith(engine::PluginRegistrar(m_messenger.get(), QStringLiteral("vistrel")), *m_proxy);
    // The proxy reads over the connection the SMB plug-in opens; it never connects by itself.
    const MethodResult connected = call(QStringLiteral("im.torvik.nas.flutter/dunmora"), QStringLiteral("connect"),
                                        QVariantMap{{QStringLiteral("host"), m_smb->host()},
                                                    {QStringLiteral("userName"), m_smb->userName()},
                                                    {QStringLiteral("password"), m_smb->password()}});
    QVERIFY(connected.value.toMap().value(QStringLiteral("result")).toBool());
    m_video = makeVideo(m_dir.path() + QStringLiteral("/big.mkv"), 230, 640, 480, QStringLiteral("snow"));
    QVERIFY(m_video.size() >= 50 * kMiB);
    QVERIFY(m_smb->putFile(QStringLiteral("电影/big movie.mkv"), m_video));
}

void TestVistrelSmb::cleanupTestCase()
{
    call(QStringLiteral("im.torvik.nas.flutter/dunmora"), QStringLiteral("disconnect"));
    m_proxy.reset();
    m_messenger.reset();
    m_smb.reset();
}

void TestVistrelSmb::playersStream()
{
    // As the app hands it over: with the user and the port in the address.
    const QString url = convert(QStringLiteral("smb://%1:%2@127.0.0.1:%3/share/电影/big movie.mkv")
                                    .arg(m_smb->userName(), m_smb->password())
                                    .arg(m_smb->port()));
    QVERIFY(!url.contains(m_smb->password()));
    QString output;
    QVERIFY2(playWithGstreamer(url, &output), qPrintable(output));
    const QString file = m_dir.path() + QStringLiteral("/played.mkv");
    QVERIFY2(curlDownload(url, file, &output), qPrintable(output));
    QVERIFY(readFile(file) == m_video);
}

void TestVistrelSmb::ranges_data()
{
    QTest::addColumn<QByteArray>("range");
    QTest::addColumn<int>("status");
    QTest::addColumn<qint64>("first");
    QTest::addColumn<qint64>("last");
    const qint64 n = 5 * kMiB + 3;
    QTest::newRow("first") << QByteArray("bytes=0-1") << 206 << 0LL << 1LL;
    QTest::newRow("middle") << QByteArray("bytes=2000000-2999999") << 206 << 2000000LL << 2999999LL;
    QTest::newRow("open-ended") << QByteArray("bytes=4000000-") << 206 << 4000000LL << n - 1;
    QTest::newRow("suffix") << QByteArray("bytes=-1000") << 206 << n - 1000 << n - 1;
    QTest::newRow("whole") << QByteArray() << 200 << 0LL << n - 1;
    QTest::newRow("unsatisfiable") << QByteArray("bytes=99999999-") << 416 << -1LL << -1LL;
}

void TestVistrelSmb::ranges()
{
    QFETCH(QByteArray, range);
    QFETCH(int, status);
    QFETCH(qint64, first);
    QFETCH(qint64, last);
    const QByteArray content = randomBytes(5 * kMiB + 3, 41);
    QVERIFY(m_smb->putFile(QStringLiteral("r/a%b_c.mkv"), content));
    const QString url = convert(QStringLiteral("smb://127.0.0.1/share/r/a%b_c.mkv"));
    for (int pass = 0; pass < 2; ++pass) {
        const ProxyAnswer a = proxyGet(port(), url, range);
        QVERIFY(a.ok);
        QCOMPARE(a.status, status);
        if (status == 416)
            continue;
        QVERIFY(a.body == content.mid(first, last - first + 1));
        if (status == 206)
            QCOMPARE(a.header("Content-Range"),
                     QStringLiteral("bytes %1-%2/%3").arg(first).arg(last).arg(content.size()).toLatin1());
    }
}

void TestVistrelSmb::changedFileDropsSegments()
{
    const QByteArray v1 = randomBytes(kMiB, 43);
    const QByteArray v2 = randomBytes(kMiB, 47);
    QVERIFY(m_smb->putFile(QStringLiteral("c.mkv"), v1));
    const QString source = QStringLiteral("smb://127.0.0.1/share/c.mkv");
    const QString url = convert(source);
    QVERIFY(proxyGet(port(), url).body == v1);
    // The first version is stored before the file changes: the player can hold its last byte a
    // moment before the proxy has recorded the segment.
    QTRY_VERIFY_WITH_TIMEOUT(segmentsStored(m_proxy->storage(), source, 0, kMiB - 1), 60000);
    QVERIFY(m_smb->putFile(QStringLiteral("c.mkv"), v2));
    // A modification time the server reports differently from the first one.
    struct timeval times[2] = {{QDateTime::currentSecsSinceEpoch() + 3600, 0},
                               {QDateTime::currentSecsSinceEpoch() + 3600, 0}};
    QVERIFY(::utimes(QFile::encodeName(m_smb->sharePath(QStringLiteral("c.mkv"))).constData(), times) == 0);
    QVERIFY(proxyGet(port(), url, "bytes=0-1").body == v2.left(2));
    QVERIFY(proxyGet(port(), url, "bytes=500000-").body == v2.mid(500000));
}

void TestVistrelSmb::encodedNamesPlayTheirOwnFile_data()
{
    QTest::addColumn<QString>("name");    // the file inside the share
    QTest::addColumn<QString>("decoy");   // the file a second decoding would name
    QTest::addColumn<QString>("source");  // as the module hands it over: every name encoded once
    QTest::newRow("folder named %2e%2e") << "e/d/%2e%2e/v.mkv"
                                         << "e/v.mkv"
                                         << "smb://u:p@127.0.0.1/share/e/d/%252e%252e/v.mkv";
    QTest::newRow("file named a%2fb") << "e/a%2fb.mkv"
                                      << "e/a/b.mkv"
                                      << "smb://127.0.0.1/share/e/a%252fb.mkv";
    QTest::newRow("fragment character") << "e/片&1#2.mkv"
                                        << "e/片&1"
                                        << "smb://127.0.0.1/share/e/%E7%89%87%261%232.mkv";
}

void TestVistrelSmb::encodedNamesPlayTheirOwnFile()
{
    QFETCH(QString, name);
    QFETCH(QString, decoy);
    QFETCH(QString, source);
    const QByteArray content = randomBytes(300000, 53);
    QVERIFY(m_smb->putFile(name, content));
    QVERIFY(m_smb->putFile(decoy, randomBytes(300000, 59)));
    const QString url = convert(source);
    QVERIFY(!url.isEmpty());
    const ProxyAnswer whole = proxyGet(port(), url);
    QCOMPARE(whole.status, 200);
    QVERIFY(whole.body == content);
    QVERIFY(proxyGet(port(), url, "bytes=1000-1999").body == content.mid(1000, 1000));
}

void TestVistrelSmb::failsWithoutConnection()
{
    QVERIFY(m_smb->putFile(QStringLiteral("d.mkv"), "data"));
    const QString url = convert(QStringLiteral("smb://127.0.0.1/share/d.mkv"));
    call(QStringLiteral("im.torvik.nas.flutter/dunmora"), QStringLiteral("disconnect"));
    QCOMPARE(proxyGet(port(), url).status, 502);
}

QTEST_MAIN(TestVistrelSmb)
#include "tst_vistrel_smb.moc"
