// The folder and image picker on "/file/selector" against the fake NAS folder, in a real
// navigator with the module's route table: its view model's listing rules per mode, walking down
// and up with real clicks, confirming in each mode, paging in 100s pulled up by the user, image
// picking with its limit, and the selection bar's move going through the picker.

#include "nas_fixture.h"
#include "tests/support/test_login.h"
#include <login/repository/login_account_flags.h>

#include <main/internal/route/app_pages.h>
#include <widget/dialog/dialog_route.h>
#include <widget/global.h>
#include <widget/loading/common_toast.h>
#include <widget/loading/custom_loading.h>
#include <widget/module_window.h>
#include <widget/refresh/common_refresh_widget.h>
#include <widget/internal/refresh/custom_classic_footer.h>
#include <widget/refresh/pull_to_refresh_view.h>
#include <ai_shade/ai_shade_photo_controller.h>
#include <account/account_get_service.h>
#include <login/repository/area_lbs_manager.h>
#include <filelist/internal/page/file_select/file_select_item_delegate.h>
#include <list_kit/file_transfers.h>
#include <filelist/internal/page/file_select/file_select_page.h>
#include <viewer/internal/photo_browser/photo_gallery_page.h>
#include <list_kit/navigation.h>
#include <list_kit/list_selection.h>
#include <vmodel/file_list_vmodel.h>
#include <vmodel/file_select_notifier.h>
#include "tests/support/fake_operator.h"
#include "tests/support/ui_test_reset.h"

#include <kit/navigator.h>
#include <kit/ready_task.h>
#include <kit/screen_util.h>

#include <QApplication>
#include <QJsonObject>
#include <QMouseEvent>
#include <QScrollBar>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

using testsupport::FakeNasDisk;

#include <chrono>
#include <filesystem>

namespace {
// Method name under which the fake NAS records listing requests; pagesOf100 passes it to asked()
// to count the pages fetched.
const QString kList = QStringLiteral("capacity.nas.cloud.file.list");

// Writes the area features and the signed-in user into two process-wide singletons. They outlive
// the test that set them, so a test states its own features and account kind before its first
// listing.
void setUser(const QStringList &features, bool sub = false)
{
    AreaConfig config;
    config.featureList = features;
    AreaLbsManager::instance().config = config;
    AreaLbsManager::instance().areaNo = QStringLiteral("110000");
    UserInfo user;
    // Reads the other way round from its name: 1 makes a sub-account and 0 the main account.
    // sharedSpaceRootAsksForRights confirms this by comparing isSub() with the same flag.
    user.isMaster = sub ? 1 : 0;
    AuthRepository::instance().setUserInfo(user);
    AuthRepository::instance().setUserStatus(3);
}

// Builds a NasFile from a full path by splitting at the last slash, so the path must contain one.
// "/m/a.txt" gives path "/m" and name "a.txt".
NasFile entry(const QString &path, bool isFile)
{
    NasFile f;
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    // An entry directly under the root has its only slash at index 0, where left(0) would give an
    // empty parent. "/x.txt" therefore gets "/" as its path.
    f.path = slash == 0 ? QStringLiteral("/") : path.left(slash);
    f.name = path.mid(slash + 1);
    f.isFile = isFile;
    f.size = 1;
    return f;
}

// Writes a PNG of the widget to a screenshots folder beside the test binary. Nothing is compared
// with it and a failed write does not fail the test; it is there to be looked at.
void save(QWidget *widget, const QString &name)
{
    const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    widget->grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// Lists the view model's rows in display order, so comparing the result checks both which entries
// are shown and how they are sorted. A row without a name shows up as "?" instead of being
// skipped, which keeps indexes equal to row numbers.
QStringList namesOf(const FileSelectNotifier &vm)
{
    QStringList out;
    for (int i = 0; i < vm.count(); ++i) out << vm.getItem(i).item.name.value_or(QStringLiteral("?"));
    return out;
}

// The module's navigator in a phone-sized window over the fake NAS, with a page beneath the picker.
struct PickerFixture
{
    // Members are destroyed in reverse order, so the window and its pages go before the fake NAS
    // they talk to. Keep fx first, and windowScope after the window it points to.
    NasFixture fx;
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    ModuleWindow::Scope windowScope{window.get()};
    // Created without a parent; adding it to the window's layout in the constructor hands it to
    // the window, which deletes it.
    kit::Navigator *navigator = new kit::Navigator();
    // One value for each popped route, whichever page it was. A gallery closed above the picker
    // adds an entry too, and a page closed without an answer adds an invalid QVariant.
    QList<QVariant> results;
    int popped = 0;
    // Mutable because the const page() refreshes it. As a QPointer it turns null once the page is
    // deleted, so a closed picker cannot be reached through a dangling pointer.
    mutable QPointer<FileSelectPage> opened;

    // The user and the smart album state are set before any page exists, and the routes before the
    // first pushNamed(). Tests that need a sub-account call setUser() again before open().
    explicit PickerFixture(const QStringList &features = {})
    {
        setUser(features);
        nastest::currentLogin()->setSmartAlbumReady(false);
        kit::ScreenUtil::init(kit::ScreenUtil::kDesignSize);
        window->resize(kit::ScreenUtil::kDesignSize);
        (new QVBoxLayout(window.get()))->addWidget(navigator);
        window->layout()->setContentsMargins(0, 0, 0, 0);
        navigator->setRoutes(AppPages::routes());
        Global::navigatorKey().attach(navigator);
        // An empty page at the bottom of the stack, so that closing the picker has somewhere to
        // return to and appears as an ordinary pop.
        navigator->push(new QWidget(), QStringLiteral("/below"));
        window->show();
        // The navigator is also the context object, so the connection ends with it. The route id
        // is ignored; tests tell pops apart by their order in results.
        QObject::connect(navigator, &kit::Navigator::routePopped, navigator, [this](int, const QVariant &result) {
            results << result;
            ++popped;
        });
    }

    // The body runs before any member is destroyed, so the loading overlay and the process-wide UI
    // state are cleared while the window still exists.
    ~PickerFixture()
    {
        CustomLoading::dismiss();
        nastest::resetUiProcessState();
    }

    void mkdir(const QString &nasPath) const { QDir().mkpath(fx.local(nasPath)); }

    // The picker last opened, also while a page above it shows.
    FileSelectPage *page() const
    {
        // Updates the remembered picker only when one is on top. With the photo gallery above it
        // the cast fails, and the last picker is returned instead.
        if (auto *top = qobject_cast<FileSelectPage *>(navigator->currentWidget()))
            opened = top;
        return opened;
    }
    // Null when no picker is open, which waitLoaded() and names() check for. The other helpers
    // expect an open page.
    FileSelectNotifier *vm() const { return page() ? page()->viewModel() : nullptr; }

    // Opens the picker and waits for its first listing.
    FileSelectPage *open(FileSelectAction action, QVariant data = {}, QString directory = QStringLiteral("/"))
    {
        FileSelectBundle bundle;
        bundle.action = action;
        bundle.data = std::move(data);
        bundle.directory = std::move(directory);
        navigator->pushNamed(QStringLiteral("/file/selector"), QVariant::fromValue(bundle));
        // Stays null if the route brought up no picker; the wait is then skipped and null
        // returned. A listing that does not end in time also gives null, so one QVERIFY on the
        // result covers both.
        FileSelectPage *p = page();
        if (p && !waitLoaded())
            return nullptr;
        return p;
    }

    // Waits until the view model has left init and loading and the loading overlay is gone. A
    // failed listing may end the wait as well, so callers go on to check the directory or the
    // names.
    bool waitLoaded() const
    {
        return QTest::qWaitFor([this] {
            return vm() && vm()->state() != RefreshState::init && vm()->state() != RefreshState::loading &&
                   !CustomLoading::isShow();
        });
    }

    QStringList names() const { return vm() ? namesOf(*vm()) : QStringList(); }

    // Gives the row's rectangle in viewport coordinates, which is what clickAt() expects. An
    // unknown name gives an empty rectangle, which tapRow() turns into false.
    QRect rowRect(const QString &name) const
    {
        const int row = int(names().indexOf(name));
        QListView *list = page()->refreshWidget()->listView();
        if (row < 0)
            return {};
        // Scrolling comes first because visualRect() depends on the scroll position; a row outside
        // the view would otherwise give a point that a click cannot hit.
        list->scrollTo(list->model()->index(row, 0));
        return list->visualRect(list->model()->index(row, 0));
    }

    // Sends the click to the viewport, since that is the widget that receives mouse events in an
    // item view. Returning false for a hidden list lets the caller's QVERIFY report it.
    bool clickAt(const QPoint &pos) const
    {
        QListView *list = page()->refreshWidget()->listView();
        if (!QTest::qWaitFor([list] { return list->isVisible(); }))
            return false;
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, pos);
        return true;
    }

    // Taps 80 pixels in from the row's left edge at half its height, on the name and not on the
    // check box. For a folder this means entering it, for an image opening the gallery.
    bool tapRow(const QString &name) const
    {
        const QRect rect = rowRect(name);
        return !rect.isEmpty() && clickAt(QPoint(rect.left() + 80, rect.center().y()));
    }

    // Taps a folder's row and waits until its listing is shown.
    bool enterRow(const QString &name) const
    {
        // Worked out before the tap, because entering the folder changes directory(). The root
        // needs its own case: joining "/" and "p" with another slash would give "//p".
        const QString target =
            vm()->isRoot() ? QStringLiteral("/") + name : *vm()->directory() + QLatin1Char('/') + name;
        // The directory is awaited before the listing. Right after the tap the old listing still
        // counts as loaded, so waitLoaded() alone could return before the folder has changed.
        return tapRow(name) && QTest::qWaitFor([&] { return vm()->directory() == target; }) && waitLoaded();
    }

    // Asks the delegate where it places the check box for this very entry and clicks its middle.
    // An entry without a box, such as a folder, gives an empty rectangle and so false.
    bool tapCheck(const QString &name) const
    {
        const QRect rect = rowRect(name);
        const NasFile file = vm()->getItem(int(names().indexOf(name))).item;
        const QRect box = page()->delegate()->checkBoxRect(rect, file);
        return !box.isEmpty() && clickAt(box.center());
    }

    // Finds a button of the picker by its object name and waits for it to become visible. A
    // missing or hidden button gives false, so the test fails at the QVERIFY and not at a later
    // timeout.
    bool click(const char *objectName) const
    {
        auto *button = page()->findChild<QAbstractButton *>(QLatin1String(objectName));
        if (!button || !QTest::qWaitFor([button] { return button->isVisible(); }))
            return false;
        QTest::mouseClick(button, Qt::LeftButton);
        return true;
    }

    QString title() const { return page()->findChild<QLabel *>(QStringLiteral("selectTitle"))->text(); }
    bool backShown() const { return page()->findChild<QToolButton *>(QStringLiteral("selectBackButton"))->isVisible(); }
    QString counter() const { return page()->findChild<QLabel *>(QStringLiteral("imageCounter"))->text(); }

    // The "data" of each NAS request of that method, in order.
    QList<QJsonObject> asked(const QString &method)
    {
        QList<QJsonObject> out;
        for (const QByteArray &body : fx.bodies()) {
            const QJsonObject o = QJsonDocument::fromJson(body).object();
            if (o.value(QStringLiteral("method")).toString() == method)
                out << o.value(QStringLiteral("data")).toObject();
        }
        return out;
    }
};
}  // namespace

