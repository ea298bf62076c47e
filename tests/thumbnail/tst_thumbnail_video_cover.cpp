// Video thumbnails through the real video proxy on the "im.torvik.nas.sdk/vistrel" channel: a small
// Motion-JPEG video made with GStreamer's test source, read by the proxy from the fake transfer
// server's shard reads (a NAS video) or from the phone (a finished download), its first frame
// decoded at display size.
#include "thumbnail_fixture.h"

#include "tests/support/fake_nas_disk.h"
#include "tests/vistrel/vistrel_test_support.h"
#include <thumbnail/file_thumbnail_util.h>

#include <QZVideoTransformer/qz_video_transformer.h>
#include <QZVideoTransformer/qzvt_http_server.h>
#include <download/downloader/download_path_util.h>
#include <engine/engine.h>
#include <engine/plugin_registrar.h>
#include <plugins/vistrel/native/vistrel_plugin.h>

#include <QGuiApplication>
#include <QTest>

namespace {
constexpr int kVideoWidth = 320;
constexpr int kVideoHeight = 240;

// The SMPTE bars start with light grey at the top left; a blank or failed frame is not grey.
bool barsTopLeft(const QImage &image)
{
    return !image.isNull() && qGray(image.pixel(1, 1)) > 150;
}
}  // namespace

class TestThumbnailVideoCover : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void nasVideoCoverThroughProxy();
    void downloadedVideoCoverFromPhone();
    void brokenVideoHasNoCover();

private:
    QTemporaryDir m_dir;
    QByteArray m_video;
    std::unique_ptr<engine::Engine> m_engine;
    std::unique_ptr<QZVideoTransformer> m_proxy;
};

void TestThumbnailVideoCover::initTestCase()
{
    m_engine = currentTestEngine();
    m_proxy = std::make_unique<QZVideoTransformer>(
        QZVideoTransformer::Options{0, m_dir.path() + QStringLiteral("/proxy"), {}});
    VistrelPlugin::registerWith(
        engine::PluginRegistrar(m_engine->messenger(), QString::fromLatin1(VistrelPlugin::pluginKey)), *m_proxy);
    QVERIFY(m_proxy->httpServer().isRunning());
    m_video = makeVideo(m_dir.path() + QStringLiteral("/clip.mkv"), 10, kVideoWidth, kVideoHeight);
    QVERIFY(!m_video.isEmpty());
}

void TestThumbnailVideoCover::cleanupTestCase()
{
    m_proxy.reset();
    m_engine.reset();
}

void TestThumbnailVideoCover::nasVideoCoverThroughProxy()
{
    // The NAS folder behind the protocol relay answers the file's size and MD5; it outlives the servers.
    QTemporaryDir nasRoot;
    testsupport::FakeNasDisk disk{nasRoot.path()};
    ThumbnailFixture fx;
    fx.op.install([&disk](testsupport::FakeOperator &o) { disk.install(o.control()); });
    // A video type the transfer server makes no thumbnails of: the cover is the proxy's first frame.
    const QString path = QStringLiteral("/v/film.rmvb");
    QVERIFY(writeFile(nasRoot.path() + path, m_video));
    fx.op.putFile(path, m_video);
    const auto file = FileThumbnailViewModel::fromNasFile(
        nasFile(QStringLiteral("/v"), QStringLiteral("film.rmvb"), m_video.size()), user());

    // Off Wi-Fi nothing is fetched.
    platform::Connectivity::instance().setScripted(platform::NetworkType::mobile);
    ThumbnailLoadResult r = resolveNow(FileThumbnailImage(file, 32, 24));
    QVERIFY(!r.ok());
    QCOMPARE(fx.op.transfer().requests(QStringLiteral("/nasforward/file/shard/download")).size(), 0);

    platform::Connectivity::instance().setScripted(platform::NetworkType::wifi);
    r = resolveNow(FileThumbnailImage(file, 32, 24), 120000);
    QVERIFY2(r.ok(), qPrintable(r.error));
    // 320 x 240 brought down to a 24-pixel short side (times the pixel ratio).
    const int side = int(std::ceil(24 * FileThumbnailUtil::devicePixelRatio()));
    QCOMPARE(r.image.height(), side);
    QCOMPARE(r.image.width(), int(std::lround(double(side) * kVideoWidth / kVideoHeight)));
    QVERIFY(barsTopLeft(r.image));
    // The proxy read the video from the transfer server with the file's own token.
    const auto reads = fx.op.transfer().requests(QStringLiteral("/nasforward/file/shard/download"));
    QVERIFY(!reads.isEmpty());
    QVERIFY(fx.op.fileTokensFor(path).contains(reads.first().queryValue(QStringLiteral("uploadToken"))));
    QCOMPARE(fx.thumbnailRequests().size(), 0);
}

void TestThumbnailVideoCover::downloadedVideoCoverFromPhone()
{
    ThumbnailFixture fx;
    const QString local = await(DownloadPathUtil::getDownloadFilePath(QStringLiteral("clip.mp4")));
    QVERIFY(writeFile(local, m_video));
    const auto row = FileThumbnailViewModel::fromDownloadRow(
        downloadRow(QStringLiteral("/v/clip.mp4"), m_video.size(), 2, QStringLiteral("clip.mp4")), user());
    // Mobile data does not matter for a copy on the phone.
    platform::Connectivity::instance().setScripted(platform::NetworkType::mobile);
    const ThumbnailLoadResult r = resolveNow(FileThumbnailImage(row, 64, 48), 120000);
    QVERIFY2(r.ok(), qPrintable(r.error));
    const int side = int(std::ceil(48 * FileThumbnailUtil::devicePixelRatio()));
    QCOMPARE(r.image.height(), side);
    QVERIFY(barsTopLeft(r.image));
    QCOMPARE(fx.op.transfer().requestCount(), 0);
}

void TestThumbnailVideoCover::brokenVideoHasNoCover()
{
    ThumbnailFixture fx;
    const QString local = await(DownloadPathUtil::getDownloadFilePath(QStringLiteral("broken.mp4")));
    QVERIFY(writeFile(local, randomBytes(100000, 7)));
    const auto row = FileThumbnailViewModel::fromDownloadRow(
        downloadRow(QStringLiteral("/v/broken.mp4"), 100000, 2, QStringLiteral("broken.mp4")), user());
    const ThumbnailLoadResult r = resolveNow(FileThumbnailImage(row, 64, 48), 120000);
    QVERIFY(!r.ok());
    QVERIFY2(r.error.startsWith(QStringLiteral("file thumbnail image request image bytes failed /v/broken.mp4")),
             qPrintable(r.error));
}

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    TestThumbnailVideoCover test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_thumbnail_video_cover.moc"
