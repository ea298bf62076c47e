// bench_upload_queue [rounds] [sizes...]
// A pick of N files handed to the upload manager of a signed-in session (fake operator on
// loopback, fresh records each run) against the floor, alternately:
// - project: addUploadFiles of N files from the call until the transfer server has the first
//   piece (the rows stored, the first listed and started); the run then waits for the whole pick
//   to be listed and started. A 2 ms probe timer on the UI thread gives the longest stall over that
//   whole span.
// - floor ("sqlite+post"): the SQLite library storing the same N rows in one transaction into a
//   file made beforehand with the project's pragmas and schema, the lists' indexes included
//   (opened before the span and closed after it, as the project's records are), then one HTTP
//   post of the same piece (the same form) to a loopback receiver, timed until the receiver has it.
// Every file of a pick is the same small local file under its own name, so the first piece is that
// file. Prints "sample" lines for bench/lib/report.py (per size: ratio = floor / project), the
// CPU per queued file of each side, the stall, and "ratio upload-queue-10000-stall" = 50 ms / the
// median stall at 10,000 and at 100,000 (at least 1.0 holds the goal), the heap held per queued file
// once the pick is listed and started and its rows' writes have landed (allocator bytes in use
// against those before the pick) and "ratio upload-queue-100000-memory" = 1 KiB / its median at
// 100,000. Checks: the project's N rows are stored and listed, the floor's file holds N rows, and
// both first pieces carry the file's bytes.

#include "bench/lib/cpu_time.h"
#include "bench/lib/sqlite_peer.h"
#include "bench/lib/transfer_records.h"
#include "tests/support/fake_nas_disk.h"
#include "tests/support/fake_operator.h"

#include <core/logger/log.h>
#include <login/model/auth_info.h>
#include <login/repository/auth_repository.h>
#include <platform/app_paths.h>
#include <platform/connectivity.h>
#include <platform/preferences_store.h>
#include <session/session.h>
#include <transfer_base/db/file_transfer_database.h>
#include <transfer_base/db/transfer_databases.h>
#include <upload/upload_data_source.h>
#include <upload/upload_manager.h>

#include <QCoreApplication>
#include <QCoroTask>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <thread>
#include <vector>

#include <httplib.h>
#include <malloc.h>
#include <sqlite3.h>

using namespace testsupport;

namespace {

constexpr int kProbeMs = 2;
constexpr qint64 kFileBytes = 4096;

qint64 nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void spin(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

bool waitUntil(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        spin(1);
    }
    return true;
}

int fail(const char *what)
{
    std::fprintf(stderr, "bench_upload_queue: %s\n", what);
    return 1;
}

// The floor's receiver: takes the piece form and notes when the first one is whole.
class PieceReceiver
{
public:
    PieceReceiver()
    {
        m_server.Post(FakeOperator::kUploadPath.toStdString(),
                      [this](const httplib::Request &request, httplib::Response &response) {
                          const qint64 at = nowNs();
                          if (request.has_file("content"))
                              m_content = request.get_file_value("content").content;
                          qint64 none = 0;
                          m_firstNs.compare_exchange_strong(none, at);
                          response.set_content(R"({"code":200,"msg":"ok","data":{"result":"successful"}})",
                                               "application/json; charset=utf-8");
                      });
        m_server.set_tcp_nodelay(true);
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        while (!m_server.is_running()) std::this_thread::yield();
    }
    ~PieceReceiver()
    {
        m_server.stop();
        m_thread.join();
    }
    int port() const { return m_port; }
    void reset()
    {
        m_firstNs = 0;
        m_content.clear();
    }
    qint64 firstNs() const { return m_firstNs; }
    const std::string &content() const { return m_content; }

private:
    httplib::Server m_server;
    int m_port = 0;
    std::thread m_thread;
    std::atomic<qint64> m_firstNs{0};
    std::string m_content;
};

struct Run
{
    double seconds = -1;
    double cpuUsPerFile = 0;
    double stallMs = 0;
    double heapBytesPerFile = 0;
};

// Bytes the allocator has handed out and not had back, every arena and mapped block included.
qint64 heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return qint64(info.uordblks + info.hblkhd);
}

