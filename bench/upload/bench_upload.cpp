// bench_upload http|smb <size MiB> <pairs>
// Uploads one file through the upload manager (2 MiB pieces, the NAS's MD5 check, the rename)
// alternately with the floor on the same server:
// - HTTP: curl posting the whole file as one piece of the same form (fields, then the file part,
//   streamed from disk), timed by curl itself (its process start left out: the manager has none).
//   Both send to one receiver here that writes each part to disk as it arrives (StreamingReceiver),
//   so neither waits on a body held in memory; both rates are printed (mb_s).
// - SMB: smbclient put into the same smbd share the manager writes to, timed by its own transfer
//   (its "average" rate over open, write and close; process start and sign-in left out).
// Two lines a mode, each timing the same span on both sides:
// - upload-http, upload-smb: the transfer alone, the project from its start to the last piece's
//   answer against the peer's whole upload; the project's MD5 check and rename after it are printed
//   beside (check_s);
// - upload-http-checked, upload-smb-checked: the whole work, the project to its finished row
//   against the peer's upload followed by the whole-file MD5 the NAS does after an upload.
// - upload-http-pieces-checked: the same whole work of the project against a floor that sends the
//   same 2 MiB pieces as the manager, each a request of the same form, one at a time on one kept
//   connection (libcurl on this thread, to the same receiver), followed by the same MD5. Sending a
//   piece only after the last one's answer, no client reaches the one-request upload of curl above;
//   this floor is what one that does so could reach.
// - upload-smb-checked-lib: the same whole work over SMB against the floor of the library the
//   client runs on: libsmbclient alone (bench_smb_transfer lib-upload, in a process of its own,
//   timed by its own clock from its sign-in on) writing the manager's 2 MiB pieces one call each,
//   the next one read beside, followed by the same MD5. smbclient's put keeps more than one write
//   in flight, which no call of the library does; this floor is the goal (at least 0.95).
// Beside each: the client's CPU per MiB and page faults (and over HTTP the receiver's CPU), so
// a wall ratio on a busy machine can be read against the work each side did.
// UPLOAD_BENCH_PHASES=1 prints where each upload's time went ("phases" lines): the project's
// pieces, MD5 and rename, curl's own phases, and the receiver's time in requests and between them.
// Prints "sample <pair> <side> <seconds>" lines for bench/lib/report.py. Every upload is compared
// with the source.

#include "tests/support/fake_nas_disk.h"
#include "tests/support/fake_operator.h"
#include "tests/support/samba_fixture.h"

#include <core/logger/log.h>
#include <core/smb/smb_state_listener.h>
#include <engine/engine.h>
#include <login/model/auth_info.h>
#include <login/repository/auth_repository.h>
#include <platform/app_paths.h>
#include <platform/connectivity.h>
#include <platform/preferences_store.h>
#include <plugins/dunmora/native/dunmora_plugin.h>
#include <session/session.h>
#include <transfer_base/db/file_transfer_database.h>
#include <upload/upload_data_source.h>
#include <upload/upload_item_vmodel.h>
#include <upload/upload_manager.h>
#include <upload/upload_piece_entity.h>

#include <QCoreApplication>
#include <QCoroTask>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QPointer>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include <curl/curl.h>
#include <fcntl.h>
#include <httplib.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

using namespace testsupport;

namespace {

constexpr qint64 kMiB = 1024 * 1024;

QByteArray digest(const QString &path)
{
    QFile f(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!f.open(QIODevice::ReadOnly) || !hash.addData(&f))
        return {};
    return hash.result();
}

bool makeFile(const QString &path, qint64 size)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    QByteArray block(4 * kMiB, Qt::Uninitialized);
    for (qint64 left = size; left > 0;) {
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(block.data()), block.size() / 4);
        const qint64 n = qMin<qint64>(left, block.size());
        if (f.write(block.constData(), n) != n)
            return false;
        left -= n;
    }
    return true;
}