// Qt Test runs the private slots in declaration order and calls a test once for each row of its
// "_data" partner. Listing rules are checked on a bare FileSelectNotifier, clicks and navigation
// through PickerFixture, and upload outcomes on a page built by hand with a replaced submit hook.
class TestFileSelectPage : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void startFolderChain_data();
    void startFolderChain();
    void rootListingPerMode_data();
    void rootListingPerMode();
    void smartAlbumFolderListsNothingInFolderModes();
    void exitAtTheRootChangesNothing();
    void walkDownAndUp();
    void enteringAFolderThatIsGone();
    void movementConfirm();
    void movedFoldersAreNotOffered();
    void backupTapReturnsTheFolder();
    void uploadConfirmOutcomes_data();
    void uploadConfirmOutcomes();
    void pagesOf100();
    void imagePickingWithALimit();
    void imagePickingNoChoiceAndNoLimit();
    void imagesFromTwoFoldersInPickingOrder();
    void selectionBarMovesThroughThePicker();
    void sharedSpaceRootAsksForRights_data();
    void sharedSpaceRootAsksForRights();
    void aiShadeSavesIntoThePickedFolder_data();
    void aiShadeSavesIntoThePickedFolder();
};

// Runs once before the first test, so pages and messages created later already see the Chinese
// default locale.
void TestFileSelectPage::initTestCase()
{
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    CommonToast::followNotices();
}

// Runs before each test and each data row. The login object is shared, so the flag is put back
// here also for the tests that do without PickerFixture.
void TestFileSelectPage::init()
{
    nastest::currentLogin()->setSmartAlbumReady(false);
}

// Each chain holds the root and then one full path per level. "/a//b/" splits into an empty part,
// "a", an empty part, "b" and an empty part; only "a" and "b" count, which leaves three levels.
void TestFileSelectPage::startFolderChain_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<QStringList>("chain");
    QTest::newRow("root") << "/" << QStringList{"/"};
    QTest::newRow("two levels") << "/a/b" << QStringList{"/", "/a", "/a/b"};
    QTest::newRow("empty segments dropped") << "/a//b/" << QStringList{"/", "/a", "/a/b"};
    QTest::newRow("blank segment dropped") << "/a/ /b" << QStringList{"/", "/a", "/a/b"};
}

void TestFileSelectPage::startFolderChain()
{
    QFETCH(QString, start);
    QFETCH(QStringList, chain);
    // Constructing the view model only works out the chain. The state is still init afterwards
    // because nothing is listed until doRefresh(), so this test needs no fake NAS.
    FileSelectNotifier vm(nastest::currentLogin(), FileSelectAction::upload, false, start);
    QCOMPARE(vm.direHierarchy(), chain);
    QCOMPARE(vm.depth(), chain.size());
    QCOMPARE(vm.directory(), std::optional<QString>(chain.last()));
    QCOMPARE(vm.state(), RefreshState::init);
}

