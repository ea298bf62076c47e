/*
 * Runs the asset database against real SQLite files: rows go in through AssetTableOperation on the
 * one database that getInstance() hands out, and are checked by reading them back or by querying
 * the file directly through the fixture. The operations are coroutine tasks queued on the
 * database, so a test can issue several before it awaits one, and closing or deleting the database
 * in between is part of what is tested. A fixed clock makes the stored times exact. The last tests
 * need no file and cover the row record, the companion and the integrity check.
 */
#include "backup_db_fixture.h"

#include <transfer_base/db/transfer_databases.h>
#include <transfer_base/db/asset_table_operation.h>
#include <transfer_base/db/file_assets_database.h>
#include <transfer_base/internal/db/asset_model_companion.h>
#include <transfer_base/internal/db/asset_model_data.h>
#include <transfer_base/internal/db/asset_model_table.h>

#include <QFileInfo>

#include <cmath>

class TestFileAssetsDatabase : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        // The clock is static and one test moves it forward, so it is put back before each test.
        AssetTableOperation::s_clock = [] { return qint64(1700000000123456); };
    }
    // Frees the single database slot even after a failed test, so the next test gets a database of
    // its own. It also runs after tests that opened none, so closing an empty slot has to be
    // allowed.
    void cleanup() { FileAssetsDatabase::closeDatabase(); }
    void freshFileHasSchemaAndRowValues();
    void slotKeepsFirstKeyUntilClosed();
    void duplicatesAndUpdates();
    void resetOfUploadingLeavesOthers();
    void failedBatchStoresNothing();
    void rowsSurviveReopen();
    void closeRunsIssuedStatementsAndDeletionAnswersTheRest();
    void recordMembers();
    void integrityCheck_data();
    void integrityCheck();

private:
    // The signed-in user's records for the suite: what a session would hold.
    TransferDatabases m_records;
};

void TestFileAssetsDatabase::freshFileHasSchemaAndRowValues()
{
    BackupDbFixture fx;
    FileAssetsDatabase *db = FileAssetsDatabase::getInstance(QStringLiteral("+86 138-0000-0001"));
    QVERIFY(db);
    // The key is reduced to digits; nothing is on disk before the first statement.
    QCOMPARE(db->filePath(), fx.dbPath(QStringLiteral("8613800000001")));
    QVERIFY(!QFileInfo::exists(db->filePath()));
    // Only the id, type and status are set, so the other columns show what is stored for absent
    // values.
    UploadAssetFile bare;
    bare.assetId = QStringLiteral("bare");
    bare.fileType = 2;
    // This status is stored as 2. In the row checked at the end the first 2 is the file type and
    // the second, after the empty file name, is the status.
    bare.status = UploadAssetFileStatus::uploadFailed;
    // insertAll answers with the number of rows stored. Being the first statement, it also creates
    // the file that the queries below read.
    QCOMPARE(await(AssetTableOperation::insertAll(db, {bare})).value, std::optional<qint64>(1));

    const QString path = db->filePath();
    QCOMPARE(BackupDbFixture::sqlite(path, QStringLiteral("PRAGMA user_version")), QStringList{"1"});
    // SQLite keeps the WAL mode in the file itself, so a separate connection sees it too.
    QCOMPARE(BackupDbFixture::sqlite(path, QStringLiteral("PRAGMA journal_mode")), QStringList{"wal"});
    // "notnull" is quoted because it is also an SQLite keyword. Every column is expected to end in
    // :1, which means that none accepts NULL.
    const QStringList columns = BackupDbFixture::sqlite(
        path, QStringLiteral("SELECT name || ':' || type || ':' || \"notnull\" FROM pragma_table_info('asset_model')"));
    QCOMPARE(columns,
             (QStringList{"id:INTEGER:1", "asset_id:TEXT:1", "task_id:INTEGER:1", "local_path:TEXT:1",
                          "file_type:INTEGER:1", "file_name:TEXT:1", "status:INTEGER:1", "asset_create_time:REAL:1",
                          "asset_modifyed_time:REAL:1", "insert_time:INTEGER:1", "update_time:INTEGER:1"}));
    // Absent texts and times are stored as "" and 0.0; the task is -1; times in microseconds.
    QCOMPARE(BackupDbFixture::sqlite(path, QStringLiteral("SELECT * FROM asset_model")),
             QStringList{"1|bare|-1||2||2|0.0|0.0|1700000000123456|1700000000123456"});
}

