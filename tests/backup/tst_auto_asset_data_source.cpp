/*
 * Drives an AutoAssetDataSource through the life of a photo record and checks both its in-memory
 * lists and the rows in the user's SQLite file. Each test builds the fixture first, since that
 * sets the documents folder and the signed-in mobile, then the source, and awaits initialize()
 * before adding or uploading. The stored status numbers seen here are 0 waiting, 1 uploading, 2
 * failed, 3 synced and 4 deleted. Status changes go to the database without being awaited, so
 * statusOf() passes through the database queue before the sqlite3 tool reads the file.
 */
#include "backup_db_fixture.h"

#include <backup/internal/auto_asset_data_source.h>
#include <transfer_base/db/transfer_databases.h>
#include <transfer_base/db/asset_table_operation.h>
#include <transfer_base/db/file_assets_database.h>

#include <QPointer>
#include <QSignalSpy>

#include <memory>

namespace {

// Keeps the order of the list, so comparing the result checks order as well as content.
QStringList ids(const QList<UploadAssetFile> &files)
{
    QStringList out;
    for (const UploadAssetFile &f : files) out << f.assetId;
    return out;
}

// Reads the file of the default mobile, whoever is signed in. group_concat makes a duplicate
// visible: two waiting rows for one id give "0,0" instead of "0". With no row the answer is an
// empty string.
QString statusOf(const BackupDbFixture &fx, const QString &id)
{
    // Statements are issued without waiting; a round trip of the queue lets them land first.
    FileAssetsDatabase *db = FileAssetsDatabase::getInstance(QStringLiteral("13800000001"));
    await(AssetTableOperation::queryAllAssets(db));
    return BackupDbFixture::sqlite(fx.dbPath(), QStringLiteral("SELECT group_concat(status) FROM asset_model WHERE "
                                                               "asset_id = '%1'")
                                                    .arg(id))
        .value(0);
}

}  // namespace

// Qt Test runs the private slots in declaration order; waitingNewestFirst_data is not a test
// itself but supplies the rows for waitingNewestFirst.
class TestAutoAssetDataSource : public QObject
{
    Q_OBJECT

private slots:
    // Runs after each test and each data row, when the test's local source and fixture are already
    // gone. Nearly every test signs in the same mobile over a fresh temporary folder, so the
    // shared database must not stay open from one to the next.
    void cleanup() { FileAssetsDatabase::closeDatabase(); }
    void loadsRowsByStatusOnce();
    void batchIsTheOldestHundred();
    void addAssetsKnowsEachAssetOnce();
    void newAssetsAmongKnownKeepTheirOrder();
    void waitingNewestFirst_data();
    void waitingNewestFirst();
    void deletedRecordLeavesTheOthersWhole();
    void nasFileCountsOnlyWithSameSize();
    void deleteKeepsBackedUpAssets();
    void failedAssetsRetryAndCount();
    void cancelWithoutDatabase();
    void closeThenNextUserLoadsOwnRows();
    void sourceOutlivingItsRecordsLeavesTheNextOnes();

private:
    // The signed-in user's records for the suite: what a session would hold.
    std::shared_ptr<TransferDatabases> m_records = std::make_shared<TransferDatabases>();
};

