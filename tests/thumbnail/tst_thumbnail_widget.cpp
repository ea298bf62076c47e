/*
 * Drives real thumbnail widgets against a fake transfer server and judges the outcome from their
 * phase and from grabbed pixels. The init step installs one native channel handler on an engine
 * that all the tests share, while each test makes its own server fixture. A test stores or scripts
 * an answer, builds a widget, lets events run until the expected phase, then samples points chosen
 * to miss or hit the corners, strip and badge. Where caching or retries matter, it also counts
 * requests, after a round trip to the server.
 */
#include "thumbnail_fixture.h"

#include "tests/support/event_barrier.h"
#include <thumbnail/file_thumbnail_cache.h>
#include <widget/thumbnail/file_thumbnail_widget.h>

#include <kit/screen_util.h>

#include <QApplication>
#include <QLabel>
#include <QPdfWriter>

using testsupport::FakeOperator;
using Role = FakeOperator::Role;
using Kind = FileThumbnailWidget::Display;
using Phase = FileThumbnailWidget::Phase;

namespace {
// ARGB32 is not premultiplied, so the colour and alpha of a sampled pixel can be compared
// directly.
QImage shot(QWidget &w)
{
    return w.grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

// Runs the event loop until the phase matches exactly. A widget that settles in another phase uses
// up the full 30 seconds and gives false, so callers wrap it in QVERIFY.
bool waitPhase(FileThumbnailWidget &w, Phase phase)
{
    return QTest::qWaitFor([&] { return w.phase() == phase; }, 30000);
}

// Near enough for JPEG.
bool near(QColor a, QColor b)
{
    // Each channel may differ by at most 23. Alpha counts too, so a cut-away pixel never matches
    // an opaque colour.
    return qAbs(a.red() - b.red()) < 24 && qAbs(a.green() - b.green()) < 24 && qAbs(a.blue() - b.blue()) < 24 &&
           qAbs(a.alpha() - b.alpha()) < 24;
}
}  // namespace

class TestThumbnailWidget : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void displays_data();
    void displays();
    void fixedIconNeverLoads();
    void imageCornersAndPlaceholder();
    void failureRetriesOnNextBuild();
    void imageListShowsVideosAsImages();

private:
    // Held for the whole run, because the channel handler is installed once on its messenger.
    std::unique_ptr<engine::Engine> m_engine;
};

void TestThumbnailWidget::initTestCase()
{
    kit::ScreenUtil::init(kit::ScreenUtil::kDesignSize);
    m_engine = currentTestEngine();
    m_engine->messenger()->setMethodHandler(
        engine::Side::Native, QStringLiteral("im.torvik.nas.sdk/vistrel"),
        [](engine::MethodCall call, engine::Reply reply) {
            // Blue, while the stored thumbnails are red: a cover taken from this channel instead
            // of the transfer server fails the red checks.
            if (call.method == QLatin1String("request_video_cover"))
                return reply(engine::MethodResult::success(encodedImage(QSize(64, 64), Qt::blue, "png")));
            // Other methods get their own sourceURL back unchanged.
            reply(engine::MethodResult::success(call.arguments.toMap().value(QStringLiteral("sourceURL"))));
        });
}

void TestThumbnailWidget::displays_data()
{
    // Both enums travel as int and are cast back in displays().
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("display");
    QTest::addColumn<int>("phase");
    QTest::addColumn<bool>("strip");  // the dark strip and badge along the bottom
    QTest::newRow("image") << "p.jpg" << int(Kind::image) << int(Phase::loaded) << false;
    QTest::newRow("video") << "v.mp4" << int(Kind::video) << int(Phase::loaded) << true;
    QTest::newRow("pdf") << "d.pdf" << int(Kind::pdf) << int(Phase::loaded) << true;
    QTest::newRow("mp3 has no thumbnail") << "s.mp3" << int(Kind::mp3) << int(Phase::failed) << false;
    QTest::newRow("folder-like document") << "n.txt" << int(Kind::icon) << int(Phase::none) << false;
}

