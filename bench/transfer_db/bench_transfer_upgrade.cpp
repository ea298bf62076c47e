// The first start after an update: the user's records as version 2 left them, a million finished
// uploads and a million finished downloads (default), upgraded to the current version (two old
// indexes dropped, the lists' five built) when the lists first read them.
//
// - project: the transfer database on a copy of the file, from the first statements the download
//   lists issue at a start (storage and album: their unfinished rows and finished counts, through
//   the new indexes) until both are answered. A 2 ms probe timer on the UI thread gives the longest
//   stall over that span. (The upload list's start also reads every finished row's asset; the
//   list benchmarks measure it.)
// - floor: the SQLite library running the same upgrade on another copy in this process (the same
//   pragmas, one transaction, the same statements), then the same two list starts.
// Sides alternate; both files must end with the same schema, version and rows. Prints the medians,
// the CPU per row of each side, and "ratio transfer-upgrade-<N>-stall" = 50 ms / the median stall
// (at least 1.0 holds the goal).
//
//   bench_transfer_upgrade [rounds, default 3] [rows per table, default 1000000]

#include "bench/lib/cpu_time.h"

#include <platform/app_paths.h>
#include <transfer_base/db/download_table_operation.h>
#include <transfer_base/db/file_transfer_database.h>
#include <transfer_base/db/transfer_databases.h>

#include <QCoreApplication>
#include <QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

#include <sqlite3.h>

namespace {

constexpr int kProbeMs = 2;
const QString kKey = QStringLiteral("13800138000");

int fail(const QString &why)
{
    std::fprintf(stderr, "bench_transfer_upgrade: %s\n", qPrintable(why));
    return 1;
}

bool exec(sqlite3 *db, const QString &sql, QString *error)
{
    char *message = nullptr;
    if (sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &message) == SQLITE_OK)
        return true;
    *error = sql.left(60) + QStringLiteral(": ") + QString::fromUtf8(message ? message : "failed");
    sqlite3_free(message);
    return false;
}

