// The photo backup end to end: the manager over a folder of real photos, the real upload engine,
// the fake transfer server writing into a NAS folder, and the photo-backup database on a real
// file. The kill case runs the same executable as a child (NAS_BACKUP_CHILD set) and kills it.

#include "backup_manager_fixture.h"

#include <core/logger/log.h>
#include <platform/app_lifecycle.h>
#include <transfer_base/db/asset_table_operation.h>
#include <session/session.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>

#include <csignal>

using testsupport::FakeOperator;
using testsupport::FakeResponse;

namespace {

// The child: signs in as the parent says, starts the upload and photo-backup managers and exits
// 0 once every photo of the library is backed up.
int runChild(int argc, char **argv)
{
    // The application object has to exist first, because the timer, the database answer and exit()
    // below work through its event loop.
    QCoreApplication app(argc, argv);
    // Documents root, preferences file, album folder and network state belong to process-wide
    // singletons. They are set before the session is made, so that the managers start on the
    // parent's folders and on Wi-Fi.
    platform::AppPaths::setRoot(qEnvironmentVariable("NAS_CHILD_DOCS"));
    platform::PreferencesStore::instance().setFilePath(qEnvironmentVariable("NAS_CHILD_PREFS"));
    platform::PhotoLibrary::instance().setFolder(qEnvironmentVariable("NAS_CHILD_ALBUM"));
    platform::Connectivity::instance().setScripted(platform::NetworkType::wifi);
    AuthRepository &repo = AuthRepository::instance();
    // The sign-in crosses the process border as JSON in one variable. Both children thus act as
    // the same user and open the same database file, whose name contains the user's mobile.
    repo.setAuthInfo(AuthInfo::fromJson(QJsonDocument::fromJson(qgetenv("NAS_CHILD_AUTH")).toVariant().toMap()).value);
    repo.setTransferServerUrl(qEnvironmentVariable("NAS_CHILD_TRANSFER"));
    nastest::TestSession session;
    session.get();
    AutoAssetsManager &manager = Session::current()->photoBackup();
    // A missing or unreadable number gives 0, and the first poll would then exit at once with
    // nothing backed up. The parent has to set it.
    const int count = qEnvironmentVariableIntValue("NAS_CHILD_COUNT");
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &app, [&] {
        // Compared for equality with the number of photos the parent made. While it differs the
        // child keeps running, and the parent's own time limit is what ends the wait.
        if (manager.progress().synced != count)
            return;
        // Stopped before the query, or the next tick 50 ms later would send it again while the
        // first one is still waiting.
        poll.stop();
        // Statements issued before this one have reached the file once it answers.
        FileAssetsDatabase *db = FileAssetsDatabase::getInstance(repo.authInfo()->mobile.value_or(QString()));
        // The rows themselves are thrown away, only the arrival of the answer counts. Exiting
        // straight from the timer could drop the last rows, and the parent reads the file right
        // after the exit.
        auto running = AssetTableOperation::queryAllAssets(db).then(
            [&app](const DbResult<QList<AssetModelData>> &) { app.exit(0); });
    });
    poll.start(50);
    return app.exec();
}

// The offsets of the first listing of the folder, up to the next one that starts again at 0.
QList<qint64> firstListingOffsets(BackupManagerFixture &fx, const QString &folder)
{
    // Walks the control server's requests in the order they were recorded. If this folder was
    // listed with offsets 0, 1000, 0, 1000, the result is 0, 1000; a folder that was not listed
    // gives an empty list.
    QList<qint64> out;
    for (const testsupport::RecordedRequest &r : fx.up.op.control().requests()) {
        const QJsonObject o = QJsonDocument::fromJson(r.body).object();
        const QJsonObject data = o.value(QStringLiteral("data")).toObject();
        // Requests of another kind or for another folder are skipped without ending the search, so
        // they may lie between two pages of the listing.
        if (o.value(QStringLiteral("method")).toString() != QStringLiteral("capacity.nas.cloud.file.list") ||
            data.value(QStringLiteral("directory")).toString() != folder)
            continue;
        // Going through a variant accepts the offset as a number or as text. A missing offset
        // reads as 0 and so counts as the start of a listing.
        const qint64 offset = data.value(QStringLiteral("offset")).toVariant().toLongLong();
        // The emptiness test lets the very first 0 in; a 0 after that belongs to the next listing.
        if (offset == 0 && !out.isEmpty())
            break;
        out << offset;
    }
    return out;
}