// The rows are written before the source exists, so whatever it reports must have come from the
// file through initialize().
void TestAutoAssetDataSource::loadsRowsByStatusOnce()
{
    BackupDbFixture fx;
    FileAssetsDatabase *db = FileAssetsDatabase::getInstance(QStringLiteral("13800000001"));
    QList<UploadAssetFile> rows;
    // The number serves as id, creation time and status at once: s0 waits, s1 is uploading, s2
    // failed, s3 is synced and s4 is deleted.
    for (int s = 0; s <= 4; ++s)
        rows << BackupDbFixture::asset(QStringLiteral("s%1").arg(s), s, UploadAssetFileStatus(s));
    await(AssetTableOperation::insertAll(db, rows));

    AutoAssetDataSource source(&AuthRepository::instance().current(), m_records);
    QVERIFY(await(source.initialize()));
    // A second call must succeed too, yet add nothing: the counts below would double if the rows
    // were loaded again.
    QVERIFY(await(source.initialize()));
    const BackupProgress p = source.progress();
    QCOMPARE(p.waiting, 1);
    QCOMPARE(p.uploading, 1);
    QCOMPARE(p.failed, 1);
    QCOMPARE(p.synced, 1);
    QCOMPARE(p.total, 4);  // the dropped one is known but not counted
    QVERIFY(source.isKnown(QStringLiteral("s4")));
    QCOMPARE(ids(source.syncingAssets()), QStringList{"s1"});
    // All five rows are held, one more than progress().total, because s4 stays known without being
    // counted.
    QCOMPARE(source.allAssets().size(), 5);
}

// With 250 assets created at times 1 to 250, the first batch must be a100 down to a1. This fixes
// both the batch limit and the order inside a batch.
void TestAutoAssetDataSource::batchIsTheOldestHundred()
{
    BackupDbFixture fx;
    AutoAssetDataSource source(&AuthRepository::instance().current(), m_records);
    await(source.initialize());
    QList<UploadAssetFile> files;
    for (int i = 1; i <= 250; ++i) files << BackupDbFixture::asset(QStringLiteral("a%1").arg(i), i);
    await(source.addAssets(files));
    const QList<UploadAssetFile> batch = source.getUnSyncedOrderByCreateTime();
    QCOMPARE(batch.size(), 100);
    // Newest first overall; the batch is the 100 oldest, newest of them first.
    QCOMPARE(batch.first().assetId, QStringLiteral("a100"));
    QCOMPARE(batch.last().assetId, QStringLiteral("a1"));
    // Marking the batch as uploading takes it out of the waiting list, so the next call offers
    // a200 down to a101.
    source.uploadFiles(batch);
    QCOMPARE(source.getUnSyncedOrderByCreateTime().first().assetId, QStringLiteral("a200"));
    QCOMPARE(statusOf(fx, QStringLiteral("a1")), QStringLiteral("1"));
    // An asset outside the batch keeps its waiting status in the file.
    QCOMPARE(statusOf(fx, QStringLiteral("a250")), QStringLiteral("0"));
}

// Covers a duplicate inside one list, the same asset in a later list, and a repeated upload call;
// each must leave one record and one row.
void TestAutoAssetDataSource::addAssetsKnowsEachAssetOnce()
{
    BackupDbFixture fx;
    AutoAssetDataSource source(&AuthRepository::instance().current(), m_records);
    await(source.initialize());
    const UploadAssetFile a = BackupDbFixture::asset(QStringLiteral("a"), 1);
    await(source.addAssets({a, a}));
    await(source.addAssets({a}));
    source.uploadFiles({a});
    source.uploadFiles({a});
    QCOMPARE(source.progress().uploading, 1);
    QCOMPARE(source.progress().waiting, 0);
    // No queue round trip is needed here: the adds were awaited, and an upload status still on its
    // way does not change the number of rows.
    QCOMPARE(BackupDbFixture::sqlite(fx.dbPath(), QStringLiteral("SELECT count(*) FROM asset_model")),
             QStringList{"1"});
}

