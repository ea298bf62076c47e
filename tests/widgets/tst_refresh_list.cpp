// The refreshable list against a scripted view model, in a real offscreen window driven by mouse
// and wheel events.

#include "scripted_refresh_model.h"
#include "widget_fixture.h"

#include "tests/support/event_barrier.h"
#include <widget/internal/refresh/common_loading_header.h>
#include <widget/internal/refresh/common_refresh_sliver_widget.h>
#include <widget/internal/refresh/custom_classic_footer.h>
#include <widget/loading/common_toast.h>
#include <widget/loading/custom_loading.h>
#include <widget/refresh/common_refresh_widget.h>
#include <widget/refresh/pull_to_refresh_view.h>
#include <widget/refresh/refresh_widget_builders.h>

#include <QLabel>
#include <QListView>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QWheelEvent>

// Each test scripts the answers of the model, builds a list with makeList and drives it through
// drag and wheel as a user would. The model's calls list records one bool per load, true for a
// first load or refresh and false for a further page, so comparing it checks both the number and
// the kind of loads.
class TestRefreshList : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void firstLoadAfterDelayWithOverlay();
    void stateViewsAndToasts_data();
    void stateViewsAndToasts();
    void pagingInsertsRowsWithoutReset();
    void refreshByWheelAndNoMore();
    void loadmoreOffAndRefreshOff();
    void brokenModelsNeverLeaveTheOverlay_data();
    void brokenModelsNeverLeaveTheOverlay();
    void headerFollowsThePull();
    void footerTexts_data();
    void footerTexts();
    void stickHeader();

private:
    // The window is owned here. The list is its child but is deleted by hand before it, and the
    // model is a plain pointer that cleanup deletes.
    std::unique_ptr<WindowFixture> m_window;
    ScriptedRefreshModel *m_model = nullptr;
    CommonRefreshWidget *m_list = nullptr;

    CommonRefreshWidget *makeList(CommonRefreshWidget::Options options = {});
    QWidget *visibleContent() const;
    void drag(QWidget *viewport, int fromY, int toY);
    void wheel(QWidget *viewport, int notches);
};

void TestRefreshList::init()
{
    m_window = std::make_unique<WindowFixture>();
    // The footer takes its language from the locale, and the paging test compares its Chinese
    // texts, so the result must not depend on the machine's own locale.
    m_window->window->setLocale(QLocale(QLocale::Chinese, QLocale::China));
    new QVBoxLayout(m_window->window.get());
    m_model = new ScriptedRefreshModel();
}

void TestRefreshList::cleanup()
{
    // The list goes first because it works on the model, and both go before the window. Deleting a
    // child removes it from its parent, so the window does not delete it again. A test that has
    // already deleted its list sets the pointer to null, which makes this a no-op.
    delete m_list;
    m_list = nullptr;
    delete m_model;
    CustomLoading::dismiss();
    m_window.reset();
}

CommonRefreshWidget *TestRefreshList::makeList(CommonRefreshWidget::Options options)
{
    m_list = new CommonRefreshWidget(m_model, nullptr, std::move(options), m_window->window.get());
    m_window->window->layout()->addWidget(m_list);
    m_list->show();
    return m_list;
}

QWidget *TestRefreshList::visibleContent() const
{
    // The pages are told apart by the stack's current widget: either the list view itself or the
    // widget standing in for it, such as the empty or network view. Null means that the stack does
    // not exist yet, so callers that poll early must check for it.
    auto *stack = m_list->findChild<QStackedWidget *>(QStringLiteral("refreshContent"));
    if (!stack)
        return nullptr;
    if (stack->currentWidget() == m_list->listView())
        return m_list->listView();
    return m_list->stateWidget();
}

void TestRefreshList::drag(QWidget *viewport, int fromY, int toY)
{
    // Presses, moves in ten equal steps and releases. A drag from 300 to 150 passes 285, 270 and
    // so on; multiplying before dividing makes the tenth step land exactly on toY.
    const int x = viewport->width() / 2;
    QTest::mousePress(viewport, Qt::LeftButton, {}, QPoint(x, fromY));
    const int steps = 10;
    for (int i = 1; i <= steps; ++i) {
        // A move has no button of its own, but the left button must be reported as held for the
        // sequence to read as a drag.
        QMouseEvent move(QEvent::MouseMove, QPointF(x, fromY + (toY - fromY) * i / steps),
                         viewport->mapToGlobal(QPointF(x, fromY + (toY - fromY) * i / steps)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &move);
    }
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, QPoint(x, toY));
}

