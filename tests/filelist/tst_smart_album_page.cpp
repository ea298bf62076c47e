// The smart-album page over the fake operator, offscreen with real clicks: categories and photos
// from the NAS, selection mode through a long press with its bars, the operation bar's enabling
// rules, delete and classify outcomes, and photos picked on the phone uploaded through the real
// upload path into "/智能相册", which reloads the page after the quiet period (a hand-driven timer).

#include "tests/support/fake_smart_album_service.h"
#include "tests/upload/upload_fixture.h"
#include "tests/support/ui_test_reset.h"

#include <filelist/internal/page/file_list_page.h>
#include <filelist/internal/page/file_refresh_list.h>
#include <filelist/internal/widget/smart_album_nested.h>
#include <list_kit/file_transfers.h>
#include <list_kit/internal/file_delegate/listenable_flow_controller.h>
#include <login/repository/area_lbs_manager.h>
#include <main/internal/route/app_pages.h>
#include <vmodel/file_list_vmodel.h>
#include <vmodel/smart_album_vmodel.h>
#include <widget/button/icon_state_widget.h>
#include <widget/dialog/dialog_route.h>
#include <widget/global.h>
#include <widget/loading/common_toast.h>
#include <widget/loading/custom_loading.h>
#include <widget/module_window.h>

#include <kit/navigator.h>
#include <kit/screen_util.h>
#include <platform/connectivity.h>
#include <platform/file_picker/file_picker.h>
#include <platform/permission/permission_service.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDateTime>
#include <QListView>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

using testsupport::FakeNasDisk;
using testsupport::FakeSmartAlbum;
using testsupport::FakeSmartAlbumService;

namespace {

// Writes a PNG next to the test program for people to look at. No test compares it, and a later
// run replaces the picture of the same name.
void save(QWidget *widget, const QString &name)
{
    const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    widget->grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// Without a position the click lands in the centre. A default QPoint is (0, 0) and counts as null,
// so the exact top-left corner cannot be requested.
void click(QWidget *widget, QPoint pos = {})
{
    QTest::mouseClick(widget, Qt::LeftButton, {}, pos.isNull() ? widget->rect().center() : pos);
}

// The visible widget of that name anywhere on screen (bars are rebuilt, old ones linger hidden).
QWidget *find(const QString &name)
{
    // Dialogs and menus may be windows of their own, so each top-level widget is searched. The
    // window itself is tested first, as findChildren does not include the widget it is called on.
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (top->objectName() == name && top->isVisible())
            return top;
        for (QWidget *w : top->findChildren<QWidget *>(name))
            if (w->isVisible())
                return w;
    }
    return nullptr;
}

// A quiet-period timer the test ends by hand.
class SmartAlbumManualTimer : public FlowTimer
{
public:
    // Keeps a plain pointer to the test's function object, which must outlive this timer.
    explicit SmartAlbumManualTimer(std::function<void()> *fire) : m_fire(fire) {}
    // The requested length is ignored. The callback is handed to the test, and a new start
    // replaces the one before it.
    void start(std::chrono::milliseconds, std::function<void()> onTimeout) override { *m_fire = std::move(onTimeout); }
    // Emptying the slot lets a test tell a running quiet period from a stopped one by checking
    // whether the function is set.
    void stop() override { *m_fire = nullptr; }

private:
    std::function<void()> *m_fire;
};

// The route table in a phone-sized window, signed in to the fake operator, smart albums on.
struct SmartAlbumFixture
{
    // Member order counts here: the album service is built from this fixture's operator and disk,
    // and the window scope from the window. Each must come after what it uses.
    UploadFixture fx{false};
    FakeSmartAlbumService albums{fx.op, fx.disk};
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    ModuleWindow::Scope windowScope{window.get()};
    // Starts without a parent. The constructor puts it into the window's layout, which makes the
    // window its owner, so it must not be deleted separately.
    kit::Navigator *navigator = new kit::Navigator();

