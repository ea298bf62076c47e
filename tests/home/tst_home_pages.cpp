// The notice list page and the home cards offscreen in a phone-sized window with the module's
// navigator, against the fake control server: first page, empty, failure and retry, taps on
// notices and their links, the notice carousel on a hand-driven clock, and the avatar.

#include "home_fixture.h"
#include "tests/support/test_login.h"

#include "../widgets/widget_fixture.h"

#include <main/internal/route/app_pages.h>
#include <main/internal/route/route_functions.h>
#include <widget/global.h>
#include <widget/loading/common_toast.h>
#include <widget/loading/custom_loading.h>
#include <widget/refresh/common_refresh_widget.h>
#include <home_data/controller/new_home_controller.h>
#include <home_data/controller/system_notice_controller.h>
#include <home/internal/page/system_notice_item_delegate.h>
#include <home/page/system_notice_list_page.h>
#include <home/internal/widget/auto_cycle_notice_widget.h>
#include <home/internal/widget/common_avatar_widget.h>
#include <home/internal/widget/home_banner_carousel.h>
#include <home/internal/widget/home_image_loader.h>
#include <home/internal/widget/priority_proxy_widget.h>
#include <auth/page/web_page_opener.h>

#include <kit/navigator.h>
#include <kit/screen_util.h>

#include <QLabel>
#include <QListView>
#include <QScrollArea>
#include <QSignalSpy>
#include <QVBoxLayout>

using Role = testsupport::FakeOperator::Role;

namespace {
// init() shows this as a real toast, so reading it back as the last message means that no other
// toast has come since.
const QString kSentinel = QStringLiteral("<no toast>");

// The wait between notices, fired by the test.
class ManualTimer : public NoticeCycleTimer
{
public:
    // Kept apart from the timer because the card takes ownership of the timer itself. The test
    // holds on to this shared part, through which it can look at the timer and fire it.
    struct State
    {
        bool active = false;
        std::chrono::milliseconds interval{0};
        std::function<void()> onTimeout;
        // Counts every start, restarts included, so a test can tell an undisturbed wait from one
        // that was begun again.
        int starts = 0;
    };
    explicit ManualTimer(std::shared_ptr<State> state) : m_state(std::move(state)) {}
    // Nothing really waits: the interval is only noted, and the callback is kept until fire() runs
    // it.
    void start(std::chrono::milliseconds interval, std::function<void()> onTimeout) override
    {
        m_state->active = true;
        m_state->interval = interval;
        m_state->onTimeout = std::move(onTimeout);
        ++m_state->starts;
    }
    // Leaves the old callback in place, so whether the timer may fire depends on the active flag
    // alone.
    void stop() override { m_state->active = false; }
    bool isActive() const override { return m_state->active; }

private:
    std::shared_ptr<State> m_state;
};

// Lets the wait run out. Firing a timer that is not active fails the test, but QVERIFY only
// returns from this helper, so the caller goes on.
void fire(ManualTimer::State &timer)
{
    QVERIFY(timer.active);
    // Cleared before the callback, as with a timer that fires once: the callback may start the
    // next wait, and clearing afterwards would wipe that out.
    timer.active = false;
    timer.onTimeout();
}

SystemNoticeEntity titled(const QString &title)
{
    SystemNoticeEntity n;
    n.title = title;
    return n;
}

// Drags along the middle of the viewport in ten even steps; from 100 to 400 the moves land at 130,
// 160 and so on up to 400. A single jump would give the pull no movement to follow.
void drag(QWidget *viewport, int fromY, int toY)
{
    const int x = viewport->width() / 2;
    QTest::mousePress(viewport, Qt::LeftButton, {}, QPoint(x, fromY));
    for (int i = 1; i <= 10; ++i) {
        const QPointF at(x, fromY + (toY - fromY) * i / 10);
        // A move during a drag names no button as its cause but has the left one in its set of
        // held buttons; without that it would look like plain hovering.
        QMouseEvent move(QEvent::MouseMove, at, viewport->mapToGlobal(at), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(viewport, &move);
    }
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, QPoint(x, toY));
}
}  // namespace

