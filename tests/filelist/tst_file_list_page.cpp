// The folder page over the fake NAS folder, offscreen with real clicks: first listing, entering a
// folder and back, pull-to-refresh, paging to the end of 1,000 files (also in a folder entered from
// the root), select mode through the page's own bars, the phone's scroll indicator, the sort
// stored across pages, the more menu, new folders, the found-item highlight and the one capacity
// warning.

#include "nas_fixture.h"
#include "tests/transfer/transfer_fixture.h"
#include "tests/support/test_session.h"
#include "tests/support/ui_test_reset.h"

#include <main/internal/route/app_pages.h>
#include <widget/button/icon_state_widget.h>
#include <widget/dialog/dialog_route.h>
#include <widget/global.h>
#include <widget/input/common_input_dialog.h>
#include <widget/loading/common_toast.h>
#include <widget/loading/custom_loading.h>
#include <widget/module_window.h>
#include <widget/internal/refresh/common_loading_header.h>
#include <widget/internal/refresh/custom_classic_footer.h>
#include <widget/refresh/pull_to_refresh_view.h>
#include <main/internal/route/route_placeholder_page.h>
#include <clone/page/clone_list_page.h>
#include <halvo/internal/remote_transfer_list_page.h>
#include <login/repository/area_lbs_manager.h>
#include <transfer_base/db/transfer_databases.h>
#include <transfer_base/db/file_transfer_database.h>
#include <protocol/entity/nas_smb_access.h>
#include <protocol/ext/sort_type_store.h>
#include <protocol/http/file_http_client.h>
#include <viewer/internal/error/file_item_build_error_page.h>
#include <protocol/file_list_const/file_list_const.h>
#include <filelist/internal/page/file_list_page.h>
#include <filelist/internal/page/file_refresh_list.h>
#include <filelist/internal/page/mixin/file_item_build_mx.h>
#include <list_kit/list_rows.h>
#include <list_kit/page_mixins.h>
#include <filelist/internal/page/mixin/file_list_model.h>
#include <filelist/internal/page/mixin/file_menu_mx.h>
#include <vmodel/file_list_vmodel.h>
#include <vmodel/file_movement_notifier.h>
#include <list_kit/internal/widget/file_movement_header.h>
#include <filelist/internal/widget/smart_album_nested.h>

#include <widget/page/header_progress_indicator.h>

#include "tests/support/event_barrier.h"

#include <QAbstractItemModelTester>
#include <bridge/internal/const/nas_const.h>
#include <core/generated/l10n.h>

#include <engine/engine.h>
#include <engine/method_channel.h>
#include <kit/navigator.h>
#include <kit/screen_util.h>
#include <kit/scroll_indicator.h>
#include <platform/connectivity.h>
#include <platform/preferences_store.h>

#include <QApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QListView>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QUrl>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace {

// Writes the widget as it looks now into a screenshots folder beside the test program. The
// pictures are for people to look at: no case compares them and a failed write is not reported. A
// name used again replaces the earlier picture.
void save(QWidget *widget, const QString &name)
{
    const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    widget->grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// Sends the click straight to the given widget, whatever may cover it; clickAt() is the one that
// respects what lies on top. A null point stands for the centre, so a click at exactly (0, 0)
// cannot be asked for.
void click(QWidget *widget, QPoint pos = {})
{
    QTest::mouseClick(widget, Qt::LeftButton, {}, pos.isNull() ? widget->rect().center() : pos);
}

// A click where the user would tap: on whatever widget is on top at that point of the window.
void clickAt(QWidget *window, QPoint pos)
{
    // childAt returns null where no child covers the point; the click then goes to the window
    // itself. The position has to be mapped, because mouseClick expects the target's own
    // coordinates.
    QWidget *target = window->childAt(pos);
    if (!target)
        target = window;
    QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(window, pos));
}

void touch(const QString &path, const QDateTime &time)
{
    // setFileTime works on an open file, and ReadWrite opens without cutting the content. A path
    // that cannot be opened is left as it is, without a report.
    QFile file(path);
    if (file.open(QIODevice::ReadWrite))
        file.setFileTime(time, QFileDevice::FileModificationTime);
}

// A finger put down at from and moved by dy in steps of 10 px; lifted unless hold is set.
void drag(QWidget *viewport, QPoint from, int dy, bool hold = false)
{
    QTest::mousePress(viewport, Qt::LeftButton, {}, from);
    // At least two moves are sent, so even a short drag has a point between start and end. With dy
    // = -300 there are 30 moves of -10 each, and since i reaches steps the last one lands on
    // exactly from + dy.
    const int steps = std::max(2, std::abs(dy) / 10);
    for (int i = 1; i <= steps; ++i) {
        const QPointF at = from + QPointF(0, dy * i / steps);
        // Built by hand so the event says that the left button is down during the move: button()
        // is NoButton, as for every move, while buttons() holds the left one. Without it the view
        // would see hovering and no drag.
        QMouseEvent move(QEvent::MouseMove, at, viewport->mapToGlobal(at), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(viewport, &move);
    }
    // With hold set the caller owes the release, at from + dy, or the view stays in the middle of
    // a press.
    if (!hold)
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, from + QPoint(0, dy));
}

// Positive notches turn towards the top of the list, negative ones towards its end. 120 is Qt's
// angle for one notch, and each notch is an event of its own, so wheel(viewport, -6) delivers six
// steps of -120.
void wheel(QWidget *viewport, int notches)
{
    const QPointF pos(viewport->width() / 2.0, viewport->height() / 2.0);
    for (int i = 0; i < std::abs(notches); ++i) {
        QWheelEvent event(pos, viewport->mapToGlobal(pos), QPoint(), QPoint(0, notches > 0 ? 120 : -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewport, &event);
    }
}

// The module's route table in a phone-sized window over the fake NAS folder.
struct PageFixture
{
    // Declared first and therefore destroyed last, so the folder is still there while the other
    // members go.
    NasFixture fx;
    // The signed-in user's managers, for a case that transfers files.
    nastest::TestSession session;
    // Held by pointer so that the destructor can take the window down at a moment of its choosing,
    // before the session ends. windowScope is initialised from it and must stay declared after it.
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    ModuleWindow::Scope windowScope{window.get()};
    // A plain pointer, because the window becomes the owner once the layout takes the navigator
    // in.
    kit::Navigator *navigator = new kit::Navigator();

    PageFixture()
    {
        // The screen scale is set to the design size before a widget is built, so that sizes given
        // in design units come out unscaled in the phone-sized window.
        kit::ScreenUtil::init(kit::ScreenUtil::kDesignSize);
        CommonToast::followNotices();
        // The area manager is process-wide. Starting from an empty config means that a case
        // wanting a feature must set it after making the fixture and before opening the page.
        AreaLbsManager::instance().config = AreaConfig{};
        AreaLbsManager::instance().areaNo = QStringLiteral("310000");
        window->resize(kit::ScreenUtil::kDesignSize);
        (new QVBoxLayout(window.get()))->setContentsMargins(0, 0, 0, 0);
        window->layout()->addWidget(navigator);
        navigator->setRoutes(AppPages::routes());
        Global::navigatorKey().attach(navigator);
        // A blank page lies at the bottom of the stack, so closing the folder page has something
        // to go back to.
        navigator->push(new QWidget, QStringLiteral("/start"));
        // The window has to be on screen: the cases rely on isVisible() and on laid-out rows, and
        // both need a shown window.
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }

    // The order matters. The window goes first with its pages, which still refer to records of the
    // session such as the file movement; only then does the session end. The process-wide UI state
    // is reset last, when no page is left to react to it.
    ~PageFixture()
    {
        CustomLoading::dismiss();
        window.reset();
        session.end();
        nastest::resetUiProcessState();
    }

    // Opens the page and waits for its first listing.
    FileListPage *open(const QVariantMap &arguments = {})
    {
        // The route is pushed and the page is on top at once, but its rows arrive through the
        // event loop. The page's own property tells when, for at most 20 seconds. A null result
        // means another page on top or no listing in time, so callers check it before use.
        navigator->pushNamed(QStringLiteral("/filelist"), arguments);
        auto *page = qobject_cast<FileListPage *>(navigator->currentWidget());
        if (!page)
            return nullptr;
        if (!QTest::qWaitFor([page] { return page->property("firstListingShown").toBool(); }, 20000))
            return nullptr;
        return page;
    }

    static QListView *view(FileListPage *page) { return page->items()->listView(); }
    // The rectangle is in the viewport's coordinates, so it changes with each scroll and should be
    // asked for right before it is used.
    static QRect rowRect(FileListPage *page, int row)
    {
        return view(page)->visualRect(page->items()->model()->index(row));
    }
    // Rows are looked up by name each time, because sorting, refreshing and moving files change
    // their numbers. The result is -1 when the name is not listed, which the refresh case uses to
    // wait for a new file.
    static int rowOf(FileListPage *page, const QString &name)
    {
        for (int i = 0; i < page->vmodel()->count(); ++i)
            if (page->vmodel()->getItem(i)->name == name)
                return i;
        return -1;
    }
    static QStringList names(FileListPage *page)
    {
        QStringList out;
        for (int i = 0; i < page->vmodel()->count(); ++i) out << page->vmodel()->getItem(i)->name.value_or(QString());
        return out;
    }
    // Scrolls first and asks for the rectangle afterwards; a row outside the viewport would
    // otherwise be clicked at a point where the view does not show it.
    static void tapRow(FileListPage *page, int row)
    {
        view(page)->scrollTo(page->items()->model()->index(row));
        click(view(page)->viewport(), rowRect(page, row).center());
    }

    void seedThousand(const QString &folder)
    {
        // Newer first by time and by name alike: f0000 is the newest.
        const QDateTime base = QDateTime::currentDateTime().addDays(-1);
        // The base time lies a day back, so a file that a case writes later is newer than all the
        // seeded ones and comes first in time order.
        QDir().mkpath(fx.local(folder));
        for (int i = 0; i < 1000; ++i) {
            // Four digits with leading zeros make text order equal to number order: 7 becomes
            // f0007.txt, which sorts before f0010.txt.
            const QString path = fx.local(folder + QStringLiteral("/f%1.txt").arg(i, 4, 10, QLatin1Char('0')));
            QFile file(path);
            if (file.open(QIODevice::WriteOnly)) {
                file.write("x");
                // The byte must reach the disk before the time is set; writing it out on close
                // would set the modification time to now again. File 0 gets the base time and file
                // 999 is 999 seconds older.
                file.flush();
                file.setFileTime(base.addSecs(-i), QFileDevice::FileModificationTime);
            }
        }
    }
};

QWidget *find(const QString &name)
{
    // Looks through the top-level widgets and their children, so dialogs and menus are found
    // wherever they hang. A hidden match counts as none, which lets the cases use a null result
    // for "gone". In each window just the first child of that name is considered.
    for (QWidget *top : QApplication::topLevelWidgets())
        if (QWidget *w = top->objectName() == name ? top : top->findChild<QWidget *>(name); w && w->isVisible())
            return w;
    return nullptr;
}

}  // namespace

