// Swipes through a gallery of large NAS photos (4000 x 3000 JPEGs made here, served by the fake
// transfer server) page by page, each swipe waiting until the page shows its full picture, and
// measures the total time and the longest UI-thread stall (the largest gap between ticks of a 2 ms
// timer). The floor decodes the same files with QImageReader at the gallery's decode size on as many
// threads as the gallery's decode pool has. Rounds alternate which side goes first; every photo the
// gallery showed must match the floor's decode of it. Work the gallery leaves running after its last
// photo (cache writes) finishes before its processor time is read, so it counts in its own round.
// Only the first round downloads: the gallery keeps each original in its cache, and later rounds
// decode that file, as the floor decodes the NAS's file. So in the first round, and only there, the
// floor also fetches each photo from the same transfer server over loopback before decoding it
// (libcurl, one blocking request at a time per floor thread, keep-alive, at most as many at once as
// the gallery downloads: the page shown and the two ahead), since the gallery cannot show a NAS photo
// without fetching it. That round prints the floor's decode-alone figure beside it. The transfer
// server's own threads are left out of both sides' processor time.
// The gallery's 50 ms wait before each page looks up its full picture is 0 here, as in the suites:
// at a person's pace it passes behind the two pages kept ahead, but at this swipe (the next page
// the moment one shows) it would add 50 ms a photo that no decode work explains.
// Prints the medians, the processor time (with the gallery's UI-thread share) and minor page faults
// per photo of each side,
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
#include <QSemaphore>
#include <QVBoxLayout>

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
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

double monotonicSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// The floor's fetch: a plain blocking GET on a handle this thread keeps, so its connection is reused,
// into a buffer it keeps too, so the floor pays no fresh pages for it. The answer is valid until
// this thread's next fetch.
QByteArray fetch(const QByteArray &url)
{
    struct Handle
    {
        CURL *curl = curl_easy_init();
        QByteArray body;
        ~Handle() { curl_easy_cleanup(curl); }
    };
    thread_local Handle handle;
    handle.body.resize(0);
    curl_easy_setopt(handle.curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(handle.curl, CURLOPT_WRITEDATA, &handle);
    curl_easy_setopt(
        handle.curl, CURLOPT_WRITEFUNCTION, +[](char *data, size_t size, size_t n, void *out) {
            auto *h = static_cast<Handle *>(out);
            curl_off_t length = -1;
            if (h->body.isEmpty() &&
                curl_easy_getinfo(h->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK &&
                length > h->body.capacity())
                h->body.reserve(qsizetype(length));
            h->body.append(data, qsizetype(size * n));
            return size * n;
        });
    long status = 0;
    if (curl_easy_perform(handle.curl) != CURLE_OK ||
        curl_easy_getinfo(handle.curl, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK || (status != 200 && status != 206))
        return {};
    return QByteArray::fromRawData(handle.body.constData(), handle.body.size());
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
    QList<QByteArray> urls;
    for (int i = 0; i < count; ++i) {
        const QString name = QStringLiteral("IMG_%1.jpg").arg(i, 4, 10, QLatin1Char('0'));
        fx.write(QStringLiteral("/bench/") + name, pictures.at(i % distinct));
        files << photoFile(QStringLiteral("/bench"), name);
        localPaths << fx.local(QStringLiteral("/bench/") + name);
    }
    // The addresses the gallery downloads from, asked for before any clock runs.
    curl_global_init(CURL_GLOBAL_DEFAULT);
    for (const NasFile &file : std::as_const(files))
        urls << awaitTask(file.getHttpDownloadURL(fx.login.state())).toUtf8();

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

    // The floor: the same files decoded at the gallery's size, on as many threads as its pool; in
    // the round the gallery downloads, fetched first as the gallery must.
    QThreadPool floorPool;
    floorPool.setMaxThreadCount(FileThumbnailUtil::pool()->maxThreadCount());
    // The gallery downloads for the page shown and the two built ahead of it.
    QSemaphore fetches(3);
    std::atomic<qint64> fetchNanos{0};
    QList<int> positions;
    for (int i = 0; i < count; ++i) positions << i;
    const auto runFloor = [&](QList<Shown> *shown, bool fetching) {
        QElapsedTimer clock;
        clock.start();
        *shown = QtConcurrent::blockingMapped(&floorPool, positions, [&, fetching](int i) {
            if (!fetching)
                return shownOf(PhotoImageDecoder::decodeFileNow(localPaths.at(i), bound));
            const double cpu = bench::threadCpuSeconds();
            fetches.acquire();
            const QByteArray bytes = fetch(urls.at(i));
            fetches.release();
            fetchNanos += qint64((bench::threadCpuSeconds() - cpu) * 1e9);
            return shownOf(PhotoImageDecoder::decodeBytesNow(bytes, bound));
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
        double floorSeconds = 0, gallerySeconds = 0, floorFaults = 0, galleryFaults = 0, galleryUiSeconds = 0;
        // Only the gallery's first swipe downloads; later ones decode the originals it cached.
        const bool fetching = round == 0;
        int downloads = 0;
        // The stand-in NAS answers in this process: its threads' time is the peer's, not either side's.
        // Its threads are read outside the span the process's time is read over: the scan of /proc
        // is the bench's own work, charged to neither side.
        struct Cpu
        {
            double process = 0, server = 0;
        };
        const auto cpuBefore = [] {
            const double server = bench::threadsCpuSeconds(testsupport::FakeHttpServer::kThreadName);
            return Cpu{bench::processCpuSeconds(), server};
        };
        const auto cpuSince = [](const Cpu &before) {
            const double process = bench::processCpuSeconds();
            const double server = bench::threadsCpuSeconds(testsupport::FakeHttpServer::kThreadName);
            return (process - before.process) - (server - before.server);
        };
        const auto timedFloor = [&] {
            fetchNanos = 0;
            const double faults = pageFaults();
            const Cpu before = cpuBefore();
            floor = runFloor(&floorImages, fetching);
            floorSeconds = cpuSince(before);
            floorFaults = pageFaults() - faults;
        };
        const auto timedGallery = [&] {
            const int requests = fx.fullImageRequests();
            const double faults = pageFaults();
            const Cpu before = cpuBefore();
            const double uiBefore = bench::threadCpuSeconds();
            gallery = runGallery(&galleryImages, &stall);
            gallerySeconds = cpuSince(before);
            galleryUiSeconds = bench::threadCpuSeconds() - uiBefore;
            galleryFaults = pageFaults() - faults;
            downloads = fx.fullImageRequests() - requests;
        };
        if (!runsFloor || !runsGallery) {
            // The round's span on the monotonic clock, for `perf record -k CLOCK_MONOTONIC` and
            // `perf report --time`: the setup before it stays out of the profile.
            const double start = monotonicSeconds();
            if (runsFloor)
                timedFloor();
            else
                timedGallery();
            std::printf("round %d alone: %s %lld ms, CPU per photo %.2f ms", round + 1, runsFloor ? "floor" : "gallery",
                        (long long)(runsFloor ? floor : gallery),
                        (runsFloor ? floorSeconds : gallerySeconds) * 1000 / count);
            if (runsGallery)
                std::printf(" (UI thread %.2f ms, %d downloads)", galleryUiSeconds * 1000 / count, downloads);
            else if (fetching)
                std::printf(" (fetch %.2f ms)", double(fetchNanos) / 1e6 / count);
            std::printf(", page faults per photo %.0f; monotonic %.6f,%.6f\n",
                        (runsFloor ? floorFaults : galleryFaults) / count, start, monotonicSeconds());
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
        // The floor fetched exactly when the gallery downloaded: anything else would be unfair to one side.
        if (downloads != (fetching ? count : 0))
            std::printf("round %d: note: the gallery downloaded %d photos, the floor fetched %d\n", round + 1,
                        downloads, fetching ? count : 0);
        const double floorPerPhoto = floorSeconds * 1000 / count, galleryPerPhoto = gallerySeconds * 1000 / count;
        std::printf(
            "round %d: floor (%sQImageReader on %d threads) %lld ms, gallery swipe %lld ms, longest stall %lld ms; "
            "CPU per photo: floor %.2f ms, gallery %.2f ms (UI thread %.2f ms); page faults per photo: floor %.0f, "
            "gallery %.0f\n",
            round + 1, fetching ? "fetch and " : "", floorPool.maxThreadCount(), (long long)floor, (long long)gallery,
            (long long)stall, floorPerPhoto, galleryPerPhoto, galleryUiSeconds * 1000 / count, floorFaults / count,
            galleryFaults / count);
        if (fetching) {
            // The figure the floor gave before it fetched: its decode alone, without the fetch's CPU.
            const double decodeAlone = floorPerPhoto - double(fetchNanos) / 1e6 / count;
            std::printf(
                "round %d (downloads): floor fetch %.2f ms and decode alone %.2f ms a photo; "
                "floor / gallery CPU: %.3f with the fetch, %.3f decode alone\n",
                round + 1, double(fetchNanos) / 1e6 / count, decodeAlone, floorPerPhoto / galleryPerPhoto,
                decodeAlone / galleryPerPhoto);
        }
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
