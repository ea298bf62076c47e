// Records 10,000 upload rows and 10,000 download rows through the transfer database, and the same
// rows through the SQLite library in this process (bench/lib/sqlite_peer.h: the same pragmas, tables and
// indexes, one prepared insert per table, one transaction; what a program that only stores the rows would do).
// Project and peer run alternately on fresh files, both timed from opening the file to the last
// row stored; the two files must hold the same rows. Prints "ratio transfer_db <peer/project>"
// (medians). Both sides run on one processor.
//
//   bench_transfer_db [rounds, default 5] [rows per table, default 10000]

#include <platform/app_paths.h>
#include <transfer_base/db/transfer_databases.h>
#include <transfer_base/db/download_table_operation.h>
#include <transfer_base/db/file_transfer_database.h>
#include <transfer_base/db/upload_table_operation.h>
#include <transfer_base/internal/db/download_files_table.h>
#include <transfer_base/internal/db/upload_model_table.h>

#include "bench/lib/one_processor.h"
#include "bench/lib/sqlite_peer.h"
#include "bench/lib/transfer_records.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

#include <sys/resource.h>

namespace {

int kRows = 10000;  // the second argument sets it

UploadModelCompanion uploadRow(int i)
{
    const QString name = QStringLiteral("IMG_%1.jpg").arg(i);
    const QString path = QStringLiteral("/var/mobile/Media/DCIM/100APPLE/") + name;
    const qint64 size = 1000000 + qint64(i) * 7919;
    return UploadModelCompanion::insert(path, path, size, QStringLiteral("jpg"), name, QStringLiteral("/相册备份"), 0,
                                        FileTransferDatabase::piecesForSize(size), 1700000000000000 + i, 0, QString(),
                                        1, QStringLiteral("asset-%1").arg(i));
}

DownloadFilesCompanion downloadRow(int i)
{
    const QString name = QStringLiteral("VID_%1.mp4").arg(i);
    return DownloadFilesCompanion::insert(
        name, QStringLiteral("/视频/") + name, 50000000 + i, QString(),
        QStringLiteral("6f1c2e3a-%1-11ee-8c90-0242ac120002").arg(i, 4, 10, QLatin1Char('0')), name, name, 0, 0,
        QDateTime::fromSecsSinceEpoch(1700000000 + i), i % 2 == 0);
}

// The same rows for the library floor, converted as the tables store them.
QList<benchpeer::SqliteRows> peerRows()
{
    benchpeer::SqliteRows uploads{QStringLiteral("upload_model"), {}, {}};
    benchpeer::SqliteRows downloads{QStringLiteral("download_files"), {}, {}};
    auto append = [](benchpeer::SqliteRows &into, const QList<TableColumn> &columns, const ColumnMap &values) {
        QVariantList row;
        for (const ColumnEntry &e : values) {
            const auto column =
                std::find_if(columns.begin(), columns.end(), [&](const TableColumn &c) { return c.name == e.name; });
            if (into.rows.isEmpty())
                into.columns << e.name;
            row << column->toSql(e.value);
        }
        into.rows << row;
    };
    for (int i = 0; i < kRows; ++i) append(uploads, UploadModelTable::columns(), uploadRow(i).toColumns());
    for (int i = 0; i < kRows; ++i) append(downloads, DownloadFilesTable::columns(), downloadRow(i).toColumns());
    return {uploads, downloads};
}

double cpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + t.tv_nsec / 1e9;
}

// Minor page faults of the process so far: on a virtual machine each costs tens of microseconds,
// which instruction counts do not show.
double pageFaults()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_minflt);
}

QByteArray dump(const QString &file)
{
    QProcess tool;
    tool.start(QStringLiteral("sqlite3"),
               {file, QStringLiteral("SELECT * FROM upload_model ORDER BY id; SELECT * FROM download_files ORDER BY "
                                     "id; PRAGMA user_version;")});
    tool.waitForFinished(-1);
    return tool.readAllStandardOutput();
}

// Issued as a caller recording many rows does: every insert at once, then the answers. The rows
// are made before the clock starts, as the floor's are.
QCoro::Task<int> recordThroughProject(FileTransferDatabase *db, const QList<UploadModelCompanion> &uploads,
                                      const QList<DownloadFilesCompanion> &downloads)
{
    std::vector<QCoro::Task<qint64>> pending;
    pending.reserve(uploads.size() + downloads.size());
    for (const UploadModelCompanion &row : uploads) pending.push_back(UploadTableOperation::insert(db, row));
    for (const DownloadFilesCompanion &row : downloads)
        pending.push_back(DownloadTableOperation::addDownloadFile(db, row));
    int failures = 0;
    for (auto &task : pending)
        if (co_await std::move(task) < 0)
            ++failures;
    co_return failures;
}

}  // namespace