// The cases share one engine and its two channels, built once in initTestCase(), while each case
// makes its own PageFixture or NasFixture with a fresh folder. Whatever else is process-wide, such
// as the sort order, the area config, the user status or the channel handlers, has to be reset by
// init(), the fixture or the case that changed it.
class TestFileListPage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void firstListingEnterAndBack();
    void missingFolderStaysPut();
    void tapOpensByType_data();
    void tapOpensByType();
    void tapVideoAsksTheHost();
    void tapUnknownOpensErrorPage();
    void pullToRefreshAndLoadMoreToTheEnd();
    void pagesMergeWhereTheyBelong_data();
    void pagesMergeWhereTheyBelong();
    void loadMoreInAFolderEntered();
    void selectModeThroughThePageBars();
    void phoneScrollIndicator();
    void sortPersists();
    void moreMenu();
    void newFolder_data();
    void newFolder();
    void suspendedPanelRefuses();
    void highlight_data();
    void highlight();
    void capacityWarningOnce_data();
    void capacityWarningOnce();
    void moveProgressHeader();
    void moveRecordKeepsToItsSession();
    void copyRecords_data();
    void copyRecords();
    void smartAlbumNested();
    void smartAlbumNotices();

private:
    // The host's side of the engine: the video proxy's channel and the host's own.
    std::unique_ptr<engine::Engine> m_engine;
    // Both channels talk through the engine's messenger. Members are destroyed in reverse order,
    // so the channels go before the engine.
    std::unique_ptr<engine::MethodChannel> m_vistrel;
    std::unique_ptr<engine::MethodChannel> m_host;
    // The signed-in user's records, which an opened file's row goes to.
    TransferDatabases m_records;
};

void TestFileListPage::initTestCase()
{
    m_engine = std::make_unique<engine::Engine>();
    // The entry point is looked up by name in this library, so the path has to be set before
    // run().
    m_engine->setAppLibraryPath(QStringLiteral(NAS_TEST_ENTRY_LIB));
    QVERIFY2(m_engine->run(QStringLiteral("nasHttpTestEntry")), qPrintable(m_engine->errorString()));
    // The test takes the native end of the channel: it answers the calls that the app side makes,
    // as the host application would.
    m_vistrel = std::make_unique<engine::MethodChannel>(
        m_engine->messenger(), QStringLiteral("im.torvik.nas.sdk/vistrel"), engine::Side::Native);
    m_host =
        std::make_unique<engine::MethodChannel>(m_engine->messenger(), NasConst::invokerChannel, engine::Side::Native);
    FileHttpClient::installSizeMd5Source();
}

void TestFileListPage::init()
{
    // The sort order outlives a case, both in the preferences and in the running store, and
    // sortPersists changes it. Without this reset the row order that other cases expect would
    // depend on which case ran before them.
    platform::PreferencesStore::instance().remove(SortTypeStore::kKey);
    QCoro::waitFor(SortTypeStore::instance().setSortType(SortType::time));
}

void TestFileListPage::firstListingEnterAndBack()
{
    PageFixture f;
    f.fx.write(QStringLiteral("/文档/说明 1.txt"), "hello");
    f.fx.write(QStringLiteral("/文档/b.txt"), "b");
    QDir().mkpath(f.fx.local(QStringLiteral("/照片")));
    f.fx.write(QStringLiteral("/readme.txt"), "r");
    FileListPage *page = f.open();
    QVERIFY(page);
    QTRY_COMPARE(page->vmodel()->count(), 3);
    // Folders before files; the root shows the product name.
    QCOMPARE(PageFixture::names(page).last(), QStringLiteral("readme.txt"));
    // The title widget stays the same while the page moves between folders; only its visibility
    // changes, so this pointer can be checked again after entering and leaving a folder.
    auto *rootTitle = page->findChild<QLabel *>(QStringLiteral("fileListRootTitle"));
    QVERIFY(rootTitle && rootTitle->isVisible());
    QCOMPARE(rootTitle->text(), QStringLiteral("Vantorix"));
    QVERIFY(page->findChild<QWidget *>(QStringLiteral("fileListAdd"))->isVisible());
    save(f.window.get(), QStringLiteral("file_list_root"));

    PageFixture::tapRow(page, PageFixture::rowOf(page, QStringLiteral("文档")));
    // The folder change and its rows arrive separately, so both are waited for. Checking the count
    // alone could hit rows of the folder just left.
    QTRY_COMPARE(page->vmodel()->directory(), std::optional<QString>(QStringLiteral("/文档")));
    QTRY_COMPARE(page->vmodel()->count(), 2);
    auto *name = page->findChild<QLabel *>(QStringLiteral("fileListFolderName"));
    QTRY_VERIFY(name->isVisible());
    QCOMPARE(name->text(), QStringLiteral("文档"));
    QVERIFY(!rootTitle->isVisible());
    QVERIFY(PageFixture::names(page).contains(QStringLiteral("说明 1.txt")));

    click(page->findChild<QWidget *>(QStringLiteral("appbarFolderBack")));
    QTRY_COMPARE(page->vmodel()->directory(), std::optional<QString>(QStringLiteral("/")));
    QTRY_VERIFY(rootTitle->isVisible());
    QCOMPARE(page->vmodel()->count(), 3);
    // The back arrow at the root is not shown: the page stays open.
    QCOMPARE(f.navigator->currentWidget(), page);

    // A start folder below the root: its back arrow empties the stack and closes the page.
    FileListPage *deep = f.open({{QStringLiteral("initRootPath"), QStringLiteral("/文档")}});
    // This page lies on top of the first one, so the back arrow must bring the first page up again
    // and not just change the folder.
    QVERIFY(deep);
    QCOMPARE(deep->findChild<QLabel *>(QStringLiteral("fileListFolderName"))->text(), QStringLiteral("文档"));
    click(deep->findChild<QWidget *>(QStringLiteral("appbarFolderBack")));
    QTRY_COMPARE(f.navigator->currentWidget(), page);
}

void TestFileListPage::missingFolderStaysPut()
{
    PageFixture f;
    QDir().mkpath(f.fx.local(QStringLiteral("/gone")));
    f.fx.write(QStringLiteral("/a.txt"), "a");
    FileListPage *page = f.open();
    QVERIFY(page);
    QTRY_COMPARE(page->vmodel()->count(), 2);
    // Deleted by another device after the listing.
    QDir(f.fx.local(QStringLiteral("/gone"))).removeRecursively();
    PageFixture::tapRow(page, PageFixture::rowOf(page, QStringLiteral("gone")));
    QTRY_COMPARE(CommonToast::lastMessage(), QStringLiteral("目录不存在，请刷新后重试"));
    // The depth counts the folders entered, with the root as the first. A refused folder must not
    // stay on that stack, or the next back would lead out of a folder that was never shown.
    QCOMPARE(page->vmodel()->hierarchyDepth(), 1);
}

void TestFileListPage::tapOpensByType_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("route");
    QTest::newRow("photo: the gallery") << "photo.jpg"
                                        << "/preview/photo/gallery";
}

void TestFileListPage::tapOpensByType()
{
    QFETCH(QString, name);
    QFETCH(QString, route);
    PageFixture f;
    // The bytes are plain text and no picture, so the route follows from the file's name and not
    // from its content.
    f.fx.write(QStringLiteral("/") + name, "content");
    FileListPage *page = f.open();
    QVERIFY(page);
    QTRY_COMPARE(page->vmodel()->count(), 1);
    PageFixture::tapRow(page, 0);
    QTRY_COMPARE(f.navigator->currentRoute().name, route);
}

