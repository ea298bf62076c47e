// The recordings pages offscreen in the module's route table, with real clicks against the fake
// recordings service: the agreement asked once per user, walking cameras, days and recordings,
// selecting 20 and refusing the 21st, copying, the storage dialog of the 939 answer, going back
// while a level loads, and the copy-task list polled on a hand-fired timer until every copy is
// done, a finished copy played through the host.

#include "review_fixture.h"
#include "tests/clone/manual_poll_timer.h"
#include "tests/route/route_fixture.h"
#include "tests/support/log_text.h"

#include <bridge/internal/const/nas_const.h>
#include <core/logger/log.h>
#include <halvo/cloud_review_entry.h>
#include <halvo/internal/remote_file_hierarchy_page.h>
#include <halvo/internal/remote_transfer_list_page.h>
#include <halvo/internal/user_authorize_page.h>
#include <halvo_data/controller/cloud_review_agreement.h>
#include <halvo_data/controller/remote_file_controller.h>
#include <halvo_data/controller/remote_task_rows.h>
#include <halvo_data/controller/remote_transfer_controller.h>
#include <halvo_data/http/remote_http_client.h>
#include <widget/dialog/dialog_route.h>
#include <widget/loading/common_toast.h>
#include <widget/loading/custom_loading.h>
#include <widget/refresh/common_refresh_widget.h>

#include <engine/engine.h>
#include <engine/method_channel.h>

#include <QDir>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QTest>
#include <QUrl>

namespace {

// The cancellation test uses this path twice, to hold back the folder answer and to wait for the
// folder request, so both act on the same endpoint.
const QString kFolders = QString::fromLatin1(RemoteHttpClient::kFoldersPath);
const QString kTasks = QString::fromLatin1(RemoteHttpClient::kTasksPath);

// Finds a T on the top route: first the route's own widget, then any descendant of it. It returns
// null when nothing is on top or no T is there yet, so the tests can poll it inside
// QTRY_VERIFY_WITH_TIMEOUT while a push is still under way.
template <class T>
T *shown(kit::Navigator *navigator)
{
    QWidget *top = navigator->currentWidget();
    if (!top)
        return nullptr;
    if (auto *page = qobject_cast<T *>(top))
        return page;
    return top->findChild<T *>();
}

// Scrolling comes first because visualRect is in viewport coordinates: for a row out of view the
// rectangle lies outside the viewport and the click would hit nothing. The row must exist in the
// model.
void clickRow(QListView *view, int row)
{
    const QModelIndex index = view->model()->index(row, 0);
    view->scrollTo(index);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(index).center());
}

// The pointer is used unchecked and the click lands on the widget's centre, so the widget must
// exist and already have its laid-out size.
void tap(QWidget *widget)
{
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
}

// The browser once its level has loaded with this many entries and the overlay is gone.
bool settled(RemoteFileHierarchyPage *page, int rows)
{
    return QTest::qWaitFor(
        [&] {
            // All three conditions are needed. Just after a click the state and count may still be
            // those of the old level, and when two levels in a row have the same count, as with 2
            // cameras and then 2 days, only the overlay tells them apart. It is already up when
            // the click returns.
            return page->controller()->state() == RefreshState::finish && page->controller()->count() == rows &&
                   !CustomLoading::isShow();
        },
        20000);
}

// Waits for a dialog that is on top and not closing, so one still animating away from an earlier
// step is not taken for the new one. The lambda stores the route it accepted. The result is null
// on timeout or when the dialog has no child of that name, so callers check it before tapping.
QWidget *promptButton(const char *name)
{
    DialogRoute *route = nullptr;
    if (!QTest::qWaitFor([&] { return (route = DialogRoute::top()) && !route->isClosing(); }, 20000))
        return nullptr;
    return route->findChild<QWidget *>(QString::fromLatin1(name));
}

using testsupport::allLogText;

}  // namespace

