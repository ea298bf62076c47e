// The folder pages' small pieces: the menu view model, the found-item highlight, opening the
// folder page at a path, and the throttle that re-lists a folder after uploads into it.

#include "nas_fixture.h"
#include "tests/route/route_fixture.h"

#include "tests/support/event_barrier.h"
#include "tests/support/test_login.h"
#include <core/config/config.h>
#include <list_kit/file_transfers.h>
#include <list_kit/internal/file_delegate/listenable_flow_controller.h>
#include <list_kit/list_rows.h>
#include <list_kit/navigation.h>
#include <vmodel/file_list_vmodel.h>
#include <vmodel/internal/file_list_menu_vmodel.h>

#include <QElapsedTimer>
#include <QListWidget>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

namespace {
// A quiet-interval timer the test fires by hand.
class ManualTimer : public FlowTimer
{
public:
    struct State
    {
        bool active = false;
        std::chrono::milliseconds interval{0};
        std::function<void()> onTimeout;
    };
    explicit ManualTimer(std::shared_ptr<State> state) : m_state(std::move(state)) {}
    void start(std::chrono::milliseconds interval, std::function<void()> onTimeout) override
    {
        m_state->active = true;
        m_state->interval = interval;
        m_state->onTimeout = std::move(onTimeout);
    }
    void stop() override { m_state->active = false; }

private:
    std::shared_ptr<State> m_state;
};

// A view model over a fixed list of entries, as the mixin sees a folder page's.
class ListVModel : public FileBaseVModel
{
public:
    ListVModel() : FileBaseVModel(nastest::currentLogin()) {}
    bool isRoot() const override { return false; }
    QCoro::Task<> doRefresh(bool) override { co_return; }
    void removeFile(const NasFile &) override {}
};

NasFile entry(const QString &folder, const QString &name)
{
    NasFile f;
    f.path = folder;
    f.name = name;
    f.isFile = true;
    return f;
}
}  // namespace

class TestListMixins : public QObject
{
    Q_OBJECT
private slots:
    void menuNotifiesOncePerCallAfterASecond();
    void scrollOffset_data();
    void scrollOffset();
    void blinkColours();
    void findItemScrollsAndBlinks_data();
    void findItemScrollsAndBlinks();
    void findItemArgumentsOfOtherTypesAreIgnored();
    void openFolderByPath();
    void openFolderByPathFailsQuietly_data();
    void openFolderByPathFailsQuietly();
    void throttle();
};

void TestListMixins::menuNotifiesOncePerCallAfterASecond()
{
    FileListMenuVModel menu;
    QSignalSpy spy(&menu, &FileListMenuVModel::changed);
    QElapsedTimer clock;
    clock.start();
    menu.fetchMenuInfo();
    menu.fetchMenuInfo();
    QCOMPARE(spy.count(), 0);  // returns before anything is notified
    QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 2, 10000);
    QVERIFY(clock.elapsed() >= 1000);

    auto *gone = new FileListMenuVModel;
    gone->setDelayMs(10);
    QSignalSpy goneSpy(gone, &FileListMenuVModel::changed);
    gone->fetchMenuInfo();
    // A model asked later with the same delay: once it has notified, the gone one's delay is over.
    FileListMenuVModel later;
    later.setDelayMs(10);
    QSignalSpy laterSpy(&later, &FileListMenuVModel::changed);
    later.fetchMenuInfo();
    delete gone;
    QVERIFY(laterSpy.wait(10000));
    QCOMPARE(goneSpy.count(), 0);
}

void TestListMixins::scrollOffset_data()
{
    QTest::addColumn<double>("viewport");
    QTest::addColumn<double>("current");
    QTest::addColumn<int>("index");
    QTest::addColumn<double>("expected");
    // Rows of 70, a viewport of 10 rows.
    QTest::newRow("fully visible stays") << 700.0 << 0.0 << 3 << 0.0;
    QTest::newRow("fully visible, scrolled, stays") << 700.0 << 140.0 << 5 << 140.0;
    QTest::newRow("below: bottom to bottom") << 700.0 << 0.0 << 30 << 1470.0;
    QTest::newRow("partly below") << 700.0 << 35.0 << 10 << 70.0;
    QTest::newRow("above: top to top") << 700.0 << 1000.0 << 2 << 140.0;
    QTest::newRow("partly above") << 700.0 << 175.0 << 2 << 140.0;
}

void TestListMixins::scrollOffset()
{
    QFETCH(double, viewport);
    QFETCH(double, current);
    QFETCH(int, index);
    QFETCH(double, expected);
    QCOMPARE(FindItemBlinkMx::calculateItemScrollOffset(viewport, current, index, 70.0), expected);
}

