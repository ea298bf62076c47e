// The picture timeline over 20,000 photos: the day groups built from 200 pages of 100, newest
// first as the NAS sends them, with every group read once in display order, against one sort of
// the same records by date. Each side gets fresh records, so no cached day carries over.

#include <module/my_picture/controller/picture_timeline.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int kPhotos = 20000;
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

qint64 timeline(const QList<FileResult> &all)
{
    PictureTimeline t;
    for (int from = 0; from < all.size(); from += kPage) t.addFiles(all.mid(from, kPage));
    qint64 photos = 0;
    for (int g = 0; g < t.count(); ++g) photos += t.at(g)->files.size();
    return photos + t.count();
}

qint64 sortOnly(QList<FileResult> all)
{
    std::sort(all.begin(), all.end(), [](const FileResult &a, const FileResult &b) { return a.compareTo(b) < 0; });
    return all.size();
}

template <typename F>
double seconds(F f, qint64 &sink)
{
    QElapsedTimer t;
    t.start();
    sink += f();
    return t.nsecsElapsed() / 1e9;
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int pairs = argc > 1 ? std::max(1, atoi(argv[1])) : 9;
    {
        PictureTimeline t;
        t.addFiles(records());
        std::printf("%d photos in %d days\n", kPhotos, t.count());
    }
    qint64 sink = 0;
    for (int i = 0; i < pairs; ++i) {
        const QList<FileResult> forProject = records();
        const QList<FileResult> forPeer = records();
        const bool projectFirst = i % 2 == 0;
        double project = 0;
        if (projectFirst)
            project = seconds([&] { return timeline(forProject); }, sink);
        const double peer = seconds([&] { return sortOnly(forPeer); }, sink);
        if (!projectFirst)
            project = seconds([&] { return timeline(forProject); }, sink);
        std::printf("sample my_picture project %.6f\nsample my_picture sort-by-date %.6f\n", project, peer);
    }
    return sink > 0 ? 0 : 1;
}