// Qt Test runs initTestCase once, then init before each test slot, in declaration order. The
// engine and both channels are shared by the whole run, while each test builds its own
// ReviewFixture and RouteFixture.
class TestReviewPages : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void agreementAskedOncePerUser();
    void walkSelectTwentyAndCopy();
    void fullNasOffersTheUpgrade();
    void backWhileALevelLoadsCancelsIt();
    void copyListPollsAndPlays();

private:
    // Declared before the channels so that it is destroyed after them, since both are built on its
    // messenger.
    std::unique_ptr<engine::Engine> m_engine;
    std::unique_ptr<engine::MethodChannel> m_vistrel;
    std::unique_ptr<engine::MethodChannel> m_host;
    // Method name and arguments of each call the host channel receives, in order of arrival.
    // init() empties it, so first() in a test is that test's own call.
    QList<QPair<QString, QVariantMap>> m_hostCalls;
};

void TestReviewPages::initTestCase()
{
    m_engine = std::make_unique<engine::Engine>();
    m_engine->setAppLibraryPath(QStringLiteral(NAS_TEST_ENTRY_LIB));
    // A failure here makes Qt Test skip all the test slots, so none of them runs without the
    // engine.
    QVERIFY2(m_engine->run(QStringLiteral("nasHttpTestEntry")), qPrintable(m_engine->errorString()));
    m_vistrel = std::make_unique<engine::MethodChannel>(
        m_engine->messenger(), QStringLiteral("im.torvik.nas.sdk/vistrel"), engine::Side::Native);
    m_host =
        std::make_unique<engine::MethodChannel>(m_engine->messenger(), NasConst::invokerChannel, engine::Side::Native);
    // Stands in for the player's proxy: it wraps the source address, percent-encoded, in a local
    // one. Slashes become %2F, but letters, digits and dots pass through, so kept.mp4 can still be
    // found in the result.
    m_vistrel->setMethodCallHandler([](engine::MethodCall call, engine::Reply reply) {
        const QString source = call.arguments.toMap().value(QStringLiteral("sourceURL")).toString();
        reply(engine::MethodResult::success(QStringLiteral("http://localhost:8899/video?url=") +
                                            QString::fromLatin1(QUrl::toPercentEncoding(source))));
    });
    // Records the call before answering, and answers with success, so the play request completes
    // without a real host.
    m_host->setMethodCallHandler([this](engine::MethodCall call, engine::Reply reply) {
        m_hostCalls << qMakePair(call.method, call.arguments.toMap());
        reply(engine::MethodResult::success(
            QVariantMap{{QStringLiteral("code"), 200}, {QStringLiteral("message"), QStringLiteral("ok")}}));
    });
}

// The overlay is reached through static calls, so one left up by a failed test would otherwise
// show in the next and keep settled() from passing.
void TestReviewPages::init()
{
    m_hostCalls.clear();
    CustomLoading::dismiss();
}

