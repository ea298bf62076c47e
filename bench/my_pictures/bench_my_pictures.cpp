// The picture timeline over 20,000 photos: the day groups built from 200 pages of 100, newest
// first as the NAS sends them, with every group read once in display order, against the floor: one
// stable sort of the same pages' records into the same order (newest first, ties by name) that
// reads each record's date once and keeps the pages with the sorted references into them (the
// timeline, too, keeps the pages and points into them). Each side gets fresh pages made just
// before its clock starts, so no cached day carries over and neither reads records that are warmer
// in the processor's caches than the other's; each frees its result after its clock stops; both
// must list the same photos in the same order. Beside the wall times, each side's processor time
// per photo (cpu_us) and its minor page faults are printed.
//
//   bench_my_pictures [pairs, default 9] [photos, default 20000] [--side project|floor]

#include <picture_data/internal/my_picture/picture_timeline.h>

#include "bench/lib/cpu_time.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include <sys/resource.h>

namespace {

int kPhotos = 20000;
constexpr int kPage = 100;

// Photos [from, from + count) of the last three years, newest first, one to a few a day; some
// share a second.
QList<FileResult> records(int from, int count)
{
    QList<FileResult> out;
    out.reserve(count);
    const qint64 newest = 1764500000;  // late 2025
    for (int i = from; i < from + count; ++i) {
        FileResult r;
        r.filepath = QStringLiteral("/照片/%1/").arg(2025 - i / 7000);
        r.filename = QStringLiteral("IMG_%1.jpg").arg(i, 5, 10, QLatin1Char('0'));
        r.filesize = QStringLiteral("2481920");
        const qint64 at = newest - qint64(i) * 4711 - (i % 3 == 0 ? 0 : 1);
        r.filetime = QString::number(at) + QStringLiteral(".000000");
        r.timeaxis = QString::number(at);
        out.append(r);
    }
    return out;
}

QList<FileResult> records()
{
    return records(0, kPhotos);
}

// The records page by page as the NAS sends them; both sides take them so, made just before each
// clock (no copy and no freed list in between, which would leave one side's records colder).
QList<QList<FileResult>> pages()
{
    QList<QList<FileResult>> out;
    for (int from = 0; from < kPhotos; from += kPage) out << records(from, std::min(kPage, kPhotos - from));
    return out;
}

// The timeline of the pages added as they arrive, every group read once in display order.
std::unique_ptr<PictureTimeline> timeline(const QList<QList<FileResult>> &pages, qint64 *photos)
{
    auto t = std::make_unique<PictureTimeline>();
    for (const QList<FileResult> &page : pages) t->addFiles(page);
    for (int g = 0; g < t->count(); ++g) *photos += t->at(g)->files.size();
    return t;
}

struct Keyed
{
    qint64 ms;
    const FileResult *file;
};

// The floor's result: the pages held, as the timeline holds them, and the records in order.
struct Sorted
{
    QList<QList<FileResult>> pages;
    std::vector<Keyed> order;
};

// The same records in the same order by a plain decorate-sort over the same pages: each date read
// once (whole seconds or ms before the fraction; fewer than 13 characters are seconds), newest
// first, then shorter name, then name; the pages kept and the sorted references into them handed
// back, as the timeline keeps the pages and points into them.
Sorted sortOnce(const QList<QList<FileResult>> &pages)
{
    qsizetype total = 0;
    for (const QList<FileResult> &page : pages) total += page.size();
    std::vector<Keyed> keys;
    keys.reserve(size_t(total));
    for (const QList<FileResult> &page : pages) {
        for (const FileResult &r : page) {
            const QStringView text(*r.timeaxis);
            const qsizetype dot = text.indexOf(QLatin1Char('.'));
            const QStringView whole = text.left(dot < 0 ? text.size() : dot);
            const qint64 n = whole.toLongLong();
            keys.push_back({whole.size() < 13 ? n * 1000 : n, &r});
        }
    }
    std::stable_sort(keys.begin(), keys.end(), [](const Keyed &a, const Keyed &b) {
        if (a.ms != b.ms)
            return a.ms > b.ms;
        const QString &x = *a.file->filename, &y = *b.file->filename;
        return x.size() != y.size() ? x.size() < y.size() : x < y;
    });
    return {pages, std::move(keys)};
}

struct Timed
{
    double seconds;
    double cpuSeconds;
    long faults;
};

// This thread's minor page faults so far: fresh pages cost 30-70 us each on a virtual machine.
long minorFaults()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

template <typename F>
Timed timed(F f)
{
    const long faults = minorFaults();
    const double cpu = bench::threadCpuSeconds();
    QElapsedTimer t;
    t.start();
    f();
    const double wall = t.nsecsElapsed() / 1e9;
    return {wall, bench::threadCpuSeconds() - cpu, minorFaults() - faults};
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    // --side project or --side floor runs that side alone, to profile it; its samples are printed unchecked.
    const qsizetype sideAt = args.indexOf(QStringLiteral("--side"));
    QString side;
    if (sideAt >= 0 && sideAt + 1 < args.size()) {
        side = args.at(sideAt + 1);
        args.remove(sideAt, 2);
    }
    const bool runsProject = side != QLatin1String("floor"), runsPeer = side != QLatin1String("project");
    const int pairs = !args.isEmpty() ? std::max(1, args.at(0).toInt()) : 9;
    kPhotos = args.size() > 1 ? std::max(kPage, args.at(1).toInt()) : kPhotos;
    {
        PictureTimeline t;
        t.addFiles(records());
        std::printf("%d photos in %d days\n", kPhotos, t.count());
    }
    for (int i = 0; i < pairs; ++i) {
        const bool projectFirst = i % 2 == 0;
        // Each side's result is freed after its clock stops.
        std::unique_ptr<PictureTimeline> built;
        Sorted sorted;
        qint64 photos = 0;
        Timed project{}, peer{};
        const auto runProject = [&] {
            const QList<QList<FileResult>> input = pages();
            project = timed([&] { built = timeline(input, &photos); });
        };
        const auto runPeer = [&] {
            const QList<QList<FileResult>> input = pages();
            peer = timed([&] { sorted = sortOnce(input); });
        };
        if (!runsProject || !runsPeer) {
            if (runsProject)
                runProject();
            else
                runPeer();
            const Timed &side = runsProject ? project : peer;
            std::printf("sample my_picture %s %.6f cpu_us=%.4f faults=%ld\n", runsProject ? "project" : "sort-once",
                        side.seconds, side.cpuSeconds * 1e6 / kPhotos, side.faults);
            continue;
        }
        if (projectFirst) {
            runProject();
            runPeer();
        } else {
            runPeer();
            runProject();
        }
        QStringList projectOrder, peerOrder;
        for (int g = 0; g < built->count(); ++g)
            for (const auto &entry : built->at(g)->files) projectOrder << *entry.item->filename;
        for (const Keyed &k : sorted.order) peerOrder << *k.file->filename;
        if (photos != kPhotos || projectOrder != peerOrder) {
            std::fprintf(stderr, "the timeline's order differs from the sorted one\n");
            return 1;
        }
        std::printf(
            "sample my_picture project %.6f cpu_us=%.4f faults=%ld\n"
            "sample my_picture sort-once %.6f cpu_us=%.4f faults=%ld\n",
            project.seconds, project.cpuSeconds * 1e6 / kPhotos, project.faults, peer.seconds,
            peer.cpuSeconds * 1e6 / kPhotos, peer.faults);
    }
    return 0;
}