// Asks the file and not the manager, so it sees just what has been written, also by another
// process. Status 3 is the value of a backed-up photo. No answer turns into 0, which lets a caller
// poll before there is anything to read.
int syncedRows(const QString &db)
{
    return BackupManagerFixture::sqlite(db, QStringLiteral("SELECT count(*) FROM asset_model WHERE status = 3"))
        .value(0)
        .toInt();
}

}  // namespace

// Qt Test runs the slots in the order declared, and each case has a fixture of its own. The usual
// order inside a case is photos, stored settings, session, manager: the first pass should find its
// photos and a switch that is already on. Network, lifecycle and sign-in are process-wide, so
// cases set the state they depend on.
class TestAutoAssetsManager : public QObject
{
    Q_OBJECT

private slots:
    void everyPhotoOnceInBatches();
    void killedMidBackupResumesWithoutDuplicates();
    void mobileDataWaitsForWifi();
    void mobileDataPausesRunningUpload();
    void logoutStopsAndNextUserStartsClean();
    void laterPhotoWithTakenNameIsBackedUp();
    void failedPhotoRetriedNextPass();
    void answerWithoutPathUsesDefaultFolder();
    void switchOffAndOnRecordsAgain();
    void listingStopsAtShortPage_data();
    void listingStopsAtShortPage();
};

void TestAutoAssetsManager::everyPhotoOnceInBatches()
{
    BackupManagerFixture fx;
    const QStringList names = fx.makePhotos(300);
    fx.storeSettings(true, false);
    fx.up.session.get();
    int maxUploading = 0;
    AutoAssetsManager &manager = Session::current()->photoBackup();
    // Counted only while this case runs: the manager outlives it.
    QObject counting;
    // The lambda refers to a local. As counting is declared after maxUploading it is destroyed
    // first, which cuts the connection while the number still exists.
    connect(&manager, &AutoAssetsManager::progressChanged, &counting,
            [&] { maxUploading = std::max(maxUploading, manager.progress().uploading); });
    QVERIFY(BackupManagerFixture::waitSynced(300));
    // The peak has to be exactly one batch. A higher one would mean that the limit does not hold,
    // a lower one that a batch is not filled although 300 photos are waiting.
    QCOMPARE(maxUploading, AutoAssetsManager::kBatchSize);
    // The text is empty when the NAS folder holds what the named photos should give; otherwise it
    // becomes the failure message.
    const QString mismatch = fx.nasMismatch(names);
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
    // The last outcome's row is written a moment after it was counted.
    QTRY_COMPARE_WITH_TIMEOUT(syncedRows(fx.assetsDb()), 300, 30000);
    // Counts rows of any status. Together with the 300 synced rows above, this rules out a second
    // row for a photo and a row left in another state.
    QCOMPARE(BackupManagerFixture::sqlite(fx.assetsDb(), QStringLiteral("SELECT count(*) FROM asset_model")),
             QStringList{"300"});

    // Coming back to the foreground finds nothing to do: no byte is sent again.
    const int pieces = fx.up.op.transfer().requestCount(FakeOperator::kUploadPath);
    QSignalSpy passes(&manager, &AutoAssetsManager::passFinished);
    platform::AppLifecycle::instance().report(platform::AppLifecycleState::paused);
    platform::AppLifecycle::instance().report(platform::AppLifecycleState::resumed);
    QVERIFY(passes.wait(60000));
    // The number of upload requests was taken before the app was paused. An equal number after a
    // finished pass shows that the pass ran and sent nothing.
    QCOMPARE(fx.up.op.transfer().requestCount(FakeOperator::kUploadPath), pieces);
    QCOMPARE(manager.progress().synced, 300);
}