void TestRefreshList::wheel(QWidget *viewport, int notches)
{
    const QPointF pos(viewport->width() / 2.0, viewport->height() / 2.0);
    for (int i = 0; i < std::abs(notches); ++i) {
        // An angle delta of 120 is one standard notch, and a positive one scrolls up. The events
        // carry no scroll phase, as with a plain mouse wheel, so nothing in them marks the end of
        // the gesture.
        QWheelEvent event(pos, viewport->mapToGlobal(pos), QPoint(), QPoint(0, notches > 0 ? 120 : -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        // sendEvent delivers at once, so a caller can check the pull right after this loop, before
        // a pause has released it.
        QApplication::sendEvent(viewport, &event);
    }
}

void TestRefreshList::firstLoadAfterDelayWithOverlay()
{
    m_model->script = {{RefreshState::finish, 30}};
    makeList();
    // The overlay comes up before the model is asked for anything, which is why calls must still
    // be empty on the next line.
    QTRY_VERIFY(CustomLoading::isShow());
    QVERIFY(m_model->calls.isEmpty());  // 300 ms later, not at once
    QTRY_COMPARE(m_model->calls, QList<bool>{true});
    QTRY_VERIFY(!CustomLoading::isShow());
    QCOMPARE(visibleContent(), m_list->listView());
    QCOMPARE(m_list->listView()->model()->rowCount(), 30);
    m_window->screenshot(QStringLiteral("refresh_list_items"));
}

void TestRefreshList::stateViewsAndToasts_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("rows");
    QTest::addColumn<bool>("toasts");
    QTest::addColumn<QString>("toast");
    QTest::addColumn<QString>("view");
    QTest::addColumn<int>("headerIcon");

    const int done = RefreshIcon::done, error = RefreshIcon::errorOutline;
    // Offline and timeout show the network view only when there are no rows; with rows, the list
    // stays and only the toast tells of the failure. The other states expect no toast.
    QTest::newRow("offline, empty") << int(RefreshState::offline) << 0 << true << "网络连接失败"
                                    << "commonNetworkWidget" << error;
    QTest::newRow("timeout, empty") << int(RefreshState::timeout) << 0 << true << "哎呀卡了，重试一下吧"
                                    << "commonNetworkWidget" << error;
    QTest::newRow("offline, rows kept") << int(RefreshState::offline) << 5 << true << "网络连接失败"
                                        << "commonRefreshList" << error;
    QTest::newRow("offline, toasts off") << int(RefreshState::offline) << 0 << false << ""
                                         << "commonNetworkWidget" << error;
    QTest::newRow("empty") << int(RefreshState::empty) << 0 << true << ""
                           << "commonEmptyWidget" << error;
    // A failure and a successful load without rows end in the same empty view. Only the header
    // icon differs between them: error here, done for "finish, empty".
    QTest::newRow("fail, empty") << int(RefreshState::fail) << 0 << true << ""
                                 << "commonEmptyWidget" << error;
    QTest::newRow("finish, empty") << int(RefreshState::finish) << 0 << true << ""
                                   << "commonEmptyWidget" << done;
    QTest::newRow("finish, rows") << int(RefreshState::finish) << 3 << true << ""
                                  << "commonRefreshList" << done;
}

void TestRefreshList::stateViewsAndToasts()
{
    QFETCH(int, state);
    QFETCH(int, rows);
    QFETCH(bool, toasts);
    QFETCH(QString, toast);
    QFETCH(QString, view);
    QFETCH(int, headerIcon);

    // Plants a known message, since the last one would otherwise come from an earlier row. If it
    // is still there at the end, the load has shown no toast.
    CommonToast::show(QStringLiteral("<none>"));
    m_model->script = {{RefreshState(state), rows}};
    CommonRefreshWidget::Options options;
    options.showToast = toasts;
    makeList(options);
    QTRY_COMPARE(m_model->calls.size(), 1);
    // The content may still be null or the previous page when the model has just been called, so
    // both the pointer and the name are polled.
    QTRY_VERIFY(visibleContent() && visibleContent()->objectName() == view);
    QVERIFY(!CustomLoading::isShow());
    QCOMPARE(CommonToast::lastMessage(), toast.isEmpty() ? QStringLiteral("<none>") : toast);
    // The toast never covers the text of the view beside it, nor touches it.
    if (!toast.isEmpty()) {
        QWidget *shown = CommonToast::current();
        QVERIFY(shown);
        const QRect toastBox(shown->mapToGlobal(QPoint()), shown->size());
        for (QLabel *label : visibleContent()->findChildren<QLabel *>()) {
            // The label's box is widened by one text line above and below. A label 20 high with a
            // line height of 20 is tested as a band 60 high, so a toast that just touches the text
            // fails too.
            const int line = label->fontMetrics().height();
            if (label->isVisible() && !label->text().isEmpty())
                QVERIFY2(!QRect(label->mapToGlobal(QPoint()), label->size())
                              .adjusted(0, -line, 0, line)
                              .intersects(toastBox),
                         qPrintable(label->text()));
        }
    }
    // The header was finished by the model's state: only finish counts as success.
    QCOMPARE(m_list->pullView()->header()->icon(), headerIcon);
    // Runs of characters that are not word characters become one underscore, so the tag "offline,
    // empty" gives the name refresh_state_offline_empty.
    m_window->screenshot(QStringLiteral("refresh_state_") +
                         QString::fromLatin1(QTest::currentDataTag())
                             .replace(QRegularExpression(QStringLiteral("\\W+")), QStringLiteral("_")));
}

void TestRefreshList::pagingInsertsRowsWithoutReset()
{
    // Three loads are scripted, and the last one also reports that there are no more pages. The
    // row count should go from 100 to 200 to 220.
    m_model->script = {{RefreshState::finish, 100}, {RefreshState::finish, 100}, {RefreshState::finish, 20, true}};
    makeList();
    QTRY_COMPARE(m_list->listView()->model()->rowCount(), 100);
    QListView *view = m_list->listView();
    // The spies are attached after the first load, so they see only what the later pages do to the
    // model.
    QSignalSpy inserted(view->model(), &QAbstractItemModel::rowsInserted);
    QSignalSpy reset(view->model(), &QAbstractItemModel::modelReset);
    QScrollBar *bar = view->verticalScrollBar();
    bar->setValue(bar->maximum());
    const int kept = bar->value();

    // Pull up past the end with the mouse: the next page is inserted below, the view stays.
    m_model->hold = true;
    // The list is already at its end, so the upward drag has nothing left to scroll and becomes a
    // pull on the footer.
    drag(view->viewport(), 300, 150);
    // The model holds this load open, which keeps the footer in its loading look for the checks
    // below until release is called.
    QTRY_COMPARE(m_model->calls, (QList<bool>{true, false}));
    auto *footer = m_list->pullView()->footer();
    QCOMPARE(footer->showText(), QStringLiteral("正在加载..."));
    QVERIFY(footer->spinning());
    m_model->hold = false;
    m_model->release();
    QTRY_COMPARE(view->model()->rowCount(), 200);
    // One insertion starting at row 100, and no reset, means that the existing rows were left
    // alone. A reset could lose the scroll position that is compared below.
    QCOMPARE(inserted.size(), 1);
    QCOMPARE(inserted.first().at(1).toInt(), 100);
    QCOMPARE(reset.size(), 0);
    QCOMPARE(bar->value(), kept);
    QCOMPARE(footer->showText(), QStringLiteral("加载成功"));
    QCOMPARE(footer->icon(), RefreshIcon::done);

    // The last page: the footer says there is no more, and pulling again loads nothing.
    QTRY_COMPARE(footer->state().mode, IndicatorMode::idle);
    // The second page has raised the scroll maximum, so the bar must be moved to the new end
    // before another drag can pull the footer.
    bar->setValue(bar->maximum());
    drag(view->viewport(), 300, 150);
    QTRY_COMPARE(view->model()->rowCount(), 220);
    QCOMPARE(footer->showText(), QStringLiteral("没有更多数据了"));
    QCOMPARE(footer->icon(), 0);
    QTRY_COMPARE(footer->state().mode, IndicatorMode::idle);
    bar->setValue(bar->maximum());
    drag(view->viewport(), 300, 150);
    // There is no event to wait for when nothing is supposed to happen, so pending work is drained
    // first; a fourth load would then show in calls.
    testsupport::settleEvents();
    QCOMPARE(m_model->calls.size(), 3);
    QCOMPARE(footer->showText(), QStringLiteral("没有更多数据了"));
}

void TestRefreshList::refreshByWheelAndNoMore()
{
    m_model->script = {{RefreshState::finish, 10}, {RefreshState::finish, 4, true}};
    makeList();
    QTRY_COMPARE(m_list->listView()->model()->rowCount(), 10);
    QListView *view = m_list->listView();
    view->verticalScrollBar()->setValue(0);
    // The header must have returned to rest after the first load, or the wheel would act on an
    // indicator that is still finishing.
    QTRY_COMPARE(m_list->pullView()->header()->state().mode, IndicatorMode::idle);
    // Four notches up at the top pull 80 past the 70 trigger; the pause releases the pull.
    wheel(view->viewport(), 4);
    QCOMPARE(m_list->pullView()->header()->state().mode, IndicatorMode::armed);
    QTRY_COMPARE(m_model->calls, (QList<bool>{true, true}));
    // A refresh replaces the rows instead of adding to them: 10 become 4, not 14.
    QTRY_COMPARE(view->model()->rowCount(), 4);
    // A refresh that finds no more pages puts the footer in its no-more look at once.
    QCOMPARE(m_list->pullView()->footer()->state().noMore, true);
    QCOMPARE(m_list->pullView()->header()->icon(), RefreshIcon::done);
    // A short pull is not a refresh.
    QTRY_COMPARE(m_list->pullView()->header()->state().mode, IndicatorMode::idle);
    // Four notches pulled 80, so two pull 40, which is short of the 70 trigger. The header
    // therefore shows the arrow and is never armed.
    wheel(view->viewport(), 2);
    QCOMPARE(m_list->pullView()->header()->icon(), RefreshIcon::arrowDownward);
    // The pause ends the pull: the header is back at rest once it has.
    QTRY_VERIFY_WITH_TIMEOUT(m_list->pullView()->header()->state().pulledExtent == 0, 20000);
    testsupport::settleEvents();
    QCOMPARE(m_model->calls.size(), 2);
    QCOMPARE(m_list->pullView()->header()->state().mode, IndicatorMode::idle);
}

void TestRefreshList::loadmoreOffAndRefreshOff()
{
    m_model->script = {{RefreshState::finish, 3}};
    CommonRefreshWidget::Options options;
    options.loadmore = false;
    makeList(options);
    QTRY_COMPARE(m_list->listView()->model()->rowCount(), 3);
    // The drag is long enough to trigger a load if paging were on. With loadmore off, the call
    // count has to stay at the one first load.
    drag(m_list->listView()->viewport(), 300, 100);
    testsupport::settleEvents();
    QCOMPARE(m_model->calls.size(), 1);

    // The sliver list with refresh off still loads first, and pages on a pull up.
    delete m_list;
    // The sliver below takes the window's place, and without this cleanup would delete the list a
    // second time.
    m_list = nullptr;
    ScriptedRefreshModel sliverModel;
    sliverModel.script = {{RefreshState::finish, 2}, {RefreshState::finish, 2}};
    auto *content = new QListView();
    // The view shows the model's own rows, so the row count at the end reflects what the loads
    // have added.
    content->setModel(sliverModel.rows());
    // The sliver is a local declared after its model, so it is destroyed first. It also leaves the
    // window before cleanup, and the window never tries to delete an object that lives on the
    // stack.
    CommonRefreshSliverWidget sliver(&sliverModel, nullptr, content, false, m_window->window.get());
    m_window->window->layout()->addWidget(&sliver);
    sliver.show();
    QTRY_COMPARE(sliverModel.calls, QList<bool>{true});
    // A downward drag would be a refresh, and refresh is off, so the count stays at one. The
    // upward drag after it must still load a page, giving 2 + 2 rows.
    drag(content->viewport(), 100, 300);
    testsupport::settleEvents();
    QCOMPARE(sliverModel.calls.size(), 1);
    drag(content->viewport(), 300, 100);
    QTRY_COMPARE(sliverModel.calls, (QList<bool>{true, false}));
    QTRY_COMPARE(content->model()->rowCount(), 4);
}

void TestRefreshList::brokenModelsNeverLeaveTheOverlay_data()
{
    QTest::addColumn<bool>("raise");
    QTest::addColumn<bool>("callBack");
    QTest::addColumn<int>("endState");
    // Three ways for a load to go wrong: an exception, a return without the callback, and a
    // callback while the state still says loading.
    QTest::newRow("throws") << true << true << int(RefreshState::loading);
    QTest::newRow("never calls back") << false << false << int(RefreshState::finish);
    QTest::newRow("stays loading") << false << true << int(RefreshState::loading);
}

void TestRefreshList::brokenModelsNeverLeaveTheOverlay()
{
    QFETCH(bool, raise);
    QFETCH(bool, callBack);
    QFETCH(int, endState);
    ScriptedRefreshModel::Step step{RefreshState(endState), 5};
    step.raise = raise;
    step.callBack = callBack;
    m_model->script = {step};
    makeList();
    // Seeing the overlay first gives the later check its meaning: it has gone away, as opposed to
    // never having been shown.
    QTRY_VERIFY(CustomLoading::isShow());
    QTRY_COMPARE(m_model->calls.size(), 1);
    QTRY_VERIFY(!CustomLoading::isShow());
    // The two rows that end in the loading state must finish the header as an error. The row
    // without a callback ends in finish, and its list has to appear all the same.
    if (endState != int(RefreshState::finish))
        QCOMPARE(m_list->pullView()->header()->icon(), RefreshIcon::errorOutline);
    else
        QTRY_COMPARE(visibleContent(), m_list->listView());
    // No further first load was scheduled by the failure.
    testsupport::afterTimersOf(CommonRefreshBase::kFirstLoadDelayMs);
    // Counted only after the first-load delay has had time to pass, so a second first load would
    // already have been recorded.
    QCOMPARE(m_model->calls.size(), 1);
}

void TestRefreshList::headerFollowsThePull()
{
    // The header is driven directly with hand-made states, without a list or a window, so each
    // look depends only on the values set here.
    CommonLoadingHeader header;
    IndicatorState s;
    s.triggerDistance = 70;
    s.indicatorExtent = 60;
    s.mode = IndicatorMode::dragging;
    s.pulledExtent = 50;
    header.setState(s);
    QCOMPARE(header.icon(), RefreshIcon::arrowDownward);
    // At 84 the scale is 84 / 70 = 1.2, which is also its upper limit, and the rotation is the
    // distance past the trigger over the extent, (84 - 70) / 60. A pull of 200 would give about
    // 2.86 and is held at 1.2.
    s.pulledExtent = 84;
    s.mode = IndicatorMode::armed;
    header.setState(s);
    QCOMPARE(header.content(), CommonLoadingHeader::Content::pullSpinner);
    QCOMPARE(header.spinnerScale(), 1.2);
    QCOMPARE(header.spinnerRotation(), 14.0 / 60.0);
    s.pulledExtent = 200;
    header.setState(s);
    QCOMPARE(header.spinnerScale(), 1.2);  // clamped
    s.mode = IndicatorMode::processing;
    header.setState(s);
    QCOMPARE(header.content(), CommonLoadingHeader::Content::runningSpinner);
    s.mode = IndicatorMode::processed;
    s.success = false;
    // No-more wins over the failure set on the line before: the hourglass shows first, and the
    // error icon only once noMore is cleared.
    s.noMore = true;
    header.setState(s);
    QCOMPARE(header.icon(), RefreshIcon::hourglassEmpty);
    s.noMore = false;
    header.setState(s);
    QCOMPARE(header.icon(), RefreshIcon::errorOutline);
}

void TestRefreshList::footerTexts_data()
{
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QStringList>("texts");  // idle, ready, loading, failed, no more, info
    QTest::newRow("zh_CN") << QLocale(QLocale::Chinese, QLocale::China)
                           << QStringList{"下拉加载更多", "释放加载",       "正在加载...",
                                          "加载失败",     "没有更多数据了", "更新于 9:05"};
    QTest::newRow("en") << QLocale(QLocale::English)
                        << QStringList{"Push to load", "Release to load", "Loading...",
                                       "Load failed",  "No more",         "Update at 9:05"};
    QTest::newRow("fr falls back to en") << QLocale(QLocale::French)
                                         << QStringList{"Push to load", "Release to load", "Loading...",
                                                        "Load failed",  "No more",         "Update at 9:05"};
}

void TestRefreshList::footerTexts()
{
    QFETCH(QLocale, locale);
    QFETCH(QStringList, texts);
    // This widget only lends its locale to the builder. The footer is declared after it and is
    // therefore destroyed before it.
    QWidget context;
    context.setLocale(locale);
    std::unique_ptr<CustomClassicFooter> footer(RefreshWidgetBuilders::footerBuilder(&context));
    QDateTime now(QDate(2024, 5, 1), QTime(9, 5));
    // The clock reads the variable by reference, so assigning to now further down moves the
    // footer's time without any waiting.
    footer->setClock([&] { return now; });
    IndicatorState s;
    s.triggerDistance = 70;
    s.indicatorExtent = 60;
    s.mode = IndicatorMode::dragging;
    s.pulledExtent = 30;
    footer->setState(s);
    QCOMPARE(footer->showText(), texts[0]);
    QCOMPARE(footer->icon(), RefreshIcon::arrowUpward);
    // 30 was below the trigger distance of 70 and gave the idle text. 75 is past it, so the text
    // changes to the release hint although the mode is still dragging.
    s.pulledExtent = 75;
    footer->setState(s);
    QCOMPARE(footer->showText(), texts[1]);
    s.mode = IndicatorMode::processing;
    footer->setState(s);
    QCOMPARE(footer->showText(), texts[2]);
    // The info line keeps the creation time until a load completes.
    now = QDateTime(QDate(2024, 5, 1), QTime(14, 30));
    QCOMPARE(footer->infoTextStr(), texts[5]);
    s.mode = IndicatorMode::processed;
    s.success = false;
    // A failed load also counts as completed and moves the time to 14:30. Only the ending is
    // compared, since the words before it depend on the language.
    footer->setState(s);
    QCOMPARE(footer->showText(), texts[3]);
    QCOMPARE(footer->icon(), RefreshIcon::errorOutline);
    QVERIFY(footer->infoTextStr().endsWith(QStringLiteral("14:30")));
    s.mode = IndicatorMode::processing;
    s.success = true;
    s.noMore = true;
    footer->setState(s);
    QCOMPARE(footer->showText(), texts[4]);  // also while loading
    QCOMPARE(footer->icon(), 0);
}

void TestRefreshList::stickHeader()
{
    m_model->script = {{RefreshState::finish, 3}};
    CommonRefreshWidget::Options options;
    // The builder returns a new label on each call. The header exists as soon as the list is
    // built, so it can be checked before the first load has finished.
    options.stickBuilder = [](QWidget *) { return new QLabel(QStringLiteral("选择目标文件夹：")); };
    makeList(options);
    QVERIFY(m_list->stickHeader());
    QCOMPARE(m_list->stickHeader()->height(), 26);
    QTRY_COMPARE(m_list->listView()->model()->rowCount(), 3);
    QVERIFY(m_list->stickHeader()->isVisible());
    // Rebuilding with default options shows that the header comes from the builder alone and that
    // the list has none without it.
    delete m_list;
    m_list = nullptr;
    makeList();
    QVERIFY(!m_list->stickHeader());
}

QTEST_MAIN(TestRefreshList)
#include "tst_refresh_list.moc"
