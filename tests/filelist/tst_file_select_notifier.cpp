/*
 * Checks how the picker for folders and images decides: what tapping an entry does, which folders
 * are listed, whether a move target is acceptable, how many images may be picked and whether a
 * name is already taken on the NAS. Each test builds its own FileSelectNotifier on the current
 * login. Area features come from process-wide state, so they are set before the notifier is built.
 * Tests of plain decisions ask the notifier directly, while those about listings or remote names
 * first put files into the fixture's folder and then await the answer.
 */
#include "nas_fixture.h"
#include "tests/support/test_login.h"

#include <login/repository/area_lbs_manager.h>
#include <protocol/file_list_const/file_list_const.h>
#include <vmodel/file_select_notifier.h>

#include <QTest>

using testsupport::FakeNasDisk;

namespace {
// Replaces the whole area configuration, so features from an earlier row do not remain. init()
// clears them before each row, and entryAction() calls this again with the features its row needs.
void setPickerFeatures(const QStringList &features)
{
    AreaConfig config;
    config.featureList = features;
    AreaLbsManager::instance().config = config;
    AreaLbsManager::instance().areaNo = QStringLiteral("110000");
    AuthRepository::instance().setUserInfo(UserInfo{});
}

// Here path is the folder that holds the entry and not its full path, so an entry "a" in the root
// is passed as the root and "a".
NasFile pickerEntry(const QString &path, const QString &name, bool isFile)
{
    NasFile file;
    file.path = path;
    file.name = name;
    file.isFile = isFile;
    return file;
}

// Keeps the order of the list. An item without a name shows up as "?", so it breaks the comparison
// instead of going unnoticed.
QStringList shownNames(const FileSelectNotifier &vm)
{
    QStringList out;
    for (int i = 0; i < vm.count(); ++i) out << vm.getItem(i).item.name.value_or(QStringLiteral("?"));
    return out;
}
}  // namespace

class TestFileSelectNotifier : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void entryAction_data();
    void entryAction();
    void smartAlbumFolderOfASubAccount_data();
    void smartAlbumFolderOfASubAccount();
    void movedFoldersAreNoTarget();
    void moveTarget_data();
    void moveTarget();
    void pickWithinTheLimit_data();
    void pickWithinTheLimit();
    void remoteName_data();
    void remoteName();

private:
    std::unique_ptr<NasFixture> m_fx;
};

// Runs before each data row as well as each plain test, so each starts with a new fixture, no area
// features and the smart album not ready.
void TestFileSelectNotifier::init()
{
    m_fx = std::make_unique<NasFixture>();
    setPickerFeatures({});
    nastest::currentLogin()->setSmartAlbumReady(false);
}

void TestFileSelectNotifier::cleanup()
{
    // Dropping the fixture here means the old one is gone before init() builds the next. The
    // assignment in init() alone would create the new one while the old one still existed.
    m_fx.reset();
}

void TestFileSelectNotifier::entryAction_data()
{
    QTest::addColumn<FileSelectAction>("action");
    QTest::addColumn<bool>("imagesOnly");
    QTest::addColumn<bool>("smartAlbums");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("isFile");
    QTest::addColumn<PickerEntryAction>("expected");
    const QString smart = QStringLiteral("智能相册");
    QTest::newRow("image while picking images")
        << FileSelectAction::imageSelect << false << false << "a.jpg" << true << PickerEntryAction::previewImage;
    QTest::newRow("folder while picking images")
        << FileSelectAction::imageSelect << false << false << "pics" << false << PickerEntryAction::enterFolder;
    // When choosing a backup folder, a tap picks the folder instead of opening it.
    QTest::newRow("backup folder") << FileSelectAction::backup << false << false << "pics" << false
                                   << PickerEntryAction::chooseFolder;
    // The refusal needs four things together: a move, files that are not all images, smart albums
    // switched on and the smart album's name. The four rows below each change one of them, and
    // each then enters the folder.
    QTest::newRow("move of mixed files into the smart album")
        << FileSelectAction::movement << false << true << smart << false << PickerEntryAction::refuseSmartAlbumMove;
    QTest::newRow("move of images into the smart album")
        << FileSelectAction::movement << true << true << smart << false << PickerEntryAction::enterFolder;
    QTest::newRow("smart album not shown")
        << FileSelectAction::movement << false << false << smart << false << PickerEntryAction::enterFolder;
    QTest::newRow("upload into the smart album")
        << FileSelectAction::upload << false << true << smart << false << PickerEntryAction::enterFolder;
    QTest::newRow("move into a plain folder")
        << FileSelectAction::movement << false << true << "docs" << false << PickerEntryAction::enterFolder;
}

