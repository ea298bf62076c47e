// Two figures of the photo backup:
// - recording 10,000 library assets through the data source (one batch in one transaction), and
//   the same rows through the SQLite library in this process (bench/lib/sqlite_peer.h: the same
//   pragmas, one prepared insert, one transaction; what a program that only stores the rows would
//   do); project and peer run alternately on fresh files, both timed from opening the file to the
//   last row stored, and the two files must hold the same rows. Prints
//   "ratio photo_backup <peer/project>" (medians). Both sides run on one processor.
// - a scan of an album folder of 10,000 files of which 100 are new to the records: the time from
//   listing the album to having the 100 new assets, printed.

#include <backup/internal/auto_asset_data_source.h>
#include <login/repository/auth_repository.h>
#include <platform/app_paths.h>
#include <platform/photo_library.h>
#include <transfer_base/db/transfer_databases.h>
#include <transfer_base/db/asset_table_operation.h>
#include <transfer_base/db/file_assets_database.h>
#include <transfer_base/internal/db/asset_model_companion.h>
#include <transfer_base/internal/db/asset_model_table.h>

#include "bench/lib/one_processor.h"
#include "bench/lib/sqlite_peer.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QDateTime>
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

int kAssets = 10000;  // the second argument sets it
int kNew = 100;
constexpr qint64 kNow = 1700000000000000;

UploadAssetFile asset(int i)
{
    UploadAssetFile f;
    const QString name = QStringLiteral("IMG_%1.JPG").arg(i, 5, 10, QLatin1Char('0'));
    f.assetId = platform::PhotoLibrary::idFor(name, 1000 + i, 1600000000000 + qint64(i) * 1000);
    f.fileName = name;
    f.localPath = name;
    f.fileType = i % 10 ? 1 : 2;
    f.assetCreateTime = 1600000000 + i;
    f.assetModifyedTime = 1600000000 + i;
    return f;
}

// The same rows for the library floor, as the data source would store them.
benchpeer::SqliteRows peerRows()
{
    benchpeer::SqliteRows rows;
    rows.table = QStringLiteral("asset_model");
    for (int i = 0; i < kAssets; ++i) {
        QVariantList values;
        for (const ColumnEntry &e : AssetModelCompanion::insert(asset(i), kNow).toColumns()) {
            if (i == 0)
                rows.columns << e.name;
            values << e.value;
        }
        rows.rows << values;
    }
    return rows;
}