void TestFileAssetsDatabase::slotKeepsFirstKeyUntilClosed()
{
    BackupDbFixture fx;
    // A key without digits gives null and does not occupy the slot, as the next call shows by
    // getting a database for 111.
    QVERIFY(!FileAssetsDatabase::getInstance(QStringLiteral("no digits")));
    FileAssetsDatabase *a = FileAssetsDatabase::getInstance(QStringLiteral("111"));
    // While a database is open, another key is ignored and the same object comes back. Changing
    // the user therefore needs closeDatabase() first.
    QCOMPARE(FileAssetsDatabase::getInstance(QStringLiteral("222")), a);
    QVERIFY(a->filePath().endsWith(QStringLiteral("assets_111.sqlite")));
    FileAssetsDatabase::closeDatabase();
    QVERIFY(FileAssetsDatabase::getInstance(QStringLiteral("222"))
                ->filePath()
                .endsWith(QStringLiteral("assets_222.sqlite")));
}

void TestFileAssetsDatabase::duplicatesAndUpdates()
{
    BackupDbFixture fx;
    FileAssetsDatabase *db = FileAssetsDatabase::getInstance(QStringLiteral("13800000001"));
    // An empty batch is a success with 0 rows, not an error.
    QCOMPARE(await(AssetTableOperation::insertAll(db, {})).value, std::optional<qint64>(0));
    const UploadAssetFile a = BackupDbFixture::asset(QStringLiteral("a"));
    await(AssetTableOperation::insertAll(db, {a}));
    await(AssetTableOperation::insertAll(db, {a, BackupDbFixture::asset(QStringLiteral("b"))}));
    // Moving the clock on lets update_time tell the rows an update touched from the others, while
    // insert_time must stay as it was.
    AssetTableOperation::s_clock = [] { return qint64(1700000009000000); };
    // The same asset recorded twice has two rows, and an update reaches both.
    QCOMPARE(await(AssetTableOperation::updateStatus(db, QStringLiteral("a"), 3)).value, std::optional<qint64>(2));
    // An unknown asset is no error either; the update just reaches 0 rows.
    QCOMPARE(await(AssetTableOperation::updateStatus(db, QStringLiteral("none"), 3)).value, std::optional<qint64>(0));
    const QList<AssetModelData> rows = *await(AssetTableOperation::queryAllAssets(db)).value;
    // "a" was stored twice and "b" once.
    QCOMPARE(rows.size(), 3);
    for (const AssetModelData &row : rows) {
        const bool isA = row.assetId == QLatin1String("a");
        QCOMPARE(row.status, isA ? 3 : 0);
        QCOMPARE(row.updateTime, isA ? 1700000009000000 : 1700000000123456);
        QCOMPARE(row.insertTime, 1700000000123456);
    }
}

void TestFileAssetsDatabase::resetOfUploadingLeavesOthers()
{
    BackupDbFixture fx;
    FileAssetsDatabase *db = FileAssetsDatabase::getInstance(QStringLiteral("13800000001"));
    QList<UploadAssetFile> files;
    // One row for each status from 0 to 4, named after its status, so the result shows at a glance
    // which one changed.
    for (int s = 0; s <= 4; ++s) files << BackupDbFixture::asset(QString::number(s), 0, UploadAssetFileStatus(s));
    files << BackupDbFixture::asset(QStringLiteral("1b"), 0, UploadAssetFileStatus::uploading);
    await(AssetTableOperation::insertAll(db, files));
    // Uploading is status 1, so rows "1" and "1b" go back to 0 and the count is 2.
    QCOMPARE(await(AssetTableOperation::updateAllSyncingAssetsToInit(db)).value, std::optional<qint64>(2));
    QCOMPARE(BackupDbFixture::sqlite(db->filePath(), QStringLiteral("SELECT asset_id || '=' || status FROM "
                                                                    "asset_model ORDER BY id")),
             (QStringList{"0=0", "1=0", "2=2", "3=3", "4=4", "1b=0"}));
}

