// The transfer database on real files, checked with the sqlite3 command-line tool.

#include "tests/support/test_login.h"
#include "tests/transfer/transfer_fixture.h"

#include <core/logger/log.h>
#include <login/repository/auth_repository.h>
#include <transfer_base/db/transfer_databases.h>
#include <transfer_base/db/download_table_operation.h>
#include <transfer_base/db/file_transfer_database.h>
#include <transfer_base/db/upload_table_operation.h>
#include <download/download_data_source.h>
#include <upload/upload_data_source.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <ctime>
#include <tuple>
#include <vector>

namespace {

using UOp = UploadTableOperation;
using DOp = DownloadTableOperation;

// The parameters are ordered by how often a case varies them, not as the columns are: status,
// category, insert time, finish time. Status 7 makes a finished row and category 2 a chat-file
// row, which the visible list leaves out. The local path also fills the uri column, so an update
// that changes only local_path can be told apart afterwards.
UploadModelCompanion upload(const QString &name, qint64 status = 0, qint64 category = 0, qint64 insertTime = 1,
                            qint64 finishTime = 0, const QString &localPath = QStringLiteral("/l/a"))
{
    return UploadModelCompanion::insert(localPath, localPath, 10, QStringLiteral("jpg"), name, QStringLiteral("/up"),
                                        status, QStringLiteral("0"), insertTime, finishTime, QString(), category,
                                        QStringLiteral(""));
}

// One display name yields every text that identifies the row: a.jpg gives /nas/a.jpg and
// uuid-a.jpg. The row starts unfinished, with nothing downloaded and no finish time, which is
// stored as NULL. Cases that need a finished row set statusIndex to 2 afterwards.
DownloadFilesCompanion download(const QString &display, bool album, qint64 updateSecs)
{
    return DownloadFilesCompanion::insert(display, QStringLiteral("/nas/") + display, 100, QString(),
                                          QStringLiteral("uuid-") + display, display, display, 0, 0,
                                          QDateTime::fromSecsSinceEpoch(updateSecs), album);
}

template <typename T>
T wait(QCoro::Task<T> task)
{
    // Turns the event loop until the task ends, so other statements already issued make progress
    // meanwhile. The task is moved in and used up: each one can be waited for once, which is why
    // stored tasks are passed with std::move.
    return QCoro::waitFor(std::move(task));
}

// Runs with TZ set to `zone`, then puts the process's zone back.
class ZoneFor
{
public:
    // The old value is read before the body overwrites it. Whether TZ was set is kept separately,
    // because an unset variable and an empty one read the same through qgetenv but mean different
    // zones.
    explicit ZoneFor(const QByteArray &zone) : m_had(qEnvironmentVariableIsSet("TZ")), m_old(qgetenv("TZ"))
    {
        qputenv("TZ", zone);
        // The C library keeps the zone it last read; tzset makes it take up the changed variable
        // before any time is converted.
        tzset();
    }
    ~ZoneFor()
    {
        // A variable that was not set before is removed again, not set to nothing, so the process
        // falls back to the system's zone as it did before the case.
        if (m_had)
            qputenv("TZ", m_old);
        else
            qunsetenv("TZ");
        tzset();
    }

private:
    bool m_had;
    QByteArray m_old;
};

// A time of the table, made local only once the test's zone is set: an instant, or wall-clock
// fields read in the zone.
struct GivenTime
{
    bool wall = false;
    // For wall-clock entries this is only a carrier of date and time fields. UTC has no skipped or
    // repeated hours, so any reading of the clock can be kept in it unchanged until local() reads
    // the same fields in the test's zone.
    QDateTime utc;
    // The wall branch reuses the fields, the other converts the instant. With Berlin set, the wall
    // time 2026-03-29 03:00:00 becomes instant 1774746000, just after the clock has jumped from
    // 02:00; an instant given with at() keeps its value and only changes how it is shown.
    QDateTime local() const { return wall ? QDateTime(utc.date(), utc.time(), Qt::LocalTime) : utc.toLocalTime(); }
};

// Stores one download row per time, all issued in one turn (one batch), and answers the
// status-update seconds as stored, in order.
QList<qint64> storedSeconds(FileTransferDatabase *db, const QString &file, const QList<QDateTime> &times)
{
    std::vector<QCoro::Task<qint64>> pending;
    for (qsizetype i = 0; i < times.size(); ++i) {
        DownloadFilesCompanion row = download(QString::number(i), false, 0);
        // Replaces the placeholder second 0 that the helper was given with the QDateTime under
        // test, so the conversion to seconds is done by the database code and not by the helper.
        row.statusUpdateTime = times.at(i);
        pending.push_back(DownloadTableOperation::addDownloadFile(db, row));
    }
    // Waiting starts only after all rows were issued; waiting inside the first loop would give
    // each time a batch of its own, and effects of one time on the next within a batch would go
    // unseen.
    for (auto &task : pending) wait(std::move(task));
    QProcess tool;
    // Read by a separate program, so the answer is what is in the file and not what the code under
    // test would convert back. The query takes the whole table: a second call on the same database
    // also returns the rows of the first.
    tool.start(QStringLiteral("sqlite3"), {file, QStringLiteral("SELECT status_update_time FROM download_files "
                                                                "ORDER BY id")});
    tool.waitForFinished(-1);
    QList<qint64> out;
    // The output ends with a newline, so the split leaves an empty last piece, which would
    // otherwise be counted as second 0.
    for (const QByteArray &line : tool.readAllStandardOutput().split('\n'))
        if (!line.isEmpty())
            out << line.toLongLong();
    return out;
}

QByteArray digestOf(const QString &file)
{
    QFile f(file);
    // An unreadable file gives an empty digest. The hash serves only to compare one file before
    // and after, and it covers the main database file, not a write-ahead log beside it.
    return f.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(f.readAll(), QCryptographicHash::Md5) : QByteArray();
}

// The severe lines the logger records while it lives (listeners run on the logger's thread).
class SevereLines
{
public:
    SevereLines()
    {
        // The listener is called with the object's address until the destructor removes it by this
        // id, so the object must be created before the action whose lines are wanted: earlier
        // lines are not replayed.
        m_id = Log::shared().addRecordListener([this](const LogRecord &r) {
            if (r.level != LogLevel::Severe)
                return;
            // Held because the list is appended to on the logger's thread while contains() reads
            // it on the test's thread.
            QMutexLocker lock(&m_mutex);
            m_lines << r.message;
        });
    }
    ~SevereLines() { Log::shared().removeRecordListener(m_id); }
    bool contains(const QString &text) const
    {
        // Logging is asynchronous to the test, so the text is polled for up to 10 seconds and the
        // call returns at the first match. The lock is taken anew in each poll, which lets the
        // logger add lines between two looks.
        return QTest::qWaitFor(
            [&] {
                QMutexLocker lock(&m_mutex);
                return std::any_of(m_lines.cbegin(), m_lines.cend(),
                                   [&](const QString &l) { return l.contains(text); });
            },
            10000);
    }

private:
    int m_id = 0;
    mutable QMutex m_mutex;
    QStringList m_lines;
};

// Makes the file unwritable even for root (immutable flag), or by its mode for anyone else;
// false when neither holds here. The destructor gives the file back.
class ReadOnlyFile
{
public:
    explicit ReadOnlyFile(QString path) : m_path(std::move(path))
    {
        // The mode comes first and is then tried out, since root can write regardless of it. Only
        // if the file still opens for writing is the immutable flag attempted, and m_immutable
        // records whether that worked, so the destructor undoes just what was done.
        QFile::setPermissions(m_path, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
        if (writable())
            m_immutable = QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), m_path}) == 0;
    }
    ~ReadOnlyFile()
    {
        // The flag has to go before the permissions are restored: an immutable file refuses a
        // change of its mode too, and the fixture could then not remove it.
        if (m_immutable)
            QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), m_path});
        QFile::setPermissions(m_path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    bool writable() const
    {
        QFile f(m_path);
        // An actual attempt to open, since the permission bits do not tell what root may do.
        // ReadWrite neither truncates nor writes, so trying leaves the contents as they are.
        return f.open(QIODevice::ReadWrite);
    }

private:
    QString m_path;
    bool m_immutable = false;
};

}  // namespace

// QTest columns store their values in QVariant, which has to know the type. The data function
// below uses it inside a QList.
Q_DECLARE_METATYPE(GivenTime)

class TestFileTransferDatabase : public QObject
{
    Q_OBJECT
private slots:
    void createsSchemaVersion3();
    void historyWalksPastManySteps();
    void oneInstanceUntilClosed();
    void rowsIssuedBeforeACloseAreReadAfterIt();
    void keyMadeSafe_data();
    void keyMadeSafe();
    void upgradesVersion1KeepingRows();
    void upgradesVersion2ToTheListIndexes();
    void listQueriesReadThroughTheirIndex_data();
    void listQueriesReadThroughTheirIndex();
    void historyWindowsAreReadByKey_data();
    void historyWindowsAreReadByKey();
    void aFailedWindowIsReadAgainWhenShown();
    void piecesOfNewRecord_data();
    void piecesOfNewRecord();
    void uploadOperations();
    void uploadQueries();
    void downloadOperations();
    void localTimesStoredAsTheirInstant_data();
    void localTimesStoredAsTheirInstant();
    void zoneChangeSeenByTheNextBatch();
    void idsAreNeverReused();
    void rowsOfEveryShapeKeepTheirValues();
    void statementsInOneTurnShareATransaction();
    void manyStatementsInOneTurnLetTheLoopTurn();
    void batchOffTheThreadKeepsIssueOrder();
    void theLogIsCheckpointedAsItGrows();
    void downloadHistoryIsReadAWindowAtATime();
    void aWindowReadsEveryStoredValueAsTheWholeListDoes();
    void listStatementsArePreparedOnce();
    void openFailureIsEachStatementsFailure();
    void failedUpgradeIsEveryWaitingStatementsFailure();
    void unusableFileIsReadNeverWritten_data();
    void unusableFileIsReadNeverWritten();

private:
    // The signed-in user's records for the suite: what a session would hold.
    std::shared_ptr<TransferDatabases> m_records = std::make_shared<TransferDatabases>();
};

