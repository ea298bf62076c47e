#include "upload_fixture.h"
#include "tests/support/phone_scope.h"
#include "tests/support/test_login.h"

#include <upload/upload_data_source_callback.h>
#include <upload/upload_manager_host.h>

#include <core/logger/log.h>
#include <core/utils/toast_notice.h>
#include <login/local/local_storage.h>
#include <platform/connectivity.h>
#include <platform/photo_library.h>
#include <platform/platform_os.h>
#include <platform/preferences_store.h>

#include <QSignalSpy>
#include <QTest>

#include <sys/stat.h>

using testsupport::FakeOperator;
using testsupport::FakeResponse;

namespace {

// Stands in for the screens: records permission questions and alerts.
class RecordingHost : public UploadManagerHost
{
public:
    bool grant = true;
    QList<std::optional<FileKind>> asked;
    QStringList alerts;

    QCoro::Task<bool> checkUploadPermission(std::optional<FileKind> kind) override
    {
        asked.append(kind);
        co_return bool(grant);
    }
    void alert(const QString &title, const QString &text) override { alerts << title + QLatin1Char('|') + text; }
};

// Records the folders of the finished uploads it hears of.
class FinishRecorder : public UploadDataSourceCallback
{
public:
    QStringList finished;
    void onUploadFinish(const QString &, const QString &, const QString &remotePath, const QString &) override
    {
        finished << remotePath;
    }
    void onUploadFail(const QString &) override {}
};

// The order in which the transfer server saw the rows' first pieces.
QStringList pieceOrder(FakeOperator &op)
{
    QStringList names;
    for (const auto &r : op.transfer().requests(FakeOperator::kUploadPath)) {
        for (const auto &part : r.parts) {
            if (part.name == QLatin1String("fileName")) {
                const QString name = QString::fromUtf8(part.content).chopped(6);  // ".crash"
                if (!names.contains(name))
                    names << name;
            }
        }
    }
    return names;
}

QString order(UploadFixture &fx)
{
    QStringList names;
    for (const QString &taskId : fx.session.get().uploader().queue())
        names << fx.session.get().uploads().uploadDataSource().itemFor(taskId)->fileName();
    return names.join(QLatin1Char(','));
}

// The items of every in-progress row, made as a screen showing them all would.
QList<UploadItemVModel *> uploadingItems(UploadDataSource &source)
{
    QList<UploadItemVModel *> items;
    for (int i = 0; i < source.rowCount(UploadFileStatus::uploading); ++i)
        items << source.rowAt(UploadFileStatus::uploading, i);
    return items;
}

// The rows the list holds in any section.
int listedRows(UploadDataSource &list)
{
    return list.rowCount(UploadFileStatus::uploading) + list.rowCount(UploadFileStatus::uploadFailed) +
           list.rowCount(UploadFileStatus::uploadSuccess);
}

// The items of a pick's rows, made for the test.
QList<QPointer<UploadItemVModel>> itemsOf(UploadDataSource &source, const QList<UploadTaskResult> &results)
{
    QList<QPointer<UploadItemVModel>> items;
    for (const UploadTaskResult &r : results) items << source.itemFor(r.taskId);
    return items;
}

}  // namespace

class TestUploadManager : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void addedFilesUploadInQueueOrder();
    void aPickStartsUploadingWhileItIsListed();
    void aPickHeldAsRecordsPausesDeletesAndStartsAsAll();
    void firstFileOfAnEmptyListRestartsTheCount_data();
    void firstFileOfAnEmptyListRestartsTheCount();
    void refusalsQueueNothing();
    void startedRowRunsBeforeResumedRows();
    void startupResumesRowsThatWereRunning();
    void rowsLeftCheckingAreCheckedAgainAtStart_data();
    void rowsLeftCheckingAreCheckedAgainAtStart();
    void limitedNetworkRules();
    void stoppingAStartersUploadsLeavesOthers();
    void nasFullShowsAlertAndPausesAll();
    void cacheFolder();
    void albumExportFailureDeletesOnlyItsRow();
    void listenersKeepToTheirSession();

private:
    RecordingHost m_host;
    // Each case scripts the phone inside its own scope.
    std::optional<nastest::PhoneScope> m_phone;
    nastest::TestLogin m_login;
};

void TestUploadManager::init()
{
    m_host = RecordingHost();
    UploadManagerHost::install(&m_host);
    m_phone.emplace();
    platform::Connectivity::instance().setScripted(platform::NetworkType::wifi);
}

void TestUploadManager::cleanup()
{
    UploadManagerHost::install(nullptr);
    m_phone.reset();
    m_login.restart();
}

