// The search page through the module's route table, offscreen over the fake NAS folder, with real
// typing and clicks: submit from the keyboard and from the button, the states' hints, a failure
// and its retry, opening a photo hit, jumping to a hit's folder with the hit highlighted, and the
// selection bars' actions with their messages and their effect on the NAS.

#include "../filelist/nas_fixture.h"
#include "tests/transfer/transfer_fixture.h"
#include "tests/support/test_session.h"
#include "tests/support/ui_test_reset.h"

#include <transfer_base/db/file_transfer_database.h>

#include <main/internal/route/app_pages.h>
#include <widget/button/icon_state_widget.h>
#include <widget/dialog/dialog_route.h>
#include <widget/global.h>
#include <widget/loading/common_toast.h>
#include <widget/loading/custom_loading.h>
#include <widget/module_window.h>
#include <widget/refresh/common_refresh_widget.h>
#include <login/repository/area_lbs_manager.h>
#include <protocol/entity/nas_file_list.h>
#include <protocol/http/file_http_client.h>
#include <filelist/internal/page/file_list_page.h>
#include <filelist/internal/page/file_select/file_select_page.h>
#include <vmodel/file_select_notifier.h>
#include <list_kit/list_rows.h>
#include <filelist/internal/page/public_space/public_space_child_page.h>
#include <vmodel/file_list_vmodel.h>
#include <find_data/file_find_controller.h>
#include <find/file_find_page.h>
#include <find/internal/file_find_rows.h>
#include <find/internal/file_find_text_search_widget.h>

#include <kit/navigator.h>
#include <kit/screen_util.h>
#include <platform/connectivity.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