void TestFileSelectPage::rootListingPerMode_data()
{
    // The mode travels as an int and is cast back to FileSelectAction in the test.
    QTest::addColumn<int>("action");
    QTest::addColumn<bool>("imagesOnly");
    QTest::addColumn<bool>("sub");
    QTest::addColumn<QStringList>("expected");
    // The rows differ in three things: whether files appear (imageSelect only), whether the shared
    // space is lifted to the top or stays in its sorted place as in movement, and whether the
    // smart album is offered. Upload and movement offer the album only with imagesOnly set, and a
    // sub-account does not get it even in aiShade.
    const auto upload = int(FileSelectAction::upload);
    QTest::newRow("upload, mixed files: no smart album")
        << upload << false << false << QStringList{"homeshare", "a", "B", "c"};
    QTest::newRow("upload, images only: smart album below the shared space")
        << upload << true << false << QStringList{"homeshare", "智能相册", "a", "B", "c"};
    QTest::newRow("movement: root as listed, no smart album")
        << int(FileSelectAction::movement) << false << false << QStringList{"a", "B", "c", "homeshare"};
    QTest::newRow("movement, images only: smart album, no shared-space entry")
        << int(FileSelectAction::movement) << true << false << QStringList{"智能相册", "a", "B", "c", "homeshare"};
    QTest::newRow("imageSelect: folders first, then images by name")
        << int(FileSelectAction::imageSelect) << false << false
        << QStringList{"homeshare", "智能相册", "a", "B", "c", "Photo.JPG", "z.png"};
    QTest::newRow("aiShade") << int(FileSelectAction::aiShade) << false << false
                             << QStringList{"homeshare", "智能相册", "a", "B", "c"};
    QTest::newRow("sub-account never sees the smart album")
        << int(FileSelectAction::aiShade) << false << true << QStringList{"homeshare", "a", "B", "c"};
}

void TestFileSelectPage::rootListingPerMode()
{
    QFETCH(int, action);
    QFETCH(bool, imagesOnly);
    QFETCH(bool, sub);
    QFETCH(QStringList, expected);
    NasFixture fx;
    setUser({"smart_album", "share_space", "wechat_backup"}, sub);
    // The same tree serves all rows. The phone backup folder appears in no expected list, and "B"
    // between "a" and "c" shows that case is ignored, as byte order would put it first.
    for (const char *dir : {"/a", "/B", "/c", "/智能相册", "/homeshare", "/来自：手机备份"})
        QDir().mkpath(fx.local(QString::fromUtf8(dir)));
    fx.write(QStringLiteral("/z.png"), "1");
    fx.write(QStringLiteral("/Photo.JPG"), "1");
    fx.write(QStringLiteral("/notes.txt"), "1");
    // Ends in ".crash", the suffix of an unfinished upload, so it must stay out of the imageSelect
    // row although ".jpg" is in its name. Photo.JPG beside it shows that the suffix check ignores
    // case.
    fx.write(QStringLiteral("/half.jpg.crash"), "1");
    FileSelectNotifier vm(nastest::currentLogin(), FileSelectAction(action), imagesOnly, QStringLiteral("/"));
    vm.setAccountSource(accountFlagsSourceOf(nastest::currentLogin()));  // as the picker page hands it in
    await(vm.doRefresh(true));
    QCOMPARE(vm.state(), RefreshState::finish);
    QCOMPARE(namesOf(vm), expected);
}

void TestFileSelectPage::smartAlbumFolderListsNothingInFolderModes()
{
    NasFixture fx;
    setUser({"smart_album"});
    fx.write(QStringLiteral("/智能相册/p.jpg"), "1");
    QDir().mkpath(fx.local(QStringLiteral("/智能相册/people")));
    // Taken after the setup, so only requests caused by the refresh below can raise the number.
    const auto before = fx.bodies().size();
    // The folder really holds a picture and a subfolder, so the empty result comes from the mode's
    // rule and not from an empty disk. The state still has to reach finish, or the page would go
    // on waiting.
    FileSelectNotifier folders(nastest::currentLogin(), FileSelectAction::upload, true, QStringLiteral("/智能相册"));
    await(folders.doRefresh(true));
    QCOMPARE(folders.state(), RefreshState::finish);
    QVERIFY(folders.isEmpty());
    QCOMPARE(fx.bodies().size(), before);  // the NAS was not asked

    // The same folder in imageSelect mode is listed, but only its picture comes back: the
    // subfolder "people" is left out.
    FileSelectNotifier images(nastest::currentLogin(), FileSelectAction::imageSelect, false,
                              QStringLiteral("/智能相册"));
    await(images.doRefresh(true));
    QCOMPARE(namesOf(images), QStringList{"p.jpg"});
}

void TestFileSelectPage::exitAtTheRootChangesNothing()
{
    NasFixture fx;
    setUser({});
    FileSelectNotifier vm(nastest::currentLogin(), FileSelectAction::movement, false, QStringLiteral("/a"));
    // exit2Previous() steps up only when given the folder the view model is in. At "/a" both the
    // parent "/" and an unrelated path are refused and the depth stays 2.
    QVERIFY(!await(vm.exit2Previous(QStringLiteral("/"))));
    QVERIFY(!await(vm.exit2Previous(QStringLiteral("/elsewhere"))));
    QCOMPARE(vm.depth(), 2);
    // Naming the current folder drops the last level, leaving just the root. From there nothing
    // can be dropped, so the next call returns false and the depth stays 1.
    QVERIFY(await(vm.exit2Previous(QStringLiteral("/a"))));
    QCOMPARE(vm.direHierarchy(), QStringList{"/"});
    QVERIFY(!await(vm.exit2Previous(std::nullopt)));
    QCOMPARE(vm.depth(), 1);
}

void TestFileSelectPage::walkDownAndUp()
{
    PickerFixture f;
    f.mkdir(QStringLiteral("/p/q/r"));
    f.mkdir(QStringLiteral("/p/other"));
    // Opens two levels down, so the chain "/", "/p", "/p/q" must exist without those folders
    // having been visited. The back steps below rely on it.
    FileSelectPage *page = f.open(FileSelectAction::upload, {}, QStringLiteral("/p/q"));
    QVERIFY(page);
    QCOMPARE(f.title(), QStringLiteral("上传到「q」"));
    QVERIFY(f.backShown());
    QCOMPARE(f.names(), QStringList{"r"});
    QCOMPARE(page->locationText(), QStringLiteral("Vantorix/p/q"));
    save(f.window.get(), QStringLiteral("picker_upload"));

    // Down by a tap on the row.
    QVERIFY(f.enterRow(QStringLiteral("r")));
    QCOMPARE(f.vm()->directory(), std::optional<QString>(QStringLiteral("/p/q/r")));
    QCOMPARE(f.title(), QStringLiteral("上传到「r」"));
    QVERIFY(f.names().isEmpty());
    // An empty folder replaces the rows with a state widget, so that widget must exist before its
    // title label can be looked up.
    QVERIFY(page->refreshWidget()->stateWidget());
    QCOMPARE(page->refreshWidget()->stateWidget()->findChild<QLabel *>(QStringLiteral("emptyTitle"))->text(),
             QStringLiteral("没有子文件夹了哦～"));

    // Up three times by the back arrow, to the root.
    for (const char *expected : {"/p/q", "/p", "/"}) {
        QVERIFY(f.click("selectBackButton"));
        // The step up finishes after the click has returned, hence the retrying compare. The
        // listing is awaited as well, so the next click meets a settled page.
        QTRY_COMPARE(f.vm()->directory(), std::optional<QString>(QString::fromUtf8(expected)));
        QVERIFY(f.waitLoaded());
    }
    QCOMPARE(f.names(), QStringList{"p"});
    QCOMPARE(f.title(), QStringLiteral("上传到「Vantorix」"));
    QVERIFY(!f.backShown());
    QCOMPARE(page->locationText(), QStringLiteral("Vantorix"));

    // The back action at the root lets the route pop; below it, it steps up instead.
    QVERIFY(page->handleWindowPop());
    QVERIFY(f.enterRow(QStringLiteral("p")));
    QVERIFY(!page->handleWindowPop());
    QTRY_VERIFY(f.vm()->isRoot());
    QVERIFY(f.waitLoaded());

    // "取消" ends the page without a result.
    QVERIFY(f.click("selectCancelButton"));
    QTRY_COMPARE(f.popped, 1);
    QVERIFY(!f.results.first().isValid());
}

