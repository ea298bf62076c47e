// Select mode's action bar and batch operations against the fake NAS folder: the enabling
// table, delete behind its prompt, rename and its refusals, move through the picker, and the
// hand-off of downloads.

#include "nas_fixture.h"
#include "tests/support/test_login.h"
#include "tests/support/ui_test_reset.h"

#include "tests/support/event_barrier.h"
#include <list_kit/list_selection.h>
#include <login/repository/area_lbs_manager.h>
#include <vmodel/file_list_vmodel.h>
#include <vmodel/file_movement_notifier.h>

#include <widget/button/icon_state_widget.h>
#include <widget/dialog/dialog_route.h>
#include <widget/input/common_input_dialog.h>
#include <widget/loading/common_toast.h>
#include <widget/module_window.h>

#include <kit/completion.h>
#include <kit/ready_task.h>
#include <kit/screen_util.h>
#include <platform/platform_os.h>

#include <QLineEdit>
#include <QPushButton>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

namespace {

// Area, user and status live in process-wide singletons, so values from an earlier test would
// carry over. SelectFixture calls this first in its constructor body, before it builds the view
// model and the mixin.
void setUser(const QStringList &features, int status = 3)
{
    AreaConfig config;
    config.featureList = features;
    AreaLbsManager::instance().config = config;
    AreaLbsManager::instance().areaNo = QStringLiteral("110000");
    UserInfo user;
    user.isMaster = 0;
    AuthRepository::instance().setUserInfo(user);
    AuthRepository::instance().setUserStatus(status);
}

// Splits a full path at its last slash: "/p/3.jpg" gives path "/p" and name "3.jpg". For "/a" the
// slash is at index 0 and left(0) would give an empty folder, so that case is written as "/". The
// path must contain a slash.
NasFile entry(const QString &path, bool isFile, qint64 size = 1)
{
    NasFile f;
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    f.path = slash == 0 ? QStringLiteral("/") : path.left(slash);
    f.name = path.mid(slash + 1);
    f.isFile = isFile;
    f.size = size;
    return f;
}

// Polls until the topmost dialog has finished opening and holds the named button, since dialogs
// appear only after asynchronous steps and a click during the opening animation could miss. The
// top route is looked up again on each pass, and a button in a dialog below the top one is not
// found. Returns null on time-out.
QPushButton *findButton(QWidget *window, const char *name)
{
    QPushButton *button = nullptr;
    const bool found = QTest::qWaitFor([&] {
        DialogRoute *route = DialogRoute::top(window);
        button = route && route->progress() >= 1.0 ? route->findChild<QPushButton *>(QLatin1String(name)) : nullptr;
        return button != nullptr;
    });
    return found ? button : nullptr;
}

// Member order matters, because members are destroyed in reverse: the mixin goes before the view
// model it points to, the view model before the movement record, and the window scope before the
// window. The host callbacks capture this, so the fixture has to stay where it was built.
struct SelectFixture
{
    NasFixture fx;
    std::unique_ptr<QWidget> window;
    std::optional<ModuleWindow::Scope> windowScope;
    // The move record a session would hand the page.
    FileMovementNotifier movement;
    std::unique_ptr<FileListVModel> vm;
    std::unique_ptr<FileSelectorMixin> mx;
    // One inner list per call of submitDownloads, so the outer size counts hand-offs and not
    // files.
    QList<QList<NasFile>> downloads;
    // Left empty, it stands for leaving the picker without a folder. It is read at the moment the
    // picker opens, so a test must set it before calling moveSelected().
    std::optional<QString> pickerAnswer;
    // Lets a test prove that a refusal came before the picker, which the toast alone would not
    // show.
    int pickerOpened = 0;
    // When set, the download permission check waits for it.
    std::optional<kit::Completion<bool>> permission;