void TestListMixins::blinkColours()
{
    const QColor white(Qt::white);
    QColor hl(0x10, 0x9D, 0xFF);
    hl.setAlphaF(0.4);
    QCOMPARE(AnimationWrapper::colorAt(0.0), white);
    QCOMPARE(AnimationWrapper::colorAt(1.0), white);
    QCOMPARE(AnimationWrapper::colorAt(55.0 / 90.0).rgba(), hl.rgba());  // held
    QVERIFY(AnimationWrapper::colorAt(25.0 / 90.0).alphaF() > 0.6);      // half way in
    QVERIFY(AnimationWrapper::colorAt(75.0 / 90.0).alphaF() > 0.6);      // half way out

    AnimationWrapper wrapper;
    wrapper.startAnimate();
    QVERIFY(wrapper.isRunning());
    QTRY_VERIFY_WITH_TIMEOUT(!wrapper.isRunning(), 20000);
    QCOMPARE(wrapper.color(), white);
    wrapper.startAnimate();  // a finished blink stays finished until reset
    QVERIFY(!wrapper.isRunning());
    wrapper.reset();
    wrapper.startAnimate();
    QVERIFY(wrapper.isRunning());
    wrapper.dispose();
    wrapper.dispose();
    QVERIFY(wrapper.disposed());
}

void TestListMixins::findItemScrollsAndBlinks_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("expectedTop");  // the row's top in rows from the list's top after scrolling; -1: no scroll
    QTest::newRow("visible: no scroll") << 3 << -1;
    QTest::newRow("30: bottom aligned (500 ms)") << 30 << 21;
    QTest::newRow("75: bottom aligned (2 s)") << 75 << 66;
    QTest::newRow("150: jump") << 150 << 141;
    QTest::newRow("last row: bottom at the list's end") << 199 << 190;
    QTest::newRow("not in the list") << -1 << -1;
}

void TestListMixins::findItemScrollsAndBlinks()
{
    QFETCH(int, index);
    QFETCH(int, expectedTop);
    // The steps run without their waits; a step that must not come is then already queued when
    // the event loop has settled.
    FindItemBlinkMx::setStepDelaysMs(0, 0, 0);
    const auto restoreDelays = qScopeGuard([] { FindItemBlinkMx::setStepDelaysMs(16, 100, 500); });
    constexpr int rowHeight = 70;
    ListVModel vmodel;
    QListWidget list;
    list.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list.setFrameShape(QFrame::NoFrame);
    list.setUniformItemSizes(true);
    list.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    for (int i = 0; i < 200; ++i) {
        vmodel.selectItems() << SelectItem<NasFile>{false, entry("/d", QStringLiteral("f%1.txt").arg(i))};
        auto *item = new QListWidgetItem(QStringLiteral("f%1").arg(i), &list);
        item->setSizeHint(QSize(300, rowHeight));
    }
    FindItemBlinkMx blink({&vmodel, &list, [] { return 0; }, rowHeight});
    QSignalSpy found(&blink, &FindItemBlinkMx::found);
    const NasFile target = entry("/d", index >= 0 ? QStringLiteral("f%1.txt").arg(index) : QStringLiteral("other.txt"));
    blink.initState(
        QVariantMap{{QStringLiteral("hlItem"), QVariant::fromValue(target)}, {QStringLiteral("largePage"), true}});
    QVERIFY(vmodel.useLargePage());
    for (int i = 0; i < 200; ++i) blink.rowColor(i);  // every row built, as the view paints them

    // A refresh before the list has a size waits for it, with one pending step at a time.
    int sizelessTries = 0;
    const int listener = Log::shared().addRecordListener([&sizelessTries](const LogRecord &r) {
        sizelessTries += r.message.contains(QStringLiteral("renderBox.size is zero"));
    });
    const auto removeListener = qScopeGuard([listener] { Log::shared().removeRecordListener(listener); });
    vmodel.notifyRefreshCompleteInternal();
    vmodel.notifyRefreshCompleteInternal();
    QTRY_VERIFY_WITH_TIMEOUT(sizelessTries >= 3, 10000);
    QCOMPARE(found.count(), 0);
    list.resize(300, 10 * rowHeight);
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    QTRY_COMPARE(found.count(), 1);
    QCOMPARE(found.first().first().toInt(), index);

    if (index < 0) {
        testsupport::settleEvents();
        QCOMPARE(list.verticalScrollBar()->value(), 0);
        const QList<AnimationWrapper *> wrappers = blink.findChildren<AnimationWrapper *>();
        QVERIFY(std::none_of(wrappers.cbegin(), wrappers.cend(), [](AnimationWrapper *w) { return w->isRunning(); }));
        return;
    }
    AnimationWrapper *wrapper = blink.wrapperOf(index);
    QTRY_VERIFY_WITH_TIMEOUT(wrapper->isRunning() || wrapper->value() > 0, 10000);
    const int expectedOffset = expectedTop < 0 ? 0 : expectedTop * rowHeight;
    QTRY_COMPARE_WITH_TIMEOUT(list.verticalScrollBar()->value(),
                              std::min(expectedOffset, list.verticalScrollBar()->maximum()), 10000);
    // A later refresh searches no more.
    vmodel.notifyRefreshCompleteInternal();
    testsupport::settleEvents();
    QCOMPARE(found.count(), 1);
    // A tap on any row puts every row back to white.
    blink.resetAll();
    QCOMPARE(blink.rowColor(index), QColor(Qt::white));
    QVERIFY(!wrapper->isRunning());
}

