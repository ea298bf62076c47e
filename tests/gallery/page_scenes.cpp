// The module's folder page and transfer page over the fake operator on loopback, in the states a
// user meets: select mode in a sub-folder, the footer at the end of a long folder (release to
// load, loading, failed, nothing more), the scroll indicator, and the empty transfer lists.

#include "tests/support/test_session.h"
#include "tests/filelist/nas_fixture.h"
#include "tests/gallery/gallery_scene.h"

#include <auth/internal/page/account_verification_page.h>
#include <auth/page/sub_account_create_widget.h>
#include <filelist/internal/page/file_list_page.h>
#include <filelist/internal/page/file_refresh_list.h>
#include <filelist/internal/page/mixin/file_item_build_mx.h>
#include <find/file_find_page.h>
#include <find/internal/file_find_text_search_widget.h>
#include <find_data/file_find_controller.h>
#include <login/repository/area_lbs_manager.h>
#include <login/repository/auth_repository.h>
#include <main/internal/route/app_pages.h>
#include <vmodel/file_list_vmodel.h>
#include <widget/global.h>
#include <widget/loading/custom_loading.h>
#include <widget/refresh/pull_to_refresh_view.h>

#include <QLineEdit>

#include <kit/navigator.h>

#include <QApplication>
#include <QKeyEvent>
#include <QListView>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTest>

#include <memory>

namespace {

// Puts demo files into a fake NAS folder, opens the module's pages on them and drives these with
// synthetic input until the wanted state is on screen. The folder, search and transfer scenes keep
// a PageWorld in g_world from the build callback until endWorld, while the activation and
// sub-account scenes place their page straight in the window. Order matters within a scene: files
// are written before the folder is opened, the listing has to settle before rows are looked up or
// dragged, and faults are added after that first listing so that they strike the next request.
const QString kList = QStringLiteral("capacity.nas.cloud.file.list");

// The fake operator signed in, the module's navigator with its route table filling the window.
struct PageWorld
{
    // Constructed before the session and destroyed after it, so the session never outlives the
    // fake operator it talks to.
    NasFixture fx;
    // Signed in once a scene shows what a session holds (the transfer lists).
    nastest::TestSession session;
    kit::Navigator *navigator = nullptr;

    explicit PageWorld(QWidget *window)
    {
        // The area manager is process-wide. A fresh config and a fixed area number keep values
        // from an earlier scene out of this one.
        AreaLbsManager::instance().config = AreaConfig{};
        AreaLbsManager::instance().areaNo = QStringLiteral("310000");
        navigator = new kit::Navigator(window);
        navigator->setGeometry(window->rect());
        navigator->setRoutes(AppPages::routes());
        Global::navigatorKey().attach(navigator);
        // A blank page at the bottom of the stack, so the page a scene opens is pushed on top of
        // another and is not the first one.
        navigator->push(new QWidget, QStringLiteral("/start"));
        navigator->show();
    }

    // The pages are deleted before the session ends, so none of them is left running on an ended
    // session. end() is also reached by worlds whose scene never called session.get().
    ~PageWorld()
    {
        CustomLoading::dismiss();
        delete navigator;
        session.end();
    }

    // Creates the folder with its parents, then its entries. A name ending in a slash becomes a
    // sub-folder, as "旧资料/" does; another name becomes a file holding the four bytes "demo".
    // Folders that already exist are left as they are.
    void files(const QString &folder, const QStringList &names) const
    {
        QDir().mkpath(fx.local(folder));
        for (const QString &name : names) {
            if (name.endsWith(QLatin1Char('/')))
                QDir().mkpath(fx.local(folder + QLatin1Char('/') + name));
            else
                fx.write(folder + QLatin1Char('/') + name, "demo");
        }
    }

    // Pushes the folder page and waits up to 20 seconds for it to come to rest. Returns null if
    // another kind of page is on top or the time runs out, so callers check before touching rows.
    FileListPage *open(const QString &folder) const
    {
        navigator->pushNamed(QStringLiteral("/filelist"), QVariantMap{{QStringLiteral("initRootPath"), folder}});
        auto *page = qobject_cast<FileListPage *>(navigator->currentWidget());
        if (!page || !QTest::qWaitFor([page] { return settled(page); }, 20000))
            return nullptr;
        return page;
    }