    SmartAlbumFixture()
    {
        kit::ScreenUtil::init(kit::ScreenUtil::kDesignSize);
        CommonToast::followNotices();
        AreaConfig config;
        config.featureList = {QStringLiteral("smart_album"), QStringLiteral("clone")};
        // These settings live in process-wide singletons, so each fixture sets them again.
        AreaLbsManager::instance().config = config;
        AreaLbsManager::instance().areaNo = QStringLiteral("310000");
        // Clears the account status. The tests for a suspended account set it to 5 afterwards.
        AuthRepository::instance().setUserStatus(std::nullopt);
        window->resize(kit::ScreenUtil::kDesignSize);
        (new QVBoxLayout(window.get()))->setContentsMargins(0, 0, 0, 0);
        window->layout()->addWidget(navigator);
        // The table has to be in place before open() pushes by name.
        navigator->setRoutes(AppPages::routes());
        Global::navigatorKey().attach(navigator);
        // An empty start page lies below, so the album page is not the root of the stack.
        navigator->push(new QWidget, QStringLiteral("/start"));
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        // photo() does not create the folder, and writes nothing if the file cannot be opened, so
        // the folder must exist before a test adds pictures.
        QDir().mkpath(fx.nasRoot.path() + QStringLiteral("/智能相册"));
    }

    ~SmartAlbumFixture()
    {
        CustomLoading::dismiss();
        // Drops the script before the rest is torn down. The upload tests pass lambdas that refer
        // to their local variables, which are destroyed before this fixture.
        platform::FilePicker::setScript({});
        // Deletes the navigator and its pages along with the window, before the shared UI state
        // they use is reset.
        window.reset();
        nastest::resetUiProcessState();
    }

    // A file in the album, modified `age` seconds before now.
    void photo(const QString &name, int age)
    {
        const QString local = fx.nasRoot.path() + QStringLiteral("/智能相册/") + name;
        QFile f(local);
        if (f.open(QIODevice::WriteOnly)) {
            f.write("jpg");
            // Without the flush, the buffered bytes would be written on close, after the time was
            // set, and the file would count as modified now.
            f.flush();
            // The age decides the place in the list, newest first: in selectionBar the video aged
            // 1 comes before p00.jpg aged 100.
            f.setFileTime(QDateTime::currentDateTime().addSecs(-age), QFileDevice::FileModificationTime);
        }
    }

    // Opens "/smartAlbum" and waits for its first load.
    SmartAlbumNested *open()
    {
        navigator->pushNamed(QStringLiteral("/smartAlbum"));
        auto *page = qobject_cast<FileListPage *>(navigator->currentWidget());
        // Null means that the route led to another page or, further down, that the first load did
        // not finish in time. Callers check it before going on.
        if (!page || !page->smartAlbum())
            return nullptr;
        SmartAlbumNested *nested = page->smartAlbum();
        // Both conditions are needed: the model may have its data while the list view still has
        // rows to lay out, and clicks rely on those rows.
        const auto loaded = [nested] {
            return nested->vmodel()->state() == RefreshState::finish && !nested->refreshList()->listingPending();
        };
        if (!QTest::qWaitFor(loaded, 20000))
            return nullptr;
        return nested;
    }

    // A button that is not on screen counts as disabled too. Tests that expect false therefore
    // wait for the bar first.
    static bool enabled(const char *name)
    {
        auto *item = qobject_cast<IconStateWidget *>(find(QLatin1String(name)));
        return item && item->isItemEnabled();
    }
};

}  // namespace

// Runs the album page from loading to upload against a fake operator. There are no init or cleanup
// slots: every test body builds its own SmartAlbumFixture, whose destructor resets the process
// state even when a failed check returns early. The _data slots list the cases for the selection
// bar and for deleting.
class TestSmartAlbumPage : public QObject
{
    Q_OBJECT
private slots:
    void categoriesAndPhotos();
    void selectionBar_data();
    void selectionBar();
    void deleteOutcomes_data();
    void deleteOutcomes();
    void classifyFailureIsNoSuccess();
    void uploadMenuRefusesSuspended();
    void uploadReloadsAfterTheQuietPeriod();
};

