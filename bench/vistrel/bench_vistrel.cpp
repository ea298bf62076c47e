// The video proxy beside nginx, each case printed as "ratio <name> <nginx time / proxy time>" from
// the median of the rounds (above 1: the proxy is faster):
//   cached_{1,16,64}clients  the cache holds the video; nginx serves the file from disk;
//   cold_{1,16}clients       nothing cached: the proxy fetches from the origin (nginx) and writes
//                            every byte to its cache while serving; nginx does the same as a
//                            caching reverse proxy (proxy_cache, 1 MiB slices);
//   seek64k_8clients         64 KiB reads at random offsets of the cached video, latency printed.
// Whole-file cases read the video in 64 MiB pieces, each client starting at a piece of its own.
//
// Clients run as processes of their own (this program in client mode), started and connected
// before the clock starts, so the figure measures the servers, not the clients. Timed runs count
// bytes and check statuses only; every byte is compared with the file in a separate, untimed run
// of the same requests. The side that goes first alternates from round to round.
//
// bench_vistrel <video file> <nginx file address> <nginx caching address> <origin address> [rounds]
// bench_vistrel client <address> <file> <whole|seek> <client index> <verify 0|1>
// bench_vistrel serve <source address>: a proxy with the product's settings for hostile.py; prints
// the source's proxy address, serves until its input ends.

#include <QZVideoTransformer/qz_video_transformer.h>
#include <QZVideoTransformer/qzvt_http_server.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <httplib.h>