void TestUploadManager::addedFilesUploadInQueueOrder()
{
    UploadFixture fx(false);
    UploadManager &manager = fx.session.get().uploads();
    QVERIFY(await(manager.addUploadFiles({})).isEmpty());

    QDir().mkpath(fx.nasRoot.path() + QStringLiteral("/up"));
    QList<UploadFileInfo> files;
    QStringList paths;
    for (const QString &name : {QStringLiteral("a.jpg"), QStringLiteral("b.mp4"), QStringLiteral("c.bin")}) {
        const QString path = fx.makeFile(name, 2097152 + 7);
        paths << path;
        UploadFileInfo info;
        info.fileName = name;
        info.remotePath = QStringLiteral("/up");
        info.localPath = path;
        info.fileSize = QFileInfo(path).size();
        files << info;
    }
    const QList<UploadTaskResult> results = await(manager.addUploadFiles(files));
    QCOMPARE(results.size(), 3);
    const QList<QPointer<UploadItemVModel>> items = itemsOf(manager.uploadDataSource(), results);
    for (int i = 0; i < 3; ++i) QVERIFY(results.at(i).success && items.at(i));
    // Each file was asked for with its own kind.
    QCOMPARE(m_host.asked, (QList<std::optional<UploadManagerHost::FileKind>>{UploadManagerHost::FileKind::image,
                                                                              UploadManagerHost::FileKind::video,
                                                                              UploadManagerHost::FileKind::any}));
    for (const QPointer<UploadItemVModel> &item : items) QVERIFY(UploadFixture::waitFor(item, UploadStatus::finish));
    for (int i = 0; i < 3; ++i)
        QVERIFY(fx.nasBytes(QStringLiteral("/up/") + files[i].fileName) == UploadFixture::fileBytes(paths[i]));
    // Each started row went to the front: while the first ran, the last one queued overtook the second.
    QCOMPARE(pieceOrder(fx.op), (QStringList{"a.jpg", "c.bin", "b.mp4"}));
    QCOMPARE(await(LocalStorage::fetchInt(UploadDataSource::kUploadCountKey)).value_or(-1), 3);
    QCOMPARE(manager.uploadDataSource().uploadSuccessList().size(), 3);
    QVERIFY(m_host.alerts.isEmpty());
}

void TestUploadManager::aPickStartsUploadingWhileItIsListed()
{
    UploadFixture fx(false);
    // One row per turn of the event loop: the test sees every step of the listing.
    fx.session.options.upload.queueSliceMs = 0;
    UploadManager &manager = fx.session.get().uploads();
    QDir().mkpath(fx.nasRoot.path() + QStringLiteral("/up"));
    QVERIFY(await(LocalStorage::saveInt(UploadDataSource::kUploadCountKey, 4)));
    constexpr int kFiles = 12;
    QList<UploadFileInfo> files;
    for (int i = 0; i < kFiles; ++i) {
        UploadFileInfo info;
        info.fileName = QStringLiteral("p%1.bin").arg(i, 2, 10, QLatin1Char('0'));
        info.remotePath = QStringLiteral("/up");
        info.localPath = fx.makeFile(info.fileName, 100 + i);
        info.fileSize = 100 + i;
        files << info;
    }
    // Whether a row was already on its way while some of the pick was still to be listed.
    UploadDataSource &source = manager.uploadDataSource();
    bool startedEarly = false;
    QObject watching;
    connect(&source, &UploadDataSource::changed, &watching, [&] {
        startedEarly |=
            !fx.session.get().uploader().tasks().isEmpty() && source.rowCount(UploadFileStatus::uploading) < kFiles;
    });
    // No row finishes, and so leaves the list, before its place in it is checked.
    const auto pieces = std::make_shared<testsupport::AnswerGate>();
    fx.op.transfer().holdAnswers(FakeOperator::kUploadPath, pieces, kFiles);
    const QList<UploadTaskResult> results = await(manager.addUploadFiles(files));
    QCOMPARE(results.size(), kFiles);
    for (const UploadTaskResult &r : results) QVERIFY(r.success && !r.taskId.isEmpty());
    QVERIFY2(startedEarly, "nothing was uploading before the whole pick was listed");
    // Listed as if added one by one: the last picked at the head.
    QCOMPARE(source.rowCount(UploadFileStatus::uploading), kFiles);
    const QStringList listed = source.uploadingTaskIds();
    for (int i = 0; i < kFiles; ++i) QCOMPARE(listed.at(i), results.at(kFiles - 1 - i).taskId);
    // Only the row whose task started has an item; the rest wait as records.
    QCOMPARE(source.heldUploadingItems(), 1);
    QCOMPARE(source.findChildren<UploadItemVModel *>().size(), qsizetype(1));
    QCOMPARE(fx.session.get().uploader().tasks().size(), qsizetype(1));
    UploadItemVModel *started = fx.session.get().uploader().tasks().first()->task();
    QCOMPARE(started, source.uploadingItem(results.first().taskId));
    QCOMPARE(int(started->status()), int(UploadStatus::uploading));
    // A row asked for gets its item, and only that row, as it is listed and stored.
    UploadItemVModel *shown = source.rowAt(UploadFileStatus::uploading, 5);
    QVERIFY(shown);
    QCOMPARE(source.heldUploadingItems(), 2);
    QCOMPARE(shown->fileName(), files.at(kFiles - 1 - 5).fileName);
    QCOMPARE(shown->taskUUID(), results.at(kFiles - 1 - 5).taskId);
    QCOMPARE(int(shown->status()), int(UploadStatus::waiting));
    QCOMPARE(source.rowAt(UploadFileStatus::uploading, 5), shown);
    QCOMPARE(source.indexOf(UploadFileStatus::uploading, shown), 5);
    QCOMPARE(source.heldUploadingItems(), 2);
    // Ticking all ticks the records too, and they stay ticked when their items are made.
    source.setAllDataSelected(true);
    QCOMPARE(source.selectedCount(), kFiles);
    QVERIFY(source.rowAt(UploadFileStatus::uploading, 7)->isSelected());
    source.setAllDataSelected(false);
    QCOMPARE(source.selectedCount(), 0);
    QVERIFY(!source.rowAt(UploadFileStatus::uploading, 8)->isSelected());
    const QList<QPointer<UploadItemVModel>> items = itemsOf(source, results);
    pieces->open();
    // The list was empty: the counter restarted, at the size of the pick.
    QCOMPARE(await(LocalStorage::fetchInt(UploadDataSource::kUploadCountKey)).value_or(-1), kFiles);
    for (const QPointer<UploadItemVModel> &item : items) QVERIFY(UploadFixture::waitFor(item, UploadStatus::finish));
    // The stored rows are the pick in order, each as a single add stores it.
    UploadDataSource reread(&AuthRepository::instance().current(), fx.session.records(), nullptr);
    await(reread.initialize());
    QHash<qint64, UploadModelData> stored;
    for (int i = 0; i < reread.rowCount(UploadFileStatus::uploadSuccess); ++i) {
        const UploadItemVModel *item = UploadFixture::finishedRow(reread, i);
        QVERIFY(item);
        stored.insert(item->uploadModelData().id, item->uploadModelData());
    }
    QCOMPARE(stored.size(), kFiles);
    for (int i = 0; i < kFiles; ++i) {
        const UploadModelData row = stored.value(items.at(i)->uploadModelData().id);
        QCOMPARE(row.fileName, files.at(i).fileName);
        QCOMPARE(row.fileType, QStringLiteral("bin"));
        QCOMPARE(row.localPath, *files.at(i).localPath);
        QCOMPARE(row.fileSize, *files.at(i).fileSize);
        QCOMPARE(row.pieces, QStringLiteral("1"));
        QCOMPARE(row.remotePath, QStringLiteral("/up"));
        QCOMPARE(row.category, qint64(UploadCategory::manual));
        QCOMPARE(row.insertTime, items.at(i)->uploadModelData().insertTime);
        // Picked later, stored later: a list read back keeps the pick's order.
        if (i > 0)
            QVERIFY(row.insertTime > items.at(i - 1)->uploadModelData().insertTime);
    }
}