int main(int argc, char **argv)
{
    // The project records on its database thread, the floor on this one: both on one processor.
    bench::holdToOneProcessor();
    QCoreApplication app(argc, argv);
    // The signed-in user's records, as a session holds them.
    TransferDatabases records;
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    kRows = argc > 2 ? std::max(1, atoi(argv[2])) : kRows;
    QTemporaryDir dir;
    const QList<benchpeer::SqliteRows> rows = peerRows();
    QList<UploadModelCompanion> uploads;
    QList<DownloadFilesCompanion> downloads;
    for (int i = 0; i < kRows; ++i) {
        uploads << uploadRow(i);
        downloads << downloadRow(i);
    }
    // The same file the product makes.
    const QStringList setup = benchpeer::transferRecordsSchema();
    std::vector<double> projectMs, peerMs, projectCpu, peerCpu, projectFaults, peerFaults;
    QByteArray projectDump, peerDump;
    for (int round = 0; round < rounds; ++round) {
        // Peer: the library, one transaction, on a fresh file; it goes first in odd rounds.
        const QString peerFile = dir.filePath(QStringLiteral("peer_%1.sqlite").arg(round));
        const bool peerFirst = round % 2 == 1;
        const auto runPeer = [&] {
            QString error;
            const double faults = pageFaults();
            const double cpu = cpuSeconds();
            const double seconds = benchpeer::sqliteBulkInsert(peerFile, setup, rows, &error);
            if (seconds < 0)
                std::fprintf(stderr, "the library floor failed: %s\n", qPrintable(error));
            peerMs.push_back(seconds * 1e3);
            peerCpu.push_back(cpuSeconds() - cpu);
            peerFaults.push_back(pageFaults() - faults);
            return seconds >= 0;
        };
        if (peerFirst && !runPeer())
            return 1;

        // Project: the same rows through the transfer database, on a fresh file.
        platform::AppPaths::setRoot(dir.filePath(QStringLiteral("round%1").arg(round)));
        QElapsedTimer projectTimer;
        const double faults = pageFaults();
        const double cpu = cpuSeconds();
        projectTimer.start();
        FileTransferDatabase *db = FileTransferDatabase::getInstance(QStringLiteral("13800138000"));
        const int failures = QCoro::waitFor(recordThroughProject(db, uploads, downloads));
        projectMs.push_back(projectTimer.nsecsElapsed() / 1e6);
        const QString projectFile = db->filePath();
        // Its close counts in its processor time, as the library's sqlite3_close counts in the peer's.
        FileTransferDatabase::closeDatabase();
        QCoreApplication::processEvents();
        projectCpu.push_back(cpuSeconds() - cpu);
        projectFaults.push_back(pageFaults() - faults);
        if (!peerFirst && !runPeer())
            return 1;
        if (failures) {
            std::fprintf(stderr, "%d inserts failed\n", failures);
            return 1;
        }
        if (round == 0) {
            projectDump = dump(projectFile);
            peerDump = dump(peerFile);
        }
    }
    if (projectDump.isEmpty() || projectDump != peerDump) {
        std::fprintf(stderr, "the two files hold different rows\n");
        return 1;
    }
    std::sort(projectMs.begin(), projectMs.end());
    std::sort(peerMs.begin(), peerMs.end());
    const double project = projectMs[projectMs.size() / 2];
    const double peer = peerMs[peerMs.size() / 2];
    std::printf("# %d upload + %d download rows, median of %d: project %.1f ms, SQLite library %.1f ms\n", kRows, kRows,
                rounds, project, peer);
    std::sort(projectCpu.begin(), projectCpu.end());
    std::sort(peerCpu.begin(), peerCpu.end());
    std::printf("# CPU per row (median): project %.2f us, SQLite library %.2f us (each with its close)\n",
                projectCpu[projectCpu.size() / 2] * 1e6 / (2 * kRows), peerCpu[peerCpu.size() / 2] * 1e6 / (2 * kRows));
    std::sort(projectFaults.begin(), projectFaults.end());
    std::sort(peerFaults.begin(), peerFaults.end());
    std::printf("# page faults per round (median): project %.0f, SQLite library %.0f\n",
                projectFaults[projectFaults.size() / 2], peerFaults[peerFaults.size() / 2]);
    std::printf("ratio transfer_db %.3f\n", peer / project);
    return 0;
}