// Spins the loop until done() or the time ran out.
bool waitUntil(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

// Nanoseconds on the monotonic clock both the receiver's threads and the rounds read.
qint64 nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

double secondsOf(const timeval &t)
{
    return double(t.tv_sec) + double(t.tv_usec) / 1e6;
}

// CPU seconds (user and system) and minor page faults, of this process or of its children that
// have been waited for.
struct Usage
{
    double cpu = 0;
    long faults = 0;
};

Usage usage(int who)
{
    rusage u{};
    getrusage(who, &u);
    return {secondsOf(u.ru_utime) + secondsOf(u.ru_stime), u.ru_minflt};
}

double threadCpu()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

int fail(const char *what)
{
    std::fprintf(stderr, "bench_upload: %s\n", what);
    return 1;
}

/**
 * The one receiver both HTTP sides send to: the transfer server's piece upload (form fields
 * "fileName", "directory", "offset", then the part "content"), each part written to the NAS folder
 * at its offset as its bytes arrive, so neither side waits on a body held in memory. Answers as the
 * transfer server does. Tokens are not checked: the control server that hands them out is not
 * what is measured.
 */
class StreamingReceiver
{
public:
    explicit StreamingReceiver(QString nasRoot) : m_root(std::move(nasRoot))
    {
        m_server.Post(FakeOperator::kUploadPath.toStdString(),
                      [this](const httplib::Request &request, httplib::Response &response,
                             const httplib::ContentReader &reader) { receive(request, response, reader); });
        // As the fake operator's servers: no small-segment delay, connections kept.
        m_server.set_tcp_nodelay(true);
        m_server.set_keep_alive_max_count(100);
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        while (!m_server.is_running()) std::this_thread::yield();
    }
    ~StreamingReceiver()
    {
        m_server.stop();
        m_thread.join();
    }
    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }

    // CPU seconds the receiver spent in its requests so far (taken out of the project's process
    // figure, which holds this thread too).
    double cpuSeconds() const { return double(m_cpuNs.load()) / 1e9; }
    // Each request's span in the handler since the last call, from its head read to its answer
    // set (nowNs() times), in arrival order.
    std::vector<std::pair<qint64, qint64>> takeSpans()
    {
        std::lock_guard<std::mutex> locked(m_spansLock);
        return std::exchange(m_spans, {});
    }

private:
    void receive(const httplib::Request &request, httplib::Response &response, const httplib::ContentReader &reader)
    {
        const qint64 began = nowNs();
        const double cpuBegan = threadCpu();
        handle(request, response, reader);
        m_cpuNs += qint64((threadCpu() - cpuBegan) * 1e9);
        std::lock_guard<std::mutex> locked(m_spansLock);
        m_spans.emplace_back(began, nowNs());
    }

    void handle(const httplib::Request &request, httplib::Response &response, const httplib::ContentReader &reader)
    {
        std::map<std::string, std::string> fields;
        std::string current;
        int fd = -1;
        bool ok = request.is_multipart_form_data();
        if (ok) {
            reader(
                [&](const httplib::MultipartFormData &part) {
                    current = part.name;
                    if (current != "content")
                        return true;
                    const QString name = QString::fromStdString(fields["fileName"]);
                    const QString local =
                        QDir::cleanPath(m_root + QLatin1Char('/') + QString::fromStdString(fields["directory"]) +
                                        QLatin1Char('/') + name);
                    if (name.isEmpty() || name.contains(QLatin1Char('/')) ||
                        !local.startsWith(QDir::cleanPath(m_root) + QLatin1Char('/')))
                        return ok = false;
                    QDir().mkpath(QFileInfo(local).absolutePath());
                    fd = ::open(QFile::encodeName(local).constData(), O_WRONLY | O_CREAT, 0644);
                    const off_t offset = std::stoll(fields["offset"].empty() ? "0" : fields["offset"]);
                    return ok = fd >= 0 && ::lseek(fd, offset, SEEK_SET) == offset;
                },
                [&](const char *data, size_t length) {
                    if (current != "content") {
                        fields[current].append(data, length);
                        return true;
                    }
                    for (size_t done = 0; done < length;) {
                        const ssize_t n = ::write(fd, data + done, length - done);
                        if (n <= 0)
                            return ok = false;
                        done += size_t(n);
                    }
                    return true;
                });
        }
        if (fd >= 0 && ::close(fd) != 0)
            ok = false;
        response.set_content(ok && fd >= 0 ? R"({"code":200,"msg":"ok","data":{"result":"successful"}})"
                                           : R"({"code":500,"msg":"bad request","data":null})",
                             "application/json; charset=utf-8");
    }

    QString m_root;
    httplib::Server m_server;
    int m_port = 0;
    std::thread m_thread;
    std::atomic<qint64> m_cpuNs{0};
    std::mutex m_spansLock;
    std::vector<std::pair<qint64, qint64>> m_spans;
};

struct ManagerRun
{
    double seconds = -1;
    // Until the last piece's answer; the rest is the NAS's MD5 of the whole file and the rename.
    double piecesSeconds = -1;
    qint64 startNs = 0;
    // This process over the pieces and over the whole upload (the receiver's own CPU is taken out
    // by the caller).
    Usage atPieces, atEnd;
    // When the NAS was asked for its MD5, when it answered and when the rename was done, in
    // seconds from the start (UPLOAD_BENCH_PHASES only; < 0 when not seen).
    double md5Asked = -1, md5Answered = -1, renamed = -1;
};