void TestAutoAssetDataSource::newAssetsAmongKnownKeepTheirOrder()
{
    BackupDbFixture fx;
    AutoAssetDataSource source(&AuthRepository::instance().current(), m_records);
    await(source.initialize());
    await(source.addAssets({BackupDbFixture::asset(QStringLiteral("b"), 2)}));
    using S = UploadAssetFileStatus;
    // Known ones before, between and after the new ones; the caller keeps its list.
    const QList<UploadAssetFile> offered = {
        BackupDbFixture::asset(QStringLiteral("b"), 2), BackupDbFixture::asset(QStringLiteral("a"), 1, S::uploadFailed),
        BackupDbFixture::asset(QStringLiteral("b"), 2), BackupDbFixture::asset(QStringLiteral("c"), 3, S::uploadFailed),
        BackupDbFixture::asset(QStringLiteral("a"), 1)};
    // QList shares its data until one copy is written to, so the statuses further down are
    // compared with constants, not with this copy.
    const QList<UploadAssetFile> kept = offered;
    await(source.addAssets(offered));
    // Ordering by row id shows the order of insertion. b keeps its first row, while a and c follow
    // as offered. Both were offered as uploadFailed but are stored as 0, so a newly added asset
    // starts out waiting whatever status the caller gave it.
    QCOMPARE(BackupDbFixture::sqlite(fx.dbPath(), QStringLiteral("SELECT asset_id, status, asset_create_time FROM "
                                                                 "asset_model ORDER BY id")),
             (QStringList{"b|0|2.0", "a|0|1.0", "c|0|3.0"}));
    QCOMPARE(ids(source.allAssets()), (QStringList{"b", "a", "c"}));
    QCOMPARE(ids(offered), ids(kept));
    QCOMPARE(offered.at(1).status, S::uploadFailed);
    QCOMPARE(offered.at(3).status, S::uploadFailed);
}

void TestAutoAssetDataSource::waitingNewestFirst_data()
{
    // Batches of "id:created" added one after the other; the waiting list, newest first, ties in
    // the order they came.
    QTest::addColumn<QList<QStringList>>("batches");
    // The expected ids, in the order getUnSyncedOrderByCreateTime() must return them.
    QTest::addColumn<QStringList>("waiting");
    QTest::newRow("oldest first") << QList<QStringList>{{"a:1", "b:2", "c:3"}} << QStringList{"c", "b", "a"};
    QTest::newRow("newest first") << QList<QStringList>{{"c:3", "b:2", "a:1"}} << QStringList{"c", "b", "a"};
    // Simply reversing a rising list would give d, c, b, a. As b and c share time 2 and b came
    // first, b must stay ahead of c.
    QTest::newRow("rising with a tie") << QList<QStringList>{{"a:1", "b:2", "c:2", "d:3"}}
                                       << QStringList{"d", "b", "c", "a"};
    QTest::newRow("falling with a tie") << QList<QStringList>{{"d:3", "b:2", "c:2", "a:1"}}
                                        << QStringList{"d", "b", "c", "a"};
    QTest::newRow("all alike") << QList<QStringList>{{"a:5", "b:5", "c:5"}} << QStringList{"a", "b", "c"};
    QTest::newRow("mixed") << QList<QStringList>{{"b:2", "d:4", "a:1", "e:5", "c:3"}}
                           << QStringList{"e", "d", "c", "b", "a"};
    // "n:" carries no time at all, which must sort behind even the oldest known time.
    QTest::newRow("absent time last") << QList<QStringList>{{"n:", "a:1", "b:2"}} << QStringList{"b", "a", "n"};
    // The second batch has to be merged in, not put in front or behind: b:2 lands between a:1 and
    // c:3, and d:4 between c:3 and e:5.
    QTest::newRow("second batch among the first") << QList<QStringList>{{"a:1", "c:3", "e:5"}, {"b:2", "f:6", "d:4"}}
                                                  << QStringList{"f", "e", "d", "c", "b", "a"};
    QTest::newRow("second batch older") << QList<QStringList>{{"c:3", "d:4"}, {"a:1", "b:2"}}
                                        << QStringList{"d", "c", "b", "a"};
}