namespace {

// The picture goes to a screenshots folder beside the test program, made on first use. The result
// of the save is not checked, so a picture that cannot be written does not fail a case.
void save(QWidget *widget, const QString &name)
{
    const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    widget->grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// With no position given the click lands in the widget's centre. QPoint's isNull() is true for (0,
// 0) as well, so an exact top-left corner cannot be asked for.
void click(QWidget *widget, QPoint pos = {})
{
    QTest::mouseClick(widget, Qt::LeftButton, {}, pos.isNull() ? widget->rect().center() : pos);
}

// Goes through all top-level widgets, so it reaches dialogs and sheets that are windows of their
// own as well as the page. A hidden widget counts as not found, which is why the cases can write
// !find(...) to say that something is not on screen.
QWidget *find(const QString &name)
{
    for (QWidget *top : QApplication::topLevelWidgets())
        if (QWidget *w = top->objectName() == name ? top : top->findChild<QWidget *>(name); w && w->isVisible())
            return w;
    return nullptr;
}

// Typed as the phone's keyboard would: one key event per character, with its text.
void typeText(QWidget *field, const QString &text)
{
    // The key code is 0, so the field can only go by the event's text. That lets Chinese
    // characters through, which have no Qt key of their own. sendEvent() delivers at once, so the
    // field has taken the whole text when the function returns.
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(field, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(field, &release);
    }
}

// setFileTime() works only on an open file, hence the ReadWrite open. A file that cannot be opened
// keeps its old time without any report.
void touch(const QString &path, const QDateTime &time)
{
    QFile file(path);
    if (file.open(QIODevice::ReadWrite))
        file.setFileTime(time, QFileDevice::FileModificationTime);
}

// One case's whole world: the NAS folder, the user, the window and the navigator. Members are
// built in the order they are declared and destroyed in reverse, so fx, the first, outlives
// everything that may still use its folder.
struct FindPageFixture
{
    NasFixture fx;
    // The signed-in user's managers, for a case that transfers files.
    nastest::TestSession session;
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    // Takes window.get() when it is built, so it has to stay declared after window.
    ModuleWindow::Scope windowScope{window.get()};
    // A plain pointer because the window owns it once the constructor has put it in the layout;
    // resetting the window deletes the navigator and must not be paired with a delete here.
    kit::Navigator *navigator = new kit::Navigator();

    FindPageFixture()
    {
        kit::ScreenUtil::init(kit::ScreenUtil::kDesignSize);
        CommonToast::followNotices();
        // The managers set here are process-wide singletons, so each case starts by putting them
        // into a known state. A case that needs features replaces this empty config after the
        // fixture is built and before it opens the page.
        AreaLbsManager::instance().config = AreaConfig{};
        AreaLbsManager::instance().areaNo = QStringLiteral("310000");
        AuthRepository::instance().setUserStatus(3);
        platform::Connectivity::instance().setScripted(platform::NetworkType::wifi);
        window->resize(kit::ScreenUtil::kDesignSize);
        (new QVBoxLayout(window.get()))->setContentsMargins(0, 0, 0, 0);
        window->layout()->addWidget(navigator);
        navigator->setRoutes(AppPages::routes());
        Global::navigatorKey().attach(navigator);
        // A plain page goes in first, so the search page lies on top of something, as it would in
        // use.
        navigator->push(new QWidget, QStringLiteral("/start"));
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        // A widget reports hasFocus() only in an active window, and the typing case waits for
        // exactly that.
        window->activateWindow();
    }

    // Takes down the loading cover while its window still exists, then deletes the window with its
    // pages, and only then ends the session and resets the process-wide UI state that those pages
    // use. The NAS folder goes last, with fx.
    ~FindPageFixture()
    {
        CustomLoading::dismiss();
        window.reset();
        session.end();
        nastest::resetUiProcessState();
    }

    // Seeds /资料: photos, a text and a folder; "海边" names are newest first 1, 2, 3.
    void seed()
    {
        const QDateTime base = QDateTime::currentDateTime().addDays(-1);
        const QStringList files{QStringLiteral("/资料/海边 1.jpg"), QStringLiteral("/资料/旅行/海边 2.jpg"),
                                QStringLiteral("/资料/海边笔记 3.txt"), QStringLiteral("/资料/other.txt")};
        // File i is dated i seconds before base: 海边 1.jpg at base, 海边 2.jpg one second earlier,
        // 海边笔记 3.txt two. The distinct times fix the newest-first order, and the cases rely on it
        // when they address hits by row number.
        for (int i = 0; i < files.size(); ++i) {
            fx.write(files.at(i), "data");
            touch(fx.local(files.at(i)), base.addSecs(-i));
        }
    }

    // Opens the page by its route name, as the app would. The route may give the page itself or a
    // widget around it, so both are looked at; nullptr means neither was there, and callers check
    // for it before going on.
    FileFindPage *open(const QString &directory)
    {
        navigator->pushNamed(QStringLiteral("/file/find"), QVariantMap{{QStringLiteral("directory"), directory}});
        QWidget *top = navigator->currentWidget();
        if (!top)
            return nullptr;
        auto *page = qobject_cast<FileFindPage *>(top);
        return page ? page : top->findChild<FileFindPage *>();
    }

    // The rectangle is in the viewport's coordinates, so clicks based on it go to
    // listView()->viewport() and not to the list itself.
    static QRect rowRect(FileFindPage *page, int row)
    {
        return page->listView()->visualRect(page->listView()->model()->index(row, 0));
    }

    // Holds a row until select mode starts.
    static bool longPress(FileFindPage *page, int row)
    {
        // Shortens the hold so that a case does not wait out the normal time.
        page->setLongPressMs(100);
        const QPoint at = rowRect(page, row).center();
        QTest::mousePress(page->listView()->viewport(), Qt::LeftButton, {}, at);
        // The button stays down while qWaitFor() runs the event loop, which lets the long press
        // complete. The release is sent even when select mode never starts, so no press is left
        // hanging for the next step.
        const bool entered = QTest::qWaitFor([page] { return page->controller()->selectMode(); });
        QTest::mouseRelease(page->listView()->viewport(), Qt::LeftButton, {}, at);
        return entered;
    }

    // Aims near the row's upper left because a click inside locationRect() does something else
    // outside select mode: it jumps to the hit's folder. The offset also keeps the point for a row
    // at (0, 0) from being null, which click() would take as the centre.
    static void tap(FileFindPage *page, int row)
    {
        click(page->listView()->viewport(), rowRect(page, row).topLeft() + QPoint(20, 10));
    }

    // Select mode with the named hits selected, by a long press and taps.
    static bool selectNamed(FileFindPage *page, const QStringList &wanted);

    // Empties the box first, so a second call replaces the earlier keyword instead of adding to
    // it. It returns right after the Return key, without waiting for an answer; callers wait for
    // the controller's state.
    static void typeAndSubmit(FileFindPage *page, const QString &text)
    {
        QLineEdit *input = page->searchBox()->input();
        input->setFocus();
        input->selectAll();
        QTest::keyClick(input, Qt::Key_Backspace);
        typeText(input, text);
        QTest::keyClick(input, Qt::Key_Return);
    }
};

// Keeps one entry per hit, with an empty string where a name is missing, so that an index into
// this list is also the row number in the view.
QStringList names(FileFindPage *page)
{
    QStringList out;
    for (const auto &entry : page->controller()->results()) out << entry.item.filename.value_or(QString());
    return out;
}

// The first name is held to enter select mode and the others are tapped, since a tap outside
// select mode would open the hit. The page must therefore not be in select mode yet. A name that
// is not among the hits gives false.
bool FindPageFixture::selectNamed(FileFindPage *page, const QStringList &wanted)
{
    bool first = true;
    for (const QString &name : wanted) {
        const int row = int(names(page).indexOf(name));
        if (row < 0)
            return false;
        if (first) {
            if (!longPress(page, row))
                return false;
            first = false;
        } else {
            tap(page, row);
        }
        // Waits for each row to be marked before going on to the next, so the taps cannot overtake
        // the page.
        if (!QTest::qWaitFor([&] { return page->controller()->results().at(row).selected; }))
            return false;
    }
    // Comparing the count as well shows that no other hit is selected along with the wanted ones.
    return page->controller()->selectCount() == wanted.size();
}

// Clicks the named widget once it is shown.
bool clickNamed(const char *name)
{
    QWidget *widget = nullptr;
    // The condition stores what it found, so the click goes to the very widget that ended the
    // wait.
    if (!QTest::qWaitFor([&] { return (widget = find(QString::fromLatin1(name))) != nullptr; }))
        return false;
    click(widget);
    return true;
}

// The input dialog's field once the dialog has come up.
QLineEdit *inputField(QWidget *window)
{
    QLineEdit *field = nullptr;
    if (!QTest::qWaitFor([&] { return (field = qobject_cast<QLineEdit *>(find(QStringLiteral("inputField")))); }))
        return nullptr;
    // The field can be found before the dialog has finished coming up. Waiting for a progress of
    // 1.0 keeps the caller from typing and confirming in a dialog that is still moving; top() is
    // tested first because there may be no dialog yet.
    if (!QTest::qWaitFor([window] { return DialogRoute::top(window) && DialogRoute::top(window)->progress() >= 1.0; }))
        return nullptr;
    return field;
}

}  // namespace

// Each slot builds its own FindPageFixture, so no window, folder or selection passes from one case
// to the next. The transfer database is the exception: it is shared by the process, and the cases
// that may open it close it themselves. A slot named with _data fills the table from which its
// namesake runs once per row.
class TestFileFindPage : public QObject
{
    Q_OBJECT

private slots:
    void typeSubmitAndHints();
    void failureAndRetry();
    void openPhotoHit();
    void jumpToFolderHighlightsTheHit();
    void sharedSpaceHitsOpenTheSharedSpace();
    void selectionActions();
    void openHit_data();
    void openHit();
    void renameMessages_data();
    void renameMessages();
    void deleteMessages_data();
    void deleteMessages();
    void downloadAndMove();
};

// Takes one page through the states init, success and empty. The empty submit is checked first,
// while the page has no results that could hide a wrong change of state.
void TestFileFindPage::typeSubmitAndHints()
{
    FindPageFixture f;
    f.seed();
    FileFindPage *page = f.open(QStringLiteral("/资料"));
    QVERIFY(page);
    QLineEdit *input = page->searchBox()->input();
    QTRY_VERIFY(input->hasFocus());
    // The button is grey and does nothing without a keyword; the keyboard still submits.
    QWidget *button = find(QStringLiteral("findSearchButton"));
    QVERIFY(button);
    QCOMPARE(button->findChild<QLabel *>()->property("active").toBool(), false);
    // The count is taken before both empty submits and compared after the message has come up,
    // which shows that neither the button nor the Return key sent a request.
    const int before = f.fx.op.control().requestCount();
    click(button);
    QTest::keyClick(input, Qt::Key_Return);
    QTRY_COMPARE(CommonToast::lastMessage(), QStringLiteral("搜索关键字不能为空"));
    QCOMPARE(f.fx.op.control().requestCount(), before);
    QCOMPARE(page->controller()->state(), FindState::init);

    typeText(input, QStringLiteral("海边"));
    // The controller has the keyword as soon as it is typed, before any submit, which is what
    // turns the button active and shows the clear button.
    QCOMPARE(page->controller()->key(), QStringLiteral("海边"));
    QVERIFY(find(QStringLiteral("findSearchClear")));
    QCOMPARE(button->findChild<QLabel *>()->property("active").toBool(), true);
    QTest::keyClick(input, Qt::Key_Return);
    QTRY_COMPARE(page->controller()->state(), FindState::success);
    // other.txt lies in the same folder but lacks the keyword, so three of the four seeded files
    // remain, newest first. 海边 2.jpg comes from 旅行, which shows that the search goes into
    // sub-folders.
    QCOMPARE(names(page), (QStringList{QStringLiteral("海边 1.jpg"), QStringLiteral("海边 2.jpg"),
                                       QStringLiteral("海边笔记 3.txt")}));
    QTRY_VERIFY(page->listView()->isVisible());
    QCOMPARE(page->listView()->model()->rowCount(), 3);
    QVERIFY(!CustomLoading::isShow());
    // A hit in a sub-folder says where it lies.
    QVERIFY(!page->locationRect(1).isEmpty());
    save(f.window.get(), QStringLiteral("file_find_results"));

    // Nothing found: the hint; the clear button empties the box.
    FindPageFixture::typeAndSubmit(page, QStringLiteral("不存在"));
    QTRY_COMPARE(page->controller()->state(), FindState::empty);
    auto *hint = qobject_cast<QLabel *>(find(QStringLiteral("findHint")));
    QVERIFY(hint);
    QCOMPARE(hint->text(), QStringLiteral("无相关文件，可试试搜别的内容"));
    // Clearing has to reach the controller too. If only the box were emptied, a later submit could
    // search for the old keyword.
    click(find(QStringLiteral("findSearchClear")));
    QCOMPARE(input->text(), QString());
    QCOMPARE(page->controller()->key(), QString());
    QVERIFY(!find(QStringLiteral("findSearchClear")));
}

// Goes through three refusals on one page, then a success. Each fault is used up by a single
// search: the last click, with no new fault set, gets the real answer.
void TestFileFindPage::failureAndRetry()
{
    FindPageFixture f;
    f.seed();
    FileFindPage *page = f.open(QStringLiteral("/资料"));
    QVERIFY(page);
    // The fault has to be in place before the submit, since it applies to the next find request
    // the NAS receives.
    f.fx.disk.addFault(QStringLiteral("capacity.nas.cloud.volume.find"),
                       {QStringLiteral("12099"), QStringLiteral("Unknown")});
    FindPageFixture::typeAndSubmit(page, QStringLiteral("海边"));
    QTRY_COMPARE(page->controller()->state(), FindState::error);
    QCOMPARE(qobject_cast<QLabel *>(find(QStringLiteral("findHint")))->text(),
             QStringLiteral("哎呀卡了，重试一下吧～"));
    QTRY_COMPARE(CommonToast::lastMessage(), QStringLiteral("服务器异常，请稍后再试"));
    save(f.window.get(), QStringLiteral("file_find_error"));

    f.fx.disk.addFault(QStringLiteral("capacity.nas.cloud.volume.find"),
                       {QStringLiteral("12051"), QStringLiteral("bad key")});
    click(find(QStringLiteral("findSearchButton")));
    // Only the message tells this failure from the one before: both leave the page without
    // results, but this code blames the keyword instead of the server.
    QTRY_COMPARE(CommonToast::lastMessage(), QStringLiteral("搜索关键字非法，请重新输入"));

    f.fx.disk.addFault(QStringLiteral("capacity.nas.cloud.volume.find"),
                       {QStringLiteral("-6"), QStringLiteral("offline")});
    click(find(QStringLiteral("findSearchButton")));
    // The code -6 leads to a state of its own, timeout instead of error, and with it to a hint
    // about the network.
    QTRY_COMPARE(page->controller()->state(), FindState::timeout);
    QCOMPARE(qobject_cast<QLabel *>(find(QStringLiteral("findHint")))->text(),
             QStringLiteral("网络异常，请检查网络后重试～"));

    // The retry is the same button.
    click(find(QStringLiteral("findSearchButton")));
    QTRY_COMPARE(page->controller()->state(), FindState::success);
    QCOMPARE(page->controller()->count(), 3);
}

void TestFileFindPage::openPhotoHit()
{
    FindPageFixture f;
    f.seed();
    FileFindPage *page = f.open(QStringLiteral("/资料"));
    QVERIFY(page);
    FindPageFixture::typeAndSubmit(page, QStringLiteral("海边"));
    QTRY_COMPARE(page->controller()->state(), FindState::success);
    QTRY_VERIFY(page->listView()->isVisible());
    // The second photo hit opens the gallery over the photo hits only.
    click(page->listView()->viewport(), FindPageFixture::rowRect(page, 0).topLeft() + QPoint(20, 10));
    QTRY_COMPARE(f.navigator->currentRoute().name, QStringLiteral("/preview/photo/gallery"));
    const auto list = f.navigator->currentRoute().arguments.value<NasFileList>();
    // Three hits match, but 海边笔记 3.txt is not a photo and is left out. The tapped row 0 is 海边
    // 1.jpg, so the gallery starts at index 0, with 海边 2.jpg after it at index 1.
    QCOMPARE(list.files.size(), 2);
    QCOMPARE(list.index, 0);
    QCOMPARE(list.files.at(1).intactPath(), std::optional<QString>(QStringLiteral("/资料/旅行/海边 2.jpg")));
}

void TestFileFindPage::jumpToFolderHighlightsTheHit()
{
    FindPageFixture f;
    f.seed();
    FileFindPage *page = f.open(QStringLiteral("/资料"));
    QVERIFY(page);
    FindPageFixture::typeAndSubmit(page, QStringLiteral("海边"));
    QTRY_COMPARE(page->controller()->state(), FindState::success);
    QTRY_VERIFY(page->listView()->isVisible());
    // Counted before leaving the page, so that the check after the return can ask for exactly one
    // more search.
    const int searches = f.fx.disk.methodLog().count(QStringLiteral("capacity.nas.cloud.volume.find"));
    // Row 1 is 海边 2.jpg in 旅行. The click goes to the location text and not to the row, so it opens
    // the folder instead of the photo.
    click(page->listView()->viewport(), page->locationRect(1).center());
    FileListPage *folder = nullptr;
    QTRY_VERIFY((folder = qobject_cast<FileListPage *>(f.navigator->currentWidget())));
    QCOMPARE(folder->vmodel()->directory(), std::optional<QString>(QStringLiteral("/资料/旅行")));
    // The spy must be attached before the folder page reports the hit, so it is set up as soon as
    // that page is there. The signal's first argument is the hit's row in the folder listing.
    QSignalSpy found(folder->blink(), &FindItemBlinkMx::found);
    // The folder has to be listed before the hit can be found in it, so this wait is given 20
    // seconds instead of the usual 5.
    QTRY_COMPARE_WITH_TIMEOUT(found.size(), 1, 20000);
    QCOMPARE(folder->vmodel()->getItem(found.first().first().toInt())->name,
             std::optional<QString>(QStringLiteral("海边 2.jpg")));
    // Back on the search page the search runs again.
    f.navigator->pop();
    QTRY_COMPARE(f.fx.disk.methodLog().count(QStringLiteral("capacity.nas.cloud.volume.find")), searches + 1);
    QTRY_COMPARE(page->controller()->state(), FindState::success);
}

void TestFileFindPage::sharedSpaceHitsOpenTheSharedSpace()
{
    FindPageFixture f;
    AreaConfig features;
    features.featureList = QStringList{QStringLiteral("share_space")};
    // Set after the fixture, whose constructor empties the config, and before the page opens.
    AreaLbsManager::instance().config = features;
    // Gives two hits: this photo by its own name, and below it the folder 海边合集, whose file a.txt
    // does not match.
    f.fx.write(QStringLiteral("/homeshare/家庭相册/海边 9.jpg"), "data");
    f.fx.write(QStringLiteral("/homeshare/家庭相册/海边合集/a.txt"), "x");
    FileFindPage *page = f.open(QStringLiteral("/homeshare"));
    QVERIFY(page);
    FindPageFixture::typeAndSubmit(page, QStringLiteral("海边"));
    QTRY_COMPARE(page->controller()->state(), FindState::success);
    QTRY_VERIFY(page->listView()->isVisible());
    // Looks at the current page anew on each call, so the same helper serves to wait for the
    // shared space page to appear and, negated, to go away.
    const auto sharedPage = [&f]() -> PublicSpaceChildPage * {
        QWidget *top = f.navigator->currentWidget();
        auto *shared = qobject_cast<PublicSpaceChildPage *>(top);
        return shared ? shared : (top ? top->findChild<PublicSpaceChildPage *>() : nullptr);
    };

    // The location opens the shared space's own page at the hit's folder, with the hit found there.
    const int photo = int(names(page).indexOf(QStringLiteral("海边 9.jpg")));
    QVERIFY(photo >= 0);
    click(page->listView()->viewport(), page->locationRect(photo).center());
    PublicSpaceChildPage *shared = nullptr;
    QTRY_VERIFY((shared = sharedPage()));
    QCOMPARE(shared->baseVModel()->directory(), std::optional<QString>(QStringLiteral("/homeshare/家庭相册")));
    QSignalSpy found(shared->blink(), &FindItemBlinkMx::found);
    QTRY_COMPARE_WITH_TIMEOUT(found.size(), 1, 20000);
    f.navigator->pop();
    QTRY_VERIFY(!sharedPage());
    QTRY_COMPARE(page->controller()->state(), FindState::success);

    // A folder hit opens there too.
    const int folder = int(names(page).indexOf(QStringLiteral("海边合集")));
    QVERIFY(folder >= 0);
    FindPageFixture::tap(page, folder);
    QTRY_VERIFY((shared = sharedPage()));
    // For a folder hit the page opens at the hit itself, where the location of the photo above
    // opened the folder around it.
    QCOMPARE(shared->baseVModel()->directory(), std::optional<QString>(QStringLiteral("/homeshare/家庭相册/海边合集")));
    f.navigator->pop();
    QTRY_VERIFY(!sharedPage());
    QTRY_COMPARE(page->controller()->state(), FindState::success);

    // A folder gone meanwhile is opened where it was and never made again.
    QVERIFY(QDir(f.fx.local(QStringLiteral("/homeshare/家庭相册"))).removeRecursively());
    const int again = int(names(page).indexOf(QStringLiteral("海边 9.jpg")));
    QVERIFY(again >= 0);
    click(page->listView()->viewport(), page->locationRect(again).center());
    QTRY_VERIFY(sharedPage());
    // The log covers the whole case, so this also rules out a create request on either of the
    // earlier visits. The check on disk below it would catch a folder made in some other way.
    QVERIFY(!f.fx.disk.methodLog().contains(QStringLiteral("capacity.nas.cloud.file.dir.create")));
    QVERIFY(!QFileInfo::exists(f.fx.local(QStringLiteral("/homeshare/家庭相册"))));
}

void TestFileFindPage::selectionActions()
{
    FindPageFixture f;
    f.seed();
    FileFindPage *page = f.open(QStringLiteral("/资料"));
    QVERIFY(page);
    page->setLongPressMs(100);
    FindPageFixture::typeAndSubmit(page, QStringLiteral("海边"));
    QTRY_COMPARE(page->controller()->state(), FindState::success);
    QTRY_VERIFY(page->listView()->isVisible());
    QListView *view = page->listView();
    // Reads the text property by name, so it does not depend on the label's class. Without a
    // selection bar it gives an empty string.
    const auto title = [] {
        QWidget *label = find(QStringLiteral("selectionTitle"));
        return label ? label->property("text").toString() : QString();
    };
    // The bar's entries in order (classify, download, move, rename, delete): 1 usable, 0 dimmed.
    const auto entries = [] {
        // An entry that is not on screen adds a dash, so a missing button can be told from a
        // dimmed one and cannot pass as either.
        QString out;
        for (const char *name : {"bottomClassify", "bottomDownload", "bottomMove", "bottomRename", "bottomDelete"}) {
            auto *item = qobject_cast<IconStateWidget *>(find(QString::fromLatin1(name)));
            out += !item ? QLatin1Char('-') : item->isItemEnabled() ? QLatin1Char('1') : QLatin1Char('0');
        }
        return out;
    };
    const auto longPress = [&](int row) {
        const QPoint at = FindPageFixture::rowRect(page, row).center();
        QTest::mousePress(view->viewport(), Qt::LeftButton, {}, at);
        const bool entered = QTest::qWaitFor([page] { return page->controller()->selectMode(); });
        QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, at);
        return entered;
    };
    const auto tap = [&](int row) {
        click(view->viewport(), FindPageFixture::rowRect(page, row).topLeft() + QPoint(20, 10));
    };