// Pause all, tick all, delete the ticked and start all act on the rows of a pick that never got
// an item as on shown ones: statuses stored, ticks and counts right, no item made for a walk.
void TestUploadManager::aPickHeldAsRecordsPausesDeletesAndStartsAsAll()
{
    UploadFixture fx(false);
    UploadManager &manager = fx.session.get().uploads();
    QDir().mkpath(fx.nasRoot.path() + QStringLiteral("/up"));
    constexpr int kFiles = 6;
    QList<UploadFileInfo> files;
    for (int i = 0; i < kFiles; ++i) {
        UploadFileInfo info;
        info.fileName = QStringLiteral("r%1.bin").arg(i);
        info.remotePath = QStringLiteral("/up");
        info.localPath = fx.makeFile(info.fileName, 1000 + i);
        info.fileSize = 1000 + i;
        files << info;
    }
    // The first row's piece is held: it is still running when everything is paused.
    const auto pieces = std::make_shared<testsupport::AnswerGate>();
    fx.op.transfer().holdAnswers(FakeOperator::kUploadPath, pieces, 1);
    const QList<UploadTaskResult> results = await(manager.addUploadFiles(files));
    QCOMPARE(results.size(), kFiles);
    UploadDataSource &source = manager.uploadDataSource();
    QCOMPARE(source.heldUploadingItems(), 1);
    QPointer<UploadItemVModel> running = source.uploadingItem(results.first().taskId);
    QVERIFY(running);
    const auto statuses = [](const UploadDataSource &list) {
        QList<int> all;
        list.forEachUploading([&](const UploadDataSource::UploadingRow &row) { all << int(row.status); });
        return all;
    };
    const auto stored = [&fx] {
        UploadDataSource reread(&AuthRepository::instance().current(), fx.session.records(), nullptr);
        await(reread.initialize());
        QList<int> all;
        reread.forEachUploading([&](const UploadDataSource::UploadingRow &row) { all << int(row.status); });
        return all;
    };
    QCOMPARE(statuses(source), QList<int>(kFiles, int(UploadStatus::waiting)).mid(1) << int(UploadStatus::uploading));
    QVERIFY(source.hasUploadingStatusFile());

    manager.stopAllUploading();
    QVERIFY(UploadFixture::waitFor(running, UploadStatus::pause));
    QCOMPARE(statuses(source), QList<int>(kFiles, int(UploadStatus::pause)));
    QVERIFY(!source.hasUploadingStatusFile());
    QVERIFY(fx.session.get().uploader().queue().isEmpty());
    QTRY_COMPARE(stored(), QList<int>(kFiles, int(UploadStatus::pause)));
    // The oldest row is stopped first, which starts the next in turn (the head) before its own
    // stop: those two got items, the paused records none.
    QCOMPARE(source.heldUploadingItems(), 2);
    QVERIFY(source.uploadingItem(results.last().taskId));

    // All ticked but the head row, which is shown and unticked: the rest go, the running one too.
    source.setAllDataSelected(true);
    QCOMPARE(source.selectedCount(), kFiles);
    UploadItemVModel *head = source.rowAt(UploadFileStatus::uploading, 0);
    QVERIFY(head->isSelected());
    head->setSelected(false, true);
    QCOMPARE(source.selectedCount(), kFiles - 1);
    await(source.deleteAllSelectedData());
    QCOMPARE(source.selectedCount(), 0);
    QCOMPARE(source.uploadingTaskIds(), QStringList{results.last().taskId});
    QTRY_VERIFY(!running);
    QTRY_COMPARE(stored(), QList<int>{int(UploadStatus::pause)});

    // Start all: the one left runs and arrives whole.
    pieces->open();
    await(manager.startAllUploading());
    QVERIFY(UploadFixture::waitFor(head, UploadStatus::finish));
    QCOMPARE(fx.nasBytes(QStringLiteral("/up/r5.bin")), UploadFixture::fileBytes(*files.last().localPath));
    QVERIFY(!QFileInfo::exists(fx.nasRoot.path() + QStringLiteral("/up/r1.bin")));
}