void TestReviewPages::agreementAskedOncePerUser()
{
    ReviewFixture f;
    RouteFixture r;
    // Depth before anything is pushed; the later depth checks are relative to it.
    const int depth = r.navigator->depth();
    CloudReviewEntry::toCloudReviewList();
    UserAuthorizePage *gate = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((gate = shown<UserAuthorizePage>(r.navigator)), 20000);
    auto *button = gate->findChild<QPushButton *>(QStringLiteral("halvoAuthorizeButton"));
    QVERIFY(button);

    // Unticked: the dialog asks; "返回" leaves everything as it was.
    tap(button);
    QWidget *back = promptButton("promptCancel");
    QVERIFY(back);
    tap(back);
    // A dialog may stay on top while it closes, so a closing one counts as dismissed.
    QTRY_VERIFY_WITH_TIMEOUT(!DialogRoute::top() || DialogRoute::top()->isClosing(), 20000);
    QVERIFY(!CloudReviewAgreement::agreed(AuthRepository::instance().accountFlags()));
    QVERIFY(!gate->checked());
    // The same pointer shows that the page was kept, not closed and opened again.
    QCOMPARE(shown<UserAuthorizePage>(r.navigator), gate);

    // "勾选并登录" records it, and the browser takes the agreement page's place.
    tap(button);
    QWidget *confirm = promptButton("promptConfirm");
    QVERIFY(confirm);
    tap(confirm);
    QTRY_VERIFY_WITH_TIMEOUT(shown<RemoteFileHierarchyPage>(r.navigator), 20000);
    QVERIFY(CloudReviewAgreement::agreed(AuthRepository::instance().accountFlags()));
    // If the agreement page were still underneath, the depth would be two more and the pop below
    // would lead back to it.
    QCOMPARE(r.navigator->depth(), depth + 1);
    QTRY_VERIFY_WITH_TIMEOUT(!CustomLoading::isShow(), 20000);
    r.navigator->pop();
    QCOMPARE(r.navigator->depth(), depth);

    // Agreed: straight to the browser.
    CloudReviewEntry::toCloudReviewList();
    QTRY_VERIFY_WITH_TIMEOUT(shown<RemoteFileHierarchyPage>(r.navigator), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(!CustomLoading::isShow(), 20000);
    r.navigator->pop();

    // Another user on the phone is asked again; the ticked box needs no dialog.
    f.op.setAccount(QStringLiteral("13911112222"), QStringLiteral("310000"));
    f.signIn(QStringLiteral("310000"));
    CloudReviewEntry::toCloudReviewList();
    // The pointer is fetched again because the first agreement page was replaced by the browser.
    QTRY_VERIFY_WITH_TIMEOUT((gate = shown<UserAuthorizePage>(r.navigator)), 20000);
    tap(gate->findChild<QWidget *>(QStringLiteral("halvoAgreementCheck")));
    QVERIFY(gate->checked());
    tap(gate->findChild<QPushButton *>(QStringLiteral("halvoAuthorizeButton")));
    QTRY_VERIFY_WITH_TIMEOUT(shown<RemoteFileHierarchyPage>(r.navigator), 20000);
    // Confirms that ticking the box first skipped the dialog; a dialog on its way out is
    // tolerated.
    QVERIFY(!DialogRoute::top() || DialogRoute::top()->isClosing());
    QCOMPARE(r.navigator->depth(), depth + 1);
    QTRY_VERIFY_WITH_TIMEOUT(!CustomLoading::isShow(), 20000);
}

void TestReviewPages::walkSelectTwentyAndCopy()
{
    ReviewFixture f;
    f.review.addFolder({QStringLiteral("HV1"), QStringLiteral("20240601"), 1, QStringLiteral("2024-06-01 00:00:00")});
    // 21 recordings are one more than both the first page and the selection limit, so one set
    // covers paging and the refusal. The number is padded to two digits: 7 gives r07.mp4, and the
    // last is r20.mp4.
    for (int i = 0; i < 21; ++i)
        f.addRecording(QStringLiteral("HV1"), QStringLiteral("20240601"),
                       QStringLiteral("r%1.mp4").arg(i, 2, 10, QLatin1Char('0')));
    RouteFixture r;
    // Recording the agreement up front makes the entry open the browser directly; it has to happen
    // before toCloudReviewList() is called.
    QVERIFY(CloudReviewAgreement::recordAgreement(AuthRepository::instance().accountFlags()));
    const int depth = r.navigator->depth();
    CloudReviewEntry::toCloudReviewList();
    RemoteFileHierarchyPage *page = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((page = shown<RemoteFileHierarchyPage>(r.navigator)), 20000);
    QVERIFY(settled(page, 2));
    auto *title = page->findChild<QLabel *>(QStringLiteral("reviewTitle"));
    auto *selectFiles = page->findChild<QLabel *>(QStringLiteral("reviewSelectFiles"));
    QCOMPARE(title->text(), QStringLiteral("云回看录像"));
    QVERIFY(!selectFiles->isVisible());

    clickRow(page->listView(), 0);
    // The fixture brings two days for this camera, and the folder added above makes three. The
    // added day is the last, at row 2.
    QVERIFY(settled(page, 3));
    QCOMPARE(title->text(), QStringLiteral("客厅"));
    clickRow(page->listView(), 2);
    QVERIFY(settled(page, 20));
    QCOMPARE(title->text(), QStringLiteral("2024年6月1日"));
    QVERIFY(selectFiles->isVisible());
    QVERIFY(!page->controller()->nomore());
    // Passing false asks for the next page and keeps the rows already loaded: 20 + 1 = 21. Passing
    // true, as in the cancellation test, loads the level afresh.
    awaitReview(page->controller()->doRefresh(false));
    QCOMPARE(page->controller()->count(), 21);

    // The click goes to the label's parent, not to the label itself.
    tap(selectFiles->parentWidget());
    QVERIFY(page->controller()->selectMode());
    auto *counter = page->findChild<QLabel *>(QStringLiteral("reviewSelectCount"));
    QCOMPARE(counter->text(), QStringLiteral("(0/20)"));
    for (int i = 0; i < 20; ++i) clickRow(page->listView(), i);
    QCOMPARE(counter->text(), QStringLiteral("(20/20)"));
    // The 21st is refused without a word.
    clickRow(page->listView(), 20);
    QCOMPARE(counter->text(), QStringLiteral("(20/20)"));
    QVERIFY(!page->controller()->itemSelected(20));

    // A successful copy closes the browser, after which the raw pointer dangles. The QPointer
    // turns null then, which the last check of this test waits for.
    QPointer<RemoteFileHierarchyPage> alive(page);
    // The transfer bar does not have its full height at once after select mode starts, and tap()
    // aims at the centre, so wait until it has grown.
    QTRY_VERIFY_WITH_TIMEOUT(page->findChild<QWidget *>(QStringLiteral("reviewTransfer"))->height() > 20, 20000);
    tap(page->findChild<QWidget *>(QStringLiteral("reviewTransfer")));
    QTRY_COMPARE_WITH_TIMEOUT(r.navigator->depth(), depth, 20000);
    QCOMPARE(CommonToast::lastMessage(), QStringLiteral("已转存，请到我的转存列表查看结果"));
    // The 20 files travel as one job, not one job per file, and the first selected file comes
    // first.
    QCOMPARE(f.review.jobs().size(), 1);
    QCOMPARE(f.review.jobs().first().size(), 20);
    QCOMPARE(f.review.jobs().first().first(), QStringLiteral("r00.mp4"));
    QTRY_VERIFY_WITH_TIMEOUT(!alive, 20000);
}

void TestReviewPages::fullNasOffersTheUpgrade()
{
    ReviewFixture f;
    f.review.setNoSpace(true);
    RouteFixture r;
    QVERIFY(CloudReviewAgreement::recordAgreement(AuthRepository::instance().accountFlags()));
    CloudReviewEntry::toCloudReviewList();
    RemoteFileHierarchyPage *page = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((page = shown<RemoteFileHierarchyPage>(r.navigator)), 20000);
    QVERIFY(settled(page, 2));
    clickRow(page->listView(), 0);
    QVERIFY(settled(page, 2));
    clickRow(page->listView(), 0);
    QVERIFY(settled(page, 3));
    // A long press does two things at once: it enters select mode and selects the pressed row,
    // whereas the select label starts with nothing chosen.
    page->longPressRow(1);
    QVERIFY(page->controller()->selectMode());
    QVERIFY(page->controller()->itemSelected(1));
    QTRY_VERIFY_WITH_TIMEOUT(page->findChild<QWidget *>(QStringLiteral("reviewTransfer"))->height() > 20, 20000);
    tap(page->findChild<QWidget *>(QStringLiteral("reviewTransfer")));
    // The route itself is kept here, instead of using promptButton(), because the title and
    // message are read from it too.
    DialogRoute *route = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((route = DialogRoute::top()) && !route->isClosing(), 20000);
    QCOMPARE(route->findChild<QLabel *>(QStringLiteral("promptTitle"))->text(), QStringLiteral("存储空间不足"));
    QCOMPARE(route->findChild<QLabel *>(QStringLiteral("promptMessage"))->text(),
             QStringLiteral("您的存储空间不足，无法再继续转存文件，您可以升级套餐扩大容量。"));
    tap(route->findChild<QWidget *>(QStringLiteral("promptCancel")));
    QTRY_VERIFY_WITH_TIMEOUT(!DialogRoute::top() || DialogRoute::top()->isClosing(), 20000);
    // Nothing was copied, and the selection waits for another try.
    QVERIFY(f.review.jobs().isEmpty());
    QCOMPARE(shown<RemoteFileHierarchyPage>(r.navigator), page);
    QVERIFY(page->controller()->selectMode());
    QCOMPARE(page->controller()->selection().size(), 1);
    QVERIFY(!CustomLoading::isShow());
}

void TestReviewPages::backWhileALevelLoadsCancelsIt()
{
    ReviewFixture f;
    RouteFixture r;
    QVERIFY(CloudReviewAgreement::recordAgreement(AuthRepository::instance().accountFlags()));
    CloudReviewEntry::toCloudReviewList();
    RemoteFileHierarchyPage *page = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((page = shown<RemoteFileHierarchyPage>(r.navigator)), 20000);
    QVERIFY(settled(page, 2));
    auto gate = std::make_shared<testsupport::AnswerGate>();
    // Set only after the camera list has settled, so it is the camera's day listing that is held
    // back.
    f.op.control().holdAnswers(kFolders, gate, 1);
    clickRow(page->listView(), 0);
    QVERIFY(CustomLoading::isShow());
    // Going back before the request has reached the service would not test the cancelling of a
    // request in flight.
    QVERIFY(f.op.control().waitForRequests(1, kFolders, 20000));
    // handleWindowPop() yields false when the page handled the back step itself and stays, and
    // true when the page may be left.
    QVERIFY(!awaitReview(page->handleWindowPop()));
    QVERIFY(!CustomLoading::isShow());
    QCOMPARE(shown<RemoteFileHierarchyPage>(r.navigator), page);
    QTRY_VERIFY_WITH_TIMEOUT(page->controller()->state() != RefreshState::loading, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(CommonToast::lastMessage(), QStringLiteral("请求取消"), 20000);
    // Opened only after the cancel message was seen, which proves that the cancellation did not
    // depend on the service's answer.
    gate->open();
    // The page stays usable: the same level loads again on a pull.
    awaitReview(page->controller()->doRefresh(true));
    QCOMPARE(page->controller()->state(), RefreshState::finish);
    // The camera list has 2 entries as well, so the count alone does not show which level is
    // loaded. The next back step does: it stays on the page and arrives at the camera level.
    QCOMPARE(page->controller()->count(), 2);
    // Back steps out of the level, then leaves.
    QVERIFY(!awaitReview(page->handleWindowPop()));
    QCOMPARE(page->controller()->currentHierarchy(), RemoteType::dev);
    QVERIFY(awaitReview(page->handleWindowPop()));
}

void TestReviewPages::copyListPollsAndPlays()
{
    ReviewFixture f;
    testsupport::FakeReviewTask done;
    done.state = QStringLiteral("SUCCESS");
    done.fileName = QStringLiteral("kept.mp4");
    done.fileSize = 2097152;
    f.review.addTask(done);
    testsupport::FakeReviewTask waiting;
    waiting.fileName = QStringLiteral("next.mp4");
    // The first load is one listing and the hand-fired poll is the second, so the copy is still
    // running when the page opens and done after a single poll.
    waiting.listingsToFinish = 2;
    f.review.addTask(waiting);
    RouteFixture r;
    // The state is shared between the page's timer and the test, so the test can fire the timer
    // and can still read it after the page is destroyed.
    auto timer = std::make_shared<ManualPollTimer::State>();
    auto *page = new RemoteTransferListPage(nastest::currentLogin(), std::make_unique<ManualPollTimer>(timer));
    QPointer<RemoteTransferListPage> alive(page);
    r.navigator->push(page, QString());
    RemoteTransferController *c = page->controller();
    QTRY_VERIFY_WITH_TIMEOUT(c->state() == RefreshState::finish && !CustomLoading::isShow(), 20000);
    const auto *rows = qobject_cast<const RemoteTaskRows *>(c->rows());
    // Rows 0 and 3 are the headings of the running and the finished group. When the running group
    // is gone, 3 rows remain: one heading and two finished copies.
    QCOMPARE(rows->rowCount(), 5);
    QCOMPARE(rows->entryAt(0)->title, QStringLiteral("正在转存（1）"));
    QCOMPARE(rows->entryAt(3)->title, QStringLiteral("转存记录（1）"));
    QVERIFY(timer->active);

    // One poll on the test clock finishes the running copy; the poll then stops.
    QVERIFY(timer->fire());
    // The state may still read finish from the first load, so the empty list of running copies is
    // what shows that the poll has taken effect.
    QTRY_VERIFY_WITH_TIMEOUT(c->state() == RefreshState::finish && c->uncompletedTasks().isEmpty(), 20000);
    QVERIFY(!timer->active);
    QCOMPARE(rows->rowCount(), 3);
    QCOMPARE(rows->entryAt(0)->title, QStringLiteral("转存记录（2）"));

    // A tap on a copied recording has the host play its copy on the NAS.
    auto *list = page->refreshList()->listView();
    // The row is looked up by file name, so the test does not depend on the order of the two
    // finished copies. Row 0 is the heading, so a valid hit is above 0, and -1 means not found.
    int keptRow = -1;
    for (int i = 0; i < rows->rowCount(); ++i)
        if (rows->entryAt(i)->task.fileName == std::optional<QString>(QStringLiteral("kept.mp4")))
            keptRow = i;
    QVERIFY(keptRow > 0);
    clickRow(list, keptRow);
    // The click returns before the host is called, so wait for the recorded call before reading
    // it.
    QTRY_VERIFY_WITH_TIMEOUT(!m_hostCalls.isEmpty(), 20000);
    QCOMPARE(m_hostCalls.first().first, NasConst::requestVideoPlay);
    const QVariantMap play = m_hostCalls.first().second;
    QCOMPARE(play.value(QStringLiteral("videoName")).toString(), QStringLiteral("kept.mp4"));
    const QString address = play.value(QStringLiteral("videoURL")).toString();
    QVERIFY2(address.startsWith(QStringLiteral("http://localhost:8899/video?url=")), qPrintable(address));
    QVERIFY2(address.contains(QStringLiteral("kept.mp4")), qPrintable(address));
    // The address carries the file's operation token; the log line does not.
    const QString token = f.op.handedFileToken(QStringLiteral("/Halvo/kept.mp4"));
    // Without a token actually handed out for this file, the log check below would prove nothing.
    QVERIFY(!token.isEmpty());
    const QString log = allLogText();
    // Finding the tap's own line first shows that the log was captured, so the missing token is
    // not just the result of an empty log.
    QVERIFY(log.contains(QStringLiteral("perform click success RemoteTask.record with name: kept.mp4")));
    QVERIFY(!log.contains(token));

    // Closing the page ends the poll for good.
    r.navigator->pop();
    QTRY_VERIFY_WITH_TIMEOUT(!alive, 20000);
    // Readable although the page and its timer are gone, because the test holds its own reference
    // to the state.
    QVERIFY(!timer->active);
}

// Supplies main() with an application object, which widgets need. The moc file is included after
// it because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(TestReviewPages)
#include "tst_review_pages.moc"
