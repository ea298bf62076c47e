// Scrolls a list of NAS photos from top to bottom while their thumbnails come from the fake transfer
// server's thumbnail endpoint (4000 x 3000 JPEGs made here), and measures: time until every visible
// row of every page shows its picture, the longest UI-thread stall, and peak memory.
//
// The floor does what the list cannot skip: it fetches each row's thumbnail bytes from the same
// server over loopback, with the plainest client (one blocking HTTP/1.1 keep-alive connection per
// fetch, as many fetches at once as the list runs ahead), and decodes them with QImageReader at the
// same size on as many threads as the list's decode pool. Its file tokens are handed out before its
// clock, so it skips the token request the list makes for every row (which can only favour the
// floor). The older decode-only floor (the bytes already in memory, no fetch) is printed beside it
// as a plain figure, not as the ratio.
//
// Prints the processor time and minor page faults per row of each side (the server's answering
// threads taken off both; the list's UI thread's share of its time), and each round's floor / list
// after checking that every row shows the floor's picture, pixel for pixel, and
// "ratio thumbnails <median floor time / median list time>"; the sides alternate going first.
#include "bench/lib/cpu_time.h"
#include "bench/lib/pictures.h"
#include "tests/http/http_fixture.h"
#include "tests/support/fake_http_server.h"

#include <list_kit/list_rows.h>
#include <thumbnail/file_thumbnail_image.h>
#include <thumbnail/file_thumbnail_util.h>

#include <kit/image_cache.h>
#include <platform/connectivity.h>

#include <QAbstractListModel>
#include <QApplication>
#include <QBuffer>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QImageReader>
#include <QListView>
#include <QPainter>
#include <QScrollBar>
#include <QMutex>
#include <QSemaphore>
#include <QStyledItemDelegate>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <numeric>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
constexpr int kRowHeight = 72;
constexpr int kThumb = 64;
// Channel values may differ by this much between the list's picture and the floor's.
constexpr int kPixelTolerance = 1;

QString path(int row)
{
    return QStringLiteral("/bench/IMG_%1.jpg").arg(row, 5, 10, QLatin1Char('0'));
}

QByteArray photo(int seed)
{
    return bench::gradientPicture(seed, QSize(4000, 3000), "jpg", 90);
}

// Minor page faults of the whole process, and of its threads that carry the name (a stand-in
// peer's answering threads, whose faults are not the list's).
long processMinorFaults()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

long threadsMinorFaults(const char *name)
{
    long total = 0;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
        if (!comm.open(QIODevice::ReadOnly) || comm.readAll().trimmed() != name)
            continue;
        QFile stat(tasks.filePath(task + QStringLiteral("/stat")));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        // minflt is the 10th field, the 8th after the name's closing bracket.
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        total += fields.value(7).toLong();
    }
    return total;
}

qint64 peakKiB()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

class PhotoModel : public QAbstractListModel
{
public:
    explicit PhotoModel(int count) : m_count(count) {}
    int rowCount(const QModelIndex &) const override { return m_count; }
    QVariant data(const QModelIndex &index, int role) const override
    {
        return role == Qt::DisplayRole ? QVariant(path(index.row())) : QVariant();
    }

private:
    int m_count;
};

NasFile nasFileOf(int row)
{
    NasFile f;
    const QString p = path(row);
    f.path = p.section(QLatin1Char('/'), 0, -2);
    f.name = p.section(QLatin1Char('/'), -1);
    f.isFile = true;
    f.size = 1;
    return f;
}

// Paints rows the way the folder page does: the page's row thumbnails draw a row's picture from
// memory or ask for it, keep the loads to the visible rows (and the screen ahead) as the list
// scrolls, and take the rows' items from the same source the folder page gives them.
class ThumbDelegate : public QStyledItemDelegate
{
public:
    ThumbDelegate(QListView *view, LoginState *login) : m_thumbnails(new RowThumbnails(login, view))
    {
        m_thumbnails->setItemSource(
            [login](int row) { return FileThumbnailViewModel::fromNasFile(nasFileOf(row), login); });
        QObject::connect(m_thumbnails, &RowThumbnails::loaded, view->viewport(), qOverload<>(&QWidget::update));
    }