    QVERIFY(longPress(0));
    QTRY_COMPARE(title(), QStringLiteral("选择了1个文件"));
    QVERIFY(!find(QStringLiteral("findAppBar")));
    QCOMPARE(entries(), QStringLiteral("11111"));
    tap(2);  // the text file: no classify
    QTRY_COMPARE(title(), QStringLiteral("选择了2个文件"));
    // Reads in the order above: classify off because of the text file, download and move on,
    // rename off because two files are selected, delete on.
    QCOMPARE(entries(), QStringLiteral("01101"));
    // In select mode a tap on the location selects the row.
    click(view->viewport(), page->locationRect(1).center());
    QTRY_COMPARE(title(), QStringLiteral("选择了3个文件"));
    QTRY_COMPARE(find(QStringLiteral("findBottomBar"))->height(), 70);
    save(f.window.get(), QStringLiteral("file_find_select_mode"));
    // All three hits are already selected, so this click clears the selection. The title then
    // names no count, but select mode goes on: the next tap selects a row instead of opening it.
    click(find(QStringLiteral("selectAllButton")));
    QTRY_COMPARE(title(), QStringLiteral("选择文件"));

    // Rename through the bar: the search runs again and shows the new name.
    tap(2);
    // The text file alone: rename is usable again with a single selection, while classify stays
    // dimmed.
    QTRY_COMPARE(entries(), QStringLiteral("01111"));
    click(find(QStringLiteral("bottomRename")));
    QLineEdit *field = nullptr;
    QTRY_VERIFY((field = qobject_cast<QLineEdit *>(find(QStringLiteral("inputField")))));
    QTRY_VERIFY(DialogRoute::top(f.window.get()) && DialogRoute::top(f.window.get())->progress() >= 1.0);
    field->selectAll();
    field->insert(QStringLiteral("海边日记.txt"));
    click(find(QStringLiteral("inputConfirm")));
    QTRY_COMPARE(CommonToast::lastMessage(), QStringLiteral("重命名文件成功"));
    QTRY_VERIFY(!page->controller()->selectMode());
    // Both conditions are needed, as the new name must show in a finished search and not in one
    // still running. On failure the message gives the names and the state that were seen.
    QTRY_VERIFY2(
        names(page).contains(QStringLiteral("海边日记.txt")) && page->controller()->state() == FindState::success,
        qPrintable(names(page).join(u',') + findStateText(page->controller()->state())));
    QVERIFY(QFile::exists(f.fx.local(QStringLiteral("/资料/海边日记.txt"))));