void TestFileListPage::tapVideoAsksTheHost()
{
    // The tap takes two steps through the host: the video channel gets the NAS address and answers
    // with a local one, then the host channel is asked to play that local address. Both handlers
    // record what they were given, and the checks below compare the two ends.
    PageFixture f;
    AuthRepository::instance().setTransferServerUrl(f.fx.op.transfer().baseUrl().toString());
    platform::Connectivity::instance().setScripted(platform::NetworkType::wifi);
    // The first callback answers false, and the case then expects the source to be the shard
    // download address of the transfer server.
    NasSmbAccess::install([] { return false; }, [] { return NasSmbSettings{}; });
    QStringList proxied;
    QList<QPair<QString, QVariantMap>> hostCalls;
    m_vistrel->setMethodCallHandler([&proxied](engine::MethodCall call, engine::Reply reply) {
        const QString source = call.arguments.toMap().value(QStringLiteral("sourceURL")).toString();
        // The source has a query of its own. Percent-encoding keeps its ? and & inside the single
        // url value, where they cannot be taken for parts of the local address.
        proxied << source;
        reply(engine::MethodResult::success(QStringLiteral("http://localhost:8899/video?url=") +
                                            QString::fromLatin1(QUrl::toPercentEncoding(source))));
    });
    m_host->setMethodCallHandler([&hostCalls](engine::MethodCall call, engine::Reply reply) {
        hostCalls << qMakePair(call.method, call.arguments.toMap());
        reply(engine::MethodResult::success(
            QVariantMap{{QStringLiteral("code"), 200}, {QStringLiteral("message"), QStringLiteral("ok")}}));
    });
    // The handlers refer to the local lists, so they must be gone before the lists are. The guard
    // is declared after the lists and thus runs before they are destroyed, also when a failed
    // check leaves the case early.
    const auto restore = qScopeGuard([this] {
        m_vistrel->setMethodCallHandler({});
        m_host->setMethodCallHandler({});
        NasSmbAccess::install({}, {});
        platform::Connectivity::instance().setScripted(std::nullopt);
    });
    f.fx.write(QStringLiteral("/影片/片 1.mp4"), "video bytes");
    // The same file is given to both sides: the folder, from which it is listed, and the fake
    // operator, whose transfer server the download address points to.
    f.fx.op.putFile(QStringLiteral("/影片/片 1.mp4"), QByteArray("video bytes"));
    FileListPage *page = f.open({{QStringLiteral("initRootPath"), QStringLiteral("/影片")}});
    QVERIFY(page);
    QTRY_COMPARE(page->vmodel()->count(), 1);
    const int depth = f.navigator->depth();
    PageFixture::tapRow(page, 0);
    // Other calls may reach the host as well, so the recorded calls are searched for the play
    // request instead of being counted.
    const auto played = [&hostCalls] {
        return std::any_of(hostCalls.cbegin(), hostCalls.cend(),
                           [](const auto &c) { return c.first == NasConst::requestVideoPlay; });
    };
    QTRY_VERIFY_WITH_TIMEOUT(played(), 20000);
    QCOMPARE(proxied.size(), 1);
    QVERIFY2(proxied.first().contains(QStringLiteral("/nasforward/file/shard/download?")), qPrintable(proxied.first()));
    const QVariantMap args = hostCalls.last().second;
    QCOMPARE(args.value(QStringLiteral("videoName")).toString(), QStringLiteral("片 1.mp4"));
    QVERIFY(args.value(QStringLiteral("videoURL"))
                .toString()
                .startsWith(QStringLiteral("http://localhost:8899/video?url=")));
    // The host plays it: the module opens no page of its own.
    QCOMPARE(f.navigator->depth(), depth);
    QCOMPARE(f.navigator->currentWidget(), page);
}