// The records file as version 2 wrote it: its tables, the indexes its lists read by then, and
// `rows` finished uploads (photos backed up and picked files, most with their asset) and finished
// downloads (to the storage folder and the album), a few dozen of each left unfinished.
bool writeVersion2(const QString &file, int rows, QString *error)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open(file.toUtf8().constData(), &db) != SQLITE_OK) {
        *error = QStringLiteral("cannot make the version 2 file");
        sqlite3_close(db);
        return false;
    }
    const QStringList setup = {
        QStringLiteral("PRAGMA journal_mode=WAL"),
        QStringLiteral("PRAGMA synchronous=OFF"),
        QStringLiteral("CREATE TABLE download_files (id INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, remote_file_name "
                       "TEXT NOT NULL, remote_file_path TEXT NOT NULL, file_size INTEGER NOT NULL, md5 TEXT NOT NULL, "
                       "uuid TEXT NOT NULL, local_file_display_name TEXT NOT NULL, local_file_save_name TEXT NOT "
                       "NULL, download_size INTEGER NOT NULL, status_index INTEGER NOT NULL, finish_time INTEGER "
                       "NULL, status_update_time INTEGER NOT NULL, save_to_album INTEGER NOT NULL CHECK "
                       "(save_to_album IN (0, 1)))"),
        QStringLiteral("CREATE TABLE upload_model (id INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, local_path TEXT NOT "
                       "NULL, uri TEXT NOT NULL, file_size INTEGER NOT NULL, file_type TEXT NOT NULL, file_name TEXT "
                       "NOT NULL, remote_path TEXT NOT NULL, status INTEGER NOT NULL, pieces TEXT NOT NULL, "
                       "insert_time INTEGER NOT NULL, finish_time INTEGER NOT NULL, fail_reason TEXT NOT NULL, "
                       "asset_id TEXT NULL, category INTEGER NOT NULL)"),
        QStringLiteral("CREATE INDEX upload_model_history ON upload_model (status, finish_time, insert_time)"),
        QStringLiteral("CREATE INDEX download_files_history ON download_files (save_to_album, status_index, "
                       "status_update_time)"),
        QStringLiteral("BEGIN")};
    for (const QString &sql : setup)
        if (!exec(db, sql, error)) {
            sqlite3_close(db);
            return false;
        }
    sqlite3_stmt *up = nullptr;
    sqlite3_stmt *down = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO upload_model (local_path, uri, file_size, file_type, file_name, remote_path, "
                       "status, pieces, insert_time, finish_time, fail_reason, asset_id, category) VALUES "
                       "(?, ?, ?, 'jpg', ?, ?, ?, '0', ?, ?, '', ?, ?)",
                       -1, &up, nullptr);
    sqlite3_prepare_v2(db,
                       "INSERT INTO download_files (remote_file_name, remote_file_path, file_size, md5, uuid, "
                       "local_file_display_name, local_file_save_name, download_size, status_index, finish_time, "
                       "status_update_time, save_to_album) VALUES (?, ?, ?, '', ?, ?, ?, ?, ?, ?, ?, ?)",
                       -1, &down, nullptr);
    bool ok = up && down;
    const auto text = [](sqlite3_stmt *s, int at, const QByteArray &value) {
        sqlite3_bind_text(s, at, value.constData(), int(value.size()), SQLITE_TRANSIENT);
    };
    for (int i = 0; ok && i < rows; ++i) {
        // One row in 20,000 is still in progress or failed; the rest is history.
        const bool finished = i % 20000 != 7;
        const QByteArray name = QStringLiteral("IMG_%1.jpg").arg(i, 7, 10, QLatin1Char('0')).toUtf8();
        const QByteArray path = "/var/mobile/Media/DCIM/" + QByteArray::number(100 + i / 1000) + "APPLE/" + name;
        const qint64 size = 1000000 + qint64(i) * 7919 % 4000000;
        const int category = i % 3 == 0 ? 0 : 1;
        text(up, 1, path);
        text(up, 2, path);
        sqlite3_bind_int64(up, 3, size);
        text(up, 4, name);
        text(up, 5, category ? QByteArray("/相册备份") : QByteArray("/我的文件"));
        sqlite3_bind_int(up, 6, finished ? 7 : 4);
        sqlite3_bind_int64(up, 7, 1600000000000000 + qint64(i) * 1000);
        sqlite3_bind_int64(up, 8, finished ? 1600000000000000 + qint64(i) * 1000 + 500 : 0);
        if (i % 10 == 9)
            sqlite3_bind_null(up, 9);
        else
            text(up, 9, "asset-" + QByteArray::number(i));
        sqlite3_bind_int(up, 10, category);
        ok = sqlite3_step(up) == SQLITE_DONE && sqlite3_reset(up) == SQLITE_OK;

        const QByteArray file = QStringLiteral("VID_%1.mp4").arg(i, 7, 10, QLatin1Char('0')).toUtf8();
        text(down, 1, file);
        text(down, 2, "/视频/" + QByteArray::number(i / 500) + "/" + file);
        sqlite3_bind_int64(down, 3, 50000000 + i);
        text(down, 4, QStringLiteral("6f1c2e3a-%1-11ee-8c90-0242ac120002").arg(i, 8, 10, QLatin1Char('0')).toUtf8());
        text(down, 5, file);
        text(down, 6, file);
        sqlite3_bind_int64(down, 7, finished ? 50000000 + i : 0);
        sqlite3_bind_int(down, 8, finished ? 2 : 1);
        if (finished)
            sqlite3_bind_int64(down, 9, 1600000000 + i);
        else
            sqlite3_bind_null(down, 9);
        sqlite3_bind_int64(down, 10, 1600000000 + i);
        sqlite3_bind_int(down, 11, i % 4 == 0 ? 1 : 0);
        ok = ok && sqlite3_step(down) == SQLITE_DONE && sqlite3_reset(down) == SQLITE_OK;
    }
    if (!ok)
        *error = QStringLiteral("cannot write the version 2 rows: ") + QString::fromUtf8(sqlite3_errmsg(db));
    sqlite3_finalize(up);
    sqlite3_finalize(down);
    ok = ok && exec(db, QStringLiteral("COMMIT"), error) &&
         exec(db, QStringLiteral("PRAGMA user_version = 2"), error) &&
         exec(db, QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"), error);
    sqlite3_close(db);
    return ok;
}

// A fresh copy of the version 2 file at `to` (no log beside it).
bool copyOf(const QString &from, const QString &to)
{
    QDir().mkpath(QFileInfo(to).absolutePath());
    for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
        QFile::remove(to + suffix);
    return QFile::copy(from, to);
}

// What the lists' starts answer: the unfinished rows and the finished count of each list.
struct Starts
{
    bool ok = false;
    qint64 storageUnfinished = 0;
    qint64 storageFinished = 0;
    qint64 albumUnfinished = 0;
    qint64 albumFinished = 0;
    bool operator==(const Starts &) const = default;
};

QCoro::Task<Starts> listStarts(FileTransferDatabase *db)
{
    // Issued together, as the two download lists do at a start.
    auto storage = DownloadTableOperation::queryListStart(db, false);
    auto album = DownloadTableOperation::queryListStart(db, true);
    const auto s = co_await std::move(storage);
    const auto a = co_await std::move(album);
    Starts out;
    out.ok = s.isOk() && a.isOk();
    if (!out.ok)
        co_return out;
    out.storageUnfinished = s.value->first.size();
    out.storageFinished = s.value->second;
    out.albumUnfinished = a.value->first.size();
    out.albumFinished = a.value->second;
    co_return out;
}