void TestUploadManager::firstFileOfAnEmptyListRestartsTheCount_data()
{
    QTest::addColumn<int>("stored");
    QTest::addColumn<bool>("rewritten");
    // Each save replaces and syncs the preferences file on the UI thread, ahead of the upload.
    QTest::newRow("already 1: file left alone") << 1 << false;
    QTest::newRow("left at 5: back to 1") << 5 << true;
}

void TestUploadManager::firstFileOfAnEmptyListRestartsTheCount()
{
    QFETCH(int, stored);
    QFETCH(bool, rewritten);
    UploadFixture fx(false);
    UploadManager &manager = fx.session.get().uploads();
    QDir().mkpath(fx.nasRoot.path() + QStringLiteral("/up"));
    QVERIFY(await(LocalStorage::saveInt(UploadDataSource::kUploadCountKey, stored)));
    // A save writes a new file in the old one's place: a new inode.
    const auto inode = [] {
        struct stat st
        {
        };
        return ::stat(QFile::encodeName(platform::PreferencesStore::instance().filePath()).constData(), &st) == 0
                   ? qint64(st.st_ino)
                   : qint64(-1);
    };
    const qint64 before = inode();
    QVERIFY(before >= 0);
    UploadFileInfo info;
    info.fileName = QStringLiteral("one.bin");
    info.remotePath = QStringLiteral("/up");
    info.localPath = fx.makeFile(info.fileName, 10);
    info.fileSize = 10;
    const QList<UploadTaskResult> results = await(manager.addUploadFiles({info}));
    QCOMPARE(results.size(), 1);
    const QPointer<UploadItemVModel> added = manager.uploadDataSource().itemFor(results.first().taskId);
    QVERIFY(results.first().success && added);
    QCOMPARE(await(LocalStorage::fetchInt(UploadDataSource::kUploadCountKey)).value_or(-1), 1);
    // The pick's count is written off the UI thread.
    platform::PreferencesStore::instance().flush();
    QCOMPARE(inode() != before, rewritten);
    QVERIFY(UploadFixture::waitFor(added, UploadStatus::finish));
}

void TestUploadManager::refusalsQueueNothing()
{
    UploadFixture fx(false);
    UploadManager &manager = fx.session.get().uploads();
    QDir().mkpath(fx.nasRoot.path() + QStringLiteral("/up"));
    UploadFileInfo info;
    info.fileName = QStringLiteral("p.png");
    info.remotePath = QStringLiteral("/up");
    info.localPath = fx.makeFile(info.fileName, 10);
    info.fileSize = 10;

    // Permission refused: the row is added but never queued.
    m_host.grant = false;
    const QList<UploadTaskResult> results = await(manager.addUploadFiles({info}));
    QCOMPARE(results.size(), 1);
    UploadItemVModel *item = manager.uploadDataSource().itemFor(results.first().taskId);
    QVERIFY(item);
    QCOMPARE(int(item->status()), int(UploadStatus::idle));
    QVERIFY(fx.session.get().uploader().queue().isEmpty());

    // No network: the toast, and nothing queued by any entry point.
    m_host.grant = true;
    platform::Connectivity::instance().setScripted(platform::NetworkType::none);
    QSignalSpy toasts(&ToastNotice::instance(), &ToastNotice::requested);
    await(manager.startUpload(item));
    manager.resumeTask(item);
    manager.resumeTasks({item});
    await(manager.startAllUploading());
    QCOMPARE(toasts.size(), 4);
    QCOMPARE(toasts.first().first().toString(), QStringLiteral("网络连接失败，无法上传"));
    QVERIFY(fx.session.get().uploader().queue().isEmpty());
    QCOMPARE(int(item->status()), int(UploadStatus::idle));
    // Nothing to resume checks nothing.
    manager.resumeTasks({});
    QCOMPARE(toasts.size(), 4);

    platform::Connectivity::instance().setScripted(platform::NetworkType::wifi);
    await(manager.startAllUploading());
    QVERIFY(UploadFixture::waitFor(item, UploadStatus::finish));
    QCOMPARE(fx.op.transfer().requestCount(FakeOperator::kUploadPath), 1);
}