    // Delete through the bar, after the prompt.
    const int row = int(names(page).indexOf(QStringLiteral("海边 1.jpg")));
    QVERIFY(longPress(row));
    QTRY_COMPARE(title(), QStringLiteral("选择了1个文件"));
    click(find(QStringLiteral("bottomDelete")));
    QWidget *confirm = nullptr;
    QTRY_VERIFY((confirm = find(QStringLiteral("promptConfirm"))));
    click(confirm);
    QTRY_COMPARE(CommonToast::lastMessage(), QStringLiteral("删除文件成功"));
    QVERIFY(!QFile::exists(f.fx.local(QStringLiteral("/资料/海边 1.jpg"))));
    QTRY_VERIFY(!page->controller()->selectMode());
    // Of the three hits, 海边 2.jpg and the renamed 海边日记.txt remain.
    QTRY_COMPARE(page->controller()->count(), 2);
    // The next step presses on the list, so the loading cover has to be gone first.
    QTRY_VERIFY(!CustomLoading::isShow());

    // The system back in select mode leaves select mode and keeps the page.
    QVERIFY(longPress(0));
    // waitFor() runs the event loop until the coroutine is done. The result false means that the
    // page used the back itself and is not to be closed.
    QVERIFY(!QCoro::waitFor(page->handleWindowPop()));
    QTRY_VERIFY(!page->controller()->selectMode());
    QTRY_VERIFY(find(QStringLiteral("findAppBar")));
}