void TestFileSelectPage::enteringAFolderThatIsGone()
{
    PickerFixture f;
    f.mkdir(QStringLiteral("/gone"));
    f.mkdir(QStringLiteral("/slow"));
    QVERIFY(f.open(FileSelectAction::movement, QVariant::fromValue(QList<NasFile>{entry("/x.txt", true)})));
    // Removed behind the picker's back after the listing, so the row is still there to tap. The
    // check made on entering has to notice it.
    QDir(f.fx.local(QStringLiteral("/gone"))).removeRecursively();
    // Uses tapRow() and not enterRow(), because the folder must not be entered and waiting for the
    // new directory would time out.
    QVERIFY(f.tapRow(QStringLiteral("gone")));
    QTRY_COMPARE(CommonToast::lastMessage(), QStringLiteral("目录不存在，请刷新后重试"));
    QVERIFY(f.vm()->isRoot());

    FakeNasDisk::Fault fault;
    fault.errorCode = QStringLiteral("-5");
    // Here the folder exists but the existence check itself fails. The user gets the retry message
    // and not the "does not exist" one, and the picker stays where it was.
    f.fx.disk.addFault(QStringLiteral("capacity.nas.cloud.file.dir.exist"), fault);
    QVERIFY(f.tapRow(QStringLiteral("slow")));
    QTRY_COMPARE(CommonToast::lastMessage(), QStringLiteral("哎呀卡了，重试一下吧"));
    QVERIFY(f.vm()->isRoot());
}

void TestFileSelectPage::movementConfirm()
{
    PickerFixture f;
    f.mkdir(QStringLiteral("/m"));
    f.mkdir(QStringLiteral("/n"));
    // Both files lie in "/m", the folder the picker opens in, which makes "/m" a pointless target
    // and "/n" a valid one.
    const QList<NasFile> moved{entry("/m/a.txt", true), entry("/m/b.txt", true)};
    FileSelectPage *page = f.open(FileSelectAction::movement, QVariant::fromValue(moved), QStringLiteral("/m"));
    QVERIFY(page);
    QCOMPARE(f.title(), QStringLiteral("移动到「m」"));
    QCOMPARE(page->findChild<QPushButton *>(QStringLiteral("selectConfirmButton"))->text(), QStringLiteral("移动"));

    // Every file already lies here: refused, the page stays.
    QVERIFY(f.click("selectConfirmButton"));
    QTRY_COMPARE(CommonToast::lastMessage(), QStringLiteral("选择目录和当前文件所在目录相同，请选择其他目录"));
    QCOMPARE(f.popped, 0);

    QVERIFY(f.click("selectBackButton"));
    QTRY_VERIFY(f.vm()->isRoot());
    QVERIFY(f.waitLoaded());
    QVERIFY(f.enterRow(QStringLiteral("n")));
    QVERIFY(f.click("selectConfirmButton"));
    QTRY_COMPARE(f.popped, 1);
    // The result is the plain path of the folder shown at confirmation; the picker itself moves
    // nothing.
    QCOMPARE(f.results.first(), QVariant(QStringLiteral("/n")));
}

void TestFileSelectPage::movedFoldersAreNotOffered()
{
    PickerFixture f;
    for (const char *dir : {"/src/d1/inner", "/src/d2", "/dst"}) f.mkdir(QString::fromUtf8(dir));
    // One moved entry is a folder inside the listed "/src", the other a file from elsewhere. "d1"
    // is missing from the rows because a folder cannot be moved into itself.
    const QList<NasFile> moved{entry("/src/d1", false), entry("/dst/f.txt", true)};
    QVERIFY(f.open(FileSelectAction::movement, QVariant::fromValue(moved), QStringLiteral("/src")));
    QCOMPARE(f.names(), QStringList{"d2"});
    // Files from several folders: refused only when all of them lie here.
    QVERIFY(f.click("selectConfirmButton"));
    QTRY_COMPARE(f.popped, 1);
    QCOMPARE(f.results.first(), QVariant(QStringLiteral("/src")));

    // No moved entries at all: always the same-folder refusal.
    QVERIFY(f.open(FileSelectAction::movement, QVariant::fromValue(QList<NasFile>{})));
    // Empties the last message, which is kept between pages and tests. The compare below can then
    // only match a toast shown by this confirmation.
    CommonToast::show(QString());
    QVERIFY(f.click("selectConfirmButton"));
    QTRY_COMPARE(CommonToast::lastMessage(), QStringLiteral("选择目录和当前文件所在目录相同，请选择其他目录"));
    // Still the one pop of the first picker, so the refused second one has stayed open.
    QCOMPARE(f.popped, 1);
}

void TestFileSelectPage::backupTapReturnsTheFolder()
{
    PickerFixture f({"share_space"});
    f.mkdir(QStringLiteral("/old"));
    f.mkdir(QStringLiteral("/相册备份"));
    f.mkdir(QStringLiteral("/homeshare"));
    // An hour older than the others: the NAS lists whole seconds.
    const std::filesystem::path old = f.fx.local(QStringLiteral("/old")).toStdString();
    std::filesystem::last_write_time(old, std::filesystem::last_write_time(old) - std::chrono::hours(1));
    // Two layers of optional keep "no answer yet" apart from "answered without a folder". The
    // outer one is filled when the selector's task completes.
    std::optional<std::optional<QString>> chosen;
    auto running =
        FolderPicker::openBackUpFolderSelector(QStringLiteral("相册备份")).then([&](std::optional<QString> folder) {
            chosen = folder;
        });
    // FolderPicker opens the page here and not open(), so the test first waits for a picker to
    // appear on the fixture's navigator and then for its listing.
    QTRY_VERIFY(f.page());
    QVERIFY(f.waitLoaded());
    FileSelectPage *page = f.page();
    QCOMPARE(page->bundle().action, FileSelectAction::backup);
    QCOMPARE(f.title(), QStringLiteral("备份文件夹选择"));
    QVERIFY(!f.backShown());
    // Choosing is done by tapping a row in this mode, so there is no panel with a confirm button.
    QVERIFY(!page->findChild<QWidget *>(QStringLiteral("selectBottomPanel")));
    // Newest first; the shared space only as the NAS lists it.
    QCOMPARE(f.names().size(), 3);
    QVERIFY(f.names().contains(QStringLiteral("homeshare")));
    QCOMPARE(f.names().last(), QStringLiteral("old"));
    QVERIFY(page->delegate()->isGrey(f.vm()->getItem(int(f.names().indexOf(QStringLiteral("相册备份")))).item));

    // The current backup folder ignores taps; another one is the answer.
    QVERIFY(f.clickAt(f.rowRect(QStringLiteral("相册备份")).center()));
    QCoreApplication::processEvents();  // a pop would be under way by now
    QCOMPARE(f.popped, 0);
    // A tap on a folder row does not enter it in this mode. It closes the picker and makes the
    // row's path the answer, both as the route's result and through the selector's task.
    QVERIFY(f.clickAt(f.rowRect(QStringLiteral("old")).center()));
    QTRY_COMPARE(f.popped, 1);
    QCOMPARE(f.results.first(), QVariant(QStringLiteral("/old")));
    QTRY_VERIFY(chosen);
    QCOMPARE(*chosen, std::optional<QString>(QStringLiteral("/old")));
}