// The backup runs in two child processes, one after the other, on the same documents folder, album
// and preferences. This process opens no session; it keeps the fake servers alive across the kill
// and reads the files the children leave behind.
void TestAutoAssetsManager::killedMidBackupResumesWithoutDuplicates()
{
    BackupManagerFixture fx;
    const int count = 150;
    const QStringList names = fx.makePhotos(count);
    fx.storeSettings(true, false);
    // The child gets the whole environment of this process plus its own variables, so that it
    // still finds its libraries and settings of the test run.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("NAS_BACKUP_CHILD"), QStringLiteral("1"));
    env.insert(QStringLiteral("NAS_CHILD_DOCS"), fx.up.docs.path());
    env.insert(QStringLiteral("NAS_CHILD_ALBUM"), fx.album.path());
    env.insert(QStringLiteral("NAS_CHILD_PREFS"), fx.prefsPath());
    env.insert(QStringLiteral("NAS_CHILD_AUTH"), QString::fromUtf8(fx.up.op.authInfoJson()));
    // The address of this process's transfer server. What the first child has uploaded is
    // therefore still there when the second one starts.
    env.insert(QStringLiteral("NAS_CHILD_TRANSFER"), fx.up.op.transfer().baseUrl().toString());
    env.insert(QStringLiteral("NAS_CHILD_COUNT"), QString::number(count));
    // Both runs are started from the same environment, so the second differs from the first only
    // in what it finds on disk. No argument is passed: the variable NAS_BACKUP_CHILD alone makes
    // main() take the child's path. The child's error output is forwarded to that of the test.
    const auto child = [&] {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(env);
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->start(QCoreApplication::applicationFilePath(), {});
        return process;
    };
    std::unique_ptr<QProcess> first = child();
    QVERIFY(first->waitForStarted());
    // Killed once part of the photos are backed up and more are on their way.
    QVERIFY(QTest::qWaitFor([&] { return syncedRows(fx.assetsDb()) >= 30 || first->state() != QProcess::Running; },
                            240000));
    // The wait above also ends when the child stops by itself. Such a run was not interrupted and
    // must not go on as if it had been.
    QCOMPARE(first->state(), QProcess::Running);
    ::kill(pid_t(first->processId()), SIGKILL);
    // SIGKILL cannot be caught, so the child has no chance to finish a write or close its files.
    // Waiting for its end makes sure that nothing writes to the database any more when it is read
    // next.
    QVERIFY(first->waitForFinished(60000));
    // Shows that the kill came in the middle, somewhere from 30 up to 149 backed-up photos. With
    // 150 the second run would have nothing to resume.
    QVERIFY(syncedRows(fx.assetsDb()) < count);

    std::unique_ptr<QProcess> second = child();
    QVERIFY(second->waitForFinished(240000));
    // The exit code means something only after a normal exit. The child reaches code 0 only once
    // its manager has counted the 150 photos as synced.
    QCOMPARE(second->exitStatus(), QProcess::NormalExit);
    QCOMPARE(second->exitCode(), 0);
    const QString mismatch = fx.nasMismatch(names);
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
    // Needs no retry, unlike the counts read beside a running manager: the child waited for its
    // earlier statements before it exited.
    QCOMPARE(syncedRows(fx.assetsDb()), count);
    // Lists the ids that have more than one row. The count above looks at synced rows only and
    // would miss a duplicate in another status.
    QCOMPARE(
        BackupManagerFixture::sqlite(fx.assetsDb(), QStringLiteral("SELECT asset_id FROM asset_model GROUP BY asset_id "
                                                                   "HAVING count(*) > 1")),
        QStringList{});
    // One upload row per photo in the transfer records too.
    const QString transferDb = platform::AppPaths::documentsDir() + QStringLiteral("/Database/transfer_") +
                               fx.up.op.mobile() + QStringLiteral(".sqlite");
    // The two columns come back as one text joined by a bar. 150 photos give 150|150; a photo
    // entered twice after the kill would give 151|150.
    QCOMPARE(BackupManagerFixture::sqlite(transferDb, QStringLiteral("SELECT count(*), count(DISTINCT asset_id) FROM "
                                                                     "upload_model WHERE category = 1")),
             QStringList{QStringLiteral("%1|%1").arg(count)});
}