void TestFileSelectNotifier::entryAction()
{
    QFETCH(FileSelectAction, action);
    QFETCH(bool, imagesOnly);
    QFETCH(bool, smartAlbums);
    QFETCH(QString, name);
    QFETCH(bool, isFile);
    QFETCH(PickerEntryAction, expected);
    // Must come before the notifier is built, because init() has just cleared the features.
    setPickerFeatures(smartAlbums ? QStringList{QStringLiteral("smart_album")} : QStringList{});
    FileSelectNotifier vm(nastest::currentLogin(), action, imagesOnly, std::nullopt);
    QCOMPARE(vm.entryAction(pickerEntry(kRootDir, name, isFile)), expected);
}

void TestFileSelectNotifier::smartAlbumFolderOfASubAccount_data()
{
    QTest::addColumn<FileSelectAction>("action");
    QTest::addColumn<bool>("sub");
    QTest::addColumn<QStringList>("expected");
    // Smart albums are off in the area, so the folder of that name is a plain one to a main account.
    QTest::newRow("main account, move") << FileSelectAction::movement << false << QStringList{"a", "智能相册"};
    // Smart albums are off for this row too, so the folder is hidden because of the sub-account
    // and not because of the area feature.
    QTest::newRow("sub-account, move") << FileSelectAction::movement << true << QStringList{"a"};
    QTest::newRow("sub-account, upload") << FileSelectAction::upload << true << QStringList{"a"};
}

void TestFileSelectNotifier::smartAlbumFolderOfASubAccount()
{
    QFETCH(FileSelectAction, action);
    QFETCH(bool, sub);
    QFETCH(QStringList, expected);
    QDir().mkpath(m_fx->local(QStringLiteral("/a")));
    QDir().mkpath(m_fx->local(QStringLiteral("/智能相册")));
    FileSelectNotifier vm(nastest::currentLogin(), action, false, std::nullopt);
    AccountFlags account;
    account.isSub = sub;
    // The flags have to be in place before the refresh, whose result is what gets compared.
    vm.setAccountFlags(account);
    await(vm.doRefresh(true));
    QCOMPARE(vm.state(), RefreshState::finish);
    QStringList shown = shownNames(vm);
    // Both lists are sorted because only the set of folders matters here, not their order.
    shown.sort();
    expected.sort();
    QCOMPARE(shown, expected);
}

void TestFileSelectNotifier::movedFoldersAreNoTarget()
{
    for (const char *f : {"/a/x.txt", "/b/y.txt", "/c/z.txt", "/top.txt"}) m_fx->write(QString::fromUtf8(f), "x");
    FileSelectNotifier vm(nastest::currentLogin(), FileSelectAction::movement, false, std::nullopt);
    // The moved entries are named before the refresh. Folder a has to vanish as a target because
    // it is being moved, while top.txt would be left out anyway as a file.
    vm.excludeMovedFolders(
        {pickerEntry(kRootDir, QStringLiteral("a"), false), pickerEntry(kRootDir, QStringLiteral("top.txt"), true)});
    await(vm.doRefresh(true));
    QCOMPARE(vm.state(), RefreshState::finish);
    QCOMPARE(shownNames(vm), (QStringList{"b", "c"}));  // no files, and not the folder being moved
}

void TestFileSelectNotifier::moveTarget_data()
{
    QTest::addColumn<QStringList>("folders");  // the folders the moved files are in
    QTest::addColumn<MoveTargetCheck>("expected");
    // The target is refused only if all the files are already in it. In the next row a single file
    // from "/e" is enough for the move to be accepted.
    QTest::newRow("all in the target") << QStringList{"/d", "/d"} << MoveTargetCheck::sameFolder;
    QTest::newRow("one elsewhere") << QStringList{"/d", "/e"} << MoveTargetCheck::accepted;
    QTest::newRow("all elsewhere") << QStringList{"/e"} << MoveTargetCheck::accepted;
    // Folders are compared as whole strings, so "/d/" with its trailing slash does not count as
    // the target "/d".
    QTest::newRow("a prefix is another folder") << QStringList{"/d/"} << MoveTargetCheck::accepted;
}

void TestFileSelectNotifier::moveTarget()
{
    QFETCH(QStringList, folders);
    QFETCH(MoveTargetCheck, expected);
    // The last argument is the folder the picker currently stands in, which is the target being
    // checked.
    FileSelectNotifier vm(nastest::currentLogin(), FileSelectAction::movement, false, QStringLiteral("/d"));
    QList<NasFile> moved;
    // The running size gives the names f0.txt, f1.txt and so on, so files from the same folder
    // stay distinct.
    for (const QString &folder : folders)
        moved << pickerEntry(folder, QStringLiteral("f%1.txt").arg(moved.size()), true);
    QCOMPARE(vm.checkMoveTarget(moved), expected);
}