namespace {

constexpr qint64 kPiece = 64 * 1024 * 1024;
constexpr qint64 kSeek = 64 * 1024;
constexpr int kSeeksPerClient = 400;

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

// ---- client process -------------------------------------------------------------------------

struct ClientRun
{
    qint64 bytes = 0;
    bool ok = true;
    std::vector<qint64> latenciesUs;
};

// Reads [from, to]; compares with the file only when verifying.
bool readRange(httplib::Client &client, const Target &t, const uchar *data, qint64 from, qint64 to, bool verify,
               ClientRun &run)
{
    qint64 position = from;
    bool same = true;
    const auto result =
        client.Get(t.path, {{"Range", "bytes=" + std::to_string(from) + "-" + std::to_string(to)}},
                   [&](const char *chunk, size_t n) {
                       if (verify && (position + qint64(n) > to + 1 || std::memcmp(chunk, data + position, n) != 0))
                           same = false;
                       position += qint64(n);
                       return same;
                   });
    run.bytes += position - from;
    return result && result->status == 206 && same && position == to + 1;
}

int runClient(const QStringList &args)
{
    // address, file, mode, index, verify
    const Target t = parse(args.at(0));
    QFile file(args.at(1));
    if (!file.open(QIODevice::ReadOnly))
        return 2;
    const qint64 size = file.size();
    const uchar *data = file.map(0, size);
    const bool seek = args.at(2) == QLatin1String("seek");
    const int index = args.at(3).toInt();
    const bool verify = args.at(4) == QLatin1String("1");

    httplib::Client client(t.host, t.port);
    client.set_keep_alive(true);
    client.set_url_encode(false);
    client.set_read_timeout(300);
    std::cout << "ready" << std::endl;
    std::string go;
    std::getline(std::cin, go);

    ClientRun run;
    if (seek) {
        QRandomGenerator gen(quint32(1000 + index));
        for (int i = 0; i < kSeeksPerClient; ++i) {
            const qint64 from = qint64(gen.generate64() % quint64(size - kSeek));
            QElapsedTimer timer;
            timer.start();
            if (!readRange(client, t, data, from, from + kSeek - 1, verify, run))
                run.ok = false;
            run.latenciesUs.push_back(timer.nsecsElapsed() / 1000);
        }
    } else {
        const qint64 pieces = (size + kPiece - 1) / kPiece;
        for (qint64 i = 0; i < pieces; ++i) {
            const qint64 from = ((i + index) % pieces) * kPiece;
            if (!readRange(client, t, data, from, std::min(size, from + kPiece) - 1, verify, run))
                run.ok = false;
        }
    }
    std::cout << (run.ok ? "ok " : "failed ") << run.bytes;
    for (qint64 us : run.latenciesUs) std::cout << ' ' << us;
    std::cout << std::endl;
    return run.ok ? 0 : 1;
}

// ---- driver ---------------------------------------------------------------------------------

struct Outcome
{
    double seconds = -1;  // -1: a client failed or got wrong bytes
    std::vector<qint64> latenciesUs;
};

// Starts the clients, lets them go together once all are connected and ready, and times them.
Outcome runClients(const QString &program, const QString &address, const QString &file, const QString &mode,
                   int clients, bool verify)
{
    std::vector<std::unique_ptr<QProcess>> processes;
    for (int c = 0; c < clients; ++c) {
        auto p = std::make_unique<QProcess>();
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->start(program, {QStringLiteral("client"), address, file, mode, QString::number(c),
                           verify ? QStringLiteral("1") : QStringLiteral("0")});
        processes.push_back(std::move(p));
    }
    Outcome outcome;
    for (auto &p : processes) {
        while (!p->canReadLine()) {
            if (!p->waitForReadyRead(60000))
                return outcome;
        }
        p->readLine();
    }
    QElapsedTimer timer;
    timer.start();
    // QProcess only buffers a write until the event loop or a wait on that same process runs, so
    // each "go" is pushed out at once: otherwise a client would start only when the one before it
    // finished, and the clients would run one after another.
    for (auto &p : processes) {
        p->write("go\n");
        p->waitForBytesWritten(-1);
    }
    for (auto &p : processes) p->waitForFinished(-1);
    const double seconds = timer.nsecsElapsed() / 1e9;
    for (auto &p : processes) {
        const QList<QByteArray> fields = p->readAllStandardOutput().trimmed().split(' ');
        if (p->exitCode() != 0 || fields.value(0) != "ok")
            return outcome;
        for (qsizetype i = 2; i < fields.size(); ++i) outcome.latenciesUs.push_back(fields.at(i).toLongLong());
    }
    outcome.seconds = seconds;
    return outcome;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

qint64 percentile(std::vector<qint64> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * double(values.size())))];
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.value(0) == QLatin1String("client") && args.size() == 6)
        return runClient(args.mid(1));
    if (args.value(0) == QLatin1String("serve") && args.size() == 2) {
        QTemporaryDir cache;
        QZVideoTransformer proxy(QZVideoTransformer::Options{0, cache.path(), {}, {}});
        if (!proxy.setup())
            return 1;
        std::cout << proxy.proxyUrlFrom(args.at(1)).value_or(QString()).toStdString() << std::endl;
        std::string line;
        while (std::getline(std::cin, line)) {
        }
        return 0;
    }
    if (args.size() < 4) {
        std::fprintf(stderr,
                     "usage: %s <video file> <nginx file address> <nginx caching address> <origin address> "
                     "[rounds]\n",
                     argv[0]);
        return 2;
    }
    const QString program = app.applicationFilePath();
    const QString file = args.at(0);
    const qint64 size = QFile(file).size();
    const QString nginxFile = args.at(1);
    const QString nginxCaching = args.at(2);
    const QString origin = args.at(3);
    const int rounds = args.size() > 4 ? args.at(4).toInt() : 3;

    QTemporaryDir cache;
    QZVideoTransformer proxy(QZVideoTransformer::Options{0, cache.path(), {}, {}});
    proxy.setup();
    const QString cachedSource = origin + QStringLiteral("?bench=cached");
    const QString cachedProxy = proxy.proxyUrlFrom(cachedSource).value_or(QString());

    // Fills the proxy's cache (untimed) and checks every byte of it.
    if (runClients(program, cachedProxy, file, QStringLiteral("whole"), 1, true).seconds < 0) {
        std::fprintf(stderr, "bench_vistrel: the proxy did not serve the right bytes\n");
        return 1;
    }

    struct Case
    {
        const char *name;
        const char *mode;
        int clients;
        bool cold;
    };
    // The cold cases clear the proxy's cache, so they come last.
    const Case cases[] = {
        {"cached_1client", "whole", 1, false},    {"cached_16clients", "whole", 16, false},
        {"cached_64clients", "whole", 64, false}, {"seek64k_8clients", "seek", 8, false},
        {"cold_1client", "whole", 1, true},       {"cold_16clients", "whole", 16, true},
    };
    int coldRound = 0;
    // CASES: a comma-separated list of case names to run alone (when working on one of them).
    const QStringList only = qEnvironmentVariable("CASES").split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const Case &c : cases) {
        if (!only.isEmpty() && !only.contains(QString::fromLatin1(c.name)))
            continue;
        // A fresh resource for each cold run: nothing of it is cached on either side.
        auto addressOf = [&](int side) {
            if (!c.cold)
                return side == 0 ? cachedProxy : nginxFile;
            const QString query = QStringLiteral("?bench=cold%1").arg(++coldRound);
            return side == 0 ? proxy.proxyUrlFrom(origin + query).value_or(QString()) : nginxCaching + query;
        };
        // Every byte, once per side, outside the timing.
        for (int side = 0; side < 2; ++side) {
            if (runClients(program, addressOf(side), file, QString::fromLatin1(c.mode), c.clients, true).seconds < 0) {
                std::fprintf(stderr, "bench_vistrel: %s served wrong bytes in %s\n", side == 0 ? "proxy" : "nginx",
                             c.name);
                return 1;
            }
        }
        std::vector<double> times[2];
        std::vector<qint64> latencies[2];
        for (int r = 0; r < rounds; ++r) {
            for (int turn = 0; turn < 2; ++turn) {
                const int side = (r + turn) % 2;  // proxy first in even rounds, nginx first in odd ones
                if (c.cold && side == 0)
                    proxy.cleanCache();
                proxy.storage().flush();
                const Outcome o =
                    runClients(program, addressOf(side), file, QString::fromLatin1(c.mode), c.clients, false);
                if (o.seconds < 0) {
                    std::fprintf(stderr, "bench_vistrel: %s failed in %s\n", side == 0 ? "proxy" : "nginx", c.name);
                    return 1;
                }
                times[side].push_back(o.seconds);
                latencies[side].insert(latencies[side].end(), o.latenciesUs.begin(), o.latenciesUs.end());
            }
        }
        const double proxyTime = median(times[0]);
        const double nginxTime = median(times[1]);
        if (QByteArray(c.mode) == "seek") {
            std::fprintf(stderr,
                         "%-18s proxy %.3f s (latency p50 %lld us, p99 %lld us), nginx %.3f s (p50 %lld us, p99 "
                         "%lld us)\n",
                         c.name, proxyTime, percentile(latencies[0], 0.5), percentile(latencies[0], 0.99), nginxTime,
                         percentile(latencies[1], 0.5), percentile(latencies[1], 0.99));
        } else {
            const double mib = double(size) * c.clients / (1024.0 * 1024.0);
            std::fprintf(stderr, "%-18s proxy %.0f MiB/s, nginx %.0f MiB/s\n", c.name, mib / proxyTime,
                         mib / nginxTime);
        }
        std::printf("ratio vistrel_%s %.3f\n", c.name, nginxTime / proxyTime);
        std::fflush(stdout);
        std::fflush(stderr);
    }
    return 0;
}