void TestFileListPage::tapUnknownOpensErrorPage()
{
    PageFixture f;
    // Declared after the fixture and therefore run before its destructor, while the folder with
    // the database still exists.
    const auto closeDb = qScopeGuard([] {
        FileTransferDatabase::closeDatabase();
        // The connection closes once its queued statements have run, then the database goes with
        // its deferred delete; both before the folder goes.
        QCoreApplication::sendPostedEvents();
        // The event type is named because a plain sendPostedEvents() leaves a deferred delete
        // waiting until control is back in the event loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    });
    f.fx.write(QStringLiteral("/杂项/数据 1.xyz"), "0123456789");
    f.session.get();  // the error page writes its row to the session's records
    FileListPage *page = f.open({{QStringLiteral("initRootPath"), QStringLiteral("/杂项")}});
    QVERIFY(page);
    QTRY_COMPARE(page->vmodel()->count(), 1);
    PageFixture::tapRow(page, 0);
    // The route is compared letter by letter, so this spelling has to stay the same as the one in
    // the route table.
    QTRY_COMPARE(f.navigator->currentRoute().name, QStringLiteral("/file/ietm/error"));
    auto *error = f.navigator->currentWidget()->findChild<FileItemBuildErrorPage *>();
    QVERIFY(error);
    QCOMPARE(error->file()->name, std::optional<QString>(QStringLiteral("数据 1.xyz")));
    QTRY_VERIFY_WITH_TIMEOUT(error->rowLoaded(), 20000);
    QCOMPARE(error->rowRemotePath(), QStringLiteral("/杂项/数据 1.xyz"));
    // One row in the user's transfer database, read by another program once it is committed.
    const QString db = FileTransferDatabase::pathForKey(FileTransferDatabase::safeKey(f.fx.op.mobile()));
    // The tool joins the columns with a bar. The size of 10 is the length of the content written
    // above.
    QCOMPARE(sqliteTool(db, QStringLiteral("select remote_file_name, remote_file_path, file_size from download_files")),
             QStringLiteral("数据 1.xyz|/杂项/数据 1.xyz|10"));
    save(f.window.get(), QStringLiteral("file_list_unknown_file"));
    click(error->findChild<QWidget *>(QStringLiteral("itemErrorBack")));
    QTRY_COMPARE(f.navigator->currentWidget(), page);
}

void TestFileListPage::pullToRefreshAndLoadMoreToTheEnd()
{
    PageFixture f;
    f.seedThousand(QStringLiteral("/千个文件"));
    FileListPage *page = f.open({{QStringLiteral("initRootPath"), QStringLiteral("/千个文件")}});
    QVERIFY(page);
    // The first page holds 102 listing rows, "." and ".." among them.
    QCOMPARE(page->vmodel()->count(), 100);
    QListView *view = PageFixture::view(page);
    PullToRefreshView *pull = page->refreshList()->pullView();

    // Pull up past the end until the folder is listed to its end.
    for (int round = 0; round < 20 && !page->vmodel()->nomore(); ++round) {
        // Each pull adds at most one page of 100, so the 900 files left need nine of them. The
        // limit of 20 rounds merely keeps a footer that stops loading from hanging the case.
        const int before = page->vmodel()->count();
        // The footer must have come to rest after the last load, so that the wheel starts a new
        // pull and does not run into the old one.
        QTRY_COMPARE(pull->footer()->state().mode, IndicatorMode::idle);
        view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
        wheel(view->viewport(), -6);
        // Either outcome ends the round: the final listing may report the end without adding a
        // row.
        QTRY_VERIFY_WITH_TIMEOUT(page->vmodel()->count() > before || page->vmodel()->nomore(), 10000);
    }
    QCOMPARE(page->vmodel()->count(), 1000);
    QTRY_VERIFY(page->vmodel()->nomore());
    const QStringList all = PageFixture::names(page);
    QCOMPARE(all.first(), QStringLiteral("f0000.txt"));
    QCOMPARE(all.last(), QStringLiteral("f0999.txt"));
    // The count alone would not show a file listed twice while another is missing; the set of
    // names does.
    QCOMPARE(QSet<QString>(all.cbegin(), all.cend()).size(), 1000);

    // A file added meanwhile shows after a pull down at the top.
    f.fx.write(QStringLiteral("/千个文件/a_new.txt"), "n");
    QTRY_COMPARE(pull->footer()->state().mode, IndicatorMode::idle);
    view->verticalScrollBar()->setValue(0);
    QTRY_COMPARE(pull->header()->state().mode, IndicatorMode::idle);
    wheel(view->viewport(), 5);
    QTRY_VERIFY_WITH_TIMEOUT(PageFixture::rowOf(page, QStringLiteral("a_new.txt")) >= 0, 10000);
    // A pull down starts over with the first page, so the 1000 rows shrink to 100 again. The new
    // file is among them because it is the newest and the order is by time.
    QCOMPARE(page->vmodel()->count(), 100);
}

void TestFileListPage::pagesMergeWhereTheyBelong_data()
{
    QTest::addColumn<SortType>("order");
    QTest::newRow("name") << SortType::name;
    QTest::newRow("size") << SortType::size;
    QTest::newRow("time") << SortType::time;
}

void TestFileListPage::pagesMergeWhereTheyBelong()
{
    QFETCH(SortType, order);
    NasFixture fx;
    // Listed by name, shown in another order: sizes repeat (ties fall to the listing's order) and
    // upper and lower case initials take turns by name.
    constexpr int kFiles = 350;
    for (int i = 0; i < kFiles; ++i) {
        // 7919 shares no factor with 1000, so the 350 numbers are all different, and they jump
        // about: 1 gives a919.txt and 2 gives B838.txt. Each page therefore has to be merged
        // between rows already there and cannot just be appended.
        const QString name =
            QStringLiteral("%1%2.txt").arg(i % 2 ? QChar('a') : QChar('B')).arg(i * 7919 % 1000, 3, 10, QChar('0'));
        // Sizes run from 1 to 13 bytes: i = 1 gives 1 + 37 % 13 = 12. With 350 files each size
        // comes up many times, which is what tests the order of equal entries.
        fx.write(QStringLiteral("/many/") + name, QByteArray(1 + i * 37 % 13, 'x'));
    }
    FileListVModel vm(QStringLiteral("/many"), nastest::currentLogin());
    vm.setSortType(order);
    FileListModel rows(&vm);
    // The tester follows the model's signals and checks on each change that they agree with its
    // rows; a wrong begin or end of an insertion fails the case.
    QAbstractItemModelTester checked(&rows, QAbstractItemModelTester::FailureReportingMode::QtTest);
    const auto names = [&vm] {
        QStringList out;
        for (const auto &entry : vm.fileItems()) out << entry.item.name.value_or(QString());
        return out;
    };
    QCoro::waitFor(vm.doRefresh(true));
    int pages = 1;
    // 350 files come in pages of about 100, so a few rounds are enough; the limit of 10 ends the
    // loop should the end never be reported.
    while (!vm.nomore() && pages < 10) {
        const QStringList before = names();
        // Both spies are made anew for each page, so they hold the signals of this one load.
        QSignalSpy inserted(&rows, &QAbstractItemModel::rowsInserted);
        QSignalSpy reset(&rows, &QAbstractItemModel::modelReset);
        QCoro::waitFor(vm.doRefresh(false));
        ++pages;
        const QStringList after = names();
        // The rows told as inserted are where the page's entries went, each range once.
        QList<int> told;
        // rowsInserted carries the parent, the first and the last row, so a signal with 3 and 5
        // adds 3, 4 and 5. The list is compared unsorted with the final row numbers: the ranges
        // must be told from top to bottom, or a later one would shift those before it.
        for (const QList<QVariant> &range : std::as_const(inserted))
            for (int r = range.at(1).toInt(); r <= range.at(2).toInt(); ++r) told << r;
        QList<int> fresh;
        for (int r = 0; r < after.size(); ++r)
            if (!before.contains(after.at(r)))
                fresh << r;
        QVERIFY(!fresh.isEmpty());
        QCOMPARE(told, fresh);
        // A reset would also show the right rows, but a view loses its scroll position and
        // selection with it, which must not happen while the user loads more.
        QCOMPARE(reset.count(), 0);
        QCOMPARE(rows.rowCount(), vm.count());
    }
    QCOMPARE(vm.count(), kFiles);
    // Merged page by page, the order is the one sorting the whole folder at once gives.
    const QStringList merged = names();
    // Changing the order away and back sorts all the files at once. The check in between makes
    // sure that the order really changed; otherwise the last comparison would set the merged list
    // against itself.
    vm.setSortType(order == SortType::name ? SortType::size : SortType::name);
    QVERIFY(names() != merged);
    vm.setSortType(order);
    QCOMPARE(names(), merged);
}

void TestFileListPage::loadMoreInAFolderEntered()
{
    PageFixture f;
    f.seedThousand(QStringLiteral("/千个文件"));
    f.fx.write(QStringLiteral("/读我.txt"), "r");
    FileListPage *page = f.open();
    QVERIFY(page);
    QTRY_COMPARE(page->vmodel()->count(), 2);
    // The root fits one page: its footer has nothing more to load.
    PullToRefreshView *pull = page->refreshList()->pullView();
    // This end state is the point of the case: the footer keeps it from the root, and entering a
    // larger folder has to clear it.
    QTRY_VERIFY(pull->footer()->state().noMore);

    PageFixture::tapRow(page, PageFixture::rowOf(page, QStringLiteral("千个文件")));
    QTRY_COMPARE(page->vmodel()->directory(), std::optional<QString>(QStringLiteral("/千个文件")));
    QTRY_COMPARE(page->vmodel()->count(), 100);
    QTRY_VERIFY(!page->refreshList()->listingPending());
    // This folder has more: the footer says so when pulled, not the root's "no more".
    QVERIFY(!pull->footer()->state().noMore);

    QListView *view = PageFixture::view(page);
    QWidget *viewport = view->viewport();
    // The finger starts near the lower edge, which leaves most of the viewport's height for
    // pulling upwards.
    const QPoint low(viewport->width() / 2, viewport->height() - 40);
    // The view lays its rows out later than the model has them.
    QTRY_VERIFY(view->verticalScrollBar()->maximum() > 0);
    // A finger scrolls to the end as a drag, however long it stays down: no long press, no tap.
    page->items()->setLongPressMs(400);
    // Each round moves by what is left to the end, but by no more than 500 pixels. With 730 pixels
    // left that is 500 and then 230, so the last drag stops at the end and does not already pull
    // the footer out. The limit of 40 rounds keeps a list that does not move from looping forever.
    for (int round = 0; round < 40 && view->verticalScrollBar()->value() < view->verticalScrollBar()->maximum();
         ++round)
        drag(viewport, low, -std::min(500, view->verticalScrollBar()->maximum() - view->verticalScrollBar()->value()));
    QCOMPARE(view->verticalScrollBar()->value(), view->verticalScrollBar()->maximum());
    // Then pulls up past the end and holds there: the footer is ready to load on release.
    drag(viewport, low, -100, true);
    QVERIFY(!page->items()->longPressPending());
    // Armed is the state in which the pull is far enough but the finger is still down. Nothing is
    // loaded yet; the release below does that.
    QCOMPARE(pull->footer()->state().mode, IndicatorMode::armed);
    QCOMPARE(pull->footer()->showText(), S(page->refreshList()->locale()).loading_text());
    save(f.window.get(), QStringLiteral("file_list_footer_release"));
    // Completes the drag that was left held, at the point where it stopped.
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, low + QPoint(0, -100));
    QVERIFY(!page->vmodel()->selectMode());
    // One release loads exactly one page: 100 rows become 200, and the wheel below makes them 300.
    QTRY_COMPARE_WITH_TIMEOUT(page->vmodel()->count(), 200, 10000);

    // The wheel does the same at the end.
    QTRY_COMPARE(pull->footer()->state().mode, IndicatorMode::idle);
    view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
    wheel(viewport, -6);
    QTRY_COMPARE_WITH_TIMEOUT(page->vmodel()->count(), 300, 10000);
    QVERIFY(!page->vmodel()->selectMode());
}

void TestFileListPage::selectModeThroughThePageBars()
{
    PageFixture f;
    f.session.get();
    for (const char *name : {"a.txt", "b.txt", "c.jpg"})
        f.fx.write(QStringLiteral("/选择/") + QString::fromUtf8(name), "1");
    QDir().mkpath(f.fx.local(QStringLiteral("/选择/目录")));
    FileListPage *page = f.open({{QStringLiteral("initRootPath"), QStringLiteral("/选择")}});
    QVERIFY(page);
    QTRY_COMPARE(page->vmodel()->count(), 4);
    QListView *view = PageFixture::view(page);
    // The label is looked up on each call because the selection bar comes and goes with the mode.
    // Without a bar the text is empty, so a waiting check goes on polling instead of using a null
    // pointer. Reading it as a property avoids depending on the label's class.
    const auto title = [] {
        QWidget *label = find(QStringLiteral("selectionTitle"));
        return label ? label->property("text").toString() : QString();
    };
    const auto selectAllText = [] {
        QWidget *button = find(QStringLiteral("selectAllButton"));
        return button ? button->property("text").toString() : QString();
    };
    // The bar's entries in order (classify, download, move, rename, delete): 1 usable, 0 dimmed.
    const auto entries = [] {
        QString out;
        for (const char *name : {"bottomClassify", "bottomDownload", "bottomMove", "bottomRename", "bottomDelete"}) {
            auto *item = qobject_cast<IconStateWidget *>(find(QString::fromLatin1(name)));
            // An entry that is missing or hidden gives a dash, so the five places stay in order
            // and one string tells both presence and state: "01101" means that classify and rename
            // are dimmed and the other three are usable.
            out += !item ? QLatin1Char('-') : item->isItemEnabled() ? QLatin1Char('1') : QLatin1Char('0');
        }
        return out;
    };
    // The button stays down while the event loop runs, until the page has entered select mode;
    // released any earlier, the press would count as a tap and open the file. The result is false
    // when the mode does not come in time, and the button is released in both cases.
    const auto longPress = [&](const QString &name) {
        const QPoint at = PageFixture::rowRect(page, PageFixture::rowOf(page, name)).center();
        QTest::mousePress(view->viewport(), Qt::LeftButton, {}, at);
        const bool entered = QTest::qWaitFor([page] { return page->vmodel()->selectMode(); });
        QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, at);
        return entered;
    };
    const auto tap = [&](const QString &name) { PageFixture::tapRow(page, PageFixture::rowOf(page, name)); };

    QVERIFY(longPress(QStringLiteral("a.txt")));
    QTRY_COMPARE(title(), QStringLiteral("选择了1个文件"));
    QVERIFY(!find(QStringLiteral("fileListAppBar")));
    // A text file alone allows everything but classifying.
    QCOMPARE(entries(), QStringLiteral("01111"));
    QCOMPARE(selectAllText(), QStringLiteral("全选"));
    tap(QStringLiteral("目录"));
    QTRY_COMPARE(title(), QStringLiteral("选择了2个文件"));
    // A folder cannot be downloaded, and two entries cannot be renamed.
    QCOMPARE(entries(), QStringLiteral("00101"));
    // A second tap takes the folder out of the selection again, which makes download usable once
    // more. Rename stays dimmed, since a.txt and c.jpg are two entries.
    tap(QStringLiteral("目录"));
    tap(QStringLiteral("c.jpg"));
    QTRY_COMPARE(title(), QStringLiteral("选择了2个文件"));
    QCOMPARE(entries(), QStringLiteral("01101"));
    tap(QStringLiteral("a.txt"));
    QTRY_COMPARE(title(), QStringLiteral("选择了1个文件"));
    // One photo alone can be classified.
    QCOMPARE(entries(), QStringLiteral("11111"));
    QTRY_COMPARE(page->findChild<QWidget *>(QStringLiteral("fileListBottomBar"))->height(), 70);
    save(f.window.get(), QStringLiteral("file_list_select_mode"));

    click(find(QStringLiteral("selectAllButton")));
    // Select all includes the folder, which is why download is dimmed again with the four entries
    // chosen.
    QTRY_COMPARE(title(), QStringLiteral("选择了4个文件"));
    QCOMPARE(selectAllText(), QStringLiteral("全不选"));
    QCOMPARE(entries(), QStringLiteral("00101"));
    click(find(QStringLiteral("selectAllButton")));
    QTRY_COMPARE(title(), QStringLiteral("选择文件"));
    QCOMPARE(selectAllText(), QStringLiteral("全选"));
    QCOMPARE(entries(), QStringLiteral("00000"));
    // Deselecting everything does not leave select mode; the bar remains, with its entries dimmed.
    QVERIFY(page->vmodel()->selectMode());

    // Rename, started from the bar.
    tap(QStringLiteral("a.txt"));
    QTRY_COMPARE(entries(), QStringLiteral("01111"));
    click(find(QStringLiteral("bottomRename")));
    QLineEdit *field = nullptr;
    QTRY_VERIFY((field = qobject_cast<QLineEdit *>(find(QStringLiteral("inputField")))));
    // The dialog slides in, and a click aimed at a button on the move could miss it. A progress of
    // 1 means that it has arrived.
    QTRY_VERIFY(DialogRoute::top(f.window.get()) && DialogRoute::top(f.window.get())->progress() >= 1.0);
    // The field already holds the old name, so selecting it all makes the insert replace it
    // instead of adding to it.
    field->selectAll();
    field->insert(QStringLiteral("改名.txt"));
    click(find(QStringLiteral("inputConfirm")));
    QTRY_COMPARE(CommonToast::lastMessage(), QStringLiteral("重命名文件成功"));
    QVERIFY(QFile::exists(f.fx.local(QStringLiteral("/选择/改名.txt"))));
    QVERIFY(!QFile::exists(f.fx.local(QStringLiteral("/选择/a.txt"))));
    QTRY_VERIFY(!page->vmodel()->selectMode());
    QTRY_VERIFY(find(QStringLiteral("fileListAppBar")));

    // Delete, started from the bar, after the confirmation.
    // The listing after the rename reorders the rows (newest first): press only once a listing
    // asked after it is in.
    bool relisted = false;
    // The flag is set in a continuation that runs when this very listing is done. The row count
    // would not help, since a rename leaves it unchanged. The returned task is kept in a variable
    // while the case waits.
    auto running = page->vmodel()->doRefresh(true).then([&relisted] { relisted = true; });
    QTRY_VERIFY(relisted);
    QVERIFY(longPress(QStringLiteral("b.txt")));
    QTRY_COMPARE(title(), QStringLiteral("选择了1个文件"));
    click(find(QStringLiteral("bottomDelete")));
    QWidget *confirm = nullptr;
    // The file is still there at this point; the deletion starts with the click on this button.
    QTRY_VERIFY((confirm = find(QStringLiteral("promptConfirm"))));
    QCOMPARE(confirm->property("text").toString(), QStringLiteral("删除"));
    click(confirm);
    QTRY_COMPARE(CommonToast::lastMessage(), QStringLiteral("删除文件成功"));
    QVERIFY(!QFile::exists(f.fx.local(QStringLiteral("/选择/b.txt"))));
    QTRY_VERIFY(!page->vmodel()->selectMode());
    // Left are the renamed file, the photo and the folder.
    QTRY_COMPARE(page->vmodel()->count(), 3);

    // Download, started from the bar: the file goes into the user's download list.
    const auto closeDb = qScopeGuard([] {
        // Needed from here on, because the download opens the user's database inside the folder
        // that the fixture removes at the end.
        FileTransferDatabase::closeDatabase();
        // The connection closes once its queued statements have run, then the database goes with
        // its deferred delete; both before the folder goes.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    });
    QVERIFY(longPress(QStringLiteral("改名.txt")));
    QTRY_COMPARE(title(), QStringLiteral("选择了1个文件"));
    click(find(QStringLiteral("bottomDownload")));
    const QString db = FileTransferDatabase::pathForKey(FileTransferDatabase::safeKey(f.fx.op.mobile()));
    // Another program reads the database and sees just what has been committed, so the query is
    // repeated until the row appears.
    QTRY_COMPARE_WITH_TIMEOUT(sqliteTool(db, QStringLiteral("select remote_file_path from download_files")),
                              QStringLiteral("/选择/改名.txt"), 20000);
    QTRY_VERIFY(!page->vmodel()->selectMode());
}

void TestFileListPage::phoneScrollIndicator()
{
    PageFixture f;
    f.seedThousand(QStringLiteral("/千个文件"));
    FileListPage *page = f.open({{QStringLiteral("initRootPath"), QStringLiteral("/千个文件")}});
    QVERIFY(page);
    QListView *view = PageFixture::view(page);
    // No desktop scroll bar takes width from the rows: they span the phone's width.
    for (QScrollBar *bar : f.window->findChildren<QScrollBar *>())
        QVERIFY2(!bar->isVisible(), qPrintable(bar->parentWidget()->objectName()));
    // The viewport would be narrower than the window by the width of a scroll bar if one took part
    // in the layout.
    QCOMPARE(view->viewport()->width(), f.window->width());
    QCOMPARE(PageFixture::rowRect(page, 0).width(), f.window->width());

    // The indicator is a child of the view that lies over the rows. It is hidden while nothing has
    // scrolled yet.
    auto *indicator = view->findChild<kit::ScrollIndicator *>(QStringLiteral("scrollIndicator"));
    QVERIFY(indicator);
    QVERIFY(!indicator->isShowing());
    drag(view->viewport(), QPoint(100, 400), -300);
    QTRY_VERIFY(indicator->isShowing());
    // A thin bar over the content's right edge, as far down as the list has moved.
    const QRect thumb = indicator->thumbRect().translated(indicator->mapTo(f.window.get(), QPoint()));
    // The limits leave room for the exact look: at most 4 pixels wide, and with its right edge
    // within the last 8 pixels of the window.
    QVERIFY(thumb.width() <= 4);
    QVERIFY(thumb.right() < f.window->width() && thumb.right() >= f.window->width() - 8);
    // The list has moved down by the drag, so the thumb must have left the top of the view.
    QVERIFY(thumb.top() > view->mapTo(f.window.get(), QPoint()).y());
    save(f.window.get(), QStringLiteral("file_list_scroll_indicator"));
    // It goes once the list rests.
    QTRY_VERIFY(!indicator->isShowing());
}

void TestFileListPage::sortPersists()
{
    PageFixture f;
    f.fx.write(QStringLiteral("/b.txt"), "b");
    f.fx.write(QStringLiteral("/a.txt"), "a");
    f.fx.write(QStringLiteral("/c.txt"), "c");
    // The times are chosen so that the two orders differ: b is from now, c two days old and a
    // three days old. Newest first is b, c, a, while by name it is a, b, c.
    touch(f.fx.local(QStringLiteral("/a.txt")), QDateTime::currentDateTime().addDays(-3));
    touch(f.fx.local(QStringLiteral("/c.txt")), QDateTime::currentDateTime().addDays(-2));
    FileListPage *page = f.open();
    QVERIFY(page);
    QTRY_COMPARE(page->vmodel()->count(), 3);
    QCOMPARE(PageFixture::names(page), (QStringList{"b.txt", "c.txt", "a.txt"}));

    // First start: "按时间排序" is the highlighted entry.
    click(page->findChild<QWidget *>(QStringLiteral("menuMore")));
    QWidget *menu = nullptr;
    QTRY_VERIFY((menu = find(QStringLiteral("moreMenu"))));
    // The chosen entry is told apart by its tint alone, so the check looks for that colour in the
    // style sheet. A change of the highlight colour has to be made here too.
    QVERIFY(menu->findChild<QWidget *>(QStringLiteral("menuItem0"))
                ->styleSheet()
                .contains(QStringLiteral("rgba(16,157,255,20)")));
    save(f.window.get(), QStringLiteral("file_list_more_menu"));
    click(menu->findChild<QWidget *>(QStringLiteral("menuItem1")));
    QTRY_COMPARE(PageFixture::names(page), (QStringList{"a.txt", "b.txt", "c.txt"}));
    // The order is written to the preferences asynchronously, hence the wait. Name order is stored
    // as 0 and time order as 1, as the end of the case shows; these numbers are what a later start
    // reads back.
    QTRY_COMPARE(platform::PreferencesStore::instance().getInt(SortTypeStore::kKey), std::optional<qint64>(0));

    // A page opened later (and the store a restarted process reads) keeps the name order.
    f.navigator->pop();
    FileListPage *again = f.open();
    QVERIFY(again);
    // Read without waiting: the new page must begin with the stored order and not first show
    // another one.
    QCOMPARE(again->vmodel()->sortType(), SortType::name);
    QCOMPARE(PageFixture::names(again), (QStringList{"a.txt", "b.txt", "c.txt"}));
    click(again->findChild<QWidget *>(QStringLiteral("menuMore")));
    QTRY_VERIFY((menu = find(QStringLiteral("moreMenu"))));
    QVERIFY(menu->findChild<QWidget *>(QStringLiteral("menuItem1"))
                ->styleSheet()
                .contains(QStringLiteral("rgba(16,157,255,20)")));
    click(menu->findChild<QWidget *>(QStringLiteral("menuItem0")));
    QTRY_COMPARE(PageFixture::names(again), (QStringList{"b.txt", "c.txt", "a.txt"}));
    QTRY_COMPARE(platform::PreferencesStore::instance().getInt(SortTypeStore::kKey), std::optional<qint64>(1));
}

void TestFileListPage::moreMenu()
{
    PageFixture f;
    f.fx.write(QStringLiteral("/a.txt"), "a");
    QDir().mkpath(f.fx.local(QStringLiteral("/empty")));
    FileListPage *page = f.open();
    QVERIFY(page);
    QTRY_COMPARE(page->vmodel()->count(), 2);

    // A tap outside closes the menu and changes nothing.
    click(page->findChild<QWidget *>(QStringLiteral("menuMore")));
    QWidget *menu = nullptr;
    QTRY_VERIFY((menu = find(QStringLiteral("moreMenu"))));
    // Goes through clickAt() so that the tap lands on whatever covers the page at that point while
    // the menu is open, and not on a row underneath.
    clickAt(f.window.get(), QPoint(20, f.window->height() - 40));
    QTRY_VERIFY(!find(QStringLiteral("moreMenu")));
    QVERIFY(!page->vmodel()->selectMode());

    // "选择文件" enters select mode: the selection bar and the action bar replace the title and
    // the add button.
    click(page->findChild<QWidget *>(QStringLiteral("menuMore")));
    QTRY_VERIFY((menu = find(QStringLiteral("moreMenu"))));
    click(menu->findChild<QWidget *>(QStringLiteral("menuItem3")));
    QTRY_VERIFY(page->vmodel()->selectMode());
    QTRY_VERIFY(!page->findChild<QWidget *>(QStringLiteral("fileListAdd"))->isVisible());
    QVERIFY(!page->findChild<QWidget *>(QStringLiteral("fileListAppBar"))->isVisible());
    QTRY_COMPARE(page->findChild<QWidget *>(QStringLiteral("fileListBottomBar"))->height(), 70_h);
    // The pinned area loses its height in select mode, since the search field is not shown there.
    QCOMPARE(page->stickHeaderHRT(), 0);
    PageFixture::tapRow(page, PageFixture::rowOf(page, QStringLiteral("a.txt")));
    QTRY_COMPARE(page->vmodel()->selectCount(), 1);
    save(f.window.get(), QStringLiteral("file_list_select_mode"));
    page->exitSelectMode();
    // Leaving the mode lets the bar shrink to nothing, which takes a moment, so its height is
    // waited for.
    QTRY_COMPARE(page->findChild<QWidget *>(QStringLiteral("fileListBottomBar"))->height(), 0);
    QVERIFY(page->findChild<QWidget *>(QStringLiteral("fileListAdd"))->isVisible());

    // In an empty folder "选择文件" does nothing.
    PageFixture::tapRow(page, PageFixture::rowOf(page, QStringLiteral("empty")));
    QTRY_COMPARE(page->vmodel()->directory(), std::optional<QString>(QStringLiteral("/empty")));
    // The folder name changes before the listing is in. The menu's answer depends on how many rows
    // there are, so the listing has to be finished first.
    QTRY_VERIFY(page->vmodel()->state() == RefreshState::finish);
    // Calls the menu's handler directly with the choice, which tests the refusal itself without
    // opening the menu.
    page->menus()->onSelected(MenuChoiceItem::kSelectFile);
    QVERIFY(!page->vmodel()->selectMode());
}

void TestFileListPage::newFolder_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("created");  // the folder that must exist afterwards; empty: none
    QTest::addColumn<QString>("toast");
    QTest::addColumn<bool>("dialogOpen");
    // The typed name and the created one differ on purpose: blanks and slashes are taken out
    // before the folder is made, so "a/b" becomes one folder "ab" and not a nested pair.
    QTest::newRow("created, spaces dropped") << "新 文件夹 A"
                                             << "新文件夹A"
                                             << "创建目录成功" << false;
    QTest::newRow("slash dropped as typed") << "a/b"
                                            << "ab"
                                            << "创建目录成功" << false;
    // The dialog stays open after a refusal, so the user can correct the name.
    QTest::newRow("exists") << "已有"
                            << ""
                            << "已有相同名字的文件夹" << true;
    QTest::newRow("dot refused") << "."
                                 << "" << kFileNameIllegal << true;
    QTest::newRow("dot dot refused") << ".."
                                     << "" << kFileNameIllegal << true;
}

void TestFileListPage::newFolder()
{
    QFETCH(QString, typed);
    QFETCH(QString, created);
    QFETCH(QString, toast);
    QFETCH(bool, dialogOpen);
    PageFixture f;
    QDir().mkpath(f.fx.local(QStringLiteral("/已有")));
    FileListPage *page = f.open();
    QVERIFY(page);
    const int before = page->vmodel()->count();
    QPointer<CommonInputDialog> dialog;
    // The page announces its dialog by a signal, which gives the case the dialog object itself and
    // not just a widget found by name. The guarded pointer turns null if the dialog is deleted.
    QObject::connect(page->bottom(), &FileListBottomMx::createFolderDialogOpened, page,
                     [&dialog](CommonInputDialog *d) { dialog = d; });
    QSignalSpy done(page->bottom(), &FileListBottomMx::createFolderDone);

    click(page->findChild<QWidget *>(QStringLiteral("fileListAdd")));
    QWidget *entry = nullptr;
    QTRY_VERIFY((entry = find(QStringLiteral("bottomAction3"))));
    // The prefix pattern counts the panel's entries, so an entry added or removed shows up here.
    QCOMPARE(entry->parentWidget()->findChildren<QWidget *>(QRegularExpression("^bottomAction")).size(), 4);
    save(f.window.get(), QStringLiteral("file_list_add_panel"));
    // The panel has risen.
    QTRY_VERIFY(DialogRoute::top(f.window.get()) && DialogRoute::top(f.window.get())->progress() >= 1.0);
    click(entry);
    QTRY_VERIFY(dialog);
    QLineEdit *field = nullptr;
    QTRY_VERIFY((field = find(QStringLiteral("inputField"))
                             ? static_cast<QLineEdit *>(find(QStringLiteral("inputField")))
                             : nullptr));
    // The field may come with a suggested name; it is cleared first so that only the typed text is
    // judged.
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    // Typed through the input method, as a phone keyboard commits Chinese text.
    QInputMethodEvent commit;
    // The text arrives as one commit with several characters. A filter that only looks at single
    // key presses would let the blanks and the slash through.
    commit.setCommitString(typed);
    QApplication::sendEvent(field, &commit);
    const QString create = QStringLiteral("capacity.nas.cloud.file.dir.create");
    // The log covers the whole case, so the count before the click is kept and compared with the
    // count afterwards.
    const int createsBefore = f.fx.disk.methodLog().count(create);
    click(find(QStringLiteral("inputConfirm")));
    // The signal comes for a refusal as well as for a success, so it marks the end of the attempt
    // in each row of the data.
    QTRY_COMPARE(done.size(), 1);
    QTRY_COMPARE(CommonToast::lastMessage(), toast);
    // A dialog that is sliding out still has its route, so a closing route counts as closed too.
    QCOMPARE(dialog->route() != nullptr && !dialog->route()->isClosing(), dialogOpen);
    if (!created.isEmpty()) {
        QVERIFY(QFileInfo(f.fx.local(QLatin1Char('/') + created)).isDir());
        QTRY_COMPARE(page->vmodel()->count(), before + 1);
    } else {
        // Refused or taken: nothing was asked to be created.
        QCOMPARE(f.fx.disk.methodLog().count(create), createsBefore);
        QCOMPARE(page->vmodel()->count(), before);
    }
}

void TestFileListPage::suspendedPanelRefuses()
{
    PageFixture f;
    FileListPage *page = f.open();
    QVERIFY(page);
    // With this status the panel still opens; the refusal comes when one of its entries is tapped.
    AuthRepository::instance().setUserStatus(5);
    click(page->findChild<QWidget *>(QStringLiteral("fileListAdd")));
    QWidget *entry = nullptr;
    QTRY_VERIFY((entry = find(QStringLiteral("bottomAction3"))));
    QTRY_VERIFY(DialogRoute::top(f.window.get()) && DialogRoute::top(f.window.get())->progress() >= 1.0);
    click(entry);
    QTRY_COMPARE(CommonToast::lastMessage(), QStringLiteral("已停机，无法新建"));
    // The panel must survive the refusal, which also allows the second entry to be tapped without
    // opening it again.
    QVERIFY(find(QStringLiteral("transferPanel")));
    click(find(QStringLiteral("bottomAction0")));
    QTRY_COMPARE(CommonToast::lastMessage(), QStringLiteral("已停机，无法上传"));
    QVERIFY(find(QStringLiteral("transferPanel")));
    // The repository is shared by the process, so the status is changed again for the cases that
    // follow.
    AuthRepository::instance().setUserStatus(3);
}

void TestFileListPage::highlight_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<bool>("largePage");
    QTest::addColumn<int>("duration");
    // Row numbers equal the numbers in the names, since the seeded files are listed newest first.
    // Row 150 lies beyond the usual first page of 100 and so needs the large page; row 30 is
    // within it. A duration of 0 stands for a single jump, another value for an animated scroll.
    QTest::newRow("150 in a large page, jump") << 150 << true << 0;
    QTest::newRow("30, animated") << 30 << false << 500;
}