void TestListMixins::findItemArgumentsOfOtherTypesAreIgnored()
{
    ListVModel vmodel;
    vmodel.setUseLargePage(true);
    FindItemBlinkMx blink({&vmodel, nullptr, {}, 70});
    blink.initState(QVariantMap{{QStringLiteral("hlItem"), QStringLiteral("/d/a.txt")},
                                {QStringLiteral("largePage"), QStringLiteral("true")}});
    QVERIFY(!blink.target());
    QVERIFY(!vmodel.useLargePage());
}

void TestListMixins::openFolderByPath()
{
    NasFixture nas;
    RouteFixture routes;
    const NasFile hl = entry(QStringLiteral("/新 文件夹"), QStringLiteral("a.jpg"));

    // Missing and asked to create: created, then the page opens with the four arguments.
    std::optional<QVariant> result;
    auto running =
        push2DirectDIR(nastest::currentLogin(), {QStringLiteral("/新 文件夹"), true, hl, true}).then([&](QVariant v) {
            result = v;
        });
    QTRY_COMPARE(routes.navigator->currentRoute().name, QStringLiteral("/filelist"));
    QVERIFY(QFileInfo(nas.local(QStringLiteral("/新 文件夹"))).isDir());
    const QVariantMap args = routes.navigator->currentRoute().arguments.toMap();
    QCOMPARE(args.value(QStringLiteral("title")).toString(), Config::productName());
    QCOMPARE(args.value(QStringLiteral("initRootPath")).toString(), QStringLiteral("/新 文件夹"));
    QCOMPARE(args.value(QStringLiteral("hlItem")).value<NasFile>(), hl);
    QCOMPARE(args.value(QStringLiteral("largePage")).toBool(), true);
    QVERIFY(!result);
    routes.navigator->maybePop(QStringLiteral("closed"));
    QTRY_VERIFY(result);
    QCOMPARE(result->toString(), QStringLiteral("closed"));

    // Not asked to create: nothing is created, the page opens on it all the same.
    const int before = nas.bodies().size();
    result.reset();
    auto running2 = push2DirectDIR(nastest::currentLogin(), {QStringLiteral("/Halvo"), false, std::nullopt, false})
                        .then([&](QVariant v) { result = v; });
    QTRY_COMPARE(routes.navigator->currentRoute().name, QStringLiteral("/filelist"));
    QCOMPARE(routes.navigator->currentRoute().arguments.toMap().value(QStringLiteral("initRootPath")).toString(),
             QStringLiteral("/Halvo"));
    QVERIFY(!QFileInfo::exists(nas.local(QStringLiteral("/Halvo"))));
    QCOMPARE(nas.bodies().size(), before);
    routes.navigator->maybePop();
    QTRY_VERIFY(result);

    // The root is never checked.
    result.reset();
    auto running3 = push2DirectDIR(nastest::currentLogin()).then([&](QVariant v) { result = v; });
    QTRY_COMPARE(routes.navigator->currentRoute().arguments.toMap().value(QStringLiteral("initRootPath")).toString(),
                 QStringLiteral("/"));
    QCOMPARE(nas.bodies().size(), before);
    routes.navigator->maybePop();
    QTRY_VERIFY(result);

    // Asked for a user who has logged out (or whose state is gone): nothing goes out with the
    // token of whoever is signed in now, and no page opens.
    const int depth = routes.navigator->depth();
    auto gone = std::make_unique<LoginState>();
    nastest::copyLoginState(*nastest::currentLogin(), *gone);
    gone->end();
    for (LoginState *login : {gone.get(), static_cast<LoginState *>(nullptr)}) {
        result.reset();
        auto running4 =
            push2DirectDIR(login, {QStringLiteral("/别人的"), true, std::nullopt, false}).then([&](QVariant v) {
                result = v;
            });
        QTRY_VERIFY(result);
        QCOMPARE(*result, QVariant(false));
    }
    QCOMPARE(nas.bodies().size(), before);
    QCOMPARE(routes.navigator->depth(), depth);
    QVERIFY(!QFileInfo::exists(nas.local(QStringLiteral("/别人的"))));
}