    SelectFixture(const QString &root, const QStringList &features = {}, int status = 3)
    {
        setUser(features, status);
        kit::ScreenUtil::init(kit::ScreenUtil::kDesignSize);
        window = std::make_unique<QWidget>();
        window->resize(kit::ScreenUtil::kDesignSize);
        windowScope.emplace(window.get());
        window->show();
        vm = std::make_unique<FileListVModel>(root, nastest::currentLogin(), &movement);
        // Without a pause the move test does not have to sit through waiting time between steps.
        vm->setMovePauseMs(0);
        FileSelectorMixin::Host host;
        host.vmodel = vm.get();
        host.window = window.get();
        // The answer is ready at once, so moveSelected() passes the picker without any window and
        // can simply be awaited.
        host.openMovePicker = [this](QList<NasFile>) {
            ++pickerOpened;
            return kit::readyTask(pickerAnswer);
        };
        // Nothing is downloaded: the files are recorded and 0 is answered at once, with which
        // downloadHandsFilesOn() expects the toast about the download list.
        host.submitDownloads = [this](QList<NasFile> files, bool, bool) {
            downloads << files;
            return kit::readyTask(0);
        };
        // The member is looked at on each call, not when the host is built, so a test can fill it
        // after construction. While it is empty, permission is granted at once.
        host.checkDownloadPermission = [this](bool) { return permission ? permission->wait() : kit::readyTask(true); };
        mx = std::make_unique<FileSelectorMixin>(host);
        // The shortened delay still lets the toast arrive after the download call has finished, so
        // tests poll for it.
        mx->setDownloadToastDelayMs(10);
    }

    // The body runs before the members are destroyed, so the reset happens while the window, view
    // model and mixin still exist.
    ~SelectFixture() { nastest::resetUiProcessState(); }

    // Works on the items already listed, so the test must refresh first. A name that is not in the
    // list is skipped without a failure, and the indexes handed to setItemSelect() are positions
    // in fileItems().
    void selectNamed(const QStringList &names)
    {
        vm->setSelectMode(true);
        const auto items = vm->fileItems();
        for (int i = 0; i < items.size(); ++i) {
            if (names.contains(items.at(i).item.name.value_or(QString())))
                vm->setItemSelect(i, true);
        }
    }
};

}  // namespace

class TestFileSelectMx : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void enabling_data();
    void enabling();
    void actionBarFollowsSelection();
    void deleteChangesTheFolder();
    void deleteCancelledKeepsEverything();
    void rename_data();
    void rename();
    void renameAsksBeforeChangingTheType();
    void moveThroughThePicker();
    void downloadHandsFilesOn();
    void downloadPanelClosedWhileAsking();
    void transferRefusals();

private:
    nastest::TestLogin m_login;
};

void TestFileSelectMx::initTestCase()
{
    CommonToast::followNotices();
}

void TestFileSelectMx::cleanup()
{
    // Qt Test calls this after each test function and each data row. The SelectFixture, a local of
    // the test, is already gone by then, so the login is not restarted under a live view model.
    m_login.restart();
}

// Each expected string holds one digit per button, 1 for enabled, in the order given at its
// column. The rows build on each other: most change one condition of a neighbouring row, so the
// digit that flips shows the rule being tested.
void TestFileSelectMx::enabling_data()
{
    QTest::addColumn<QList<NasFile>>("selected");
    QTest::addColumn<bool>("special");  // the shared-space or smart-album root is selected
    QTest::addColumn<bool>("inSmartAlbum");
    QTest::addColumn<bool>("suspended");
    QTest::addColumn<QString>("expected");  // classify, download, move, rename, transfer, delete

    QList<NasFile> photos;
    // 21 photos, so that the first 20 and the whole list lie on either side of the limit for
    // classifying.
    for (int i = 0; i < 21; ++i) photos << entry(QStringLiteral("/p/%1.jpg").arg(i), true);
    const NasFile folder = entry(QStringLiteral("/a"), false);
    const NasFile video = entry(QStringLiteral("/v.mp4"), true);
    const NasFile doc = entry(QStringLiteral("/r.docx"), true);
    QTest::newRow("nothing") << QList<NasFile>{} << false << false << false << "000000";
    QTest::newRow("one photo") << photos.mid(0, 1) << false << false << false << "111111";
    // Compared with one photo, only classify is lost: 111111 becomes 011111.
    QTest::newRow("one document") << QList<NasFile>{doc} << false << false << false << "011111";
    // With several files rename is off, but 20 photos can still be classified. The next row adds
    // one photo and only the first digit changes, from 111011 to 011011.
    QTest::newRow("20 photos") << photos.mid(0, 20) << false << false << false << "111011";
    QTest::newRow("21 photos") << photos << false << false << false << "011011";
    // Four files are far below the limit, so it is the single video among the photos that turns
    // classify off.
    QTest::newRow("photos and a video") << (photos.mid(0, 3) << video) << false << false << false << "011011";
    // A folder can be moved, renamed and deleted but not downloaded or transferred. A second
    // folder in the next row takes rename away as well.
    QTest::newRow("one folder") << QList<NasFile>{folder} << false << false << false << "001101";
    QTest::newRow("folders only") << QList<NasFile>{folder, entry(QStringLiteral("/b"), false)} << false << false
                                  << false << "001001";
    // One folder in the selection is enough to switch off download and transfer, even though the
    // document alone allows both.
    QTest::newRow("mixed") << QList<NasFile>{folder, doc} << false << false << false << "001001";
    // The same folder gives 001101 in the row "one folder", so the special flag alone clears the
    // whole bar.
    QTest::newRow("special root") << QList<NasFile>{folder} << true << false << false << "000000";
    // Two photos elsewhere would give 111011, as the 20 photos do. Inside the smart album only
    // move drops out.
    QTest::newRow("inside the smart album") << photos.mid(0, 2) << false << true << false << "110011";
    // One photo normally enables all six buttons. Suspension leaves classify and download and
    // takes away the four that follow. A folder allows neither of those two, so the next row ends
    // with nothing enabled.
    QTest::newRow("suspended, one photo") << photos.mid(0, 1) << false << false << true << "110000";
    QTest::newRow("suspended, folders") << QList<NasFile>{folder} << false << false << true << "000000";
    // "B" is a marker and not a digit string: enabling() turns it into the chat-backup flag and
    // expects 000000 for this row.
    QTest::newRow("phone backup folder") << QList<NasFile>{entry(QStringLiteral("/来自：手机备份/微信备份"), false)}
                                         << false << false << false << "B";
}

