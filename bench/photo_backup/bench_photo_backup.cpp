// Two figures of the photo backup:
// - recording 10,000 library assets through the data source (one batch in one transaction), and
//   the same rows with the sqlite3 tool in one transaction (the floor); project and peer run
//   alternately on fresh files and the two files must hold the same rows. Prints
//   "ratio photo_backup <peer/project>".
// - a scan of an album folder of 10,000 files of which 100 are new to the records: the time from
//   listing the album to having the 100 new assets, printed.

#include <common/db/asset_model_companion.h>
#include <common/db/asset_model_table.h>
#include <common/db/asset_table_operation.h>
#include <common/db/file_assets_database.h>
#include <module/auth/repository/auth_repository.h>
#include <module/auto_backup/auto_asset_data_source.h>
#include <platform/app_paths.h>
#include <platform/photo_library.h>

#include <QCoreApplication>
#include <QCoroTask>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int kAssets = 10000;
constexpr int kNew = 100;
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

QString sqlText(const QVariant &v)
{
    if (v.typeId() == QMetaType::QString)
        return QLatin1Char('\'') + v.toString().replace(QLatin1Char('\''), QStringLiteral("''")) + QLatin1Char('\'');
    if (v.typeId() == QMetaType::Double)
        return QString::number(v.toDouble(), 'g', 17);
    return QString::number(v.toLongLong());
}

QByteArray peerScript()
{
    QString sql = QStringLiteral("PRAGMA journal_mode=WAL;\n") + AssetModelTable::createStatement() +
                  QStringLiteral(";\nPRAGMA user_version=1;\nBEGIN;\n");
    for (int i = 0; i < kAssets; ++i) {
        QStringList names, literals;
        for (const ColumnEntry &e : AssetModelCompanion::insert(asset(i), kNow).toColumns()) {
            names << e.name;
            literals << sqlText(e.value);
        }
        sql += QStringLiteral("INSERT INTO asset_model (%1) VALUES (%2);\n")
                   .arg(names.join(QLatin1Char(',')), literals.join(QLatin1Char(',')));
    }
    sql += QStringLiteral("COMMIT;\n");
    return sql.toUtf8();
}

QByteArray dump(const QString &file)
{
    QProcess tool;
    tool.start(QStringLiteral("sqlite3"), {file, QStringLiteral("SELECT * FROM asset_model ORDER BY id; PRAGMA "
                                                                "user_version;")});
    tool.waitForFinished(-1);
    return tool.readAllStandardOutput();
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    QTemporaryDir dir;
    AuthInfo info;
    info.mobile = QStringLiteral("13800138000");
    AuthRepository::instance().setAuthInfo(info);
    AssetTableOperation::s_clock = [] { return kNow; };
    QList<UploadAssetFile> assets;
    for (int i = 0; i < kAssets; ++i) assets << asset(i);
    const QByteArray script = peerScript();

    std::vector<double> projectMs, peerMs;
    QByteArray projectDump, peerDump;
    for (int round = 0; round < rounds; ++round) {
        const QString peerFile = dir.filePath(QStringLiteral("peer_%1.sqlite").arg(round));
        QElapsedTimer peerTimer;
        peerTimer.start();
        QProcess tool;
        tool.start(QStringLiteral("sqlite3"), {QStringLiteral("-batch"), peerFile});
        tool.write(script);
        tool.closeWriteChannel();
        tool.waitForFinished(-1);
        peerMs.push_back(peerTimer.nsecsElapsed() / 1e6);
        if (tool.exitCode() != 0) {
            std::fprintf(stderr, "sqlite3 failed: %s\n", tool.readAllStandardError().constData());
            return 1;
        }

        platform::AppPaths::setRoot(dir.filePath(QStringLiteral("round%1").arg(round)));
        QElapsedTimer projectTimer;
        projectTimer.start();
        AutoAssetDataSource source;
        QCoro::waitFor(source.initialize());
        QCoro::waitFor(source.addAssets(assets));
        projectMs.push_back(projectTimer.nsecsElapsed() / 1e6);
        const QString projectFile = FileAssetsDatabase::pathForKey(QStringLiteral("13800138000"));
        QCoro::waitFor(source.close());
        QCoreApplication::processEvents();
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
    std::printf("# %d assets recorded, median of %d: project %.1f ms, sqlite3 tool %.1f ms\n", kAssets, rounds, project,
                peer);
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
    AutoAssetDataSource source;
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