// The second stored setting is off, which means no backup over mobile data.
void TestAutoAssetsManager::mobileDataWaitsForWifi()
{
    BackupManagerFixture fx;
    const QStringList names = fx.makePhotos(20);
    fx.storeSettings(true, false);
    // Set before the session exists, so that even the first pass sees mobile data and cannot start
    // an upload on Wi-Fi.
    platform::Connectivity::instance().setScripted(platform::NetworkType::mobile);
    fx.up.session.get();
    AutoAssetsManager &manager = Session::current()->photoBackup();
    QSignalSpy passes(&manager, &AutoAssetsManager::passFinished);
    QVERIFY(passes.wait(60000));
    // The pass has to come to an end and not hang on the network: it counts the 20 photos as
    // waiting and leaves them for later.
    QCOMPARE(manager.progress().waiting, 20);
    QCOMPARE(fx.up.op.transfer().requestCount(FakeOperator::kUploadPath), 0);
    // The change of network alone has to start the upload. No return to the foreground is reported
    // here.
    platform::Connectivity::instance().setScripted(platform::NetworkType::wifi);
    QVERIFY(BackupManagerFixture::waitSynced(20));

    const QString mismatch = fx.nasMismatch(names);
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
}

void TestAutoAssetsManager::mobileDataPausesRunningUpload()
{
    BackupManagerFixture fx;
    const QStringList names = fx.makePhotos(3);
    fx.storeSettings(true, false);
    // The pieces of one photo get no answer while held, so it is surely on its way when the
    // phone moves to mobile data.
    auto hold = std::make_shared<std::atomic_bool>(true);
    // Both flags are shared with the override, so they live as long as the server keeps it. They
    // are atomic because the override may be called on a thread other than the test's.
    auto reached = std::make_shared<std::atomic_int>(0);
    // An empty optional leaves the request to the server's normal handling. Only pieces of the
    // second photo are counted and held, so the other two photos can go through.
    fx.up.op.setOverride(FakeOperator::Role::Transfer, [hold, reached](const testsupport::RecordedRequest &r) {
        std::optional<FakeResponse> answer;
        if (r.path != FakeOperator::kUploadPath)
            return answer;
        // An upload request is a form of several parts, and the photo is known only from the part
        // called fileName. A prefix is enough to tell the three names apart.
        for (const auto &part : r.parts)
            if (part.name == QLatin1String("fileName") && part.content.startsWith("IMG_0002")) {
                ++*reached;
                // Read anew for each piece, so clearing the flag later lets the upload through
                // without replacing the override.
                if (*hold) {
                    answer.emplace();
                    answer->hang = true;
                }
            }
        return answer;
    });
    // The override is in place before the session starts. Otherwise the photo could be uploaded
    // before anything holds it.
    fx.up.session.get();
    AutoAssetsManager &manager = Session::current()->photoBackup();
    // Moved at once: a held piece ends as failed only after several answer time-outs.
    QTRY_VERIFY_WITH_TIMEOUT(*reached > 0, 120000);
    UploadDataSource &uploads = Session::current()->uploads().uploadDataSource();
    // Looks the item up again at each call and keeps no pointer, because the list can change
    // whenever the event loop runs. The task id is collected first and the item fetched after the
    // walk; without a matching row the result is null.
    const auto row = [&uploads]() -> UploadItemVModel * {
        QString taskId;
        uploads.forEachUploading([&](const UploadDataSource::UploadingRow &r) {
            if (r.row->fileName == QLatin1String("IMG_0002.jpg"))
                taskId = uploads.taskIdOf(r.row->id);
        });
        return taskId.isEmpty() ? nullptr : uploads.itemFor(taskId);
    };
    // A row that has gone gives nullopt, so a comparison fails with a message instead of following
    // a null pointer.
    const auto rowStatus = [&row]() -> std::optional<UploadStatus> {
        UploadItemVModel *item = row();
        return item ? std::optional<UploadStatus>(item->status()) : std::nullopt;
    };
    // Makes sure that the pause seen below is caused by the network change and was not there
    // before.
    QCOMPARE(rowStatus(), std::optional<UploadStatus>(UploadStatus::uploading));

    platform::Connectivity::instance().setScripted(platform::NetworkType::mobile);
    QTRY_COMPARE_WITH_TIMEOUT(rowStatus(), std::optional<UploadStatus>(UploadStatus::pauseNetworkLimited), 60000);
    // Paused, not failed: the backup still counts it as on its way.
    QVERIFY(manager.dataSource()->isSyncing(row()->assetId()));
    QCOMPARE(manager.progress().failed, 0);
    // No file may appear under the photo's final name while its upload is incomplete.
    QVERIFY(!QFile::exists(fx.nasFolder() + QStringLiteral("/IMG_0002.jpg")));

    *hold = false;
    // The hold was released first. With Wi-Fi back while the pieces still went unanswered, the
    // resumed upload would only hang again.
    platform::Connectivity::instance().setScripted(platform::NetworkType::wifi);
    QVERIFY(BackupManagerFixture::waitSynced(3));
    const QString mismatch = fx.nasMismatch(names);
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
}