struct Run
{
    double seconds = -1;
    double cpuSeconds = 0;
    double stallMs = 0;
    Starts starts;
};

Run projectRun(const QString &version2, const QString &root, QString *error)
{
    Run run;
    platform::AppPaths::setRoot(root);
    const QString file = FileTransferDatabase::pathForKey(kKey);
    if (!copyOf(version2, file)) {
        *error = QStringLiteral("cannot copy the version 2 file");
        return run;
    }
    {
        TransferDatabases records;
        FileTransferDatabase *db = FileTransferDatabase::getInstance(kKey);
        QElapsedTimer clock;
        qint64 lastProbe = 0;
        double worstGap = 0;
        QTimer probe;
        probe.setTimerType(Qt::PreciseTimer);
        probe.setInterval(kProbeMs);
        QObject::connect(&probe, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed();
            if ((now - lastProbe) / 1e6 > 20 && qEnvironmentVariableIsSet("TRANSFER_UPGRADE_GAPS"))
                std::fprintf(stderr, "gap %.2f ms ending at %.3f ms\n", (now - lastProbe) / 1e6, now / 1e6);
            worstGap = std::max(worstGap, (now - lastProbe) / 1e6);
            lastProbe = now;
        });
        const double cpu = bench::processCpuSeconds();
        clock.start();
        probe.start();
        run.starts = QCoro::waitFor(listStarts(db));
        run.seconds = clock.nsecsElapsed() / 1e9;
        probe.stop();
        // The last gap, up to the answer, counts too.
        worstGap = std::max(worstGap, (clock.nsecsElapsed() - lastProbe) / 1e6);
        run.cpuSeconds = bench::processCpuSeconds() - cpu;
        run.stallMs = std::max(0.0, worstGap - kProbeMs);
        FileTransferDatabase::closeDatabase();
        // The close lands before the records go.
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    if (!run.starts.ok)
        *error = QStringLiteral("the project's list starts failed");
    platform::AppPaths::setRoot({});
    return run;
}

// One integer answer of `sql`; -1 when it fails.
qint64 scalar(sqlite3 *db, const char *sql)
{
    sqlite3_stmt *s = nullptr;
    qint64 value = -1;
    if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW)
        value = sqlite3_column_int64(s, 0);
    sqlite3_finalize(s);
    return value;
}

// Rows a statement answers, stepped through.
qint64 stepped(sqlite3 *db, const char *sql)
{
    sqlite3_stmt *s = nullptr;
    qint64 rows = 0;
    if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK)
        return -1;
    while (sqlite3_step(s) == SQLITE_ROW) ++rows;
    sqlite3_finalize(s);
    return rows;
}

Run floorRun(const QString &version2, const QString &file, QString *error)
{
    Run run;
    if (!copyOf(version2, file)) {
        *error = QStringLiteral("cannot copy the version 2 file");
        return run;
    }
    QStringList steps = {QStringLiteral("PRAGMA journal_mode=WAL"), QStringLiteral("PRAGMA synchronous=NORMAL"),
                         QStringLiteral("BEGIN IMMEDIATE"), QStringLiteral("DROP INDEX IF EXISTS upload_model_history"),
                         QStringLiteral("DROP INDEX IF EXISTS download_files_history")};
    steps << FileTransferDatabase::listIndexStatements();
    steps << QStringLiteral("PRAGMA user_version = %1").arg(FileTransferDatabase::kSchemaVersion)
          << QStringLiteral("COMMIT");
    QElapsedTimer clock;
    const double cpu = bench::processCpuSeconds();
    clock.start();
    sqlite3 *db = nullptr;
    bool ok = sqlite3_open(file.toUtf8().constData(), &db) == SQLITE_OK;
    for (const QString &sql : std::as_const(steps)) ok = ok && exec(db, sql, error);
    // The same list starts: unfinished rows in list order and the finished counts, through the
    // new indexes.
    if (ok) {
        Starts &s = run.starts;
        s.storageUnfinished = stepped(db,
                                      "SELECT * FROM download_files WHERE save_to_album = 0 AND (status_index >= 2) "
                                      "= 0 ORDER BY status_update_time DESC, id DESC");
        s.storageFinished =
            scalar(db, "SELECT count(*) FROM download_files WHERE save_to_album = 0 AND (status_index >= 2) = 1");
        s.albumUnfinished = stepped(db,
                                    "SELECT * FROM download_files WHERE save_to_album = 1 AND (status_index >= 2) "
                                    "= 0 ORDER BY status_update_time DESC, id DESC");
        s.albumFinished =
            scalar(db, "SELECT count(*) FROM download_files WHERE save_to_album = 1 AND (status_index >= 2) = 1");
        s.ok = true;
    }
    run.seconds = clock.nsecsElapsed() / 1e9;
    run.cpuSeconds = bench::processCpuSeconds() - cpu;
    sqlite3_close(db);
    if (!ok && error->isEmpty())
        *error = QStringLiteral("the floor cannot open its copy");
    return run;
}

