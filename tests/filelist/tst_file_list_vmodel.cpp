/*
 * Drives the folder list's view model against a fake NAS disk that a fixture recreates for each
 * test. A test writes files on the disk, sets the area's feature switches and the account, awaits
 * an operation, then checks both the view model's entries and the requests the server recorded.
 * Faults and held answers make requests fail, hang or wait, which shows how listings are cancelled
 * and what happens when the view model is destroyed with work open. The area and login singletons
 * are shared between tests, so the set-up before each one puts them back to a known state. The
 * last test leaves the NAS aside and compares two ways of merging sorted pages.
 */
#include "nas_fixture.h"
#include "tests/support/test_login.h"

#include <core/config/config.h>
#include <http/internal/http_transport.h>
#include <login/repository/area_lbs_manager.h>
#include <vmodel/file_entry_list.h>
#include <vmodel/file_list_vmodel.h>
#include <vmodel/file_movement_notifier.h>

#include <QJsonObject>
#include <QRandomGenerator>
#include <QSet>
#include <QSignalSpy>
#include <QTest>

using testsupport::FakeNasDisk;

namespace {
const QString kList = QStringLiteral("capacity.nas.cloud.file.list");

// The area's switches; the feature switches read a sub-account from the login state, the list
// takes it from its account flags.
void setFeatures(const QStringList &features, bool sub = false)
{
    // Replaces the area's configuration and the stored user as a whole, so nothing set by an
    // earlier call is left in them. For a sub-account isMaster is 1 here and otherwise 0, so the
    // field can't be read by its name. Tests that need the list itself to see a sub-account must
    // also pass AccountFlags to the view model.
    AreaConfig config;
    config.featureList = features;
    AreaLbsManager::instance().config = config;
    AreaLbsManager::instance().areaNo = QStringLiteral("110000");
    UserInfo user;
    user.isMaster = sub ? 1 : 0;
    AuthRepository::instance().setUserInfo(user);
}

QStringList names(const FileListVModel &vm)
{
    // Names in the order the list shows them. An entry without a name becomes "?", so it turns up
    // in a failed comparison instead of being dropped.
    QStringList out;
    for (const auto &entry : vm.fileItems()) out << entry.item.name.value_or(QStringLiteral("?"));
    return out;
}

// The protocol requests of one method, as their "data" objects.
QList<QJsonObject> sent(NasFixture &fx, const QString &method)
{
    // Keeps the order in which the bodies were recorded, which the paging test relies on for
    // first, second and last. A body that is no JSON object parses to an empty one, has no method
    // and is skipped; a request without "data" still counts, as an empty object.
    QList<QJsonObject> out;
    for (const QByteArray &body : fx.bodies()) {
        const QJsonObject o = QJsonDocument::fromJson(body).object();
        if (o.value(QStringLiteral("method")).toString() == method)
            out << o.value(QStringLiteral("data")).toObject();
    }
    return out;
}
}  // namespace

class TestFileListVModel : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void pagesThroughALargeFolder();
    void rootListing_data();
    void rootListing();
    void enterCodes_data();
    void enterCodes();
    void supersededListingIsAborted();
    void supersededAnswerLeavesTheNewLoadRunning();
    void destroyedWithARequestOpen();
    void operationEndsWithTheViewModel_data();
    void operationEndsWithTheViewModel();
    void batchDelete();
    void batchMove();
    void renameKeepsToItsFolder();
    void smartAlbumSetUpResetsAtLogout();
    void selection();
    void capacityWarning_data();
    void capacityWarning();
    void folderOpen_data();
    void folderOpen();
    void mergeByKeyPlacesAsMergeByOrder_data();
    void mergeByKeyPlacesAsMergeByOrder();

private:
    std::unique_ptr<NasFixture> m_fx;
};

void TestFileListVModel::init()
{
    // The new fixture gives each test an empty request record and disk. The switches and the
    // smart-album mark live outside it, so they are cleared by hand; otherwise a test that set up
    // the smart albums would keep a later one from sending that request.
    m_fx = std::make_unique<NasFixture>();
    setFeatures({});
    nastest::currentLogin()->setSmartAlbumReady(false);
}

void TestFileListVModel::cleanup()
{
    m_fx.reset();
}