void TestSmartAlbumPage::categoriesAndPhotos()
{
    SmartAlbumFixture f;
    // Three albums are served but two are expected on the page. The one with 0 as its second value
    // is left out, although its third value, 900, is the highest.
    f.albums.setAlbums(QList<FakeSmartAlbum>{
        {QStringLiteral("人物"), 5, 300}, {QStringLiteral("动物"), 2, 200}, {QStringLiteral("风景"), 0, 900}});
    // The pictures are 60 to 179 seconds old and the clip below is 10, so the clip is the newest
    // of 121 files.
    for (int i = 0; i < 120; ++i) f.photo(QStringLiteral("IMG_%1.jpg").arg(i, 4, 10, QLatin1Char('0')), 60 + i);
    f.photo(QStringLiteral("clip.mp4"), 10);
    SmartAlbumNested *nested = f.open();
    QVERIFY(nested);
    // The folder holds 121 files, and the first load brings in 100 of them.
    QCOMPARE(nested->vmodel()->count(), 100);
    QTRY_VERIFY(find(QStringLiteral("albumItem1")));
    QVERIFY(!nested->findChild<QWidget *>(QStringLiteral("albumItem2")));
    QVERIFY(find(QStringLiteral("smartAlbumHeader")));
    QVERIFY(find(QStringLiteral("smartAlbumAllPhotos")));
    QVERIFY(find(QStringLiteral("smartAlbumAdd")));
    // The first photo row sits under the sections, inside the list.
    QListView *list = nested->listView();
    // Row 0 of the list holds the sections, so photos start at row 1. Model indexes have no such
    // row: list row 2 is item 1, as the check after the long press shows.
    const QRect firstPhoto = list->visualRect(list->model()->index(1, 0));
    QVERIFY(firstPhoto.top() >= find(QStringLiteral("smartAlbumAllPhotos"))->geometry().bottom());
    save(f.window.get(), QStringLiteral("smart_album_page"));

    // A real long press starts selection with the photo marked; the add button goes.
    list->scrollTo(list->model()->index(2, 0));
    // Measured after the scroll, since scrolling moves the row within the viewport.
    const QPoint at = list->visualRect(list->model()->index(2, 0)).center();
    // The button stays down while the next line polls, which gives the long-press timer the time
    // to fire.
    QTest::mousePress(list->viewport(), Qt::LeftButton, {}, at);
    QTRY_VERIFY(nested->vmodel()->selectMode());
    QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, at);
    // Still one after the release: letting go must not count as a tap that unmarks the photo.
    QCOMPARE(nested->vmodel()->selectCount(), 1);
    QVERIFY(nested->vmodel()->getItem(1)->selected);
    QTRY_VERIFY(!find(QStringLiteral("smartAlbumAdd")));
    QTRY_VERIFY(find(QStringLiteral("bottomNaviBar")));
    // A tap in selection mode marks another photo.
    click(list->viewport(), list->visualRect(list->model()->index(3, 0)).center());
    QCOMPARE(nested->vmodel()->selectCount(), 2);
    save(f.window.get(), QStringLiteral("smart_album_page_select"));
    // System back only leaves selection mode.
    QVERIFY(!QCoro::waitFor(nested->handlePop()));
    // handlePop answered false, meaning the page is not to be closed. The back step was used up by
    // ending the selection, which also clears the marks.
    QVERIFY(!nested->vmodel()->selectMode());
    QCOMPARE(nested->vmodel()->selectCount(), 0);
    QTRY_VERIFY(find(QStringLiteral("smartAlbumAdd")));

    // Scroll target of a found row under a visible height of 500 with rows of 60.
    QCOMPARE(SmartAlbumNested::calculateItemScrollOffset(500, 100, 10, 60), 260);
    // Row 3 ends at 100 + 4 * 60 = 340, inside the visible 500, so no scrolling is needed. Row 10
    // ends at 100 + 11 * 60 = 760, and 760 - 500 gives the 260 above.
    QCOMPARE(SmartAlbumNested::calculateItemScrollOffset(500, 100, 3, 60), 0);
}

void TestSmartAlbumPage::selectionBar_data()
{
    QTest::addColumn<int>("images");
    QTest::addColumn<int>("videos");
    QTest::addColumn<bool>("suspended");
    // classify, download, move, rename, transfer, delete
    QTest::addColumn<QList<bool>>("expected");
    QTest::newRow("one image") << 1 << 0 << false << QList<bool>{true, true, false, true, true, true};
    // Rename needs a single file, so it goes off here, while classify still accepts twenty.
    QTest::newRow("twenty images") << 20 << 0 << false << QList<bool>{true, true, false, false, true, true};
    // One more than twenty turns classify off, and the other buttons stay as they were.
    QTest::newRow("twenty-one images") << 21 << 0 << false << QList<bool>{false, true, false, false, true, true};
    // Two files are far below the limit, so it is the video that rules out classify.
    QTest::newRow("an image and a video") << 1 << 1 << false << QList<bool>{false, true, false, false, true, true};
    // A suspended account can still classify and download, but not rename, transfer or delete.
    QTest::newRow("suspended") << 1 << 0 << true << QList<bool>{true, true, false, false, false, false};
    QTest::newRow("nothing marked") << 0 << 0 << false << QList<bool>{false, false, false, false, false, false};
}