// One row for each answer the submit hook can give. Only "queued" closes the page; on the others
// it stays open so that the user can choose again. An empty toast means that no message may
// appear.
void TestFileSelectPage::uploadConfirmOutcomes_data()
{
    QTest::addColumn<UploadSubmitResult>("result");
    QTest::addColumn<QString>("toast");
    QTest::addColumn<bool>("closes");
    QTest::addColumn<bool>("dialog");
    using R = UploadSubmitResult;
    QTest::newRow("queued") << R::queued << "已加入上传列表" << true << false;
    QTest::newRow("too many") << R::tooMany << "一次最多上传500个文件" << false << false;
    // Lack of space is told by a dialog and not by a toast, so the toast column is empty while the
    // dialog column is true.
    QTest::newRow("no space") << R::noSpace << "" << false << true;
    QTest::newRow("offline") << R::offline << "网络连接失败" << false << false;
    // The user already answered, or the session went: nothing more to say.
    QTest::newRow("mobile data declined") << R::mobileDataDeclined << "" << false << false;
    QTest::newRow("session ended") << R::sessionEnded << "" << false << false;
}

void TestFileSelectPage::uploadConfirmOutcomes()
{
    QFETCH(UploadSubmitResult, result);
    QFETCH(QString, toast);
    QFETCH(bool, closes);
    QFETCH(bool, dialog);
    NasFixture fx;
    setUser({});
    kit::ScreenUtil::init(kit::ScreenUtil::kDesignSize);
    QDir().mkpath(fx.local(QStringLiteral("/up")));
    const QList<platform::PlatformFile> files{{QStringLiteral("/tmp/a.jpg"), QStringLiteral("a.jpg"), 3}};
    FileSelectBundle bundle{FileSelectAction::upload, QVariant::fromValue(files), QStringLiteral("/up"), {}};
    QList<QPair<int, QString>> submitted;
    FileSelectPage::Hooks hooks;
    // Stands in for the real upload queue: it notes how many files went to which folder and
    // returns the row's result at once. No file is read, so "/tmp/a.jpg" need not exist.
    hooks.submitUploads = [&](QList<platform::PlatformFile> list, QString dir) {
        submitted << qMakePair(int(list.size()), dir);
        return kit::readyTask(result);
    };
    QWidget window;
    window.resize(kit::ScreenUtil::kDesignSize);
    const ModuleWindow::Scope windowScope(&window);
    // The page is built directly in a window without a navigator. Its finished signal therefore
    // takes the place of the route's pop.
    auto *page = new FileSelectPage(nastest::currentLogin(), bundle, hooks, &window);
    page->resize(window.size());
    window.show();
    QSignalSpy finished(page, &FileSelectPage::finished);
    QTRY_COMPARE(page->viewModel()->state(), RefreshState::finish);
    // Cleared before confirming, so a silent outcome can be proved by the message still being
    // empty.
    CommonToast::show(QString());
    QCOMPARE(page->titleText(), QStringLiteral("上传到「up」"));
    await(page->confirm());
    // Exactly one submission is expected whatever the hook answers, so a refusal must not lead to
    // an automatic second try.
    QCOMPARE(submitted, (QList<QPair<int, QString>>{{1, QStringLiteral("/up")}}));
    QVERIFY(!CustomLoading::isShow());
    if (!toast.isEmpty())
        QTRY_COMPARE(CommonToast::lastMessage(), toast);
    else
        QCOMPARE(CommonToast::lastMessage(), QString());
    // Counts the signal and does not merely look for it, so closing twice on "queued" would fail
    // too.
    QCOMPARE(finished.size(), closes ? 1 : 0);
    if (dialog) {
        QTRY_VERIFY(window.findChild<QWidget *>(QStringLiteral("uploadSpaceAlert")));
        // Closes the alert before the window goes out of scope at the end of the test.
        DialogRoute::top(&window)->pop();
    }
}

void TestFileSelectPage::pagesOf100()
{
    PickerFixture f;
    // Padding to three digits makes name order equal number order, so "d000" must come first and
    // "d249" last once everything is listed.
    for (int i = 0; i < 250; ++i) f.mkdir(QStringLiteral("/big/d%1").arg(i, 3, 10, QLatin1Char('0')));
    QVERIFY(f.open(FileSelectAction::movement, QVariant::fromValue(QList<NasFile>{}), QStringLiteral("/big")));
    // "." and ".." take two places of the first page.
    QCOMPARE(f.vm()->count(), 98);
    QVERIFY(!f.vm()->nomore());
    QListView *list = f.page()->refreshWidget()->listView();
    // The rows span the phone's width: no desktop scroll bar beside them.
    QCOMPARE(list->viewport()->width(), f.window->width());
    QWidget *viewport = list->viewport();
    QScrollBar *bar = list->verticalScrollBar();
    // A finger drawn up by dy: the rows follow it, and at the end the footer is pulled out.
    const auto drawUp = [viewport](QPoint from, int dy) {
        QTest::mousePress(viewport, Qt::LeftButton, {}, from);
        for (int step = 10; step <= dy; step += 10) {
            const QPointF at = from - QPointF(0, step);
            // The move events are built by hand so that they carry the pressed left button, which
            // marks them as a drag. They go in steps of 10 pixels: a dy of 50 gives five moves.
            QMouseEvent move(QEvent::MouseMove, at, viewport->mapToGlobal(at), Qt::NoButton, Qt::LeftButton,
                             Qt::NoModifier);
            QApplication::sendEvent(viewport, &move);
        }
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, from - QPoint(0, dy));
    };
    // A scroll lifts the finger over the row it was put on: that is no tap on the folder.
    drawUp(QPoint(viewport->width() / 2, viewport->height() / 2), 50);
    // The content follows the finger one to one, so 50 pixels of drag are 50 on the scroll bar.
    // That the release opened no folder is checked further down, by the unchanged directory and
    // the absence of existence checks.
    QCOMPARE(bar->value(), 50);
    // The user pulls up past the end of the list until the folder is listed to its end.
    PullToRefreshView *pull = f.page()->refreshWidget()->pullView();
    // With "." and ".." the NAS holds 252 entries. The first page gives 100 - 2 = 98 rows, the
    // second brings 198, and the last 52 entries bring 250.
    for (const int expected : {198, 250}) {
        // A new pull counts only once the footer has come back to idle after the previous load, so
        // this wait has to come before the drag.
        QTRY_COMPARE(pull->footer()->state().mode, IndicatorMode::idle);
        bar->setValue(bar->maximum());
        // Starts 40 pixels above the bottom edge with the list already at its end, so the whole
        // drag goes into pulling out the footer and not into scrolling.
        drawUp(QPoint(viewport->width() / 2, viewport->height() - 40), 100);
        QTRY_COMPARE_WITH_TIMEOUT(f.vm()->count(), expected, 10000);
        QTRY_VERIFY(!f.page()->refreshWidget()->listingPending());
    }
    QVERIFY(f.vm()->nomore());
    QCOMPARE(f.vm()->directory(), std::optional<QString>(QStringLiteral("/big")));
    QVERIFY(f.asked(QStringLiteral("capacity.nas.cloud.file.dir.exist")).isEmpty());
    QCOMPARE(f.names().first(), QStringLiteral("d000"));
    QCOMPARE(f.names().last(), QStringLiteral("d249"));
    const QList<QJsonObject> asks = f.asked(kList);
    QCOMPARE(asks.size(), 3);
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(asks.at(i).value(QStringLiteral("limit")).toVariant().toLongLong(), 100);
        // Offsets count the entries of the NAS and not the visible rows: 0, 100, 200. Continuing
        // from the 98 rows shown would fetch two folders twice.
        QCOMPARE(asks.at(i).value(QStringLiteral("offset")).toVariant().toLongLong(), 100 * i);
    }
}