// The rows a pick stores, as SQLite keeps them (the column order of the table).
QList<QVariantList> pickRows(const QString &source, int files, qint64 insertTime)
{
    QList<QVariantList> rows;
    rows.reserve(files);
    for (int i = 0; i < files; ++i) {
        rows.append({source, source, kFileBytes, QStringLiteral("jpg"), QStringLiteral("IMG_%1.jpg").arg(i),
                     QStringLiteral("/bench"), 0, QStringLiteral("0"), insertTime + i, 0, QString(), QVariant(), 0});
    }
    return rows;
}

Run floorRun(const QString &folder, const QString &source, int files, PieceReceiver &receiver, QString *error)
{
    Run run;
    const QString file = folder + QStringLiteral("/floor.sqlite");
    QFile::remove(file);
    QFile::remove(file + QStringLiteral("-wal"));
    QFile::remove(file + QStringLiteral("-shm"));
    QFile f(source);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read the source");
        return run;
    }
    const std::string bytes = f.readAll().toStdString();
    receiver.reset();
    benchpeer::SqliteRows table{
        QStringLiteral("upload_model"),
        {QStringLiteral("local_path"), QStringLiteral("uri"), QStringLiteral("file_size"), QStringLiteral("file_type"),
         QStringLiteral("file_name"), QStringLiteral("remote_path"), QStringLiteral("status"), QStringLiteral("pieces"),
         QStringLiteral("insert_time"), QStringLiteral("finish_time"), QStringLiteral("fail_reason"),
         QStringLiteral("asset_id"), QStringLiteral("category")},
        {}};
    // The file is created with its schema before the span and closed after it, as the project's
    // records are open before the pick and stay open; it is the product's whole file.
    sqlite3 *db = benchpeer::sqliteOpenWithSetup(file, benchpeer::transferRecordsSchema(), error);
    if (!db)
        return run;
    const double cpu0 = bench::processCpuSeconds();
    const qint64 start = nowNs();
    // Rows are made inside the timed span, as the project makes its own from the pick.
    table.rows = pickRows(source, files, QDateTime::currentMSecsSinceEpoch() * 1000);
    const bool stored = benchpeer::sqliteInsertRows(db, {table}, error);
    if (!stored) {
        sqlite3_close(db);
        return run;
    }
    httplib::Client client("127.0.0.1", receiver.port());
    httplib::MultipartFormDataItems form = {{"fileName", "IMG_0.jpg", "", ""},
                                            {"directory", "/bench", "", ""},
                                            {"offset", "0", "", ""},
                                            {"content", bytes, "IMG_0.jpg", "application/octet-stream"}};
    const auto answer = client.Post(FakeOperator::kUploadPath.toStdString(), form);
    const double cpu = bench::processCpuSeconds() - cpu0;
    sqlite3_close(db);
    if (!answer || answer->status != 200 || receiver.firstNs() == 0) {
        *error = QStringLiteral("the floor's piece was not taken");
        return run;
    }
    run.seconds = double(receiver.firstNs() - start) / 1e9;
    run.cpuUsPerFile = cpu * 1e6 / files;
    if (receiver.content() != bytes)
        *error = QStringLiteral("the floor's piece differs from the file");
    db = nullptr;
    sqlite3_stmt *count = nullptr;
    if (sqlite3_open(file.toUtf8().constData(), &db) == SQLITE_OK &&
        sqlite3_prepare_v2(db, "SELECT count(*) FROM upload_model", -1, &count, nullptr) == SQLITE_OK &&
        sqlite3_step(count) == SQLITE_ROW && sqlite3_column_int(count, 0) != files)
        *error = QStringLiteral("the floor's file does not hold the pick");
    sqlite3_finalize(count);
    sqlite3_close(db);
    return run;
}

QCoro::Task<> addPick(UploadManager *manager, QList<UploadFileInfo> pick, QList<UploadTaskResult> *results, bool *added)
{
    QCoro::Task<QList<UploadTaskResult>> adding = manager->addUploadFiles(std::move(pick));
    *results = co_await std::move(adding);
    *added = true;
}