void TestSmartAlbumPage::selectionBar()
{
    QFETCH(int, images);
    QFETCH(int, videos);
    QFETCH(bool, suspended);
    QFETCH(QList<bool>, expected);
    SmartAlbumFixture f;
    // 25 pictures are enough for the largest row, which marks 21. The one with the lowest number
    // is the newest.
    for (int i = 0; i < 25; ++i) f.photo(QStringLiteral("p%1.jpg").arg(i, 2, 10, QLatin1Char('0')), 100 + i);
    f.photo(QStringLiteral("v.mp4"), 1);  // the newest: first in the list
    if (suspended)
        AuthRepository::instance().setUserStatus(5);
    // The status is set before this, so the page is already suspended when it loads.
    SmartAlbumNested *nested = f.open();
    QVERIFY(nested);
    SmartAlbumVModel *vm = nested->vmodel();
    // Selection mode alone brings up the bar. The row with nothing marked depends on that, as it
    // marks no item afterwards.
    vm->setSelectMode(true);
    if (videos)
        vm->setItemSelect(0, true);
    // Starts at 1 because item 0 is the video. These are model indexes, without the extra section
    // row of the list view.
    for (int i = 0; i < images; ++i) vm->setItemSelect(1 + i, true);
    QTRY_VERIFY(find(QStringLiteral("bottomNaviBar")));
    const char *names[] = {"bottomClassify", "bottomDownload", "bottomMove",
                           "bottomRename",   "bottomTransfer", "bottomDelete"};
    for (int i = 0; i < 6; ++i) QVERIFY2(SmartAlbumFixture::enabled(names[i]) == expected.at(i), names[i]);
    // "移动" never reacts.
    const int before = f.navigator->depth();
    click(find(QStringLiteral("bottomMove")));
    QCoreApplication::processEvents();
    // No page was pushed by the click, and the selection mode checked next has not ended either.
    QCOMPARE(f.navigator->depth(), before);
    QVERIFY(vm->selectMode());
}

void TestSmartAlbumPage::deleteOutcomes_data()
{
    QTest::addColumn<int>("failures");
    QTest::addColumn<QString>("toast");
    QTest::addColumn<int>("left");
    // Three files exist and two are marked, so 1 + failures remain: 1, 2 or 3.
    QTest::newRow("all deleted") << 0 << QStringLiteral("批量删除文件成功") << 1;
    QTest::newRow("one refused") << 1 << QStringLiteral("部分文件删除失败，请稍后再试") << 2;
    QTest::newRow("both refused") << 2 << QStringLiteral("删除文件失败，请稍后再试") << 3;
}

void TestSmartAlbumPage::deleteOutcomes()
{
    QFETCH(int, failures);
    QFETCH(QString, toast);
    QFETCH(int, left);
    SmartAlbumFixture f;
    f.photo(QStringLiteral("a.jpg"), 10);
    f.photo(QStringLiteral("b.jpg"), 20);
    f.photo(QStringLiteral("c.jpg"), 30);
    SmartAlbumNested *nested = f.open();
    QVERIFY(nested);
    SmartAlbumVModel *vm = nested->vmodel();
    if (failures) {
        // The fault is used up after the given number of delete requests. With failures at 1, one
        // marked file is refused and the other goes through, which is the case for the partial
        // message.
        FakeNasDisk::Fault refuse;
        refuse.errorCode = QStringLiteral("12099");
        refuse.times = failures;
        f.fx.disk.addFault(QStringLiteral("capacity.nas.cloud.file.delete"), refuse);
    }
    vm->setSelectMode(true);
    // Items 0 and 1 are a.jpg and b.jpg, the two newest. c.jpg is not marked and must survive in
    // each row.
    vm->setItemSelect(0, true);
    vm->setItemSelect(1, true);
    QTRY_VERIFY(SmartAlbumFixture::enabled("bottomDelete"));
    click(find(QStringLiteral("bottomDelete")));
    QPushButton *confirm = nullptr;
    QTRY_VERIFY((confirm = qobject_cast<QPushButton *>(find(QStringLiteral("promptConfirm")))));
    QCOMPARE(confirm->text(), QStringLiteral("删除"));
    click(confirm);
    QTRY_COMPARE_WITH_TIMEOUT(CommonToast::lastMessage(), toast, 20000);
    // Selection ends whatever the outcome, even when both files were refused.
    QVERIFY(!vm->selectMode());
    QTRY_COMPARE_WITH_TIMEOUT(vm->count(), left, 20000);
    // Waits for the reload and the loading overlay to finish, so that the test does not end in the
    // middle of them.
    QTRY_VERIFY_WITH_TIMEOUT(vm->state() == RefreshState::finish && !CustomLoading::isShow(), 20000);
    // The folder on disk must agree with the list, so a row that merely vanished from the view
    // would not pass.
    QCOMPARE(QDir(f.fx.nasRoot.path() + QStringLiteral("/智能相册")).entryList(QDir::Files).size(), left);
}