void TestAutoAssetDataSource::waitingNewestFirst()
{
    QFETCH(QList<QStringList>, batches);
    QFETCH(QStringList, waiting);
    BackupDbFixture fx;
    AutoAssetDataSource source(&AuthRepository::instance().current(), m_records);
    await(source.initialize());
    for (const QStringList &batch : batches) {
        QList<UploadAssetFile> files;
        for (const QString &item : batch) {
            // split() keeps empty parts, so "n:" yields "n" and "", and at(1) is valid for it too.
            const QStringList parts = item.split(QLatin1Char(':'));
            UploadAssetFile f = BackupDbFixture::asset(parts.at(0));
            // Replaces the 0 that asset() filled in; an absent time is a different case from time
            // 0.
            f.assetCreateTime = parts.at(1).isEmpty() ? std::nullopt : std::optional<double>(parts.at(1).toDouble());
            files << f;
        }
        await(source.addAssets(files));
    }
    // Each data row has far fewer than 100 assets, so a single batch shows the whole waiting list.
    QCOMPARE(ids(source.getUnSyncedOrderByCreateTime()), waiting);
}

// Deleting a record must not disturb its neighbours, neither while their rows are being written
// nor afterwards. The file names are checked because they would show a record mixed up with
// another.
void TestAutoAssetDataSource::deletedRecordLeavesTheOthersWhole()
{
    BackupDbFixture fx;
    AutoAssetDataSource source(&AuthRepository::instance().current(), m_records);
    await(source.initialize());
    QList<UploadAssetFile> files;
    // The size is read before the append, so a to d get creation times 1 to 4.
    for (const QString &id : {"a", "b", "c", "d"}) files << BackupDbFixture::asset(id, files.size() + 1);
    // The first one goes while its row is still being written: the write keeps the list it was given.
    QCoro::Task<> adding = source.addAssets(files);
    // The result 1 stands for the one row marked as deleted. The add has been started but not yet
    // awaited at this point.
    QCOMPARE(await(source.deleteUploadAssetFile(files.at(0))), std::optional<qint64>(1));
    // Only after this wait are all four rows sure to be in the file.
    await(std::move(adding));
    // Deletion keeps the row of a and sets its status to 4; only the record in memory goes away.
    QCOMPARE(BackupDbFixture::sqlite(fx.dbPath(), QStringLiteral("SELECT asset_id || '=' || status || '=' || "
                                                                 "file_name FROM asset_model ORDER BY id")),
             (QStringList{"a=4=a.jpg", "b=0=b.jpg", "c=0=c.jpg", "d=0=d.jpg"}));
    QVERIFY(!source.record(QStringLiteral("a")));
    QCOMPARE(ids(source.allAssets()), (QStringList{"b", "c", "d"}));
    for (const UploadAssetFile &f : source.allAssets()) QCOMPARE(*f.fileName, f.assetId + QStringLiteral(".jpg"));
    // A failed one keeps its record when it leaves the library; the others keep theirs.
    source.uploadFiles({files.at(1)});
    // Leaves b failed and c waiting, the two cases that the deletions below treat differently.
    source.syncFailedFile(QStringLiteral("b"));
    await(source.deleteUploadAssetFile(files.at(2)));
    await(source.deleteUploadAssetFile(files.at(1)));
    QCOMPARE(source.record(QStringLiteral("b"))->fileName, QStringLiteral("b.jpg"));
    QVERIFY(!source.record(QStringLiteral("c")));
    QCOMPARE(source.record(QStringLiteral("d"))->fileName, QStringLiteral("d.jpg"));
    await(source.resumeDeletedAssets(files.at(0)));
    // a returns as a waiting asset with its creation time 1 and so sorts behind d with 4. b is
    // failed and therefore not offered.
    QCOMPARE(ids(source.getUnSyncedOrderByCreateTime()), (QStringList{"d", "a"}));
    QCOMPARE(source.record(QStringLiteral("a"))->status, UploadAssetFileStatus::idle);
    // b, d and the resumed a count; c is gone.
    QCOMPARE(source.progress().total, 3);
}