void TestThumbnailWidget::displays()
{
    QFETCH(QString, name);
    QFETCH(int, display);
    QFETCH(int, phase);
    QFETCH(bool, strip);
    ThumbnailFixture fx;
    const QString path = QStringLiteral("/w/") + name;
    // Stored for every row, s.mp3 and n.txt included, so those rows show that the icon stays even
    // with a red thumbnail on the server.
    fx.op.putThumbnail(path, encodedImage(QSize(120, 120), Qt::red));
    qint64 size = 512;  // as listed
    if (name.endsWith(QLatin1String(".pdf"))) {
        QByteArray pdf;
        QBuffer buffer(&pdf);
        buffer.open(QIODevice::WriteOnly);
        {
            QPdfWriter writer(&buffer);
            // At 72 dpi one unit is one point, so with zero margins the 100 x 100 rectangle fills
            // the page.
            writer.setResolution(72);
            writer.setPageSize(QPageSize(QSizeF(100, 100), QPageSize::Point));
            writer.setPageMargins(QMarginsF());
            // Destroyed before the writer. Leaving this block completes the document, so the bytes
            // and size used below are whole.
            QPainter painter(&writer);
            painter.fillRect(QRect(0, 0, 100, 100), Qt::red);
        }
        fx.op.putFile(path, pdf);
        size = pdf.size();
    }
    FileThumbnailWidget w(FileThumbnailViewModel::fromNasFile(nasFile(QStringLiteral("/w"), name, size), user()), 64,
                          64);
    // The display kind is already settled by the constructor, before anything is shown or loaded.
    QCOMPARE(int(w.display()), display);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    if (phase != int(Phase::none))
        QVERIFY(waitPhase(w, Phase(phase)));
    QCOMPARE(w.size(), QSize(64, 64));
    const QImage image = shot(w);
    if (phase == int(Phase::loaded)) {
        QVERIFY2(near(image.pixelColor(32, 20), Qt::red), qPrintable(image.pixelColor(32, 20).name()));
        // The strip darkens the bottom; the badge (white text or play mark) sits at its left.
        const QColor bottom = image.pixelColor(60, 62);
        // (60, 62) lies right of the badge and inside the 5 px corner arc: about 3.8 from its
        // centre at (59, 59). Plain red stays near 255 there, so a value below 230 means the strip
        // is drawn.
        QCOMPARE(bottom.red() < 230, strip);
        if (strip) {
            bool white = false;
            // One white pixel in x 3 to 21, y 50 to 62 is enough, so the badge's exact shape does
            // not matter.
            for (int x = 3; x < 22; ++x)
                for (int y = 50; y < 63; ++y) white |= near(image.pixelColor(x, y), Qt::white);
            QVERIFY(white);
        }
    } else {
        // The type icon: something drawn in the middle, no red anywhere.
        QVERIFY(image.pixelColor(32, 32).alpha() > 0);
        QVERIFY(!near(image.pixelColor(32, 20), Qt::red));
    }
}

void TestThumbnailWidget::fixedIconNeverLoads()
{
    ThumbnailFixture fx;
    FileThumbnailWidget::Options options;
    // The same p.jpg loads as an image in displays(); this option alone turns it into an icon
    // without a provider.
    options.assetImage = QStringLiteral("assets/images/types/ic_folder.png");
    FileThumbnailWidget w(
        FileThumbnailViewModel::fromNasFile(nasFile(QStringLiteral("/w"), QStringLiteral("p.jpg")), user()), 32, 32,
        options);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QCOMPARE(w.display(), Kind::icon);
    QVERIFY(!w.provider());
    QVERIFY(testsupport::roundTrip(fx.op.transfer()));
    // The round trip is itself a request, so it is taken off the count.
    QCOMPARE(fx.op.transfer().requestCount() - fx.op.transfer().requestCount(testsupport::kBarrierPath), 0);
    QVERIFY(shot(w).pixelColor(16, 20).alpha() > 0);
}

void TestThumbnailWidget::imageCornersAndPlaceholder()
{
    ThumbnailFixture fx;
    // Must arrive after the window is exposed and grabbed, or the loading checks would meet the
    // finished picture.
    testsupport::FakeResponse slow{200, encodedImage(QSize(200, 100), Qt::red), "image/jpeg", {}, 400};
    fx.op.script(Role::Transfer, QStringLiteral("/nasforward/getThumbnail"), {slow});
    const auto vm =
        FileThumbnailViewModel::fromNasFile(nasFile(QStringLiteral("/c"), QStringLiteral("wide.jpg")), user());
    FileThumbnailWidget rounded(vm, 50, 50);
    rounded.show();
    QVERIFY(QTest::qWaitForWindowExposed(&rounded));
    QCOMPARE(rounded.phase(), Phase::loading);
    const QImage loading = shot(rounded);
    QVERIFY(!near(loading.pixelColor(25, 25), Qt::red));
    QVERIFY(waitPhase(rounded, Phase::loaded));
    const QImage done = shot(rounded);
    QVERIFY(near(done.pixelColor(25, 25), Qt::red));
    QCOMPARE(done.pixelColor(0, 0).alpha(), 0);  // a 5 px corner is cut away
    // Column 5 is where the arc meets the straight edge. Red in row 0 also shows that the picture
    // fills the square: 200 x 100 fitted whole would be 50 x 25 and leave the top empty.
    QVERIFY(near(done.pixelColor(5, 0), Qt::red));

    FileThumbnailWidget::Options square;
    square.clipCorners = false;
    FileThumbnailWidget flat(vm, 50, 50, square);  // equal provider: from memory at once
    // No events run since the constructor, so the memory hit has to be synchronous.
    QCOMPARE(flat.phase(), Phase::loaded);
    flat.show();
    QVERIFY(QTest::qWaitForWindowExposed(&flat));
    QVERIFY(near(shot(flat).pixelColor(0, 0), Qt::red));
    QCOMPARE(fx.thumbnailRequests().size(), 1);
}