void TestFileSelectPage::imagePickingWithALimit()
{
    PickerFixture f;
    for (const char *name : {"/i/1.jpg", "/i/2.png", "/i/3.gif", "/i/4.jpeg", "/i/notes.txt"})
        f.fx.write(QString::fromUtf8(name), "1");
    f.mkdir(QStringLiteral("/i/sub"));
    FileSelectPage *page =
        f.open(FileSelectAction::imageSelect, QVariant::fromValue(ImageSelectOpts{3}), QStringLiteral("/i"));
    QVERIFY(page);
    // The folder comes first and the text file is left out. Four different image suffixes are
    // accepted.
    QCOMPARE(f.names(), (QStringList{"sub", "1.jpg", "2.png", "3.gif", "4.jpeg"}));
    QCOMPARE(f.title(), QStringLiteral("i"));
    QCOMPARE(f.counter(), QStringLiteral("请选择3张照片"));
    // Row 0 is the folder "sub". Its check box rectangle is empty, so folders can be opened but
    // not picked.
    QVERIFY(page->delegate()->checkBoxRect(f.rowRect(QStringLiteral("sub")), f.vm()->getItem(0).item).isEmpty());

    QVERIFY(f.tapCheck(QStringLiteral("1.jpg")));
    QTRY_COMPARE(f.counter(), QStringLiteral("1/3"));
    QVERIFY(f.tapCheck(QStringLiteral("2.png")));
    QVERIFY(f.tapCheck(QStringLiteral("3.gif")));
    QTRY_COMPARE(f.counter(), QStringLiteral("3/3"));
    save(f.window.get(), QStringLiteral("picker_images"));
    // The limit of 3 is reached, so this tap only brings up the message. The count stays at 3 and
    // the earlier picks are kept.
    QVERIFY(f.tapCheck(QStringLiteral("4.jpeg")));
    QTRY_COMPARE(CommonToast::lastMessage(), QStringLiteral("最多只能选择3张图片"));
    QCOMPARE(f.vm()->selectCount(), 3);
    // A second tap takes an image out again.
    QVERIFY(f.tapCheck(QStringLiteral("2.png")));
    QTRY_COMPARE(f.counter(), QStringLiteral("2/3"));

    // A tap on an image's name opens the gallery over this folder's images, at that image.
    QVERIFY(f.clickAt(
        QPoint(f.rowRect(QStringLiteral("3.gif")).left() + 80, f.rowRect(QStringLiteral("3.gif")).center().y())));
    QTRY_COMPARE(f.navigator->currentRoute().name, QStringLiteral("/preview/photo/gallery"));
    const QVariantMap gallery = f.navigator->currentRoute().arguments.toMap();
    // The gallery counts images only. "3.gif" is row 3 in the picker because "sub" takes row 0,
    // but it is index 2 among the four images.
    QCOMPARE(gallery.value(QStringLiteral("index")).toInt(), 2);
    QCOMPARE(gallery.value(QStringLiteral("list")).value<QList<NasFile>>().size(), 4);
    // What the gallery picks shows in the counter at once.
    int changes = 0;
    page->addChangeListener([&] { ++changes; });
    // Adding a picked image again returns false and does not notify listeners, which is why the
    // counter of changes ends at 1 after two calls.
    QVERIFY(page->appendImage(entry("/i/3.gif", true)) == false);  // already picked
    QVERIFY(page->appendImage(entry("/i/4.jpeg", true)));
    QCOMPARE(changes, 1);
    QCOMPARE(f.counter(), QStringLiteral("3/3"));
    // The gallery's own bar: the count, and the shown image picked and unpicked in the picker.
    auto *galleryPage = f.navigator->currentWidget()->findChild<PhotoGalleryPage *>();
    QVERIFY(galleryPage);
    QVERIFY(galleryPage->isSelectorMode());
    QVERIFY(!galleryPage->findChild<QWidget *>(QStringLiteral("photoBottomBar"))->isVisible());
    auto *title = galleryPage->findChild<QLabel *>(QStringLiteral("photoSelectorTitle"));
    QCOMPARE(title->text(), QStringLiteral("云冲印(3/3)"));
    QWidget *pick = galleryPage->findChild<QWidget *>(QStringLiteral("photoSelectorPick"));
    // Toggles the image being shown, "3.gif", in the picker's own selection. There is no second
    // copy to bring back: isSelected() on the picker sees the change while the gallery is still
    // open.
    QTest::mouseClick(pick, Qt::LeftButton);
    QTRY_COMPARE(title->text(), QStringLiteral("云冲印(2/3)"));
    QVERIFY(!page->isSelected(entry("/i/3.gif", true)));
    QTest::mouseClick(pick, Qt::LeftButton);
    QTRY_COMPARE(title->text(), QStringLiteral("云冲印(3/3)"));
    QVERIFY(page->isSelected(entry("/i/3.gif", true)));
    // "取消" leaves the selection as it is and stops listening.
    QTest::mouseClick(galleryPage->findChild<QWidget *>(QStringLiteral("photoSelectorCancel")), Qt::LeftButton);
    QTRY_COMPARE(f.navigator->currentWidget(), static_cast<QWidget *>(page));
    // Changes the selection after the gallery has closed. This must work without the gallery,
    // which had been following the selection while it was open.
    QVERIFY(page->removeImage(entry("/i/4.jpeg", true)));
    QVERIFY(page->appendImage(entry("/i/4.jpeg", true)));

    QVERIFY(f.click("imagePrintButton"));
    // The gallery's close was the first pop, so the picker's own is the second and its result is
    // the last one.
    QTRY_COMPARE(f.popped, 2);
    QStringList paths;
    for (const NasFile &file : f.results.last().value<QList<NasFile>>()) paths << file.intactPath().value_or(QString());
    // Images come back in the order they were last picked. After "3.gif" was unpicked and picked
    // again the order was 1, 4, 3; removing and adding "4.jpeg" put it last again, giving 1, 3, 4.
    QCOMPARE(paths, (QStringList{"/i/1.jpg", "/i/3.gif", "/i/4.jpeg"}));
}

void TestFileSelectPage::imagePickingNoChoiceAndNoLimit()
{
    PickerFixture f;
    f.fx.write(QStringLiteral("/i/1.jpg"), "1");
    f.fx.write(QStringLiteral("/i/2.jpg"), "1");
    // A limit of 0 means that nothing can be picked: the tap on the check box leaves the count at
    // 0 and the prompt unchanged.
    QVERIFY(f.open(FileSelectAction::imageSelect, QVariant::fromValue(ImageSelectOpts{0}), QStringLiteral("/i")));
    QCOMPARE(f.counter(), QStringLiteral("请选择照片"));
    QVERIFY(f.tapCheck(QStringLiteral("1.jpg")));
    QCoreApplication::processEvents();
    QCOMPARE(f.vm()->selectCount(), 0);
    QCOMPARE(f.counter(), QStringLiteral("请选择照片"));
    // "取消" returns nothing.
    QVERIFY(f.click("imageCancelButton"));
    QTRY_COMPARE(f.popped, 1);
    QVERIFY(!f.results.last().isValid());

    // A limit of -1 means no upper bound. The counter then has no maximum to show and switches
    // from the prompt to a plain count once something is picked.
    QVERIFY(f.open(FileSelectAction::imageSelect, QVariant::fromValue(ImageSelectOpts{-1}), QStringLiteral("/i")));
    QCOMPARE(f.counter(), QStringLiteral("请选择照片"));
    QVERIFY(f.tapCheck(QStringLiteral("1.jpg")));
    QVERIFY(f.tapCheck(QStringLiteral("2.jpg")));
    QTRY_COMPARE(f.counter(), QStringLiteral("已选择2张照片"));
}