void TestSmartAlbumPage::classifyFailureIsNoSuccess()
{
    SmartAlbumFixture f;
    f.photo(QStringLiteral("a.jpg"), 10);
    f.photo(QStringLiteral("b.jpg"), 20);
    SmartAlbumNested *nested = f.open();
    QVERIFY(nested);
    platform::PermissionService::instance().setStatus(platform::Permission::photos,
                                                      platform::PermissionStatus::granted);
    // Switched off after the page has loaded, so the loss of network hits the classification and
    // not the listing.
    platform::Connectivity::instance().setScripted(platform::NetworkType::none);
    SmartAlbumVModel *vm = nested->vmodel();
    vm->setSelectMode(true);
    vm->setAllItemSelect(true);
    QTRY_VERIFY(SmartAlbumFixture::enabled("bottomClassify"));
    // A placeholder, so that a message left from an earlier step cannot satisfy the check below.
    CommonToast::show(QStringLiteral("-"));
    click(find(QStringLiteral("bottomClassify")));
    // Photos on iOS: the save sheet first; the hand-over then fails for lack of network.
    QWidget *album = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((album = find(QStringLiteral("saveToAlbumOption"))), 10000);
    // Waits until the sheet has finished sliding in, since its button is still moving before that.
    QTRY_VERIFY(DialogRoute::top(f.window.get()) && DialogRoute::top(f.window.get())->progress() >= 1.0);
    click(album);
    // The failure is reported as such, never as the classification's success.
    QTRY_COMPARE_WITH_TIMEOUT(CommonToast::lastMessage(), QStringLiteral("网络连接失败"), 10000);
    // The selection stays for another try.
    QVERIFY(vm->selectMode());
    // Unlike deleting, a failed classification keeps the mode and both marks.
    QCOMPARE(vm->selectCount(), 2);
}

void TestSmartAlbumPage::uploadMenuRefusesSuspended()
{
    SmartAlbumFixture f;
    SmartAlbumNested *nested = f.open();
    QVERIFY(nested);
    // Suspended after the page was opened, so the refusal has to come from a check made when the
    // upload entry is tapped.
    AuthRepository::instance().setUserStatus(5);
    bool picked = false;
    platform::FilePicker::setScript([&](const platform::FilePicker::Request &) {
        picked = true;
        // An empty optional, so no files are handed over even if the picker is reached. The flag
        // set above records that it was.
        return std::optional<QList<platform::PlatformFile>>();
    });
    click(find(QStringLiteral("smartAlbumAdd")));
    QWidget *entry = nullptr;
    QTRY_VERIFY((entry = find(QStringLiteral("photoUploadEntry"))));
    QTRY_VERIFY(DialogRoute::top(f.window.get()) && DialogRoute::top(f.window.get())->progress() >= 1.0);
    save(f.window.get(), QStringLiteral("smart_album_upload_menu"));
    click(entry);
    QTRY_COMPARE(CommonToast::lastMessage(), QStringLiteral("已停机，无法上传"));
    // The refusal leaves the menu open, and it takes the close button to remove it.
    QVERIFY(find(QStringLiteral("photoUploadMenu")));
    click(find(QStringLiteral("photoUploadClose")));
    QTRY_VERIFY(!find(QStringLiteral("photoUploadMenu")));
    // Checked last, after the menu has gone, so that a picker opened late would be noticed as
    // well.
    QVERIFY(!picked);
}

