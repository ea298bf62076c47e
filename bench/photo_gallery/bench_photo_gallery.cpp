// Swipes through a gallery of large NAS photos (4000 x 3000 JPEGs made here, served by the fake
// transfer server) page by page, each swipe waiting until the page shows its full picture, and
// measures the total time and the longest UI-thread stall (the largest gap between ticks of a 2 ms
// timer). The floor decodes the same files with QImageReader at the gallery's decode size on as many
// threads as the gallery's decode pool has. Rounds alternate which side goes first; every photo the
// gallery showed must match the floor's decode of it. Work the gallery leaves running after its last
// photo (cache writes) finishes before its processor time is read, so it counts in its own round.
// The gallery's 50 ms wait before each page looks up its full picture is 0 here, as in the suites:
// at a person's pace it passes behind the two pages kept ahead, but at this swipe (the next page
// the moment one shows) it would add 50 ms a photo that no decode work explains.
// Prints the medians, the processor time and minor page faults per photo of each side,
// "ratio photo_gallery <floor time / gallery time>",
// "ratio photo_gallery-cpu <floor CPU per photo / gallery CPU per photo>" and the longest stall.
#include "bench/lib/cpu_time.h"
#include "tests/photo/photo_fixture.h"
#include "tests/support/fake_http_server.h"
#include "tests/support/event_barrier.h"

#include <viewer/internal/photo_browser/photo_item_container.h>
#include <viewer/internal/photo_browser/photo_item_widget.h>
#include <viewer/internal/photo_browser/zoomable_image_view.h>
#include <viewer/internal/photo_browser/photo_gallery_page.h>
#include <login/repository/area_lbs_manager.h>
#include <main/internal/route/app_pages.h>
#include <photo/photo_image_decoder.h>
#include <thumbnail/file_thumbnail_util.h>
#include <core/logger/log.h>
#include <protocol/entity/nas_file_list.h>
#include <widget/global.h>
#include <widget/module_window.h>

#include <kit/navigator.h>
#include <kit/screen_util.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImageReader>
#include <QPainter>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent/QtConcurrentMap>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <sys/resource.h>

namespace {
QByteArray photo(int seed)
{
    QImage image(4000, 3000, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient g(0, 0, 4000, 3000);
    g.setColorAt(0, QColor::fromHsv((seed * 47) % 360, 200, 220));
    g.setColorAt(1, QColor::fromHsv((seed * 47 + 120) % 360, 160, 90));
    p.fillRect(image.rect(), g);
    p.end();
    QByteArray out;
    QBuffer b(&out);
    b.open(QIODevice::WriteOnly);
    QImageWriter w(&b, "jpg");
    w.setQuality(90);
    w.write(image);
    return out;
}

int argValue(const QStringList &args, const QString &name, int fallback)
{
    const qsizetype at = args.indexOf(name);
    return at >= 0 && at + 1 < args.size() ? args.at(at + 1).toInt() : fallback;
}

// Minor page faults of the whole process so far: a fresh page costs tens of microseconds here.
double pageFaults()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_minflt);
}

// Channel values may differ by this much between the gallery's picture and the floor's.
constexpr int kTolerance = 8;

// A picture's size and a small sample of its pixels: enough to tell pictures apart without keeping
// hundreds of screen-size images.
struct Shown
{
    QSize size;
    QImage sample;
};

Shown shownOf(const QImage &image)
{
    return {image.size(), image.isNull() ? QImage()
                                         : image.scaled(64, 48, Qt::IgnoreAspectRatio, Qt::FastTransformation)
                                               .convertToFormat(QImage::Format_RGB32)};
}

// The largest difference of one colour channel between the two samples; -1 when the sizes differ.
int largestDifference(const Shown &a, const Shown &b)
{
    if (a.sample.isNull() || a.size != b.size)
        return -1;
    const QImage &x = a.sample;
    const QImage &y = b.sample;
    int worst = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto *p = reinterpret_cast<const QRgb *>(x.constScanLine(row));
        const auto *q = reinterpret_cast<const QRgb *>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col) {
            worst = std::max({worst, std::abs(qRed(p[col]) - qRed(q[col])), std::abs(qGreen(p[col]) - qGreen(q[col])),
                              std::abs(qBlue(p[col]) - qBlue(q[col]))});
        }
    }
    return worst;
}