void TestFileListPage::highlight()
{
    QFETCH(int, index);
    QFETCH(bool, largePage);
    QFETCH(int, duration);
    PageFixture f;
    f.seedThousand(QStringLiteral("/千个文件"));
    // The target is described by folder, name and kind alone, as a caller from elsewhere would
    // know it; the page has to find the row.
    NasFile target;
    target.path = QStringLiteral("/千个文件");
    target.name = QStringLiteral("f%1.txt").arg(index, 4, 10, QLatin1Char('0'));
    target.isFile = true;
    QVariantMap arguments{{QStringLiteral("initRootPath"), QStringLiteral("/千个文件")},
                          {QStringLiteral("hlItem"), QVariant::fromValue(target)}};
    if (largePage)
        arguments.insert(QStringLiteral("largePage"), true);
    // Pushed directly and not through open(), which would return after the first listing: the
    // spies below must be in place before the page finds the row.
    f.navigator->pushNamed(QStringLiteral("/filelist"), arguments);
    auto *page = qobject_cast<FileListPage *>(f.navigator->currentWidget());
    QVERIFY(page);
    QSignalSpy found(page->blink(), &FindItemBlinkMx::found);
    // Colours the row takes while it blinks, recorded as they change: a busy machine may not
    // poll inside the 1.5 s blink.
    bool blinked = false;
    connect(page->blink(), &FindItemBlinkMx::rowColorChanged, page, [&blinked, page, index](int row) {
        // The wrapper is null while the row has no widget, and the signal also comes for other
        // rows, so both are checked before the colour counts as a blink.
        if (AnimationWrapper *w = page->blink()->wrapperOf(row); row == index && w && w->color() != QColor(Qt::white))
            blinked = true;
    });
    QListView *view = PageFixture::view(page);
    QList<int> offsets;
    // Each change of the scroll position is kept, because the number of changes is what tells a
    // jump from an animation: one entry for the jump, several for the animated way.
    connect(view->verticalScrollBar(), &QScrollBar::valueChanged, page, [&offsets](int v) { offsets << v; });
    QTRY_COMPARE_WITH_TIMEOUT(found.size(), 1, 20000);
    QCOMPARE(found.first().first().toInt(), index);
    // One page of 1,000 listing rows, or the usual 102 ("." and ".." among them).
    QCOMPARE(page->vmodel()->count(), largePage ? 998 : 100);
    // The row comes into view (at once from row 100 on, animated below) and blinks.
    QTRY_VERIFY(PageFixture::rowRect(page, index).top() >= 0 &&
                PageFixture::rowRect(page, index).bottom() < view->viewport()->height());
    if (duration == 0)
        QCOMPARE(offsets.size(), 1);
    else
        QVERIFY2(offsets.size() > 1, "the scroll is animated");
    AnimationWrapper *wrapper = nullptr;
    // The wrapper is fetched inside the condition, so it is looked up anew on each poll until the
    // row has one.
    QTRY_VERIFY_WITH_TIMEOUT((wrapper = page->blink()->wrapperOf(index)) && blinked, 20000);
    save(f.window.get(), QStringLiteral("file_list_highlight_%1").arg(index));
    // When the blink is over the row must be back to white, or it would keep looking selected.
    QTRY_VERIFY_WITH_TIMEOUT(!wrapper->isRunning(), 20000);
    QCOMPARE(wrapper->color(), QColor(Qt::white));
    // Found once: later listings do not search again.
    bool relisted = false;
    auto running = page->vmodel()->doRefresh(true).then([&relisted] { relisted = true; });
    QTRY_VERIFY(relisted);
    QCoreApplication::processEvents();  // the listeners of a finished listing run in their own turn
    // The spy still counts from the opening, so 1 after a second listing means that the search did
    // not run again.
    QCOMPARE(found.size(), 1);
}

