// The project's side of the HTTP benchmark: one process doing what curl does in the same run,
// through HttpTransport (the layer under every HttpClient call). It times only the transfers, as
// curl's own %{time_total} does (for small requests: the sum of each request's own time), and
// prints "seconds S", "transfer_cpu_s C" (processor time from the first transfer's start to the
// last one's end, without the process's start) and "rss_growth_kib K" on success.
//
//   bench_http_client download URL OUT
//   bench_http_client upload URL FILE          (one multipart file part, streamed from FILE)
//   bench_http_client small URL N              (N sequential GETs; the first one, which connects, is not timed)
//   bench_http_client memory URL LIMIT_MIB     (one GET whose answer is kept in memory, as a picture fetched by
//                                               its address is; also prints "crc32 X" of the body)
//   bench_http_client stall URL LIMIT_MIB      (the same, with a 1 ms timer on the loop: also prints
//                                               "longest_gap_ms G", the longest time between its turns)
//
// With "--cacert FILE" after them, https peers are checked against the authorities in FILE only.

#include <http/internal/http_transport.h>

#include <platform/tls_trust.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <optional>

#include <zlib.h>

#include <sys/resource.h>

namespace {

template <class T>
T await(QCoro::Task<T> task)
{
    std::optional<T> result;
    auto waiter = task.then([&result](T value) { result = std::move(value); });
    while (!result) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    return std::move(*result);
}

// Kibibytes of a "VmRSS"/"VmHWM" line of /proc/self/status.
qint64 statusKib(const char *key)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(qstrlen(key)).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

// Processor time of this process so far, user and system.
double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

bool succeeded(const HttpOutcome &outcome, QByteArray *body = nullptr)
{
    if (const auto *raw = std::get_if<RawResponse>(&outcome)) {
        if (body)
            *body = raw->body;
        return true;
    }
    std::fprintf(stderr, "failed: %s\n", qPrintable(std::get<HttpError>(outcome).message));
    return false;
}

RequestOptions optionsFor(const QString &url)
{
    RequestOptions o;
    o.path = url;
    o.receiveTimeoutMs = 120000;
    o.responseType = ResponseType::bytes;
    return o;
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments();
    if (args.size() == 6 && args[4] == QLatin1String("--cacert")) {
        if (!platform::TlsTrust::trustOnly(args[5])) {
            std::fprintf(stderr, "no certificate in %s\n", qPrintable(args[5]));
            return 2;
        }
        args = args.mid(0, 4);
    }
    if (args.size() != 4) {
        std::fprintf(
            stderr,
            "usage: %s download URL OUT | upload URL FILE | small URL N | memory URL LIMIT_MIB | stall URL LIMIT_MIB"
            " [--cacert FILE]\n",
            argv[0]);
        return 2;
    }
    const QString mode = args[1];
    const QString url = args[2];
    const qint64 rssBefore = statusKib("VmRSS:");
    QElapsedTimer timer;
    double seconds = 0;
    double cpuFrom = 0;

    if (mode == QLatin1String("download")) {
        RequestOptions o = optionsFor(url);
        o.savePath = args[3];
        o.responseType = ResponseType::stream;
        cpuFrom = cpuSeconds();
        timer.start();
        if (!succeeded(await(HttpTransport::send(o))))
            return 1;
        seconds = timer.nsecsElapsed() / 1e9;
    } else if (mode == QLatin1String("upload")) {
        RequestOptions o = optionsFor(url);
        o.method = HttpMethod::post;
        MultipartFile part;
        part.filename = QFileInfo(args[3]).fileName();
        part.sourcePath = args[3];
        part.sourceLength = QFileInfo(args[3]).size();
        FormData form;
        form.addFile(QStringLiteral("file"), part);
        o.data = QVariant::fromValue(form);
        cpuFrom = cpuSeconds();
        timer.start();
        if (!succeeded(await(HttpTransport::send(o))))
            return 1;
        seconds = timer.nsecsElapsed() / 1e9;
    } else if (mode == QLatin1String("memory") || mode == QLatin1String("stall")) {
        // Kept in memory under the limit a picture fetched by its address has.
        RequestOptions o = optionsFor(url);
        o.answerLimitBytes = args[3].toLongLong() * 1024 * 1024;
        QElapsedTimer sinceTurn;
        double longestGapMs = 0;
        QTimer probe;
        probe.setTimerType(Qt::PreciseTimer);
        probe.setInterval(1);
        QObject::connect(&probe, &QTimer::timeout, [&] {
            longestGapMs = std::max(longestGapMs, sinceTurn.nsecsElapsed() / 1e6);
            sinceTurn.start();
        });
        const bool stall = mode == QLatin1String("stall");
        cpuFrom = cpuSeconds();
        timer.start();
        if (stall) {
            sinceTurn.start();
            probe.start();
        }
        QByteArray body;
        const bool ok = succeeded(await(HttpTransport::send(o)), &body);
        seconds = timer.nsecsElapsed() / 1e9;
        if (stall) {
            // The gap the answer's end left open counts too.
            longestGapMs = std::max(longestGapMs, sinceTurn.nsecsElapsed() / 1e6);
            probe.stop();
        }
        if (!ok)
            return 1;
        const double cpu = cpuSeconds() - cpuFrom;
        // Outside the timing: the bytes are checked against the served file.
        std::printf("crc32 %lu\nbytes %lld\n",
                    crc32(0, reinterpret_cast<const Bytef *>(body.constData()), uInt(body.size())),
                    qlonglong(body.size()));
        if (stall)
            std::printf("longest_gap_ms %.3f\n", longestGapMs);
        std::printf("seconds %.6f\ntransfer_cpu_s %.3f\nrss_growth_kib %lld\n", seconds, cpu,
                    statusKib("VmHWM:") - rssBefore);
        return 0;
    } else if (mode == QLatin1String("small")) {
        const int n = args[3].toInt();
        QByteArray first;
        cpuFrom = cpuSeconds();
        if (n < 2 || !succeeded(await(HttpTransport::send(optionsFor(url))), &first))
            return 1;
        for (int i = 1; i < n; ++i) {
            // Each request is timed from the call to its answer, as curl's %{time_total} times each
            // transfer: the work between them (the request's options, checking the answer) is
            // left out on both sides.
            RequestOptions options = optionsFor(url);
            timer.start();
            const HttpOutcome outcome = await(HttpTransport::send(std::move(options)));
            seconds += timer.nsecsElapsed() / 1e9;
            QByteArray body;
            if (!succeeded(outcome, &body))
                return 1;
            if (body != first) {
                std::fprintf(stderr, "answer %d differs\n", i);
                return 1;
            }
        }
    } else {
        return 2;
    }
    std::printf("seconds %.6f\ntransfer_cpu_s %.3f\nrss_growth_kib %lld\n", seconds, cpuSeconds() - cpuFrom,
                statusKib("VmHWM:") - rssBefore);
    return 0;
}
