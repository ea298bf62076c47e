// The download manager, its list data sources and item view model against the fake transfer
// server and a real transfer database (rows checked with the sqlite3 tool).

#include "download_fixture.h"
#include "transfer_fixture.h"
#include "tests/support/event_barrier.h"
#include "tests/support/test_login.h"
#include "tests/support/test_session.h"

#include <core/utils/toast_notice.h>
#include <download/download_manager.h>
#include <download/downloader/download_path_util.h>
#include <download/internal/downloader/download_name_util.h>
#include <download/internal/downloader/downloader_imp.h>
#include <login/local/local_storage.h>
#include <platform/connectivity.h>
#include <platform/permission/permission_service.h>
#include <transfer_base/db/file_transfer_database.h>

#include <QDirIterator>
#include <QProcess>
#include <QTemporaryDir>

#include <atomic>
#include <memory>

#include <csignal>

using testsupport::FakeOperator;
using testsupport::FakeResponse;
using Role = FakeOperator::Role;

namespace {
// Binary megabyte, for file contents and offsets. The view model's texts are decimal instead:
// 999'999 bytes show as 1000.0KB, where division by 1024 would give 976.6KB.
constexpr qint64 kMiB = 1024 * 1024;
// The path the cases script answers for and count requests on, so traffic on other paths does not
// disturb the counts.
const QString kRoute = QStringLiteral("/nasforward/file/shard/put");

// Blocks until the path is resolved. The result lies under the current AppPaths root, so it is
// used while a ManagerFixture is alive.
QString localPath(const QString &name)
{
    return await(DownloadPathUtil::getDownloadFilePath(name));
}

// A signed-in module with its own documents folder (download folder and transfer database).
struct ManagerFixture
{
    // Declared first and therefore destroyed last: the session and the server are gone before the
    // folder with their files is removed.
    QTemporaryDir docs;
    HttpFixture http;
    QStringList toasts;
    // One entry per alert, as title, text and button in that order.
    QList<QStringList> alerts;
    // Kept because ToastNotice is a singleton that outlives the fixture, while the connected
    // lambda captures this.
    QMetaObject::Connection toastConnection;
    nastest::TestSession session;

    ManagerFixture()
    {
        // The root has to point at the temporary folder before the databases are opened below, or
        // the rows would be stored elsewhere.
        platform::AppPaths::setRoot(docs.path());
        DownloadPathUtil::resetForTest();
        // Network and permission state is process-wide. A failing QCOMPARE returns from its case
        // at once, before the case can put back what it changed, so the starting state is set here
        // for the next one.
        platform::Connectivity::instance().setScripted(platform::NetworkType::wifi);
        platform::PermissionService::instance().reset();
        // The user's records are open before the session, as for a source made on its own.
        session.databases();
        toastConnection = QObject::connect(&ToastNotice::instance(), &ToastNotice::requested,
                                           [this](const QString &m, int) { toasts << m; });
        // The presenter is static and captures this, so the destructor replaces it with an empty
        // one.
        DownloadManager::setAlertPresenter([this](const QString &t, const QString &x, const QString &b) {
            alerts << QStringList{t, x, b};
        });
    }
    ~ManagerFixture()
    {
        // Both callbacks are detached first, so nothing raised by the logout or the server stop
        // below lands in lists about to be destroyed.
        QObject::disconnect(toastConnection);
        DownloadManager::setAlertPresenter({});
        // Ending the session stops its downloads.
        session.logout();
        // The transfer server's stop below runs on the network the cases had.
        platform::Connectivity::instance().setScripted(platform::NetworkType::wifi);
        http.op.transfer().stop();
        // Events still queued after the stop get their turn while the root names the temporary
        // folder; the next line clears it.
        testsupport::settleEvents();
        platform::AppPaths::setRoot({});
    }
    // Paths handed to the album step, collected by the handler that manager() installs.
    QStringList albumSaves;

    // The way to reach the manager in the cases, because it also installs the album handler. After
    // session.end() the next call meets a session not yet started and installs the handler on the
    // new manager too.
    DownloadManager &manager()
    {
        // Has to be read before get(), which can start the session; asked afterwards, it could no
        // longer tell a first call and the handler would not be set.
        const bool made = session.started();
        DownloadManager &downloads = session.get().downloads();
        if (!made)
            downloads.downloader().saveToAlbumHandler = [this](const QString &p) { albumSaves << p; };
        return downloads;
    }
    // Belongs to the manager of the running session, so fetch it again after session.end() instead
    // of keeping the old pointer.
    DownloadDataSource *storage() { return manager().getDataSource(DownloadType::storage); }
    DownloadDataSource *album() { return manager().getDataSource(DownloadType::album); }
    // The database file is found from the account's mobile number, turned into a key by safeKey().
    QString db() const { return FileTransferDatabase::pathForKey(FileTransferDatabase::safeKey(http.op.mobile())); }
    // The tool reads the file from outside the module and prints columns parted by | and rows by
    // line breaks, which is the form of the expected strings. Rows may be written a little after
    // the lists change, so most callers retry with QTRY_COMPARE.
    QString sql(const QString &query) const { return sqliteTool(db(), query); }
    // Stores the file on the fake server and returns the matching request. The name is what
    // follows the last slash, so /p/a.jpg gives a.jpg; a path without a slash gives -1 + 1 = 0 and
    // is taken whole.
    DownloadFileInfo put(const QString &path, const QByteArray &bytes)
    {
        http.op.putFile(path, bytes);
        return {path, path.mid(path.lastIndexOf(QLatin1Char('/')) + 1), bytes.size()};
    }
    static QStringList names(const QList<DownloadFileViewModel *> &list)
    {
        QStringList out;
        for (auto *vm : list) out << vm->fileName();
        return out;
    }
};

// Builds a stored row without a database. In statusIndex 0 means in progress, 1 failed and 2
// finished, as the SQL checks in the later cases show. The .jpg ending of the remote path is what
// makes the row an image.
DownloadFile row(qint64 fileSize, qint64 downloadSize, qint64 statusIndex, const QString &remote = "/d/x.jpg")
{
    DownloadFile r;
    r.id = 1;
    r.fileSize = fileSize;
    r.downloadSize = downloadSize;
    r.statusIndex = statusIndex;
    r.remoteFilePath = remote;
    r.UUID = QStringLiteral("u");
    r.localFileDisplayName = QStringLiteral("x.jpg");
    r.localFileSaveName = QStringLiteral("x.jpg");
    r.statusUpdateTime = QDateTime::currentDateTime();
    return r;
}
}  // namespace