void TestFileAssetsDatabase::failedBatchStoresNothing()
{
    BackupDbFixture fx;
    FileAssetsDatabase *db = FileAssetsDatabase::getInstance(QStringLiteral("13800000001"));
    // This insert creates the file and its table, without which the trigger below would have
    // nothing to attach to.
    await(AssetTableOperation::insertAll(db, {BackupDbFixture::asset(QStringLiteral("kept"))}));
    // The file refuses one row of the batch (as a full disk or a constraint would).
    BackupDbFixture::sqlite(db->filePath(),
                            QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON asset_model WHEN "
                                           "NEW.asset_id = 'bad' BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    // Closed and opened again, so the batch runs on a database that had the trigger from the
    // moment it was opened.
    FileAssetsDatabase::closeDatabase();
    db = FileAssetsDatabase::getInstance(QStringLiteral("13800000001"));
    // An update issued in the same turn is not taken down with the failed batch.
    QCoro::Task<DbResult<qint64>> update = AssetTableOperation::updateStatus(db, QStringLiteral("kept"), 3);
    // The refused row stands in the middle: "x" is accepted before it, so its absence at the end
    // shows that the batch was undone as a whole.
    const DbResult<qint64> batch = await(AssetTableOperation::insertAll(
        db, {BackupDbFixture::asset(QStringLiteral("x")), BackupDbFixture::asset(QStringLiteral("bad")),
             BackupDbFixture::asset(QStringLiteral("y"))}));
    QVERIFY(!batch.isOk());
    // The message raised in the trigger has to reach the caller in the error text.
    QVERIFY2(batch.error.contains(QStringLiteral("refused")), qPrintable(batch.error));
    QCOMPARE(await(std::move(update)).value, std::optional<qint64>(1));
    QCOMPARE(
        BackupDbFixture::sqlite(db->filePath(), QStringLiteral("SELECT asset_id || '=' || status FROM asset_model")),
        QStringList{"kept=3"});
}

void TestFileAssetsDatabase::closeRunsIssuedStatementsAndDeletionAnswersTheRest()
{
    BackupDbFixture fx;
    // Closed in the turn its statements were issued: they still run, then the object goes.
    QPointer<FileAssetsDatabase> db = FileAssetsDatabase::getInstance(QStringLiteral("13800000001"));
    // Remembered now, because the object is gone by the time the file is checked.
    const QString path = db->filePath();
    // The task is kept and not awaited, so the statement is issued but has not been answered when
    // the database is closed.
    QCoro::Task<DbResult<qint64>> first =
        AssetTableOperation::insertAll(db, {BackupDbFixture::asset(QStringLiteral("a"))});
    QCoro::Task<DbResult<qint64>> second =
        AssetTableOperation::insertAll(db, {BackupDbFixture::asset(QStringLiteral("b"))});
    FileAssetsDatabase::closeDatabase();
    QVERIFY(await(std::move(first)).isOk());
    QVERIFY(await(std::move(second)).isOk());
    // The QPointer turns null when the object is deleted, which happens only some time after the
    // last statement was answered.
    QTRY_VERIFY_WITH_TIMEOUT(!db, 20000);
    QCOMPARE(BackupDbFixture::sqlite(path, QStringLiteral("SELECT asset_id FROM asset_model ORDER BY id")),
             (QStringList{"a", "b"}));

    // Destroyed before its queue ran: every waiter is answered, none is left hanging.
    db = FileAssetsDatabase::getInstance(QStringLiteral("13800000001"));
    QCoro::Task<DbResult<qint64>> pending =
        AssetTableOperation::insertAll(db, {BackupDbFixture::asset(QStringLiteral("c"))});
    // Closing first takes the object out of the slot; deleting it while still registered would
    // leave the slot pointing to a dead object.
    FileAssetsDatabase::closeDatabase();
    delete db.data();
    const DbResult<qint64> dropped = await(std::move(pending));
    QVERIFY(!dropped.isOk());
    QCOMPARE(dropped.error, QStringLiteral("database closed"));
    // Still the two rows from before: "c" was answered with an error and also never written.
    QCOMPARE(BackupDbFixture::sqlite(path, QStringLiteral("SELECT count(*) FROM asset_model")), QStringList{"2"});
}

void TestFileAssetsDatabase::rowsSurviveReopen()
{
    BackupDbFixture fx;
    FileAssetsDatabase *db = FileAssetsDatabase::getInstance(QStringLiteral("13800000001"));
    // 12.5 has an exact binary form, so the value read back can be compared without a tolerance.
    await(AssetTableOperation::insertAll(db, {BackupDbFixture::asset(QStringLiteral("a"), 12.5)}));
    FileAssetsDatabase::closeDatabase();
    db = FileAssetsDatabase::getInstance(QStringLiteral("13800000001"));
    const QList<AssetModelData> rows = *await(AssetTableOperation::queryAllAssets(db)).value;
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows.first().assetCreateTime, 12.5);
    QCOMPARE(rows.first().fileName, QStringLiteral("a.jpg"));
}