void TestFileListVModel::pagesThroughALargeFolder()
{
    // Numbers are padded to four digits, f0000.txt to f4999.txt, so the 5000 names are distinct
    // and of equal length.
    for (int i = 0; i < 5000; ++i) m_fx->write(QStringLiteral("/big/f%1.txt").arg(i, 4, 10, QLatin1Char('0')), "x");
    FileListVModel vm(QStringLiteral("/big"), nastest::currentLogin());
    await(vm.doRefresh(true));
    QCOMPARE(vm.state(), RefreshState::finish);
    QCOMPARE(vm.count(), 100);  // "." and ".." took two of the 102 rows
    QVERIFY(!vm.nomore());
    QVERIFY(vm.capacityCheckPending());
    int pages = 1;
    // The limit of 100 pages ends the loop if the end of the folder is never noticed; the check
    // after it then fails instead of the test hanging.
    while (!vm.nomore() && pages < 100) {
        await(vm.doRefresh(false));
        ++pages;
    }
    QVERIFY(vm.nomore());
    QCOMPARE(vm.count(), 5000);
    // The count alone would not show one file listed twice while another is missed at a page
    // border, so the names are counted as a set too.
    QSet<QString> unique;
    for (const auto &entry : vm.fileItems()) unique.insert(*entry.item.name);
    QCOMPARE(unique.size(), 5000);

    const QList<QJsonObject> asks = sent(*m_fx, kList);
    QCOMPARE(asks.first().value(QStringLiteral("limit")).toVariant().toLongLong(), 102);
    QCOMPARE(asks.first().value(QStringLiteral("offset")).toVariant().toLongLong(), 0);
    QCOMPARE(asks.at(1).value(QStringLiteral("limit")).toVariant().toLongLong(), 100);
    QCOMPARE(asks.at(1).value(QStringLiteral("offset")).toVariant().toLongLong(), 102);  // the largest offset answered
    // The disk has 5002 rows with "." and "..". The first request covers 102 of them and each
    // later one 100, so 50 requests reach row 5002 and a 51st, at offset 5002, finds nothing more.
    // That last answer is what ends the paging.
    QCOMPARE(asks.last().value(QStringLiteral("offset")).toVariant().toLongLong(), 5002);
}

void TestFileListVModel::rootListing_data()
{
    // The same disk is listed in each row; only the switches and the account differ. With smart
    // albums on, their folder leads the list ahead of the name order; with them off it sorts as a
    // plain folder, after the symbol and before the letters.
    QTest::addColumn<QStringList>("features");
    QTest::addColumn<bool>("sub");
    QTest::addColumn<QStringList>("expected");
    // By name: symbols, then Chinese, then letters; folders before files.
    QTest::newRow("smart albums on") << QStringList{"smart_album"} << false
                                     << QStringList{"智能相册", ".crash", "a", "z", "b.txt", "y.txt"};
    QTest::newRow("smart albums off") << QStringList{} << false
                                      << QStringList{".crash", "智能相册", "a", "z", "b.txt", "y.txt"};
    QTest::newRow("sub-account") << QStringList{"smart_album"} << true
                                 << QStringList{".crash", "a", "z", "b.txt", "y.txt"};
    // The folder of that name is no plain folder to a sub-account either.
    QTest::newRow("sub-account, smart albums off")
        << QStringList{} << true << QStringList{".crash", "a", "z", "b.txt", "y.txt"};
}

void TestFileListVModel::rootListing()
{
    QFETCH(QStringList, features);
    QFETCH(bool, sub);
    QFETCH(QStringList, expected);
    // The sub-account is set twice, here for the feature switches and below through the account
    // flags for the list. Setting one without the other would test a mixed state.
    setFeatures(features, sub);
    QDir().mkpath(m_fx->local(QStringLiteral("/智能相册")));
    QDir().mkpath(m_fx->local(QStringLiteral("/a")));
    QDir().mkpath(m_fx->local(QStringLiteral("/z")));
    QDir().mkpath(m_fx->local(QStringLiteral("/.crash")));
    m_fx->write(QStringLiteral("/b.txt"), "1");
    m_fx->write(QStringLiteral("/y.txt"), "22");
    // This file is in none of the expected lists, while the folder ".crash" is in all of them: the
    // ending hides a file but not a folder.
    m_fx->write(QStringLiteral("/half.mp4.crash"), "3");
    FileListVModel vm(QStringLiteral("/"), nastest::currentLogin());
    AccountFlags account;
    account.isSub = sub;
    vm.setAccountFlags(account);
    // The sort type is set before the first listing, so the entries arrive in the order the
    // expected lists assume.
    vm.setSortType(SortType::name);
    await(vm.doRefresh(true));
    QCOMPARE(names(vm), expected);
    // The set-up request for the smart albums goes out for a main account with the feature on, and
    // exactly once for the listing.
    if (features.contains(QStringLiteral("smart_album")) && !sub)
        QCOMPARE(sent(*m_fx, QStringLiteral("capacity.nas.cloud.init.open.ai")).size(), 1);
}

void TestFileListVModel::enterCodes_data()
{
    // An empty faultCode with drop false means the server answers normally. The depth is 2 when
    // the folder was entered and 1 when the view model stayed at the root.
    QTest::addColumn<QString>("directory");
    QTest::addColumn<QString>("faultCode");
    QTest::addColumn<bool>("drop");
    QTest::addColumn<DirEnterCode>("code");
    QTest::addColumn<int>("depth");
    QTest::newRow("plain folder") << "/a"
                                  << "" << false << DirEnterCode::entered << 2;
    QTest::newRow("smart-album root") << "/智能相册"
                                      << "" << false << DirEnterCode::smartAlbumRoot << 2;
    QTest::newRow("shared-space root") << "/homeshare"
                                       << "" << false << DirEnterCode::publicSpaceRoot << 2;
    QTest::newRow("missing") << "/nope"
                             << "" << false << DirEnterCode::notFound << 1;
    QTest::newRow("time-out") << "/a"
                              << "-5" << false << DirEnterCode::timeout << 1;
    QTest::newRow("no network") << "/a"
                                << "-6" << false << DirEnterCode::offline << 1;
    QTest::newRow("NAS refusal") << "/a"
                                 << "12099" << false << DirEnterCode::failed << 1;
    QTest::newRow("leaves the NAS folder") << "/../etc"
                                           << "" << false << DirEnterCode::failed << 1;
    QTest::newRow("connection dropped") << "/a"
                                        << "" << true << DirEnterCode::offline << 1;
}

