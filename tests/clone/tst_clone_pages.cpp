// The copy sheet and the records page offscreen against the fake cloud-disk service, with real
// clicks: walking the folders and copying, a refused token code, the selection limits that guard
// the sheet, the toast lock on an injected clock, and the records page's sections, poll (on a
// hand-fired timer), empty and failed states.

#include "clone_fixture.h"
#include "tests/support/test_login.h"
#include "manual_poll_timer.h"
#include "tests/support/ui_test_reset.h"

#include <clone/internal/page/clone_list_rows.h>
#include <clone/page/clone_list_page.h>
#include <clone/widget/clone_file_widget.h>
#include <clone_data/view_model/clone_file_view_model.h>
#include <clone_data/view_model/clone_list_handler.h>
#include <list_kit/list_selection.h>
#include <vmodel/file_list_vmodel.h>
#include <widget/dialog/dialog_route.h>
#include <widget/loading/common_toast.h>
#include <widget/loading/custom_loading.h>
#include <widget/loading/flutter_toast_limit.h>
#include <widget/module_window.h>
#include <widget/refresh/common_refresh_widget.h>
#include <widget/state/load_state_view.h>

#include <kit/completion.h>
#include <kit/ready_task.h>
#include <kit/screen_util.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

namespace {

// Counted on the transfer server to show that a refused sheet sent no copy request.
const QString kTransfer = QStringLiteral("/nasforward/file/transfer");

// A phone-sized window the module's dialogs and toasts attach to.
struct Window
{
    // Declared before the scope that points to it: members go in reverse order, so the scope ends
    // while the window still exists.
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    ModuleWindow::Scope windowScope{window.get()};
    Window()
    {
        kit::ScreenUtil::init(kit::ScreenUtil::kDesignSize);
        window->resize(kit::ScreenUtil::kDesignSize);
        window->show();
    }
    // Runs before the members are destroyed, so the loading layer is dismissed while the window is
    // still there.
    ~Window()
    {
        CustomLoading::dismiss();
        nastest::resetUiProcessState();
    }
};

// The path is the folder alone and the name stands apart; together they make "/docs/a.txt".
NasFile nasFile(const QString &folderPath, const QString &name)
{
    NasFile f;
    f.path = folderPath;
    f.name = name;
    f.size = 10;
    f.isFile = true;
    return f;
}

// visualRect() is in viewport coordinates, so the click goes to the viewport and not to the view.
// The row must be laid out and in sight, as an empty rectangle has no useful centre.
void clickRow(QListView *view, int row)
{
    const QRect rect = view->visualRect(view->model()->index(row, 0));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, rect.center());
}

// The sheet once its first listing is in.
CloneFileWidget *openedSheet(QWidget *window, int rows)
{
    // Looked up afresh in each round, because the sheet may not exist yet when the wait starts.
    CloneFileWidget *sheet = nullptr;
    // A finished state alone is not enough: the row count shows that the expected listing is in,
    // and the loading layer must be gone before a test clicks.
    const bool ready = QTest::qWaitFor(
        [&] {
            sheet = window->findChild<CloneFileWidget *>();
            return sheet && sheet->vmodel()->state() == RefreshState::finish && sheet->vmodel()->count() == rows &&
                   !CustomLoading::isShow();
        },
        20000);
    // Null after twenty seconds, even if a sheet was found, so callers check the pointer before
    // using it.
    return ready ? sheet : nullptr;
}

// Flattens the rows into texts, so that a whole page can be compared at once: a header gives its
// title, a footer "--", a record its file name.
QStringList entryTexts(const CloneListRows *rows)
{
    QStringList out;
    for (int i = 0; i < rows->rowCount(); ++i) {
        const CloneListRows::Entry *e = rows->entryAt(i);
        out << (e->kind == CloneListRows::Kind::header   ? e->title
                : e->kind == CloneListRows::Kind::footer ? QStringLiteral("--")
                                                         : e->record.fileName);
    }
    return out;
}

// The status decides the section: in these tests 2 is listed as still copying, while 3 and 4 are
// listed among the records. The local path is a folder, the remote path includes the name.
testsupport::FakeCloneRecord rec(const QString &name, int status)
{
    testsupport::FakeCloneRecord r;
    r.fileName = name;
    r.localPath = QStringLiteral("/docs/");
    r.remotePath = QStringLiteral("/文档/") + name;
    r.fileSize = 2048;
    r.status = status;
    return r;
}

}  // namespace