    // The page is at rest when the first listing has been shown, no further listing is under way,
    // no thumbnail is outstanding and the loading overlay is gone. A property not yet set reads as
    // false, so a page that has just been created does not count as settled.
    static bool settled(FileListPage *page)
    {
        return page->property("firstListingShown").toBool() && !page->refreshList()->listingPending() &&
               page->thumbnailsPending() == 0 && !CustomLoading::isShow();
    }

    // Index of the first row with exactly this name, or -1 if there is none. It sees just the rows
    // loaded into the model so far.
    static int rowOf(FileListPage *page, const QString &name)
    {
        for (int i = 0; i < page->vmodel()->count(); ++i)
            if (page->vmodel()->getItem(i)->name == name)
                return i;
        return -1;
    }
};

// Lives from a scene's build to its teardown.
std::unique_ptr<PageWorld> g_world;

// Teardown for the scenes that build a PageWorld; harmless when the world was never made.
void endWorld()
{
    g_world.reset();
}

// Drags vertically in small moves, as a finger does, instead of one jump. The distance is split
// into steps of about 10 px, at least two: -100 gives ten moves of -10, -600 gives sixty. The
// caller sends the press before and the release after.
void moveFinger(QWidget *viewport, QPoint from, int dy)
{
    const int steps = std::max(2, std::abs(dy) / 10);
    for (int i = 1; i <= steps; ++i) {
        // The product is divided as integers, so a middle step may be cut short by a fraction of a
        // pixel, but at i == steps the offset is exactly dy.
        const QPointF at = from + QPointF(0, dy * i / steps);
        // A move names no button of its own; the left button is passed as held, which makes it a
        // drag and not a hover.
        QMouseEvent move(QEvent::MouseMove, at, viewport->mapToGlobal(at), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(viewport, &move);
    }
}

// The folder of many files scrolled to its end, a finger pulling 100 px past it and held there.
FileListPage *pulledPastTheEnd(QWidget *window, int files)
{
    g_world = std::make_unique<PageWorld>(window);
    QStringList names;
    // Four digits with leading zeros, file_0001 up to file_1000, so that sorting by name gives the
    // numeric order.
    for (int i = 1; i <= files; ++i) names << QStringLiteral("file_%1.txt").arg(i, 4, 10, QLatin1Char('0'));
    g_world->files(QStringLiteral("/千个小文件"), names);
    FileListPage *page = g_world->open(QStringLiteral("/千个小文件"));
    if (!page)
        return nullptr;
    QListView *view = page->items()->listView();
    // The view must already stand at its end, so that the drag pulls past the last row instead of
    // scrolling towards it.
    view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
    // Starts 60 px above the bottom edge. The pull of 100 px upwards then ends 160 px above it,
    // the point where release() lets go.
    const QPoint from(view->viewport()->width() / 2, view->viewport()->height() - 60);
    // Not released here: the footer scenes either leave the finger down or call release()
    // themselves.
    QTest::mousePress(view->viewport(), Qt::LeftButton, {}, from);
    moveFinger(view->viewport(), from, -100);
    return page;
}

// The search page over a folder of mixed names, the keyword typed and submitted.
FileFindPage *searched(QWidget *window, const QString &key)
{
    g_world = std::make_unique<PageWorld>(window);
    // Six of the seven names contain the keyword 相册 and other.txt does not, so a result list shows
    // that filtering took place. Spaces, an emoji, a percent sign and a hash cover names that are
    // awkward to encode or draw.
    g_world->files(QStringLiteral("/资料"),
                   {QStringLiteral("家庭相册 2023.jpg"), QStringLiteral("相册封面.png"),
                    QStringLiteral("旅行相册 😀.jpg"), QStringLiteral("相册说明 50%.txt"),
                    QStringLiteral("相册 #2 目录.pdf"), QStringLiteral("other.txt"), QStringLiteral("相册 旧照/")});
    // Two more names with the keyword, one level below the folder being searched.
    g_world->files(QStringLiteral("/资料/2024 夏天"),
                   {QStringLiteral("海边相册 01.jpg"), QStringLiteral("Album 相册.mov")});
    g_world->navigator->pushNamed(QStringLiteral("/file/find"),
                                  QVariantMap{{QStringLiteral("directory"), QStringLiteral("/资料")}});
    QWidget *top = g_world->navigator->currentWidget();
    // The search page sits inside the widget the route pushed, so it is looked up among that
    // widget's descendants.
    auto *page = top ? top->findChild<FileFindPage *>() : nullptr;
    if (!page)
        return nullptr;
    // One key event carries the whole keyword as its text. QTest::keyClicks turns characters into
    // Latin-1, which Chinese text would not survive.
    QKeyEvent typed(QEvent::KeyPress, 0, Qt::NoModifier, key);
    QApplication::sendEvent(page->searchBox()->input(), &typed);
    QTest::keyClick(page->searchBox()->input(), Qt::Key_Return);
    (void)QTest::qWaitFor(
        [page] { return page->controller()->state() != FindState::loading && !CustomLoading::isShow(); }, 20000);
    // Returned even when the wait above ran out; null means that the page was not found, not that
    // the search failed.
    return page;
}

// Lifts the finger where pulledPastTheEnd left it, 160 px above the bottom edge, so the release
// adds no movement to the pull.
void release(FileListPage *page)
{
    QWidget *viewport = page->items()->listView()->viewport();
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, QPoint(viewport->width() / 2, viewport->height() - 160));
}

}  // namespace