void TestFileListVModel::enterCodes()
{
    QFETCH(QString, directory);
    QFETCH(QString, faultCode);
    QFETCH(bool, drop);
    QFETCH(DirEnterCode, code);
    QFETCH(int, depth);
    setFeatures({"smart_album", "share_space"});
    // The folders exist on the disk in each row, so "/a" fails only through its fault, and "/nope"
    // is the path that is really missing.
    for (const char *dir : {"/a", "/智能相册", "/homeshare"}) QDir().mkpath(m_fx->local(QString::fromUtf8(dir)));
    // The dropped connection has no error code, so both columns have to be looked at. The fault is
    // put on the existence check, the request that entering a folder depends on.
    if (!faultCode.isEmpty() || drop) {
        FakeNasDisk::Fault fault;
        fault.errorCode = faultCode;
        fault.dropConnection = drop;
        m_fx->disk.addFault(QStringLiteral("capacity.nas.cloud.file.dir.exist"), fault);
    }
    FileListVModel vm(QStringLiteral("/"), nastest::currentLogin());
    QList<QPair<QString, QString>> changes;
    vm.addPageChangeListener([&](const auto &from, const auto &to) { changes << qMakePair(*from, *to); });
    QCOMPARE(await(vm.enter2Directory(directory)).code, code);
    QCOMPARE(vm.hierarchyDepth(), depth);
    // One notice for an entered folder and none for a refused one: depth 2 gives one change, depth
    // 1 gives zero. A page following these notices thus never shows a folder that could not be
    // entered.
    QCOMPARE(changes.size(), depth - 1);
    if (depth == 2) {
        QCOMPARE(changes.first(), qMakePair(QStringLiteral("/"), directory));
        QCOMPARE(vm.directory(), std::optional<QString>(directory));
    }
}

void TestFileListVModel::supersededListingIsAborted()
{
    for (const char *f : {"/a/one.txt", "/b/two.txt"}) m_fx->write(QString::fromUtf8(f), "x");
    FileListVModel vm(QStringLiteral("/"), nastest::currentLogin());
    QVERIFY(await(vm.enter2Directory(QStringLiteral("/a"))).success());
    FakeNasDisk::Fault slow;
    slow.hang = true;  // only an abort ends this listing
    m_fx->disk.addFault(kList, slow);
    bool aDone = false;
    auto running = vm.doRefresh(true).then([&] { aDone = true; });
    // Waits until the server has the listing of /a. Leaving earlier could cancel it before it was
    // sent, and the test would no longer cover an open request.
    QTRY_COMPARE_WITH_TIMEOUT(sent(*m_fx, kList).size(), 1, 10000);
    QVERIFY(!aDone);

    QCOMPARE(await(vm.exit2Previous()), true);
    QVERIFY(await(vm.enter2Directory(QStringLiteral("/b"))).success());
    // The server never answers this listing, so its continuation can run only because moving on to
    // /b cancelled it.
    QTRY_VERIFY_WITH_TIMEOUT(aDone, 10000);  // aborted, not answered
    await(vm.doRefresh(true));
    QCOMPARE(vm.directory(), std::optional<QString>(QStringLiteral("/b")));
    // Entries of /a must not mix into the new folder, and the aborted load must not leave the
    // state at loading or failed.
    QCOMPARE(names(vm), QStringList{"two.txt"});
    QCOMPARE(vm.state(), RefreshState::finish);
}

void TestFileListVModel::supersededAnswerLeavesTheNewLoadRunning()
{
    m_fx->write(QStringLiteral("/a/one.txt"), "x");
    auto vm = std::make_unique<FileListVModel>(QStringLiteral("/"), nastest::currentLogin());
    QVERIFY(await(vm->enter2Directory(QStringLiteral("/a"))).success());
    FakeNasDisk::Fault hang;
    hang.hang = true;  // only an abort ends these listings
    // Two hanging answers: one for the listing of /a and one for the root's, so neither can finish
    // by itself while the states are compared.
    hang.times = 2;
    m_fx->disk.addFault(kList, hang);
    bool aDone = false;
    auto running = vm->doRefresh(true).then([&] { aDone = true; });
    QTRY_COMPARE_WITH_TIMEOUT(sent(*m_fx, kList).size(), 1, 10000);

    // Leaving cancels the listing of /a; its answer arrives only after the root's load began.
    QCoro::Task<bool> leaving = vm->exit2Previous();
    // The task must be finished at once. Waiting for it here would let the event loop deliver the
    // cancelled listing of /a before the root's load begins, and the order under test would be
    // lost.
    QVERIFY(leaving.isReady());
    bool rootDone = false;
    auto running2 = vm->doRefresh(true).then([&] { rootDone = true; });
    QCOMPARE(vm->state(), RefreshState::loading);
    QTRY_VERIFY_WITH_TIMEOUT(aDone, 10000);
    // The end of the old listing must not write its own outcome over the state, since by now the
    // state belongs to the root's load.
    QCOMPARE(vm->state(), RefreshState::loading);  // the root's load still runs
    QVERIFY(!rootDone);

    vm.reset();  // cancels the root's load
    // The continuations write to locals of this test, so it waits for the second one to run before
    // those locals go out of scope.
    QTRY_VERIFY_WITH_TIMEOUT(rootDone, 10000);
}