void TestUploadManager::startedRowRunsBeforeResumedRows()
{
    UploadFixture fx(false);
    // The first piece hangs, so the first row stays running while the others queue.
    FakeResponse hang;
    hang.hang = true;
    fx.op.script(FakeOperator::Role::Transfer, FakeOperator::kUploadPath, {hang});
    UploadManager &manager = fx.session.get().uploads();
    QDir().mkpath(fx.nasRoot.path() + QStringLiteral("/up"));
    QList<UploadItemVModel *> rows;
    for (const QString &name :
         {QStringLiteral("a.bin"), QStringLiteral("b.bin"), QStringLiteral("c.bin"), QStringLiteral("d.bin")}) {
        UploadFileInfo info;
        info.fileName = name;
        info.remotePath = QStringLiteral("/up");
        info.localPath = fx.makeFile(name, 100);
        info.fileSize = 100;
        const UploadTaskResult r = await(manager.addUploadFile(info));
        QVERIFY(r.success);
        rows << r.item;
    }
    UploadItemVModel *a = rows[0], *b = rows[1], *c = rows[2], *d = rows[3];
    await(manager.startUpload(a));
    manager.resumeTasks({b, c});
    await(manager.startUpload(d));
    QCOMPARE(order(fx), QStringLiteral("a.bin,d.bin,b.bin,c.bin"));
    QCOMPARE(int(a->status()), int(UploadStatus::uploading));

    // Stop all: every in-progress row paused, nothing left queued.
    manager.stopAllUploading();
    for (UploadItemVModel *row : rows) QCOMPARE(int(row->status()), int(UploadStatus::pause));
    QVERIFY(fx.session.get().uploader().queue().isEmpty());

    // Start all: every row queued again at the end, in list order, and all finish.
    await(manager.startAllUploading());
    for (UploadItemVModel *row : rows) QVERIFY(UploadFixture::waitFor(row, UploadStatus::finish));
    for (UploadItemVModel *row : rows)
        QVERIFY(fx.nasBytes(QStringLiteral("/up/") + row->fileName()) == UploadFixture::fileBytes(row->localPath()));

    // Deleting goes through to the list and the database.
    a->setSelected(true, true);
    await(manager.deleteAllSelectedData());
    QCOMPARE(manager.uploadDataSource().uploadSuccessList().size(), 3);
}

void TestUploadManager::startupResumesRowsThatWereRunning()
{
    UploadFixture fx;
    struct Row
    {
        QString name;
        UploadStatus stored;
        bool resumed;
    };
    const QList<Row> table = {
        {QStringLiteral("running.bin"), UploadStatus::uploading, true},
        {QStringLiteral("waiting.bin"), UploadStatus::waiting, true},
        {QStringLiteral("paused.bin"), UploadStatus::pause, false},
        {QStringLiteral("failed.bin"), UploadStatus::fail, false},
        {QStringLiteral("offline.bin"), UploadStatus::pauseNetworkNone, false},
    };
    for (const Row &row : table) {
        UploadItemVModel *item = fx.add(fx.makeFile(row.name, 3000));
        UploadReport report;
        report.status = row.stored;
        item->uploadCallback(report);
    }
    QCoreApplication::sendPostedEvents();  // the status writes run in the database's queued turn
    fx.source.reset();
    FileTransferDatabase::closeDatabase();

    UploadManager &manager = fx.session.get().uploads();
    UploadDataSource &list = manager.uploadDataSource();
    // A resumed row of 3,000 bytes may finish before a poll sees it listed: every section counts.
    QTRY_COMPARE_WITH_TIMEOUT(listedRows(list), 5, 30000);
    auto find = [&](const QString &name) -> UploadItemVModel * {
        for (int s = 0; s < 3; ++s) {
            const QList<UploadItemVModel *> held = s == 0 ? uploadingItems(list) : list.list(UploadFileStatus(s));
            for (UploadItemVModel *item : held) {
                if (item->fileName() == name)
                    return item;
            }
        }
        return nullptr;
    };
    for (const Row &row : table) {
        UploadItemVModel *item = find(row.name);
        QVERIFY2(item, qPrintable(row.name));
        if (row.resumed)
            QVERIFY2(UploadFixture::waitFor(item, UploadStatus::finish), qPrintable(row.name));
    }
    for (const Row &row : table) {
        if (!row.resumed)
            QCOMPARE(int(find(row.name)->status()), int(row.stored));
    }
    QStringList sent = pieceOrder(fx.op);
    sent.sort();
    QCOMPARE(sent, (QStringList{"running.bin", "waiting.bin"}));
}

void TestUploadManager::rowsLeftCheckingAreCheckedAgainAtStart_data()
{
    QTest::addColumn<bool>("offline");
    QTest::newRow("online") << false;
    QTest::newRow("offline at start, then the network returns") << true;
}