// Qt Test calls init() and cleanup() around every test and every data row, so the members below
// are new each time. The tests open pages through the navigator or put single widgets straight
// into the window, and wait with QTRY macros, which keep the event loop running.
class TestHomePages : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void noticeListFirstPage();
    void noticeListEmpty();
    void demoNoticesAllShowAPicture();
    void noticeListFailureAndRetry();
    void noticeListToastRules_data();
    void noticeListToastRules();
    void noticeTapsOpenOnlyWebAddresses_data();
    void noticeTapsOpenOnlyWebAddresses();
    void homeControllerLeavesTheNavigatorAlone();
    void carouselCyclesOnItsClock();
    void carouselStopsWhenHidden();
    void carouselRestartsOnChangedNotices();
    void carouselTapsAndLongTitle();
    void bannersFollowADrag_data();
    void bannersFollowADrag();
    void avatarStates();
    void priorityOrder();

private:
    std::unique_ptr<HomeFixture> m_fx;
    std::unique_ptr<WindowFixture> m_window;
    // Owned by the window through its layout, so it is never deleted here.
    kit::Navigator *m_nav = nullptr;
    std::unique_ptr<NewHomeController> m_home;
    // Addresses handed to the web page opener; a stand-in page is pushed, nothing is loaded.
    QStringList m_openedPages;

    // Opens the notice list on the home controller's own notice controller and waits for the page;
    // gives null if it never appears.
    SystemNoticeListPage *openList();
    QListView *listView(SystemNoticeListPage *page) const { return page->list()->listView(); }
};

// Fixes the default locale once for the whole run, so texts that depend on it don't change with
// the machine.
void TestHomePages::initTestCase()
{
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
}