void TestFileListVModel::destroyedWithARequestOpen()
{
    FakeNasDisk::Fault slow;
    // The delay keeps the listing and the move unanswered well past the deletion below.
    slow.delayMs = 300;
    m_fx->disk.addFault(kList, slow);
    m_fx->disk.addFault(QStringLiteral("capacity.nas.cloud.file.dir.rename"), slow);
    m_fx->write(QStringLiteral("/d/x.txt"), "x");
    bool listed = false;
    bool moved = false;
    {
        auto *vm = new FileListVModel(QStringLiteral("/d"), nastest::currentLogin());
        auto running = vm->doRefresh(true).then([&] { listed = true; });
        NasFile file;
        file.path = QStringLiteral("/d");
        file.name = QStringLiteral("x.txt");
        file.isFile = true;
        auto running2 = vm->batchMoveFiles({file}, QStringLiteral("/")).then([&](bool) { moved = true; });
        // Deleted with no turn of the event loop in between, so both operations have to finish
        // without touching the view model again.
        delete vm;
    }
    QTRY_VERIFY_WITH_TIMEOUT(listed && moved, 10000);
    // Unlike the listing, whose result nobody needs now, the move is still carried out on the NAS
    // after its view model is gone.
    QVERIFY(QFileInfo::exists(m_fx->local(QStringLiteral("/x.txt"))));
}

// Names the operation a data row starts. The metatype declaration after it lets the value be
// stored in a test table column and fetched again.
enum class HeldOp { renameFile, renameFolder, createDir, fileExists, enterFolder, freeSpace };
Q_DECLARE_METATYPE(HeldOp)

void TestFileListVModel::operationEndsWithTheViewModel_data()
{
    // Five of the operations share this address and the free space has its own. The path of a row
    // must be the one its operation asks first, or the gate would hold nothing and the wait for a
    // request would fail.
    const QString nas = QStringLiteral("/nas/rd_center/data/get");
    QTest::addColumn<HeldOp>("op");
    QTest::addColumn<QString>("path");  // where the operation's first request is held
    QTest::newRow("rename a file") << HeldOp::renameFile << nas;
    QTest::newRow("rename a folder") << HeldOp::renameFolder << nas;
    QTest::newRow("new folder") << HeldOp::createDir << nas;
    QTest::newRow("existence") << HeldOp::fileExists << nas;
    QTest::newRow("enter a folder") << HeldOp::enterFolder << nas;
    QTest::newRow("free space") << HeldOp::freeSpace << QStringLiteral("/nas/volume/info");
}

void TestFileListVModel::operationEndsWithTheViewModel()
{
    QFETCH(HeldOp, op);
    QFETCH(QString, path);
    m_fx->write(QStringLiteral("/d/a.txt"), "1");
    QDir().mkpath(m_fx->local(QStringLiteral("/d/sub")));
    auto vm = std::make_unique<FileListVModel>(QStringLiteral("/d"), nastest::currentLogin());
    await(vm->doRefresh(true));
    NasFile file;
    NasFile folder;
    // The folder holds exactly one file and one subfolder, so each entry lands in its own variable
    // whatever the order; the two checks below confirm it.
    for (const auto &entry : vm->fileItems()) (entry.item.isFile == true ? file : folder) = entry.item;
    QCOMPARE(file.name, std::optional<QString>(QStringLiteral("a.txt")));
    QCOMPARE(folder.name, std::optional<QString>(QStringLiteral("sub")));

    auto gate = std::make_shared<testsupport::AnswerGate>();
    m_fx->op.control().holdAnswers(path, gate);
    // The listing above has already used this address, so later counts are taken relative to this
    // number instead of zero.
    const int before = m_fx->op.control().requestCount(path);
    bool ended = false;
    // A generic lambda, because the operations end with different result types, and each of them
    // must fit the same continuation.
    const auto end = [&ended](auto) { ended = true; };
    QCoro::Task<> running;
    switch (op) {
        case HeldOp::renameFile:
            running = vm->renameFileName(file, QStringLiteral("b.txt")).then(end);
            break;
        case HeldOp::renameFolder:
            running = vm->renameFileName(folder, QStringLiteral("sub2")).then(end);
            break;
        case HeldOp::createDir:
            running = vm->createDir(QStringLiteral("/d/new")).then(end);
            break;
        case HeldOp::fileExists:
            running = vm->isFileExist(file).then(end);
            break;
        case HeldOp::enterFolder:
            running = vm->enter2Directory(QStringLiteral("/d/sub")).then(end);
            break;
        case HeldOp::freeSpace:
            running = vm->volumeLeft().then(end);
            break;
    }
    // The request has to be at the server, its answer held by the gate, before the view model
    // goes. Otherwise the test could destroy it before anything was sent.
    QVERIFY(m_fx->op.control().waitForRequests(before + 1, path));
    QVERIFY(!ended);

    vm.reset();
    // The server sees the client give up: the request ends with its view model, not with its answer.
    QTRY_VERIFY(gate->wasAbandoned());
    QTRY_VERIFY(ended);
    QTRY_VERIFY(HttpTransport::liveRequests().isEmpty());
    // An operation of several requests must stop at the first. A count above before + 1 would mean
    // it went on with its next step after the cancel.
    QCOMPARE(m_fx->op.control().requestCount(path), before + 1);  // nothing sent after the cancel
}