QByteArray dump(const QString &file)
{
    QProcess tool;
    tool.start(QStringLiteral("sqlite3"), {file, QStringLiteral("SELECT * FROM asset_model ORDER BY id; PRAGMA "
                                                                "user_version;")});
    tool.waitForFinished(-1);
    return tool.readAllStandardOutput();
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

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char **argv)
{
    // The project records on its database thread, the floor on this one: both on one processor.
    bench::holdToOneProcessor();
    QCoreApplication app(argc, argv);
    // The signed-in user's records, as a session holds them.
    const auto records = std::make_shared<TransferDatabases>();
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    kAssets = argc > 2 ? std::max(100, atoi(argv[2])) : kAssets;
    kNew = kAssets / 100;
    QTemporaryDir dir;
    AuthInfo info;
    info.mobile = QStringLiteral("13800138000");
    AuthRepository::instance().setAuthInfo(info);
    AssetTableOperation::s_clock = [] { return kNow; };
    QList<UploadAssetFile> assets;
    for (int i = 0; i < kAssets; ++i) assets << asset(i);
    // Each side's input for every round is made here, before any clock: the project's lists (each
    // round's is taken by the data source) and the floor's rows, alike in how recently they were
    // touched.
    const benchpeer::SqliteRows rows = peerRows();
    std::vector<QList<UploadAssetFile>> batches(size_t(rounds), assets);
    for (QList<UploadAssetFile> &b : batches) b.detach();
    const QStringList setup = {AssetModelTable::createStatement(), QStringLiteral("PRAGMA user_version=1")};

    std::vector<double> projectMs, peerMs, projectCpu, peerCpu, projectFaults, peerFaults;
    QByteArray projectDump, peerDump;
    for (int round = 0; round < rounds; ++round) {
        const QString peerFile = dir.filePath(QStringLiteral("peer_%1.sqlite").arg(round));
        const bool peerFirst = round % 2 == 1;
        const auto runPeer = [&] {
            QString error;
            double cpuEnd = 0, faultsEnd = 0;
            const double faults = pageFaults();
            const double cpu = cpuSeconds();
            // CPU and faults up to the commit, the moment its clock stops, as the project's stop at its
            // last answer: closing (the WAL checkpoint) is left out of both.
            const double seconds = benchpeer::sqliteBulkInsert(peerFile, setup, {rows}, &error, [&] {
                cpuEnd = cpuSeconds();
                faultsEnd = pageFaults();
            });
            if (seconds < 0)
                std::fprintf(stderr, "the library floor failed: %s\n", qPrintable(error));
            peerMs.push_back(seconds * 1e3);
            peerCpu.push_back(cpuEnd - cpu);
            peerFaults.push_back(faultsEnd - faults);
            return seconds >= 0;
        };
        if (peerFirst && !runPeer())
            return 1;

        platform::AppPaths::setRoot(dir.filePath(QStringLiteral("round%1").arg(round)));
        // The backup hands over the list its scan made.
        QList<UploadAssetFile> batch = std::move(batches[size_t(round)]);
        QElapsedTimer projectTimer;
        const double faults = pageFaults();
        const double cpu = cpuSeconds();
        projectTimer.start();
        AutoAssetDataSource source(&AuthRepository::instance().current(), records);
        QCoro::waitFor(source.initialize());
        QCoro::waitFor(source.addAssets(std::move(batch)));
        projectMs.push_back(projectTimer.nsecsElapsed() / 1e6);
        projectCpu.push_back(cpuSeconds() - cpu);
        projectFaults.push_back(pageFaults() - faults);
        const QString projectFile = FileAssetsDatabase::pathForKey(QStringLiteral("13800138000"));
        QCoro::waitFor(source.close());
        QCoreApplication::processEvents();
        if (!peerFirst && !runPeer())
            return 1;
        if (round == 0) {
            projectDump = dump(projectFile);
            peerDump = dump(peerFile);
        }
    }
    if (projectDump.isEmpty() || projectDump != peerDump) {
        std::fprintf(stderr, "the two files hold different rows\n");
        return 1;
    }
    const double project = median(projectMs);
    const double peer = median(peerMs);
    std::printf("# %d assets recorded, median of %d: project %.1f ms, SQLite library %.1f ms\n", kAssets, rounds,
                project, peer);
    std::printf("# CPU per row (median): project %.2f us, SQLite library %.2f us (closing left out of both)\n",
                median(projectCpu) * 1e6 / kAssets, median(peerCpu) * 1e6 / kAssets);
    std::printf("# page faults per round (median): project %.0f, SQLite library %.0f\n", median(projectFaults),
                median(peerFaults));
    std::printf("ratio photo_backup %.3f\n", peer / project);

    // The scan: an album of 10,000 files, 9,900 of them known to the records.
    const QString album = dir.filePath(QStringLiteral("album"));
    QDir().mkpath(album);
    platform::PhotoLibrary::instance().setFolder(album);
    const QDateTime base = QDateTime::fromSecsSinceEpoch(1600000000);
    for (int i = 0; i < kAssets; ++i) {
        QFile f(album + QStringLiteral("/IMG_%1.JPG").arg(i, 5, 10, QLatin1Char('0')));
        f.open(QIODevice::WriteOnly);
        f.write(QByteArray(16, char('a' + i % 26)));
        f.setFileTime(base.addSecs(i), QFileDevice::FileModificationTime);
    }
    QList<UploadAssetFile> known;
    for (const platform::PhotoAsset &a : platform::PhotoLibrary::instance().assets(platform::PhotoLibrary::common)) {
        UploadAssetFile f;
        f.assetId = a.id;
        f.fileName = a.title;
        f.assetCreateTime = a.createTime;
        known << f;
    }
    std::sort(known.begin(), known.end(),
              [](const UploadAssetFile &a, const UploadAssetFile &b) { return a.fileName < b.fileName; });
    known = known.mid(0, kAssets - kNew);
    platform::AppPaths::setRoot(dir.filePath(QStringLiteral("scan")));
    AutoAssetDataSource source(&AuthRepository::instance().current(), records);
    QCoro::waitFor(source.initialize());
    QCoro::waitFor(source.addAssets(known));
    std::vector<double> scanMs;
    int found = 0;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        found = 0;
        for (const platform::PhotoAsset &a : platform::PhotoLibrary::instance().assets(platform::PhotoLibrary::common))
            if (!source.isKnown(a.id))
                ++found;
        scanMs.push_back(timer.nsecsElapsed() / 1e6);
    }
    if (found != kNew) {
        std::fprintf(stderr, "the scan found %d new assets, not %d\n", found, kNew);
        return 1;
    }
    std::printf("# scan of an album of %d assets, %d new: %.1f ms (median of %d)\n", kAssets, kNew, median(scanMs),
                rounds);
    QCoro::waitFor(source.close());
    return 0;
}