// Builds from the bottom up: the fixture with its servers and sign-in first, then the window and
// navigator, and the home controller last, since it needs the signed-in user.
void TestHomePages::init()
{
    m_fx = std::make_unique<HomeFixture>();
    m_window = std::make_unique<WindowFixture>();
    auto *layout = new QVBoxLayout(m_window->window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    m_nav = new kit::Navigator();
    layout->addWidget(m_nav);
    m_nav->setRoutes(AppPages::routes());
    // Code that reaches the navigator through the global key has to find this test's one, so it is
    // attached before any page is opened.
    Global::navigatorKey().attach(m_nav);
    m_openedPages.clear();
    // Replaces the opener of web pages by one that notes the address and pushes an empty page. The
    // task it returns ends when that page is popped, just as a caller would wait for a real page.
    // It is installed anew for each test.
    WebPageOpener::install(
        [this](QWidget *, QString url, QString) {
            m_openedPages << url;
            const int id = m_nav->push(new QWidget(), QStringLiteral("CommonWebView"));
            return m_nav->waitForPop(id);
        },
        [] {});
    // Puts a page at the bottom of the stack, so whatever a test opens has something to return to.
    m_nav->push(new QWidget(), QStringLiteral("/below"));
    m_home = std::make_unique<NewHomeController>(nastest::currentLogin());
    // Comes last, so a toast shown during the set-up can't be taken for one caused by the test.
    CommonToast::show(kSentinel);
}

// Takes things down in the reverse order: the controller and the pages go while the fixture's
// servers still exist, and the fixture goes last.
void TestHomePages::cleanup()
{
    CustomLoading::dismiss();
    m_home.reset();
    m_window.reset();
    // The window has just deleted the navigator, so only the stale pointer is left to clear.
    m_nav = nullptr;
    m_fx.reset();
}

SystemNoticeListPage *TestHomePages::openList()
{
    openSystemNoticeList(m_home->noticeController(), nastest::currentLogin());
    SystemNoticeListPage *page = nullptr;
    // QTRY_VERIFY leaves its function with a bare return, which would not compile in one that
    // returns a pointer, hence the lambda. The page may be the navigator's current widget or sit
    // inside it, so both are tried. After a timeout page is still null.
    [&] {
        QTRY_VERIFY((page = m_nav->currentWidget()->findChild<SystemNoticeListPage *>()) ||
                    (page = qobject_cast<SystemNoticeListPage *>(m_nav->currentWidget())));
    }();
    return page;
}

void TestHomePages::noticeListFirstPage()
{
    m_fx->notices.seedDemo();
    QList<QJsonObject> list = m_fx->notices.notices();
    // Points the third notice at a picture the server does not have, so one cover ends as failed
    // while the others load.
    list[2].insert(QStringLiteral("cover"), m_fx->notices.coverUrl(QStringLiteral("missing")));
    m_fx->notices.setNotices(list);
    SystemNoticeListPage *page = openList();
    QVERIFY(page);
    QCOMPARE(findNamed<QLabel>(page, "appBarTitle")->text(), QStringLiteral("通知消息"));
    // The indicator has to be seen before its end is awaited; otherwise the wait for it to vanish
    // could pass before loading had even begun.
    QTRY_VERIFY(CustomLoading::isShow());
    QTRY_COMPARE(listView(page)->model()->rowCount(), 4);
    QTRY_VERIFY(!CustomLoading::isShow());
    QCOMPARE(m_home->noticeController()->state(), RefreshState::finish);
    // Every row is 88 high and the rows fill the list from its top.
    QCOMPARE(listView(page)->visualRect(listView(page)->model()->index(1, 0)).top(), 88);
    // The home page sees the same notices.
    QTRY_COMPARE(m_home->notices().size(), 4);
    // The covers (one of them missing) have arrived before the picture is taken.
    const QSize pixels = QSize(50_w, 50_w) * m_window->window->devicePixelRatioF();
    // The loader keeps pictures by address and pixel size, so the size asked for has to match what
    // the rows use: 50 scaled units times the screen's pixel ratio. Loaded and failed are both
    // final, and either one ends the wait.
    for (const QJsonObject &notice : list) {
        const QString url = notice.value(QStringLiteral("cover")).toString();
        if (!url.isEmpty())
            QTRY_VERIFY(HomeImageLoader::instance().status(url, pixels) == HomeImageLoader::Status::loaded ||
                        HomeImageLoader::instance().status(url, pixels) == HomeImageLoader::Status::failed);
    }
    // Paints at once, so the screenshot shows the covers that have just arrived.
    listView(page)->viewport()->repaint();
    m_window->screenshot(QStringLiteral("notice_list_first_page"));
}

void TestHomePages::demoNoticesAllShowAPicture()
{
    // The demo operator's notices and area picture: the notice without a cover shows the area's.
    m_fx->notices.seedDemo();
    // Works on a copy of the current configuration, so only the picture changes and the other
    // settings stay. It is stored before the page opens and asks for it.
    AreaConfig config = AreaLbsManager::instance().config.value_or(AreaConfig());
    config.avatar = m_fx->notices.areaAvatarUrl();
    AreaLbsManager::instance().config = config;
    SystemNoticeListPage *page = openList();
    QVERIFY(page);
    QTRY_COMPARE(listView(page)->model()->rowCount(), 4);
    const QSize pixels = QSize(50_w, 50_w) * m_window->window->devicePixelRatioF();
    for (const QJsonObject &notice : m_fx->notices.notices()) {
        const QString cover = notice.value(QStringLiteral("cover")).toString();
        // A notice without a cover is passed on as no value at all, which is what makes
        // coverSource() fall back to the area's picture.
        const std::optional<QString> wanted = cover.isEmpty() ? std::nullopt : std::optional<QString>(cover);
        std::optional<QString> shown;
        // The source is worked out anew on each try, and it is tested first because reading it
        // while it is empty would be undefined.
        QTRY_VERIFY((shown = SystemNoticeItemDelegate::coverSource(wanted, pixels)) &&
                    HomeImageLoader::instance().status(*shown, pixels) == HomeImageLoader::Status::loaded);
    }
}

// The fixture starts without notices, so the first page arrives successfully but empty.
void TestHomePages::noticeListEmpty()
{
    SystemNoticeListPage *page = openList();
    QTRY_VERIFY(page->list()->stateWidget() &&
                page->list()->stateWidget()->objectName() == QStringLiteral("commonEmptyWidget"));
    QCOMPARE(findNamed<QLabel>(page->list()->stateWidget(), "emptyTitle")->text(),
             QString::fromUtf8(SystemNoticeListPage::kEmptyText));
    // An empty list is no failure, so the text on the page is all the user gets and no toast
    // appears.
    QCOMPARE(CommonToast::lastMessage(), kSentinel);
    m_window->screenshot(QStringLiteral("notice_list_empty"));
}

// Follows one page from a failed first load to a working one: offline text and toast, then a pull
// down that asks again once the server is back.
void TestHomePages::noticeListFailureAndRetry()
{
    m_fx->notices.putNumberedNotices(25);
    // Stopped before the page opens, so its very first request fails.
    m_fx->op.control().stop();
    SystemNoticeListPage *page = openList();
    QTRY_VERIFY(page->list()->stateWidget() &&
                page->list()->stateWidget()->objectName() == QStringLiteral("commonNetworkWidget"));
    QCOMPARE(m_home->noticeController()->state(), RefreshState::offline);
    QCOMPARE(CommonToast::lastMessage(), QStringLiteral("网络连接失败"));
    // The toast leaves the offline text readable: not on it, nor touching it.
    QWidget *toast = CommonToast::current();
    QVERIFY(toast && toast->isVisible());
    auto *offline = page->list()->stateWidget()->findChild<QLabel *>(QStringLiteral("networkTitle"));
    QVERIFY(offline && offline->isVisible());
    const int line = offline->fontMetrics().height();
    // The two widgets have different parents, so both rectangles are moved to screen coordinates
    // before they are compared. The text's rectangle is made one line taller above and below,
    // which demands a gap and not just no overlap.
    QVERIFY(!QRect(offline->mapToGlobal(QPoint()), offline->size())
                 .adjusted(0, -line, 0, line)
                 .intersects(QRect(toast->mapToGlobal(QPoint()), toast->size())));
    m_window->screenshot(QStringLiteral("notice_list_offline"));

    // Back online, a pull down loads the first page, and only the first: 20 of 25.
    QVERIFY(m_fx->op.control().restart());
    // Without rows the list view is not what the user pulls; the pull goes to the scroll area that
    // holds the offline text.
    auto *area = page->list()->findChild<QScrollArea *>(QStringLiteral("refreshStateArea"));
    QVERIFY(area);
    // The header takes pulls again once it has shown the failure.
    const QString path = testsupport::FakeNoticeService::kNoticePath;
    // Noted before the first pull, so that a rise above it means a pull was accepted.
    const int failed = m_fx->op.control().requestCount(path);
    // A pull made too early is ignored, so the drag is repeated until one causes a request, for at
    // most 15 seconds.
    QTRY_VERIFY_WITH_TIMEOUT(([&] {
                                 drag(area->viewport(), 100, 400);
                                 return m_fx->op.control().requestCount(path) > failed;
                             }()),
                             15000);
    QTRY_COMPARE(listView(page)->model()->rowCount(), 20);
    QCOMPARE(m_home->noticeController()->state(), RefreshState::finish);
    const int asked = m_fx->op.control().requestCount(testsupport::FakeNoticeService::kNoticePath);
    listView(page)->scrollToBottom();
    // Five of the 25 notices are still on the server, so a list that loaded more at its end would
    // ask for them here and raise the count.
    drag(listView(page)->viewport(), 500, 100);  // no loading more
    QCOMPARE(m_fx->op.control().requestCount(testsupport::FakeNoticeService::kNoticePath), asked);
}

// An empty toast column means that the failure must not raise one.
void TestHomePages::noticeListToastRules_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("toast");
    QTest::newRow("server message") << "服务器维护中"
                                    << "服务器维护中";
    // The word "unknown" tells the user nothing, so it is held back however its letters are
    // written.
    QTest::newRow("unknown in any case") << "UnKnown"
                                         << "";
    QTest::newRow("no message") << ""
                                << "";
}