void TestFileSelectMx::enabling()
{
    QFETCH(QList<NasFile>, selected);
    QFETCH(bool, special);
    QFETCH(bool, inSmartAlbum);
    QFETCH(bool, suspended);
    QFETCH(QString, expected);
    const bool backupRow = expected == QStringLiteral("B");
    // The third argument is false in both calls of this test, so the table says nothing about its
    // effect.
    const BottomBarState s =
        FileSelectorMixin::bottomBarState(selected, special, false, inSmartAlbum, backupRow, suspended);
    // Joining the flags into one string makes a failure show the whole bar at once, so the button
    // that differs can be read off by its position.
    const QString got = QStringLiteral("%1%2%3%4%5%6")
                            .arg(int(s.classify))
                            .arg(int(s.download))
                            .arg(int(s.move))
                            .arg(int(s.rename))
                            .arg(int(s.transfer))
                            .arg(int(s.remove));
    QCOMPARE(got, backupRow ? QStringLiteral("000000") : expected);
    if (backupRow) {
        // Without the chat-file backup the same folder is an ordinary one.
        const BottomBarState plain = FileSelectorMixin::bottomBarState(selected, false, false, false, false, false);
        // These are the three buttons the row "one folder" enables, so the backup flag is what
        // cleared them above.
        QVERIFY(plain.move && plain.rename && plain.remove);
    }
}

void TestFileSelectMx::actionBarFollowsSelection()
{
    // The feature is set because the test looks up the transfer button below.
    SelectFixture f(QStringLiteral("/s"), {QStringLiteral("clone")});
    f.fx.write(QStringLiteral("/s/a.jpg"), "1");
    f.fx.write(QStringLiteral("/s/b.txt"), "1");
    await(f.vm->doRefresh(true));
    f.selectNamed({QStringLiteral("a.jpg")});
    std::unique_ptr<QWidget> bar(f.mx->buildBottomNaviBar([](int) { return false; }));
    // The bar now has two owners, the unique_ptr and its parent window. That works because the
    // local is destroyed before the fixture, and a child deleted first takes itself off its
    // parent's list. The same holds for the app bar.
    bar->setParent(f.window.get());
    bar->setGeometry(0, f.window->height() - bar->height(), f.window->width(), bar->height());
    bar->show();
    QVERIFY(bar->findChild<IconStateWidget *>(QStringLiteral("bottomTransfer")));
    QVERIFY(bar->findChild<IconStateWidget *>(QStringLiteral("bottomRename"))->isEnabled());
    std::unique_ptr<QWidget> appBar(f.mx->buildSelectionAppBar(56));
    appBar->setParent(f.window.get());
    appBar->show();
    auto *selectAll = appBar->findChild<QPushButton *>(QStringLiteral("selectAllButton"));
    // One of two files is selected, so the button offers to select all. Once both are selected, a
    // newly built bar offers to clear the selection instead.
    QCOMPARE(selectAll->text(), QStringLiteral("全选"));
    const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    // The picture is only for looking at: nothing compares it, and a failed save does not fail the
    // test.
    f.window->grab().save(dir + QStringLiteral("/select_mode_bars.png"));
    QTest::mouseClick(selectAll, Qt::LeftButton);
    QVERIFY(f.vm->allSelected());
    // The bar is built a second time because its texts are checked as they stand when it is built,
    // and the first one dates from before the click.
    std::unique_ptr<QWidget> again(f.mx->buildSelectionAppBar(56));
    QCOMPARE(again->findChild<QPushButton *>(QStringLiteral("selectAllButton"))->text(), QStringLiteral("全不选"));
    QCOMPARE(again->findChild<QWidget *>(QStringLiteral("selectionTitle"))->property("text").toString(),
             QStringLiteral("选择了2个文件"));
}

