// What a user of the gallery feels, on large NAS photos (4000 x 3000 JPEGs made here, served by the
// fake transfer server), against what one decode costs:
// - cadence-50: the gallery opened on the first photo is swiped to the last one page every 50 ms, with
//   nothing waited for; a page counts when its sharp picture is on screen when the next swipe comes
//   (the last one 50 ms after it showed). Printed as the share of pages that were.
// - fling: the gallery opened on a photo (its picture shown, its work done) is flung ten pages, one
//   every 10 ms, and timed from the last swipe to that page's sharp picture on screen. The fling ends
//   on a photo never downloaded before (a name of its own each fling and round), so the gallery
//   fetches it as a user's fling into new photos does. Floor: the same photo's address asked for
//   (the server hands out a token per file, and the gallery asks for it after the swipe too; the
//   product's own call, as the floor's decode is the product's), then the photo fetched from the
//   same server with libcurl and decoded once at the gallery's decode size, on one thread.
// - open: photos opened from a list (the route pushed) are timed to the sharp picture on screen, with
//   the product's own lookup delay. Floor: one decode of the photo and one paint of it on a
//   window-sized image.
// - cpu: the processor time per photo of the whole cadence run (all its threads) against the floor's
//   decode;
//   in the first round, the only one in which the gallery downloads, the floor also fetches each photo
//   from the same transfer server over loopback with libcurl first, timed apart from its decode. The
//   transfer server's own threads are left out of both sides' processor time.
// Rounds alternate which side goes first; every photo the gallery showed sharp must match the floor's
// decode of it. Work the gallery leaves running after its last photo (cache writes) finishes before
// its processor time is read. Prints the medians of every round's medians,
// "ratio photo_gallery-cadence-50 <share of pages sharp before the next swipe>",
// "ratio photo_gallery-fling <floor address, fetch and decode / last swipe of a fling to sharp picture>",
// "ratio photo_gallery-open <floor decode and paint / tap to opened photo>",
// "ratio photo_gallery-cpu <floor CPU per photo / gallery CPU per photo>" and the longest UI stall.
#include "bench/lib/cpu_time.h"
#include "bench/lib/pictures.h"
#include "bench/lib/stall_meter.h"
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
#include <QTimer>
#include <QVBoxLayout>

#include <curl/curl.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {
QByteArray photo(int seed)
{
    return bench::gradientPicture(seed, QSize(4000, 3000), "jpg", 90);
}