    RowThumbnails *thumbnails() const { return m_thumbnails; }

    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override { return {375, kRowHeight}; }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const int row = index.row();
        const QRect box(option.rect.x() + 8, option.rect.y() + 4, kThumb, kThumb);
        if (!m_thumbnails->paint(painter, box, nasFileOf(row), row)) {
            painter->fillRect(box, Qt::lightGray);
            return;
        }
        // The picture the row drew, kept once for the pixel check: the bench's own bookkeeping adds
        // nothing to the rows' repaints after that.
        if (shown.contains(row))
            return;
        const FileThumbnailImage provider(FileThumbnailViewModel::fromNasFile(nasFileOf(row), m_thumbnails->login()),
                                          kThumb, kThumb);
        if (const auto image = provider.cachedImage())
            shown.insert(row, *image);
    }

    mutable QHash<int, QImage> shown;

private:
    RowThumbnails *m_thumbnails;
};

// Turns the UI loop until the condition holds. Unlike QTest::qWaitFor, which sleeps 10 ms between
// turns, it never idles while events wait, so the list is timed, not the waiting.
template <typename Condition>
bool waitUntil(Condition done, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

struct ListRun
{
    double seconds = 0;
    double longestStallMs = 0;
    QHash<int, QImage> images;
};

ListRun runList(HttpFixture &fx, int count)
{
    QTemporaryDir docs;
    platform::AppPaths::setRoot(docs.path());
    kit::ImageCache::instance().clear();
    PhotoModel model(count);
    QListView view;
    auto *delegate = new ThumbDelegate(&view, fx.login.state());
    view.setItemDelegate(delegate);
    view.setModel(&model);
    delegate->thumbnails()->watch(&view);
    view.setUniformItemSizes(true);
    view.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    view.resize(375, 812);
    view.show();
    (void)QTest::qWaitForWindowExposed(&view);

    // The longest gap between two turns of the UI loop.
    QElapsedTimer tick;
    tick.start();
    double longest = 0;
    QTimer probe;
    probe.setInterval(1);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        longest = std::max(longest, tick.nsecsElapsed() / 1e6);
        tick.restart();
    });
    probe.start();

    QElapsedTimer timer;
    timer.start();
    QScrollBar *bar = view.verticalScrollBar();
    const int page = view.viewport()->height();
    for (int y = 0;; y += page) {
        bar->setValue(std::min(y, bar->maximum()));
        const int first = view.indexAt(QPoint(1, 1)).row();
        int last = view.indexAt(QPoint(1, view.viewport()->height() - 1)).row();
        if (last < 0)
            last = count - 1;
        view.viewport()->update();
        const bool all = waitUntil(
            [&] {
                for (int r = first; r <= last; ++r)
                    if (!delegate->shown.contains(r))
                        return false;
                return true;
            },
            120000);
        if (!all) {
            std::fprintf(stderr, "rows %d to %d did not all show a picture\n", first, last);
            break;
        }
        if (bar->value() >= bar->maximum())
            break;
    }
    ListRun run;
    run.seconds = timer.nsecsElapsed() / 1e9;
    run.longestStallMs = longest;
    run.images = delegate->shown;
    // Loads still queued (rows asked ahead of the end) finish before the next run starts.
    waitUntil([] { return FileThumbnailImage::runningLoads() == 0; }, 120000);
    FileThumbnailImage::closeIdleConnections();
    platform::AppPaths::setRoot(QString());
    return run;
}

// The older floor: the same bytes, already in memory, decoded at the same size on as many threads as
// the list decodes with.
double runFloor(QThreadPool *pool, const QList<QByteArray> &photos, int count, QHash<int, QImage> *images)
{
    const int side = int(std::ceil(kThumb * FileThumbnailUtil::devicePixelRatio()));
    QList<int> rows(count);
    std::iota(rows.begin(), rows.end(), 0);
    QElapsedTimer timer;
    timer.start();
    const QList<QImage> decoded = QtConcurrent::blockingMapped(pool, rows, [&photos, side](int row) {
        QBuffer b;
        b.setData(photos[row % photos.size()]);
        b.open(QIODevice::ReadOnly);
        QImageReader reader(&b);
        reader.setScaledSize(NASCodecBuilder::targetSize(reader.size(), side, side));
        return reader.read();
    });
    const double seconds = timer.nsecsElapsed() / 1e9;
    for (int row = 0; row < count; ++row) images->insert(row, decoded.at(row));
    return seconds;
}