void TestFileSelectMx::deleteChangesTheFolder()
{
    SelectFixture f(QStringLiteral("/d"));
    f.fx.write(QStringLiteral("/d/a.txt"), "1");
    f.fx.write(QStringLiteral("/d/b.txt"), "1");
    f.fx.write(QStringLiteral("/d/keep.txt"), "1");
    await(f.vm->doRefresh(true));
    f.selectNamed({QStringLiteral("a.txt"), QStringLiteral("b.txt")});
    bool done = false;
    // This cannot be awaited here: it finishes only once the prompt is answered, and the click
    // that answers it comes further down in the same function. The flag reports the end instead.
    auto running = f.mx->deleteSelected().then([&] { done = true; });
    QPushButton *confirm = findButton(f.window.get(), "promptConfirm");
    QVERIFY(confirm);
    QCOMPARE(confirm->text(), QStringLiteral("删除"));
    QTest::mouseClick(confirm, Qt::LeftButton);
    QTRY_VERIFY(done);
    QVERIFY(!QFile::exists(f.fx.local(QStringLiteral("/d/a.txt"))));
    QVERIFY(!QFile::exists(f.fx.local(QStringLiteral("/d/b.txt"))));
    QVERIFY(QFile::exists(f.fx.local(QStringLiteral("/d/keep.txt"))));
    QCOMPARE(CommonToast::lastMessage(), QStringLiteral("批量删除文件成功"));
    QVERIFY(!f.vm->selectMode());
    // The test has not refreshed since the delete, so the count of 1, for keep.txt, shows that the
    // operation brought the list up to date by itself.
    QCOMPARE(f.vm->count(), 1);

    // One of two gone already: a partial outcome never reads as a success.
    f.fx.write(QStringLiteral("/d/c.txt"), "1");
    await(f.vm->doRefresh(true));
    f.selectNamed({QStringLiteral("c.txt"), QStringLiteral("keep.txt")});
    // Removed on disk after the refresh, so the list and the selection still hold c.txt. Its
    // delete then fails while the one for keep.txt can succeed, which gives the mixed result.
    QFile::remove(f.fx.local(QStringLiteral("/d/c.txt")));
    // The flag is still true from the first delete. Without the reset the wait below would pass at
    // once and the toast would be checked too early.
    done = false;
    auto running2 = f.mx->deleteSelected().then([&] { done = true; });
    QTest::mouseClick(findButton(f.window.get(), "promptConfirm"), Qt::LeftButton);
    QTRY_VERIFY(done);
    QCOMPARE(CommonToast::lastMessage(), QStringLiteral("部分文件删除失败，请稍后再试"));
}

void TestFileSelectMx::deleteCancelledKeepsEverything()
{
    SelectFixture f(QStringLiteral("/d"));
    f.fx.write(QStringLiteral("/d/a.txt"), "1");
    await(f.vm->doRefresh(true));
    f.selectNamed({QStringLiteral("a.txt")});
    bool done = false;
    auto running = f.mx->deleteSelected().then([&] { done = true; });
    QTest::mouseClick(findButton(f.window.get(), "promptCancel"), Qt::LeftButton);
    // Cancelling must also complete the task, or a caller awaiting it would hang.
    QTRY_VERIFY(done);
    QVERIFY(QFile::exists(f.fx.local(QStringLiteral("/d/a.txt"))));
    // Unlike a successful delete, cancelling leaves select mode on, so the selection can still be
    // used.
    QVERIFY(f.vm->selectMode());
}

