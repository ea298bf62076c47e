// Serves one video through the proxy from its segment cache and through nginx, to 1 and to 16
// concurrent clients reading the same ranges, turn about, and prints "ratio <name> <peer/proxy>" from the median times.
// Every byte received is compared with the file.
//
// bench_vistrel <video file> <nginx address of the same file> [rounds]

#include <QZVideoTransformer/qz_video_transformer.h>
#include <QZVideoTransformer/qzvt_http_server.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include <httplib.h>

namespace {

constexpr qint64 kPiece = 64 * 1024 * 1024;

// A plain origin for the one warm-up read that fills the cache.
struct FileOrigin
{
    httplib::Server server;
    std::thread thread;
    int port = 0;
    explicit FileOrigin(const uchar *data, qint64 size)
    {
        server.Get(".*", [data, size](const httplib::Request &req, httplib::Response &res) {
            res.set_header("ETag", "\"bench\"");
            res.set_content_provider(
                size_t(size), "video/x-matroska", [data](size_t offset, size_t length, httplib::DataSink &sink) {
                    return sink.write(reinterpret_cast<const char *>(data) + offset, std::min<size_t>(length, 1 << 20));
                });
        });
        port = server.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server.listen_after_bind(); });
    }
    ~FileOrigin()
    {
        server.stop();
        thread.join();
    }
};

struct Target
{
    std::string host;
    int port = 0;
    std::string path;
};

Target parse(const QString &address)
{
    const QUrl url(address);
    Target t;
    t.host = url.host() == QLatin1String("localhost") ? "127.0.0.1" : url.host().toStdString();
    t.port = url.port(80);
    const int slash = address.indexOf(QLatin1Char('/'), address.indexOf(QLatin1String("://")) + 3);
    t.path = address.mid(slash).toStdString();
    return t;
}

// Reads [from, to] and compares it with the file; false on any difference or failure.
bool readRange(httplib::Client &client, const Target &t, const uchar *data, qint64 from, qint64 to)
{
    qint64 position = from;
    bool same = true;
    const auto result = client.Get(t.path, {{"Range", "bytes=" + std::to_string(from) + "-" + std::to_string(to)}},
                                   [&](const char *chunk, size_t n) {
                                       if (position + qint64(n) > to + 1 || std::memcmp(chunk, data + position, n) != 0)
                                           same = false;
                                       position += qint64(n);
                                       return same;
                                   });
    return result && result->status == 206 && same && position == to + 1;
}

// Every client reads the whole file in pieces, starting at a piece of its own. Seconds, or -1.
double run(const Target &t, const uchar *data, qint64 size, int clients)
{
    std::atomic_bool ok{true};
    QElapsedTimer timer;
    timer.start();
    std::vector<std::thread> threads;
    const qint64 pieces = (size + kPiece - 1) / kPiece;
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&, c] {
            httplib::Client client(t.host, t.port);
            client.set_keep_alive(true);
            client.set_url_encode(false);
            client.set_read_timeout(120);
            for (qint64 i = 0; i < pieces; ++i) {
                const qint64 piece = (i + c) % pieces;
                const qint64 from = piece * kPiece;
                if (!readRange(client, t, data, from, std::min(size, from + kPiece) - 1))
                    ok = false;
            }
        });
    }
    for (auto &thread : threads) thread.join();
    return ok ? timer.nsecsElapsed() / 1e9 : -1;
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <video file> <nginx address> [rounds]\n", argv[0]);
        return 2;
    }
    QFile file(QString::fromLocal8Bit(argv[1]));
    if (!file.open(QIODevice::ReadOnly))
        return 2;
    const qint64 size = file.size();
    const uchar *data = file.map(0, size);
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 3;

    QTemporaryDir cache;
    FileOrigin origin(data, size);
    QZVideoTransformer proxy(QZVideoTransformer::Options{0, cache.path(), {}});
    proxy.setup();
    const QString source = QStringLiteral("http://localhost:%1/video.mkv").arg(origin.port);
    const Target proxied = parse(proxy.proxyUrlFrom(source).value_or(QString()));
    const Target nginx = parse(QString::fromLocal8Bit(argv[2]));

    // Warm-up: the first read fills the cache; every timed read comes from it.
    if (run(proxied, data, size, 1) < 0) {
        std::fprintf(stderr, "bench_vistrel: the proxy did not serve the right bytes\n");
        return 1;
    }
    for (int clients : {1, 16}) {
        std::vector<double> times[2];  // proxy, nginx
        for (int r = 0; r < rounds; ++r) {
            for (int side = 0; side < 2; ++side) {
                const double s = run(side == 0 ? proxied : nginx, data, size, clients);
                if (s < 0) {
                    std::fprintf(stderr, "bench_vistrel: %s served wrong bytes\n", side == 0 ? "proxy" : "nginx");
                    return 1;
                }
                times[side].push_back(s);
            }
        }
        double best[2];
        for (int side = 0; side < 2; ++side) {
            std::sort(times[side].begin(), times[side].end());
            best[side] = times[side][times[side].size() / 2];  // the median
        }
        const double mib = double(size) * clients / (1024.0 * 1024.0);
        std::fprintf(stderr, "%2d client(s): proxy %.0f MiB/s, nginx %.0f MiB/s\n", clients, mib / best[0],
                     mib / best[1]);
        std::printf("ratio vistrel_cached_%dclient%s %.3f\n", clients, clients == 1 ? "" : "s", best[1] / best[0]);
        std::fflush(stdout);
    }
    return 0;
}