// The plainest blocking HTTP/1.1 client: one keep-alive connection to a loopback port, one GET at a
// time, the body read straight into one array of the announced length, reused from body to body.
class PlainHttp
{
public:
    explicit PlainHttp(quint16 port) : m_port(port) {}
    ~PlainHttp() { disconnect(); }
    PlainHttp(const PlainHttp &) = delete;
    PlainHttp &operator=(const PlainHttp &) = delete;

    // The body of a 200 answer, good until the next call; empty on any failure. A connection the
    // server closed while idle is opened again once.
    const QByteArray &get(const QByteArray &target)
    {
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (m_fd < 0 && !connectNow())
                break;
            bool keep = false;
            if (exchange(target, &m_body, &keep)) {
                if (!keep)
                    disconnect();
                return m_body;
            }
            disconnect();
        }
        m_body.clear();
        return m_body;
    }

private:
    bool connectNow()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (m_fd < 0)
            return false;
        const int one = 1;
        ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(m_port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(m_fd, reinterpret_cast<const sockaddr *>(&to), sizeof to) != 0) {
            disconnect();
            return false;
        }
        return true;
    }

    void disconnect()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

    bool exchange(const QByteArray &target, QByteArray *body, bool *keep)
    {
        const QByteArray request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        for (qsizetype sent = 0; sent < request.size();) {
            const ssize_t n = ::send(m_fd, request.constData() + sent, size_t(request.size() - sent), MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            sent += n;
        }
        char chunk[16384];
        QByteArray head;
        qsizetype end = -1;
        while (end < 0) {
            const ssize_t n = ::recv(m_fd, chunk, sizeof chunk, 0);
            if (n <= 0)
                return false;
            head.append(chunk, n);
            end = head.indexOf("\r\n\r\n");
        }
        const QByteArray lower = head.left(end).toLower();
        if (!lower.startsWith("http/1.1 200"))
            return false;
        const qsizetype at = lower.indexOf("\r\ncontent-length:");
        if (at < 0)
            return false;
        const qsizetype lineEnd = lower.indexOf("\r\n", at + 2);
        const qint64 length = lower.mid(at + 17, lineEnd < 0 ? -1 : lineEnd - at - 17).trimmed().toLongLong();
        *keep = !lower.contains("\r\nconnection: close");
        const qsizetype have = head.size() - end - 4;
        if (length <= 0 || have > length)
            return false;
        body->resize(length);
        std::memcpy(body->data(), head.constData() + end + 4, size_t(have));
        for (qint64 got = have; got < length;) {
            const ssize_t n = ::recv(m_fd, body->data() + got, size_t(length - got), 0);
            if (n <= 0)
                return false;
            got += n;
        }
        return true;
    }

    quint16 m_port;
    int m_fd = -1;
    QByteArray m_body;
};

// The address of a row's thumbnail with a token handed out for it.
QByteArray thumbnailTarget(testsupport::FakeOperator &op, int row)
{
    const QString p = path(row);
    const auto enc = [](const QString &text) { return QUrl::toPercentEncoding(text); };
    return "/nasforward/getThumbnail?fileName=" + enc(p.section(QLatin1Char('/'), -1)) + "&filenamepath=" + enc(p) +
           "&uploadToken=" + enc(op.grantFileToken(p)) + "&sizeType=240.jpg";
}