void TestFileAssetsDatabase::recordMembers()
{
    AssetModelData a;
    a.id = 7;
    a.assetId = QStringLiteral("x");
    a.fileName = QStringLiteral("x.jpg");
    a.assetCreateTime = 1.5;
    AssetModelData b = a;
    QCOMPARE(a, b);
    QCOMPARE(qHash(a), qHash(b));
    b.updateTime = 1;
    QVERIFY(a != b);
    AssetModelData nan = a;
    // NaN is unequal to itself, and the record's comparison keeps that rule: one NaN field makes a
    // record differ even from its own copy.
    nan.assetModifyedTime = std::nan("");
    QVERIFY(nan != nan);
    QCOMPARE(a.toString(), QStringLiteral("AssetModelData(id: 7, assetId: x, taskId: -1, localPath: , fileType: 0, "
                                          "fileName: x.jpg, status: 0, assetCreateTime: 1.5, assetModifyedTime: 0, "
                                          "insertTime: 0, updateTime: 0)"));
    // One key for each of the table's 11 columns.
    QCOMPARE(a.toJson().keys().size(), 11);
    // The id is left absent on insert, and SQLite assigns it.
    const AssetModelCompanion c = AssetModelCompanion::insert(BackupDbFixture::asset(QStringLiteral("x")), 5);
    QVERIFY(c.toString().startsWith(QStringLiteral("AssetModelCompanion(id: Value.absent(), assetId: Value(x)")));
}

// `dropped` is a column name, whereas `missing` is the field name the error text uses; for the
// modification time the two are spelled differently. An empty `missing` means that the check
// passes.
void TestFileAssetsDatabase::integrityCheck_data()
{
    QTest::addColumn<QString>("dropped");
    QTest::addColumn<bool>("inserting");
    QTest::addColumn<QString>("missing");
    QTest::newRow("insert without status") << "status" << true << "status";
    QTest::newRow("insert without id passes") << "id" << true << "";
    QTest::newRow("update may leave status out") << "status" << false << "";
    QTest::newRow("insert without modification time") << "asset_modifyed_time" << true << "assetModifyedTime";
}

void TestFileAssetsDatabase::integrityCheck()
{
    QFETCH(QString, dropped);
    QFETCH(bool, inserting);
    QFETCH(QString, missing);
    // Starts from a complete companion and takes one value away. There is no branch for "id",
    // since insert() leaves it absent already.
    AssetModelCompanion c = AssetModelCompanion::insert(BackupDbFixture::asset(QStringLiteral("x")), 5);
    if (dropped == QLatin1String("status"))
        c.status = ColumnValue<qint64>::absent();
    else if (dropped == QLatin1String("asset_modifyed_time"))
        c.assetModifyedTime = ColumnValue<double>::absent();
    // A missing value is an error only when inserting; an update may name just the columns it
    // changes.
    const VerificationContext check = AssetModelTable::validateIntegrity(c, inserting);
    QCOMPARE(check.isValid(), missing.isEmpty());
    if (!missing.isEmpty())
        QVERIFY2(check.errorText().contains(missing + QStringLiteral(": missing")), qPrintable(check.errorText()));
}

// No widgets are used, so an application without a GUI is enough to run the event loop.
QTEST_GUILESS_MAIN(TestFileAssetsDatabase)
#include "tst_file_assets_database.moc"