void TestAutoAssetDataSource::nasFileCountsOnlyWithSameSize()
{
    BackupDbFixture fx;
    AutoAssetDataSource source(&AuthRepository::instance().current(), m_records);
    await(source.initialize());
    // Tells the source what the NAS folder holds, as name and size, before the assets are added,
    // so that addAssets() can match against it.
    source.updateFilesRemoteSynced({{QStringLiteral("IMG_1.jpg"), 100}});
    UploadAssetFile same = BackupDbFixture::asset(QStringLiteral("same"));
    same.fileName = QStringLiteral("IMG_1.jpg");
    same.fileSize = 100;
    // A later photo under a name the NAS folder already has is a different photo.
    UploadAssetFile later = BackupDbFixture::asset(QStringLiteral("later"));
    later.fileName = QStringLiteral("IMG_1.jpg");
    later.fileSize = 250;
    await(source.addAssets({same, later}));
    // Name and size 100 both match, so it counts as synced without any upload. later shares the
    // name but has 250 bytes and must wait.
    QVERIFY(source.isSynced(QStringLiteral("same")));
    QCOMPARE(ids(source.getUnSyncedOrderByCreateTime()), QStringList{"later"});
    QCOMPARE(statusOf(fx, QStringLiteral("same")), QStringLiteral("3"));
    QCOMPARE(statusOf(fx, QStringLiteral("later")), QStringLiteral("0"));
}

// What deletion does depends on the status: a synced asset is left alone, while one still
// uploading is dropped and marked.
void TestAutoAssetDataSource::deleteKeepsBackedUpAssets()
{
    BackupDbFixture fx;
    AutoAssetDataSource source(&AuthRepository::instance().current(), m_records);
    await(source.initialize());
    const UploadAssetFile done = BackupDbFixture::asset(QStringLiteral("done"));
    const UploadAssetFile gone = BackupDbFixture::asset(QStringLiteral("gone"));
    await(source.addAssets({done, gone}));
    source.uploadFiles({done, gone});
    source.syncedFile(QStringLiteral("done"));
    // The empty optional means nothing was deleted; the row of done keeps status 3 below.
    QCOMPARE(await(source.deleteUploadAssetFile(done)), std::optional<qint64>());
    QCOMPARE(await(source.deleteUploadAssetFile(gone)), std::optional<qint64>(1));
    QVERIFY(!source.isKnown(QStringLiteral("gone")));
    // gone was uploading when it was deleted, so it must leave the uploading list as well as the
    // known ones.
    QVERIFY(!source.isSyncing(QStringLiteral("gone")));
    QCOMPARE(statusOf(fx, QStringLiteral("done")), QStringLiteral("3"));
    QCOMPARE(statusOf(fx, QStringLiteral("gone")), QStringLiteral("4"));
    // Back in the library: it waits again.
    await(source.resumeDeletedAssets(gone));
    QCOMPARE(ids(source.getUnSyncedOrderByCreateTime()), QStringList{"gone"});
    QCOMPARE(statusOf(fx, QStringLiteral("gone")), QStringLiteral("0"));
}

// Follows one asset from upload to failure, retry and success.
void TestAutoAssetDataSource::failedAssetsRetryAndCount()
{
    BackupDbFixture fx;
    AutoAssetDataSource source(&AuthRepository::instance().current(), m_records);
    await(source.initialize());
    const UploadAssetFile a = BackupDbFixture::asset(QStringLiteral("a"));
    await(source.addAssets({a}));
    source.uploadFiles({a});
    source.syncFailedFile(QStringLiteral("a"));
    // Counted as failed, and not offered again within the pass.
    QCOMPARE(source.progress().failed, 1);
    // If a failed asset stayed in the waiting list, the same pass would pick it up again and
    // again.
    QVERIFY(source.getUnSyncedOrderByCreateTime().isEmpty());
    QCOMPARE(statusOf(fx, QStringLiteral("a")), QStringLiteral("2"));
    // The next pass offers it again.
    source.retryFailedFiles();
    QCOMPARE(ids(source.getUnSyncedOrderByCreateTime()), QStringList{"a"});
    QCOMPARE(source.progress().failed, 0);
    source.uploadFiles({a});
    source.syncedFile(QStringLiteral("a"));
    QCOMPARE(source.progress().synced, 1);
    // The retry moves the existing record between states, so the total stays 1 rather than
    // counting each attempt.
    QCOMPARE(source.progress().total, 1);
}