// One upload through the manager into remoteDir until the row is finished; seconds < 0 on failure.
ManagerRun managerUpload(const QString &source, qint64 size, const QString &remoteDir, const QString &name)
{
    UploadFileInfo info;
    info.fileName = name;
    info.remotePath = remoteDir;
    info.localPath = source;
    info.fileSize = size;
    if (qEnvironmentVariableIsSet("UPLOAD_BENCH_TRACE"))
        Log::shared().info(QStringLiteral("bench"), QStringLiteral("the manager's upload starts"));
    ManagerRun run;
    // The check's phases as the engine logs them, each at the time of its own line.
    const qint64 startMicros = QDateTime::currentMSecsSinceEpoch() * 1000;
    int phases = -1;
    if (qEnvironmentVariableIsSet("UPLOAD_BENCH_PHASES")) {
        phases = Log::shared().addRecordListener([&run, startMicros](const LogRecord &r) {
            const double at = (r.timeMicros - startMicros) / 1e6;
            // The local hash logs the same words with the source's whole path.
            if (run.md5Asked < 0 && r.message.contains(QStringLiteral("开始获取")) &&
                r.message.contains(QStringLiteral(".crash")))
                run.md5Asked = at;
            else if (run.md5Answered < 0 && r.message.contains(QStringLiteral("远端 md5")))
                run.md5Answered = at;
            else if (run.renamed < 0 && r.message.contains(QStringLiteral("重命名成功")))
                run.renamed = at;
        });
    }
    const auto dropListener = qScopeGuard([phases] {
        if (phases >= 0)
            Log::shared().removeRecordListener(phases);
    });
    run.startNs = nowNs();
    const Usage before = usage(RUSAGE_SELF);
    QElapsedTimer clock;
    clock.start();
    const QList<UploadTaskResult> results = QCoro::waitFor(Session::current()->uploads().addUploadFiles({info}));
    if (results.isEmpty() || !results.first().success)
        return {};
    // The row's task has started: its item is made.
    QPointer<UploadItemVModel> item = Session::current()->uploads().uploadDataSource().itemFor(results.first().taskId);
    if (!item)
        return {};
    // The end is taken when the row reports it, not when the polling loop below next looks: the
    // peer's clock stops at its own end too.
    double endSeconds = -1;
    // Cut when this returns: the row outlives the round, and its later changes must not reach it.
    const QMetaObject::Connection watching =
        QObject::connect(item, &UploadItemVModel::changed, item, [&run, &endSeconds, &clock, &before, item] {
            if (!item)
                return;
            const UploadStatus status = item->status();
            if (run.piecesSeconds < 0 && (status == UploadStatus::upload_finish || status == UploadStatus::finish)) {
                run.piecesSeconds = clock.nsecsElapsed() / 1e9;
                const Usage now = usage(RUSAGE_SELF);
                run.atPieces = {now.cpu - before.cpu, now.faults - before.faults};
            }
            if (endSeconds < 0 && status == UploadStatus::finish) {
                endSeconds = clock.nsecsElapsed() / 1e9;
                const Usage now = usage(RUSAGE_SELF);
                run.atEnd = {now.cpu - before.cpu, now.faults - before.faults};
            }
        });
    const auto unwatch = qScopeGuard([watching] { QObject::disconnect(watching); });
    // Woken by the row's own report, not by a timer that looks every few milliseconds while the
    // upload runs on this thread.
    QEventLoop waiting;
    const auto over = [&item] {
        return !item || item->status() == UploadStatus::finish || item->status() == UploadStatus::fail;
    };
    const QMetaObject::Connection ending = QObject::connect(item, &UploadItemVModel::changed, &waiting, [&] {
        if (over())
            waiting.quit();
    });
    QObject::connect(item, &QObject::destroyed, &waiting, &QEventLoop::quit);
    QTimer::singleShot(1800000, &waiting, &QEventLoop::quit);
    if (!over())
        waiting.exec();
    QObject::disconnect(ending);
    if (!item || item->status() != UploadStatus::finish || endSeconds < 0)
        return {};
    // Log records reach their listeners on a later turn of the loop.
    if (phases >= 0)
        waitUntil([&run] { return run.renamed >= 0; }, 1000);
    run.seconds = endSeconds;
    return run;
}

struct PeerRun
{
    double seconds = -1;
    double ownSeconds = -1;  // the transfer alone, as the peer itself reports it; < 0 when it gave none
    Usage used;              // the peer process's CPU and faults, its start included
    // curl's own phases (-w), seconds from its start: connected, about to send, first answer byte.
    double connected = -1, pretransfer = -1, firstAnswerByte = -1;
};

// smbclient's "(average N kb/s)" (KiB per second over open, transfer and close) as seconds.
double smbclientOwnSeconds(const QByteArray &output, qint64 size)
{
    static const QRegularExpression rate(QStringLiteral("average ([0-9.]+) (?:kb/s|KiloBytes/sec)"));
    const QRegularExpressionMatch m = rate.match(QString::fromLocal8Bit(output));
    const double kib = m.hasMatch() ? m.captured(1).toDouble() : 0;
    return kib > 0 ? double(size) / 1024 / kib : -1;
}

PeerRun runPeer(const QString &program, const QStringList &args, qint64 size)
{
    QProcess peer;
    peer.setProcessChannelMode(QProcess::MergedChannels);
    const Usage before = usage(RUSAGE_CHILDREN);
    QElapsedTimer clock;
    clock.start();
    peer.start(program, args);
    if (!peer.waitForFinished(1800000) || peer.exitStatus() != QProcess::NormalExit || peer.exitCode() != 0) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(program), peer.readAll().constData());
        return {};
    }
    PeerRun run;
    run.seconds = clock.nsecsElapsed() / 1e9;
    const Usage after = usage(RUSAGE_CHILDREN);
    run.used = {after.cpu - before.cpu, after.faults - before.faults};
    const QByteArray output = peer.readAll();
    if (program == QLatin1String("curl")) {
        // curl's own times (-w): its process start is not the upload's. The last is the total.
        const QList<QByteArray> times = output.trimmed().split(' ');
        bool ok = false;
        const double own = times.last().toDouble(&ok);
        if (ok && own > 0)
            run.seconds = own;
        if (times.size() == 4) {
            run.connected = times[0].toDouble();
            run.pretransfer = times[1].toDouble();
            run.firstAnswerByte = times[2].toDouble();
        }
    } else {
        // smbclient's own transfer time: its start and sign-in are not the upload's.
        run.ownSeconds = smbclientOwnSeconds(output, size);
        if (run.ownSeconds <= 0) {
            std::fprintf(stderr, "smbclient gave no rate of its own: %s\n", output.constData());
            return {};
        }
        run.seconds = run.ownSeconds;
    }
    return run;
}