// The floor: each row's bytes fetched from the server, as many fetches at once as the list runs
// ahead, and decoded at the list's size on as many threads as the list decodes with.
double runFetchingFloor(quint16 port, const QList<QByteArray> &targets, int decodeThreads, QHash<int, QImage> *images)
{
    const int side = int(std::ceil(kThumb * FileThumbnailUtil::devicePixelRatio()));
    const int fetches = FileThumbnailImage::kFetchAhead;
    QThreadPool pool;
    pool.setMaxThreadCount(fetches);
    QSemaphore decoding(decodeThreads);
    QMutex clientsLock;
    std::vector<std::unique_ptr<PlainHttp>> clients;
    for (int i = 0; i < fetches; ++i) clients.push_back(std::make_unique<PlainHttp>(port));
    QList<int> rows(targets.size());
    std::iota(rows.begin(), rows.end(), 0);
    QElapsedTimer timer;
    timer.start();
    const QList<QImage> decoded = QtConcurrent::blockingMapped(&pool, rows, [&](int row) {
        std::unique_ptr<PlainHttp> client;
        {
            QMutexLocker locked(&clientsLock);
            client = std::move(clients.back());
            clients.pop_back();
        }
        QImage image;
        {
            QBuffer b;
            b.setData(client->get(targets[row]));
            b.open(QIODevice::ReadOnly);
            decoding.acquire();
            const QSemaphoreReleaser slot(decoding);
            QImageReader reader(&b);
            reader.setScaledSize(NASCodecBuilder::targetSize(reader.size(), side, side));
            image = reader.read();
        }
        // Given back once its body is decoded, so the next body reuses its array.
        QMutexLocker locked(&clientsLock);
        clients.push_back(std::move(client));
        return image;
    });
    const double seconds = timer.nsecsElapsed() / 1e9;
    for (int row = 0; row < int(targets.size()); ++row) images->insert(row, decoded.at(row));
    return seconds;
}