// The server answers here, but with an error, so the state becomes fail and not offline, and the
// toast depends on the message alone.
void TestHomePages::noticeListToastRules()
{
    QFETCH(QString, message);
    QFETCH(QString, toast);
    m_fx->notices.putNumberedNotices(2);
    // The two notices exist, but this envelope takes the place of the first answer, so the page
    // starts with a failure.
    m_fx->op.scriptEnvelope(Role::Control, testsupport::FakeNoticeService::kNoticePath, 500, "null", message);
    SystemNoticeListPage *page = openList();
    QTRY_COMPARE(m_home->noticeController()->state(), RefreshState::fail);
    // The toast is read only after loading has ended, when the page has finished dealing with the
    // failure.
    QTRY_VERIFY(!CustomLoading::isShow());
    // Where no toast is expected, the one from init() must still be the last.
    QCOMPARE(CommonToast::lastMessage(), toast.isEmpty() ? kSentinel : toast);
    // The page shows its failure in place of the rows even when no toast comes with it.
    QVERIFY(page->list()->stateWidget());
}

// A link is the app's own address with the real target percent-encoded in redirectURL, so %3Fb%3D1
// at its end becomes ?b=1. An empty opened column means that a tap must leave the page stack as it
// is.
void TestHomePages::noticeTapsOpenOnlyWebAddresses_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("opened");

    QTest::newRow("https page") << "openNas://openH5?redirectURL=https%3A%2F%2Fnews.example%2Fa%3Fb%3D1"
                                << "https://news.example/a?b=1";
    QTest::newRow("http page") << "openNas://openH5?redirectURL=http%3A%2F%2Fnews.example%2F"
                               << "http://news.example/";
    // Only http and https targets are opened. A script or file target is refused even though the
    // link around it has the right form.
    QTest::newRow("script address refused") << "openNas://openH5?redirectURL=javascript%3Aalert(1)"
                                            << "";
    QTest::newRow("local file refused") << "openNas://openH5?redirectURL=file%3A%2F%2F%2Fetc%2Fpasswd"
                                        << "";
    // The target has to come wrapped in the app's own link; on its own, even a plain web address
    // is not followed.
    QTest::newRow("bare web address is no link") << "https://news.example/"
                                                 << "";
    QTest::newRow("no link") << ""
                             << "";
}