void TestFileListVModel::batchDelete()
{
    m_fx->write(QStringLiteral("/d/a.txt"), "1");
    m_fx->write(QStringLiteral("/d/b.txt"), "2");
    QDir().mkpath(m_fx->local(QStringLiteral("/d/c")));
    FileListVModel vm(QStringLiteral("/d"), nastest::currentLogin());
    vm.setSortType(SortType::name);
    await(vm.doRefresh(true));
    QCOMPARE(names(vm), (QStringList{"c", "a.txt", "b.txt"}));
    QFile::remove(m_fx->local(QStringLiteral("/d/a.txt")));  // gone behind the list's back
    QSignalSpy changed(&vm, &FileBaseVModel::changed);
    // Nothing has been ticked, and the call still covers the whole list, as the three codes below
    // show.
    const BatchOpResult result = await(vm.batchDeleteFiles(vm.selectItems()));
    QList<int> codes;
    for (const FileOpResult &r : result.results()) codes << r.code;
    // The codes follow the list's order c, a.txt, b.txt. The missing a.txt gives 4 and does not
    // stop b.txt after it from being deleted.
    QCOMPARE(codes, (QList<int>{0, 4, 0}));
    QVERIFY(result.partSuccess());
    QVERIFY(!result.success());
    // Only entries the NAS reported as deleted leave the list, so a.txt stays although its file is
    // gone. The list announces the whole batch with a single change, not one for each entry.
    QCOMPARE(names(vm), QStringList{"a.txt"});
    QCOMPARE(changed.size(), 1);

    FakeNasDisk::Fault offline;
    offline.errorCode = QStringLiteral("-6");
    offline.times = -1;
    m_fx->disk.addFault(QStringLiteral("*"), offline);
    const BatchOpResult none = await(vm.batchDeleteFiles(vm.selectItems()));
    QVERIFY(none.offline());
    QVERIFY(!none.partSuccess());
    // A batch without results counts as a success, since no entry in it failed.
    QVERIFY(BatchOpResult().success());
}