void TestFileSelectMx::rename_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("fault");  // an answer code the fake gives instead, with no message
    QTest::addColumn<QString>("toast");
    QTest::addColumn<bool>("renamed");
    QTest::newRow("renamed") << "a.txt"
                             << "b新.txt" << QString() << "重命名文件成功" << true;
    // No fault is injected here: taken.txt really exists in the folder, so the fake refuses by
    // itself and its own message is what the toast shows.
    QTest::newRow("name taken 12051, server text") << "a.txt"
                                                   << "taken.txt" << QString() << "文件已存在" << false;
    // An injected code comes without a message, so the text has to be supplied on this side. Both
    // 12054 and 12051 lead to the same wording.
    QTest::newRow("name taken 12054") << "a.txt"
                                      << "z.txt"
                                      << "12054"
                                      << "已有相同名字的文件" << false;
    QTest::newRow("name taken 12051") << "a.txt"
                                      << "z.txt"
                                      << "12051"
                                      << "已有相同名字的文件" << false;
    QTest::newRow("dot dot") << "a.txt"
                             << ".." << QString() << "文件名格式非法，请重新输入" << false;
    QTest::newRow("dot") << "a.txt"
                         << "." << QString() << "文件名格式非法，请重新输入" << false;
    // The name is 81 characters long, or 243 bytes in UTF-8, so a 255-byte check on file names
    // would let it pass. The refusal has to come from a lower limit.
    QTest::newRow("too long") << "a.txt" << QString(81, QChar(0x540D)) << QString() << "文件名过长，请重新输入"
                              << false;
    // Confirming the same name counts as a success with a slightly different text. The renamed
    // column is false because a.txt must still exist afterwards, yet the dialog closes as it does
    // after a real rename.
    QTest::newRow("unchanged") << "a.txt"
                               << "a.txt" << QString() << "重命名成功" << false;
    QTest::newRow("folder with a suffix") << "dir"
                                          << "b.txt" << QString() << "目录不能命名为以.txt为后缀的文件" << false;
}

void TestFileSelectMx::rename()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(QString, fault);
    QFETCH(QString, toast);
    QFETCH(bool, renamed);
    SelectFixture f(QStringLiteral("/r"));
    f.fx.write(QStringLiteral("/r/a.txt"), "1");
    f.fx.write(QStringLiteral("/r/taken.txt"), "1");
    QDir().mkpath(f.fx.local(QStringLiteral("/r/dir")));
    // The fault is tied to the rename method, so the refresh that follows is not affected by it.
    if (!fault.isEmpty()) {
        testsupport::FakeNasDisk::Fault answer;
        answer.errorCode = fault;
        f.fx.disk.addFault(QStringLiteral("capacity.nas.cloud.file.rename"), answer);
    }
    await(f.vm->doRefresh(true));
    f.selectNamed({from});
    // The spy has to exist before the call, since the signal may be sent while renameSelected() is
    // still running.
    QSignalSpy opened(f.mx.get(), &FileSelectorMixin::renameDialogOpened);
    auto running = f.mx->renameSelected();
    QTRY_COMPARE(opened.size(), 1);
    // The dialog goes away once the rename is done: hold it only through a guard.
    QPointer<CommonInputDialog> dialog = qobject_cast<CommonInputDialog *>(opened.first().first().value<QObject *>());
    QVERIFY(dialog);
    QTRY_VERIFY(dialog->route() && dialog->route()->progress() >= 1.0);
    auto *field = dialog->route()->findChild<QLineEdit *>(QStringLiteral("inputField"));
    // With everything selected, insert() replaces the name the field was opened with instead of
    // adding to it.
    field->selectAll();
    field->insert(to);  // as typed or pasted
    // A marker that no row expects. Some neighbouring rows expect the same toast, such as the two
    // injected codes, and the text left by the earlier row would otherwise satisfy the check
    // before this one has answered.
    CommonToast::show(QStringLiteral("-"));
    QTest::mouseClick(dialog->route()->findChild<QPushButton *>(QStringLiteral("inputConfirm")), Qt::LeftButton);
    QTRY_COMPARE(CommonToast::lastMessage(), toast);
    QCOMPARE(QFile::exists(f.fx.local(QStringLiteral("/r/") + from)), !renamed);
    if (renamed)
        QVERIFY(QFile::exists(f.fx.local(QStringLiteral("/r/") + to)));
    // A finished rename and an unchanged name close the dialog and end select mode. After any
    // refusal both stay, so another name can be entered.
    const bool closes = renamed || to == from;
    // Closed may mean that the dialog is deleted, that its route is gone or that the route is
    // still animating out. The tests are ordered so that a null pointer is never followed.
    QTRY_COMPARE(!dialog || !dialog->route() || dialog->route()->isClosing(), closes);
    QCOMPARE(f.vm->selectMode(), !closes);
}