void TestHomePages::noticeTapsOpenOnlyWebAddresses()
{
    QFETCH(QString, link);
    QFETCH(QString, opened);
    QJsonObject notice{{QStringLiteral("title"), QStringLiteral("有链接的通知")}};
    // For the row without a link the key is left out altogether, not sent as an empty string.
    if (!link.isEmpty())
        notice.insert(QStringLiteral("linkTo"), link);
    m_fx->notices.setNotices({notice});
    SystemNoticeListPage *page = openList();
    QTRY_COMPARE(listView(page)->model()->rowCount(), 1);
    // Waits until loading is over before clicking, so the click goes to the row and not to the
    // indicator.
    QTRY_VERIFY(!CustomLoading::isShow());
    const int depth = m_nav->depth();
    QListView *view = listView(page);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(view->model()->index(0, 0)).center());
    // The link handler opens (or refuses) at once, before it waits for anything.
    if (opened.isEmpty()) {
        QCOMPARE(m_nav->depth(), depth);
        return;
    }
    QCOMPARE(m_nav->depth(), depth + 1);
    // Compares the whole list, so the address must be decoded exactly and opened once.
    QCOMPARE(m_openedPages, QStringList{opened});
    m_nav->maybePop();
}

// Making another home controller while pages are open must not push or pop any of them.
void TestHomePages::homeControllerLeavesTheNavigatorAlone()
{
    m_nav->push(new QWidget(), QStringLiteral("/second"));
    const int depth = m_nav->depth();
    NewHomeController another(nastest::currentLogin());
    // Gives anything the constructor may have queued a chance to run before the depth is compared.
    QCoreApplication::processEvents();
    QCOMPARE(m_nav->depth(), depth);
}