void TestFileListVModel::batchMove()
{
    // The target folder /a already has a two.txt, so of the three files moved up from /a/b exactly
    // that one is refused.
    for (const char *f : {"/a/b/one.txt", "/a/b/two.txt", "/a/b/three.txt", "/a/two.txt"})
        m_fx->write(QString::fromUtf8(f), "x");
    // The move record a session would hand the view model.
    FileMovementNotifier notifier;
    FileListVModel vm(QStringLiteral("/"), nastest::currentLogin(), &notifier);
    // No pause between files, so the test does not wait for the display's sake.
    vm.setMovePauseMs(0);
    vm.setSortType(SortType::name);
    // /a is listed before its subfolder is entered. It is then a level to go back to with entries
    // of its own, which the move makes out of date.
    QVERIFY(await(vm.enter2Directory(QStringLiteral("/a"))).success());
    await(vm.doRefresh(true));
    QVERIFY(await(vm.enter2Directory(QStringLiteral("/a/b"))).success());
    await(vm.doRefresh(true));
    QCOMPARE(names(vm), (QStringList{"one.txt", "three.txt", "two.txt"}));

    notifier.setTimings(400, 100);
    QStringList headers;
    QList<int> statuses;
    // The notifier may report a change without a new header text, so equal texts in a row are kept
    // once. What remains is the sequence a user would read.
    connect(&notifier, &FileMovementNotifier::changed, this, [&] {
        if (headers.isEmpty() || headers.last() != notifier.headerText())
            headers << notifier.headerText();
    });
    const int id = notifier.listen(this, [&](int s) { statuses << s; });
    QList<QPair<QString, QString>> moves;
    vm.addFileMovementListener([&](const auto &from, const auto &to) { moves << qMakePair(*from, *to); });

    QList<NasFile> files;
    for (const auto &entry : vm.fileItems()) files << entry.item;
    QVERIFY(!await(vm.batchMoveFiles(files, QStringLiteral("/a/b"))));  // into itself: nothing
    QVERIFY(await(vm.batchMoveFiles(files, QStringLiteral("/a"))));
    // 4 is the status after a move in which some files went through and some did not.
    QCOMPARE(notifier.status(), 4);
    QVERIFY(vm.isMoving());
    QCOMPARE(notifier.headerColor(), QRgb(0xFFF9BC45));
    QCOMPARE(notifier.progressValue(), 1.0);
    // With the files in the order one, three, two, the counter goes from 0/3 over 1/3 to 2/3, then
    // the refused two.txt gives the partial result. The empty header at the start is optional: if
    // the first text recorded is not empty, mid(1) drops it from the expected list.
    QCOMPARE(headers,
             (QStringList{"", "移动中(0/3)...", "移动中(1/3)...", "移动中(2/3)...", "部分文件（夹）移动成功（2/3）！"})
                 .mid(headers.first().isEmpty() ? 0 : 1));
    QCOMPARE(names(vm), QStringList{"two.txt"});  // the one whose name was taken stays
    // Listeners hear of the two files that really moved, with full paths from and to, and not of
    // the refused one.
    QCOMPARE(moves.size(), 2);
    QCOMPARE(moves.first(), qMakePair(QStringLiteral("/a/b/one.txt"), QStringLiteral("/a/one.txt")));
    QCOMPARE(vm.staleDirectories(), QStringList{"/a"});

    // The outcome holds, then the header collapses and the notifier is idle again.
    QVERIFY(notifier.isResultHeld());
    // Either state is accepted, because the collapse is short and may begin and end between two
    // polls.
    QTRY_VERIFY_WITH_TIMEOUT(notifier.isCollapsing() || notifier.status() == 0, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(notifier.status(), 0, 10000);
    QCOMPARE(notifier.total(), 0);
    QCOMPARE(notifier.movementHeight(), kStickyHeaderH());
    QVERIFY(!vm.isMoving());
    QCOMPARE(statuses.last(), 0);
    // The callback writes to a local list, so it is removed once its last status, the idle 0, has
    // been checked.
    notifier.unlisten(id);

    // Back in the stale /a: listed again, with the moved entries.
    const int before = int(sent(*m_fx, kList).size());
    QVERIFY(await(vm.exit2Previous()));
    // Going back lists the stale folder by itself, with exactly one request, and that clears its
    // stale mark.
    QCOMPARE(int(sent(*m_fx, kList).size()), before + 1);
    QCOMPARE(names(vm), (QStringList{"b", "one.txt", "three.txt", "two.txt"}));
    QVERIFY(vm.staleDirectories().isEmpty());
}

void TestFileListVModel::renameKeepsToItsFolder()
{
    m_fx->write(QStringLiteral("/d/a.txt"), "1");
    m_fx->write(QStringLiteral("/d/taken.txt"), "1");
    QDir().mkpath(m_fx->local(QStringLiteral("/d/sub")));
    FileListVModel vm(QStringLiteral("/d"), nastest::currentLogin());
    await(vm.doRefresh(true));
    NasFile file;
    for (const auto &entry : vm.fileItems()) {
        if (entry.item.name == QStringLiteral("a.txt"))
            file = entry.item;
    }
    // Both separators and the bare parent folder are refused, since a name holding one of them
    // could take the file out of its folder.
    for (const QString &bad :
         {QStringLiteral("../a.txt"), QStringLiteral("sub/a.txt"), QStringLiteral(".."), QStringLiteral("a\\b")}) {
        const NasResult r = await(vm.renameFileName(file, bad));
        QVERIFY2(r.code == FileBaseVModel::kNameRefused, qPrintable(bad));
        QCOMPARE(r.message, kFileNameIllegal);
    }
    // The refusals come from the view model itself: no rename request has reached the NAS up to
    // this point.
    QVERIFY(sent(*m_fx, QStringLiteral("capacity.nas.cloud.file.rename")).isEmpty());
    // A name already taken is answered with 5, and so is a new folder whose name exists. These
    // come back as result codes, unlike the illegal names above, which have a code of their own.
    QCOMPARE(await(vm.renameFileName(file, QStringLiteral("taken.txt"))).code, QStringLiteral("5"));
    // The ampersand has to reach the disk unchanged, which the check of the real file confirms;
    // the result code alone would not show a mangled name.
    QCOMPARE(await(vm.renameFileName(file, QStringLiteral("b&c.txt"))).code, QStringLiteral("0"));
    QVERIFY(QFileInfo::exists(m_fx->local(QStringLiteral("/d/b&c.txt"))));
    QCOMPARE(await(vm.createDir(QStringLiteral("/d/sub"))).code, QStringLiteral("5"));
    QCOMPARE(await(vm.createDir(QStringLiteral("/d/new"))).code, QStringLiteral("0"));
    // The new folder is in the list without this test refreshing it.
    QVERIFY(names(vm).contains(QStringLiteral("new")));
}

void TestFileListVModel::smartAlbumSetUpResetsAtLogout()
{
    setFeatures({"smart_album"});
    FileListVModel vm(QStringLiteral("/"), nastest::currentLogin());
    await(vm.doRefresh(true));
    // The second refresh shows what is asked again: the folder statistics go out with each
    // refresh, the set-up once for the login.
    await(vm.doRefresh(true));
    QCOMPARE(sent(*m_fx, QStringLiteral("capacity.nas.cloud.init.open.ai")).size(), 1);
    QCOMPARE(sent(*m_fx, QStringLiteral("capacity.nas.cloud.dir.stat")).size(), 2);
    QVERIFY(vm.hasRequestOpenAI());
    // Logging out resets the mark kept with the login, so the next login starts with its own
    // set-up.
    AuthRepository::instance().clear();
    QVERIFY(!nastest::currentLogin()->smartAlbumReady());
}

void TestFileListVModel::selection()
{
    m_fx->write(QStringLiteral("/s/a.txt"), "1");
    m_fx->write(QStringLiteral("/s/b.txt"), "1");
    FileListVModel vm(QStringLiteral("/s"), nastest::currentLogin());
    // An empty list does not count as fully selected, although no entry in it is unselected.
    QVERIFY(!vm.allSelected());
    await(vm.doRefresh(true));
    vm.setItemSelect(0, true);  // outside select mode: ignored
    QCOMPARE(vm.selectCount(), 0);
    vm.setSelectMode(true);
    vm.setItemSelect(0, true);
    QCOMPARE(vm.selectCount(), 1);
    vm.setAllItemSelect(true);
    QVERIFY(vm.allSelected());
    // Leaving select mode drops the selection, so a later batch cannot work on ticks the user no
    // longer sees.
    vm.setSelectMode(false);
    QCOMPARE(vm.selectCount(), 0);
    QVERIFY(vm.isMatch(QStringLiteral("/s")));
    // Without a directory there is no match, so a notice that names no folder is not taken for
    // this one.
    QVERIFY(!vm.isMatch(std::nullopt));
    QVERIFY(!vm.isMatch(QStringLiteral("/")));
}

void TestFileListVModel::capacityWarning_data()
{
    QTest::addColumn<qint64>("total");
    QTest::addColumn<qint64>("used");
    QTest::addColumn<QString>("title");  // empty: no warning
    QTest::newRow("empty volume") << qint64(1000) << qint64(0) << "";
    // The limits include their own value: 799 of 1000 gives no warning and 800 does; 989 is still
    // low and 990 is full.
    QTest::newRow("just below 80 %") << qint64(1000) << qint64(799) << "";
    QTest::newRow("80 %") << qint64(1000) << qint64(800) << "存储空间不足";
    QTest::newRow("just below 99 %") << qint64(1000) << qint64(989) << "存储空间不足";
    QTest::newRow("99 %") << qint64(1000) << qint64(990) << "存储空间已满";
    QTest::newRow("more used than the size") << qint64(1000) << qint64(5000) << "存储空间已满";
    // 2^40 bytes with nine tenths used, 989560464993, which gives the low warning. Sizes or
    // products cut to 32 bits would land elsewhere.
    QTest::newRow("past 32 bits") << (qint64(1) << 40) << (qint64(1) << 40) / 10 * 9 << "存储空间不足";
    // A total of zero leaves no ratio to compute. Used bytes then count as full, and nothing used
    // gives no warning.
    QTest::newRow("no size, bytes used") << qint64(0) << qint64(1) << "存储空间已满";
    QTest::newRow("no size, nothing used") << qint64(0) << qint64(0) << "";
}

void TestFileListVModel::capacityWarning()
{
    QFETCH(qint64, total);
    QFETCH(qint64, used);
    QFETCH(QString, title);
    CapacityState state;
    state.total = total;
    state.used = used;
    // The warning is worked out from the state alone, so the test needs no view model and no
    // listing.
    const std::optional<CapacityWarning> warning = FileListVModel::capacityWarning(state);
    QCOMPARE(warning.has_value(), !title.isEmpty());
    if (!warning)
        return;
    QCOMPARE(warning->title, title);
    // The expected level is derived from the title, so a warning whose text and level disagree
    // fails here.
    const bool full = title == QStringLiteral("存储空间已满");
    QCOMPARE(warning->level, full ? CapacityWarning::Level::full : CapacityWarning::Level::low);
    QVERIFY2(warning->text.contains(Config::openNasTel()), qPrintable(warning->text));
    if (!full)
        QVERIFY2(warning->text.contains(QStringLiteral("超过80%")), qPrintable(warning->text));
}

void TestFileListVModel::folderOpen_data()
{
    QTest::addColumn<bool>("suspended");
    QTest::addColumn<QString>("root");
    QTest::addColumn<QString>("name");
    QTest::addColumn<FolderOpen>("open");
    // The shared space is told by its name and by lying directly in the root: "homeshare" in "/d"
    // opens as a plain folder. A suspended account comes before both, whatever the folder.
    QTest::newRow("plain folder") << false << "/"
                                  << "docs" << FolderOpen::enter;
    QTest::newRow("shared space at the root") << false << "/"
                                              << "homeshare" << FolderOpen::shareSpace;
    QTest::newRow("homeshare below the root") << false << "/d"
                                              << "homeshare" << FolderOpen::enter;
    QTest::newRow("suspended") << true << "/"
                               << "docs" << FolderOpen::suspended;
    QTest::newRow("suspended, shared space") << true << "/"
                                             << "homeshare" << FolderOpen::suspended;
}

void TestFileListVModel::folderOpen()
{
    QFETCH(bool, suspended);
    QFETCH(QString, root);
    QFETCH(QString, name);
    QFETCH(FolderOpen, open);
    setFeatures({"share_space"});
    FileListVModel vm(root, nastest::currentLogin());
    AccountFlags account;
    account.suspended = suspended;
    vm.setAccountFlags(account);
    NasFile folder;
    folder.path = root;
    folder.name = name;
    folder.isFile = false;
    QCOMPARE(vm.folderOpen(folder), open);
    // The page's source is asked at each use: a status reported while the list is open counts.
    vm.setAccountSource([&suspended] {
        AccountFlags now;
        now.suspended = !suspended;
        return now;
    });
    QCOMPARE(vm.folderOpen(folder) == FolderOpen::suspended, !suspended);
}

void TestFileListVModel::mergeByKeyPlacesAsMergeByOrder_data()
{
    QTest::addColumn<QStringList>("stems");
    // The number of entries renamed in place after each page; zero leaves the merged lists sorted
    // from page to page.
    QTest::addColumn<int>("renames");
    // Alike for twenty-odd key bytes, split in two by the initial's case, tails ending early.
    QTest::newRow("shared prefixes") << QStringList{QStringLiteral("IMG照片_00"), QStringLiteral("img照片_00")} << 0;
    // Symbols whose key bytes are zeros, and names shorter than the bytes kept beside the pointers.
    QTest::newRow("zero bytes, short names") << QStringList{QStringLiteral("@"), QStringLiteral("a@"), QString()} << 0;
    // Later pages bring names that share less with the entries already there.
    QTest::newRow("prefix shrinks") << QStringList{QStringLiteral("照片照片照片照片照片_"), QStringLiteral("照片照"),
                                                   QStringLiteral("Z")}
                                    << 0;
    // An entry renamed in place, as a rename does before the listing is read again.
    QTest::newRow("renamed in place") << QStringList{QStringLiteral("IMG照片_00"), QStringLiteral("b")} << 3;
}

void TestFileListVModel::mergeByKeyPlacesAsMergeByOrder()
{
    QFETCH(QStringList, stems);
    QFETCH(int, renames);
    // Folders before files, then by name, then the listing's position: the key is the group byte and
    // the name's key, and the merge by key must place every entry where the merge by `less` does.
    const auto less = [](const SelectItem<NasFile> &a, const SelectItem<NasFile> &b) {
        if (*a.item.isFile != *b.item.isFile)
            return *b.item.isFile;
        const int c = a.item.compareByName(b.item);
        return c != 0 ? c < 0 : *a.item.index < *b.item.index;
    };
    // Folders get 1 and files 2, so the group byte alone separates them as the first test in less
    // does. The listing's position is not in the key, so equal names still need less to decide.
    const auto keyOf = [](const SelectItem<NasFile> &e) {
        return FileEntryList::SortKey{uchar(*e.item.isFile ? 2 : 1), QByteArrayView(e.item.nameKey())};
    };
    const auto touch = [](const SelectItem<NasFile> &) {};
    // Chosen to part names at their ends: digits, one letter in both cases, symbols, a Chinese
    // character and a control character.
    static const QStringList tails = {QStringLiteral("0"),  QStringLiteral("9"),     QStringLiteral("a"),
                                      QStringLiteral("A"),  QStringLiteral("@"),     QStringLiteral("_"),
                                      QStringLiteral("中"), QStringLiteral("\u0001")};
    // A fixed seed makes a failure repeat on each run. The generator is not restarted between
    // rounds, so the 40 rounds get different pages.
    QRandomGenerator random(7);
    for (int round = 0; round < 40; ++round) {
        FileEntryList byOrder;
        FileEntryList byKey;
        qint64 next = 0;
        for (int p = 0; p < 30; ++p) {
            // The stems come in turn, each for a few pages, so that later pages widen the range.
            const QString &stem = stems.at(qMin(qsizetype(p / 8), stems.size() - 1));
            QList<SelectItem<NasFile>> page;
            // A page has 0 to 59 entries, so empty pages are merged as well.
            for (int i = int(random.bounded(60)); i > 0; --i) {
                NasFile f;
                QString name = stem;
                for (int t = int(random.bounded(4)); t > 0; --t) name += tails.at(random.bounded(int(tails.size())));
                f.name = name;  // equal names are frequent: the listing's position decides
                f.isFile = random.bounded(6) != 0;
                // The position runs on across the pages of a round, which makes it unique there
                // and lets it identify an entry whose name occurs many times.
                f.index = next++;
                page.append(SelectItem<NasFile>{false, f});
            }
            // mergeSorted is given each page already in order; sorting it with the same less keeps
            // page and list in agreement.
            std::stable_sort(page.begin(), page.end(), less);
            const QList<qsizetype> expected = byOrder.mergeSorted(page, less, touch);
            QCOMPARE(byKey.mergeSorted(page, less, touch, keyOf, 0), expected);
            // Compared by position in the listing, not by name, since two entries with equal names
            // swapped would otherwise go unnoticed.
            for (qsizetype i = 0; i < byOrder.size(); ++i) QCOMPARE(byKey.at(i).item.index, byOrder.at(i).item.index);
            for (int r = 0; r < renames && !byOrder.isEmpty(); ++r) {
                const qsizetype at = random.bounded(int(byOrder.size()));
                const QString name =
                    stems.at(random.bounded(int(stems.size()))) + tails.at(random.bounded(int(tails.size())));
                // Both lists get the same new name at the same place, so they stay equal while
                // neither need be sorted any more. The next page is merged into that state, and
                // both merges must still place its entries alike.
                byOrder[at].item.name = name;
                byKey[at].item.name = name;
            }
        }
    }
}

QTEST_MAIN(TestFileListVModel)
#include "tst_file_list_vmodel.moc"