void TestFileFindPage::openHit_data()
{
    QTest::addColumn<QString>("keyword");
    QTest::addColumn<QString>("route");
    QTest::addColumn<QString>("path");  // the folder the folder page shows, or the file the route gets
    QTest::addColumn<bool>("folder");
    QTest::addColumn<QString>("listing");  // how the listing of the hit's parent fares
    // A folder hit comes in the same members as a file hit; the NAS tells which it is.
    QTest::newRow("folder hit opens the folder") << "旅行"
                                                 << "/filelist"
                                                 << "/资料/旅行" << true << "late";
    QTest::newRow("file no viewer opens") << "说明"
                                          << "/file/ietm/error"
                                          << "/资料/说明.abc" << false << "late";
    // The listing cannot tell: the hit is asked about alone.
    QTest::newRow("folder past its parent's listed rows") << "旅行档案"
                                                          << "/filelist"
                                                          << "/资料/zz 旅行档案" << true << "too long";
    QTest::newRow("folder whose parent's listing stalls") << "旅行"
                                                          << "/filelist"
                                                          << "/资料/旅行" << true << "stalls";
    QTest::newRow("file past its parent's listed rows") << "说明"
                                                        << "/file/ietm/error"
                                                        << "/资料/说明.abc" << false << "too long";
}