void TestAutoAssetsManager::logoutStopsAndNextUserStartsClean()
{
    BackupManagerFixture fx;
    fx.makePhotos(5);
    fx.storeSettings(true, true);
    fx.up.session.get();
    // The manager is not kept in a variable, since it belongs to the session that ends further
    // down.
    Session::current()->photoBackup();
    QVERIFY(BackupManagerFixture::waitSynced(5));
    QVERIFY(Session::current()->backupSettings().switchOn());

    // Logout as the sign-in flow does it, then another user signs in on the same phone.
    fx.up.session.end();
    QVERIFY(!Session::current());
    // The account is switched before authInfoJson() is read, so that the JSON describes the new
    // user.
    fx.up.op.setAccount(QStringLiteral("13900000002"), QStringLiteral("110000"));
    AuthRepository::instance().setAuthInfo(
        AuthInfo::fromJson(QJsonDocument::fromJson(fx.up.op.authInfoJson()).toVariant().toMap()).value);
    // The server has no folder for the new user either, so a folder found below could only come
    // from the first one.
    fx.sync.setFolder(std::nullopt);
    // Fresh photos in the album give the new manager something to find. That its total stays 0
    // then says something about the switch and not about an empty album.
    fx.makePhotos(3, 100);
    const int pieces = fx.up.op.transfer().requestCount(FakeOperator::kUploadPath);
    fx.up.session.get();
    AutoAssetsManager &next = Session::current()->photoBackup();
    // The checks below are about things that do not happen and would pass at once if made too
    // early. The second settings request marks a point at which the new session has begun its
    // work.
    QTRY_VERIFY_WITH_TIMEOUT(fx.sync.getCount() >= 2, 60000);
    // Nothing of the first user: switch off, no records, nothing uploaded.
    QVERIFY(!Session::current()->backupSettings().switchOn());
    QVERIFY(!Session::current()->backupSettings().folder());
    QCOMPARE(next.progress().total, 0);
    QCOMPARE(next.passState(), AutoAssetsManager::PassState::idle);
    QCOMPARE(fx.up.op.transfer().requestCount(FakeOperator::kUploadPath), pieces);
    // The next user's own records: a file of their own, empty.
    QCOMPARE(BackupManagerFixture::sqlite(
                 platform::AppPaths::documentsDir() + QStringLiteral("/Database/assets_13900000002.sqlite"),
                 QStringLiteral("SELECT count(*) FROM asset_model")),
             QStringList{"0"});
    // assetsDb() names the file of whoever is signed in, so the first user's mobile is put back
    // into the path. The five rows have to survive the logout.
    QTRY_COMPARE_WITH_TIMEOUT(
        syncedRows(fx.assetsDb().replace(QStringLiteral("13900000002"), QStringLiteral("13800000000"))), 5, 30000);
}