// Apart from the two view model tests, each case builds its own ManagerFixture, so the cases do
// not depend on their order. Downloads advance in the event loop, hence the QTRY macros, which
// keep it running while they wait. The slots ending in _data supply the rows for the slot of the
// same name.
class TestDownloadManager : public QObject
{
    Q_OBJECT
private slots:
    void viewModelFromRowAndReports();
    void viewModelTexts_data();
    void viewModelTexts();
    void addChecksNamesAndRows();
    void stopRetryAndDelete();
    void counterOnDelete_data();
    void counterOnDelete();
    void networkLossThenResume();
    void largeFileInterruptAndResumeOnMobile();
    void fullPhoneFailsAndResumes();
    void resumeAfterSigkill();
    void sourceDestroyedWhileLoadingResumesWaiters();
};

// Feeds reports straight into a view model, with no manager or server, to fix how status, texts,
// errors and callbacks follow from them.
void TestDownloadManager::viewModelFromRowAndReports()
{
    // With a file size of 0 the progress has to be 0 and not the result of a division by zero,
    // even though 500 bytes are recorded.
    DownloadFileViewModel empty(row(0, 500, 0), {}, {});
    QCOMPARE(empty.progress(), 0.0);
    // A row stored while downloading comes back ready, with the received/total text.
    DownloadFileViewModel stored(row(10'240'000, 1'536'000, 0), {}, {});
    QCOMPARE(int(stored.downloadStatus()), int(DownloadStatus::ready));
    QVERIFY(!stored.showSpeedDesc());
    // Decimal units with one decimal place: 1'536'000 / 10^6 = 1.536 gives 1.5 and 10'240'000 /
    // 10^6 = 10.24 gives 10.2.
    QCOMPARE(stored.downloadProgressDesc(), QStringLiteral("1.5MB/10.2MB"));
    // Index 7 lies beyond the known statuses and is read as finished, so such a row does not come
    // back as a download to start.
    DownloadFileViewModel beyond(row(10, 10, 7), {}, {});
    QCOMPARE(int(beyond.fileStatus()), int(DownloadFileStatus::downloadSuccess));
    QCOMPARE(int(beyond.downloadStatus()), int(DownloadStatus::completed));
    QCOMPARE(beyond.fileType()->type, MediaType::image);

    QList<DownloadFileStatus> updates;
    QList<DownloadError> errors;
    int changed = 0;
    // The update callback gets the status the row had before the change; the new one is read from
    // the row itself.
    DownloadFileViewModel vm(row(1000, 0, 0), {},
                             [&updates](DownloadFileViewModel *, DownloadFileStatus old) { updates << old; });
    connect(&vm, &DownloadFileViewModel::changed, [&changed] { ++changed; });
    vm.setErrorCallback([&errors](DownloadFileViewModel *, DownloadError e) { errors << e; });
    DownloadReport waiting;
    waiting.status = DownloadStatus::waiting;
    vm.downloadCallback(waiting);
    QCOMPARE(vm.downloadProgressDesc(), QStringLiteral("正在等待..."));
    QVERIFY(vm.isInDownload());
    QCOMPARE(changed, 1);
    // Two error reports keep the first error; each still reaches the error callback.
    DownloadReport fail1;
    fail1.status = DownloadStatus::failed;
    fail1.error = DownloadError::httpError;
    vm.downloadCallback(fail1);
    DownloadReport fail2 = fail1;
    fail2.error = DownloadError::noDiskSpace;
    vm.downloadCallback(fail2);
    QCOMPARE(int(*vm.error()), int(DownloadError::httpError));
    QCOMPARE(errors.size(), 2);
    QVERIFY(errors[0] == DownloadError::httpError && errors[1] == DownloadError::noDiskSpace);
    // The move to the failed list is the data source's redraw, not the row's.
    QCOMPARE(changed, 2);
    QCOMPARE(int(vm.fileStatus()), int(DownloadFileStatus::downloadFailed));
    // A completed report moves a failed row to finished, which is how a successful retry ends.
    DownloadReport done;
    done.status = DownloadStatus::completed;
    done.localFileName = QStringLiteral("x_u.jpg");
    vm.downloadCallback(done);
    QVERIFY(vm.finishTime());
    // The old status handed over is failed, so the owner knows which list the row has to leave.
    QCOMPARE(int(updates.last()), int(DownloadFileStatus::downloadFailed));
    QCOMPARE(int(vm.fileStatus()), int(DownloadFileStatus::downloadSuccess));
    // The path is built from the file name in the completed report, not from the display name
    // x.jpg.
    QVERIFY(await(vm.getLocalFilePath()).endsWith(QStringLiteral("/x_u.jpg")));
    // A tick without reporting notifies the row only.
    int selects = 0;
    // The second constructor argument is the tick callback. Passing false as the second argument
    // of setSelected() changes the tick without calling it.
    DownloadFileViewModel ticked(row(1, 0, 0), [&selects](DownloadFileViewModel *) { ++selects; }, {});
    ticked.setSelected(true, false);
    QVERIFY(ticked.isSelected());
    QCOMPARE(selects, 0);
}