// Each round is one full cycle: the wait runs out, the card slides with the timer at rest, and the
// end of the slide starts the next wait. Were the timer to run during the slide, the time a notice
// stands still would shrink.
void TestHomePages::carouselCyclesOnItsClock()
{
    auto timer = std::make_shared<ManualTimer::State>();
    // The card owns the timer from here on; the test keeps only the shared state.
    AutoCycleNoticeWidget card(
        {titled(QStringLiteral("A")), titled(QStringLiteral("B")), titled(QStringLiteral("C"))},
        [](int, const SystemNoticeEntity &) {}, {}, std::make_unique<ManualTimer>(timer), m_window->window.get());
    m_window->window->layout()->addWidget(&card);
    card.show();
    QTRY_VERIFY(timer->active);
    QCOMPARE(timer->interval, std::chrono::milliseconds(3000));
    QStringList shown{card.shownTitle(card.index())};
    for (int i = 0; i < 3; ++i) {
        fire(*timer);
        QVERIFY(card.isAnimating());
        QVERIFY(!timer->active);  // no wait while sliding
        QTRY_VERIFY(!card.isAnimating());
        QVERIFY(timer->active);
        shown << card.shownTitle(card.index());
    }
    // Three notices and three rounds bring the card from the last one back to the first.
    QCOMPARE(shown, (QStringList{"A", "B", "C", "A"}));

    // One notice never moves.
    auto single = std::make_shared<ManualTimer::State>();
    AutoCycleNoticeWidget one(
        {kEmptyNotice()}, [](int, const SystemNoticeEntity &) {}, {}, std::make_unique<ManualTimer>(single),
        m_window->window.get());
    one.show();
    QCoreApplication::processEvents();
    // Counting starts catches even a wait that was begun and stopped again, which the active flag
    // would miss.
    QCOMPARE(single->starts, 0);
}

// Hides the card in the middle of a slide, the moment at which a timer or an animation could most
// easily be left running unseen.
void TestHomePages::carouselStopsWhenHidden()
{
    auto timer = std::make_shared<ManualTimer::State>();
    AutoCycleNoticeWidget card(
        {titled(QStringLiteral("A")), titled(QStringLiteral("B"))}, [](int, const SystemNoticeEntity &) {}, {},
        std::make_unique<ManualTimer>(timer), m_window->window.get());
    card.show();
    QTRY_VERIFY(timer->active);
    fire(*timer);
    QVERIFY(card.isAnimating());
    card.hide();
    QVERIFY(!card.isAnimating());
    QVERIFY(!timer->active);
    // The slide from A to B was cut off, so the card stays on A and does not jump ahead.
    QCOMPARE(card.index(), 0);
    QVERIFY(!timer->active);
    card.show();
    QTRY_VERIFY(timer->active);
    // Shown again, it begins a new wait from the same notice.
    QCOMPARE(card.index(), 0);
}

// Setting an equal list must neither move the card nor restart its wait, so frequent reloads can't
// hold it on one notice. A changed list begins again at the first.
void TestHomePages::carouselRestartsOnChangedNotices()
{
    auto timer = std::make_shared<ManualTimer::State>();
    const QList<SystemNoticeEntity> abc{titled(QStringLiteral("A")), titled(QStringLiteral("B")),
                                        titled(QStringLiteral("C"))};
    AutoCycleNoticeWidget card(
        abc, [](int, const SystemNoticeEntity &) {}, {}, std::make_unique<ManualTimer>(timer), m_window->window.get());
    card.show();
    QTRY_VERIFY(timer->active);
    fire(*timer);
    QTRY_VERIFY(!card.isAnimating());
    QCOMPARE(card.index(), 1);
    const int starts = timer->starts;
    card.setNotices(abc);  // equal: undisturbed
    QCOMPARE(card.index(), 1);
    QCOMPARE(timer->starts, starts);
    QList<SystemNoticeEntity> edited = abc;
    // Only the third notice changes, while the second is on show; even a change out of sight
    // restarts the card.
    edited[2].title = QStringLiteral("C2");
    card.setNotices(edited);
    QCOMPARE(card.index(), 0);
    QVERIFY(timer->active);
    // Exactly one more start: the old wait is replaced, not joined by a second one.
    QCOMPARE(timer->starts, starts + 1);
}