void TestFileSelectPage::imagesFromTwoFoldersInPickingOrder()
{
    PickerFixture f;
    f.fx.write(QStringLiteral("/one/b.jpg"), "1");
    f.fx.write(QStringLiteral("/two/a.jpg"), "1");
    // Starts at the root so that both folders are reached by tapping. The selection belongs to the
    // picker and not to one listing, so it has to survive leaving "/two".
    QVERIFY(f.open(FileSelectAction::imageSelect, QVariant::fromValue(ImageSelectOpts{-1})));
    QCOMPARE(f.title(), QStringLiteral("Vantorix"));
    QVERIFY(f.enterRow(QStringLiteral("two")));
    QVERIFY(f.tapCheck(QStringLiteral("a.jpg")));
    QVERIFY(f.click("selectBackButton"));
    QTRY_VERIFY(f.vm()->isRoot());
    QVERIFY(f.waitLoaded());
    QVERIFY(f.enterRow(QStringLiteral("one")));
    QVERIFY(f.tapCheck(QStringLiteral("b.jpg")));
    QTRY_COMPARE(f.vm()->selectCount(), 2);
    QVERIFY(f.click("imagePrintButton"));
    QTRY_COMPARE(f.popped, 1);
    QStringList paths;
    for (const NasFile &file : f.results.last().value<QList<NasFile>>()) paths << file.intactPath().value_or(QString());
    // Picking order decides, not the path: "/one/b.jpg" would come first if the result were
    // sorted.
    QCOMPARE(paths, (QStringList{"/two/a.jpg", "/one/b.jpg"}));
}

void TestFileSelectPage::selectionBarMovesThroughThePicker()
{
    PickerFixture f;
    f.fx.write(QStringLiteral("/m/a.txt"), "1");
    f.fx.write(QStringLiteral("/m/b.txt"), "1");
    f.mkdir(QStringLiteral("/m/keep"));
    f.mkdir(QStringLiteral("/target"));
    // This is the file list behind the picker, with its own view model. It is refreshed first
    // because selecting works on listed rows.
    FileListVModel vm(QStringLiteral("/m"), nastest::currentLogin());
    vm.setMovePauseMs(0);
    await(vm.doRefresh(true));
    FileSelectorMixin::Host host;
    host.vmodel = &vm;
    host.window = f.window.get();
    FileSelectorMixin mx(host);
    vm.setSelectMode(true);
    const auto items = vm.fileItems();
    for (int i = 0; i < items.size(); ++i) {
        // Picks the two files and leaves the folder "keep" out, so the end of the test can check
        // that unselected entries stay. Comparing with true also passes over an entry whose kind
        // is unknown.
        if (items.at(i).item.isFile == true)
            vm.setItemSelect(i, true);
    }

    bool done = false;
    // The task goes on across the picker: it opens the page, waits for the chosen folder and then
    // moves the files. vm and mx are locals that have to live until done is set.
    auto running = mx.moveSelected().then([&] { done = true; });
    QTRY_VERIFY(f.page());
    QVERIFY(f.waitLoaded());
    QCOMPARE(f.page()->bundle().action, FileSelectAction::movement);
    QVERIFY(f.enterRow(QStringLiteral("target")));
    QVERIFY(f.click("selectConfirmButton"));
    QTRY_VERIFY(done);
    // Checks the files on the fake NAS's disk, so the move has really happened and is not just
    // shown in a list.
    QTRY_VERIFY(QFile::exists(f.fx.local(QStringLiteral("/target/a.txt"))));
    QTRY_VERIFY(QFile::exists(f.fx.local(QStringLiteral("/target/b.txt"))));
    QVERIFY(QFileInfo(f.fx.local(QStringLiteral("/m/keep"))).isDir());
    QVERIFY(!vm.selectMode());
}

void TestFileSelectPage::sharedSpaceRootAsksForRights_data()
{
    QTest::addColumn<bool>("sub");
    QTest::newRow("main account opens every folder unasked") << false;
    QTest::newRow("sub-account: each folder's own rights decide") << true;
}

void TestFileSelectPage::sharedSpaceRootAsksForRights()
{
    QFETCH(bool, sub);
    PickerFixture f({"share_space"});
    // The fixture has already signed in a main account. This call replaces it with the row's kind
    // and must come before initAccount(), which reads the user from AuthRepository.
    setUser({"share_space"}, sub);
    await(putAccountService());
    findMainAccount()->initAccount(&AuthRepository::instance(), true);
    QCOMPARE(findMainAccount()->isSub(), sub);
    const QString me = AuthRepository::instance().account().accountName;
    f.mkdir(QStringLiteral("/homeshare/closed/inner"));
    f.mkdir(QStringLiteral("/homeshare/open/inner"));
    f.fx.disk.setRights(QStringLiteral("/homeshare/closed"), me, QStringLiteral("none"));
    f.fx.disk.setRights(QStringLiteral("/homeshare/open"), me, QStringLiteral("read"));
    // Rights of the shared-space root itself would let everything through.
    f.fx.disk.setRights(QStringLiteral("/homeshare"), me, QStringLiteral("full"));
    // Collects the folders for which rights were requested, in order. It shows both that a check
    // was made and that it was made for the tapped folder, not for its parent.
    const auto rightsAsked = [&f] {
        QStringList folders;
        for (const QJsonObject &data : f.asked(QStringLiteral("capacity.nas.cloud.dir.user.auth.list")))
            folders << data.value(QStringLiteral("directory")).toString();
        return folders;
    };

    QVERIFY(f.open(FileSelectAction::upload, {}, QStringLiteral("/homeshare")));
    QVERIFY(f.vm()->isPublicSapceRoot());
    CommonToast::show(QString());
    if (sub) {
        QVERIFY(f.tapRow(QStringLiteral("closed")));
        QTRY_COMPARE(CommonToast::lastMessage(), QStringLiteral("您暂无该文件夹的权限，无法查看"));
        // One request, naming the tapped folder. The picker stays in the shared space root and no
        // level is added.
        QCOMPARE(rightsAsked(), QStringList{"/homeshare/closed"});
        QCOMPARE(f.vm()->directory(), std::optional<QString>(QStringLiteral("/homeshare")));
        QCOMPARE(f.page()->levelCount(), 0);
    } else {
        // The same folder with the same "none" rights opens for the main account, since its rights
        // are not requested at all.
        QVERIFY(f.enterRow(QStringLiteral("closed")));
        QVERIFY(f.click("selectBackButton"));
        QTRY_VERIFY(f.vm()->isPublicSapceRoot());
        QVERIFY(f.waitLoaded());
    }
    // Read rights are enough to open, and below the root nothing is asked.
    QVERIFY(f.enterRow(QStringLiteral("open")));
    QVERIFY(f.enterRow(QStringLiteral("inner")));
    QCOMPARE(rightsAsked(), sub ? (QStringList{"/homeshare/closed", "/homeshare/open"}) : QStringList{});
    QCOMPARE(f.title(), QStringLiteral("上传到「inner」"));
    if (sub)
        QCOMPARE(CommonToast::lastMessage(), QStringLiteral("您暂无该文件夹的权限，无法查看"));
    else
        QVERIFY(CommonToast::lastMessage().isEmpty());
    setUser({});
}