// The largest difference of one colour channel between the two pictures; -1 when their sizes differ.
int pixelDifference(const QImage &a, const QImage &b)
{
    if (a.isNull() || a.size() != b.size())
        return -1;
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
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
}  // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    int count = 2000, distinct = 8, rounds = 3;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == QLatin1String("--count"))
            count = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--distinct"))
            distinct = std::max(1, args[i + 1].toInt());
        else if (args[i] == QLatin1String("--rounds"))
            rounds = std::max(1, args[i + 1].toInt());
    }
    auto engine = currentTestEngine();
    platform::Connectivity::instance().setScripted(platform::NetworkType::wifi);
    HttpFixture fx;
    QList<QByteArray> photos;
    for (int i = 0; i < distinct; ++i) photos.append(photo(i));
    for (int row = 0; row < count; ++row) fx.op.putThumbnail(path(row), photos[row % distinct]);
    const quint16 transferPort = quint16(QUrl(fx.op.baseUrl(testsupport::FakeOperator::Role::Transfer)).port());
    std::printf("rows %d, distinct photos %d of 4000x3000 (%lld bytes each on average)\n", count, distinct,
                qint64(std::accumulate(photos.cbegin(), photos.cend(), qint64(0),
                                       [](qint64 s, const QByteArray &b) { return s + b.size(); }) /
                       distinct));
    const int decodeThreads = FileThumbnailUtil::pool()->maxThreadCount();
    QThreadPool floorPool;
    floorPool.setMaxThreadCount(decodeThreads);
    std::printf("decode threads: list %d, floor %d; fetches at once: list up to %d, floor %d\n", decodeThreads,
                floorPool.maxThreadCount(), FileThumbnailImage::kFetchAhead, FileThumbnailImage::kFetchAhead);
    int status = 0;
    QList<double> floors, decodeFloors, lists, floorCpu, decodeFloorCpu, listCpu;
    // The stand-in's answering threads are the peer's work, not either side's.
    const auto sideCpu = [] {
        return bench::processCpuSeconds() - bench::threadsCpuSeconds(testsupport::FakeHttpServer::kThreadName);
    };
    const auto sideFaults = [] {
        return processMinorFaults() - threadsMinorFaults(testsupport::FakeHttpServer::kThreadName);
    };
    for (int round = 0; round < rounds; ++round) {
        QHash<int, QImage> floorImages, decodeFloorImages;
        double floor = 0, decodeFloor = 0;
        ListRun list;
        // The sides take turns going first, so neither always meets a warmer or busier machine.
        double floorSeconds = 0, decodeFloorSeconds = 0, listSeconds = 0, listUiSeconds = 0;
        long floorFaults = 0, decodeFloorFaults = 0, listFaults = 0;
        const auto timedFloors = [&] {
            QList<QByteArray> targets;
            for (int row = 0; row < count; ++row) targets.append(thumbnailTarget(fx.op, row));
            double before = sideCpu();
            long faults = sideFaults();
            floor = runFetchingFloor(transferPort, targets, decodeThreads, &floorImages);
            floorSeconds = sideCpu() - before;
            floorFaults = sideFaults() - faults;
            before = sideCpu();
            faults = sideFaults();
            decodeFloor = runFloor(&floorPool, photos, count, &decodeFloorImages);
            decodeFloorSeconds = sideCpu() - before;
            decodeFloorFaults = sideFaults() - faults;
        };
        const auto timedList = [&] {
            const double before = sideCpu();
            const double uiBefore = bench::threadCpuSeconds();
            const long faults = sideFaults();
            list = runList(fx, count);
            listSeconds = sideCpu() - before;
            listUiSeconds = bench::threadCpuSeconds() - uiBefore;
            listFaults = sideFaults() - faults;
        };
        if (round % 2 == 0) {
            timedFloors();
            timedList();
        } else {
            timedList();
            timedFloors();
        }
        floors.append(floor);
        decodeFloors.append(decodeFloor);
        lists.append(list.seconds);
        floorCpu.append(floorSeconds * 1000 / count);
        decodeFloorCpu.append(decodeFloorSeconds * 1000 / count);
        listCpu.append(listSeconds * 1000 / count);
        // Both decode the same bytes with the same decoder at the same size: the pixels must agree.
        int worst = 0;
        int firstBad = -1;
        for (int row = 0; row < count; ++row) {
            const int diff = pixelDifference(list.images.value(row), floorImages.value(row));
            const int decodeDiff = pixelDifference(decodeFloorImages.value(row), floorImages.value(row));
            if (diff < 0 || diff > kPixelTolerance || decodeDiff != 0) {
                firstBad = row;
                break;
            }
            worst = std::max(worst, diff);
        }
        const bool same = firstBad < 0;
        std::printf(
            "round %d (%s first): list: %.2f s until every visible row showed its picture, longest UI stall %.1f ms, "
            "peak memory %lld MiB; floor (fetch and QImageReader): %.2f s; decode-only floor: %.2f s; pixels %s "
            "(largest channel difference %d)\n",
            round + 1, round % 2 == 0 ? "floor" : "list", list.seconds, list.longestStallMs, peakKiB() / 1024, floor,
            decodeFloor, same ? "match" : "DIFFER", worst);
        if (!same) {
            status = 1;
            const QImage a = list.images.value(firstBad), b = floorImages.value(firstBad);
            std::fprintf(stderr, "row %d: list %dx%d, floor %dx%d, channel difference %d (%lld rows shown)\n", firstBad,
                         a.width(), a.height(), b.width(), b.height(), pixelDifference(a, b),
                         qint64(list.images.size()));
        }
        std::printf(
            "round %d: floor / list %.3f (decode-only floor / list %.3f); CPU per row: floor %.3f ms, decode-only "
            "floor %.3f ms, list %.3f ms (UI thread %.3f ms); page faults per row: floor %.1f, decode-only floor "
            "%.1f, list %.1f\n",
            round + 1, list.seconds > 0 ? floor / list.seconds : 0.0,
            list.seconds > 0 ? decodeFloor / list.seconds : 0.0, floorCpu.last(), decodeFloorCpu.last(), listCpu.last(),
            listUiSeconds * 1000 / count, double(floorFaults) / count, double(decodeFloorFaults) / count,
            double(listFaults) / count);
        std::fflush(stdout);
    }
    const auto median = [](QList<double> v) {
        std::sort(v.begin(), v.end());
        const qsizetype n = v.size();
        return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    };
    const double list = median(lists);
    std::printf("median of %d rounds: floor %.2f s, decode-only floor %.2f s, list %.2f s\n", rounds, median(floors),
                median(decodeFloors), list);
    std::printf("CPU per row (medians): floor %.3f ms, decode-only floor %.3f ms, list %.3f ms\n", median(floorCpu),
                median(decodeFloorCpu), median(listCpu));
    // The older gauge's figure, for comparison with earlier runs; not a ratio line.
    std::printf("decode-only floor / list %.3f\n", list > 0 ? median(decodeFloors) / list : 0.0);
    std::printf("ratio thumbnails %.3f\n", list > 0 ? median(floors) / list : 0.0);
    return status;
}