void TestUploadManager::rowsLeftCheckingAreCheckedAgainAtStart()
{
    QFETCH(bool, offline);
    UploadFixture fx;
    // Every piece stored and the app closed during the check after the last one.
    struct Row
    {
        QString name;
        bool temp;   // "<name>.crash" still on the NAS
        bool final;  // a file under the final name
        bool other;  // that file holds other bytes of the same size
        UploadStatus end;
        UploadError error;  // when it ends failed
    };
    const QList<Row> table = {
        {QStringLiteral("before rename.bin"), true, false, false, UploadStatus::finish, {}},
        {QStringLiteral("renamed.bin"), false, true, false, UploadStatus::finish, {}},
        {QStringLiteral("taken.bin"), true, true, false, UploadStatus::finish, {}},
        {QStringLiteral("vanished.bin"), false, false, false, UploadStatus::fail, UploadError::remoteFileNotExist},
        {QStringLiteral("taken by another.bin"), true, true, true, UploadStatus::fail, UploadError::nameTaken},
        {QStringLiteral("replaced by another.bin"), false, true, true, UploadStatus::fail, UploadError::nameTaken},
    };
    QHash<QString, QByteArray> bytes;
    for (const Row &row : table) {
        const QString path = fx.makeFile(row.name, 3000);
        bytes.insert(row.name, UploadFixture::fileBytes(path));
        UploadItemVModel *item = fx.add(path);
        UploadReport piece;
        piece.pieceIndex = 0;
        piece.pieceSize = 3000;
        piece.pieceFinished = true;
        item->uploadCallback(piece);
        UploadReport checking;
        checking.status = UploadStatus::upload_finish;
        item->uploadCallback(checking);
        const QString nas = fx.nasRoot.path() + QStringLiteral("/up/") + row.name;
        for (const QString &file :
             {row.temp ? nas + QStringLiteral(".crash") : QString(), row.final ? nas : QString()}) {
            QByteArray content = bytes.value(row.name);
            if (row.other && file == nas)
                content[0] = char(content.at(0) ^ 0x5a);
            QFile f(file);
            QVERIFY(file.isEmpty() || (f.open(QIODevice::WriteOnly) && f.write(content) == 3000));
        }
    }
    QCoreApplication::sendPostedEvents();  // the row writes run in the database's queued turn
    fx.source.reset();
    FileTransferDatabase::closeDatabase();
    if (offline)
        platform::Connectivity::instance().setScripted(platform::NetworkType::none);

    UploadManager &manager = fx.session.get().uploads();
    UploadDataSource &list = manager.uploadDataSource();
    // Online, a row may be checked and ended before a poll sees it waiting: every section counts.
    QTRY_COMPARE_WITH_TIMEOUT(listedRows(list), int(table.size()), 30000);
    const QList<UploadItemVModel *> held = uploadingItems(list);
    const QList<QPointer<UploadItemVModel>> rows(held.begin(), held.end());
    if (offline) {
        // Nothing can be checked: the rows wait for the network, as a lost network leaves them.
        for (const QPointer<UploadItemVModel> &item : rows)
            QTRY_COMPARE(int(item->status()), int(UploadStatus::pauseNetworkNone));
        QCOMPARE(manager.hasInterruptTasks(), (std::array<bool, 2>{true, false}));
        platform::Connectivity::instance().setScripted(platform::NetworkType::wifi);
        manager.resumeAllInterruptTasks();
    }
    for (const QPointer<UploadItemVModel> &item : rows) {
        QVERIFY(QTest::qWaitFor(
            [&] { return !item || item->status() == UploadStatus::finish || item->status() == UploadStatus::fail; },
            60000));
    }
    const QList<UploadItemVModel *> done = list.uploadSuccessList() + list.uploadFailedList();
    for (const Row &row : table) {
        const auto it =
            std::find_if(done.begin(), done.end(), [&](UploadItemVModel *i) { return i->fileName() == row.name; });
        QVERIFY2(it != done.end(), qPrintable(row.name));
        QVERIFY2((*it)->status() == row.end, qPrintable(row.name + QLatin1Char(' ') + toString((*it)->status())));
        const QString nas = QStringLiteral("/up/") + row.name;
        if (row.end == UploadStatus::fail) {
            QVERIFY2((*it)->error() == row.error, qPrintable(row.name));
            if (row.error != UploadError::nameTaken)
                continue;
            // Another file under the name stays as it was; nothing of the row is left to resume.
            QVERIFY2(fx.nasBytes(nas) != bytes.value(row.name) && fx.nasBytes(nas).size() == 3000,
                     qPrintable(row.name));
            QCOMPARE((*it)->taskPieces(), QStringLiteral("0"));
        } else {
            QVERIFY2(fx.nasBytes(nas) == bytes.value(row.name), qPrintable(row.name));
        }
        QVERIFY2(!QFileInfo::exists(fx.nasRoot.path() + nas + QStringLiteral(".crash")), qPrintable(row.name));
    }
}