void TestThumbnailWidget::failureRetriesOnNextBuild()
{
    ThumbnailFixture fx;
    // Used up by the first request; the retry then gets the stored thumbnail.
    fx.op.script(Role::Transfer, QStringLiteral("/nasforward/getThumbnail"), {testsupport::FakeResponse{404, {}}});
    fx.op.putThumbnail(QStringLiteral("/r/a.jpg"), encodedImage(QSize(64, 64), Qt::red));
    int errorBuilds = 0;
    FileThumbnailWidget::Options options;
    options.errorBuilder = [&errorBuilds](QWidget *parent) -> QWidget * {
        ++errorBuilds;
        auto *label = new QLabel(QStringLiteral("!"), parent);
        label->setObjectName(QStringLiteral("thumbnailError"));
        return label;
    };
    FileThumbnailWidget w(
        FileThumbnailViewModel::fromNasFile(nasFile(QStringLiteral("/r"), QStringLiteral("a.jpg")), user()), 40, 40,
        options);
    w.show();
    QVERIFY(waitPhase(w, Phase::failed));
    QVERIFY(w.reloadPending());
    QCOMPARE(errorBuilds, 1);
    QVERIFY(w.findChild<QLabel *>(QStringLiteral("thumbnailError")));
    QVERIFY(testsupport::roundTrip(fx.op.transfer()));
    QCOMPARE(fx.thumbnailRequests().size(), 1);  // it does not rebuild itself

    w.build();  // the list scrolled
    // The retry's non-zero key sets it apart from the plain identity, whose key is 0.
    QVERIFY(w.provider() && w.provider()->uniqueKey() != 0);
    QVERIFY(waitPhase(w, Phase::loaded));
    QVERIFY(!w.reloadPending());
    QVERIFY(!w.findChild<QLabel *>(QStringLiteral("thumbnailError")));
    QCOMPARE(fx.thumbnailRequests().size(), 2);
    // A success ends the retries: later builds use the plain identity again, found on disk once
    // the stored thumbnail is there.
    const QString stored = FileThumbnailCache::getCacheFilePath(user(), QStringLiteral("/r/a.jpg-512")) +
                           QLatin1Char('/') + w.provider()->thumbKey();
    // The file may appear after the picture is shown. Building earlier could miss it and send a
    // third request.
    QTRY_VERIFY(QFileInfo::exists(stored));
    w.build();
    QVERIFY(w.provider() && w.provider()->uniqueKey() == 0);
    QVERIFY(waitPhase(w, Phase::loaded));
    w.build();
    QCOMPARE(w.phase(), Phase::loaded);  // now from memory
    QVERIFY(testsupport::roundTrip(fx.op.transfer()));
    // The 404 and its retry; the disk and memory builds added none.
    QCOMPARE(fx.thumbnailRequests().size(), 2);
}

void TestThumbnailWidget::imageListShowsVideosAsImages()
{
    ThumbnailFixture fx;
    // Declared before the widget so that it outlives the provider pointing to it.
    ImageLock lock(QStringLiteral("album"));
    fx.op.putThumbnail(QStringLiteral("/g/clip.mov"), encodedImage(QSize(64, 64), Qt::red));
    std::unique_ptr<FileThumbnailWidget> w(FileThumbnailWidget::imageList(
        nasFile(QStringLiteral("/g"), QStringLiteral("clip.mov")), user(), 48, 48, &lock, {}, {}));
    QCOMPARE(w->display(), Kind::image);
    QCOMPARE(w->provider()->imageLock(), &lock);
    w->show();
    QVERIFY(waitPhase(*w, Phase::loaded));
    const QImage image = shot(*w);
    QVERIFY(near(image.pixelColor(0, 0), Qt::red));    // square corners
    QVERIFY(near(image.pixelColor(24, 46), Qt::red));  // no strip
}

QTEST_MAIN(TestThumbnailWidget)
#include "tst_thumbnail_widget.moc"