void TestSmartAlbumPage::uploadReloadsAfterTheQuietPeriod()
{
    // Declared before the page, whose timer writes into it until the page is gone.
    std::function<void()> quietEnd;
    SmartAlbumFixture f;
    f.fx.session.get();
    f.photo(QStringLiteral("old.jpg"), 1000);
    SmartAlbumNested *nested = f.open();
    QVERIFY(nested);
    // Swapped in before the first upload, so that no real timer can end the quiet period during
    // the test.
    nested->uploadListen()->wrap()->flowController().setTimer(std::make_unique<SmartAlbumManualTimer>(&quietEnd));

    // Different sizes give the two files different contents, so a mix-up between them would show
    // in the byte comparison.
    const QString a = f.fx.makeFile(QStringLiteral("IMG_1.jpg"), 3000);
    const QString b = f.fx.makeFile(QStringLiteral("IMG_2.jpg"), 5000);
    QList<platform::FilePicker::Request> asked;
    platform::FilePicker::setScript([&](const platform::FilePicker::Request &request) {
        asked << request;
        // Both files are returned in one answer, so the uploads belong to a single pick.
        return std::optional<QList<platform::PlatformFile>>(
            {{a, QFileInfo(a).fileName(), QFileInfo(a).size()}, {b, QFileInfo(b).fileName(), QFileInfo(b).size()}});
    });
    platform::PermissionService::instance().setStatus(platform::Permission::photos,
                                                      platform::PermissionStatus::granted);

    click(find(QStringLiteral("smartAlbumAdd")));
    QWidget *entry = nullptr;
    QTRY_VERIFY((entry = find(QStringLiteral("photoUploadEntry"))));
    QTRY_VERIFY(DialogRoute::top(f.window.get()) && DialogRoute::top(f.window.get())->progress() >= 1.0);
    click(entry);
    QTRY_COMPARE(asked.size(), 1);
    QCOMPARE(asked.first().type, platform::FilePicker::Type::image);
    QVERIFY(asked.first().allowMultiple);
    // The image type alone does the filtering, so no list of extensions is passed along.
    QVERIFY(asked.first().allowedExtensions.isEmpty());
    // The folder picker opens on the album; confirming uploads there.
    QWidget *confirm = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((confirm = find(QStringLiteral("selectConfirmButton"))), 10000);
    click(confirm);
    // Compares the full content on the NAS, not just the presence of a file, so a partial upload
    // keeps the check waiting.
    QTRY_COMPARE_WITH_TIMEOUT(f.fx.nasBytes(QStringLiteral("/智能相册/IMG_2.jpg")), UploadFixture::fileBytes(b),
                              120000);
    QTRY_COMPARE_WITH_TIMEOUT(f.fx.nasBytes(QStringLiteral("/智能相册/IMG_1.jpg")), UploadFixture::fileBytes(a), 60000);
    // The first finished upload reloaded the album (albums and photos); the second is held until the
    // quiet period ends, and then reloads it once more.
    QTRY_VERIFY_WITH_TIMEOUT(nested->uploadListen()->wrap()->flowController().pending().has_value(), 20000);
    // At least two: old.jpg and the upload that caused the first reload. The exact number is left
    // open, because the second file may already be on the NAS when that listing is read.
    QTRY_VERIFY_WITH_TIMEOUT(nested->vmodel()->count() >= 2 && nested->vmodel()->state() == RefreshState::finish,
                             20000);
    // A set function proves that the quiet period is running and has not been stopped.
    QVERIFY(quietEnd);
    // Read just before the period ends, so the check below counts the one reload that follows and
    // not those before it.
    const int reloadsBefore = f.albums.answered();
    quietEnd();
    QTRY_COMPARE_WITH_TIMEOUT(f.albums.answered(), reloadsBefore + 1, 20000);
    // old.jpg and the two uploads. The held event must not be lost when the period ends.
    QTRY_COMPARE_WITH_TIMEOUT(nested->vmodel()->count(), 3, 20000);
}

QTEST_MAIN(TestSmartAlbumPage)
#include "tst_smart_album_page.moc"