void TestAutoAssetsManager::laterPhotoWithTakenNameIsBackedUp()
{
    BackupManagerFixture fx;
    // Size and time are given explicitly, so that the later photo of the same name differs in
    // both: 5000 instead of 3000, and 100 seconds later.
    fx.writePhoto(QStringLiteral("IMG_1.jpg"), 3000, QDateTime::fromSecsSinceEpoch(1600000000));
    fx.storeSettings(true, false);
    fx.up.session.get();
    AutoAssetsManager &manager = Session::current()->photoBackup();
    QVERIFY(BackupManagerFixture::waitSynced(1));
    // The photo is deleted and a new one is taken under the same name.
    QFile::remove(fx.album.filePath(QStringLiteral("IMG_1.jpg")));
    fx.writePhoto(QStringLiteral("IMG_1.jpg"), 5000, QDateTime::fromSecsSinceEpoch(1600000100));
    platform::AppLifecycle::instance().report(platform::AppLifecycleState::resumed);
    QVERIFY(BackupManagerFixture::waitSynced(2, 40000));
    // The album holds one file, but the total is two: the deleted photo keeps its record, and the
    // new one gets a record of its own in spite of the name.
    QCOMPARE(manager.progress().total, 2);
    const QByteArray newBytes = UploadFixture::fileBytes(fx.album.filePath(QStringLiteral("IMG_1.jpg")));
    bool found = false;
    // The name the second photo gets on the NAS is not laid down here, so the files are compared
    // by content. Once one matches, the rest are no longer read.
    for (const QString &name : QDir(fx.nasFolder()).entryList(QDir::Files))
        found = found || UploadFixture::fileBytes(fx.nasFolder() + QLatin1Char('/') + name) == newBytes;
    QVERIFY(found);
}

void TestAutoAssetsManager::failedPhotoRetriedNextPass()
{
    BackupManagerFixture fx;
    const QStringList names = fx.makePhotos(3);
    fx.storeSettings(true, false);
    auto refuse = std::make_shared<std::atomic_bool>(true);
    fx.up.op.setOverride(FakeOperator::Role::Transfer, [refuse](const testsupport::RecordedRequest &r) {
        std::optional<FakeResponse> answer;
        // The flag is checked on each request. The other two photos leave the answer empty and are
        // uploaded as usual.
        if (*refuse && r.path == FakeOperator::kUploadPath) {
            for (const auto &part : r.parts)
                if (part.name == QLatin1String("fileName") && part.content.startsWith("IMG_0002"))
                    answer = FakeResponse::envelope(500, "null", QStringLiteral("boom"));
        }
        return answer;
    });
    fx.up.session.get();
    AutoAssetsManager &manager = Session::current()->photoBackup();
    // Both numbers must hold at the same moment: one refused photo must not keep the other two
    // from being backed up.
    QVERIFY(QTest::qWaitFor([&] { return manager.progress().synced == 2 && manager.progress().failed == 1; }, 240000));
    // The outcome is counted at once; its row reaches the file with the next write of the queue.
    BackupManagerFixture::flushRecords();
    // Status 2 is the value of a failed photo. The failure has to be in the file, not just in the
    // manager's count.
    QCOMPARE(BackupManagerFixture::sqlite(fx.assetsDb(), QStringLiteral("SELECT status FROM asset_model WHERE "
                                                                        "file_name = 'IMG_0002.jpg'")),
             QStringList{"2"});
    *refuse = false;
    platform::AppLifecycle::instance().report(platform::AppLifecycleState::resumed);
    QVERIFY(BackupManagerFixture::waitSynced(3));
    // The photo moves from failed to synced and is not counted in both.
    QCOMPARE(manager.progress().failed, 0);
    const QString mismatch = fx.nasMismatch(names);
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
}