// The largest gap between ticks of a fast timer while it runs: how long the UI thread was busy.
class StallMeter : public QObject
{
public:
    StallMeter()
    {
        m_timer.setInterval(2);
        QObject::connect(&m_timer, &QTimer::timeout, this,
                         [this] { m_longest = std::max(m_longest, m_clock.restart()); });
        m_clock.start();
        m_timer.start();
    }
    qint64 longestMs() const { return m_longest; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_longest = 0;
};
}  // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int count = argValue(args, QStringLiteral("--count"), 200);
    const int distinct = std::max(1, argValue(args, QStringLiteral("--distinct"), 8));
    const int rounds = std::max(1, argValue(args, QStringLiteral("--rounds"), 3));
    // --side floor or --side gallery runs that side alone, to profile it; no ratio is printed then.
    const qsizetype sideAt = args.indexOf(QStringLiteral("--side"));
    const QString side = sideAt >= 0 && sideAt + 1 < args.size() ? args.at(sideAt + 1) : QString();
    const bool runsFloor = side != QLatin1String("gallery"), runsGallery = side != QLatin1String("floor");
    kit::ScreenUtil::init(kit::ScreenUtil::kDesignSize);

    PhotoFixture fx;
    AreaLbsManager::instance().areaNo = QStringLiteral("310000");
    QList<QByteArray> pictures;
    for (int i = 0; i < distinct; ++i) pictures << photo(i);
    QList<NasFile> files;
    QStringList localPaths;
    for (int i = 0; i < count; ++i) {
        const QString name = QStringLiteral("IMG_%1.jpg").arg(i, 4, 10, QLatin1Char('0'));
        fx.write(QStringLiteral("/bench/") + name, pictures.at(i % distinct));
        files << photoFile(QStringLiteral("/bench"), name);
        localPaths << fx.local(QStringLiteral("/bench/") + name);
    }

    auto window = std::make_unique<QWidget>();
    window->resize(kit::ScreenUtil::kDesignSize);
    auto *navigator = new kit::Navigator();
    (new QVBoxLayout(window.get()))->setContentsMargins(0, 0, 0, 0);
    window->layout()->addWidget(navigator);
    const ModuleWindow::Scope windowScope(window.get());
    navigator->setRoutes(AppPages::routes());
    Global::navigatorKey().attach(navigator);
    navigator->push(new QWidget, QStringLiteral("/start"));
    window->show();

    const QSize bound = PhotoItemWidget::decodeBound(window.get());

    // The floor: the same files decoded at the gallery's size, on as many threads as its pool.
    QThreadPool floorPool;
    floorPool.setMaxThreadCount(FileThumbnailUtil::pool()->maxThreadCount());
    const auto runFloor = [&](QList<Shown> *shown) {
        QElapsedTimer clock;
        clock.start();
        *shown = QtConcurrent::blockingMapped(&floorPool, localPaths, [bound](const QString &path) {
            return shownOf(PhotoImageDecoder::decodeFileNow(path, bound));
        });
        return std::max<qint64>(1, clock.elapsed());
    };
    // The gallery opened on the first photo and swiped to the last, each shown in full.
    const auto runGallery = [&](QList<Shown> *shown, qint64 *stallMs) -> qint64 {
        StallMeter meter;
        QElapsedTimer clock;
        clock.start();
        navigator->pushNamed(QStringLiteral("/preview/photo/gallery"), QVariant::fromValue(NasFileList{0, files}));
        auto *page = navigator->currentWidget()->findChild<PhotoGalleryPage *>();
        if (!page)
            return -1;
        for (int i = 0; i < count; ++i) {
            // Without QTest::qWaitFor's 10 ms sleeps, which would be timed as the gallery's own cost.
            const bool full = testsupport::waitUntil(
                [page] {
                    PhotoItemWidget *item = page->container()->currentPage();
                    return item && item->layer() == PhotoItemWidget::Layer::full && !item->view()->image().isNull();
                },
                60000);
            if (!full)
                return -1;
            *shown << shownOf(page->container()->currentPage()->view()->image());
            if (i + 1 < count)
                page->container()->showNext(1);
        }
        const qint64 ms = std::max<qint64>(1, clock.elapsed());
        *stallMs = meter.longestMs();
        navigator->pop();
        QCoreApplication::processEvents();
        // What the swipe left running (the cache writes of the last downloads, log lines) is this
        // round's work: it is let finish here, so its processor time counts in this round and not
        // in whichever side runs next.
        const auto idle = [] {
            return FileThumbnailUtil::pool()->activeThreadCount() == 0 &&
                   FileThumbnailUtil::ioPool()->activeThreadCount() == 0 &&
                   FileThumbnailUtil::writePool()->activeThreadCount() == 0;
        };
        do {
            testsupport::waitUntil(idle, 60000);
            testsupport::settleEvents(3);
            Log::shared().flush();
        } while (!idle());
        return ms;
    };

    std::printf("photos %d (%d distinct, 4000x3000), decoded at %dx%d, %d rounds\n", count, distinct, bound.width(),
                bound.height(), rounds);
    std::printf("decode threads: gallery %d, floor %d\n", FileThumbnailUtil::pool()->maxThreadCount(),
                floorPool.maxThreadCount());
    std::vector<double> floorMs, galleryMs, stalls, floorCpu, galleryCpu;
    for (int round = 0; round < rounds; ++round) {
        QList<Shown> floorImages, galleryImages;
        qint64 floor = 0, gallery = 0, stall = 0;
        double floorSeconds = 0, gallerySeconds = 0, floorFaults = 0, galleryFaults = 0;
        const auto timedFloor = [&] {
            const double faults = pageFaults();
            const double before = bench::processCpuSeconds();
            floor = runFloor(&floorImages);
            floorSeconds = bench::processCpuSeconds() - before;
            floorFaults = pageFaults() - faults;
        };
        // The stand-in NAS answers in this process: its threads' time is the peer's, not the gallery's.
        const auto productCpu = [] {
            return bench::processCpuSeconds() - bench::threadsCpuSeconds(testsupport::FakeHttpServer::kThreadName);
        };
        const auto timedGallery = [&] {
            const double faults = pageFaults();
            const double before = productCpu();
            gallery = runGallery(&galleryImages, &stall);
            gallerySeconds = productCpu() - before;
            galleryFaults = pageFaults() - faults;
        };
        if (!runsFloor || !runsGallery) {
            if (runsFloor)
                timedFloor();
            else
                timedGallery();
            std::printf("round %d alone: %s %lld ms, CPU per photo %.2f ms, page faults per photo %.0f\n", round + 1,
                        runsFloor ? "floor" : "gallery", (long long)(runsFloor ? floor : gallery),
                        (runsFloor ? floorSeconds : gallerySeconds) * 1000 / count,
                        (runsFloor ? floorFaults : galleryFaults) / count);
            std::fflush(stdout);
            if (gallery < 0)
                return 1;
            continue;
        }
        // Alternate which side goes first, so warm-up favours neither.
        if (round % 2 == 0) {
            timedFloor();
            timedGallery();
        } else {
            timedGallery();
            timedFloor();
        }
        if (gallery < 0) {
            std::fprintf(stderr, "round %d: the gallery did not show every photo\n", round + 1);
            return 1;
        }
        // Both decode the same files at the same size: every photo must come out alike.
        for (int i = 0; i < count; ++i) {
            const int diff = largestDifference(floorImages.at(i), galleryImages.at(i));
            if (diff < 0 || diff > kTolerance) {
                std::fprintf(stderr, "round %d: photo %d differs from the floor's (%d)\n", round + 1, i, diff);
                return 1;
            }
        }
        const double floorPerPhoto = floorSeconds * 1000 / count, galleryPerPhoto = gallerySeconds * 1000 / count;
        std::printf(
            "round %d: floor (QImageReader on %d threads) %lld ms, gallery swipe %lld ms, longest stall %lld ms; "
            "CPU per photo: floor %.2f ms, gallery %.2f ms; page faults per photo: floor %.0f, gallery %.0f\n",
            round + 1, floorPool.maxThreadCount(), (long long)floor, (long long)gallery, (long long)stall,
            floorPerPhoto, galleryPerPhoto, floorFaults / count, galleryFaults / count);
        std::fflush(stdout);
        floorMs.push_back(double(floor));
        galleryMs.push_back(double(gallery));
        stalls.push_back(double(stall));
        floorCpu.push_back(floorPerPhoto);
        galleryCpu.push_back(galleryPerPhoto);
    }
    if (!runsFloor || !runsGallery)
        return 0;
    const auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        const size_t n = v.size();
        return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    };
    std::printf("medians of %d rounds: floor %.0f ms, gallery swipe %.0f ms\n", rounds, median(floorMs),
                median(galleryMs));
    std::printf("longest UI-thread stall during the swipe: %.0f ms (median of rounds)\n", median(stalls));
    std::printf("CPU per photo (medians): floor %.2f ms, gallery %.2f ms\n", median(floorCpu), median(galleryCpu));
    std::printf("ratio photo_gallery %.3f\n", median(floorMs) / median(galleryMs));
    std::printf("ratio photo_gallery-cpu %.3f\n", median(floorCpu) / std::max(1e-9, median(galleryCpu)));
    window.reset();
    return 0;
}