// The schema, version and a digest of every row of a records file.
QString fingerprint(const QString &file)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return {};
    }
    QString out;
    sqlite3_stmt *s = nullptr;
    const char *sql =
        "SELECT (SELECT group_concat(name || ':' || sql, ';') FROM (SELECT name, sql FROM sqlite_master "
        "ORDER BY name)) || '|' || (SELECT count(*) || ',' || sum(id) || ',' || total(length(file_name)) || ',' || "
        "sum(status) || ',' || total(finish_time) FROM upload_model) || '|' || (SELECT count(*) || ',' || sum(id) "
        "|| ',' || total(length(uuid)) || ',' || sum(status_index) || ',' || total(finish_time) FROM "
        "download_files)";
    if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW)
        out = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(s, 0)));
    sqlite3_finalize(s);
    out += QStringLiteral("|v%1").arg(scalar(db, "PRAGMA user_version"));
    out += QStringLiteral("|") + QString::number(scalar(db,
                                                        "SELECT count(*) FROM pragma_integrity_check WHERE "
                                                        "integrity_check = 'ok'"));
    sqlite3_close(db);
    return out;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
    const int rows = argc > 2 ? std::max(1, atoi(argv[2])) : 1000000;
    QTemporaryDir dir;
    const QString version2 = dir.filePath(QStringLiteral("version2.sqlite"));
    QString error;
    QElapsedTimer made;
    made.start();
    if (!writeVersion2(version2, rows, &error))
        return fail(error);
    std::printf("# version 2 file of %d uploads and %d downloads (%.0f MiB), made in %.1f s\n", rows, rows,
                QFileInfo(version2).size() / 1048576.0, made.nsecsElapsed() / 1e9);
    std::fflush(stdout);
    std::vector<double> projectSeconds, floorSeconds, projectCpu, floorCpu, stalls;
    for (int round = 0; round < rounds; ++round) {
        Run sides[2];
        for (int side = 0; side < 2; ++side) {
            const bool project = (side == 0) == (round % 2 == 0);
            const QString root = dir.filePath(QStringLiteral("round%1").arg(round));
            Run run = project ? projectRun(version2, root, &error)
                              : floorRun(version2, dir.filePath(QStringLiteral("floor%1.sqlite").arg(round)), &error);
            if (!error.isEmpty())
                return fail(error);
            std::printf(
                "round %d %-7s %.3f s, CPU %.3f s%s\n", round + 1, project ? "project" : "floor", run.seconds,
                run.cpuSeconds,
                project ? qPrintable(QStringLiteral(", longest UI stall %1 ms").arg(run.stallMs, 0, 'f', 2)) : "");
            std::fflush(stdout);
            (project ? projectSeconds : floorSeconds).push_back(run.seconds);
            (project ? projectCpu : floorCpu).push_back(run.cpuSeconds);
            if (project)
                stalls.push_back(run.stallMs);
            sides[project ? 0 : 1] = run;
        }
        if (!(sides[0].starts == sides[1].starts))
            return fail(QStringLiteral("the lists' starts differ from the floor's"));
        const QString projectFile = dir.filePath(QStringLiteral("round%1").arg(round)) +
                                    QStringLiteral("/Documents/Database/transfer_") + kKey + QStringLiteral(".sqlite");
        if (round == 0) {
            const QString a = fingerprint(projectFile);
            const QString b = fingerprint(dir.filePath(QStringLiteral("floor%1.sqlite").arg(round)));
            if (a.isEmpty() || a != b || !a.endsWith(QStringLiteral("|v3|1")))
                return fail(QStringLiteral("the upgraded files differ:\n%1\n%2").arg(a, b));
        }
        QDir(dir.filePath(QStringLiteral("round%1").arg(round))).removeRecursively();
        for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
            QFile::remove(dir.filePath(QStringLiteral("floor%1.sqlite").arg(round)) + suffix);
    }
    const double stall = median(stalls);
    std::printf("# upgrade and download list starts, median of %d: project %.3f s, SQLite library %.3f s\n", rounds,
                median(projectSeconds), median(floorSeconds));
    std::printf("# CPU per row (median): project %.2f us, SQLite library %.2f us\n",
                median(projectCpu) * 1e6 / (2.0 * rows), median(floorCpu) * 1e6 / (2.0 * rows));
    std::printf("# longest UI stall while the file is upgraded (median): %.2f ms (goal: at most 50 ms)\n", stall);
    std::printf("ratio transfer-upgrade-%d-stall %.3f\n", rows, 50.0 / std::max(stall, double(kProbeMs)));
    return 0;
}