// The pieces floor: the file in the manager's pieces, each a request of the same form with its own
// offset, one at a time on one kept connection, sent by libcurl on this thread to the same receiver.
struct PiecesRun
{
    double seconds = -1;  // the pieces alone, from the first one's start to the last one's answer
    double cpu = 0;       // this thread's CPU over them
};

// One piece's window of the source, read as libcurl asks for the part's bytes (again from its start
// if it rewinds).
struct PieceWindow
{
    int fd = -1;
    qint64 start = 0;
    qint64 at = 0;
    qint64 end = 0;
};

size_t readPiece(char *buffer, size_t size, size_t count, void *arg)
{
    auto *w = static_cast<PieceWindow *>(arg);
    const size_t want = size_t(qMin<qint64>(qint64(size * count), w->end - w->at));
    if (want == 0)
        return 0;
    const ssize_t got = ::pread(w->fd, buffer, want, w->at);
    if (got <= 0)
        return CURL_READFUNC_ABORT;
    w->at += got;
    return size_t(got);
}

int seekPiece(void *arg, curl_off_t offset, int origin)
{
    auto *w = static_cast<PieceWindow *>(arg);
    if (origin != SEEK_SET || offset < 0 || w->start + offset > w->end)
        return CURL_SEEKFUNC_FAIL;
    w->at = w->start + offset;
    return CURL_SEEKFUNC_OK;
}

size_t keepAnswer(char *data, size_t size, size_t count, void *arg)
{
    static_cast<std::string *>(arg)->append(data, size * count);
    return size * count;
}

PiecesRun piecesFloor(const QString &url, const QString &source, qint64 size, const QString &name,
                      const QString &directory)
{
    static const CURLcode initialised = curl_global_init(CURL_GLOBAL_DEFAULT);
    const std::unique_ptr<CURL, void (*)(CURL *)> curl(curl_easy_init(), curl_easy_cleanup);
    const int fd = ::open(QFile::encodeName(source).constData(), O_RDONLY);
    const auto closing = qScopeGuard([fd] {
        if (fd >= 0)
            ::close(fd);
    });
    if (initialised != CURLE_OK || !curl || fd < 0)
        return {};
    CURL *handle = curl.get();
    // No 100-continue round trip, as the manager sends none.
    const std::unique_ptr<curl_slist, void (*)(curl_slist *)> headers(curl_slist_append(nullptr, "Expect:"),
                                                                      curl_slist_free_all);
    const QByteArray address = url.toUtf8();
    curl_easy_setopt(handle, CURLOPT_URL, address.constData());
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(handle, CURLOPT_PROXY, "");
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_TCP_NODELAY, 1L);
    std::string answer;
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, keepAnswer);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &answer);
    const QByteArray fileName = name.toUtf8();
    const QByteArray folder = directory.toUtf8();
    const double cpuBegan = threadCpu();
    QElapsedTimer clock;
    clock.start();
    for (qint64 start = 0; start < size; start += UploadPieceEntity::kPieceSize) {
        PieceWindow window{fd, start, start, qMin(size, start + UploadPieceEntity::kPieceSize)};
        const QByteArray offset = QByteArray::number(start);
        const std::unique_ptr<curl_mime, void (*)(curl_mime *)> form(curl_mime_init(handle), curl_mime_free);
        const auto field = [&form](const char *key, const QByteArray &value) {
            curl_mimepart *part = curl_mime_addpart(form.get());
            curl_mime_name(part, key);
            curl_mime_data(part, value.constData(), size_t(value.size()));
        };
        field("fileName", fileName);
        field("directory", folder);
        field("offset", offset);
        curl_mimepart *content = curl_mime_addpart(form.get());
        curl_mime_name(content, "content");
        curl_mime_filename(content, fileName.constData());
        curl_mime_type(content, "application/octet-stream");
        curl_mime_data_cb(content, curl_off_t(window.end - window.start), readPiece, seekPiece, nullptr, &window);
        curl_easy_setopt(handle, CURLOPT_MIMEPOST, form.get());
        answer.clear();
        long status = 0;
        if (curl_easy_perform(handle) != CURLE_OK ||
            curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK || status != 200 ||
            answer.find("successful") == std::string::npos) {
            std::fprintf(stderr, "libcurl piece at %lld: %ld %s\n", start, status, answer.c_str());
            return {};
        }
    }
    PiecesRun run;
    run.seconds = clock.nsecsElapsed() / 1e9;
    run.cpu = threadCpu() - cpuBegan;
    // Once for all its pieces: the connection was kept, not made again.
    long connects = -1;
    curl_easy_getinfo(handle, CURLINFO_NUM_CONNECTS, &connects);
    if (connects != 0 && size > UploadPieceEntity::kPieceSize) {
        std::fprintf(stderr, "libcurl made a connection for its last piece\n");
        return {};
    }
    return run;
}