// Follows one file from the first call to a second start. The file appears with the first
// statement, and its version, journal mode and CREATE TABLE texts are then read with the
// command-line tool. The schema texts are compared whole, so even a change of spacing or column
// order in the code that creates them fails here.
void TestFileTransferDatabase::createsSchemaVersion3()
{
    TransferDbFixture fx;
    FileTransferDatabase *db = FileTransferDatabase::getInstance(QStringLiteral("13800138000"));
    QVERIFY(db);
    const QString file = fx.path(QStringLiteral("13800138000"));
    QCOMPARE(db->filePath(), file);
    // The instance knows its path at once but opens nothing until a statement needs it, so asking
    // for one costs no disk access and leaves no empty file behind.
    QVERIFY2(!QFile::exists(file), "getInstance alone must not touch the file");
    QCOMPARE(wait(UOp::insert(db, upload(QStringLiteral("a.jpg")))), 1);
    QVERIFY(file.endsWith(QStringLiteral("/Documents/Database/transfer_13800138000.sqlite")));
    QCOMPARE(sqliteTool(file, QStringLiteral("PRAGMA user_version")), QStringLiteral("3"));
    QCOMPARE(sqliteTool(file, QStringLiteral("PRAGMA journal_mode")), QStringLiteral("wal"));
    QCOMPARE(sqliteTool(file, QStringLiteral("SELECT sql FROM sqlite_master WHERE name='upload_model'")),
             QStringLiteral("CREATE TABLE upload_model (id INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, local_path "
                            "TEXT NOT NULL, uri TEXT NOT NULL, file_size INTEGER NOT NULL, file_type TEXT NOT NULL, "
                            "file_name TEXT NOT NULL, remote_path TEXT NOT NULL, status INTEGER NOT NULL, pieces TEXT "
                            "NOT NULL, insert_time INTEGER NOT NULL, finish_time INTEGER NOT NULL, fail_reason TEXT "
                            "NOT NULL, asset_id TEXT NULL, category INTEGER NOT NULL)"));
    QCOMPARE(sqliteTool(file, QStringLiteral("SELECT sql FROM sqlite_master WHERE name='download_files'")),
             QStringLiteral("CREATE TABLE download_files (id INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, "
                            "remote_file_name TEXT NOT NULL, remote_file_path TEXT NOT NULL, file_size INTEGER NOT "
                            "NULL, md5 TEXT NOT NULL, uuid TEXT NOT NULL, local_file_display_name TEXT NOT NULL, "
                            "local_file_save_name TEXT NOT NULL, download_size INTEGER NOT NULL, status_index INTEGER "
                            "NOT NULL, finish_time INTEGER NULL, status_update_time INTEGER NOT NULL, save_to_album "
                            "INTEGER NOT NULL CHECK (save_to_album IN (0, 1)))"));

    // A second start opens the same file without changing it.
    FileTransferDatabase::closeDatabase();
    // Reopening must find version 3 and leave the tables alone. The one row from before the close
    // shows that they were not created afresh.
    db = FileTransferDatabase::getInstance(QStringLiteral("13800138000"));
    const auto rows = wait(UOp::queryAllUploadDatasGet(db));
    QVERIFY(rows.isOk());
    QCOMPARE(rows.value->size(), 1);
    QCOMPARE(sqliteTool(file, QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type='table' AND name IN "
                                             "('upload_model','download_files')")),
             QStringLiteral("2"));
}

void TestFileTransferDatabase::historyWalksPastManySteps()
{
    // A jump far from both ends walks the keys of the rows between in several statements: the
    // window it reads must be the one at its place, toward either end.
    TransferDbFixture fx;
    FileTransferDatabase *db = FileTransferDatabase::getInstance(QStringLiteral("13800138012"));
    constexpr int kRows = 9000;
    QList<UploadModelCompanion> uploads;
    // Finish times rise with the index, so the newest-first order is simply the reverse of
    // insertion and the expected name at any place can be computed without sorting.
    for (int i = 0; i < kRows; ++i) uploads << upload(QStringLiteral("u%1").arg(i), 7, 0, i, 100000 + i);
    QCOMPARE(wait(UOp::insertAll(db, uploads)).size(), kRows);
    // Newest first: place p holds u<kRows - 1 - p>.
    const auto fromTop = wait(UOp::queryFinishedListRows(db, HistorySeek{HistorySeek::Toward::End, {}, 8200, 2}));
    // Skipping 8200 rows from the top of 9000 gives places 8200 and 8201, which are u799 and u798.
    QVERIFY(fromTop.isOk() && fromTop.value->size() == 2);
    QCOMPARE(fromTop.value->at(0).fileName, QStringLiteral("u%1").arg(kRows - 1 - 8200));
    QCOMPARE(fromTop.value->at(1).fileName, QStringLiteral("u%1").arg(kRows - 1 - 8201));
    const auto fromBottom = wait(UOp::queryFinishedListRows(db, HistorySeek{HistorySeek::Toward::Start, {}, 4100, 2}));
    QVERIFY(fromBottom.isOk() && fromBottom.value->size() == 2);
    // Reading toward the start counts the 4100 skipped rows from the bottom, u0 to u4099. The two
    // rows read are u4100 and u4101, and they come back in list order, so the newer u4101 stands
    // first although it was met last.
    QCOMPARE(fromBottom.value->at(0).fileName, QStringLiteral("u%1").arg(4101));
    QCOMPARE(fromBottom.value->at(1).fileName, QStringLiteral("u%1").arg(4100));
}

void TestFileTransferDatabase::oneInstanceUntilClosed()
{
    TransferDbFixture fx;
    FileTransferDatabase *first = FileTransferDatabase::getInstance(QStringLiteral("111"));
    // While an instance is open the key of a further call is ignored and the open one is returned.
    // Switching users therefore needs closeDatabase() first, or the second user would read and
    // write the first user's file.
    QCOMPARE(FileTransferDatabase::getInstance(QStringLiteral("222")), first);
    QCOMPARE(wait(UOp::insert(first, upload(QStringLiteral("x")))), 1);
    QVERIFY(!QFile::exists(fx.path(QStringLiteral("222"))));

    FileTransferDatabase::closeDatabase();
    FileTransferDatabase::closeDatabase();  // nothing open: nothing happens
    FileTransferDatabase *second = FileTransferDatabase::getInstance(QStringLiteral("222"));
    QVERIFY(second);
    // The id is 1 again because numbering belongs to the file, and this is the first row of the
    // second user's own.
    QCOMPARE(wait(UOp::insert(second, upload(QStringLiteral("y")))), 1);
    // Two users, two files, each with its own rows.
    QCOMPARE(sqliteTool(fx.path(QStringLiteral("111")), QStringLiteral("SELECT file_name FROM upload_model")),
             QStringLiteral("x"));
    QCOMPARE(sqliteTool(fx.path(QStringLiteral("222")), QStringLiteral("SELECT file_name FROM upload_model")),
             QStringLiteral("y"));
}

void TestFileTransferDatabase::rowsIssuedBeforeACloseAreReadAfterIt()
{
    // A sign-out closes the file while rows are still on their way and the next sign-in opens it
    // at once: what it reads holds every row the closed one was given, on a new file and an open one.
    TransferDbFixture fx;
    const QString key = QStringLiteral("13800138020");
    for (int round = 0; round < 2; ++round) {
        FileTransferDatabase *db = FileTransferDatabase::getInstance(key);
        std::vector<QCoro::Task<qint64>> rows;
        // Nothing is awaited between these inserts and the close, so the event loop has had no
        // turn when closeDatabase() is called and the rows are still queued.
        for (int i = 0; i < 1500; ++i)
            rows.push_back(UOp::insert(db, upload(QStringLiteral("r%1-%2").arg(round).arg(i))));
        FileTransferDatabase::closeDatabase();
        db = FileTransferDatabase::getInstance(key);
        const auto stored = wait(UOp::queryAllUploadDatasGet(db));
        QVERIFY(stored.isOk());
        // Round 0 works on a file that does not exist yet and expects 1500 rows. Round 1 opens the
        // same file again and expects 3000, the earlier ones included.
        QCOMPARE(stored.value->size(), 1500 * (round + 1));
        // Callers of the closed instance must still get their answers, and real ids at that; the
        // tasks are waited for only after the new instance has already read the rows.
        for (QCoro::Task<qint64> &row : rows) QVERIFY(wait(std::move(row)) > 0);
        FileTransferDatabase::closeDatabase();
    }
}

// Only the digits of a key are kept, and they go into the file name. +86 138-0013 becomes
// 861380013, and ../../etc/1 becomes 1, so separators and dots in a key cannot lead out of the
// folder. A key without digits leaves nothing to name a file by.
void TestFileTransferDatabase::keyMadeSafe_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("safe");
    QTest::newRow("mobile") << "13800138000"
                            << "13800138000";
    QTest::newRow("formatted") << "+86 138-0013"
                               << "861380013";
    QTest::newRow("traversal") << "../../etc/1"
                               << "1";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("no digit") << "abc/.."
                              << "";
}

void TestFileTransferDatabase::keyMadeSafe()
{
    QFETCH(QString, key);
    QFETCH(QString, safe);
    TransferDbFixture fx;
    FileTransferDatabase *db = FileTransferDatabase::getInstance(key);
    // Callers have to expect a null instance for a key that holds no digit. The folder is checked
    // as well as the pointer, so the refusal must come before any directory is made.
    if (safe.isEmpty()) {
        // No key, no database: nothing is opened and nothing is created.
        QVERIFY(!db);
        QVERIFY(!QFile::exists(platform::AppPaths::documentsDir() + QStringLiteral("/Database")));
        return;
    }
    QVERIFY(db);
    QCOMPARE(db->filePath(), fx.path(safe));
}

void TestFileTransferDatabase::upgradesVersion1KeepingRows()
{
    TransferDbFixture fx;
    const QString file = fx.path(QStringLiteral("139"));
    // The command-line tool creates a database file but not its parent folder, and the code under
    // test has not run yet to make it.
    QDir().mkpath(QFileInfo(file).absolutePath());
    // Version 1: upload_model without asset_id and category.
    const QString v1 = sqliteTool(
        file,
        QStringLiteral(
            "CREATE TABLE download_files (id INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, remote_file_name TEXT NOT "
            "NULL, remote_file_path TEXT NOT NULL, file_size INTEGER NOT NULL, md5 TEXT NOT NULL, uuid TEXT NOT NULL, "
            "local_file_display_name TEXT NOT NULL, local_file_save_name TEXT NOT NULL, download_size INTEGER NOT "
            "NULL, status_index INTEGER NOT NULL, finish_time INTEGER NULL, status_update_time INTEGER NOT NULL, "
            "save_to_album INTEGER NOT NULL CHECK (save_to_album IN (0, 1)));"
            "CREATE TABLE upload_model (id INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, local_path TEXT NOT NULL, uri "
            "TEXT NOT NULL, file_size INTEGER NOT NULL, file_type TEXT NOT NULL, file_name TEXT NOT NULL, remote_path "
            "TEXT NOT NULL, status INTEGER NOT NULL, pieces TEXT NOT NULL, insert_time INTEGER NOT NULL, finish_time "
            "INTEGER NOT NULL, fail_reason TEXT NOT NULL);"
            "INSERT INTO upload_model VALUES (1,'/l/1','/l/1',5000000,'mp4','v_1%.mp4','/up',7,'111',10,20,'');"
            "INSERT INTO upload_model VALUES (2,'/l/2','/l/2',1,'txt','a_b.txt','/up',4,'0',30,0,'');"
            "INSERT INTO download_files VALUES (1,'d','/d',9,'','u','d','d',3,0,NULL,100,1);"
            "PRAGMA user_version = 1;"));
    QVERIFY2(v1.isEmpty(), qPrintable(v1));

    FileTransferDatabase *db = FileTransferDatabase::getInstance(QStringLiteral("139"));
    // The first statement opens the file and so runs the upgrade from 1; its answer already comes
    // from the upgraded tables.
    const auto rows = wait(UOp::queryAllUploadDatasGet(db));
    QVERIFY2(rows.isOk(), qPrintable(rows.error));
    QCOMPARE(rows.value->size(), 2);
    const UploadModelData &first = rows.value->at(0);
    // Row 1 has status 7 and is finished, so it leads row 2 with status 4, although row 2 has the
    // later insert time. Its name holds % and _, characters with a meaning in LIKE patterns, and
    // must come through unchanged.
    QCOMPARE(first.id, 1);
    QCOMPARE(first.fileName, QStringLiteral("v_1%.mp4"));
    QCOMPARE(first.pieces, QStringLiteral("111"));
    // An old row has no value for the added asset column, so it reads as an unset optional; the
    // added category column is filled with 0 for old rows.
    QVERIFY(!first.assetId.has_value());
    QCOMPARE(first.category, 0);
    QCOMPARE(sqliteTool(file, QStringLiteral("PRAGMA user_version")), QStringLiteral("3"));
    QCOMPARE(
        sqliteTool(file, QStringLiteral("SELECT id, quote(asset_id), category, status FROM upload_model ORDER BY id")),
        QStringLiteral("1|NULL|0|7\n2|NULL|0|4"));
    QCOMPARE(sqliteTool(file, QStringLiteral("SELECT id, download_size, save_to_album FROM download_files")),
             QStringLiteral("1|3|1"));
    // New rows fill the new columns.
    QCOMPARE(wait(UOp::insert(db, upload(QStringLiteral("n"), 0, 1))), 3);
    QCOMPARE(sqliteTool(file, QStringLiteral("SELECT quote(asset_id), category FROM upload_model WHERE id=3")),
             QStringLiteral("''|1"));
}