void TestFileListPage::capacityWarningOnce_data()
{
    QTest::addColumn<qint64>("used");
    QTest::addColumn<QString>("title");
    // Used space is given out of 1000, so 850 is 85 percent. The rows at 79.9 and 85 percent stand
    // on either side of the point where the warning begins.
    QTest::newRow("85 %") << qint64(850) << "存储空间不足";
    QTest::newRow("99 %") << qint64(990) << "存储空间已满";
    QTest::newRow("79.9 %") << qint64(799) << "";
}

void TestFileListPage::capacityWarningOnce()
{
    QFETCH(qint64, used);
    QFETCH(QString, title);
    PageFixture f;
    testsupport::FakeNasDisk::Volume volume;
    volume.capacity = 1000;
    volume.capacityUsed = used;
    f.fx.disk.setVolume(volume);
    // The capacity read is slow, so rebuilds come while it runs.
    testsupport::FakeNasDisk::Fault slow;
    // Holds back each answer about the volume by 400 ms, which leaves time for the state updates
    // below to fall into the open request.
    slow.delayMs = 400;
    slow.times = -1;
    f.fx.disk.addFault(QStringLiteral("nas/volume/info"), slow);
    f.fx.write(QStringLiteral("/a.txt"), "a");

    // The signal spy has to be connected before the check can finish, so the page is pushed here
    // and not by open().
    f.navigator->pushNamed(QStringLiteral("/filelist"));
    auto *page = qobject_cast<FileListPage *>(f.navigator->currentWidget());
    QVERIFY(page);
    QSignalSpy shown(page, &FileListPage::capacityWarningShown);
    QTRY_VERIFY(page->property("firstListingShown").toBool());
    // Each update rebuilds the page while the capacity is still unknown. If a rebuild started a
    // check of its own, more than one warning would be counted at the end.
    for (int i = 0; i < 5; ++i) {
        page->vmodel()->updateState();
        QCoreApplication::processEvents();
    }
    // The flag is awaited in the 79.9 percent row as well, so it marks a finished check and not an
    // opened warning. Only after it does a count of 0 mean that no warning is due.
    QTRY_VERIFY_WITH_TIMEOUT(page->vmodel()->hasPop(), 10000);
    // More listings after the check open nothing more.
    bool relisted = false;
    auto running = page->vmodel()->doRefresh(true).then([&relisted] { relisted = true; });
    QTRY_VERIFY(relisted);
    QCoreApplication::processEvents();
    QCOMPARE(shown.size(), title.isEmpty() ? 0 : 1);
    if (!title.isEmpty()) {
        QCOMPARE(shown.first().first().toString(), title);
        QWidget *alert = find(QStringLiteral("alertTitle"));
        QVERIFY(alert);
        save(f.window.get(), QStringLiteral("file_list_capacity"));
    }
}