Run projectRun(FakeOperator &op, const QString &source, int files, std::atomic<qint64> &firstPieceNs,
               QByteArray *firstPiece, QString *error)
{
    Run run;
    QTemporaryDir docs;
    platform::AppPaths::setRoot(docs.path());
    platform::PreferencesStore::instance().setFilePath(docs.filePath(QStringLiteral("preferences.json")));
    AuthRepository &repo = AuthRepository::instance();
    LoginState &login = repo.beginSignIn();
    login.setAuthInfo(AuthInfo::fromJson(QJsonDocument::fromJson(op.authInfoJson()).toVariant().toMap()).value);
    login.setTransferServerUrl(op.transfer().baseUrl().toString());
    auto session = std::make_unique<Session>(repo.takeSignIn(&login));
    UploadManager &manager = session->uploads();
    // The session has started (records opened, list loaded, its first requests answered) before
    // the pick, as in an app open for a while.
    spin(500);
    QList<UploadFileInfo> pick;
    pick.reserve(files);
    for (int i = 0; i < files; ++i) {
        UploadFileInfo info;
        info.fileName = QStringLiteral("IMG_%1.jpg").arg(i);
        info.remotePath = QStringLiteral("/bench");
        info.localPath = source;
        info.fileSize = kFileBytes;
        pick.append(info);
    }
    op.transfer().clearRequests();
    firstPieceNs = 0;
    const qint64 heapBefore = heapInUse();

    QElapsedTimer probeClock;
    qint64 lastProbe = 0;
    double worstGap = 0;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(kProbeMs);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 now = probeClock.nsecsElapsed();
        if ((now - lastProbe) / 1e6 > 15 && qEnvironmentVariableIsSet("UPLOAD_QUEUE_GAPS")) {
            timespec ts;
            clock_gettime(CLOCK_MONOTONIC, &ts);
            std::fprintf(stderr, "GAP %.2f ms ending at mono %.6f\n", (now - lastProbe) / 1e6,
                         ts.tv_sec + ts.tv_nsec / 1e9);
        }
        if ((now - lastProbe) / 1e6 > worstGap && qEnvironmentVariableIsSet("UPLOAD_QUEUE_TRACE"))
            std::fprintf(stderr, "gap %.2f ms ending at %.3f ms\n", (now - lastProbe) / 1e6, now / 1e6);
        worstGap = std::max(worstGap, (now - lastProbe) / 1e6);
        lastProbe = now;
    });
    bool added = false;
    QList<UploadTaskResult> results;
    if (qEnvironmentVariableIsSet("UPLOAD_QUEUE_TRACE")) {
        const qint64 since = QDateTime::currentMSecsSinceEpoch();
        Log::shared().addRecordListener([since](const LogRecord &r) {
            std::fprintf(stderr, "%10.3f %s\n", (r.timeMicros - since * 1000) / 1e3, qPrintable(r.message.left(120)));
        });
    }
    const double cpu0 = bench::processCpuSeconds();
    probeClock.start();
    probe.start();
    const qint64 start = nowNs();
    QCoro::Task<> task = addPick(&manager, pick, &results, &added);
    // The whole pick is listed and started, and the first piece has arrived.
    const bool done = waitUntil([&] { return added && firstPieceNs.load() != 0; }, 600000);
    probe.stop();
    const double cpu = bench::processCpuSeconds() - cpu0;
    if (!done) {
        *error = QStringLiteral("the pick was not queued, or no piece came");
    } else {
        run.seconds = double(firstPieceNs.load() - start) / 1e9;
        run.cpuUsPerFile = cpu * 1e6 / files;
        run.stallMs = std::max(0.0, worstGap - kProbeMs);
        int ok = 0;
        for (const UploadTaskResult &r : std::as_const(results)) ok += r.success && !r.taskId.isEmpty() ? 1 : 0;
        const UploadDataSource &list = manager.uploadDataSource();
        const qsizetype listed = list.rowCount(UploadFileStatus::uploading) + list.uploadFailedList().size() +
                                 list.uploadSuccessList().size();
        if (ok != files || listed != files)
            *error = QStringLiteral("the pick was not stored and listed whole");
        // What stays held for the queued pick once it is listed and started and its rows' writes
        // have landed (a statement issued now is answered after them): the answers handed to the
        // caller are the caller's, and go first.
        results = {};
        if (FileTransferDatabase *records = session->databases().transfer(repo.signedInMobile()))
            QCoro::waitFor(
                records->submit<int>([](SqliteConnection &) { return 0; }, [](const QString &) { return -1; }));
        run.heapBytesPerFile = double(heapInUse() - heapBefore) / files;
        const QList<RecordedRequest> pieces = op.transfer().requests(FakeOperator::kUploadPath);
        if (pieces.isEmpty()) {
            *error = QStringLiteral("no piece was recorded");
        } else {
            for (const MultipartPart &part : pieces.first().parts)
                if (part.name == QLatin1String("content"))
                    *firstPiece = part.content;
        }
    }
    session.reset();
    FileTransferDatabase::closeDatabase();
    spin(50);
    platform::AppPaths::setRoot({});
    return run;
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
    std::vector<int> sizes;
    for (int i = 2; i < argc; ++i) sizes.push_back(std::max(1, atoi(argv[i])));
    if (sizes.empty())
        sizes = {1000, 10000, 100000};

    QTemporaryDir nasRoot, local;
    FakeNasDisk disk(nasRoot.path());
    FakeOperator op;
    op.install([&](FakeOperator &o) {
        disk.install(o.control());
        o.setNasFolder(nasRoot.path());
    });
    QDir().mkpath(nasRoot.path() + QStringLiteral("/bench"));
    // The first piece of a pick reaching the transfer server, after its token check.
    std::atomic<qint64> firstPieceNs{0};
    op.setRightsGuard([&](FakeOperator::Role role, const RecordedRequest &request) -> std::optional<FakeResponse> {
        if (role == FakeOperator::Role::Transfer && request.path == FakeOperator::kUploadPath) {
            qint64 none = 0;
            firstPieceNs.compare_exchange_strong(none, nowNs());
        }
        return std::nullopt;
    });
    platform::Connectivity::instance().setScripted(platform::NetworkType::wifi);
    PieceReceiver receiver;

    const QString source = local.filePath(QStringLiteral("photo.jpg"));
    QByteArray bytes(kFileBytes, Qt::Uninitialized);
    for (qint64 i = 0; i < kFileBytes; ++i) bytes[i] = char(i * 7 + 3);
    QFile f(source);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != kFileBytes)
        return fail("cannot write the source file");
    f.close();

    std::printf(
        "A pick of N files to the first piece on the wire: the upload manager (rows stored, listed and "
        "started) against the SQLite library storing the same rows in one transaction and one post of the "
        "piece (sqlite+post). cpu_us_file: CPU per file of the pick over the span (the project until its "
        "whole pick is listed and started); stall_ms: the longest the UI thread did not turn meanwhile. "
        "%d rounds.\n",
        rounds);
    std::fflush(stdout);
    std::map<int, std::vector<double>> stalls;
    std::map<int, std::vector<double>> heaps;
    for (int files : sizes) {
        for (int r = 0; r < rounds; ++r) {
            for (int side = 0; side < 2; ++side) {
                const bool project = (side == 0) == (r % 2 == 0);
                QString error;
                Run run;
                QByteArray piece;
                if (project) {
                    run = projectRun(op, source, files, firstPieceNs, &piece, &error);
                    if (error.isEmpty() && piece != bytes)
                        error = QStringLiteral("the project's first piece differs from the file");
                } else {
                    run = floorRun(local.path(), source, files, receiver, &error);
                }
                if (!error.isEmpty() || run.seconds < 0)
                    return fail(qPrintable(error.isEmpty() ? QStringLiteral("no time") : error));
                if (project)
                    stalls[files].push_back(run.stallMs);
                if (project)
                    heaps[files].push_back(run.heapBytesPerFile);
                std::printf("sample upload-queue-%d %s %.6f cpu_us_file=%.2f%s\n", files,
                            project ? "project" : "sqlite+post", run.seconds, run.cpuUsPerFile,
                            project ? qPrintable(QStringLiteral(" stall_ms=%1 heap_b_file=%2")
                                                     .arg(run.stallMs, 0, 'f', 2)
                                                     .arg(run.heapBytesPerFile, 0, 'f', 0))
                                    : "");
                std::fflush(stdout);
            }
        }
    }
    for (auto &[files, values] : stalls) {
        std::sort(values.begin(), values.end());
        const double median = values[values.size() / 2];
        std::printf("stall upload-queue-%d median %.2f ms (goal: at most 50 ms)\n", files, median);
        if (files == 10000 || files == 100000)
            std::printf("ratio upload-queue-%d-stall %.3f\n", files, 50.0 / std::max(median, double(kProbeMs)));
    }
    for (auto &[files, values] : heaps) {
        std::sort(values.begin(), values.end());
        const double median = values[values.size() / 2];
        std::printf("heap upload-queue-%d median %.0f bytes a queued file (goal: at most 1 KiB)\n", files, median);
        if (files == 100000)
            std::printf("ratio upload-queue-100000-memory %.3f\n", 1024.0 / std::max(median, 1.0));
    }
    return 0;
}