// Follows one hit whose kind is not known at first: it is listed as a file, then corrected in
// place, then selected, and at last opened. Only what the NAS tells later decides how it is drawn
// and where the tap leads.
void TestFileFindPage::openHit()
{
    QFETCH(QString, keyword);
    QFETCH(QString, route);
    QFETCH(QString, path);
    QFETCH(bool, folder);
    QFETCH(QString, listing);
    // Built before the guard below, so it is destroyed after it: the database is closed while its
    // folder still exists.
    FindPageFixture f;
    // The page of a file no viewer opens lists it for download in this case's folder.
    const auto closeDb = qScopeGuard([] { FileTransferDatabase::closeDatabase(); });
    f.seed();
    f.fx.write(QStringLiteral("/资料/说明.abc"), "data");
    testsupport::FakeNasDisk::Fault fault;
    if (listing == QLatin1String("late")) {
        // The folder listing that tells the hit's kind answers late: the hit is listed before it.
        fault.delayMs = 400;
    } else if (listing == QLatin1String("stalls")) {
        fault.hang = true;
    } else {
        // More entries than a kind listing asks for, the hit among those it leaves out.
        for (int i = 0; i < FileFindController::kKindListingRows; ++i)
            f.fx.write(QStringLiteral("/资料/a%1.txt").arg(i, 4, 10, QLatin1Char('0')), "x");
        // Writing the file also makes the folder around it. The file's name does not hold the
        // keyword, so it adds no hit, and it gives the opened folder page something to show.
        f.fx.write(QStringLiteral("/资料/zz 旅行档案/行程.txt"), "data");
        fault.delayMs = 1;
    }
    f.fx.disk.addFault(QStringLiteral("capacity.nas.cloud.file.list"), fault);
    FileFindPage *page = f.open(QStringLiteral("/资料"));
    QVERIFY(page);
    // A stalled listing is given up well before a test's patience ends; a listing that answers,
    // however slowly the machine runs it, is never raced against that short time.
    if (listing == QLatin1String("stalls"))
        page->controller()->setKindTimeoutMs(500);
    QAbstractItemModel *rows = page->listView()->model();
    QSignalSpy rowChanges(rows, &QAbstractItemModel::dataChanged);
    FindPageFixture::typeAndSubmit(page, keyword);
    QTRY_COMPARE(page->controller()->state(), FindState::success);
    QTRY_VERIFY(page->listView()->isVisible());
    QCOMPARE(page->controller()->count(), 1);
    QCOMPARE(rows->rowCount(), 1);
    // Until the listing has answered, the hit passes for a file, even when it is a folder.
    QCOMPARE(rows->index(0, 0).data(FileFindRows::IsFolderRole).toBool(), false);
    QVERIFY(page->listingPending());
    // Drops what the search itself reported, so the spy holds only changes caused by the kind.
    rowChanges.clear();
    QTRY_VERIFY(!page->listingPending());
    // The kind reaches the row alone, in place.
    QCOMPARE(rows->index(0, 0).data(FileFindRows::IsFolderRole).toBool(), folder);
    // A file hit was already drawn as a file, so nothing is reported for it. A folder gives one
    // change from row 0 to row 0 that names only IsFolderRole, which shows that the list is not
    // rebuilt.
    QCOMPARE(rowChanges.size(), folder ? 1 : 0);
    if (folder) {
        QCOMPARE(rowChanges.first().at(0).toModelIndex().row(), 0);
        QCOMPARE(rowChanges.first().at(1).toModelIndex().row(), 0);
        QCOMPARE(rowChanges.first().at(2).value<QList<int>>(), QList<int>{FileFindRows::IsFolderRole});
    }
    // A copy, so it stays valid when a later search replaces the results.
    const FileResult hit = page->controller()->results().first().item;
    QCOMPARE(hit.intactFilePath(), std::optional<QString>(path));
    QVERIFY(hit.filesize && hit.filetime && hit.timeaxis);
    // A folder hit is drawn as a folder (no size) and offers what a selected folder does: no download.
    QCOMPARE(hit.isFolder, folder);
    QCOMPARE(hit.toNasFile().formatSize().has_value(), !folder);
    QVERIFY(FindPageFixture::longPress(page, 0));
    auto *download = qobject_cast<IconStateWidget *>(find(QStringLiteral("bottomDownload")));
    auto *rename = qobject_cast<IconStateWidget *>(find(QStringLiteral("bottomRename")));
    QVERIFY(download && rename);
    QCOMPARE(download->isItemEnabled(), !folder);
    QVERIFY(rename->isItemEnabled());
    // In select mode a tap would select the row, so the page has to leave it before the hit can be
    // opened.
    page->exitSelectMode();
    QTRY_VERIFY(find(QStringLiteral("findAppBar")));
    const int searches = f.fx.disk.methodLog().count(QStringLiteral("capacity.nas.cloud.volume.find"));

    FindPageFixture::tap(page, 0);
    QTRY_COMPARE(f.navigator->currentRoute().name, route);
    // Inside this branch, folder is the page just opened and hides the bool column of the same
    // name.
    if (auto *folder = qobject_cast<FileListPage *>(f.navigator->currentWidget())) {
        QTRY_COMPARE(folder->vmodel()->directory(), std::optional<QString>(path));
        // Every folder in the table holds at least one file, 海边 2.jpg or 行程.txt, so an empty
        // listing would mean that the wrong folder was read.
        QTRY_VERIFY(folder->vmodel()->count() > 0);
        // Back on the search page the search runs again.
        f.navigator->pop();
        QTRY_COMPARE(f.fx.disk.methodLog().count(QStringLiteral("capacity.nas.cloud.volume.find")), searches + 1);
        QTRY_COMPARE(page->controller()->state(), FindState::success);
    } else {
        QCOMPARE(f.navigator->currentRoute().arguments.value<NasFile>().intactPath(), std::optional<QString>(path));
    }
}

void TestFileFindPage::renameMessages_data()
{
    QTest::addColumn<QString>("hit");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("fault");   // the NAS code the rename is answered with instead
    QTest::addColumn<bool>("goneFirst");  // the file is gone from the NAS before the rename
    QTest::addColumn<QString>("toast");
    QTest::addColumn<bool>("leavesSelectMode");
    QTest::newRow("unchanged name, no request") << "other.txt"
                                                << "other.txt" << QString() << false << "重命名成功" << true;
    // The answer comes from the fault, so the case tests how the page words this code and does not
    // depend on the fake's own check for a taken name.
    QTest::newRow("name taken") << "海边笔记 3.txt"
                                << "other.txt"
                                << "12054" << false << "已有相同名字的文件" << false;
    QTest::newRow("parent folder as the name") << "海边笔记 3.txt"
                                               << ".." << QString() << false << "文件名格式非法，请重新输入" << false;
    // The name is one character repeated 81 times. With no fault in the row, the case also demands
    // that it is turned down before any rename request goes out.
    QTest::newRow("name too long") << "海边笔记 3.txt" << QString(81, QChar(0x540D)) << QString() << false
                                   << "文件名过长，请重新输入" << false;
    QTest::newRow("file gone meanwhile") << "海边笔记 3.txt"
                                         << "新.txt" << QString() << true << "文件不存在，请刷新后重试" << false;
}