void TestFileListPage::moveProgressHeader()
{
    PageFixture f;
    // The move record is the signed-in user's: the route hands the page its session's.
    FileMovementNotifier &notifier = f.session.get().fileMovement();
    f.fx.write(QStringLiteral("/a.txt"), "a");
    f.fx.write(QStringLiteral("/b.txt"), "b");
    QDir().mkpath(f.fx.local(QStringLiteral("/目标")));
    FileListPage *page = f.open();
    QVERIFY(page);
    QTRY_COMPARE(page->vmodel()->count(), 3);
    auto *header = page->findChild<FileMovementHeader *>(QStringLiteral("fileMovementHeader"));
    QVERIFY(header);
    QVERIFY(!header->isVisible());
    // Without a move the pinned area is as high as the search field; the later checks measure the
    // header's share against this.
    const int search = fileLayoutSizes().kToolbarBottomHeight;
    QCOMPARE(page->stickHeaderHRT(), search);

    // A real move of two files: the header shows under the search field with the outcome.
    QCOMPARE(page->vmodel()->fileMovement(), &notifier);
    // The progress text may change faster than a polling check looks at it, so each new text is
    // recorded as it is announced. Repeats in a row are left out.
    QStringList texts;
    connect(&notifier, &FileMovementNotifier::changed, page, [&texts, &notifier] {
        if (texts.isEmpty() || texts.last() != notifier.headerText())
            texts << notifier.headerText();
    });
    // The entries are copied into the list here. The pointers from getItem() belong to the view
    // model, whose rows change once the files have moved.
    QList<NasFile> files{*page->vmodel()->getItem(PageFixture::rowOf(page, QStringLiteral("a.txt"))),
                         *page->vmodel()->getItem(PageFixture::rowOf(page, QStringLiteral("b.txt")))};
    auto running = page->vmodel()->batchMoveFiles(files, QStringLiteral("/目标"));
    QTRY_VERIFY_WITH_TIMEOUT(header->isVisible(), 20000);
    // Here 2 is the state with the outcome on show; the record is back at 0 after the header has
    // collapsed, as the end of the case checks.
    QTRY_COMPARE_WITH_TIMEOUT(notifier.status(), 2, 20000);
    QVERIFY2(texts.contains(QStringLiteral("移动中(1/2)...")), qPrintable(texts.join(QLatin1Char('|'))));
    auto *label = header->findChild<QLabel *>(QStringLiteral("fileMovementLabel"));
    QTRY_VERIFY(label && label->text() == QStringLiteral("文件（夹）移动成功！"));
    QCOMPARE(header->indicator()->value(), 1.0);
    QVERIFY(QFileInfo(f.fx.local(QStringLiteral("/目标/a.txt"))).isFile());
    // The header sits right under the search field and the pinned area grows by its height.
    auto *searchBar = page->findChild<QWidget *>(QStringLiteral("fileSearchBar"));
    // Both points are mapped to the page, since the two widgets may have different parents: the
    // top of the header has to meet the lower edge of the search field.
    QCOMPARE(header->mapTo(page, QPoint(0, 0)).y(), searchBar->mapTo(page, QPoint(0, searchBar->height())).y());
    // While it collapses the header gets lower step by step. A slow run may already be in that
    // phase, so the full height is checked only before it.
    if (!notifier.isCollapsing())
        QCOMPARE(page->stickHeaderHRT(), int(std::lround(kStickyHeaderH())) + search);
    save(f.window.get(), QStringLiteral("file_list_move_header"));
    // Moving blocks "选择文件" in the more menu until the header has collapsed.
    click(page->findChild<QWidget *>(QStringLiteral("menuMore")));
    QWidget *menu = nullptr;
    QTRY_VERIFY((menu = find(QStringLiteral("moreMenu"))));
    click(menu->findChild<QWidget *>(QStringLiteral("menuItem3")));
    // The menu may stay open after the blocked entry. This second tap outside closes it, so the
    // wait below ends in either case.
    clickAt(f.window.get(), QPoint(20, f.window->height() - 40));
    QTRY_VERIFY(!find(QStringLiteral("moreMenu")));
    // The menu's answer, whichever tap gave it, has reached the page once the menu is gone.
    testsupport::settleEvents();
    QVERIFY(!page->vmodel()->selectMode());

    // After the hold the header collapses and the pinned area is the search field alone again.
    QTRY_VERIFY_WITH_TIMEOUT(!header->isVisible(), 20000);
    QCOMPARE(notifier.status(), 0);
    QCOMPARE(page->stickHeaderHRT(), search);
}

// A page shows the move record of the session it was made for: once that user's session has ended,
// the next user's move neither shows in its header nor counts as running there.
void TestFileListPage::moveRecordKeepsToItsSession()
{
    PageFixture f;
    FileMovementNotifier &first = f.session.get().fileMovement();
    f.fx.write(QStringLiteral("/a.txt"), "a");
    FileListPage *page = f.open();
    QVERIFY(page);
    auto *header = page->findChild<FileMovementHeader *>(QStringLiteral("fileMovementHeader"));
    QVERIFY(header);
    const int search = fileLayoutSizes().kToolbarBottomHeight;
    // The record is set by hand, without a real move, and the header is checked without waiting:
    // it has to follow within the same call.
    first.updateProgress(0, 2);
    QVERIFY(header->isVisible());
    QVERIFY(page->stickHeaderHRT() > search);
    first.clear();
    QVERIFY(!header->isVisible());

    // The first notifier belongs to this session, so its reference must not be used after this
    // line. The page stays open on purpose, although its user is gone.
    f.session.end();
    FileMovementNotifier &next = f.session.get().fileMovement();
    next.updateProgress(0, 2);
    QVERIFY(!page->vmodel()->isMoving());
    QVERIFY(!header->isVisible());
    // The new user's move is running at this point, yet the old page's pinned area must not grow
    // by the height of a header.
    QCOMPARE(page->stickHeaderHRT(), search);
    next.clear();
}

void TestFileListPage::copyRecords_data()
{
    QTest::addColumn<QStringList>("features");
    QTest::addColumn<QString>("area");
    QTest::addColumn<QString>("page");  // empty: no shortcut
    // The first two rows have the same features and differ in the area alone, so the area decides
    // there which page opens. The last row has cloud_review without clone in area 500000 and ends
    // up with no shortcut at all.
    QTest::newRow("camera recordings first") << QStringList{"cloud_review", "clone"} << "310000"
                                             << "RemoteTransferListPage";
    QTest::newRow("area 500000: cloud-disk copies") << QStringList{"cloud_review", "clone"} << "500000"
                                                    << "CloneListPage";
    QTest::newRow("clone only") << QStringList{"clone"} << "310000"
                                << "CloneListPage";
    QTest::newRow("neither: no shortcut") << QStringList{"cloud_review"} << "500000"
                                          << "";
}