void TestFileSelectPage::aiShadeSavesIntoThePickedFolder_data()
{
    // A key that tells the test which failure to set up; empty means that the save succeeds. The
    // rows follow the stages of a save: name check, upload token, transfer, rename.
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("toast");
    QTest::addColumn<bool>("sent");      // the picture went to the transfer server
    QTest::addColumn<bool>("uploaded");  // and the picture is in the folder under its ".crash" name
    const QString taken = QStringLiteral("当前目录下存在重名文件，请选择其他目录保存或返回修改文件名");
    QTest::newRow("saved") << ""
                           << "保存成功" << true << true;
    QTest::newRow("name taken: nothing sent") << "taken" << taken << false << false;
    QTest::newRow("exists check offline") << "existOffline"
                                          << "网络连接失败" << false << false;
    QTest::newRow("token refused: its message") << "token"
                                                << "令牌服务繁忙" << false << false;
    QTest::newRow("NAS full") << "full"
                              << "保存失败，剩余空间不足" << true << false;
    QTest::newRow("empty upload answer") << "empty"
                                         << "保存失败" << true << false;
    // A failed save takes its unfinished ".crash" file away again.
    QTest::newRow("name appeared before the rename") << "rename"
                                                     << "保存失败，已有相同名字的文件" << true << false;
    QTest::newRow("no coloured picture: nothing sent") << "noPicture"
                                                       << "保存失败" << false << false;
    QTest::newRow("a name that is only a suffix: nothing sent") << "badName"
                                                                << "保存失败" << false << false;
}

void TestFileSelectPage::aiShadeSavesIntoThePickedFolder()
{
    QFETCH(QString, fault);
    QFETCH(QString, toast);
    QFETCH(bool, sent);
    QFETCH(bool, uploaded);
    using Role = testsupport::FakeOperator::Role;
    PickerFixture f;
    // Lets the fake operator's transfer server write into the same folder that the fake NAS
    // serves, so an uploaded file can afterwards be renamed and read there.
    f.fx.op.install([&f](testsupport::FakeOperator &o) { o.setNasFolder(f.fx.nasRoot.path()); });
    AuthRepository::instance().setTransferServerUrl(f.fx.op.transfer().baseUrl().toString());
    // The usual name holds a space and brackets, which must come through upload and rename
    // unchanged because the file is read back under exactly this name. ".JPG" has nothing before
    // its suffix.
    const QString name = fault == QLatin1String("badName") ? QStringLiteral(".JPG") : QStringLiteral("IMG 0001(1).JPG");
    QByteArray picture(70000, '\0');
    // The first term repeats every 256 bytes and the second changes from block to block, so
    // neighbouring blocks differ: byte 0 is 0 and byte 256 is 1. Lost or swapped blocks would show
    // in the final compare.
    for (int i = 0; i < picture.size(); ++i) picture[i] = char((i * 31) ^ (i >> 8));
    f.mkdir(QStringLiteral("/pics"));
    if (fault == QLatin1String("taken")) {
        // The existing file holds other content, so the last check can tell whether it was
        // overwritten.
        f.fx.write(QStringLiteral("/pics/") + name, "old");
    } else if (fault == QLatin1String("existOffline")) {
        FakeNasDisk::Fault offline;
        offline.errorCode = QStringLiteral("-6");
        f.fx.disk.addFault(QStringLiteral("capacity.nas.cloud.file.exist"), offline);
    } else if (fault == QLatin1String("token")) {
        f.fx.op.scriptEnvelope(Role::Control, QStringLiteral("/nas/user/upload/userInfo"), 500, "null",
                               QStringLiteral("令牌服务繁忙"));
    } else if (fault == QLatin1String("full")) {
        f.fx.op.script(Role::Transfer, testsupport::FakeOperator::kUploadPath,
                       {testsupport::FakeOperator::deviceFull()});
    } else if (fault == QLatin1String("empty")) {
        // The transfer succeeds by its code but carries no data, which must count as a failed
        // save.
        f.fx.op.scriptEnvelope(Role::Transfer, testsupport::FakeOperator::kUploadPath, 200, "{}");
    } else if (fault == QLatin1String("rename")) {
        // Strikes after the bytes were sent, at the step from the ".crash" name to the final one.
        // The row therefore expects one upload and yet no file under either name.
        FakeNasDisk::Fault clash;
        clash.errorCode = QStringLiteral("12054");
        f.fx.disk.addFault(QStringLiteral("capacity.nas.cloud.file.rename"), clash);
    }

    // The photo page stays below the picker, which saves through the controller it was handed.
    f.navigator->push(new QWidget(), QStringLiteral("/aiShade"));
    auto *photoPage = new QWidget();
    f.navigator->push(photoPage, QStringLiteral("/photo"));
    // A QPointer turns null when the controller is deleted, which the success branch uses to see
    // that the photo page is really gone.
    QPointer<AIShadePhotoController> controller = new AIShadePhotoController(nastest::currentLogin(), photoPage);
    // Name and picture are set before pickerData() is called, so the picker is handed a controller
    // that is ready to save.
    controller->setNewFileName(name);
    if (fault != QLatin1String("noPicture"))
        controller->setResultBytes(picture);

    QVERIFY(f.open(FileSelectAction::aiShade, controller->pickerData()));
    QCOMPARE(f.title(), QStringLiteral("上传到「Vantorix」"));
    QCOMPARE(f.page()->findChild<QPushButton *>(QStringLiteral("selectConfirmButton"))->text(),
             QStringLiteral("确定保存"));
    QVERIFY(f.enterRow(QStringLiteral("pics")));
    CommonToast::show(QString());
    QVERIFY(f.click("selectConfirmButton"));
    // The save runs through several requests and a real transfer to the fake server, hence the
    // longer limit of 20 seconds.
    QTRY_COMPARE_WITH_TIMEOUT(CommonToast::lastMessage(), toast, 20000);
    QTRY_VERIFY(!CustomLoading::isShow());

    // Gives the file's bytes, or an empty array if it cannot be opened. Comparing with an empty
    // array is thus how a missing file is checked.
    const auto content = [&f](const QString &file) {
        QFile in(f.fx.local(QStringLiteral("/pics/") + file));
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
    };
    const QString crash = name + QStringLiteral(".crash");
    const auto transfers = f.fx.op.transfer().requests();
    // Counts requests to the upload path only. One is expected once the transfer was reached, so a
    // failure there must not be followed by a silent second upload.
    QCOMPARE(std::count_if(transfers.begin(), transfers.end(),
                           [](const testsupport::RecordedRequest &r) {
                               return r.path == testsupport::FakeOperator::kUploadPath;
                           }),
             sent ? 1 : 0);
    if (fault.isEmpty()) {
        // Every page above the intro page closed, the picker and the photo page included.
        QTRY_COMPARE(f.navigator->currentRoute().name, QStringLiteral("/aiShade"));
        QTRY_VERIFY(!controller);
        QCOMPARE(content(name), picture);
        QVERIFY(!QFile::exists(f.fx.local(QStringLiteral("/pics/") + crash)));
        return;
    }
    // After a failure the picker stays open in the chosen folder, so the user can try again or go
    // to another one.
    QCOMPARE(f.navigator->currentRoute().name, QStringLiteral("/file/selector"));
    QCOMPARE(f.vm()->directory(), std::optional<QString>(QStringLiteral("/pics")));
    QCOMPARE(content(crash), uploaded ? picture : QByteArray());
    // In the "taken" row the older file must still hold "old". In the other failing rows nothing
    // may exist under the final name.
    QCOMPARE(content(name), fault == QLatin1String("taken") ? QByteArray("old") : QByteArray());
}

// Provides main() with a QApplication, which the widgets need. The moc include after it is
// required because the Q_OBJECT class is declared in a source file and not in a header.
QTEST_MAIN(TestFileSelectPage)
#include "tst_file_select_page.moc"