int argValue(const QStringList &args, const QString &name, int fallback)
{
    const qsizetype at = args.indexOf(name);
    return at >= 0 && at + 1 < args.size() ? args.at(at + 1).toInt() : fallback;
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

double medianOf(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double msSince(const QElapsedTimer &clock)
{
    return double(clock.nsecsElapsed()) / 1e6;
}

// Runs the event loop until the clock reads atMs, woken then by a precise timer (the swipes of a
// cadence come on time, not on a coarse tick).
void runUntil(const QElapsedTimer &clock, double atMs)
{
    QTimer wake;
    wake.setTimerType(Qt::PreciseTimer);
    wake.setSingleShot(true);
    for (double left = atMs - msSince(clock); left > 0; left = atMs - msSince(clock)) {
        wake.start(std::max(1, int(std::ceil(left))));
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
}

// Swipes a page every this many milliseconds: a quick reader, and a fling.
constexpr int kCadenceMs = 50;
constexpr int kFlingMs = 10;
constexpr int kFlingPages = 10;
constexpr int kMostFlings = 5;
}  // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int count = std::max(2, argValue(args, QStringLiteral("--count"), 60));
    const int distinct = std::max(1, argValue(args, QStringLiteral("--distinct"), 8));
    const int rounds = std::max(1, argValue(args, QStringLiteral("--rounds"), 3));
    const int opens = std::clamp(argValue(args, QStringLiteral("--opens"), 10), 1, count);
    kit::ScreenUtil::init(kit::ScreenUtil::kDesignSize);

    PhotoFixture fx;
    // The product's own wait before a page built ahead looks up its picture (the suites set 0).
    PhotoViewModel::setLookupDelayMs(PhotoViewModel::kDefaultLookupDelayMs);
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
    const qreal ratio = window->devicePixelRatioF();
    const QSize screen = (QSizeF(window->size()) * ratio).toSize();
    QList<int> openPositions;
    for (int k = 0; k < opens; ++k) openPositions << int(qint64(k) * count / opens);

    // The stand-in NAS answers in this process: its threads' time is the peer's, not either side's.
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
    const auto idle = [] {
        return FileThumbnailUtil::pool()->activeThreadCount() == 0 &&
               FileThumbnailUtil::ioPool()->activeThreadCount() == 0 &&
               FileThumbnailUtil::writePool()->activeThreadCount() == 0;
    };
    // What the gallery left running (cache writes, log lines) finishes before anything else is timed.
    const auto settle = [&idle] {
        do {
            testsupport::waitUntil(idle, 60000);
            testsupport::settleEvents(3);
            Log::shared().flush();
        } while (!idle());
    };
    const auto sharp = [](PhotoGalleryPage *page) {
        PhotoItemWidget *item = page->container()->currentPage();
        return item && item->layer() == PhotoItemWidget::Layer::full && !item->view()->image().isNull();
    };

    struct Floor
    {
        QList<Shown> shown, flung;
        std::vector<double> decodeMs, openMs, flingMs;
        double cpuPerPhoto = 0, fetchPerPhoto = 0;
    };
    // One decode of each photo after the other, on one thread; in the first round each fetched first.
    const auto runFloor = [&](bool fetching, const QList<NasFile> &flingFiles) {
        Floor out;
        double fetchSeconds = 0;
        const Cpu before = cpuBefore();
        for (int i = 0; i < count; ++i) {
            QImage image;
            if (fetching) {
                const double cpu = bench::threadCpuSeconds();
                const QByteArray bytes = fetch(urls.at(i));
                fetchSeconds += bench::threadCpuSeconds() - cpu;
                QElapsedTimer clock;
                clock.start();
                image = PhotoImageDecoder::decodeBytesNow(bytes, bound);
                out.decodeMs.push_back(msSince(clock));
            } else {
                QElapsedTimer clock;
                clock.start();
                image = PhotoImageDecoder::decodeFileNow(localPaths.at(i), bound);
                out.decodeMs.push_back(msSince(clock));
            }
            out.shown << shownOf(image);
        }
        out.cpuPerPhoto = cpuSince(before) * 1000 / count;
        out.fetchPerPhoto = fetchSeconds * 1000 / count;
        // Each fling's last photo: its address asked for, then fetched and decoded.
        for (const NasFile &file : flingFiles) {
            QElapsedTimer clock;
            clock.start();
            const QByteArray url = awaitTask(file.getHttpDownloadURL(fx.login.state())).toUtf8();
            const QImage image = PhotoImageDecoder::decodeBytesNow(fetch(url), bound);
            out.flingMs.push_back(msSince(clock));
            out.flung << shownOf(image);
        }
        // Opening: one decode and one paint of it, fitted on a window-sized picture.
        for (const int i : std::as_const(openPositions)) {
            QElapsedTimer clock;
            clock.start();
            const QImage image = PhotoImageDecoder::decodeFileNow(localPaths.at(i), bound);
            QImage canvas(screen, QImage::Format_ARGB32_Premultiplied);
            canvas.fill(Qt::black);
            QPainter painter(&canvas);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            const QSizeF fitted = QSizeF(image.size()).scaled(QSizeF(screen), Qt::KeepAspectRatio);
            painter.drawImage(
                QRectF(QPointF((screen.width() - fitted.width()) / 2, (screen.height() - fitted.height()) / 2), fitted),
                image);
            painter.end();
            out.openMs.push_back(msSince(clock));
        }
        return out;
    };

    struct Gallery
    {
        // Per page, its picture when the next swipe came; none where it was not sharp yet.
        QList<std::optional<Shown>> shown;
        int sharpInTime = 0;
        std::vector<double> flingMs, openMs;
        // The picture each fling ended on.
        QList<Shown> flung;
        double cpuPerPhoto = 0, uiPerPhoto = 0;
        qint64 stallMs = 0;
        int downloads = 0;
        bool ok = false;
    };
    const auto openGallery = [&](int at, const QList<NasFile> &list) -> PhotoGalleryPage * {
        navigator->pushNamed(QStringLiteral("/preview/photo/gallery"), QVariant::fromValue(NasFileList{at, list}));
        auto *page = navigator->currentWidget()->findChild<PhotoGalleryPage *>();
        return page && testsupport::waitUntil([&] { return sharp(page); }, 60000) ? page : nullptr;
    };
    const auto closeGallery = [&] {
        navigator->pop();
        QCoreApplication::processEvents();
        settle();
    };
    const int flingPages = std::min(kFlingPages, count - 1);
    const int flings = std::clamp((count - 1) / flingPages, 1, kMostFlings);
    // Opened on the first photo and swiped every kCadenceMs to the last; then flings, each in a gallery
    // opened on its first photo and ending on a photo of its own (flingLists: the list of each); then
    // photos opened from the list one by one.
    const auto runGallery = [&](const QList<QList<NasFile>> &flingLists) {
        Gallery out;
        const int requests = fx.fullImageRequests();
        const Cpu before = cpuBefore();
        const double uiBefore = bench::threadCpuSeconds();
        {
            bench::StallMeter meter;
            PhotoGalleryPage *page = openGallery(0, files);
            if (!page)
                return out;
            out.shown << shownOf(page->container()->currentPage()->view()->image());
            QElapsedTimer clock;
            clock.start();
            for (int i = 1; i <= count; ++i) {
                runUntil(clock, double(i) * kCadenceMs);
                // The page before this swipe: was its picture there?
                if (i > 1) {
                    const bool inTime = sharp(page);
                    out.sharpInTime += inTime;
                    out.shown << (inTime ? std::optional(shownOf(page->container()->currentPage()->view()->image()))
                                         : std::nullopt);
                }
                if (i < count)
                    page->container()->showNext(1);
            }
            if (meter.polls() == 0) {
                std::fprintf(stderr, "the UI thread's event loop is not GLib's: no stall measured\n");
                return out;
            }
            out.stallMs = meter.longestMs();
            closeGallery();
        }
        out.cpuPerPhoto = cpuSince(before) * 1000 / count;
        out.uiPerPhoto = (bench::threadCpuSeconds() - uiBefore) * 1000 / count;
        out.downloads = fx.fullImageRequests() - requests;
        for (int k = 0; k < flings; ++k) {
            const int from = k * flingPages;
            const QString last = flingLists.at(k).at(from + flingPages).name.value_or(QString());
            // The floor's fetches of the same photo count too: only the gallery's are looked at.
            const int fetched = fx.fullImageRequests(last);
            PhotoGalleryPage *page = openGallery(from, flingLists.at(k));
            if (!page)
                return out;
            settle();
            // The fling must land on a photo the gallery has not fetched yet.
            if (fx.fullImageRequests(last) != fetched) {
                std::fprintf(stderr, "the fling's last photo %s was downloaded before the fling\n", qPrintable(last));
                return out;
            }
            QElapsedTimer clock;
            clock.start();
            for (int i = 1; i <= flingPages; ++i) {
                runUntil(clock, double(i - 1) * kFlingMs);
                page->container()->showNext(1);
            }
            QElapsedTimer landed;
            landed.start();
            if (!testsupport::waitUntil([&] { return sharp(page); }, 60000))
                return out;
            window->repaint();
            out.flingMs.push_back(msSince(landed));
            out.flung << shownOf(page->container()->currentPage()->view()->image());
            if (fx.fullImageRequests(last) == fetched) {
                std::fprintf(stderr, "the fling's last photo %s was never downloaded\n", qPrintable(last));
                return out;
            }
            closeGallery();
        }
        for (const int i : std::as_const(openPositions)) {
            QElapsedTimer clock;
            clock.start();
            navigator->pushNamed(QStringLiteral("/preview/photo/gallery"), QVariant::fromValue(NasFileList{i, files}));
            auto *page = navigator->currentWidget()->findChild<PhotoGalleryPage *>();
            if (!page || !testsupport::waitUntil([&] { return sharp(page); }, 60000))
                return out;
            window->repaint();
            out.openMs.push_back(msSince(clock));
            closeGallery();
        }
        out.ok = true;
        return out;
    };

    std::printf("photos %d (%d distinct, 4000x3000), decoded at %dx%d, %d opened, %d rounds\n", count, distinct,
                bound.width(), bound.height(), opens, rounds);
    std::vector<double> floorFling, galleryFling, cadence, floorOpen, galleryOpen, floorCpu, galleryCpu, stalls;
    for (int round = 0; round < rounds; ++round) {
        // Only the gallery's first cadence run downloads; later runs decode the originals it cached.
        const bool fetching = round == 0;
        // Each fling ends on a photo of its own, the same picture under a name never shown before.
        QList<QList<NasFile>> flingLists;
        QList<NasFile> flingFiles;
        for (int k = 0; k < flings; ++k) {
            const int last = k * flingPages + flingPages;
            const QString name = QStringLiteral("FLING_%1_%2.jpg").arg(round).arg(k);
            fx.write(QStringLiteral("/bench/") + name, pictures.at(last % distinct));
            QList<NasFile> list = files;
            list[last] = photoFile(QStringLiteral("/bench"), name);
            flingFiles << list[last];
            flingLists << list;
        }
        Floor floor;
        Gallery gallery;
        // Alternate which side goes first, so warm-up favours neither.
        if (round % 2 == 0) {
            floor = runFloor(fetching, flingFiles);
            gallery = runGallery(flingLists);
        } else {
            gallery = runGallery(flingLists);
            floor = runFloor(fetching, flingFiles);
        }
        if (!gallery.ok) {
            std::fprintf(stderr, "round %d: the gallery did not show every photo\n", round + 1);
            return 1;
        }
        // Both decode the same files at the same size: every photo shown sharp must come out alike.
        QList<QPair<Shown, Shown>> compared;
        for (int i = 0; i < count; ++i) {
            if (gallery.shown.at(i))
                compared << qMakePair(floor.shown.at(i), *gallery.shown.at(i));
        }
        for (int k = 0; k < gallery.flung.size(); ++k) compared << qMakePair(floor.flung.value(k), gallery.flung.at(k));
        for (const auto &[floorShown, shown] : std::as_const(compared)) {
            const int diff = largestDifference(floorShown, shown);
            if (diff < 0 || diff > kTolerance) {
                std::fprintf(stderr, "round %d: a photo differs from the floor's (%d)\n", round + 1, diff);
                return 1;
            }
        }
        // The first page is waited for; the others had the cadence's time.
        const double inTime = double(gallery.sharpInTime) / std::max(1, count - 1);
        if (gallery.downloads != (fetching ? count : 0))
            std::printf("round %d: note: the gallery downloaded %d photos, the floor fetched %d\n", round + 1,
                        gallery.downloads, fetching ? count : 0);
        const double floorCpuRound = floor.cpuPerPhoto;
        std::printf(
            "round %d: sharp before the next swipe every %d ms: %d of %d; fling of %d pages every %d ms to "
            "sharp picture %.2f ms (median of %d; longest %.1f), address, fetch and decode %.2f ms, "
            "one decode %.2f ms; open %.2f ms, decode and paint %.2f ms; CPU per photo: floor %.2f ms%s, "
            "gallery %.2f ms (UI thread %.2f ms); longest stall %lld ms\n",
            round + 1, kCadenceMs, gallery.sharpInTime, count - 1, flingPages, kFlingMs, medianOf(gallery.flingMs),
            int(gallery.flingMs.size()),
            gallery.flingMs.empty() ? 0.0 : *std::max_element(gallery.flingMs.begin(), gallery.flingMs.end()),
            medianOf(floor.flingMs), medianOf(floor.decodeMs), medianOf(gallery.openMs), medianOf(floor.openMs),
            floorCpuRound,
            fetching ? qPrintable(QStringLiteral(" (fetch %1 ms)").arg(floor.fetchPerPhoto, 0, 'f', 2)) : "",
            gallery.cpuPerPhoto, gallery.uiPerPhoto, (long long)gallery.stallMs);
        std::fflush(stdout);
        floorFling.push_back(medianOf(floor.flingMs));
        galleryFling.push_back(medianOf(gallery.flingMs));
        cadence.push_back(inTime);
        floorOpen.push_back(medianOf(floor.openMs));
        galleryOpen.push_back(medianOf(gallery.openMs));
        floorCpu.push_back(floorCpuRound);
        galleryCpu.push_back(gallery.cpuPerPhoto);
        stalls.push_back(double(gallery.stallMs));
    }
    std::printf(
        "medians of %d rounds: sharp in time at %d ms a page %.3f; fling %.2f ms against address, fetch and "
        "decode %.2f ms; open %.2f ms against decode and paint %.2f ms; CPU per photo floor %.2f ms, "
        "gallery %.2f ms\n",
        rounds, kCadenceMs, medianOf(cadence), medianOf(galleryFling), medianOf(floorFling), medianOf(galleryOpen),
        medianOf(floorOpen), medianOf(floorCpu), medianOf(galleryCpu));
    std::printf("longest UI-thread stall during the cadence: %.0f ms (median of rounds)\n", medianOf(stalls));
    std::printf("ratio photo_gallery-cadence-%d %.3f\n", kCadenceMs, medianOf(cadence));
    std::printf("ratio photo_gallery-fling %.3f\n", medianOf(floorFling) / std::max(1e-6, medianOf(galleryFling)));
    std::printf("ratio photo_gallery-open %.3f\n", medianOf(floorOpen) / std::max(1e-6, medianOf(galleryOpen)));
    std::printf("ratio photo_gallery-cpu %.3f\n", medianOf(floorCpu) / std::max(1e-9, medianOf(galleryCpu)));
    window.reset();
    return 0;
}