void TestFileFindPage::renameMessages()
{
    QFETCH(QString, hit);
    QFETCH(QString, to);
    QFETCH(QString, fault);
    QFETCH(bool, goneFirst);
    QFETCH(QString, toast);
    QFETCH(bool, leavesSelectMode);
    FindPageFixture f;
    f.seed();
    FileFindPage *page = f.open(QStringLiteral("/资料"));
    QVERIFY(page);
    // The first two characters serve as the keyword: "ot" finds other.txt alone, while 海边 finds
    // three hits, from which the wanted one is selected by name.
    FindPageFixture::typeAndSubmit(page, hit.left(2));
    QTRY_COMPARE(page->controller()->state(), FindState::success);
    QTRY_VERIFY(page->listView()->isVisible());
    QVERIFY(FindPageFixture::selectNamed(page, {hit}));
    if (!fault.isEmpty())
        f.fx.disk.addFault(QStringLiteral("capacity.nas.cloud.file.rename"), {fault, QString()});
    const QString local = f.fx.local(QStringLiteral("/资料/") + hit);
    if (goneFirst)
        QVERIFY(QFile::remove(local));
    // Remembers the length of the log, so that the check at the end sees only the requests sent
    // from here on.
    const int requests = f.fx.disk.methodLog().size();
    // Overwrites the last message, so one left from an earlier step or case cannot satisfy the
    // wait below.
    CommonToast::show(QStringLiteral("-"));
    QVERIFY(clickNamed("bottomRename"));
    // A missing file is noticed before the dialog opens: the message comes, no input field appears
    // and the selection stays. The case ends here, since the checks below expect the file to
    // exist.
    if (goneFirst) {
        QTRY_COMPARE(CommonToast::lastMessage(), toast);
        QVERIFY(!find(QStringLiteral("inputField")));
        QVERIFY(page->controller()->selectMode());
        return;
    }
    QLineEdit *field = inputField(f.window.get());
    QVERIFY(field);
    // The dialog starts with the full name, extension included, so the new text has to replace all
    // of it.
    QCOMPARE(field->text(), hit);
    field->selectAll();
    field->insert(to);
    QVERIFY(clickNamed("inputConfirm"));
    QTRY_COMPARE(CommonToast::lastMessage(), toast);
    QTRY_VERIFY(!CustomLoading::isShow());
    QCOMPARE(page->controller()->selectMode(), !leavesSelectMode);
    // Nothing changed on the NAS; the only request sent is the existence check, or the refused rename.
    QVERIFY(QFileInfo::exists(local));
    // A rename request may appear only in the row that has a fault set for it. Every other row has
    // to be settled without one.
    QVERIFY(!f.fx.disk.methodLog().mid(requests).contains(QStringLiteral("capacity.nas.cloud.file.rename")) ||
            !fault.isEmpty());
}

void TestFileFindPage::deleteMessages_data()
{
    QTest::addColumn<QStringList>("selected");
    QTest::addColumn<QString>("fault");  // the NAS code the deletes are answered with
    // With two files selected, 1 refuses one delete and lets the other through, while -1 refuses
    // both.
    QTest::addColumn<int>("faultTimes");
    QTest::addColumn<QString>("toast");
    QTest::addColumn<int>("deleted");
    const QStringList two{QStringLiteral("海边 1.jpg"), QStringLiteral("海边 2.jpg")};
    QTest::newRow("several deleted") << two << QString() << 0 << "批量删除文件成功" << 2;
    QTest::newRow("some deleted") << two << "12099" << 1 << "部分文件删除失败，请稍后再试" << 1;
    QTest::newRow("none deleted") << two << "12099" << -1 << "删除文件失败，请稍后再试" << 0;
    // When all deletes fail for the same network reason, the message names that reason instead of
    // the general failure in the row above.
    QTest::newRow("all timed out") << two << "-5" << -1 << "哎呀卡了，重试一下吧" << 0;
    QTest::newRow("all offline") << two << "-6" << -1 << "网络连接失败" << 0;
}

void TestFileFindPage::deleteMessages()
{
    QFETCH(QStringList, selected);
    QFETCH(QString, fault);
    QFETCH(int, faultTimes);
    QFETCH(QString, toast);
    QFETCH(int, deleted);
    FindPageFixture f;
    f.seed();
    FileFindPage *page = f.open(QStringLiteral("/资料"));
    QVERIFY(page);
    FindPageFixture::typeAndSubmit(page, QStringLiteral("海边"));
    QTRY_COMPARE(page->controller()->state(), FindState::success);
    QTRY_VERIFY(page->listView()->isVisible());
    QVERIFY(FindPageFixture::selectNamed(page, selected));
    // The paths are noted before the delete, because the selection is gone once select mode ends.
    QStringList paths;
    for (const auto &entry : page->controller()->selectResults())
        paths << entry.item.intactFilePath().value_or(QString());
    // An empty code leaves the NAS to answer the deletes normally, which is the row where both
    // files go.
    if (!fault.isEmpty()) {
        testsupport::FakeNasDisk::Fault answer;
        answer.errorCode = fault;
        answer.times = faultTimes;
        f.fx.disk.addFault(QStringLiteral("capacity.nas.cloud.file.delete"), answer);
    }
    QVERIFY(clickNamed("bottomDelete"));
    QWidget *confirm = nullptr;
    QTRY_VERIFY((confirm = find(QStringLiteral("promptConfirm"))));
    click(confirm);
    QTRY_COMPARE(CommonToast::lastMessage(), toast);
    QTRY_VERIFY(!page->controller()->selectMode());
    QTRY_VERIFY(!CustomLoading::isShow());
    int gone = 0;
    // Counts the selected files that are gone from the disk itself, so a message that claims more
    // than was done does not pass.
    for (const QString &path : paths) gone += QFileInfo::exists(f.fx.local(path)) ? 0 : 1;
    QCOMPARE(gone, deleted);
    // The list shows what is left on the NAS.
    QTRY_COMPARE(page->controller()->count(), 3 - deleted);
}