void TestAutoAssetsManager::answerWithoutPathUsesDefaultFolder()
{
    BackupManagerFixture fx;
    const QStringList names = fx.makePhotos(2);
    // The stored record has a path of JSON null. The server's answer has no path and it refuses to
    // store one, so no source names a folder and only the built-in default is left.
    fx.storeSettings(true, false, QStringLiteral("null"));
    fx.sync.setGetData(QByteArray("{\"other\":1}"));
    fx.sync.setEditRefusal(500);
    fx.up.session.get();
    Session::current()->photoBackup();
    QVERIFY(BackupManagerFixture::waitSynced(2));
    const QString mismatch = fx.nasMismatch(names);
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
}

void TestAutoAssetsManager::switchOffAndOnRecordsAgain()
{
    BackupManagerFixture fx;
    fx.makePhotos(2);
    fx.storeSettings(true, false);
    fx.up.session.get();
    AutoAssetsManager &manager = Session::current()->photoBackup();
    QVERIFY(BackupManagerFixture::waitSynced(2));
    manager.toggleBackup(false);
    // Switching off drops the records. Waiting for the empty state means that the three counted
    // below were recorded after the switch came back on.
    QTRY_VERIFY_WITH_TIMEOUT(manager.progress().total == 0, 30000);
    fx.makePhotos(1, 50);
    manager.toggleBackup(true);
    QVERIFY(BackupManagerFixture::waitSynced(3));
    QTRY_COMPARE_WITH_TIMEOUT(syncedRows(fx.assetsDb()), 3, 30000);
    // The two earlier photos are recorded afresh beside the new one. Rows kept from before would
    // raise the number above 3.
    QCOMPARE(BackupManagerFixture::sqlite(fx.assetsDb(), QStringLiteral("SELECT count(*) FROM asset_model")),
             QStringList{"3"});
}

// Qt Test calls this before the case of the same name and runs that case once for each row.
void TestAutoAssetsManager::listingStopsAtShortPage_data()
{
    QTest::addColumn<int>("onNas");
    QTest::addColumn<QList<qint64>>("offsets");
    // Ten files and the two dot entries make 12 rows. That is less than a page of 1000, so no
    // second page is asked for.
    QTest::newRow("a few") << 10 << QList<qint64>{0};
    // With "." and ".." the NAS answers a full page of rows for 998 files.
    QTest::newRow("one full page") << 998 << QList<qint64>{0, 1000};
    // 2502 rows with the dot entries: two full pages, then 502 rows at offset 2000, where the
    // listing ends.
    QTest::newRow("2500 entries") << 2500 << QList<qint64>{0, 1000, 2000};
}

void TestAutoAssetsManager::listingStopsAtShortPage()
{
    QFETCH(int, onNas);
    QFETCH(QList<qint64>, offsets);
    BackupManagerFixture fx;
    // The folder is made by hand because the files have to be there before the first backup
    // creates it.
    QVERIFY(QDir().mkpath(fx.nasFolder()));
    for (int i = 0; i < onNas; ++i) {
        // The number is padded to four digits, so 7 gives old_0007.jpg. Opening the file is enough
        // to create it empty, and it is closed when f goes out of scope.
        QFile f(fx.nasFolder() + QStringLiteral("/old_%1.jpg").arg(i, 4, 10, QLatin1Char('0')));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    fx.makePhotos(1);
    fx.storeSettings(true, false);
    fx.up.session.get();
    Session::current()->photoBackup();
    QVERIFY(BackupManagerFixture::waitSynced(1));
    // The requests name the folder by its path on the NAS, while nasFolder() is the local
    // directory behind it. Only the first listing is compared, since a later pass may list the
    // folder again.
    QCOMPARE(firstListingOffsets(fx, BackUpVModel::kDefaultFolder), offsets);
}

int main(int argc, char **argv)
{
    // Decided before any application object is made, because runChild() makes its own and a
    // process may have only one. This is also why the file has its own main() and not one of Qt
    // Test's macros.
    if (qEnvironmentVariableIsSet("NAS_BACKUP_CHILD"))
        return runChild(argc, argv);
    QCoreApplication app(argc, argv);
    TestAutoAssetsManager test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_auto_assets_manager.moc"