// The receiver's requests of one upload: how long it spent in them, how much of that it was not
// working (waiting for the client's bytes or for a processor: against a receiver that works all
// along, a client that keeps it supplied), and how long it waited between one answer and the next
// request's head (the client's turnaround and the request's way there).
QByteArray receiverPhases(const std::vector<std::pair<qint64, qint64>> &spans, qint64 startNs, double cpuSeconds)
{
    if (spans.empty())
        return " requests=0";
    std::vector<double> gaps;
    double busy = 0;
    for (size_t i = 0; i < spans.size(); ++i) {
        busy += (spans[i].second - spans[i].first) / 1e6;
        if (i > 0)
            gaps.push_back((spans[i].first - spans[i - 1].second) / 1e6);
    }
    QByteArray text = " requests=" + QByteArray::number(qulonglong(spans.size())) +
                      " first_head_ms=" + QByteArray::number((spans.front().first - startNs) / 1e6, 'f', 2) +
                      " last_answer_ms=" + QByteArray::number((spans.back().second - startNs) / 1e6, 'f', 2) +
                      " in_requests_ms=" + QByteArray::number(busy, 'f', 2) +
                      " rx_idle_in_requests_ms=" + QByteArray::number(busy - cpuSeconds * 1e3, 'f', 2);
    if (!gaps.empty()) {
        double sum = 0;
        for (double g : gaps) sum += g;
        std::sort(gaps.begin(), gaps.end());
        text += " gaps_ms_sum=" + QByteArray::number(sum, 'f', 2) +
                " gap_ms_median=" + QByteArray::number(gaps[gaps.size() / 2], 'f', 3) +
                " gap_ms_max=" + QByteArray::number(gaps.back(), 'f', 3);
    }
    return text;
}

QByteArray figure(const char *name, double value, int decimals = 3)
{
    return QByteArray(" ") + name + '=' + QByteArray::number(value, 'f', decimals);
}

enum class Side { project, peer, pieces, library };

// The library floor over SMB: bench_smb_transfer's libsmbclient upload in the manager's pieces (one
// write call each), in a process of its own signed in before its clock starts, as smbclient's own
// rate leaves its start and sign-in out. Seconds of its transfer alone (< 0 on failure) and the
// process's CPU.
struct LibraryRun
{
    double seconds = -1;
    Usage used;
};

LibraryRun libraryUpload(const QStringList &args)
{
    QProcess floor;
    const Usage before = usage(RUSAGE_CHILDREN);
    floor.start(QStringLiteral(BENCH_SMB_TRANSFER), args);
    if (!floor.waitForFinished(1800000) || floor.exitStatus() != QProcess::NormalExit || floor.exitCode() != 0) {
        std::fprintf(stderr, "libsmbclient floor: %s\n", floor.readAllStandardError().constData());
        return {};
    }
    const Usage after = usage(RUSAGE_CHILDREN);
    static const QRegularExpression own(QStringLiteral("^transfer_s ([0-9.]+)"), QRegularExpression::MultilineOption);
    const QRegularExpressionMatch m = own.match(QString::fromLatin1(floor.readAllStandardOutput()));
    if (!m.hasMatch())
        return {};
    return {m.captured(1).toDouble(), {after.cpu - before.cpu, after.faults - before.faults}};
}