void TestFileFindPage::downloadAndMove()
{
    FindPageFixture f;
    // The only case that asks for the session, because its downloads need the signed-in user's
    // managers.
    f.session.get();
    f.seed();
    // The target folder must exist before the picker lists the root, since the case chooses it
    // there by name.
    QDir().mkpath(f.fx.local(QStringLiteral("/目标")));
    FileHttpClient::installSizeMd5Source();
    // A database an earlier case opened lies in that case's folder.
    FileTransferDatabase::closeDatabase();
    // Declared after the fixture, so it runs first on every way out of the case, a failed check
    // included, while the folder that holds the database is still there.
    const auto closeDb = qScopeGuard([] {
        FileTransferDatabase::closeDatabase();
        // The connection closes once its queued statements have run, then the database goes with
        // its deferred delete; both before the folder goes.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    });
    FileFindPage *page = f.open(QStringLiteral("/资料"));
    QVERIFY(page);
    // These settings cut the waits before the download message and around the move, so the case
    // does not spend its time on them.
    page->selector()->setDownloadToastDelayMs(10);
    page->controller()->setMovePausesMs(0, 0);
    FindPageFixture::typeAndSubmit(page, QStringLiteral("海边"));
    QTRY_COMPARE(page->controller()->state(), FindState::success);
    QTRY_VERIFY(page->listView()->isVisible());

    // Download of a file that is not a photo: into the download list, then the message.
    QVERIFY(FindPageFixture::selectNamed(page, {QStringLiteral("海边笔记 3.txt")}));
    QVERIFY(clickNamed("bottomDownload"));
    // The database path comes from the signed-in user's number, made fit for a file name, so it
    // has to be worked out after the session is set up.
    const QString db = FileTransferDatabase::pathForKey(FileTransferDatabase::safeKey(f.fx.op.mobile()));
    // The equality shows more than that the file was added: its path is the only row in the list.
    QTRY_COMPARE_WITH_TIMEOUT(sqliteTool(db, QStringLiteral("select remote_file_path from download_files")),
                              QStringLiteral("/资料/海边笔记 3.txt"), 20000);
    QTRY_VERIFY(!page->controller()->selectMode());
    QTRY_COMPARE(CommonToast::lastMessage(), QStringLiteral("已加入下载列表"));

    // Photos only: the sheet asks where to; the default folder takes them.
    QVERIFY(FindPageFixture::selectNamed(page, {QStringLiteral("海边 1.jpg")}));
    // The first download left the very message that this one is to bring, so without the reset the
    // check at the end would pass at once.
    CommonToast::show(QStringLiteral("-"));
    QVERIFY(clickNamed("bottomDownload"));
    QWidget *title = nullptr;
    QTRY_VERIFY((title = find(QStringLiteral("imageTargetTitle"))));
    QCOMPARE(title->property("text").toString(), QStringLiteral("选中文件为图片，您可做以下操作："));
    QVERIFY(clickNamed("downloadDefaultOption"));
    // The text file's row is still in the table, so the photo's path is looked for within the
    // output instead of being compared with all of it.
    QTRY_VERIFY_WITH_TIMEOUT(sqliteTool(db, QStringLiteral("select remote_file_path from download_files"))
                                 .contains(QStringLiteral("/资料/海边 1.jpg")),
                             20000);
    QTRY_VERIFY(!page->controller()->selectMode());
    QTRY_COMPARE(CommonToast::lastMessage(), QStringLiteral("已加入下载列表"));

    // Move through the folder picker: the file moves on the NAS and the hit shows its new folder.
    QVERIFY(FindPageFixture::selectNamed(page, {QStringLiteral("海边 1.jpg")}));
    QVERIFY(clickNamed("bottomMove"));
    FileSelectPage *picker = nullptr;
    QTRY_VERIFY((picker = qobject_cast<FileSelectPage *>(f.navigator->currentWidget())));
    FileSelectNotifier *vm = picker->viewModel();
    // Gives the row of a name in the picker's current folder, or -1 while it is not listed, so
    // that it can be polled.
    const auto row = [vm](const QString &name) {
        for (int i = 0; i < vm->count(); ++i)
            if (vm->getItem(i).item.name == name)
                return i;
        return -1;
    };
    QTRY_VERIFY(row(QStringLiteral("目标")) >= 0 && !CustomLoading::isShow());
    QListView *list = picker->refreshWidget()->listView();
    const QRect target = list->visualRect(list->model()->index(row(QStringLiteral("目标")), 0));
    // The click opens the folder instead of ticking it. The move goes to the folder the picker
    // stands in, so its directory has to be /目标 before the confirm button is pressed.
    click(list->viewport(), QPoint(target.left() + 80, target.center().y()));
    QTRY_COMPARE(vm->directory(), std::optional<QString>(QStringLiteral("/目标")));
    QTRY_VERIFY(!CustomLoading::isShow());
    auto *confirm = picker->findChild<QPushButton *>(QStringLiteral("selectConfirmButton"));
    QVERIFY(confirm);
    // The picker may be deleted as it closes. A QPointer turns null then, where the plain pointer
    // would be left dangling in the wait below.
    QPointer<FileSelectPage> closing(picker);
    click(confirm);
    QTRY_VERIFY(!closing || f.navigator->currentWidget() != closing);
    // The file must be at the target and gone from its old folder; the first check alone would
    // also accept a copy.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(f.fx.local(QStringLiteral("/目标/海边 1.jpg"))), 20000);
    QVERIFY(!QFileInfo::exists(f.fx.local(QStringLiteral("/资料/海边 1.jpg"))));
    QTRY_VERIFY(!page->controller()->selectMode());
    // Looks through all hits for the new path, because the place of the moved file in the list is
    // not part of what is tested.
    QTRY_VERIFY(
        std::any_of(page->controller()->results().cbegin(), page->controller()->results().cend(),
                    [](const auto &e) { return e.item.intactFilePath() == QStringLiteral("/目标/海边 1.jpg"); }));
}

// Supplies main() with an application object for the widgets. The test class is declared in this
// source file, so its moc output has to be included below.
QTEST_MAIN(TestFileFindPage)
#include "tst_file_find_page.moc"