void TestFileListPage::copyRecords()
{
    QFETCH(QStringList, features);
    QFETCH(QString, area);
    QFETCH(QString, page);
    PageFixture f;
    // Set after the fixture, which clears the config, and before the page opens, which decides
    // about its shortcuts from it.
    AreaConfig config;
    config.featureList = features;
    AreaLbsManager::instance().config = config;
    AreaLbsManager::instance().areaNo = area;
    FileListPage *folder = f.open();
    QVERIFY(folder);
    QWidget *shortcut = folder->findChild<QWidget *>(QStringLiteral("copyRecordsMenu"));
    if (page.isEmpty()) {
        // The shortcut must not exist at all; a hidden widget would be found here and fail the
        // check.
        QVERIFY(!shortcut);
        // The transfer-list shortcut is then the first action: nothing takes space before it.
        auto *actions = folder->findChild<QWidget *>(QStringLiteral("fileListActions"));
        QTRY_VERIFY(actions->isVisible());
        QCOMPARE(folder->findChild<QWidget *>(QStringLiteral("transportMenu"))->x(), 0);
        return;
    }
    QVERIFY(shortcut);
    QTRY_VERIFY(shortcut->isVisible());
    click(shortcut);
    // The two list pages are reached differently: the first is itself on top of the navigator,
    // while the second sits inside another page and has to be searched for among its children.
    if (page == QLatin1String("CloneListPage")) {
        // The cloud-disk copies open the records page itself.
        QTRY_VERIFY(qobject_cast<CloneListPage *>(f.navigator->currentWidget()));
    } else {
        // The recording copies open their list page.
        QTRY_VERIFY(f.navigator->currentWidget() &&
                    f.navigator->currentWidget()->findChild<RemoteTransferListPage *>());
    }
    f.navigator->pop();
    QTRY_COMPARE(f.navigator->currentWidget(), folder);
}

void TestFileListPage::smartAlbumNested()
{
    PageFixture f;
    AreaConfig config;
    config.featureList = {QStringLiteral("smart_album")};
    AreaLbsManager::instance().config = config;
    // Two albums with photos, the people album the newer; the empty ones are not shown.
    f.fx.write(QStringLiteral("/智能相册/动物/a.jpg"), "a");
    f.fx.write(QStringLiteral("/智能相册/人物/b.jpg"), "b");
    f.fx.write(QStringLiteral("/智能相册/人物/c.jpg"), "c");
    touch(f.fx.local(QStringLiteral("/智能相册/动物")), QDateTime::currentDateTime().addDays(-2));
    const int depth = f.navigator->depth();
    // A route that cannot be opened gives 0, so this confirms that the name is known before the
    // page is used.
    QVERIFY(f.navigator->pushNamed(QStringLiteral("/smartAlbum")) != 0);
    auto *page = qobject_cast<FileListPage *>(f.navigator->currentWidget());
    QVERIFY(page);
    QCOMPARE(page->vmodel()->directory(), std::optional<QString>(QStringLiteral("/智能相册")));
    // Guarded, because the page owns the view and may delete it. Here the view has to survive a
    // visit to an album, and the checks after the return rely on that.
    QPointer<SmartAlbumNested> nested = page->smartAlbum();
    QVERIFY(nested);
    QTRY_VERIFY(nested->isVisible());
    QTRY_COMPARE_WITH_TIMEOUT(nested->albums().size(), 2, 20000);
    QCOMPARE(nested->findChild<QLabel *>(QStringLiteral("smartAlbumTitle"))->text(), QStringLiteral("智能相册"));
    QWidget *first = nullptr;
    QTRY_VERIFY((first = nested->findChild<QWidget *>(QStringLiteral("albumItem0"))) && first->isVisible());
    QCOMPARE(first->findChild<QLabel *>(QStringLiteral("albumName"))->text(), QStringLiteral("人物"));
    QCOMPARE(first->findChild<QLabel *>(QStringLiteral("albumCount"))->text(), QStringLiteral("（2）"));
    QVERIFY(nested->findChild<QWidget *>(QStringLiteral("albumItem1")));
    // Album numbers start at 0, so a third album would be number 2.
    QVERIFY(!nested->findChild<QWidget *>(QStringLiteral("albumItem2")));
    QVERIFY(!page->findChild<QWidget *>(QStringLiteral("fileListAppBar"))->isVisible());
    QVERIFY(!page->findChild<QWidget *>(QStringLiteral("fileListAdd"))->isVisible());
    save(f.window.get(), QStringLiteral("file_list_smart_album"));

    // A cover opens its album folder in the page's own list, without menus or add button.
    click(nested->findChild<QWidget *>(QStringLiteral("albumCover0")));
    QTRY_COMPARE(page->vmodel()->directory(), std::optional<QString>(QStringLiteral("/智能相册/人物")));
    QTRY_COMPARE(page->vmodel()->count(), 2);
    QTRY_VERIFY(page->findChild<QWidget *>(QStringLiteral("fileListAppBar"))->isVisible());
    // The view is hidden and not deleted while the album's own list is shown.
    QVERIFY(!nested->isVisible());
    QCOMPARE(page->findChild<QLabel *>(QStringLiteral("fileListFolderName"))->text(), QStringLiteral("人物"));
    QVERIFY(!page->findChild<QWidget *>(QStringLiteral("fileListAdd"))->isVisible());
    QVERIFY(!page->findChild<QWidget *>(QStringLiteral("menuMore")));
    // With an album open the view declines the back, which leaves it to the page's folder stack.
    // Once the view is on show again it accepts it, as checked further down.
    QVERIFY(!nested->handleBack());

    // Back at the root: the same view again, reloaded (an album emptied meanwhile is gone).
    QFile::remove(f.fx.local(QStringLiteral("/智能相册/动物/a.jpg")));
    // The spy is made after the photo has been removed and before going back, so the load it
    // counts is the one that must miss the emptied album.
    QSignalSpy reloaded(nested.data(), &SmartAlbumNested::albumsLoaded);
    click(page->findChild<QWidget *>(QStringLiteral("appbarFolderBack")));
    QTRY_COMPARE(page->vmodel()->directory(), std::optional<QString>(QStringLiteral("/智能相册")));
    QTRY_VERIFY(nested && nested->isVisible());
    QCOMPARE(page->smartAlbum(), nested.data());
    QVERIFY(nested->handleBack());
    QTRY_VERIFY_WITH_TIMEOUT(reloaded.size() >= 1 && nested->albums().size() == 1, 20000);

    // The view's back arrow leaves the last level and closes the page.
    click(nested->findChild<QWidget *>(QStringLiteral("smartAlbumBack")));
    // The depth from before the route was pushed shows that the page itself has closed, not merely
    // changed its folder.
    QTRY_COMPARE(f.navigator->depth(), depth);
}

void TestFileListPage::smartAlbumNotices()
{
    PageFixture f;
    AreaConfig config;
    config.featureList = {QStringLiteral("smart_album")};
    AreaLbsManager::instance().config = config;
    // Writing the photo also makes the album folder. Once the photo is deleted the folder remains
    // empty, which is the state both notices are about.
    f.fx.write(QStringLiteral("/智能相册/人物/b.jpg"), "b");
    f.fx.write(QStringLiteral("/其它/x.txt"), "x");
    FileListPage *page = f.open();
    QVERIFY(page);
    // Without albums with photos: the classifying notice.
    QFile::remove(f.fx.local(QStringLiteral("/智能相册/人物/b.jpg")));
    QVERIFY(f.navigator->pushNamed(QStringLiteral("/smartAlbum")) != 0);
    auto *smart = qobject_cast<FileListPage *>(f.navigator->currentWidget());
    // The route must bring a second page of its own, so the root list underneath keeps its folder
    // and can be used again after the pop.
    QVERIFY(smart && smart != page);
    QTRY_VERIFY(smart->smartAlbum());
    QSignalSpy loaded(smart->smartAlbum(), &SmartAlbumNested::albumsLoaded);
    QTRY_VERIFY_WITH_TIMEOUT(loaded.size() >= 1, 20000);
    QTRY_VERIFY(smart->smartAlbum()->findChild<QWidget *>(QStringLiteral("smartAlbumClassify")));
    save(f.window.get(), QStringLiteral("file_list_smart_album_classify"));
    f.navigator->pop();

    // Entered from the root list, an album folder and back: the deleted-categories notice.
    QTRY_COMPARE(f.navigator->currentWidget(), page);
    PageFixture::tapRow(page, PageFixture::rowOf(page, QStringLiteral("智能相册")));
    QTRY_VERIFY(page->smartAlbum() && page->smartAlbum()->isVisible());
    QPointer<SmartAlbumNested> nested = page->smartAlbum();
    QVERIFY(page->vmodel()->directory() == std::optional<QString>(QStringLiteral("/智能相册")));
    // An empty album has no cover to click, so the entry is made by hand and given to the page as
    // a click on it would do.
    NasFile album;
    album.path = QStringLiteral("/智能相册");
    album.name = QStringLiteral("人物");
    album.isFile = false;
    auto running = page->handleNasFileClick(album);
    QTRY_COMPARE(page->vmodel()->directory(), std::optional<QString>(QStringLiteral("/智能相册/人物")));
    // An empty album folder says so.
    const auto emptyShown = [page] {
        // The page may hold more than one such label for its different views; the one on screen
        // counts.
        const auto labels = page->findChildren<QLabel *>(QStringLiteral("emptyTitle"));
        return std::any_of(labels.cbegin(), labels.cend(), [](QLabel *label) {
            return label->isVisible() && label->text() == QStringLiteral("暂时没有照片");
        });
    };
    QTRY_VERIFY_WITH_TIMEOUT(emptyShown(), 20000);
    click(page->findChild<QWidget *>(QStringLiteral("appbarFolderBack")));
    QTRY_VERIFY(nested && nested->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(nested->findChild<QWidget *>(QStringLiteral("smartAlbumEmptyAlbum")), 20000);
    QVERIFY(!nested->enableClassify());
    // Back to the root list: the view goes with the folder.
    click(nested->findChild<QWidget *>(QStringLiteral("smartAlbumBack")));
    QTRY_COMPARE(page->vmodel()->directory(), std::optional<QString>(QStringLiteral("/")));
    // Leaving for the parent folder deletes the view, which the guarded pointer shows by turning
    // null. Entering an album merely hides it.
    QTRY_VERIFY(!nested);
    QCOMPARE(f.navigator->currentWidget(), page);
}

QTEST_MAIN(TestFileListPage)
#include "tst_file_list_page.moc"