namespace {

// Every index of the records file, sorted.
QString indexesOf(const QString &file)
{
    // Names beginning with sqlite_ belong to SQLite itself and are left out. The sorting lets the
    // result be compared with one fixed text, whatever order the indexes were created in.
    return sqliteTool(file, QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'index' AND name NOT LIKE "
                                           "'sqlite_%' ORDER BY name"));
}

}  // namespace

void TestFileTransferDatabase::upgradesVersion2ToTheListIndexes()
{
    TransferDbFixture fx;
    const QString file = fx.path(QStringLiteral("140"));
    QDir().mkpath(QFileInfo(file).absolutePath());
    // Version 2 as it was written: its tables, rows, and the indexes the lists used then.
    const QString v2 = sqliteTool(
        file, QStringLiteral("PRAGMA journal_mode = wal;") + version2Tables() +
                  QStringLiteral(
                      "CREATE INDEX upload_model_history ON upload_model (status, finish_time, insert_time);"
                      "CREATE INDEX download_files_history ON download_files (save_to_album, status_index, "
                      "status_update_time);"
                      "INSERT INTO upload_model VALUES (1,'/l/1','/l/1',5,'jpg','a.jpg','/up',7,'1',10,20,'','x1',0);"
                      "INSERT INTO upload_model VALUES (2,'/c/2','/c/2',5,'txt','b.txt','/up',7,'1',11,21,'',NULL,2);"
                      "INSERT INTO upload_model VALUES (3,'/l/3','/l/3',5,'jpg','c.jpg','/up',4,'0',12,0,'','x3',1);"
                      "INSERT INTO download_files VALUES (1,'d','/d',9,'','u1','d','d',9,2,100,100,0);"
                      "INSERT INTO download_files VALUES (2,'e','/e',9,'','u2','e','e',3,0,NULL,101,1);"
                      "PRAGMA user_version = 2;"));
    QVERIFY2(v2 == QStringLiteral("wal"), qPrintable(v2));

    FileTransferDatabase *db = FileTransferDatabase::getInstance(QStringLiteral("140"));
    const auto finished = wait(UOp::queryFinishedUploadDatas(db, 2, QStringLiteral("/c/2")));
    QVERIFY(finished.has_value());
    QCOMPARE(finished->size(), 1);
    QCOMPARE(sqliteTool(file, QStringLiteral("PRAGMA user_version")), QStringLiteral("3"));
    // The whole set is compared: the two old _history indexes have to be gone as well as the five
    // new ones present, since an index left behind would still cost time at every write.
    QCOMPARE(indexesOf(file), QStringLiteral("download_files_display_name\ndownload_files_done\ndownload_files_list\n"
                                             "upload_model_backup\nupload_model_list"));
    // Nothing lost: every row as it was.
    QCOMPARE(sqliteTool(file, QStringLiteral("SELECT id, file_name, status, quote(asset_id), category FROM "
                                             "upload_model ORDER BY id")),
             QStringLiteral("1|a.jpg|7|'x1'|0\n2|b.txt|7|NULL|2\n3|c.jpg|4|'x3'|1"));
    QCOMPARE(sqliteTool(file, QStringLiteral("SELECT id, uuid, status_index, save_to_album FROM download_files "
                                             "ORDER BY id")),
             QStringLiteral("1|u1|2|0\n2|u2|0|1"));
    QCOMPARE(sqliteTool(file, QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));
    // The lists read the upgraded file in their order.
    const auto all = wait(UOp::queryAllUploadDatasGet(db));
    QVERIFY(all.isOk());
    // Two of three rows: row 2 is a chat-file row of category 2 and does not belong to this list.
    // Row 1 is finished and comes before the unfinished row 3.
    QCOMPARE(all.value->size(), 2);
    QCOMPARE(all.value->at(0).id, 1);
    QCOMPARE(all.value->at(1).id, 3);
    const auto window = wait(DOp::queryFinishedRows(db, false, HistorySeek{}));
    QVERIFY(window.isOk());
    // Only u1 fits: it is finished and not an album download, while u2 is neither finished nor a
    // storage download.
    QCOMPARE(window.value->size(), 1);
    QCOMPARE(window.value->first().UUID, QStringLiteral("u1"));

    // Opened again, the upgraded file is left as it is.
    FileTransferDatabase::closeDatabase();
    // The SQL of every schema object is joined into one text before the second opening. An upgrade
    // step that ran again, or an index built anew in another order, would change it.
    const QByteArray schema =
        sqliteTool(file, QStringLiteral("SELECT group_concat(sql, ';') FROM sqlite_master")).toUtf8();
    db = FileTransferDatabase::getInstance(QStringLiteral("140"));
    QVERIFY(wait(UOp::queryAllUploadDatasGet(db)).isOk());
    QCOMPARE(sqliteTool(file, QStringLiteral("SELECT group_concat(sql, ';') FROM sqlite_master")).toUtf8(), schema);
}

void TestFileTransferDatabase::listQueriesReadThroughTheirIndex_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("index");
    // The index each query must read through, in the query's own order.
    const QHash<QString, QString> uploadIndex = {
        {QStringLiteral("backup done"), QStringLiteral("upload_model_backup")},
        {QStringLiteral("backup not done"), QStringLiteral("upload_model_backup")},
        {QStringLiteral("finished count"), QStringLiteral("upload_model_")},
        {QStringLiteral("finished assets"), QStringLiteral("upload_model_")},
        {QStringLiteral("finished ids"), QStringLiteral("upload_model_")}};
    const QHash<QString, QString> downloadIndex = {
        {QStringLiteral("finished file"), QStringLiteral("download_files_done")},
        {QStringLiteral("by display name"), QStringLiteral("download_files_display_name")}};
    // The queries are taken from the operations class itself, so one added to its list is tested
    // without a change here, and then has to read through the default index unless it is named
    // above.
    for (const auto &[name, sql] : UOp::listQueries())
        QTest::addRow("upload: %s", qPrintable(name))
            << sql << uploadIndex.value(name, QStringLiteral("upload_model_list"));
    // An album query is expected to use the same index as its storage twin, so the suffix is cut
    // off before the lookup. It is cut from a copy, since remove() changes the string it is called
    // on and the bound name is const.
    for (const auto &[name, sql] : DOp::listQueries())
        QTest::addRow("download: %s", qPrintable(name))
            << sql
            << downloadIndex.value(QString(name).remove(QStringLiteral(" (album)")),
                                   QStringLiteral("download_files_list"));
}

void TestFileTransferDatabase::listQueriesReadThroughTheirIndex()
{
    QFETCH(QString, sql);
    QFETCH(QString, index);
    TransferDbFixture fx;
    FileTransferDatabase *db = FileTransferDatabase::getInstance(QStringLiteral("141"));
    // One insert is needed so that the file, its tables and its indexes exist before the
    // command-line tool is asked for a plan.
    QVERIFY(wait(UOp::insert(db, upload(QStringLiteral("a.jpg")))) > 0);
    // EXPLAIN QUERY PLAN describes how the statement would run without running it, so parameters
    // may stay unbound.
    const QString plan = sqliteTool(fx.path(QStringLiteral("141")), QStringLiteral("EXPLAIN QUERY PLAN ") + sql);
    const QString shown = sql + QStringLiteral("\n") + plan;
    QVERIFY2(plan.startsWith(QStringLiteral("QUERY PLAN")), qPrintable(shown));
    // No sort of the rows found, no walk over the table or a whole index: a search in order.
    QVERIFY2(!plan.contains(QStringLiteral("TEMP B-TREE")), qPrintable(shown));
    QVERIFY2(!plan.contains(QStringLiteral("SCAN")), qPrintable(shown));
    // The first line is the heading QUERY PLAN; what follows is one line per step. At least one
    // step must remain, or the loop below would accept an empty plan.
    const QStringList steps = plan.split(QLatin1Char('\n')).mid(1);
    QVERIFY2(!steps.isEmpty(), qPrintable(shown));
    // Each step must be a SEARCH that names the index. The text looked for starts at INDEX, so
    // USING INDEX and USING COVERING INDEX both match.
    for (const QString &step : steps)
        QVERIFY2(step.contains(QStringLiteral("SEARCH")) && step.contains(QStringLiteral("INDEX ") + index),
                 qPrintable(shown));
}

void TestFileTransferDatabase::historyWindowsAreReadByKey_data()
{
    // Each row of data is a path through a history of 300 rows, and the order matters: the place
    // shown before decides from where the next window can be reached. The paths cover steady
    // scrolling either way, a jump that has no read neighbour, and the way back after windows have
    // been dropped.
    QTest::addColumn<QList<int>>("shown");
    // Places shown in turn; -1 stands for the last row.
    QTest::newRow("top down") << QList<int>{0, 64, 128, 192, 256, 299};
    QTest::newRow("the end first, then upward") << QList<int>{-1, 255, 191, 127, 63, 0};
    QTest::newRow("a jump into the middle, then both ways") << QList<int>{150, 100, 200, 299, 0};
    QTest::newRow("the end, then far up") << QList<int>{-1, 70, 0};
}