QList<Scene> pageScenes()
{
    QList<Scene> list;
    list.append({QStringLiteral("file_list_select_mode"),
                 [](QWidget *window) {
                     g_world = std::make_unique<PageWorld>(window);
                     g_world->files(QStringLiteral("/文档"),
                                    {QStringLiteral("旧资料/"), QStringLiteral("笔记 1.txt"),
                                     QStringLiteral("年度报告 2024.pdf"), QStringLiteral("shopping list.txt")});
                     FileListPage *page = g_world->open(QStringLiteral("/"));
                     if (!page)
                         return;
                     // Into the sub-folder, then a long press and a second row, as a finger does.
                     page->items()->tapRow(PageWorld::rowOf(page, QStringLiteral("文档")));
                     (void)QTest::qWaitFor([page] {
                         // Both conditions are needed. Right after the tap the page may still look
                         // settled with the root folder's listing, and the rows of 文档 are not
                         // there yet.
                         return page->vmodel()->directory() == QStringLiteral("/文档") && PageWorld::settled(page);
                     });
                     // Holding the result in a variable keeps it alive until the callback ends,
                     // through the wait for select mode below.
                     auto running = page->items()->longPressRow(PageWorld::rowOf(page, QStringLiteral("笔记 1.txt")));
                     (void)QTest::qWaitFor([page] { return page->vmodel()->selectMode(); });
                     // Tapped once select mode is on, so that the tap picks a second row; earlier
                     // it would be an ordinary tap on a file.
                     page->items()->tapRow(PageWorld::rowOf(page, QStringLiteral("年度报告 2024.pdf")));
                 },
                 450, false, endWorld});
    // The finger stays down after the pull, which keeps the footer asking for a release while the
    // scene is shown.
    list.append({QStringLiteral("file_list_footer_release"), [](QWidget *window) { pulledPastTheEnd(window, 1000); },
                 300, false, endWorld});
    list.append({QStringLiteral("file_list_footer_loading"),
                 [](QWidget *window) {
                     FileListPage *page = pulledPastTheEnd(window, 1000);
                     if (!page)
                         return;
                     testsupport::FakeNasDisk::Fault hang;
                     hang.hang = true;
                     // Added after open() has finished its listing, so the request sent by the
                     // release is the one that hangs. Added any earlier, it would hold up open()
                     // itself until its 20 seconds were over.
                     g_world->fx.disk.addFault(kList, hang);
                     release(page);
                 },
                 300, false, endWorld});
    list.append({QStringLiteral("file_list_footer_failed"),
                 [](QWidget *window) {
                     FileListPage *page = pulledPastTheEnd(window, 1000);
                     if (!page)
                         return;
                     testsupport::FakeNasDisk::Fault fault;
                     fault.errorCode = QStringLiteral("12000");
                     fault.errorMsg = QStringLiteral("失败");
                     // As in the loading scene, the fault comes between the pull and the release,
                     // so the first listing succeeds and the next one fails.
                     g_world->fx.disk.addFault(kList, fault);
                     release(page);
                     (void)QTest::qWaitFor([page] { return !page->refreshList()->pullView()->loading(); });
                 },
                 100, false, endWorld});
    // The same pull over 40 files instead of 1000, few enough for the footer to say that nothing
    // more is coming.
    list.append({QStringLiteral("file_list_footer_nomore"), [](QWidget *window) { pulledPastTheEnd(window, 40); }, 300,
                 false, endWorld});
    list.append({QStringLiteral("file_list_scroll_indicator"),
                 [](QWidget *window) {
                     g_world = std::make_unique<PageWorld>(window);
                     QStringList names;
                     for (int i = 1; i <= 60; ++i) names << QStringLiteral("照片 %1.txt").arg(i);
                     g_world->files(QStringLiteral("/照片"), names);
                     FileListPage *page = g_world->open(QStringLiteral("/照片"));
                     if (!page)
                         return;
                     QWidget *viewport = page->items()->listView()->viewport();
                     const QPoint from(viewport->width() / 2, viewport->height() - 60);
                     // A complete drag this time, with press, moves and release. The release point
                     // carries the same -600 offset as the last move, and the 150 ms settle time
                     // keeps the picture close to the end of the scroll.
                     QTest::mousePress(viewport, Qt::LeftButton, {}, from);
                     moveFinger(viewport, from, -600);
                     QTest::mouseRelease(viewport, Qt::LeftButton, {}, from + QPoint(0, -600));
                 },
                 150, false, endWorld});
    list.append({QStringLiteral("file_find_results"), [](QWidget *window) { searched(window, QStringLiteral("相册")); },
                 600, false, endWorld});
    list.append({QStringLiteral("file_find_select_mode"),
                 [](QWidget *window) {
                     FileFindPage *page = searched(window, QStringLiteral("相册"));
                     if (!page)
                         return;
                     page->longPressRow(0);
                     // Rows 0 and 2 are picked and row 1 between them is left alone, so selected
                     // and unselected rows stand side by side.
                     auto running2 = page->tapRow(2);
                 },
                 600, false, endWorld});
    // No file written by searched() has this keyword in its name, so the same folder gives an
    // empty result.
    list.append({QStringLiteral("file_find_empty"),
                 [](QWidget *window) { searched(window, QStringLiteral("不存在的")); }, 450, false, endWorld});
    // The activation page of a phone never activated: as it opens, and with a code and a password
    // too short for the rule.
    const auto activation = [](QWidget *window) {
        // The phone number goes into the process-wide repository before the page is constructed,
        // so the page can read it while being built.
        AuthInfo info;
        info.mobile = QStringLiteral("13812345678");
        AuthRepository::instance().setAuthInfo(info);
        auto *page = new AccountVerificationPage(window);
        page->setGeometry(window->rect());
        page->show();
        // Returned so that the filled scene can type into the page. The window is its parent, and
        // no world is created that would need a teardown.
        return page;
    };
    list.append({QStringLiteral("activation"), [activation](QWidget *window) { activation(window); }, 300, false});
    list.append({QStringLiteral("activation_filled"),
                 [activation](QWidget *window) {
                     AccountVerificationPage *page = activation(window);
                     auto *code = page->findChild<QLineEdit *>(QStringLiteral("codeField"));
                     auto *password = page->findChild<QLineEdit *>(QStringLiteral("passwordField"));
                     // Typing starts when both fields are found; with one missing the page is left
                     // as it opened.
                     if (code && password) {
                         QTest::keyClicks(code, QStringLiteral("123456"));
                         // Five characters, letters and digits mixed, so it is the length that
                         // falls short.
                         QTest::keyClicks(password, QStringLiteral("abc12"));
                     }
                 },
                 300, false});
    // The sub-account creation page with a valid mobile number typed (the code button turns blue).
    list.append({QStringLiteral("sub_account_create"),
                 [](QWidget *window) {
                     auto *page = new SubAccountCreateWidget(nastest::currentLogin(), window);
                     page->setGeometry(window->rect());
                     page->show();
                     // Digits are plain Latin-1, so keyClicks can type them one by one and the
                     // field handles them as real key presses.
                     if (auto *mobile = page->findChild<QLineEdit *>(QStringLiteral("mobileField")))
                         QTest::keyClicks(mobile, QStringLiteral("13900000009"));
                 },
                 300, false});
    list.append({QStringLiteral("transfer_empty"),
                 [](QWidget *window) {
                     g_world = std::make_unique<PageWorld>(window);
                     // The session is started before the transfer page is pushed, since that page
                     // shows what a session holds.
                     g_world->session.get();
                     g_world->navigator->pushNamed(QStringLiteral("/transfer"), 1);
                 },
                 450, false, endWorld});
    return list;
}
