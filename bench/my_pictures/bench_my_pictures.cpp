// The picture timeline over 20,000 photos: the day groups built from 200 pages of 100, newest
// first as the NAS sends them, with every group read once in display order, against the floor: one
// stable sort of the same records into the same order (newest first, ties by name) that reads each
// record's date once and copies the records out in that order (the timeline keeps copies too).
// Each side gets fresh records, so no cached day carries over; each frees its result after its
// clock stops; both must list the same photos in the same order.
//
//   bench_my_pictures [pairs, default 9] [photos, default 20000]

#include <picture_data/internal/my_picture/picture_timeline.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

int kPhotos = 20000;
constexpr int kPage = 100;

// Photos from the last three years, newest first, one to a few a day; some share a second.
QList<FileResult> records()
{
    QList<FileResult> out;
    out.reserve(kPhotos);
    const qint64 newest = 1764500000;  // late 2025
    for (int i = 0; i < kPhotos; ++i) {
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

QList<QList<FileResult>> pagesOf(const QList<FileResult> &all)
{
    QList<QList<FileResult>> pages;
    for (int from = 0; from < all.size(); from += kPage) pages << all.mid(from, kPage);
    return pages;
}

// The timeline of the pages added as they arrive, every group read once in display order.
std::unique_ptr<PictureTimeline> timeline(const QList<QList<FileResult>> &pages, qint64 *photos)
{
    auto t = std::make_unique<PictureTimeline>();
    for (const QList<FileResult> &page : pages) t->addFiles(page);
    for (int g = 0; g < t->count(); ++g) *photos += t->at(g)->files.size();
    return t;
}

// The same records in the same order by a plain decorate-sort: each date read once (whole seconds
// or ms before the fraction; fewer than 13 characters are seconds), newest first, then shorter
// name, then name; the records copied out in that order, as the timeline keeps its own.
QList<FileResult> sortOnce(const QList<FileResult> &all)
{
    struct Keyed
    {
        qint64 ms;
        const FileResult *file;
    };
    std::vector<Keyed> keys;
    keys.reserve(all.size());
    for (const FileResult &r : all) {
        const QStringView text(*r.timeaxis);
        const qsizetype dot = text.indexOf(QLatin1Char('.'));
        const QStringView whole = text.left(dot < 0 ? text.size() : dot);
        const qint64 n = whole.toLongLong();
        keys.push_back({whole.size() < 13 ? n * 1000 : n, &r});
    }
    std::stable_sort(keys.begin(), keys.end(), [](const Keyed &a, const Keyed &b) {
        if (a.ms != b.ms)
            return a.ms > b.ms;
        const QString &x = *a.file->filename, &y = *b.file->filename;
        return x.size() != y.size() ? x.size() < y.size() : x < y;
    });
    QList<FileResult> sorted;
    sorted.reserve(all.size());
    for (const Keyed &k : keys) sorted << *k.file;
    return sorted;
}

template <typename F>
double seconds(F f)
{
    QElapsedTimer t;
    t.start();
    f();
    return t.nsecsElapsed() / 1e9;
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int pairs = argc > 1 ? std::max(1, atoi(argv[1])) : 9;
    kPhotos = argc > 2 ? std::max(kPage, atoi(argv[2])) : kPhotos;
    {
        PictureTimeline t;
        t.addFiles(records());
        std::printf("%d photos in %d days\n", kPhotos, t.count());
    }
    for (int i = 0; i < pairs; ++i) {
        const QList<QList<FileResult>> forProject = pagesOf(records());
        const QList<FileResult> forPeer = records();
        const bool projectFirst = i % 2 == 0;
        // Each side's result is freed after its clock stops.
        std::unique_ptr<PictureTimeline> built;
        QList<FileResult> sorted;
        qint64 photos = 0;
        double project = 0;
        if (projectFirst)
            project = seconds([&] { built = timeline(forProject, &photos); });
        const double peer = seconds([&] { sorted = sortOnce(forPeer); });
        if (!projectFirst)
            project = seconds([&] { built = timeline(forProject, &photos); });
        QStringList projectOrder, peerOrder;
        for (int g = 0; g < built->count(); ++g)
            for (const auto &entry : built->at(g)->files) projectOrder << *entry.item.filename;
        for (const FileResult &r : sorted) peerOrder << *r.filename;
        if (photos != kPhotos || projectOrder != peerOrder) {
            std::fprintf(stderr, "the timeline's order differs from the sorted one\n");
            return 1;
        }
        std::printf("sample my_picture project %.6f\nsample my_picture sort-once %.6f\n", project, peer);
    }
    return 0;
}