void TestFileSelectNotifier::pickWithinTheLimit_data()
{
    QTest::addColumn<std::optional<int>>("limit");
    QTest::addColumn<QList<ImagePick>>("picks");  // of a.jpg, a.jpg again, b.jpg, c.jpg
    // With a limit of 2, a.jpg takes the first place, its repeat takes none, b.jpg takes the
    // second and c.jpg is turned away.
    QTest::newRow("two") << std::optional<int>(2)
                         << QList<ImagePick>{ImagePick::added, ImagePick::alreadyPicked, ImagePick::added,
                                             ImagePick::limitReached};
    // Picking is closed altogether, so even the repeated a.jpg is answered with closed: it was
    // never picked in the first place. A limit that was never set behaves the same way.
    QTest::newRow("none at all") << std::optional<int>(0)
                                 << QList<ImagePick>{ImagePick::closed, ImagePick::closed, ImagePick::closed,
                                                     ImagePick::closed};
    QTest::newRow("never set") << std::optional<int>()
                               << QList<ImagePick>{ImagePick::closed, ImagePick::closed, ImagePick::closed,
                                                   ImagePick::closed};
    // -1 lifts the limit, but a repeated image is still not added twice.
    QTest::newRow("no limit") << std::optional<int>(-1)
                              << QList<ImagePick>{ImagePick::added, ImagePick::alreadyPicked, ImagePick::added,
                                                  ImagePick::added};
}

void TestFileSelectNotifier::pickWithinTheLimit()
{
    QFETCH(std::optional<int>, limit);
    QFETCH(QList<ImagePick>, picks);
    FileSelectNotifier vm(nastest::currentLogin(), FileSelectAction::imageSelect, false, std::nullopt);
    if (limit)
        vm.setMaxLimit(*limit);
    const QStringList names{"a.jpg", "a.jpg", "b.jpg", "c.jpg"};
    QList<ImagePick> got;
    for (const QString &name : names) got << vm.pickImage(pickerEntry(QStringLiteral("/i"), name, true));
    QCOMPARE(got, picks);
    // Only additions may count. The expected number comes from the row itself: 2 for a limit of 2,
    // 3 without a limit and 0 when picking is closed.
    QCOMPARE(vm.selectCount(), int(std::count(picks.cbegin(), picks.cend(), ImagePick::added)));
}

void TestFileSelectNotifier::remoteName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("faultCode");
    QTest::addColumn<RemoteNameCheck::Outcome>("outcome");
    QTest::addColumn<int>("code");
    QTest::newRow("taken") << "x.jpg"
                           << "" << RemoteNameCheck::Outcome::taken << 0;
    // Code 3 is also "not found" in tst_file_op_outcome.cpp, and 1 and 2 are time-out and offline
    // in both tables. A name is free when the NAS does not find it.
    QTest::newRow("free") << "new.jpg"
                          << "" << RemoteNameCheck::Outcome::free << 3;
    // This and the two rows after it ask for x.jpg, which does exist. A failed check must be
    // reported as such, and never as a name that is free or taken.
    QTest::newRow("time-out") << "x.jpg"
                              << "-5" << RemoteNameCheck::Outcome::timeout << 1;
    QTest::newRow("no network") << "x.jpg"
                                << "-6" << RemoteNameCheck::Outcome::offline << 2;
    QTest::newRow("NAS refusal") << "x.jpg"
                                 << "12099" << RemoteNameCheck::Outcome::failed << 4;
}

void TestFileSelectNotifier::remoteName()
{
    QFETCH(QString, name);
    QFETCH(QString, faultCode);
    QFETCH(RemoteNameCheck::Outcome, outcome);
    QFETCH(int, code);
    m_fx->write(QStringLiteral("/s/x.jpg"), "x");
    if (!faultCode.isEmpty()) {
        FakeNasDisk::Fault fault;
        fault.errorCode = faultCode;
        // The fault applies to the exist request only, which is the call the name check depends
        // on.
        m_fx->disk.addFault(QStringLiteral("capacity.nas.cloud.file.exist"), fault);
    }
    FileSelectNotifier vm(nastest::currentLogin(), FileSelectAction::aiShade, false, std::nullopt);
    const RemoteNameCheck check = await(vm.checkRemoteName(QStringLiteral("/s"), name));
    QCOMPARE(check.outcome, outcome);
    QCOMPARE(check.code, code);
}

QTEST_MAIN(TestFileSelectNotifier)
#include "tst_file_select_notifier.moc"