// A mobile without digits gets no database file. The source must still initialize and keep its
// lists in memory.
void TestAutoAssetDataSource::cancelWithoutDatabase()
{
    BackupDbFixture fx(QStringLiteral("no digits"));
    AutoAssetDataSource source(&AuthRepository::instance().current(), m_records);
    QVERIFY(await(source.initialize()));
    const UploadAssetFile a = BackupDbFixture::asset(QStringLiteral("a"));
    await(source.addAssets({a}));
    source.uploadFiles({a});
    // -1 tells that there was no database to update, yet the uploading asset is put back among the
    // waiting ones.
    QCOMPARE(await(source.cancelAllFiles()), qint64(-1));
    QCOMPARE(ids(source.getUnSyncedOrderByCreateTime()), QStringList{"a"});
    // Not even the folder may be created for such a user.
    QVERIFY(!QFileInfo::exists(platform::AppPaths::documentsDir() + QStringLiteral("/Database")));
}

// One source serves two users in turn, with close() between them; neither the lists nor the files
// may mix.
void TestAutoAssetDataSource::closeThenNextUserLoadsOwnRows()
{
    BackupDbFixture fx;
    AutoAssetDataSource source(&AuthRepository::instance().current(), m_records);
    await(source.initialize());
    await(source.addAssets({BackupDbFixture::asset(QStringLiteral("first-user"))}));
    source.uploadFiles({BackupDbFixture::asset(QStringLiteral("first-user"))});
    // One uploading row was set back to waiting, which the last check finds in the file as
    // first-user=0.
    QCOMPARE(await(source.cancelAllFiles()), qint64(1));
    await(source.close());
    QCOMPARE(source.progress().total, 0);

    BackupDbFixture::signIn(QStringLiteral("13900000002"));
    QVERIFY(await(source.initialize()));
    // The second user's file is new, so a count above 0 would be a leftover from the first user.
    QCOMPARE(source.progress().total, 0);
    await(source.addAssets({BackupDbFixture::asset(QStringLiteral("second-user"))}));
    QCOMPARE(BackupDbFixture::sqlite(fx.dbPath(QStringLiteral("13900000002")),
                                     QStringLiteral("SELECT asset_id FROM asset_model")),
             QStringList{"second-user"});
    // Reads the first user's file again to show that the second user's asset was not written
    // there.
    QCOMPARE(BackupDbFixture::sqlite(fx.dbPath(), QStringLiteral("SELECT asset_id || '=' || status FROM asset_model")),
             QStringList{"first-user=0"});
}

// A list that outlives its session's records (it goes through the event loop after the next user
// signed in) neither closes nor opens the next user's file.
void TestAutoAssetDataSource::sourceOutlivingItsRecordsLeavesTheNextOnes()
{
    BackupDbFixture fx;
    auto first = std::make_shared<TransferDatabases>();
    // Held by pointer so that the test can destroy the source at a chosen moment, after the next
    // records are open.
    auto source = std::make_unique<AutoAssetDataSource>(&AuthRepository::instance().current(), first);
    QVERIFY(await(source->initialize()));
    // Gives up the test's reference to the first records while the source still exists.
    first.reset();

    const auto next = std::make_shared<TransferDatabases>();
    // QPointer turns null when the database object is destroyed, so a close followed by a
    // reopening could not pass as the same object, even at the same address.
    const QPointer<FileAssetsDatabase> open = next->assets(QStringLiteral("13900000002"));
    QVERIFY(open);
    source.reset();
    // assets() must hand back the very object opened before the old source was destroyed.
    QCOMPARE(next->assets(QStringLiteral("13900000002")), open.data());
}

// Creates a QCoreApplication without a GUI, which gives the awaited tasks an event loop. The moc
// include after it is needed because the Q_OBJECT class is declared in a source file.
QTEST_GUILESS_MAIN(TestAutoAssetDataSource)
#include "tst_auto_asset_data_source.moc"