void TestHomePages::carouselTapsAndLongTitle()
{
    auto timer = std::make_shared<ManualTimer::State>();
    QList<int> items;
    int more = 0;
    const QString longTitle =
        QStringLiteral("系统维护通知：本周六凌晨零点至六点期间，家庭存储服务将进行例行升级维护，请提前安排");
    AutoCycleNoticeWidget card(
        {titled(longTitle), titled(QStringLiteral("B"))},
        [&items](int index, const SystemNoticeEntity &) { items << index; }, [&more] { ++more; },
        std::make_unique<ManualTimer>(timer), m_window->window.get());
    // At a width of 375 the long title does not fit, so it has to be shortened.
    card.resize(375, card.sizeHint().height());
    card.show();
    QTRY_VERIFY(timer->active);
    QVERIFY(card.shownTitle(0).endsWith(QStringLiteral("…")));
    QVERIFY(card.shownTitle(0).size() < longTitle.size());

    // A third of the way across lies on the title, clear of the arrow, which has a callback of its
    // own.
    const QPoint body(card.width() / 3, card.height() / 2);
    QTest::mouseClick(&card, Qt::LeftButton, {}, body);
    QCOMPARE(items, QList<int>{0});
    fire(*timer);
    QVERIFY(card.isAnimating());
    QTest::mouseClick(&card, Qt::LeftButton, {}, body);  // mid-slide: still the outgoing one
    QCOMPARE(items, (QList<int>{0, 0}));
    QTest::mouseClick(&card, Qt::LeftButton, {}, card.arrowRect().center());
    QCOMPARE(more, 1);
    // The tap on the arrow opened the full list only and did not count as a tap on the notice as
    // well.
    QCOMPARE(items.size(), 2);
}

// The carousel has three pages and goes round at both ends, so a drag to the right from page 0
// ends on page 2. The edge lies at a quarter of the width: 0.15 is too short and springs back.
void TestHomePages::bannersFollowADrag_data()
{
    QTest::addColumn<int>("startPage");
    QTest::addColumn<double>("dragWidths");  // of the carousel's width; negative is to the left
    QTest::addColumn<int>("endPage");
    QTest::newRow("left past a quarter: the next page") << 0 << -0.4 << 1;
    QTest::newRow("right past a quarter from the first: the last") << 0 << 0.4 << 2;
    QTest::newRow("left from the last: the first") << 2 << -0.6 << 0;
    QTest::newRow("short drag: springs back") << 1 << -0.15 << 1;
}

void TestHomePages::bannersFollowADrag()
{
    QFETCH(int, startPage);
    QFETCH(double, dragWidths);
    QFETCH(int, endPage);
    QStringList tapped;
    HomeBannerCarousel banners([&tapped](const SystemBannerEntity &b) { tapped << b.linkTo.value_or(QString()); },
                               m_window->window.get());
    QList<SystemBannerEntity> list;
    // Four banners are given, but pageCount() is 3, so the fourth never gets a page.
    for (const char *link : {"a", "b", "c", "d"}) {
        SystemBannerEntity banner;
        banner.linkTo = QString::fromLatin1(link);
        list << banner;
    }
    banners.setBanners(list);
    QCOMPARE(banners.pageCount(), 3);
    banners.setGeometry(10, 10, 355, 80);
    banners.show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window->window.get()));
    // Moves one page at a time and waits for each to arrive, since a step taken during a slide
    // might not count.
    for (int i = 0; i < startPage; ++i) {
        banners.next();
        const int before = i;
        QTRY_COMPARE(banners.page(), before + 1);
    }
    const QPoint from(banners.width() / 2, 40);
    // With a width of 355, -0.4 gives a drag of 142 pixels to the left, from x 177 to 35.
    const QPoint to(from.x() + int(dragWidths * banners.width()), 40);
    QTest::mousePress(&banners, Qt::LeftButton, {}, from);
    // Moves in quarters of the way, so the carousel sees a drag under way and not only its end
    // point.
    for (int step = 1; step <= 4; ++step) QTest::mouseMove(&banners, from + (to - from) * step / 4);
    QTest::mouseRelease(&banners, Qt::LeftButton, {}, to);
    QTRY_COMPARE(banners.page(), endPage);
    // A drag is never a tap; a tap reports the page it lands on.
    QVERIFY(tapped.isEmpty());
    QTest::mouseClick(&banners, Qt::LeftButton, {}, from);
    // The links are single letters in page order, so page 1 must report "b".
    QCOMPARE(tapped, QStringList{QString(QChar(u'a' + endPage))});
}