void TestFileTransferDatabase::historyWindowsAreReadByKey()
{
    QFETCH(QList<int>, shown);
    TransferDbFixture fx;
    const QString mobile = QStringLiteral("13800138010");
    constexpr int kHistory = 300;
    // Finish and insert times repeat, so only the id settles many places; a chat backup row and an
    // unfinished row sit among them.
    struct Stored
    {
        // The values that decide a row's place, kept apart from the list under test so that the
        // expected order is worked out independently of the database.
        qint64 id, finish, insert;
    };
    QList<Stored> finished;
    {
        FileTransferDatabase *db = FileTransferDatabase::getInstance(mobile);
        QList<UploadModelCompanion> rows;
        // Finish times take 11 values and insert times 5, so a pair repeats every 55 rows. The
        // newest pair, finish 2010 with insert 1004, belongs to i = 7, 62, 117, 172, 227 and 282,
        // and only the id can order those six. A window that continued from the times alone would
        // skip or repeat rows here.
        for (int i = 0; i < kHistory; ++i)
            rows << upload(QStringLiteral("u%1.jpg").arg(i), 7, i % 2, 1000 + (i * 7) % 5, 2000 + (i * 3) % 11);
        // Both would be out of place in the history: the chat row has the latest finish time of
        // all and would take place 0 if it were not filtered out, and busy.jpg is unfinished. The
        // count of 300 further down leaves both out.
        rows << upload(QStringLiteral("chat.txt"), 7, 2, 5000, 9000)
             << upload(QStringLiteral("busy.jpg"), 4, 0, 5000, 0);
        const QList<qint64> ids = wait(UOp::insertAll(db, rows));
        QCOMPARE(ids.size(), rows.size());
        for (int i = 0; i < kHistory; ++i)
            finished.append({ids.at(i), rows.at(i).finishTime.value(), rows.at(i).insertTime.value()});
    }
    // Descending by finish time, then insert time, then id, through one comparison of tuples with
    // the sides in the same order. For these rows place 0 is u282.jpg, the highest id among those
    // with the newest pair of times.
    std::sort(finished.begin(), finished.end(), [](const Stored &a, const Stored &b) {
        return std::tie(a.finish, a.insert, a.id) > std::tie(b.finish, b.insert, b.id);
    });
    nastest::TestLogin login;
    AuthInfo info;
    info.mobile = mobile;
    // The data source finds its file by the mobile number of the signed-in user, so the login must
    // carry the number under which the rows were stored, and carry it before the list is made.
    AuthRepository::instance().setAuthInfo(info);
    UploadDataSource list(&AuthRepository::instance().current(), m_records, nullptr);
    wait(list.initialize());
    QCOMPARE(list.rowCount(UploadFileStatus::uploadSuccess), kHistory);
    for (int at : shown) {
        if (at < 0)
            at = kHistory - 1;
        // The whole window of the place shown, each row where the list's order puts it.
        const int first = at - at % UploadDataSource::kWindowRows;
        // The last window may be shorter than the others; qMin ends it at row 299, so the loop
        // does not ask for places past the end.
        const int last = qMin(first + UploadDataSource::kWindowRows, kHistory) - 1;
        // The first request for an unread place answers null and starts the read, so the question
        // is repeated until the row is there. Once it is, the loop below expects its whole window
        // without any further waiting.
        QVERIFY2(QTest::qWaitFor([&] { return list.rowAt(UploadFileStatus::uploadSuccess, at) != nullptr; }),
                 qPrintable(QStringLiteral("place %1 never read").arg(at)));
        for (int place = first; place <= last; ++place) {
            UploadItemVModel *item = list.rowAt(UploadFileStatus::uploadSuccess, place);
            QVERIFY2(item, qPrintable(QStringLiteral("place %1 blank").arg(place)));
            QVERIFY2(item->getId() == finished.at(place).id, qPrintable(QStringLiteral("place %1: row %2, not %3")
                                                                            .arg(place)
                                                                            .arg(item->getId())
                                                                            .arg(finished.at(place).id)));
        }
        // However far the scroll goes, the items held stay within the fixed number of kept
        // windows; without the limit a long history would gather in memory row by row.
        QVERIFY(list.heldHistoryRows() <= UploadDataSource::kKeptWindows * UploadDataSource::kWindowRows);
    }
    list.clear();
    // Objects given to deleteLater() go only when that event is delivered. Delivering it here
    // frees them before the list, the login and the fixture are torn down.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void TestFileTransferDatabase::aFailedWindowIsReadAgainWhenShown()
{
    TransferDbFixture fx;
    const QString mobile = QStringLiteral("13800138011");
    constexpr int kHistory = 100;
    {
        FileTransferDatabase *db = FileTransferDatabase::getInstance(mobile);
        std::vector<QCoro::Task<qint64>> inserts;
        for (int i = 0; i < kHistory; ++i) {
            // The index is padded to three digits, so 7 gives d007.pdf, and the update time rises
            // with it. Place p of the newest-first list is then d<99 - p>.
            DownloadFilesCompanion row =
                download(QStringLiteral("d%1.pdf").arg(i, 3, 10, QLatin1Char('0')), false, 1700000000 + i);
            row.statusIndex = 2;
            inserts.push_back(DOp::addDownloadFile(db, row));
        }
        for (auto &t : inserts) QVERIFY(wait(std::move(t)) > 0);
    }
    nastest::TestLogin login;
    AuthInfo info;
    info.mobile = mobile;
    AuthRepository::instance().setAuthInfo(info);
    DownloadStorageDataSource list(&AuthRepository::instance().current(), m_records, nullptr);
    QVERIFY(wait(list.initialize()));
    QCOMPARE(list.rowCount(DownloadFileStatus::downloadSuccess), kHistory);

    // The table is away while the first window is read: the read fails.
    const QString file = fx.path(mobile);
    // Renaming the table from outside makes the next read fail in SQLite while the connection
    // stays open. The row count was taken before this, so the list still believes that it has 100
    // rows to show.
    QCOMPARE(sqliteTool(file, QStringLiteral("ALTER TABLE download_files RENAME TO away")), QString());
    QMutex mutex;
    int failures = 0;
    const int listener = Log::shared().addRecordListener([&](const LogRecord &r) {
        if (r.message.contains(QStringLiteral("history window unreadable"))) {
            // The listener runs on the logger's thread, so the counter needs the lock here and in
            // the wait below.
            QMutexLocker lock(&mutex);
            ++failures;
        }
    });
    QSignalSpy read(&list, &DownloadDataSource::rowsRead);
    // Asks for place 0 and thereby starts the read that is going to fail. The answer is null
    // whether the read is pending or has failed, so the test goes by the log line to know that it
    // is over.
    QVERIFY(!list.rowAt(DownloadFileStatus::downloadSuccess, 0));
    QVERIFY(QTest::qWaitFor([&] {
        QMutexLocker lock(&mutex);
        return failures > 0;
    }));
    // Removed while the mutex and the counter that it refers to are still alive.
    Log::shared().removeRecordListener(listener);
    // A failed read must not announce rows, since whoever listens would ask again at once and find
    // nothing.
    QCOMPARE(read.count(), 0);
    QCOMPARE(list.heldHistoryRows(), 0);

    // Back again: the rows are read when next shown, the whole window, none blank.
    QCOMPARE(sqliteTool(file, QStringLiteral("ALTER TABLE away RENAME TO download_files")), QString());
    // The failure is not remembered as a finished read: asking again is all it takes to start a
    // new one, with no reset or reopening in between.
    QTRY_VERIFY(list.rowAt(DownloadFileStatus::downloadSuccess, 0) != nullptr);
    // The loop stays within the 100 stored rows only while a window is no longer than that; a
    // larger kWindowRows would need a larger kHistory.
    for (int place = 0; place < DownloadDataSource::kWindowRows; ++place) {
        DownloadFileViewModel *vm = list.rowAt(DownloadFileStatus::downloadSuccess, place);
        QVERIFY2(vm, qPrintable(QStringLiteral("place %1 blank").arg(place)));
        QCOMPARE(vm->fileName(), QStringLiteral("d%1.pdf").arg(kHistory - 1 - place, 3, 10, QLatin1Char('0')));
    }
    list.clear();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void TestFileTransferDatabase::piecesOfNewRecord_data()
{
    // A record gets one 0 for each started piece of 2097152 bytes: 2097152 bytes are one piece,
    // one byte more makes two, and 5000000000 / 2097152 is about 2384.2, which makes 2385. The
    // last size does not fit in 32 bits, so a narrower type in the division would show.
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QString>("pieces");
    QTest::newRow("no size") << qint64(-1) << "";
    QTest::newRow("empty") << qint64(0) << "";
    QTest::newRow("one byte") << qint64(1) << "0";
    QTest::newRow("exactly 2 MiB") << qint64(2097152) << "0";
    QTest::newRow("2 MiB + 1") << qint64(2097153) << "00";
    QTest::newRow("past 32 bits") << qint64(5000000000) << QString(2385, QLatin1Char('0'));
}

void TestFileTransferDatabase::piecesOfNewRecord()
{
    QFETCH(qint64, size);
    QFETCH(QString, pieces);
    // The data table has no way to leave a cell out, so -1 stands for a missing size and is turned
    // into an unset optional here.
    QCOMPARE(FileTransferDatabase::piecesForSize(size < 0 ? std::nullopt : std::optional<qint64>(size)), pieces);
}

void TestFileTransferDatabase::uploadOperations()
{
    TransferDbFixture fx;
    FileTransferDatabase *db = FileTransferDatabase::getInstance(QStringLiteral("1"));
    const QString file = fx.path(QStringLiteral("1"));
    auto count = [&] { return sqliteTool(file, QStringLiteral("SELECT count(*) FROM upload_model")); };

    // insert: the new id; assetId absent stores NULL.
    UploadModelCompanion noAsset = upload(QStringLiteral("a"));
    // Absent means that the column is not named in the INSERT at all. That is allowed for
    // asset_id, which may be NULL; the same on a required column, as with category below, makes
    // the insert fail.
    noAsset.assetId = ColumnValue<std::optional<QString>>::absent();
    QCOMPARE(wait(UOp::insert(db, noAsset)), 1);
    QCOMPARE(sqliteTool(file, QStringLiteral("SELECT quote(asset_id) FROM upload_model WHERE id=1")),
             QStringLiteral("NULL"));
    // insert without a required column: -1 and nothing written.
    UploadModelCompanion noCategory = upload(QStringLiteral("b"));
    noCategory.category = ColumnValue<qint64>::absent();
    // Failure comes back as -1, a value that no id takes, and the count afterwards shows that no
    // part of the row was kept.
    QCOMPARE(wait(UOp::insert(db, noCategory)), -1);
    QCOMPARE(count(), QStringLiteral("1"));

    const auto rows = wait(UOp::queryAllUploadDatasGet(db));
    UploadModelData row = rows.value->first();
    // updateFile without a status keeps the status of the record passed, not the table's.
    row.status = 4;
    // The arguments after the record are file size, local path, finish time and pieces. The uri is
    // not among them and stays /l/a. The answer is the number of rows changed.
    QCOMPARE(wait(UOp::updateFile(db, row, 4194304, QStringLiteral("/real/a"), 0, QStringLiteral("10"))), 1);
    QCOMPARE(sqliteTool(file, QStringLiteral("SELECT local_path, uri, file_size, status, pieces, finish_time FROM "
                                             "upload_model WHERE id=1")),
             QStringLiteral("/real/a|/l/a|4194304|4|10|0"));
    QCOMPARE(
        wait(UOp::updateFile(db, row, 4194304, QStringLiteral("/real/a"), 1700000000123456, QStringLiteral("11"), 7)),
        1);
    QCOMPARE(sqliteTool(file, QStringLiteral("SELECT status, pieces, finish_time FROM upload_model WHERE id=1")),
             QStringLiteral("7|11|1700000000123456"));

    // delete: 1, then 0; an update of a deleted row changes nothing.
    QCOMPARE(wait(UOp::deleteUploadData(db, row)), 1);
    QCOMPARE(wait(UOp::deleteUploadData(db, row)), 0);
    QCOMPARE(wait(UOp::updateFile(db, row, 1, QString(), 0, QString())), 0);
    QCOMPARE(count(), QStringLiteral("0"));
}

void TestFileTransferDatabase::uploadQueries()
{
    TransferDbFixture fx;
    FileTransferDatabase *db = FileTransferDatabase::getInstance(QStringLiteral("2"));
    // Chat-file rows of every status, with the same path; manual and album rows beside them.
    for (qint64 status = 0; status <= 9; ++status)
        QCOMPARE(wait(UOp::insert(
                     db, upload(QStringLiteral("w%1").arg(status), status, 2, 1, 0, QStringLiteral("/chat/f")))),
                 status + 1);
    QCOMPARE(wait(UOp::insert(db, upload(QStringLiteral("old"), 0, 0, 100))), 11);
    QCOMPARE(wait(UOp::insert(db, upload(QStringLiteral("new"), 1, 1, 200))), 12);
    QCOMPARE(wait(UOp::insert(db, upload(QStringLiteral("doneEarly"), 7, 0, 50, 1000))), 13);
    QCOMPARE(wait(UOp::insert(db, upload(QStringLiteral("doneLate"), 7, 1, 60, 2000))), 14);

    const auto finished = wait(UOp::queryFinishedUploadDatas(db, 2, QStringLiteral("/chat/f")));
    QVERIFY(finished);
    // Ten rows share category and path and only w7 is returned, so status 7 is the one that counts
    // as finished.
    QCOMPARE(finished->size(), 1);
    QCOMPARE(finished->first().fileName, QStringLiteral("w7"));
    QVERIFY(wait(UOp::queryFinishedUploadDatas(db, 2, QStringLiteral("/other")))->isEmpty());

    const auto unfinished = wait(UOp::queryUnFinishedUploadDatasByCategory(db, 2));
    QVERIFY(unfinished);
    QStringList names;
    for (const auto &r : *unfinished) names << r.fileName;
    // Everything but 7 is unfinished, the statuses 8 and 9 above it included: the query has to
    // exclude one value and not compare with less than.
    QCOMPARE(names, QStringList({"w0", "w1", "w2", "w3", "w4", "w5", "w6", "w8", "w9"}));

    // Finished first (latest first), then unfinished newest first; chat-file rows never.
    const auto all = wait(UOp::queryAllUploadDatasGet(db));
    names.clear();
    for (const auto &r : *all.value) names << r.fileName;
    // Finish times 2000 and 1000 order the first two, insert times 200 and 100 the others. The ten
    // chat rows are missing although one of them is finished.
    QCOMPARE(names, QStringList({"doneLate", "doneEarly", "new", "old"}));
}

void TestFileTransferDatabase::downloadOperations()
{
    TransferDbFixture fx;
    FileTransferDatabase *db = FileTransferDatabase::getInstance(QStringLiteral("3"));
    const QString file = fx.path(QStringLiteral("3"));

    QCOMPARE(wait(DOp::addDownloadFile(db, download(QStringLiteral("a.jpg"), false, 100))), 1);
    QCOMPARE(wait(DOp::addDownloadFile(db, download(QStringLiteral("a.jpg"), true, 300))), 2);
    QCOMPARE(wait(DOp::addDownloadFile(db, download(QStringLiteral("b.jpg"), false, 200))), 3);
    // The status-update time may not be NULL, so a row without it is refused with -1. The listing
    // that follows shows three rows and no trace of this one.
    DownloadFilesCompanion noTime = download(QStringLiteral("c"), false, 1);
    noTime.statusUpdateTime = ColumnValue<QDateTime>::absent();
    QCOMPARE(wait(DOp::addDownloadFile(db, noTime)), -1);
    QCOMPARE(sqliteTool(file, QStringLiteral("SELECT id, md5, download_size, status_index, quote(finish_time), "
                                             "status_update_time, save_to_album FROM download_files ORDER BY id")),
             QStringLiteral("1||0|0|NULL|100|0\n2||0|0|NULL|300|1\n3||0|0|NULL|200|0"));

    // The album download of the same name is not a storage download.
    const auto byName = wait(DOp::queryFileByDisplayName(db, QStringLiteral("a.jpg")));
    QCOMPARE(byName.value->size(), 1);
    QCOMPARE(byName.value->first().id, 1);
    QVERIFY(wait(DOp::queryFileByDisplayName(db, QStringLiteral("zzz"))).value->isEmpty());

    const auto storage = wait(DOp::queryAllFiles(db, false));
    QCOMPARE(storage.value->size(), 2);
    QCOMPARE(storage.value->at(0).id, 3);  // newest status change first
    QCOMPARE(storage.value->at(1).id, 1);
    QCOMPARE(wait(DOp::queryAllFiles(db, true)).value->first().id, 2);

    // A finish time of hh:mm:ss.900 is stored as whole seconds and reads back without the fraction.
    DownloadFile row = storage.value->at(1);
    // Both times carry a fraction to show that it is cut and not rounded: 1700000000.9 is stored
    // as 1700000000 and 1700000001.5 as 1700000001.
    const QDateTime finish = QDateTime::fromMSecsSinceEpoch(1700000000900);
    const QDateTime update = QDateTime::fromMSecsSinceEpoch(1700000001500);
    QCOMPARE(wait(DOp::updateFile(db, row, 100, finish, QStringLiteral("a_K.jpg"), 2, update)), 1);
    QCOMPARE(
        sqliteTool(file, QStringLiteral("SELECT local_file_save_name, download_size, status_index, finish_time, "
                                        "status_update_time, local_file_display_name FROM download_files WHERE id=1")),
        QStringLiteral("a_K.jpg|100|2|1700000000|1700000001|a.jpg"));
    // Row 1 now leads the list, because its update time of 1700000001 has passed the 200 of row 3.
    const DownloadFile back = wait(DOp::queryAllFiles(db, false)).value->first();
    QCOMPARE(back.id, 1);
    QCOMPARE(back.finishTime->toMSecsSinceEpoch(), 1700000000000);
    QVERIFY(back.toJson().contains(QStringLiteral("\"finishTime\":1700000000000,\"statusUpdateTime\":1700000001000")));

    // Without a finish time the column becomes NULL; without a status-update time nothing is written.
    QCOMPARE(wait(DOp::updateFile(db, row, 50, std::nullopt, QStringLiteral("s"), 0, update)), 1);
    QCOMPARE(
        sqliteTool(file, QStringLiteral("SELECT quote(finish_time), download_size FROM download_files WHERE id=1")),
        QStringLiteral("NULL|50"));
    // An unset status-update time makes the whole update fail with -1. The size stays at 50, not
    // 60, so nothing was written before the refusal.
    QCOMPARE(wait(DOp::updateFile(db, row, 60, finish, QStringLiteral("t"), 1, std::nullopt)), -1);
    QCOMPARE(sqliteTool(file, QStringLiteral("SELECT download_size FROM download_files WHERE id=1")),
             QStringLiteral("50"));

    QCOMPARE(wait(DOp::deleteDownloadFile(db, row)), 1);
    QCOMPARE(wait(DOp::deleteDownloadFile(db, row)), 0);
    QCOMPARE(wait(DOp::updateFile(db, row, 1, std::nullopt, QString(), 0, update)), 0);
}

void TestFileTransferDatabase::localTimesStoredAsTheirInstant_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<QList<GivenTime>>("times");
    QTest::addColumn<QList<qint64>>("seconds");
    // Takes what a clock in the test's zone shows. UTC is used just to hold the fields, because
    // the zone is set later, in the test itself, and a local time built here would follow the zone
    // of the machine.
    const auto wall = [](int y, int m, int d, int h, int min, int s, int ms = 0) {
        return GivenTime{true, QDateTime(QDate(y, m, d), QTime(h, min, s, ms), Qt::UTC)};
    };
    // Takes an instant, which is needed where a clock reading is ambiguous. In Berlin, 1792888200
    // and 1792891800 both show 02:30 on 25 October 2026, first in summer time and an hour later in
    // winter time.
    const auto at = [](qint64 secs) { return GivenTime{false, QDateTime::fromSecsSinceEpoch(secs, Qt::UTC)}; };
    // The clock jumps from 02:00 to 03:00 on 29 March. 01:59:59 is 1774745999 and 03:00:00 is
    // 1774746000, one second later. The two noons lie only 82800 seconds, or 23 hours, apart, so
    // an offset carried over from the first day would be an hour off.
    QTest::newRow("spring forward, by wall clock")
        << QByteArray("Europe/Berlin")
        << QList<GivenTime>{wall(2026, 3, 28, 12, 0, 0), wall(2026, 3, 29, 1, 59, 59), wall(2026, 3, 29, 3, 0, 0),
                            wall(2026, 3, 29, 12, 0, 0)}
        << QList<qint64>{1774695600, 1774745999, 1774746000, 1774778400};
    // 02:30 is shown twice; each instant keeps its own, also after times half a day later (whose
    // offset would give 02:30 the later instant) went first.
    QTest::newRow("fall back, the repeated hour")
        << QByteArray("Europe/Berlin")
        << QList<GivenTime>{at(1792933200),
                            at(1792933201),
                            at(1792888200),
                            at(1792891800),
                            wall(2026, 10, 25, 12, 0, 0),
                            wall(2026, 10, 24, 12, 0, 0)}
        << QList<qint64>{1792933200, 1792933201, 1792888200, 1792891800, 1792926000, 1792836000};
    // The same repeated hour with a negative offset. 1793511000 and 1793514600 both show 01:30 on
    // 1 November 2026 in New York, and the first entry is 01:30 on the day before, so it brings
    // the summer offset into the batch first.
    QTest::newRow("fall back, west of UTC")
        << QByteArray("America/New_York") << QList<GivenTime>{at(1793511000 - 86400), at(1793511000), at(1793514600)}
        << QList<qint64>{1793511000 - 86400, 1793511000, 1793514600};
    // Just before the epoch the fraction is cut toward zero.
    QTest::newRow("around the epoch") << QByteArray("Europe/Berlin")
                                      << QList<GivenTime>{wall(1970, 1, 1, 1, 0, 1), wall(1970, 1, 1, 0, 59, 59, 500),
                                                          wall(1970, 1, 1, 0, 59, 58, 500),
                                                          wall(1970, 1, 1, 0, 59, 59, 999)}
                                      << QList<qint64>{1, 0, -1, 0};
    // Every 20 minutes over two days, in one batch: with a clock change in the middle, and far
    // from one.
    for (const auto &[name, from] : {std::pair{"two days across spring forward", qint64(1774656000)},
                                     std::pair{"two summer days", qint64(1782864000)}}) {
        QList<GivenTime> steps;
        QList<qint64> stepSeconds;
        // Two days in steps of 1200 seconds make 144 times. Because they are given as instants,
        // the expected second is the step itself, also within and around the hour that the clock
        // skips.
        for (qint64 s = from; s < from + 2 * 86400; s += 1200) {
            steps << at(s);
            stepSeconds << s;
        }
        QTest::newRow(name) << QByteArray("Europe/Berlin") << steps << stepSeconds;
    }
}

void TestFileTransferDatabase::localTimesStoredAsTheirInstant()
{
    QFETCH(QByteArray, zone);
    QFETCH(QList<GivenTime>, times);
    QFETCH(QList<qint64>, seconds);
    // Declared before anything is converted, so both the local times made below and the database's
    // own conversion see this zone. It is put back when the case ends.
    const ZoneFor inZone(zone);
    QList<QDateTime> local;
    for (const GivenTime &t : std::as_const(times)) local << t.local();
    TransferDbFixture fx;
    FileTransferDatabase *db = FileTransferDatabase::getInstance(QStringLiteral("5"));
    QCOMPARE(storedSeconds(db, fx.path(QStringLiteral("5")), local), seconds);
}

// A batch sees the zone as it is when it runs, not as an earlier batch found it.
void TestFileTransferDatabase::zoneChangeSeenByTheNextBatch()
{
    TransferDbFixture fx;
    FileTransferDatabase *db = FileTransferDatabase::getInstance(QStringLiteral("6"));
    const QString file = fx.path(QStringLiteral("6"));
    // These hold clock fields marked as local time and not a fixed instant; the same two objects
    // therefore mean different instants once the process's zone changes.
    const QList<QDateTime> noon = {QDateTime(QDate(2026, 7, 1), QTime(12, 0), Qt::LocalTime),
                                   QDateTime(QDate(2026, 7, 1), QTime(12, 0, 1), Qt::LocalTime)};
    {
        const ZoneFor berlin("Europe/Berlin");
        // Noon in Berlin on 1 July is 10:00 UTC, 1782900000. The inner scope ends after this
        // check, so the old zone is back before the next one is set.
        QCOMPARE(storedSeconds(db, file, noon), (QList<qint64>{1782900000, 1782900001}));
    }
    const ZoneFor tokyo("Asia/Tokyo");
    // Four values, since the rows of the first batch are still in the table. Noon in Tokyo is
    // 03:00 UTC, 1782874800, seven hours before the Berlin one; an offset remembered from the
    // first batch would give 1782900000 again.
    QCOMPARE(storedSeconds(db, file, noon), (QList<qint64>{1782900000, 1782900001, 1782874800, 1782874801}));
}

void TestFileTransferDatabase::rowsOfEveryShapeKeepTheirValues()
{
    TransferDbFixture fx;
    FileTransferDatabase *db = FileTransferDatabase::getInstance(QStringLiteral("7"));
    const QString file = fx.path(QStringLiteral("7"));
    // Rows naming different columns, issued in one turn, so one transaction interleaves them:
    // each must land with its own values in its own columns, long and short, empty and not ASCII.
    UploadModelCompanion noAsset = upload(QStringLiteral("短"));
    noAsset.assetId = ColumnValue<std::optional<QString>>::absent();
    UploadModelCompanion nullAsset = upload(QStringLiteral("a much longer name than the others, 名字.jpg"));
    // Present but null: the column is named in the INSERT and bound to NULL, whereas the row above
    // leaves it out. The stored result is the same, but the two are different statements.
    nullAsset.assetId = std::optional<QString>();
    UploadModelCompanion withAsset = upload(QString(), 3, 2, 7, 9, QStringLiteral("/l/ü"));
    withAsset.assetId = std::optional<QString>(QStringLiteral("asset-1"));
    std::vector<QCoro::Task<qint64>> pending;
    // The shapes alternate on purpose, and the first one returns at the end. A statement kept for
    // one shape and used again must take fresh values and must not carry over a longer text from
    // the row before.
    pending.push_back(UOp::insert(db, noAsset));
    pending.push_back(DOp::addDownloadFile(db, download(QStringLiteral("d1"), true, 1700000000)));
    pending.push_back(UOp::insert(db, nullAsset));
    pending.push_back(UOp::insert(db, withAsset));
    pending.push_back(UOp::insert(db, noAsset));
    QList<qint64> ids;
    for (auto &task : pending) ids << wait(std::move(task));
    // The second 1 belongs to the download row, whose table numbers on its own; the four uploads
    // get 1 to 4 in the order in which they were issued.
    QCOMPARE(ids, (QList<qint64>{1, 1, 2, 3, 4}));
    QCOMPARE(sqliteTool(file, QStringLiteral("SELECT id, local_path, file_name, status, category, insert_time, "
                                             "finish_time, quote(asset_id) FROM upload_model ORDER BY id")),
             QStringLiteral("1|/l/a|短|0|0|1|0|NULL\n"
                            "2|/l/a|a much longer name than the others, 名字.jpg|0|0|1|0|NULL\n"
                            "3|/l/ü||3|2|7|9|'asset-1'\n"
                            "4|/l/a|短|0|0|1|0|NULL"));
    QCOMPARE(sqliteTool(file, QStringLiteral("SELECT remote_file_path, uuid, status_update_time, save_to_album FROM "
                                             "download_files")),
             QStringLiteral("/nas/d1|uuid-d1|1700000000|1"));
}

void TestFileTransferDatabase::idsAreNeverReused()
{
    TransferDbFixture fx;
    FileTransferDatabase *db = FileTransferDatabase::getInstance(QStringLiteral("4"));
    QCOMPARE(wait(UOp::insert(db, upload(QStringLiteral("a")))), 1);
    QCOMPARE(wait(UOp::insert(db, upload(QStringLiteral("b")))), 2);
    UploadModelData newest;
    // A record with nothing but its id is enough, since deletion goes by the id alone.
    newest.id = 2;
    QCOMPARE(wait(UOp::deleteUploadData(db, newest)), 1);
    // The column is declared AUTOINCREMENT, so SQLite remembers the highest id ever given. Without
    // that it would continue from the highest id present and hand out 2 again, and anything still
    // holding the deleted row's id would then point at a different upload.
    QCOMPARE(wait(UOp::insert(db, upload(QStringLiteral("c")))), 3);
}

void TestFileTransferDatabase::statementsInOneTurnShareATransaction()
{
    TransferDbFixture fx;
    FileTransferDatabase *db = FileTransferDatabase::getInstance(QStringLiteral("5"));
    // Issued without awaiting: they run in issue order, and a failing one fails alone.
    std::vector<QCoro::Task<qint64>> inserts;
    for (int i = 0; i < 50; ++i) {
        UploadModelCompanion c = upload(QStringLiteral("f%1").arg(i));
        if (i == 20)
            c.fileName = ColumnValue<QString>::absent();
        inserts.push_back(UOp::insert(db, c));
    }
    // Issued after the inserts and before any of them is awaited. Its 49 rows show that a query
    // waits its turn behind the writes issued earlier.
    auto query = UOp::queryAllUploadDatasGet(db);
    QList<qint64> ids;
    for (auto &t : inserts) ids << wait(std::move(t));
    QCOMPARE(ids.at(0), 1);
    // Row 20 lacks its name and gets -1 without using up an id, so the row at index 21 has id 21
    // while the one at index 19 had 20. 49 of 50 rows remain, and the failure did not undo its
    // neighbours.
    QCOMPARE(ids.at(20), -1);
    QCOMPARE(ids.at(21), 21);
    QCOMPARE(ids.at(49), 49);
    QCOMPARE(wait(std::move(query)).value->size(), 49);
    QCOMPARE(sqliteTool(fx.path(QStringLiteral("5")), QStringLiteral("SELECT count(*) FROM upload_model")),
             QStringLiteral("49"));
}

namespace {

struct Answer
{
    qint64 id = 0;
    // The loop's turns counted when it came.
    int turn = -1;
};

QCoro::Task<> noteAnswer(QCoro::Task<qint64> statement, Answer *answer, const int *turns)
{
    // The statement is taken by value and so lives in this coroutine until it ends. The answer and
    // the counter are only pointed at, and both must stay where they are until the task has been
    // waited for.
    answer->id = co_await std::move(statement);
    // Read right after the answer arrives, so it records in which turn of the event loop the
    // caller was resumed.
    answer->turn = *turns;
}

}  // namespace

// A pick issues a statement per row in one turn: they run off the UI thread, a group at a time,
// so the UI thread turns meanwhile; all still run, in issue order.
void TestFileTransferDatabase::manyStatementsInOneTurnLetTheLoopTurn()
{
    TransferDbFixture fx;
    FileTransferDatabase *db = FileTransferDatabase::getInstance(QStringLiteral("6"));
    // Opens the file ahead of the measurement, so that the time spent on creating the tables is
    // not mistaken for turns gained during the inserts. It also takes id 1.
    QVERIFY(wait(UOp::insert(db, upload(QStringLiteral("opened")))) == 1);
    int turns = 0;
    QTimer turn;
    // With interval 0 the timer fires whenever the event loop comes round, so counting its
    // timeouts counts the turns that the UI thread gets.
    turn.setInterval(0);
    QObject::connect(&turn, &QTimer::timeout, [&] { ++turns; });
    turn.start();
    constexpr int kRows = 20000;
    // Created at full size, because the tasks keep pointers to its elements; a vector that grew
    // would move them while answers are still being written.
    std::vector<Answer> answers(kRows);
    std::vector<QCoro::Task<>> pending;
    pending.reserve(kRows);
    for (int i = 0; i < kRows; ++i)
        pending.push_back(
            noteAnswer(UOp::insert(db, upload(QStringLiteral("r%1").arg(i))), &answers[std::size_t(i)], &turns));
    for (QCoro::Task<> &task : pending) QCoro::waitFor(std::move(task));
    // Row i has id i + 2, after the row that opened the file. An exact sequence shows that
    // splitting the work into groups did not change its order.
    for (int i = 0; i < kRows; ++i) QCOMPARE(answers[std::size_t(i)].id, qint64(i + 2));
    // If the whole load were answered in one go, the first and the last answer would carry the
    // same turn and the window would have stood still for all 20000 rows.
    QVERIFY2(answers.back().turn > answers.front().turn,
             qPrintable(QStringLiteral("all answered in turn %1").arg(answers.front().turn)));
    QCOMPARE(sqliteTool(fx.path(QStringLiteral("6")), QStringLiteral("SELECT count(*) FROM upload_model")),
             QString::number(kRows + 1));
}

// Commits no longer checkpoint the write-ahead log themselves (that syncs the file on the UI
// thread); the queue does it off the thread once the log passes its threshold. Without it the log
// would grow with every row ever written.
void TestFileTransferDatabase::theLogIsCheckpointedAsItGrows()
{
    TransferDbFixture fx;
    FileTransferDatabase *db = FileTransferDatabase::getInstance(QStringLiteral("8"));
    const QString file = fx.path(QStringLiteral("8"));
    // Rows of about a page each: five thousand pages in all, in batches of a turn each, some
    // statements issued while a checkpoint holds the connection.
    const QString longPath = QStringLiteral("/l/") + QString(3000, QLatin1Char('p'));
    qint64 wrote = 0;
    for (int turn = 0; turn < 10; ++turn) {
        std::vector<QCoro::Task<qint64>> rows;
        for (int i = 0; i < 500; ++i)
            rows.push_back(UOp::insert(db, upload(QStringLiteral("r%1-%2").arg(turn).arg(i), 0, 0, 1, 0, longPath)));
        // Each turn's rows are waited for before the next 500 are issued, so the log is filled in
        // ten steps and a checkpoint has work arriving behind it.
        for (QCoro::Task<qint64> &row : rows) wrote += wait(std::move(row)) > 0 ? 1 : 0;
    }
    QCOMPARE(wrote, qint64(5000));
    const qint64 page = sqliteTool(file, QStringLiteral("PRAGMA page_size")).toLongLong();
    QVERIFY(page > 0);
    // At most the threshold, the batch that crossed it and the batches queued behind its checkpoint.
    const qint64 wal = QFileInfo(file + QStringLiteral("-wal")).size();
    // The limit is in pages because the log grows by whole pages; with 4096 bytes each it is
    // 12288000 bytes. Five thousand pages written without any checkpoint would be well past it.
    QVERIFY2(wal < 3000 * page, qPrintable(QStringLiteral("log of %1 pages").arg(wal / page)));
    FileTransferDatabase::closeDatabase();
    db = FileTransferDatabase::getInstance(QStringLiteral("8"));
    // Reopened and counted to show that the checkpoints running between the batches lost no row,
    // the ones written while a checkpoint was under way included.
    const auto stored = wait(UOp::queryAllUploadDatasGet(db));
    QVERIFY(stored.isOk());
    QCOMPARE(stored.value->size(), 5000);
}

void TestFileTransferDatabase::batchOffTheThreadKeepsIssueOrder()
{
    TransferDbFixture fx;
    FileTransferDatabase *db = FileTransferDatabase::getInstance(QStringLiteral("7"));
    // Makes rows b0, b1 and so on, and takes the required name from the row at index broken. No
    // index equals -1, so that value gives a batch without a fault.
    const auto many = [](int count, int broken) {
        QList<UploadModelCompanion> rows;
        for (int i = 0; i < count; ++i) {
            rows << upload(QStringLiteral("b%1").arg(i), 0, 0, 100 + i);
            if (i == broken)
                rows.last().fileName = ColumnValue<QString>::absent();
        }
        return rows;
    };
    // Issued in one turn around two batches, one of them with a bad row: each statement runs
    // in issue order, the bad batch writes nothing and the rest are not held back by it.
    auto before = UOp::insert(db, upload(QStringLiteral("first")));
    auto batch = UOp::insertAll(db, many(500, -1));
    auto between = UOp::insert(db, upload(QStringLiteral("between")));
    auto broken = UOp::insertAll(db, many(50, 30));
    auto after = UOp::insert(db, upload(QStringLiteral("last")));
    auto query = UOp::queryAllUploadDatasGet(db);
    QCOMPARE(wait(std::move(before)), 1);
    const QList<qint64> ids = wait(std::move(batch));
    QCOMPARE(ids.size(), 500);
    for (int i = 0; i < ids.size(); ++i) QCOMPARE(ids.at(i), qint64(2 + i));
    QCOMPARE(wait(std::move(between)), 502);
    // A batch is stored whole or not at all, unlike single statements issued together, where one
    // failure leaves the others standing. The answer is an empty list, and the next insert gets
    // 503, so the broken batch left no gap in the ids either.
    QVERIFY(wait(std::move(broken)).isEmpty());
    QCOMPARE(wait(std::move(after)), 503);
    QCOMPARE(wait(std::move(query)).value->size(), 503);
    // The pattern asks for a digit after the b, so the row named between is not counted. A row
    // that the broken batch had left behind would match it and push the count above 500.
    QCOMPARE(
        sqliteTool(fx.path(QStringLiteral("7")), QStringLiteral("SELECT count(*) FROM upload_model WHERE file_name "
                                                                "GLOB 'b[0-9]*'")),
        QStringLiteral("500"));
    // A batch still running when the file is closed ends first; its caller is answered.
    auto last = UOp::insertAll(db, many(2000, -1));
    // One pass of the event loop gives the batch its chance to start, so that the close on the
    // next line meets it at work and not merely queued.
    QCoreApplication::processEvents();
    FileTransferDatabase::closeDatabase();
    QCOMPARE(wait(std::move(last)).size(), 2000);
}

void TestFileTransferDatabase::aWindowReadsEveryStoredValueAsTheWholeListDoes()
{
    TransferDbFixture fx;
    const QString key = QStringLiteral("13800138011");
    FileTransferDatabase *db = FileTransferDatabase::getInstance(key);
    // Any statement would do: the first one opens the file and creates the tables that the
    // command-line tool is about to fill.
    QVERIFY(wait(UOp::queryListStart(db)).isOk());
    // Values another writer may have left in a column of another type: text and a blob where a
    // number belongs, a fraction in a whole number, a blob where text belongs, a missing asset.
    QCOMPARE(sqliteTool(fx.path(FileTransferDatabase::safeKey(key)),
                        QStringLiteral(
                            "INSERT INTO upload_model (local_path, uri, file_size, file_type, file_name, "
                            "remote_path, status, pieces, insert_time, finish_time, fail_reason, asset_id, category) "
                            "VALUES ('/l/a', '/l/a', 'many', 'jpg', X'4142', '/up', 7, '1', 2.5, 30, '', NULL, 0), "
                            "('/l/b', '/l/b', X'01', 'jpg', 'b.jpg', '/up', 7, '1', 3, 20, '', 'as-1', 1), "
                            "('/l/c', '/l/c', 12.75, 'jpg', 'c.jpg', '/up', 7, '1', 4, 10, '', '', 0);"
                            "INSERT INTO download_files (remote_file_name, remote_file_path, file_size, md5, uuid, "
                            "local_file_display_name, local_file_save_name, download_size, status_index, "
                            "finish_time, status_update_time, save_to_album) VALUES "
                            "('a', '/nas/a', 'big', '', 'u-a', 'a', 'a', 2.5, 2, 1700000000.6, 1700000100, 0), "
                            "('b', '/nas/b', 5, '', X'6869', 'b', 'b', 5, 2, NULL, 1700000000.4, 0), "
                            "('c', '/nas/c', 5, '', 'u-c', 'c', 'c', 5, 3, 1700000002, 1699999999, 0);")),
             QString());
    // The whole list is read row map by row map; a window reads its columns in place.
    const auto uploads = wait(UOp::queryAllUploadDatasGet(db));
    const auto uploadWindow = wait(UOp::queryFinishedListRows(db, HistorySeek{}));
    QVERIFY(uploads.isOk() && uploadWindow.isOk());
    QCOMPARE(uploadWindow.value->size(), 3);
    // The records are compared field by field through their equality, and no expected value is
    // spelled out. What matters is that both ways of reading convert an odd value alike, or a row
    // would change its look depending on which of them fetched it.
    QCOMPARE(*uploadWindow.value, *uploads.value);
    const auto downloads = wait(DOp::queryAllFiles(db, false));
    const auto downloadWindow = wait(DOp::queryFinishedRows(db, false, HistorySeek{}));
    QVERIFY(downloads.isOk() && downloadWindow.isOk());
    // All three rows count as finished, although the last has status 3 and not 2. The second has
    // no finish time, so the order cannot rest on that column.
    QCOMPARE(downloadWindow.value->size(), 3);
    QCOMPARE(*downloadWindow.value, *downloads.value);
    // Read from the bottom, the same rows in the same order.
    const auto fromBottom = wait(DOp::queryFinishedRows(db, false, HistorySeek{HistorySeek::Toward::Start, {}, 0, 3}));
    QVERIFY(fromBottom.isOk());
    QCOMPARE(*fromBottom.value, *downloads.value);
}

void TestFileTransferDatabase::downloadHistoryIsReadAWindowAtATime()
{
    TransferDbFixture fx;
    const QString mobile = QStringLiteral("13800138009");
    constexpr int kHistory = 300;
    {
        FileTransferDatabase *db = FileTransferDatabase::getInstance(mobile);
        std::vector<QCoro::Task<qint64>> inserts;
        // 300 finished rows and two unfinished ones, the latter with the newest times. The counts
        // below show that the two kinds are kept in separate lists.
        for (int i = 0; i < kHistory + 2; ++i) {
            const bool done = i < kHistory;
            DownloadFilesCompanion row =
                download(QStringLiteral("d%1.pdf").arg(i, 3, 10, QLatin1Char('0')), false, 1700000000 + i);
            row.statusIndex = done ? 2 : 0;
            inserts.push_back(DOp::addDownloadFile(db, row));
        }
        for (auto &t : inserts) QVERIFY(wait(std::move(t)) > 0);
    }
    nastest::TestLogin login;
    AuthInfo info;
    info.mobile = mobile;
    AuthRepository::instance().setAuthInfo(info);
    DownloadStorageDataSource list(&AuthRepository::instance().current(), m_records, nullptr);
    QVERIFY(wait(list.initialize()));
    // The history is counted, not held.
    QCOMPARE(list.downloadingList().size(), 2);
    QCOMPARE(list.rowCount(DownloadFileStatus::downloadSuccess), kHistory);
    // Right after initialize() the length of the history is known, but not one item for it has
    // been made.
    QCOMPARE(list.heldHistoryRows(), 0);
    // Reading the top reads one window, newest first; the end reads its own.
    DownloadFileViewModel *newest = nullptr;
    // The assignment sits inside the condition because the first calls return null until the
    // window has been read; the pointer kept is the one from the call that succeeded.
    QTRY_VERIFY((newest = list.rowAt(DownloadFileStatus::downloadSuccess, 0)) != nullptr);
    QCOMPARE(newest->fileName(), QStringLiteral("d299.pdf"));
    // A row's item is made when the row is asked for, not for its whole window.
    QCOMPARE(list.heldHistoryRows(), 1);
    QVERIFY(list.rowAt(DownloadFileStatus::downloadSuccess, 5));
    // Asking for the same place again gives the same object, so the count of held rows goes up
    // only by the new place 5, to 2.
    QCOMPARE(list.rowAt(DownloadFileStatus::downloadSuccess, 0), newest);
    QCOMPARE(list.heldHistoryRows(), 2);
    // A QPointer turns null when its object is deleted, which is how the test sees below that the
    // item was dropped; a plain pointer would be left dangling.
    QPointer<DownloadFileViewModel> oldest;
    QTRY_VERIFY((oldest = list.rowAt(DownloadFileStatus::downloadSuccess, kHistory - 1)) != nullptr);
    QCOMPARE(oldest->fileName(), QStringLiteral("d000.pdf"));
    QCOMPARE(list.heldHistoryRows(), 3);
    // A ticked history row stays ticked once its window has gone, and is deleted by its row.
    oldest->setSelected(true, true);
    // Each place lies in another part of the history, so reading them pushes out the window that
    // holds the last row.
    for (int at : {64, 128, 192}) QTRY_VERIFY(list.rowAt(DownloadFileStatus::downloadSuccess, at));
    QTRY_VERIFY(!oldest);
    QVERIFY(list.heldHistoryRows() <= DownloadDataSource::kKeptWindows * DownloadDataSource::kWindowRows);
    // The selection is kept by the list and not by the item, which no longer exists here. The
    // deletion that follows must find the row in the table without it.
    QCOMPARE(list.selectedCount(), 1);
    wait(list.deleteAllSelectedData());
    QCOMPARE(list.rowCount(DownloadFileStatus::downloadSuccess), kHistory - 1);
    // Checked by name in the file, as the count alone would not tell whether the ticked row or
    // some other one was deleted.
    QCOMPARE(sqliteTool(fx.path(mobile), QStringLiteral("SELECT count(*) FROM download_files WHERE "
                                                        "local_file_display_name = 'd000.pdf'")),
             QStringLiteral("0"));
    list.clear();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void TestFileTransferDatabase::listStatementsArePreparedOnce()
{
    // Every statement of the lists runs on the plan it was prepared with: a plan that hangs on a
    // bound value makes SQLite prepare it again at every run, every window of a scroll included.
    TransferDbFixture fx;
    FileTransferDatabase *db = FileTransferDatabase::getInstance(QStringLiteral("13800138011"));
    QList<UploadModelCompanion> uploads;
    // Eight finished rows and two unfinished ones, so that the statements for both kinds return
    // something; a statement that meets no rows would prove less.
    for (int i = 0; i < 10; ++i) uploads << upload(QStringLiteral("u%1.jpg").arg(i), i < 8 ? 7 : 0, 0, i, 100 + i);
    uploads << upload(QStringLiteral("chat.txt"), 7, 2, 20, 200);
    QCOMPARE(wait(UOp::insertAll(db, uploads)).size(), uploads.size());
    for (int i = 0; i < 10; ++i) {
        // Odd rows go to the album and even ones to storage, so each list has five rows, four of
        // them finished. The deepest seek below skips 2 and reads 2 and so still finds rows in
        // either list.
        DownloadFilesCompanion row = download(QStringLiteral("d%1.pdf").arg(i), i % 2, 1700000000 + i);
        row.statusIndex = i < 8 ? 2 : 0;
        QVERIFY(wait(DOp::addDownloadFile(db, row)) > 0);
    }
    // Both directions, once from the very end and once after skipping rows, as each of these forms
    // may need a statement of its own.
    const QList<HistorySeek> seeks = {HistorySeek{HistorySeek::Toward::End, std::nullopt, 0, 3},
                                      HistorySeek{HistorySeek::Toward::End, std::nullopt, 2, 2},
                                      HistorySeek{HistorySeek::Toward::Start, std::nullopt, 0, 2},
                                      HistorySeek{HistorySeek::Toward::Start, std::nullopt, 1, 2}};
    // Twice over, so every statement runs again with other values bound.
    for (int round = 0; round < 2; ++round) {
        QVERIFY(wait(UOp::queryListStart(db)).isOk());
        QVERIFY(wait(UOp::finishedListIds(db)).isOk());
        // The chat backup's checks.
        QVERIFY(wait(UOp::queryFinishedUploadDatas(db, 2, QStringLiteral("/local/chat%1.txt").arg(round))));
        QVERIFY(wait(UOp::queryUnFinishedUploadDatasByCategory(db, 2 + round)));
        for (const HistorySeek &seek : seeks) {
            const auto rows = wait(UOp::queryFinishedListRows(db, seek));
            QVERIFY(rows.isOk() && !rows.value->isEmpty());
            // From the edge read, as the next window is.
            const UploadModelData &edge =
                seek.toward == HistorySeek::Toward::End ? rows.value->last() : rows.value->first();
            // Only success is asked for here, as the rows beyond the edge may already have run
            // out.
            QVERIFY(
                wait(UOp::queryFinishedListRows(db, HistorySeek{seek.toward, UOp::historyKey(edge), round, 1})).isOk());
        }
        for (const bool album : {false, true}) {
            QVERIFY(wait(DOp::queryListStart(db, album)).isOk());
            QVERIFY(wait(DOp::queryAllFiles(db, album)).isOk());
            QVERIFY(wait(DOp::queryFinishedFile(db, album, QStringLiteral("/d%1.pdf").arg(round), 10)).isOk());
            for (const HistorySeek &seek : seeks) {
                const auto rows = wait(DOp::queryFinishedRows(db, album, seek));
                QVERIFY(rows.isOk() && !rows.value->isEmpty());
                const DownloadFile &edge =
                    seek.toward == HistorySeek::Toward::End ? rows.value->last() : rows.value->first();
                QVERIFY(
                    wait(DOp::queryFinishedRows(db, album, HistorySeek{seek.toward, DOp::historyKey(edge), round, 1}))
                        .isOk());
            }
        }
    }
    // Runs on the database's own connection, where the count is kept. If the statement itself
    // fails the answer is -1, which differs from the expected 0, so a failure cannot pass for a
    // good result.
    const int again =
        wait(db->submit<int>([](SqliteConnection &c) { return c.reprepares(); }, [](const QString &) { return -1; }));
    QCOMPARE(again, 0);
}

void TestFileTransferDatabase::openFailureIsEachStatementsFailure()
{
    TransferDbFixture fx;
    // A folder where the file should be: the open fails, and so does each statement.
    QVERIFY(QDir().mkpath(fx.path(QStringLiteral("6"))));
    // The instance is still handed out, because opening waits for the first statement. The failure
    // therefore has to surface in the answers below, each in its own form: -1, an unset optional,
    // or a result with an error text.
    FileTransferDatabase *db = FileTransferDatabase::getInstance(QStringLiteral("6"));
    QCOMPARE(wait(UOp::insert(db, upload(QStringLiteral("a")))), -1);
    QVERIFY(!wait(UOp::queryUnFinishedUploadDatasByCategory(db, 2)).has_value());
    const auto passed = wait(UOp::queryAllUploadDatasGet(db));
    QVERIFY(!passed.isOk());
    QVERIFY(!passed.error.isEmpty());
    QVERIFY(!wait(DOp::queryAllFiles(db, false)).isOk());
}

// The upgrade runs on a worker while statements queue behind it: when it fails, each of them
// answers the reason, the reason is logged, and the file keeps its version and rows; the next
// statement tries again.
void TestFileTransferDatabase::failedUpgradeIsEveryWaitingStatementsFailure()
{
    TransferDbFixture fx;
    const QString file = fx.path(QStringLiteral("141"));
    QDir().mkpath(QFileInfo(file).absolutePath());
    // A file of version 2 with one row and, in the way of the upgrade, a table named
    // download_files_list. SQLite has one set of names for tables and indexes, so creating the
    // index of that name fails.
    const QString v2 = sqliteTool(
        file, version2Tables() +
                  QStringLiteral(
                      "CREATE INDEX upload_model_history ON upload_model (status, finish_time, insert_time);"
                      "INSERT INTO upload_model VALUES (1,'/l/1','/l/1',5,'jpg','a.jpg','/up',7,'1',10,20,'','x1',0);"
                      "CREATE TABLE download_files_list (x);"
                      "PRAGMA user_version = 2;"));
    QVERIFY2(v2.isEmpty(), qPrintable(v2));
    const QString reason = QStringLiteral("there is already a table named download_files_list");

    // Set up before the database is asked for anything, so the line logged during the upgrade is
    // not missed.
    SevereLines severe;
    FileTransferDatabase *db = FileTransferDatabase::getInstance(QStringLiteral("141"));
    // Issued in one turn, and one more while the upgrade runs.
    auto insert = UOp::insert(db, upload(QStringLiteral("b.jpg")));
    auto uploads = UOp::queryAllUploadDatasGet(db);
    // Lets the queued statements begin, and with them the upgrade. The query issued next thus
    // arrives while it is under way and has to share its outcome.
    QCoreApplication::processEvents();
    auto downloads = DOp::queryAllFiles(db, false);
    QCOMPARE(wait(std::move(insert)), -1);
    const auto uploadRows = wait(std::move(uploads));
    QVERIFY(!uploadRows.isOk());
    QVERIFY2(uploadRows.error.contains(reason), qPrintable(uploadRows.error));
    const auto downloadRows = wait(std::move(downloads));
    QVERIFY(!downloadRows.isOk());
    QVERIFY2(downloadRows.error.contains(reason), qPrintable(downloadRows.error));
    QVERIFY(severe.contains(reason));
    // The version is still 2 and the only row is a.jpg: the failed upgrade was undone as a whole,
    // and the waiting insert was not carried out on the old tables.
    QCOMPARE(sqliteTool(file, QStringLiteral("PRAGMA user_version")), QStringLiteral("2"));
    QCOMPARE(sqliteTool(file, QStringLiteral("SELECT file_name FROM upload_model")), QStringLiteral("a.jpg"));
    // A failed upgrade is treated as something that may pass. Marking the file as read-only would
    // refuse every later write, and the retry below could not take place.
    QVERIFY(!db->isReadOnly());

    // Once the clash is gone, the next statement upgrades the file and runs.
    QCOMPARE(sqliteTool(file, QStringLiteral("DROP TABLE download_files_list")), QString());
    // Uses the same instance as before, with no close or new getInstance() call: each statement
    // that finds the file not yet open attempts the opening again.
    const auto again = wait(UOp::queryAllUploadDatasGet(db));
    QVERIFY2(again.isOk(), qPrintable(again.error));
    QCOMPARE(again.value->size(), 1);
    QCOMPARE(again.value->first().fileName, QStringLiteral("a.jpg"));
    QCOMPARE(sqliteTool(file, QStringLiteral("PRAGMA user_version")), QStringLiteral("3"));
}

void TestFileTransferDatabase::unusableFileIsReadNeverWritten_data()
{
    QTest::addColumn<QString>("fault");
    // A part of the severe log line, enough to tell a file that cannot be written from one whose
    // contents are damaged.
    QTest::addColumn<QString>("logged");
    QTest::addColumn<bool>("someRowsRead");
    QTest::addColumn<bool>("allRowsRead");
    QTest::newRow("read-only") << "read-only"
                               << "is read-only" << true << true;
    // The damage hits only the last page, so part of the rows can still be read and have to be
    // shown. With the header destroyed, as in the row below, nothing can be.
    QTest::newRow("last page damaged") << "damaged page"
                                       << "damaged" << true << false;
    QTest::newRow("not a database") << "garbage"
                                    << "damaged" << false << false;
}

void TestFileTransferDatabase::unusableFileIsReadNeverWritten()
{
    QFETCH(QString, fault);
    QFETCH(QString, logged);
    QFETCH(bool, someRowsRead);
    QFETCH(bool, allRowsRead);
    TransferDbFixture fx;
    const QString mobile = QStringLiteral("13800138007");
    const QString file = fx.path(mobile);
    // Enough finished uploads with long names to fill many pages.
    constexpr int kRows = 400;
    {
        // The block fills a healthy file first. Closing it and delivering the deferred deletion
        // ends the connection before the file is altered underneath it.
        FileTransferDatabase *db = FileTransferDatabase::getInstance(mobile);
        std::vector<QCoro::Task<qint64>> inserts;
        // The names alone come to more than 80000 bytes over 400 rows, well above the eight pages
        // of 4096 bytes asked for below. With fewer pages the damaged one could hold something
        // that every read needs.
        for (int i = 0; i < kRows; ++i)
            inserts.push_back(UOp::insert(
                db,
                upload(QStringLiteral("%1-%2.jpg").arg(i).arg(QString(200, QLatin1Char('x'))), 7, 0, i + 1, 1000 + i)));
        for (auto &t : inserts) QVERIFY(wait(std::move(t)) > 0);
        FileTransferDatabase::closeDatabase();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    QCOMPARE(sqliteTool(file, QStringLiteral("SELECT count(*) FROM upload_model")), QString::number(kRows));
    std::unique_ptr<ReadOnlyFile> readOnly;
    if (fault == QLatin1String("read-only")) {
        readOnly = std::make_unique<ReadOnlyFile>(file);
        // Where neither the mode nor the immutable flag keeps this process from writing, the case
        // would test nothing, so it is skipped and not failed.
        if (readOnly->writable())
            QSKIP("the file cannot be made read-only here");
    } else {
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadWrite));
        const qint64 page = 4096;
        QVERIFY(f.size() > 8 * page);
        // Overwriting the start destroys the header by which SQLite recognises a database.
        // Overwriting the final 4096 bytes leaves the header and the schema in place.
        if (fault == QLatin1String("garbage"))
            f.seek(0);
        else
            f.seek(f.size() - page);
        QVERIFY(f.write(QByteArray(int(page), char(0xA5))) == page);
    }
    // Taken after the damage was done and before the code under test opens the file, so any
    // difference at the end comes from that code.
    const QByteArray before = digestOf(file);

    SevereLines severe;
    nastest::TestLogin login;
    AuthInfo info;
    info.mobile = mobile;
    AuthRepository::instance().setAuthInfo(info);
    UploadDataSource source(&AuthRepository::instance().current(), m_records, nullptr);
    wait(source.initialize());
    // The count of finished rows that the list offers: all 400, some of them, or none, depending
    // on the fault.
    const int shown = source.rowCount(UploadFileStatus::uploadSuccess);
    QVERIFY(severe.contains(logged));
    if (allRowsRead)
        QCOMPARE(shown, kRows);
    else if (someRowsRead)
        QVERIFY2(shown > 0 && shown < kRows, qPrintable(QString::number(shown)));
    else
        QCOMPARE(shown, 0);
    // What was read keeps its order: newest finish first.
    if (shown > 1) {
        UploadItemVModel *first = nullptr;
        UploadItemVModel *last = nullptr;
        // Both ends are asked for in every poll, since they may lie in different windows that are
        // read one after the other.
        QVERIFY(QTest::qWaitFor([&] {
            first = source.rowAt(UploadFileStatus::uploadSuccess, 0);
            last = source.rowAt(UploadFileStatus::uploadSuccess, shown - 1);
            return first && last;
        }));
        QVERIFY(first->finishTime() > last->finishTime());
    }
    // A new record is refused rather than written into the user's file.
    QCOMPARE(wait(UOp::insert(FileTransferDatabase::getInstance(mobile), upload(QStringLiteral("new.jpg")))), -1);
    source.clear();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Byte for byte the same file as before opening: no repair, no upgrade and no new row reached
    // it, which leaves the user's data as it was found.
    QCOMPARE(digestOf(file), before);
}

QTEST_GUILESS_MAIN(TestFileTransferDatabase)
#include "tst_file_transfer_database.moc"