int run(const QString &mode, qint64 size, int pairs)
{
    QTemporaryDir docs, nasRoot, local;
    FakeNasDisk disk(nasRoot.path());
    FakeOperator op;
    op.install([&](FakeOperator &o) {
        disk.install(o.control());
        o.setNasFolder(nasRoot.path());
    });
    // Over HTTP both sides send to this receiver in place of the fake transfer server.
    std::unique_ptr<StreamingReceiver> receiver;
    if (mode == QLatin1String("http"))
        receiver = std::make_unique<StreamingReceiver>(nasRoot.path());
    platform::AppPaths::setRoot(docs.path());
    // The app's own settings file too, or it would land in the user's data folder.
    platform::PreferencesStore::instance().setFilePath(docs.filePath(QStringLiteral("preferences.json")));
    platform::Connectivity::instance().setScripted(platform::NetworkType::wifi);
    // Signed in as the app does: the sign-in's login state moves into the session.
    AuthRepository &repo = AuthRepository::instance();
    LoginState &login = repo.beginSignIn();
    login.setAuthInfo(AuthInfo::fromJson(QJsonDocument::fromJson(op.authInfoJson()).toVariant().toMap()).value);
    login.setTransferServerUrl(receiver ? receiver->baseUrl() : op.transfer().baseUrl().toString());
    QDir().mkpath(nasRoot.path() + QStringLiteral("/bench"));
    // Signed in: the upload manager of the rounds.
    auto session = std::make_unique<Session>(repo.takeSignIn(&login));

    const QString source = local.filePath(QStringLiteral("source.bin"));
    if (!makeFile(source, size))
        return fail("cannot write the source file");
    const QByteArray expected = digest(source);

    // Over SMB the manager writes through the plug-in to smbd, whose share is the NAS folder the
    // relay checks; the peer puts the same file into the same share.
    std::unique_ptr<SambaFixture> smb;
    std::unique_ptr<engine::Engine> engine;
    QString peer;
    QStringList peerArgs;
    QString peerTarget;
    // The library floor's arguments, the remote name left blank (SMB only).
    QStringList libraryArgs;
    if (mode == QLatin1String("smb")) {
        smb = std::make_unique<SambaFixture>(nasRoot.path());
        if (!smb->start())
            return fail(qPrintable(smb->errorString()));
        engine = std::make_unique<engine::Engine>();
        DunmoraPlugin::registerWith(engine->registrarFor(QStringLiteral("dunmora")));
        engine->setAppLibraryPath(QStringLiteral(NAS_TEST_ENTRY_LIB));
        if (!engine->run(QStringLiteral("nasHttpTestEntry")))
            return fail(qPrintable(engine->errorString()));
        QCoro::waitFor(session->smb().setConnectConf(
            SMBConnectConf{smb->host(), smb->userName(), smb->password(), QStringLiteral("share")}));
        if (!session->smb().isConnected())
            return fail("no SMB connection");
        const QString auth = local.filePath(QStringLiteral("auth"));
        QFile authFile(auth);
        if (!authFile.open(QIODevice::WriteOnly) ||
            authFile.write(
                QStringLiteral("username = %1\npassword = %2\n").arg(smb->userName(), smb->password()).toUtf8()) < 0)
            return fail("cannot write the credentials");
        authFile.close();
        QFile::setPermissions(auth, QFile::ReadOwner | QFile::WriteOwner);
        peer = QStringLiteral("smbclient");
        peerArgs = {QStringLiteral("//127.0.0.1/share"), QStringLiteral("-p"), QString::number(smb->port()),
                    QStringLiteral("-A"), auth,
                    // The module's SMB client writes in pieces of this size (QzSmbClient's chunk).
                    QStringLiteral("-b"), QString::number(4 * kMiB), QStringLiteral("-c"),
                    QStringLiteral("put \"%1\" bench/peer.bin").arg(source)};
        peerTarget = nasRoot.path() + QStringLiteral("/bench/peer.bin");
        const QString passFile = local.filePath(QStringLiteral("password"));
        QFile pass(passFile);
        if (!pass.open(QIODevice::WriteOnly) || pass.write(smb->password().toUtf8()) < 0)
            return fail("cannot write the password");
        pass.close();
        QFile::setPermissions(passFile, QFile::ReadOwner | QFile::WriteOwner);
        libraryArgs = {QStringLiteral("lib-upload"),
                       QStringLiteral("smb://") + smb->host(),
                       smb->userName(),
                       passFile,
                       source,
                       QString(),
                       QString::number(UploadPieceEntity::kPieceSize)};
    } else {
        peer = QStringLiteral("curl");
        // The whole file as one piece of the same form, streamed from disk by curl.
        peerArgs = {QStringLiteral("-sS"), QStringLiteral("-f"), QStringLiteral("-o"), QStringLiteral("/dev/null"),
                    QStringLiteral("-w"),
                    QStringLiteral("%{time_connect} %{time_pretransfer} %{time_starttransfer} %{time_total}"),
                    // No 100-continue round trip: the floor is the bytes alone.
                    QStringLiteral("-H"), QStringLiteral("Expect:"), QStringLiteral("-F"),
                    QStringLiteral("fileName=peer.bin"), QStringLiteral("-F"), QStringLiteral("directory=/bench"),
                    QStringLiteral("-F"), QStringLiteral("offset=0"), QStringLiteral("-F"),
                    QStringLiteral("content=@%1;type=application/octet-stream").arg(source),
                    receiver->baseUrl() + FakeOperator::kUploadPath + QStringLiteral("?uploadToken=bench")};
        peerTarget = nasRoot.path() + QStringLiteral("/bench/peer.bin");
    }
    // UPLOAD_BENCH_TRACE=1 prints the engine's log lines with their time, to see where a run goes.
    // Each line's own time: the listener hears of it only once the loop turns again.
    const qint64 since = QDateTime::currentMSecsSinceEpoch();
    if (qEnvironmentVariableIsSet("UPLOAD_BENCH_TRACE")) {
        Log::shared().addRecordListener([since](const LogRecord &r) {
            std::fprintf(stderr, "%10.3f %s\n", (r.timeMicros - since * 1000) / 1e3, qPrintable(r.message.left(160)));
        });
    }
    const QByteArray pair = "upload-" + mode.toLatin1();
    std::printf("%lld MiB through the upload manager over %s against %s, %d pairs\n", size / kMiB,
                qPrintable(mode.toUpper()), qPrintable(peer), pairs);
    std::printf(
        "upload-%s times the transfer alone on both sides: the project from its start to the last piece's "
        "answer, %s its whole upload; the project's MD5 check and rename that follow are printed beside it "
        "(check_s), not counted. upload-%s-checked times the whole work on both sides: the project to its "
        "finished row (the NAS's MD5 and the rename included), %s's upload followed by the same MD5 of the stored "
        "file. cpu_ms_mib: the client's CPU per MiB over the line's span (the project's process with the "
        "receiver taken out, so the NAS stand-in's token, MD5 and rename answers stay in, and its own local MD5; "
        "the peer's process from its start, on the checked line with the MD5's); faults: its minor page "
        "faults%s.\n",
        qPrintable(mode), qPrintable(peer), qPrintable(mode), qPrintable(peer),
        receiver ? "; rx_ms_mib: the receiver's CPU per MiB. upload-http-pieces-checked: the same whole work "
                   "against libcurl sending the manager's 2 MiB pieces of the same form one at a time on one "
                   "kept connection, then the same MD5 (pieces_s: its pieces alone; its cpu_ms_mib: this "
                   "thread's)"
                 : "; upload-smb-checked-lib: the same whole work against libsmbclient alone writing the "
                   "manager's 2 MiB pieces, timed by its own clock after its sign-in (transfer_s), then the same "
                   "MD5; its cpu_ms_mib: its process from its start, with the MD5's");
    std::fflush(stdout);
    const bool phases = qEnvironmentVariableIsSet("UPLOAD_BENCH_PHASES");
    const double mib = double(size) / kMiB;
    // Over SMB both peers' clocks start signed in (smbclient's own rate, the floor's own clock): the
    // manager's upload thread signs in with a small upload first, untimed.
    if (smb) {
        const QString warm = local.filePath(QStringLiteral("warm.bin"));
        if (!makeFile(warm, kMiB) ||
            managerUpload(warm, kMiB, QStringLiteral("/bench"), QStringLiteral("warm.bin")).seconds < 0)
            return fail("the manager's first upload failed");
        QFile::remove(nasRoot.path() + QStringLiteral("/bench/warm.bin"));
    }

    // A floor's check after its upload, as the manager's reads the stored file back: the MD5's time
    // and this thread's CPU for it; the bytes are compared and the file removed. Null when it held.
    const auto checkStored = [&](const QString &name, double *md5Seconds, double *md5Cpu) -> const char * {
        const QString target = nasRoot.path() + QStringLiteral("/bench/") + name;
        QElapsedTimer md5Clock;
        md5Clock.start();
        const double md5CpuBegan = threadCpu();
        QFile stored(target);
        QCryptographicHash md5(QCryptographicHash::Md5);
        if (!stored.open(QIODevice::ReadOnly) || !md5.addData(&stored))
            return "cannot read the uploaded file";
        *md5Seconds = md5Clock.nsecsElapsed() / 1e9;
        *md5Cpu = threadCpu() - md5CpuBegan;
        stored.close();
        if (digest(target) != expected)
            return "bytes differ";
        QFile::remove(target);
        return nullptr;
    };

    for (int i = 0; i < pairs; ++i) {
        // Over HTTP the pieces floor goes too; the project first in even pairs, last in odd ones.
        std::vector<Side> sides{Side::project, Side::peer};
        if (receiver)
            sides.push_back(Side::pieces);
        if (!libraryArgs.isEmpty())
            sides.push_back(Side::library);
        if (i % 2 == 1)
            std::reverse(sides.begin(), sides.end());
        for (const Side side : sides) {
            if (side == Side::pieces) {
                const QString name = QStringLiteral("pieces-%1.bin").arg(i);
                receiver->takeSpans();
                const double rxBefore = receiver->cpuSeconds();
                const qint64 floorStartNs = nowNs();
                const PiecesRun floor =
                    piecesFloor(receiver->baseUrl() + FakeOperator::kUploadPath + QStringLiteral("?uploadToken=bench"),
                                source, size, name, QStringLiteral("/bench"));
                if (floor.seconds < 0)
                    return fail("the pieces floor failed");
                double md5Seconds = 0;
                double md5Cpu = 0;
                if (const char *why = checkStored(name, &md5Seconds, &md5Cpu))
                    return fail(why);
                std::printf("sample %s-pieces-checked libcurl+md5 %.6f%s%s\n", pair.constData(),
                            floor.seconds + md5Seconds,
                            figure("cpu_ms_mib", (floor.cpu + md5Cpu) * 1e3 / mib).constData(),
                            figure("pieces_s", floor.seconds, 6).constData());
                if (phases)
                    std::printf("phases %s libcurl-pieces%s\n", pair.constData(),
                                receiverPhases(receiver->takeSpans(), floorStartNs, receiver->cpuSeconds() - rxBefore)
                                    .constData());
                std::fflush(stdout);
                continue;
            }
            if (side == Side::library) {
                const QString name = QStringLiteral("lib-%1.bin").arg(i);
                QStringList args = libraryArgs;
                args[5] = QStringLiteral("bench/") + name;
                const LibraryRun floor = libraryUpload(args);
                if (floor.seconds < 0)
                    return fail("the libsmbclient floor failed");
                double md5Seconds = 0;
                double md5Cpu = 0;
                if (const char *why = checkStored(name, &md5Seconds, &md5Cpu))
                    return fail(why);
                std::printf("sample %s-checked-lib libsmbclient+md5 %.6f%s%s\n", pair.constData(),
                            floor.seconds + md5Seconds,
                            figure("cpu_ms_mib", (floor.used.cpu + md5Cpu) * 1e3 / mib).constData(),
                            figure("transfer_s", floor.seconds, 6).constData());
                std::fflush(stdout);
                continue;
            }
            const bool project = side == Side::project;
            op.transfer().clearRequests();
            const QString name = QStringLiteral("up-%1.bin").arg(i);
            if (receiver)
                receiver->takeSpans();
            const double rxBefore = receiver ? receiver->cpuSeconds() : 0;
            const qint64 peerStartNs = nowNs();
            const PeerRun peerRun = project ? PeerRun{} : runPeer(peer, peerArgs, size);
            const ManagerRun managerRun =
                project ? managerUpload(source, size, QStringLiteral("/bench"), name) : ManagerRun{};
            const double seconds = project ? managerRun.seconds : peerRun.seconds;
            if (seconds < 0)
                return fail(project ? "the manager's upload failed" : "the peer failed");
            const double rxSeconds = receiver ? receiver->cpuSeconds() - rxBefore : 0;
            // Over SMB no piece may have gone to the transfer server.
            if (project && smb && op.transfer().requestCount(FakeOperator::kUploadPath) != 0)
                return fail("the manager uploaded over HTTP");
            const QString target = project ? nasRoot.path() + QStringLiteral("/bench/") + name : peerTarget;
            // The NAS's check of a finished upload: the whole file's MD5, timed for the peer's
            // second line (the manager's time already holds the NAS's own).
            QElapsedTimer md5Clock;
            md5Clock.start();
            const double md5CpuBegan = threadCpu();
            QFile stored(target);
            QCryptographicHash md5(QCryptographicHash::Md5);
            if (!stored.open(QIODevice::ReadOnly) || !md5.addData(&stored))
                return fail("cannot read the uploaded file");
            const double md5Seconds = md5Clock.nsecsElapsed() / 1e9;
            const double md5Cpu = threadCpu() - md5CpuBegan;
            stored.close();
            if (digest(target) != expected)
                return fail("bytes differ");
            QFile::remove(target);

            // The transfer alone: up to the last piece's answer for the project.
            const double transfer = project ? managerRun.piecesSeconds : seconds;
            if (transfer <= 0)
                return fail("the manager's upload gave no end of its pieces");
            QByteArray line = figure("mb_s", size / 1e6 / transfer, 1);
            if (project) {
                line += figure("check_s", managerRun.seconds - managerRun.piecesSeconds, 6);
                line += figure("cpu_ms_mib", (managerRun.atPieces.cpu - rxSeconds) * 1e3 / mib);
                line += figure("faults", double(managerRun.atPieces.faults), 0);
            } else {
                line += figure("cpu_ms_mib", peerRun.used.cpu * 1e3 / mib);
                line += figure("faults", double(peerRun.used.faults), 0);
            }
            if (receiver)
                line += figure("rx_ms_mib", rxSeconds * 1e3 / mib);
            std::printf("sample %s %s %.6f%s\n", pair.constData(), project ? "project" : qPrintable(peer), transfer,
                        line.constData());
            // The whole work: the project to its finished row, the peer's upload and the NAS's MD5.
            const QByteArray checkedPeer = peer.toLatin1() + "+md5";
            const double wholeCpu = project ? managerRun.atEnd.cpu - rxSeconds : peerRun.used.cpu + md5Cpu;
            std::printf("sample %s-checked %s %.6f%s\n", pair.constData(),
                        project ? "project" : checkedPeer.constData(), project ? seconds : seconds + md5Seconds,
                        figure("cpu_ms_mib", wholeCpu * 1e3 / mib).constData());
            // The same whole work against the pieces floor.
            if (project && receiver)
                std::printf("sample %s-pieces-checked project %.6f%s\n", pair.constData(), seconds,
                            figure("cpu_ms_mib", wholeCpu * 1e3 / mib).constData());
            // And against the library's floor.
            if (project && !libraryArgs.isEmpty())
                std::printf("sample %s-checked-lib project %.6f%s\n", pair.constData(), seconds,
                            figure("cpu_ms_mib", wholeCpu * 1e3 / mib).constData());
            if (phases) {
                // Where each side's time went, in ms from its start.
                QByteArray text = "phases " + pair + ' ' + (project ? QByteArray("project") : peer.toLatin1());
                if (project) {
                    text += figure("pieces_end_ms", managerRun.piecesSeconds * 1e3, 2) +
                            figure("md5_asked_ms", managerRun.md5Asked * 1e3, 2) +
                            figure("md5_answered_ms", managerRun.md5Answered * 1e3, 2) +
                            figure("renamed_ms", managerRun.renamed * 1e3, 2) +
                            figure("finished_ms", managerRun.seconds * 1e3, 2);
                } else if (peerRun.connected >= 0) {
                    text += figure("connected_ms", peerRun.connected * 1e3, 2) +
                            figure("sending_ms", peerRun.pretransfer * 1e3, 2) +
                            figure("first_answer_byte_ms", peerRun.firstAnswerByte * 1e3, 2) +
                            figure("total_ms", peerRun.seconds * 1e3, 2) + figure("md5_ms", md5Seconds * 1e3, 2);
                }
                // The peer's receiver times count from its process start, before its own clock.
                if (receiver)
                    text +=
                        receiverPhases(receiver->takeSpans(), project ? managerRun.startNs : peerStartNs, rxSeconds);
                std::printf("%s\n", text.constData());
            }
            std::fflush(stdout);
        }
    }
    if (smb)
        QCoro::waitFor(session->smb().logout());
    session.reset();
    FileTransferDatabase::closeDatabase();
    if (smb) {
        engine.reset();
        smb.reset();
    }
    waitUntil([] { return false; }, 50);
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList a = app.arguments();
    if (a.size() == 4 && (a[1] == QLatin1String("http") || a[1] == QLatin1String("smb")))
        return run(a[1], a[2].toLongLong() * kMiB, a[3].toInt());
    std::fprintf(stderr, "usage: bench_upload http|smb <size MiB> <pairs>\n");
    return 2;
}