void TestUploadManager::limitedNetworkRules()
{
    UploadFixture fx(false);
    FakeResponse hang;
    hang.hang = true;
    fx.op.script(FakeOperator::Role::Transfer, FakeOperator::kUploadPath, {hang});
    UploadManager &manager = fx.session.get().uploads();
    QDir().mkpath(fx.nasRoot.path() + QStringLiteral("/up"));
    const QString small = fx.makeFile(QStringLiteral("small.bin"), 10);
    auto add = [&](const QString &name, qint64 size) {
        UploadFileInfo info;
        info.fileName = name;
        info.remotePath = QStringLiteral("/up");
        info.localPath = small;
        info.fileSize = size;
        return await(manager.addUploadFile(info)).item.data();
    };
    UploadItemVModel *running = add(QStringLiteral("running.bin"), 10);
    UploadItemVModel *exact = add(QStringLiteral("exact.bin"), 1'073'741'824);
    UploadItemVModel *over = add(QStringLiteral("over.bin"), 1'073'741'825);
    await(manager.startUpload(running));
    manager.resumeTasks({exact, over});
    QCOMPARE(order(fx), QStringLiteral("running.bin,exact.bin,over.bin"));
    QVERIFY(manager.has1GSizeUploadingTasks());

    // Only the row over 1 GiB stops, with the limited-network pause and its cause.
    manager.pauseUploadingTasksForLimitedNetwork();
    QCOMPARE(int(over->status()), int(UploadStatus::pauseNetworkLimited));
    QCOMPARE(int(*over->error()), int(UploadError::networkChanged));
    QCOMPARE(int(exact->status()), int(UploadStatus::waiting));
    QCOMPARE(order(fx), QStringLiteral("running.bin,exact.bin"));
    QCOMPARE(manager.hasInterruptTasks(), (std::array<bool, 2>{true, true}));

    manager.resumeUploadingTasksForLimitedNetwork();
    QCOMPARE(order(fx), QStringLiteral("running.bin,exact.bin,over.bin"));
    // A user-paused large row is no large upload in progress.
    manager.stopUpload(over);
    QCOMPARE(int(over->status()), int(UploadStatus::pause));
    QVERIFY(!manager.has1GSizeUploadingTasks());
    QCOMPARE(manager.hasInterruptTasks(), (std::array<bool, 2>{false, false}));

    // The large flag of network-paused rows is strictly over 1,000,000,000 bytes, not 1 GiB.
    struct Case
    {
        qint64 size;
        std::array<bool, 2> expected;
    };
    for (const Case &c : {Case{999'999'999, {true, false}}, Case{1'000'000'000, {true, false}},
                          Case{1'000'000'001, {true, true}}, Case{1'073'741'824, {true, true}}}) {
        UploadItemVModel *row = add(QStringLiteral("offline.bin"), c.size);
        UploadReport report;
        report.status = UploadStatus::pauseNetworkNone;
        row->uploadCallback(report);
        QVERIFY2(manager.hasInterruptTasks() == c.expected, qPrintable(QString::number(c.size)));
        report.status = UploadStatus::pause;
        row->uploadCallback(report);
    }
}

void TestUploadManager::stoppingAStartersUploadsLeavesOthers()
{
    UploadFixture fx(false);
    FakeResponse hang;
    hang.hang = true;
    fx.op.script(FakeOperator::Role::Transfer, FakeOperator::kUploadPath, {hang, hang, hang});
    UploadManager &manager = fx.session.get().uploads();
    QDir().mkpath(fx.nasRoot.path() + QStringLiteral("/up"));
    const QString source = fx.makeFile(QStringLiteral("source.bin"), 10);
    auto add = [&](const QString &name, const QString &starter) {
        UploadFileInfo info;
        info.fileName = name;
        info.remotePath = QStringLiteral("/up");
        info.localPath = source;
        info.fileSize = 10;
        info.starter = starter;
        return await(manager.addUploadFile(info)).item.data();
    };
    UploadItemVModel *mine = add(QStringLiteral("mine.bin"), QStringLiteral("page A"));
    UploadItemVModel *other = add(QStringLiteral("other.bin"), QString());
    UploadItemVModel *theirs = add(QStringLiteral("theirs.bin"), QStringLiteral("page B"));
    UploadItemVModel *mineToo = add(QStringLiteral("mine too.bin"), QStringLiteral("page A"));
    await(manager.startUpload(mine));
    manager.resumeTasks({other, theirs, mineToo});
    QCOMPARE(order(fx), QStringLiteral("mine.bin,other.bin,theirs.bin,mine too.bin"));

    // The running and the waiting row of page A stop; the next row runs, the others wait on.
    manager.stopStartedBy(QStringLiteral("page A"));
    QCOMPARE(int(mine->status()), int(UploadStatus::pause));
    QCOMPARE(int(mineToo->status()), int(UploadStatus::pause));
    QCOMPARE(order(fx), QStringLiteral("other.bin,theirs.bin"));
    QVERIFY(other->status() != UploadStatus::pause && theirs->status() != UploadStatus::pause);
    // Nothing is left of page A; nobody's starter is empty.
    manager.stopStartedBy(QStringLiteral("page A"));
    manager.stopStartedBy(QString());
    QCOMPARE(order(fx), QStringLiteral("other.bin,theirs.bin"));
}

void TestUploadManager::nasFullShowsAlertAndPausesAll()
{
    UploadFixture fx(false);
    fx.op.script(FakeOperator::Role::Transfer, FakeOperator::kUploadPath, {FakeOperator::deviceFull()});
    UploadManager &manager = fx.session.get().uploads();
    QSignalSpy reported(&manager, &UploadManager::noDiskSpaceReported);
    QDir().mkpath(fx.nasRoot.path() + QStringLiteral("/up"));
    QList<UploadItemVModel *> rows;
    for (const QString &name : {QStringLiteral("a.bin"), QStringLiteral("b.bin"), QStringLiteral("c.bin")}) {
        UploadFileInfo info;
        info.fileName = name;
        info.remotePath = QStringLiteral("/up");
        info.localPath = fx.makeFile(name, 100);
        info.fileSize = 100;
        rows << await(manager.addUploadFile(info)).item.data();
    }
    await(manager.startUpload(rows[0]));
    manager.resumeTasks({rows[1], rows[2]});

    QTRY_COMPARE_WITH_TIMEOUT(m_host.alerts.size(), 1, 30000);
    QVERIFY(m_host.alerts.first().startsWith(QStringLiteral("存储空间不足|您的存储空间不足")));
    QCOMPARE(reported.size(), 1);
    // The full row failed with its cause; every other row is paused, none is left running.
    QCOMPARE(int(rows[0]->status()), int(UploadStatus::fail));
    QCOMPARE(int(*rows[0]->error()), int(UploadError::noDiskSpace));
    QCOMPARE(int(rows[1]->status()), int(UploadStatus::pause));
    QCOMPARE(int(rows[2]->status()), int(UploadStatus::pause));
    QVERIFY(fx.session.get().uploader().queue().isEmpty());
    QCOMPARE(fx.op.transfer().requestCount(FakeOperator::kUploadPath), 1);

    // Space again: retry the failed row and start the paused ones; all arrive.
    await(manager.retryAllFailedUpload());
    await(manager.startAllUploading());
    for (UploadItemVModel *row : rows) QVERIFY(UploadFixture::waitFor(row, UploadStatus::finish));
    QCOMPARE(m_host.alerts.size(), 1);
}

void TestUploadManager::cacheFolder()
{
    UploadFixture fx(false);
    UploadManager &manager = fx.session.get().uploads();
    const QString cache = UploadManager::getCacheDirPath();
    QCOMPARE(cache, platform::AppPaths::documentsDir() + QStringLiteral("/.cache/"));
    QDir(cache).removeRecursively();
    QStringList logged;
    const int listener = Log::shared().addRecordListener([&](const LogRecord &r) {
        if (r.message.contains(QStringLiteral("upload cache")))
            logged << r.message;
    });
    QCOMPARE(await(manager.cacheSize()), 0);
    await(manager.clearCache());

    QDir().mkpath(cache + QStringLiteral("nested"));
    auto write = [](const QString &path, int size) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(size, 'x'));
    };
    write(cache + QStringLiteral("one.jpg"), 1000);
    write(cache + QStringLiteral("nested/two.mov"), 2345);
    QCOMPARE(await(manager.cacheSize()), 3345);
    // Measured and cleared only on iOS.
    {
        const platform::Platform::Scope android(platform::Platform::OS::Android);
        QCOMPARE(await(manager.cacheSize()), 0);
        await(manager.clearCache());
        QVERIFY(QFileInfo::exists(cache + QStringLiteral("one.jpg")));
    }
    await(manager.clearCache());
    QVERIFY(!QFileInfo::exists(cache));
    Log::shared().removeRecordListener(listener);
    QVERIFY2(logged.isEmpty(), qPrintable(logged.join(QLatin1Char('\n'))));
}

void TestUploadManager::albumExportFailureDeletesOnlyItsRow()
{
    UploadFixture fx(false);
    QTemporaryDir album;
    platform::PhotoLibrary::instance().setFolder(album.path());
    const QString photo = fx.makeFile(QStringLiteral("IMG_0001.JPG"), 3 * 1024 * 1024 + 5);
    QVERIFY(QFile::copy(photo, album.filePath(QStringLiteral("IMG_0001.JPG"))));
    UploadManager &manager = fx.session.get().uploads();
    QDir().mkpath(fx.nasRoot.path() + QStringLiteral("/backup"));

    // A row the user picked on the list page.
    UploadFileInfo manual;
    manual.fileName = QStringLiteral("keep.bin");
    manual.remotePath = QStringLiteral("/backup");
    manual.localPath = fx.makeFile(manual.fileName, 10);
    manual.fileSize = 10;
    UploadItemVModel *kept = await(manager.addUploadFile(manual)).item;
    kept->setSelected(true, true);
    QCOMPARE(manager.uploadDataSource().selectedCount(), 1);

    QList<UploadFileInfo> backup;
    for (const QString &name : {QStringLiteral("IMG_0001.JPG"), QStringLiteral("IMG_GONE.JPG")}) {
        UploadFileInfo info;
        info.fileName = name;
        info.remotePath = QStringLiteral("/backup");
        info.assetId = name;
        info.category = UploadCategory::albumBackup;
        backup << info;
    }
    const QList<UploadTaskResult> results = await(manager.addUploadFiles(backup));
    QPointer<UploadItemVModel> exported = manager.uploadDataSource().itemFor(results[0].taskId);
    QPointer<UploadItemVModel> gone = manager.uploadDataSource().itemFor(results[1].taskId);

    // The asset the album has is exported into the cache folder and uploaded whole.
    QVERIFY(UploadFixture::waitFor(exported, UploadStatus::finish));
    QVERIFY(fx.nasBytes(QStringLiteral("/backup/IMG_0001.JPG")) == UploadFixture::fileBytes(photo));
    QVERIFY(QFileInfo(UploadManager::getCacheDirPath() + QStringLiteral("IMG_0001.JPG")).isFile());
    // The one it lacks loses its own row, and only that: the user's selection is untouched.
    QTRY_VERIFY_WITH_TIMEOUT(!gone, 30000);
    QCOMPARE(uploadingItems(manager.uploadDataSource()), QList<UploadItemVModel *>{kept});
    QCOMPARE(manager.uploadDataSource().selectedCount(), 1);
    QVERIFY(kept->isSelected());
    QVERIFY(fx.session.get().uploader().queue().isEmpty());
    platform::PhotoLibrary::instance().setFolder({});
}

// A listener hears the uploads of the session it registered with: once that session has ended, the
// uploads of the next sign-in never reach it, while the next session's own listener hears them.
void TestUploadManager::listenersKeepToTheirSession()
{
    UploadFixture fx(false);
    FinishRecorder first;
    FinishRecorder next;
    QPointer<UploadManager> ended = &fx.session.get().uploads();
    ended->registerUploadListener(&first);
    fx.session.end();
    QTRY_VERIFY(!ended);

    UploadManager &manager = fx.session.get().uploads();
    manager.registerUploadListener(&next);
    QDir().mkpath(fx.nasRoot.path() + QStringLiteral("/up"));
    UploadFileInfo info;
    info.fileName = QStringLiteral("next.bin");
    info.remotePath = QStringLiteral("/up");
    info.localPath = fx.makeFile(info.fileName, 5000);
    info.fileSize = 5000;
    const QList<UploadTaskResult> added = await(manager.addUploadFiles({info}));
    QCOMPARE(added.size(), 1);
    const QPointer<UploadItemVModel> row = manager.uploadDataSource().itemFor(added.first().taskId);
    QVERIFY(added.first().success && row);
    QVERIFY(UploadFixture::waitFor(row, UploadStatus::finish));
    QTRY_COMPARE(next.finished, QStringList{QStringLiteral("/up")});
    QVERIFY(first.finished.isEmpty());
    manager.unRegisterUploadListener(&next);
}

QTEST_GUILESS_MAIN(TestUploadManager)
#include "tst_upload_manager.moc"