void TestFileSelectMx::renameAsksBeforeChangingTheType()
{
    SelectFixture f(QStringLiteral("/r"));
    f.fx.write(QStringLiteral("/r/a.jpg"), "1");
    await(f.vm->doRefresh(true));
    // The declined pass has to come first: it leaves a.jpg in place, while the confirmed pass
    // renames it and there would be nothing left to select.
    for (const bool confirmed : {false, true}) {
        f.selectNamed({QStringLiteral("a.jpg")});
        // A new spy on each pass keeps the count at 1 and makes its first entry the dialog of this
        // pass.
        QSignalSpy opened(f.mx.get(), &FileSelectorMixin::renameDialogOpened);
        auto running = f.mx->renameSelected();
        QTRY_COMPARE(opened.size(), 1);
        auto *dialog = qobject_cast<CommonInputDialog *>(opened.first().first().value<QObject *>());
        QTRY_VERIFY(dialog->route() && dialog->route()->progress() >= 1.0);
        auto *field = dialog->route()->findChild<QLineEdit *>(QStringLiteral("inputField"));
        field->selectAll();
        field->insert(QStringLiteral("a.JPG"));  // the suffix compares case-sensitively
        QTest::mouseClick(dialog->route()->findChild<QPushButton *>(QStringLiteral("inputConfirm")), Qt::LeftButton);
        QPushButton *answer = findButton(f.window.get(), confirmed ? "promptConfirm" : "promptCancel");
        QVERIFY(answer);
        QCOMPARE(
            DialogRoute::top(f.window.get())->findChild<QWidget *>(QStringLiteral("promptTitle"))->property("text"),
            QVariant(QStringLiteral("确认更改文件类型吗？")));
        QTest::mouseClick(answer, Qt::LeftButton);
        if (confirmed) {
            QTRY_VERIFY(QFile::exists(f.fx.local(QStringLiteral("/r/a.JPG"))));
            QTRY_COMPARE(CommonToast::lastMessage(), QStringLiteral("重命名文件成功"));
            QVERIFY(!f.vm->selectMode());
        } else {
            // Something that must not happen cannot be polled for. The round trip to the fake
            // gives a rename sent by mistake the time to arrive before the file is checked.
            QVERIFY(testsupport::roundTrip(f.fx.op.control()));
            QVERIFY(QFile::exists(f.fx.local(QStringLiteral("/r/a.jpg"))));
            // Switched off by hand so that the confirmed pass starts with a fresh selection.
            f.vm->setSelectMode(false);
        }
    }
}

void TestFileSelectMx::moveThroughThePicker()
{
    SelectFixture f(QStringLiteral("/m"));
    f.fx.write(QStringLiteral("/m/a.txt"), "1");
    f.fx.write(QStringLiteral("/m/b.txt"), "1");
    QDir().mkpath(f.fx.local(QStringLiteral("/target")));
    await(f.vm->doRefresh(true));
    f.selectNamed({QStringLiteral("a.txt"), QStringLiteral("b.txt")});

    // Leaving the picker without a folder moves nothing but ends select mode.
    await(f.mx->moveSelected());
    QCOMPARE(f.pickerOpened, 1);
    QVERIFY(!f.vm->selectMode());
    QVERIFY(QFile::exists(f.fx.local(QStringLiteral("/m/a.txt"))));

    // Select mode ended with the first attempt, so the files have to be selected again.
    f.selectNamed({QStringLiteral("a.txt"), QStringLiteral("b.txt")});
    f.pickerAnswer = QStringLiteral("/target");
    await(f.mx->moveSelected());
    // The files are polled for, so the test does not rely on the move being complete when the
    // awaited call returns. The source is checked only after both have arrived.
    QTRY_VERIFY(QFile::exists(f.fx.local(QStringLiteral("/target/a.txt"))));
    QTRY_VERIFY(QFile::exists(f.fx.local(QStringLiteral("/target/b.txt"))));
    QVERIFY(!QFile::exists(f.fx.local(QStringLiteral("/m/a.txt"))));

    // Another move still running: refused before the picker opens.
    f.movement.updateProgress(0, 2);
    auto running2 = f.mx->moveSelected();
    QCOMPARE(CommonToast::lastMessage(), QStringLiteral("正在移动其他文件，请稍后"));
    QCOMPARE(f.pickerOpened, 2);
}