// Three avatars cover the three ends: no address gives the default picture, a failed load gives
// the caller's own error widget, and a good one gives the picture.
void TestHomePages::avatarStates()
{
    auto *column = m_window->window->layout();
    CommonAvatarWidget none(std::nullopt, QSize(50, 50), m_window->window.get());
    CommonAvatarWidget::Options withError;
    // The label is made as a child of the parent handed in, which then owns it and lets
    // findChild() reach it below.
    withError.errorBuilder = [](QWidget *parent) {
        auto *label = new QLabel(QStringLiteral("无图"), parent);
        label->setObjectName(QStringLiteral("avatarError"));
        return label;
    };
    CommonAvatarWidget broken(m_fx->notices.coverUrl(QStringLiteral("missing")), QSize(50, 50), withError,
                              m_window->window.get());
    CommonAvatarWidget cover(m_fx->notices.coverUrl(QStringLiteral("blue")), QSize(50, 50), m_window->window.get());
    for (QWidget *w :
         {static_cast<QWidget *>(&none), static_cast<QWidget *>(&broken), static_cast<QWidget *>(&cover)}) {
        column->addWidget(w);
        w->show();
    }
    QTRY_COMPARE(none.shown(), CommonAvatarWidget::Shown::defaultPicture);
    QTRY_COMPARE(broken.shown(), CommonAvatarWidget::Shown::errorWidget);
    QVERIFY(broken.findChild<QLabel *>(QStringLiteral("avatarError")));
    QTRY_COMPARE(cover.shown(), CommonAvatarWidget::Shown::picture);
    // The picture came after the widget was shown: the white box gives way to it, then it stays.
    QVERIFY(cover.arrivedWithFade());
    // Waits for the fade to end, because until then the picture's colour is mixed with the white
    // beneath it and the exact comparison below would fail.
    QTRY_VERIFY_WITH_TIMEOUT(!cover.isFading(), 10000);
    // Clipped to a circle: the picture's colour in the middle, not in the corner.
    const QImage image = cover.grab().toImage();
    const QColor middle = image.pixelColor(image.width() / 2, image.height() / 2);
    QCOMPARE(middle, QColor(0x10, 0x9D, 0xFF));
    // The point (1, 1) lies outside the circle that fits into the square, so the picture's colour
    // there would mean that it was not clipped.
    QVERIFY(image.pixelColor(1, 1) != middle);
}

// The lower number sorts first. With equal numbers the result is 0, whatever widgets are inside,
// so such entries have no order of their own.
void TestHomePages::priorityOrder()
{
    PriorityProxyWidget three(3, new QLabel(QStringLiteral("a")));
    PriorityProxyWidget five(5, new QLabel(QStringLiteral("b")));
    PriorityProxyWidget alsoThree(3, new QLabel(QStringLiteral("c")));
    QVERIFY(three.compareTo(five) < 0);
    QVERIFY(five.compareTo(three) > 0);
    QCOMPARE(three.compareTo(alsoThree), 0);
}

// Runs the tests on a full QApplication, which widgets need. The moc include after it is required
// because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestHomePages)
#include "tst_home_pages.moc"