void TestListMixins::openFolderByPathFailsQuietly_data()
{
    QTest::addColumn<QByteArray>("refused");
    QTest::newRow("existence check refused") << QByteArray("file.dir.exist");
    QTest::newRow("creation refused") << QByteArray("file.dir.create");
}

void TestListMixins::openFolderByPathFailsQuietly()
{
    QFETCH(QByteArray, refused);
    NasFixture nas;
    RouteFixture routes;
    nas.op.setOverride(testsupport::FakeOperator::Role::Control,
                       [refused](const testsupport::RecordedRequest &r) -> std::optional<testsupport::FakeResponse> {
                           if (r.body.contains(refused))
                               return testsupport::FakeResponse::envelope(200,
                                                                          R"({"errorCode":"13","errorMsg":"denied"})");
                           return std::nullopt;
                       });
    CommonToast::show(QStringLiteral("before"));
    const int depth = routes.navigator->depth();
    std::optional<QVariant> result;
    auto running = push2DirectDIR(nastest::currentLogin(), {QStringLiteral("/新的"), true, std::nullopt, false})
                       .then([&](QVariant v) { result = v; });
    QTRY_VERIFY(result);
    QCOMPARE(*result, QVariant(false));
    QCOMPARE(routes.navigator->depth(), depth);
    QVERIFY(!QFileInfo::exists(nas.local(QStringLiteral("/新的"))));
    QCOMPARE(CommonToast::lastMessage(), QStringLiteral("before"));
}

void TestListMixins::throttle()
{
    // A page's folder reloads for the first finished upload into it 200 ms later, holds the next
    // one for 30 seconds and reloads once more for it when the window ends.
    int reloads = 0;
    // The finished uploads are handed to the throttle by hand: no upload list is heard.
    FileUploadListenMixin listen(
        nullptr,
        {[](const UploadFinishNotification &n) { return n.remoteDir == QStringLiteral("/up"); }, [&] { ++reloads; }});
    listen.listenUpload();
    auto timer = std::make_shared<ManualTimer::State>();
    listen.wrap()->flowController().setTimer(std::make_unique<ManualTimer>(timer));
    auto &flow = listen.wrap()->flowController();

    auto finished = [](const QString &id, const QString &dir) {
        UploadFinishNotification n;
        n.taskId = id;
        n.filePath = QStringLiteral("/phone/") + id;
        n.remoteDir = dir;
        return n;
    };
    flow.onUpStream(finished("other", "/elsewhere"));  // another folder: dropped
    QVERIFY(!flow.inWindow());
    flow.onUpStream(finished("1", "/up"));
    QTRY_COMPARE(reloads, 1);
    QVERIFY(flow.inWindow());
    QCOMPARE(timer->interval, std::chrono::milliseconds(30000));
    flow.onUpStream(finished("2", "/up"));  // one second later, still in the window
    flow.onUpStream(finished("3", "/up"));  // replaces the held one
    QCoreApplication::processEvents();      // a reload would run in this turn
    QCOMPARE(reloads, 1);
    QCOMPARE(flow.pending()->taskId, QStringLiteral("3"));

    timer->onTimeout();  // 30 s are over
    QTRY_COMPARE(reloads, 2);
    QVERIFY(!flow.pending());
    QVERIFY(flow.inWindow());  // the held one opened a new window
    timer->onTimeout();
    QVERIFY(!flow.inWindow());

    // Cancelled: nothing more is heard, a held event stays unsent.
    flow.onUpStream(finished("4", "/up"));
    QTRY_COMPARE(reloads, 3);
    flow.onUpStream(finished("5", "/up"));
    listen.cancelListenUpload();
    QVERIFY(!flow.inWindow());
    QCoreApplication::processEvents();
    QCOMPARE(reloads, 3);
}

QTEST_MAIN(TestListMixins)
#include "tst_list_mixins.moc"