void TestFileSelectMx::downloadHandsFilesOn()
{
    // Declared before the fixture, so the platform is already set when the mixin is built and
    // stays set until it is destroyed.
    nastest::PhoneScope phone(platform::Platform::OS::Android);
    SelectFixture f(QStringLiteral("/g"));
    f.fx.write(QStringLiteral("/g/a.jpg"), "1");
    f.fx.write(QStringLiteral("/g/b.txt"), "1");
    await(f.vm->doRefresh(true));
    f.selectNamed({QStringLiteral("a.jpg"), QStringLiteral("b.txt")});
    await(f.mx->downloadSelected());
    // Both files go out in one hand-off, and it has happened by the time the awaited call returns.
    QCOMPARE(f.downloads.size(), 1);
    QCOMPARE(f.downloads.first().size(), 2);
    QVERIFY(!f.vm->selectMode());
    QTRY_COMPARE(CommonToast::lastMessage(), QStringLiteral("已加入下载列表"));

    // Photos only on iOS: the destination panel decides, and the download follows the choice.
    phone.setOS(platform::Platform::OS::iOS);
    f.selectNamed({QStringLiteral("a.jpg")});
    // Here the call returns while the panel is still waiting for a choice, so the number of
    // hand-offs is still 1. Only the click on the album option raises it to 2.
    await(f.mx->downloadSelected());
    QCOMPARE(f.downloads.size(), 1);
    QPushButton *album = findButton(f.window.get(), "saveToAlbumOption");
    QVERIFY(album);
    QTest::mouseClick(album, Qt::LeftButton);
    QTRY_COMPARE(f.downloads.size(), 2);
    QCOMPARE(f.downloads.last().first().name, QStringLiteral("a.jpg"));
}

void TestFileSelectMx::downloadPanelClosedWhileAsking()
{
    // The panel's choice waits for the permission answer; closing the panel meanwhile frees the
    // callback that started the wait, and the download still follows the choice made.
    SelectFixture f(QStringLiteral("/p"));
    f.fx.write(QStringLiteral("/p/a.jpg"), "1");
    await(f.vm->doRefresh(true));
    f.selectNamed({QStringLiteral("a.jpg")});
    // From now on the permission check stays pending until resolve() is called, which keeps the
    // choice hanging between the click and the hand-off.
    f.permission.emplace();
    await(f.mx->downloadSelected(false));
    QPushButton *album = findButton(f.window.get(), "saveToAlbumOption");
    QVERIFY(album);
    // A guarded pointer, because the test needs to see the panel being deleted.
    QPointer<DialogRoute> panel = DialogRoute::top(f.window.get());
    // The click must come before the pop, since it is what starts the permission wait that has to
    // outlive the panel.
    QTest::mouseClick(album, Qt::LeftButton);
    panel->pop();
    QTRY_VERIFY(!panel);
    // Deletions already queued are carried out now, so that nothing belonging to the panel
    // survives by chance when the permission answer arrives.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    f.permission->resolve(true);
    QTRY_COMPARE(f.downloads.size(), 1);
    QCOMPARE(f.downloads.first().first().name, QStringLiteral("a.jpg"));
}

void TestFileSelectMx::transferRefusals()
{
    SelectFixture f(QStringLiteral("/c"));
    // Numbers are padded to two digits, giving f00.txt to f10.txt. These 11 files are one more
    // than a transfer accepts.
    for (int i = 0; i < 11; ++i) f.fx.write(QStringLiteral("/c/f%1.txt").arg(i, 2, 10, QLatin1Char('0')), "1");
    await(f.vm->doRefresh(true));
    f.vm->setSelectMode(true);
    f.vm->setAllItemSelect(true);
    await(f.mx->transferSelected());
    QCOMPARE(CommonToast::lastMessage(), QStringLiteral("一次最多转存10个文件"));
    // The refusal keeps select mode on, so the selection can be reduced and tried again.
    QVERIFY(f.vm->selectMode());
}

QTEST_MAIN(TestFileSelectMx)
#include "tst_file_select_mx.moc"