void TestDownloadManager::viewModelTexts_data()
{
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("size");
    // The unit is chosen before rounding: 999'999 is below 10^6 and stays in KB, and 999.999 then
    // rounds to 1000.0.
    QTest::newRow("below a megabyte") << qint64(999'999) << QStringLiteral("1000.0KB");
    QTest::newRow("one megabyte") << qint64(1'000'000) << QStringLiteral("1.0MB");
    QTest::newRow("speed-sized") << qint64(850'000) << QStringLiteral("850.0KB");
}

void TestDownloadManager::viewModelTexts()
{
    QFETCH(qint64, bytes);
    QFETCH(QString, size);
    // The same number serves as file size and as speed, so both texts have to use one formatting
    // and differ just by the /S ending.
    DownloadFileViewModel vm(row(bytes, 0, 0), {}, {});
    QCOMPARE(vm.fileSizeDesc(), size);
    DownloadReport speed;
    speed.status = DownloadStatus::downloading;
    speed.downloadSpeed = bytes;
    vm.downloadCallback(speed);
    QCOMPARE(vm.speedDesc(), size + QStringLiteral("/S"));
    QVERIFY(vm.showSpeedDesc());
}

void TestDownloadManager::addChecksNamesAndRows()
{
    ManagerFixture f;
    auto &perm = platform::PermissionService::instance();
    // The extra 5 bytes keep the size off a MiB boundary, so a lost or padded tail would show in
    // the comparison.
    const QByteArray a = patternBytes(3 * kMiB + 5, 21);
    const QByteArray c = patternBytes(200'000, 22);
    const DownloadFileInfo infoA = f.put(QStringLiteral("/p/a.jpg"), a);
    const DownloadFileInfo infoC = f.put(QStringLiteral("/p/c.jpg"), c);
    // Gives the counter a known start, so that its value further down comes from this case alone.
    await(LocalStorage::saveInt(DownloadManager::kStorageCountKey, 0));

    // An empty name is refused before any permission is asked.
    AddDownloadResult r = await(f.manager().addDownloadFile({QStringLiteral("/p/a.jpg"), QString(), 1}, true));
    QVERIFY(!r.success);
    QCOMPARE(int(*r.error), int(AddDownloadError::paramInvalid));
    QCOMPARE(perm.requestCount(platform::Permission::photos), 0);
    // Only the album permission refused: album adds are refused, storage adds are not asked.
    perm.setStatus(platform::Permission::photos, platform::PermissionStatus::denied);
    r = await(f.manager().addDownloadFile(infoC, true));
    QCOMPARE(int(*r.error), int(AddDownloadError::permissionError));
    // Granted again because the album adds further down have to pass the same check.
    perm.setStatus(platform::Permission::photos, platform::PermissionStatus::granted);

    // Three files, the second nameless: success, refused, success, the same file twice named apart.
    const QList<AddDownloadResult> results =
        await(f.manager().addDownloadFiles({infoA, {QStringLiteral("/p/b.jpg"), QString(), 3}, infoA}, false));
    // One result per input, in input order; the refused middle entry does not stop the one after
    // it.
    QCOMPARE(results.size(), 3);
    QVERIFY(results[0].success && !results[1].success && results[2].success);
    QCOMPARE(int(*results[1].error), int(AddDownloadError::paramInvalid));
    // Album rows keep the NAS name, also twice; they do not count for storage names.
    QVERIFY(await(f.manager().addDownloadFile(infoC, true)).success);
    QVERIFY(await(f.manager().addDownloadFile(infoC, true)).success);
    QVERIFY(await(f.manager().addDownloadFile(infoC, false)).success);

    QTRY_COMPARE_WITH_TIMEOUT(f.storage()->downloadSuccessList().size(), 3, 60000);
    QTRY_COMPARE_WITH_TIMEOUT(f.album()->downloadSuccessList().size(), 2, 60000);
    // The first call asks whether rows are left in the in-progress list, the second whether one is
    // waiting or running. They can differ: a stopped row stays in the list but no longer counts
    // for the second.
    QVERIFY(!f.storage()->hasDownloadingData() && !f.storage()->hasDownloadingStatusFile());
    QCOMPARE(ManagerFixture::names(f.storage()->downloadSuccessList()).count(QStringLiteral("a.jpg")), 1);
    QCOMPARE(ManagerFixture::names(f.storage()->downloadSuccessList()).count(QStringLiteral("a(1).jpg")), 1);
    QCOMPARE(ManagerFixture::names(f.storage()->downloadSuccessList()).count(QStringLiteral("c.jpg")), 1);
    for (DownloadFileViewModel *vm : f.storage()->downloadSuccessList() + f.album()->downloadSuccessList()) {
        // Chosen by the remote path, because the display name of the second copy is a(1).jpg and
        // does not end in a.jpg.
        const QByteArray &expected = vm->downloadFile().remoteFilePath.endsWith("a.jpg") ? a : c;
        QVERIFY2(fileBytes(await(vm->getLocalFilePath())) == expected, qPrintable(vm->fileName()));
    }
    // Both album images went on to the album; storage ones did not.
    QCOMPARE(f.albumSaves.size(), 2);
    // Two copies of a.jpg and one c.jpg make 3; the refused file and the two album files are not
    // counted. The fallback of -1 keeps an absent key from passing as a number.
    QTRY_COMPARE(await(LocalStorage::fetchInt(DownloadManager::kStorageCountKey)).value_or(-1), qint64(3));

    // The rows as stored: storage names unique, album rows flagged and twice "c.jpg", all finished.
    QTRY_COMPARE(f.sql("SELECT local_file_display_name, save_to_album, status_index, download_size = file_size "
                       "FROM download_files ORDER BY save_to_album, local_file_display_name"),
                 QStringLiteral("a(1).jpg|0|2|1\na.jpg|0|2|1\nc.jpg|0|2|1\nc.jpg|1|2|1\nc.jpg|1|2|1"));
    // Album rows may share a display name, so the UUID is what keeps their rows and local files
    // apart.
    QCOMPARE(f.sql("SELECT COUNT(DISTINCT uuid), COUNT(*) FROM download_files WHERE save_to_album = 1"),
             QStringLiteral("2|2"));
    QCOMPARE(f.sql("SELECT COUNT(*) FROM download_files WHERE finish_time IS NULL"), QStringLiteral("0"));
    // A third a.jpg gets the next number.
    QVERIFY(await(f.manager().addDownloadFile(infoA, false)).success);
    // The small file may already be done: look for it in the finished list.
    QTRY_COMPARE_WITH_TIMEOUT(f.storage()->downloadSuccessList().size(), 4, 60000);
    // Both a.jpg and a(1).jpg are taken by finished rows, so 2 is the first free number.
    QCOMPARE(ManagerFixture::names(f.storage()->downloadSuccessList()).count(QStringLiteral("a(2).jpg")), 1);

    // After logout and back, a new manager loads the same rows into the right lists.
    f.session.end();
    // The new manager starts with empty lists; stored rows show up once initialize() has run.
    QVERIFY(f.storage()->downloadSuccessList().isEmpty());
    QVERIFY(await(f.storage()->initialize()));
    // The finished rows are the list's history now, read a window at a time.
    DownloadDataSource *list = f.storage();
    // The row count is known before the rows themselves are loaded, so it can be compared at once.
    QCOMPARE(list->rowCount(DownloadFileStatus::downloadSuccess), 4);
    QList<DownloadFileViewModel *> history;
    for (int i = 0; i < 4; ++i) {
        DownloadFileViewModel *vm = nullptr;
        // rowAt() gives null while its window is not loaded. The assignment sits inside the
        // retried expression, so the pointer is fetched anew on each attempt.
        QTRY_VERIFY((vm = list->rowAt(DownloadFileStatus::downloadSuccess, i)) != nullptr);
        history << vm;
    }
    QVERIFY(ManagerFixture::names(history).contains(QStringLiteral("a(2).jpg")));
}

void TestDownloadManager::stopRetryAndDelete()
{
    ManagerFixture f;
    const QByteArray x = patternBytes(kMiB, 31);
    const QByteArray y = patternBytes(kMiB / 2, 32);
    const DownloadFileInfo infoX = f.put(QStringLiteral("/q/x.bin"), x);
    const DownloadFileInfo infoY = f.put(QStringLiteral("/q/y.bin"), y);
    // A hanging answer keeps the run in progress until the case stops it, with no dependence on
    // timing.
    FakeResponse stall;
    stall.hang = true;
    // x's first run hangs; y's answers 200 with an error body and fails. Chosen by file, not by
    // arrival: the server may take x's answer only after y's request came.
    auto xHung = std::make_shared<std::atomic_bool>(false);
    // The flags are shared so that copies of the lambda see the same state. exchange(true) returns
    // the old value, so one request per file gets the scripted answer even if several are handled
    // at once.
    auto yFailed = std::make_shared<std::atomic_bool>(false);
    f.http.op.setOverride(
        Role::Transfer, [stall, xHung, yFailed](const testsupport::RecordedRequest &r) -> std::optional<FakeResponse> {
            if (r.path != kRoute)
                return std::nullopt;
            const QString file = r.queryValue(QStringLiteral("filenamepath"));
            if (file == QStringLiteral("/q/x.bin") && !xHung->exchange(true))
                return stall;
            if (file == QStringLiteral("/q/y.bin") && !yFailed->exchange(true))
                return FakeResponse::envelope(500, "null", QStringLiteral("busy"));
            // Later requests for the same files fall through to the stored content, which lets the
            // retry and the resume succeed.
            return std::nullopt;
        });
    QVERIFY(await(f.manager().addDownloadFile(infoX, false)).success);
    // QPointer turns null if the row is deleted, and value(0) gives null on an empty list instead
    // of failing an index check.
    QPointer<DownloadFileViewModel> vx = f.storage()->downloadingList().value(0);
    // The stop further down is meant for a run whose request is really under way, so the case
    // waits until the server has seen it.
    QVERIFY(f.http.op.transfer().waitForRequests(1, kRoute, 30000));
    QTRY_COMPARE(int(vx->downloadStatus()), int(DownloadStatus::downloading));
    QVERIFY(f.storage()->hasDownloadingStatusFile());
    QVERIFY(await(f.manager().addDownloadFile(infoY, false)).success);
    QTRY_COMPARE_WITH_TIMEOUT(f.storage()->downloadFailedList().size(), 1, 30000);
    QPointer<DownloadFileViewModel> vy = f.storage()->downloadFailedList().value(0);
    QCOMPARE(vy->fileName(), QStringLiteral("y.bin"));
    // Finished files are named with the UUID before the ending, as in y_UUID.bin. The error body
    // must not be left under that name.
    QVERIFY(!QFile::exists(localPath(QStringLiteral("y_%1.bin").arg(vy->downloadFile().UUID))));
    QTRY_COMPARE(
        f.sql(QStringLiteral("SELECT status_index FROM download_files WHERE uuid = '%1'").arg(vy->downloadFile().UUID)),
        QStringLiteral("1"));

    // A stop keeps the row in progress, as stopped; starting a completed or stopped row differs.
    f.manager().stopDownload(vx);
    QTRY_COMPARE(int(vx->downloadStatus()), int(DownloadStatus::stopped));
    QCOMPARE(f.storage()->downloadingList(), QList<DownloadFileViewModel *>{vx.data()});
    QVERIFY(!f.storage()->hasDownloadingStatusFile());
    // A stop by the user is not an interruption, so resumeAllInterruptTasks() leaves such a row
    // alone.
    QVERIFY(!DownloadManager::isInterrupted(vx));

    // Retry all: the failed row goes back in progress, then finishes; start all resumes x.
    QCoro::waitFor(f.manager().retryAllFailedDownload(DownloadType::storage));
    f.manager().startAllDownloading(DownloadType::storage);
    QTRY_COMPARE_WITH_TIMEOUT(f.storage()->downloadSuccessList().size(), 2, 60000);
    QVERIFY(f.storage()->downloadFailedList().isEmpty());
    QCOMPARE(fileBytes(await(vx->getLocalFilePath())), x);
    QCOMPARE(fileBytes(await(vy->getLocalFilePath())), y);
    // Taken once both files are done, so a later difference could come from the start of the
    // finished row alone.
    const int before = f.http.op.transfer().requests(kRoute).size();
    f.manager().startDownload(vy);  // completed: nothing happens after the checks
    // An absence is being checked here. The round trip to the server gives a wrongly sent download
    // request time to arrive before the count is compared.
    QVERIFY(testsupport::roundTrip(f.http.op.transfer()));
    QCOMPARE(f.http.op.transfer().requests(kRoute).size(), before);

    // Tick every row one by one: the last tick reports all; delete takes files and rows.
    QList<QPair<int, bool>> reports;
    f.storage()->setSelectCallback([&reports](int count, bool all) { reports << qMakePair(count, all); });
    vx->setSelected(true, true);
    vy->setSelected(true, true);
    QCOMPARE(reports.last(), qMakePair(2, true));
    // Read now, because the row that supplies the path is deleted by the next call.
    const QString fileX = await(vx->getLocalFilePath());
    QCoro::waitFor(f.manager().deleteAllSelectedData(DownloadType::storage));
    // Deleting reports as well, and an empty list counts as not all selected: 0 of 0 gives false.
    QCOMPARE(reports.last(), qMakePair(0, false));
    QVERIFY(!f.storage()->hasData());
    QVERIFY(!QFile::exists(fileX));
    QCOMPARE(f.sql("SELECT COUNT(*) FROM download_files"), QStringLiteral("0"));
}

void TestDownloadManager::counterOnDelete_data()
{
    QTest::addColumn<bool>("running");
    QTest::addColumn<int>("stored");
    QTest::addColumn<int>("written");
    // The columns are whether a row is in progress, the counter before the delete and the counter
    // after it. With a row in progress 5 becomes 4, while 1 stays 1 although 1 - 1 is 0; with
    // nothing in progress the counter goes to 0 whatever it held.
    QTest::newRow("in progress, 5") << true << 5 << 4;
    QTest::newRow("in progress, 1") << true << 1 << 1;
    QTest::newRow("nothing in progress") << false << 5 << 0;
}

// No row is ticked before the delete, so the expected counter does not come from the number of
// rows removed.
void TestDownloadManager::counterOnDelete()
{
    QFETCH(bool, running);
    QFETCH(int, stored);
    QFETCH(int, written);
    ManagerFixture f;
    if (running) {
        FakeResponse stall;
        stall.hang = true;
        // The script holds one answer; it keeps the row in progress during the delete.
        f.http.op.script(Role::Transfer, kRoute, {stall});
        QVERIFY(await(f.manager().addDownloadFile(f.put(QStringLiteral("/c/h.bin"), patternBytes(1000, 3)), false))
                    .success);
        QVERIFY(f.http.op.transfer().waitForRequests(1, kRoute, 30000));
    } else {
        QVERIFY(await(f.storage()->initialize()));
    }
    // Written after the add, since adding files can change the counter itself and would spoil the
    // starting value.
    await(LocalStorage::saveInt(DownloadManager::kStorageCountKey, stored));
    QCoro::waitFor(f.manager().deleteAllSelectedData(DownloadType::storage));
    QTRY_COMPARE(await(LocalStorage::fetchInt(DownloadManager::kStorageCountKey)).value_or(-1), qint64(written));
}

void TestDownloadManager::networkLossThenResume()
{
    ManagerFixture f;
    FakeResponse stall;
    stall.hang = true;
    // Two stalls for the two runs that start at once. Once they are used up, requests get the
    // stored files, so the resumed runs can finish.
    f.http.op.script(Role::Transfer, kRoute, {stall, stall});
    QList<QByteArray> contents;
    QList<DownloadFileInfo> infos;
    for (int i = 0; i < 3; ++i) {
        // Lengths and patterns differ per file, so contents written to the wrong file would not
        // compare equal.
        contents << patternBytes(2 * kMiB + i, 40 + i);
        infos << f.put(QStringLiteral("/n/%1.bin").arg(i), contents.last());
    }
    const QList<AddDownloadResult> added = await(f.manager().addDownloadFiles(infos, false));
    QCOMPARE(added.size(), 3);
    // Two hang while running, the third waits.
    QVERIFY(f.http.op.transfer().waitForRequests(2, kRoute, 30000));
    // Two downloads run at a time; a third stays in the queue without having sent a request.
    QTRY_COMPARE(f.manager().downloader().executingCount(), 2);
    QTRY_COMPARE(f.manager().downloader().waitingCount(), 1);
    // A copy of the list. The view models stay the same objects when they move to another list, so
    // these pointers still serve after the downloads finish.
    const QList<DownloadFileViewModel *> rows = f.storage()->downloadingList();
    QCOMPARE(rows.size(), 3);

    platform::Connectivity::instance().setScripted(platform::NetworkType::none);
    // No row stays waiting or running: each is stopped for the network and counts as interrupted.
    for (DownloadFileViewModel *vm : rows) {
        QTRY_COMPARE(int(vm->downloadStatus()), int(DownloadStatus::stopped));
        // The waiting row gets the same error as the two running ones, although it had no
        // connection to lose.
        QCOMPARE(int(*vm->error()), int(DownloadError::networkDisconnected));
    }
    QVERIFY(!f.storage()->hasDownloadingStatusFile());
    // The first value says whether there is an interrupted download, the second whether a large
    // one is among them. Files of about 2 MiB give true and false.
    QCOMPARE(f.manager().hasInterruptDownloadToStorageTask(), (QList<bool>{true, false}));
    // Starting without a network shows the toast and starts nothing.
    f.manager().startAllDownloading(DownloadType::storage);
    QTRY_COMPARE(f.toasts, QStringList{QStringLiteral("网络连接失败，无法下载")});

    platform::Connectivity::instance().setScripted(platform::NetworkType::wifi);
    f.manager().resumeAllInterruptTasks();
    QTRY_COMPARE_WITH_TIMEOUT(f.storage()->downloadSuccessList().size(), 3, 60000);
    for (DownloadFileViewModel *vm : rows) {
        // The list need not be in the order of adding, so the index comes from the name: 2.bin
        // gives 2.
        const int i = vm->downloadFile().remoteFileName.left(1).toInt();
        QVERIFY(fileBytes(await(vm->getLocalFilePath())) == contents[i]);
    }
    QCOMPARE(f.manager().hasInterruptDownloadToStorageTask(), (QList<bool>{false, false}));
}

void TestDownloadManager::largeFileInterruptAndResumeOnMobile()
{
    ManagerFixture f;
    FakeResponse stall;
    stall.hang = true;
    // One stall each for the small file, the large file and the resumed run of the large file, so
    // none of them finishes during the case.
    f.http.op.script(Role::Transfer, kRoute, {stall, stall, stall});
    f.http.op.putFile(QStringLiteral("/l/big.mkv"), patternBytes(1000, 7));
    f.http.op.putFile(QStringLiteral("/l/edge.mkv"), patternBytes(1000, 8));
    // The row's size decides: exactly 10^9 bytes is not large, one more is (below 1 GiB).
    constexpr qint64 kBig = 1'000'000'001;
    // The declared size is far above the 1000 bytes on the server. This works because the hanging
    // answers never deliver content.
    const DownloadFileInfo big{QStringLiteral("/l/big.mkv"), QStringLiteral("big.mkv"), kBig};
    const DownloadFileInfo edge{QStringLiteral("/l/edge.mkv"), QStringLiteral("edge.mkv"), 1'000'000'000};
    QVERIFY(await(f.manager().addDownloadFile(edge, false)).success);
    QPointer<DownloadFileViewModel> vEdge = f.storage()->downloadingList().value(0);
    QVERIFY(f.http.op.transfer().waitForRequests(1, kRoute, 30000));
    QVERIFY(!f.manager().hasLargeFileTasks(DownloadType::storage));
    QVERIFY(await(f.manager().addDownloadFile(big, false)).success);
    // New rows go to the front of the list, so index 0 is now the large file and no longer the one
    // added before it.
    QPointer<DownloadFileViewModel> vBig = f.storage()->downloadingList().value(0);
    QVERIFY(f.http.op.transfer().waitForRequests(2, kRoute, 30000));
    QVERIFY(f.manager().hasLargeFileTasks(DownloadType::storage));
    // The user stops the small one; then the phone moves to mobile data.
    f.manager().stopDownload(vEdge);
    QTRY_COMPARE(int(vEdge->downloadStatus()), int(DownloadStatus::stopped));
    platform::Connectivity::instance().setScripted(platform::NetworkType::mobile);
    // The large run is stopped with the error networkChanged, which sets it apart from a lost
    // connection and from a stop by the user.
    f.manager().interruptLargeFileTasks();
    QTRY_COMPARE(int(vBig->downloadStatus()), int(DownloadStatus::stopped));
    QCOMPARE(int(*vBig->error()), int(DownloadError::networkChanged));
    // A stopped row no longer counts as a large task. It appears as the second value of the
    // interrupted check instead.
    QVERIFY(!f.manager().hasLargeFileTasks(DownloadType::storage));
    QCOMPARE(f.manager().hasInterruptDownloadToStorageTask(), (QList<bool>{true, true}));
    QCOMPARE(f.manager().hasInterruptDownloadToAlbumTask(), (QList<bool>{false, false}));

    // The run had got 1 MiB: the resume asks from there; the user's stop stays stopped.
    const QString partial =
        localPath(DownloadNameUtil::localDownloadingFileName(QStringLiteral("big.mkv"), vBig->downloadFile().UUID));
    // The hanging answer wrote nothing, so the partial file is put in place by hand under the name
    // the engine uses. Its content does not matter, because the resumed run stalls too; its size
    // is what sets the offset.
    QVERIFY(writeBytes(partial, patternBytes(kMiB, 9)));
    const int before = f.http.op.transfer().requests(kRoute).size();
    f.manager().resumeAllInterruptTasks();
    QVERIFY(f.http.op.transfer().waitForRequests(before + 1, kRoute));
    const testsupport::RecordedRequest resumed = f.http.op.transfer().requests(kRoute).last();
    QCOMPARE(resumed.queryValue(QStringLiteral("filenamepath")), QStringLiteral("/l/big.mkv"));
    QCOMPARE(resumed.queryValue(QStringLiteral("offset")), QString::number(kMiB));
    // The rest of the declared size: 1'000'000'001 - 1'048'576 = 998'951'425.
    QCOMPARE(resumed.queryValue(QStringLiteral("length")), QString::number(kBig - kMiB));
    QTRY_COMPARE(int(vBig->downloadStatus()), int(DownloadStatus::downloading));
    // The resume clears the old error; otherwise the running row would still look interrupted by
    // the network.
    QVERIFY(!vBig->error());
    QCOMPARE(int(vEdge->downloadStatus()), int(DownloadStatus::stopped));
    QCOMPARE(f.http.op.transfer().requests(kRoute).size(), before + 1);
}

// Runs one file through four stages: a partial download, a stop, a failure on a full device and a
// retry that continues from the kept bytes.
void TestDownloadManager::fullPhoneFailsAndResumes()
{
    ManagerFixture f;
    const qint64 cut = 100'003;
    const QByteArray content = patternBytes(300'000, 5);
    const DownloadFileInfo info = f.put(QStringLiteral("/f/full.bin"), content);
    // The first run gets `cut` bytes, then its answer stalls; later runs are served from the NAS.
    FakeResponse stalled;
    stalled.contentType = "application/octet-stream";
    stalled.body = content;
    // The answer declares the whole body but stops after the cut, so the partial file comes to
    // rest at a known size.
    stalled.hangAfter = cut;
    f.http.op.script(Role::Transfer, kRoute, {stalled});
    QVERIFY(await(f.manager().addDownloadFile(info, false)).success);
    QPointer<DownloadFileViewModel> vm = f.storage()->downloadingList().value(0);
    const QString uuid = vm->downloadFile().UUID;
    const QString partial = localPath(DownloadNameUtil::localDownloadingFileName(vm->fileName(), uuid));
    // Waits until the bytes are on disk, not just sent; a stop before that would leave a shorter
    // file and break the offsets below.
    QTRY_COMPARE_WITH_TIMEOUT(QFileInfo(partial).size(), cut, 30000);
    f.manager().stopDownload(vm);
    QTRY_COMPARE(int(vm->downloadStatus()), int(DownloadStatus::stopped));
    QVERIFY(f.alerts.isEmpty());
    // Kept in memory because the partial file is removed next and has to be put back later.
    const QByteArray kept = fileBytes(partial);
    QCOMPARE(kept, content.left(cut));

    // The partial file now lies on a device that is always full.
    QVERIFY(QFile::remove(partial));
    // Writes to /dev/full fail with ENOSPC on Linux, so the engine meets a real write error while
    // the disk itself has room.
    QVERIFY(QFile::link(QStringLiteral("/dev/full"), partial));
    f.manager().startDownload(vm);
    QTRY_COMPARE_WITH_TIMEOUT(int(vm->downloadStatus()), int(DownloadStatus::failed), 30000);
    QCOMPARE(f.alerts, (QList<QStringList>{{QStringLiteral("手机存储空间不足"),
                                            QStringLiteral("您的手机空间不足，无法再继续下载未完成文件"),
                                            QStringLiteral("知道了")}}));
    QCOMPARE(int(*vm->error()), int(DownloadError::noDiskSpace));
    // Failed, not stopped: the row sits in the failed list and is no interrupted download.
    QCOMPARE(f.storage()->downloadFailedList(), QList<DownloadFileViewModel *>{vm.data()});
    QVERIFY(f.storage()->downloadingList().isEmpty());
    QVERIFY(!DownloadManager::isInterrupted(vm));
    QTRY_COMPARE(f.sql(QStringLiteral("SELECT status_index FROM download_files WHERE uuid = '%1'").arg(uuid)),
                 QStringLiteral("1"));
    // The engine neither removed nor renamed the partial file.
    QVERIFY(QFileInfo(partial).isSymLink());
    // The finished name must not exist either, or an incomplete file could pass for a finished
    // download.
    QVERIFY(!QFileInfo::exists(localPath(DownloadNameUtil::localDownloadedFileName(vm->fileName(), uuid))));

    // Room again: the partial bytes are back, and a retry asks only for the rest.
    QVERIFY(QFile::remove(partial));
    QFile restored(partial);
    // The check on the written count guards the offset: a short write here would make the retry
    // ask from another position.
    QVERIFY(restored.open(QIODevice::WriteOnly) && restored.write(kept) == cut);
    // Closing flushes the buffer, so the file has its full size before the retry reads it.
    restored.close();
    const int before = f.http.op.transfer().requests(kRoute).size();
    QCoro::waitFor(f.manager().retryAllFailedDownload(DownloadType::storage));
    QTRY_COMPARE_WITH_TIMEOUT(f.storage()->downloadSuccessList().size(), 1, 60000);
    const QList<testsupport::RecordedRequest> runs = f.http.op.transfer().requests(kRoute);
    QCOMPARE(runs.size(), before + 1);
    // The retry starts at 100'003 and has 199'997 of the 300'000 bytes left to fetch.
    QCOMPARE(runs.last().queryValue(QStringLiteral("offset")), QString::number(cut));
    QCOMPARE(fileBytes(await(vm->getLocalFilePath())), content);
    // Still the one alert from the full device; the successful retry adds none.
    QCOMPARE(f.alerts.size(), 1);
}

// A second process downloads part of a file and is killed without a chance to clean up. This
// process then has to continue from nothing but the stored row and the partial file.
void TestDownloadManager::resumeAfterSigkill()
{
    ManagerFixture f;
    const qint64 cut = 3 * kMiB + 17;
    const QByteArray content = patternBytes(8 * kMiB + 3, 51);
    f.http.op.putFile(QStringLiteral("/k/kill.bin"), content);
    // The child's run gets `cut` bytes, then the answer stalls until the child is killed.
    FakeResponse stalled;
    stalled.contentType = "application/octet-stream";
    stalled.body = content;
    stalled.hangAfter = cut;
    f.http.op.script(Role::Transfer, kRoute, {stalled});

    // The child is this same executable; main() takes the download branch when NAS_DOWNLOAD_CHILD
    // is set. The variables go into a copy of the environment, so this process is not affected.
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("NAS_DOWNLOAD_CHILD"), QStringLiteral("/k/kill.bin"));
    env.insert(QStringLiteral("NAS_CHILD_SIZE"), QString::number(content.size()));
    // Same documents folder and, below, same account: together they make the child write the
    // database and partial file that this process reads afterwards.
    env.insert(QStringLiteral("NAS_CHILD_DOCS"), f.docs.path());
    env.insert(QStringLiteral("NAS_CHILD_AUTH"), QString::fromUtf8(f.http.op.authInfoJson()));
    // The child starts no server of its own but uses this process's, which is why its request
    // counts towards the total at the end.
    env.insert(QStringLiteral("NAS_CHILD_TRANSFER"), f.http.op.transfer().baseUrl().toString());
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(child.waitForStarted());
    const QString dir = await(DownloadPathUtil::getDownloadDirPath());
    // The UUID in the file name was made in the child and is unknown here, so the file is found by
    // its suffix. Before it exists the result is -1, which cannot equal the cut.
    auto partialSize = [&dir]() -> qint64 {
        QDirIterator it(dir, {QStringLiteral("*.nas.downloading")}, QDir::Files);
        return it.hasNext() ? QFileInfo(it.next()).size() : -1;
    };
    QTRY_COMPARE_WITH_TIMEOUT(partialSize(), cut, 60000);
    ::kill(pid_t(child.processId()), SIGKILL);
    QVERIFY(child.waitForFinished(30000));
    // CrashExit shows that the signal ended the child. Had the add been refused, it would have
    // left normally with code 2.
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);

    // This process finds the row the child stored, in progress and ready, and resumes it.
    QVERIFY(await(f.storage()->initialize()));
    QCOMPARE(f.storage()->downloadingList().size(), 1);
    QPointer<DownloadFileViewModel> vm = f.storage()->downloadingList().value(0);
    // Loading does not start the download; the row waits as ready until startDownload() is called.
    QCOMPARE(int(vm->downloadStatus()), int(DownloadStatus::ready));
    f.manager().startDownload(vm);
    QTRY_COMPARE_WITH_TIMEOUT(f.storage()->downloadSuccessList().size(), 1, 60000);
    QVERIFY(fileBytes(await(vm->getLocalFilePath())) == content);
    const auto requests = f.http.op.transfer().requests(kRoute);
    // One request from the child and one from the resume, so the resume did not first ask for the
    // whole file.
    QCOMPARE(requests.size(), 2);
    QCOMPARE(requests.last().queryValue(QStringLiteral("offset")), QString::number(cut));
    // The rest after the cut: 8'388'611 - 3'145'745 = 5'242'866 bytes.
    QCOMPARE(requests.last().queryValue(QStringLiteral("length")), QString::number(content.size() - cut));
    QTRY_COMPARE(f.sql("SELECT status_index, download_size FROM download_files"),
                 QStringLiteral("2|%1").arg(content.size()));
}

// A second initialize() waits for the load under way; destroying the source mid-load resumes it
// with false instead of leaving it suspended for ever.
void TestDownloadManager::sourceDestroyedWhileLoadingResumesWaiters()
{
    ManagerFixture f;
    // Made directly and not through the manager, so the case itself decides when it is destroyed.
    auto *source = new DownloadStorageDataSource(&AuthRepository::instance().current(), f.session.records());
    // An empty optional means the waiter has not been resumed, which false alone could not tell
    // from a finished load that failed.
    std::optional<bool> first;
    std::optional<bool> second;
    auto running = source->initialize().then([&first](bool ok) { first = ok; });
    auto running2 = source->initialize().then([&second](bool ok) { second = ok; });
    // No event loop has run since the two calls, so both are still suspended and the delete falls
    // in the middle of the load.
    QVERIFY(!first && !second);
    delete source;
    QTRY_VERIFY_WITH_TIMEOUT(first.has_value() && second.has_value(), 10000);
    QCOMPARE(*first, false);
    QCOMPARE(*second, false);
}

namespace {
// The child of resumeAfterSigkill: signs in as told and downloads one file until it is killed.
int runDownloadChild(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Root, network and account are set before the session is made, because it opens its data for
    // the account signed in at that point.
    platform::AppPaths::setRoot(qEnvironmentVariable("NAS_CHILD_DOCS"));
    platform::Connectivity::instance().setScripted(platform::NetworkType::wifi);
    AuthRepository &repo = AuthRepository::instance();
    repo.setAuthInfo(AuthInfo::fromJson(QJsonDocument::fromJson(qgetenv("NAS_CHILD_AUTH")).toVariant().toMap()).value);
    repo.setTransferServerUrl(qEnvironmentVariable("NAS_CHILD_TRANSFER"));
    const QString remote = qEnvironmentVariable("NAS_DOWNLOAD_CHILD");
    const DownloadFileInfo info{remote, remote.mid(remote.lastIndexOf(QLatin1Char('/')) + 1),
                                qEnvironmentVariable("NAS_CHILD_SIZE").toLongLong()};
    // Lives on this stack frame until exec() returns, so the download keeps its manager while the
    // loop runs.
    nastest::TestSession session;
    // A refused add ends the child with code 2. After a successful one nothing quits the loop, so
    // the process stays until it is killed.
    auto running = session.get().downloads().addDownloadFile(info, false).then([](const AddDownloadResult &r) {
        if (!r.success)
            QCoreApplication::exit(2);
    });
    return app.exec();
}
}  // namespace

// Written out instead of using QTEST_MAIN, because the child branch has to come before the tests
// are run.
int main(int argc, char **argv)
{
    // Tested before the application object is made: a process may hold one QCoreApplication, and
    // the child creates its own.
    if (qEnvironmentVariableIsSet("NAS_DOWNLOAD_CHILD"))
        return runDownloadChild(argc, argv);
    QCoreApplication app(argc, argv);
    TestDownloadManager test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_download_manager.moc"