class TestClonePages : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { CommonToast::followNotices(); }
    // Runs before each case and each data row, so toasts and other process-wide UI state do not
    // leak from one into the next.
    void init() { nastest::resetUiProcessState(); }
    void sheetWalksFoldersAndCopies();
    void refusedTokenCodeKeepsTheSheet();
    void waitingSaysLoadingOnce();
    void systemBackClimbsThenCloses();
    void selectionLimits_data();
    void selectionLimits();
    void toastLockHoldsOneSecond();
    void recordsPageSectionsAndPoll();
    void recordsPageEmptyAndRetry();
};

// Goes into a folder, back to the root, into the other folder and confirms there. The two files
// then become two jobs in the folder that was open at the click.
void TestClonePages::sheetWalksFoldersAndCopies()
{
    // The fixture comes before the window in each case that uses both, so the widgets are gone
    // before the service is shut down and checked for live requests.
    CloneFixture f;
    Window w;
    bool closed = false;
    const QList<NasFile> files{nasFile(QStringLiteral("/docs"), QStringLiteral("a.txt")),
                               nasFile(QStringLiteral("/docs"), QStringLiteral("b.txt"))};
    // The task finishes when the sheet has closed, so the flag stands for the end of the whole
    // selection and not for the sheet's opening.
    auto running = CloneFileWidget::openTransferSelector(w.window.get(), files, f.login.state()).then([&closed] {
        closed = true;
    });
    // Two rows are the fixture's two root folders; the sub-folder "合同" shows up only inside "文档".
    CloneFileWidget *sheet = openedSheet(w.window.get(), 2);
    QVERIFY(sheet);
    auto *back = sheet->findChild<QWidget *>(QStringLiteral("cloneBack"));
    auto *name = sheet->findChild<QLabel *>(QStringLiteral("cloneTitleName"));
    QVERIFY(!back->isVisible());
    QCOMPARE(name->text(), QStringLiteral("Ostrel"));

    // Into "文档": the back arrow shows and the title names the folder.
    clickRow(sheet->list()->listView(), 0);
    // Folder 11 holds one sub-folder, hence one row. Checking the node and the state together
    // keeps the wait from ending on the root listing that was finished before the click.
    QTRY_VERIFY(sheet->vmodel()->currentNode()->folderId == QStringLiteral("11") &&
                sheet->vmodel()->state() == RefreshState::finish && sheet->vmodel()->count() == 1 &&
                !CustomLoading::isShow());
    QVERIFY(back->isVisible());
    QCOMPARE(name->text(), QStringLiteral("文档"));

    // Back one level lists the root again; the system back at the root lets the sheet close.
    QTest::mouseClick(back, Qt::LeftButton);
    QTRY_VERIFY(sheet->vmodel()->isRoot() && sheet->vmodel()->state() == RefreshState::finish &&
                sheet->vmodel()->count() == 2 && !CustomLoading::isShow());
    QVERIFY(!back->isVisible());
    QVERIFY(!sheet->handleWindowPop());

    clickRow(sheet->list()->listView(), 1);
    // No row count here: the fixture puts no folder under 12, so its listing is empty.
    QTRY_VERIFY(sheet->vmodel()->currentNode()->folderId == QStringLiteral("12") &&
                sheet->vmodel()->state() == RefreshState::finish && !CustomLoading::isShow());
    QTest::mouseClick(sheet->findChild<QPushButton *>(QStringLiteral("cloneConfirm")), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(closed, 20000);
    QCOMPARE(CommonToast::lastMessage(), QStringLiteral("已转存，请到我的转存列表查看结果"));
    QCOMPARE(f.cloud.jobs().size(), 2);
    // The target is built from the open folder's name and the file's name, not from the local
    // folder "/docs".
    QCOMPARE(f.cloud.records().first().remotePath, QStringLiteral("/照片/a.txt"));
    // The task may finish before the widget is deleted, so its disappearance is waited for.
    QTRY_VERIFY(!w.window->findChild<CloneFileWidget *>());
}

void TestClonePages::systemBackClimbsThenCloses()
{
    CloneFixture f;
    Window w;
    bool closed = false;
    auto running = CloneFileWidget::openTransferSelector(
                       w.window.get(), {nasFile(QStringLiteral("/docs"), QStringLiteral("a.txt"))}, f.login.state())
                       .then([&closed] { closed = true; });
    CloneFileWidget *sheet = openedSheet(w.window.get(), 2);
    QVERIFY(sheet);
    clickRow(sheet->list()->listView(), 0);
    QTRY_VERIFY(sheet->vmodel()->currentNode()->folderId == QStringLiteral("11") &&
                sheet->vmodel()->state() == RefreshState::finish && !CustomLoading::isShow());
    // The back key one level down climbs to the root and keeps the sheet.
    QPointer<DialogRoute> route = DialogRoute::of(sheet);
    // The key goes to the route that holds the sheet, not to the sheet, since the route decides
    // between climbing and closing.
    QTest::keyClick(route, Qt::Key_Back);
    // Also ends when the sheet has closed. A wrong close is then reported by the next check
    // instead of a timeout, and the sheet is not touched after it has gone.
    QTRY_VERIFY(closed || (sheet->vmodel()->isRoot() && sheet->vmodel()->state() == RefreshState::finish &&
                           !CustomLoading::isShow()));
    QVERIFY(!closed);
    // The guarded pointer turns null if the route is deleted, so a route that is gone fails here
    // instead of being dereferenced.
    QVERIFY(route && !route->isClosing());
    // At the root it closes the sheet.
    QTest::keyClick(route, Qt::Key_Back);
    QTRY_VERIFY(closed);
    // Leaving with the back key starts no copy, although a file had been handed to the sheet.
    QCOMPARE(f.cloud.jobs().size(), 0);
}

// With a code the service does not accept, the listing fails and confirming shows a toast, but the
// sheet stays open until the user cancels.
void TestClonePages::refusedTokenCodeKeepsTheSheet()
{
    CloneFixture f;
    f.hostCode = QStringLiteral("000000");
    Window w;
    bool closed = false;
    auto running = CloneFileWidget::openTransferSelector(
                       w.window.get(), {nasFile(QStringLiteral("/docs"), QStringLiteral("a.txt"))}, f.login.state())
                       .then([&closed] { closed = true; });
    CloneFileWidget *sheet = nullptr;
    // openedSheet() does not fit here, as it waits for a finished listing and this one ends in the
    // fail state.
    QTRY_VERIFY_WITH_TIMEOUT(
        (sheet = w.window->findChild<CloneFileWidget *>()) && sheet->vmodel()->state() == RefreshState::fail, 20000);
    QTRY_VERIFY(!CustomLoading::isShow());
    QTest::mouseClick(sheet->findChild<QPushButton *>(QStringLiteral("cloneConfirm")), Qt::LeftButton);
    QTRY_COMPARE(CommonToast::lastMessage(), QStringLiteral("请求失败"));
    QTRY_VERIFY(!CustomLoading::isShow());
    QVERIFY(!closed);
    // Confirming after a failed sign-in to the cloud disk must stop before the copy request is
    // sent.
    QCOMPARE(f.op.transfer().requestCount(kTransfer), 0);
    QTest::mouseClick(sheet->findChild<QWidget *>(QStringLiteral("cloneCancel")), Qt::LeftButton);
    QTRY_VERIFY(closed);
}

// While the host asks for the code the sheet waits, and says so once.
void TestClonePages::waitingSaysLoadingOnce()
{
    CloneFixture f;
    // Never completed, so the request stays open. It is static because the suspended task may
    // still refer to it after the case has returned.
    static kit::Completion<std::optional<QString>> never;
    // Replaces the fixture's own answer; the fixture's destructor sets the hook back to null.
    AuthServices::instance().requestTokenCode = [] { return never.wait(); };
    Window w;
    auto running = CloneFileWidget::openTransferSelector(
        w.window.get(), {nasFile(QStringLiteral("/docs"), QStringLiteral("a.txt"))}, f.login.state());
    CloneFileWidget *sheet = nullptr;
    // The waiting view is looked up by name and must also be visible, as it may exist while
    // hidden.
    QTRY_VERIFY_WITH_TIMEOUT((sheet = w.window->findChild<CloneFileWidget *>()) &&
                                 sheet->vmodel()->listing() == CloneFileViewModel::Listing::waiting &&
                                 sheet->findChild<QWidget *>(QStringLiteral("cloneListingWaiting")) &&
                                 sheet->findChild<QWidget *>(QStringLiteral("cloneListingWaiting"))->isVisible(),
                             20000);
    QTRY_VERIFY(CustomLoading::isShow());
    // Both the sheet's waiting view and the loading layer could show this text. Visible labels are
    // counted across the top-level windows, each adding 1, and the total must be one.
    int shown = 0;
    for (QWidget *top : QApplication::topLevelWidgets())
        for (QLabel *label : top->findChildren<QLabel *>())
            shown += label->isVisible() && label->text() == QStringLiteral("加载中...");
    QCOMPARE(shown, 1);
    // Cancels while the code is still outstanding, so closing must not depend on the host's
    // answer.
    QTest::mouseClick(sheet->findChild<QWidget *>(QStringLiteral("cloneCancel")), Qt::LeftButton);
}

// Pins both edges. Ten files pass and eleven do not; 2147483647 bytes pass, while exactly
// 2147483648 are refused.
void TestClonePages::selectionLimits_data()
{
    QTest::addColumn<int>("files");
    QTest::addColumn<qint64>("largest");
    QTest::addColumn<QString>("toast");  // empty: the sheet opens
    QTest::newRow("ten files") << 10 << qint64(10) << QString();
    QTest::newRow("eleven files") << 11 << qint64(10) << QStringLiteral("一次最多转存10个文件");
    QTest::newRow("2 GiB") << 1 << qint64(2147483648LL) << QStringLiteral("超过2G的文件暂不支持转存");
    QTest::newRow("one byte under 2 GiB") << 1 << qint64(2147483647LL) << QString();
}

void TestClonePages::selectionLimits()
{
    QFETCH(int, files);
    QFETCH(qint64, largest);
    QFETCH(QString, toast);
    CloneFixture f;
    Window w;
    // Sparse files: the listing reports the size without the disk holding it.
    QDir().mkpath(f.nasRoot.path() + QStringLiteral("/c"));
    for (int i = 0; i < files; ++i) {
        // The number is padded to two digits, so index 3 gives "f03.bin".
        QFile file(f.nasRoot.path() + QStringLiteral("/c/f%1.bin").arg(i, 2, 10, QLatin1Char('0')));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Only the first file gets the size under test. One file over the limit is enough to
        // refuse the selection.
        QVERIFY(file.resize(i == 0 ? largest : 10));
    }
    FileListVModel vm(QStringLiteral("/c"), nastest::currentLogin());
    awaitVoid(vm.doRefresh(true));
    // Makes sure that all files were listed; otherwise a short listing could slip under the limit
    // of ten.
    QCOMPARE(vm.count(), files);
    int opened = 0;
    FileSelectorMixin::Host host;
    host.vmodel = &vm;
    host.window = w.window.get();
    // Counts the openings and returns a task that is already finished, so transferSelected() can
    // run to its end without a sheet.
    host.openTransferSelector = [&opened](QList<NasFile>) {
        ++opened;
        return kit::readyTask();
    };
    FileSelectorMixin mx(host);
    // Select mode is switched on before everything is selected, the same order as in the app's use
    // of a selection.
    vm.setSelectMode(true);
    vm.setAllItemSelect(true);
    // A marker: when the sheet may open, the last toast must still be "-", which shows that no
    // refusal was given.
    CommonToast::show(QStringLiteral("-"));
    awaitVoid(mx.transferSelected());
    QCOMPARE(opened, toast.isEmpty() ? 1 : 0);
    QTRY_COMPARE(CommonToast::lastMessage(), toast.isEmpty() ? QStringLiteral("-") : toast);
}

// The first toast at 50000 locks the next ones: at 50999 a second is refused and the first text
// stays, at 51000 the third is let through. The lock therefore ends at exactly 1000 milliseconds.
void TestClonePages::toastLockHoldsOneSecond()
{
    Window w;
    qint64 now = 50000;
    FlutterToastLimit::setClock([&now] { return now; });
    QVERIFY(FlutterToastLimit::showToastLock(QStringLiteral("一")));
    now += 999;
    QVERIFY(!FlutterToastLimit::showToastLock(QStringLiteral("二")));
    QCOMPARE(CommonToast::lastMessage(), QStringLiteral("一"));
    now += 1;
    QVERIFY(FlutterToastLimit::showToastLock(QStringLiteral("三")));
    // The clock reads a local variable by reference, so it is taken out before that variable goes.
    FlutterToastLimit::setClock(nullptr);
}

// Checks how the records are split into sections, how a poll moves a finished copy, and that the
// poll ends with the page. The timer's state is shared, so the test can fire it and read it after
// the page is deleted.
void TestClonePages::recordsPageSectionsAndPoll()
{
    CloneFixture f;
    f.cloud.addRecord(rec(QStringLiteral("a.pdf"), 2));
    f.cloud.addRecord(rec(QStringLiteral("b.jpg"), 3));
    f.cloud.addRecord(rec(QStringLiteral("c.mp3"), 4));
    Window w;
    auto timer = std::make_shared<ManualPollTimer::State>();
    auto *page = new CloneListPage(nastest::currentLogin(), std::make_unique<ManualPollTimer>(timer), w.window.get());
    page->resize(w.window->size());
    page->show();
    // Set up before the event loop runs again, so the signal of the first refresh is not missed.
    QSignalSpy refreshed(page, &CloneListPage::refreshed);
    QVERIFY(refreshed.wait(20000));
    QTRY_COMPARE(page->loadStateView()->loadState(), LoadState::success);
    QVERIFY(timer->active);
    // One running copy, then a footer, then two records; the numbers in the headers are the sizes
    // of the sections.
    QCOMPARE(entryTexts(page->rows()),
             (QStringList{"正在转存（1）", "a.pdf", "--", "转存记录（2）", "b.jpg", "c.mp3"}));
    QVERIFY(page->findChild<QListView *>(QStringLiteral("cloneRecordList")));

    // The copy finishes: the next poll moves it to the finished section.
    f.cloud.setRecordStatus(0, 3);
    // The spy must exist before the timer fires, or a quick poll could end unseen.
    QSignalSpy polled(page->handler(), &CloneListHandler::polled);
    QVERIFY(timer->fire());
    QVERIFY(polled.wait(20000));
    // With nothing left running, the first section goes together with its footer, and the finished
    // copy is counted among the records.
    QCOMPARE(entryTexts(page->rows()), (QStringList{"转存记录（3）", "a.pdf", "b.jpg", "c.mp3"}));
    QCOMPARE(page->loadStateView()->loadState(), LoadState::success);

    // Leaving the page stops the poll.
    delete page;
    QVERIFY(!timer->active);
}

// The first list request is answered with a scripted error and the page shows the disconnected
// state. The retry gets the service's own list, which has no records, and the page turns to the
// empty state.
void TestClonePages::recordsPageEmptyAndRetry()
{
    CloneFixture f;
    Window w;
    f.op.scriptEnvelope(testsupport::FakeOperator::Role::Control, QStringLiteral("/nas/user/fileTransfer/list"), 500,
                        "null", QStringLiteral("忙"));
    auto timer = std::make_shared<ManualPollTimer::State>();
    auto *page = new CloneListPage(nastest::currentLogin(), std::make_unique<ManualPollTimer>(timer), w.window.get());
    page->resize(w.window->size());
    page->show();
    QTRY_COMPARE_WITH_TIMEOUT(page->loadStateView()->loadState(), LoadState::disconnected, 20000);
    // The poll runs whatever the first answer was.
    QVERIFY(timer->active);
    QPushButton *retry = nullptr;
    QTRY_VERIFY((retry = page->findChild<QPushButton *>(QStringLiteral("loadStateRetry"))));
    QTRY_VERIFY(retry->isVisible());
    // Taken just before the click, so the check is one more request than before, whatever was
    // asked while the page opened.
    const int asked = f.op.control().requestCount(QStringLiteral("/nas/user/fileTransfer/list"));
    QTest::mouseClick(retry, Qt::LeftButton);
    QTRY_COMPARE(f.op.control().requestCount(QStringLiteral("/nas/user/fileTransfer/list")), asked + 1);
    QTRY_COMPARE_WITH_TIMEOUT(page->loadStateView()->loadState(), LoadState::empty, 20000);
    // Searched in the view now shown, so a text in the view of an earlier state cannot be picked
    // up.
    auto *text = page->loadStateView()->current()->findChild<QLabel *>(QStringLiteral("loadStateText"));
    QVERIFY(text);
    QCOMPARE(text->text(), QStringLiteral("暂无转存记录"));
    // Retry restarted the one poll rather than adding a second.
    QCOMPARE(timer->starts, 2);
    QVERIFY(timer->active);
    delete page;
}

QTEST_MAIN(TestClonePages)
#include "tst_clone_pages.moc"
