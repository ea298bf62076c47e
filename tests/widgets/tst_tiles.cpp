/*
 * Checks list tiles, app bars, image buttons, a page transition and the back button by their
 * geometry, by pixels read from grabbed images and by simulated clicks. One engine, started in
 * initTestCase, serves the whole class, together with a handler that plays the host: it logs calls
 * in m_hostCalls and answers from m_backAnswer and m_hostAnswers. Tests that show widgets create
 * their own WindowFixture, so their windows do not outlive them. The two back button tests depend
 * on their order, because a positive answer from the host is remembered.
 */
#include "widget_fixture.h"

#include "tests/support/event_barrier.h"
#include <bridge/nas_event_plugin.h>
#include <widget/appbar/navigation_bar_back_button.h>
#include <widget/appbar/selection_app_bar.h>
#include <widget/appbar/transparent_app_bar.h>
#include <widget/button/common_state_image.h>
#include <widget/button/icon_state_widget.h>
#include <widget/list/common_list_tile.h>
#include <widget/package_asset_image.h>
#include <widget/route/right_to_left_router.h>

#include <engine/engine.h>
#include <engine/method_channel.h>
#include <engine/view_host.h>
#include <kit/navigator.h>

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>
#include <QVBoxLayout>

using namespace engine;

// Qt Test runs the private slots in the order they are declared here, so moving one can change
// what state it meets.
class TestTiles : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void listTileLayout();
    void listTileColours();
    void listTileTapAndLongPress();
    void appBars();
    void stateImage();
    void iconStateWidget();
    void rightToLeftRouter();
    void moduleWindowIsTheEngineView();
    // In this order: the host's answer is cached once it said yes.
    void backButtonHiddenWhenHostSaysNoOrFails();
    // Expects exactly one show_back_button call, so no earlier test may have left a positive
    // answer in the cache.
    void backButtonDismissesAtFirstPageAndPopsOtherwise();

private:
    // Child of the test object, so it stays alive across all test functions.
    Engine *m_engine = nullptr;
    // Methods the module called on the host, oldest first. Tests that compare the list clear it at
    // their start.
    QStringList m_hostCalls;
    // The reply to show_back_button. It is read when the call arrives, so set it before the event
    // loop delivers a button's question.
    QVariant m_backAnswer;
    // When false, show_back_button is answered with notImplemented, which stands for a host that
    // fails.
    bool m_hostAnswers = true;
};

namespace {

// Returned without a parent; the tile it is handed to takes it in. The object name is what
// findNamed searches for later.
QLabel *label(const QString &text, const char *name)
{
    auto *l = new QLabel(text);
    l->setObjectName(QLatin1String(name));
    return l;
}

// A single solid colour, so one sampled pixel tells which picture is drawn, even after scaling.
QPixmap filled(QColor color)
{
    QPixmap pm(20, 20);
    pm.fill(color);
    return pm;
}

// Icons have clear areas and soft edges, so the strongest pixel is what shows the opacity of the
// whole: a shape drawn at alpha 77 yields 77 however much empty space surrounds it. The conversion
// to ARGB32 gives one format to read alpha from. A null pixmap yields 0, as the loops do not run.
int maxAlpha(const QPixmap &pm)
{
    const QImage image = pm.toImage().convertToFormat(QImage::Format_ARGB32);
    int best = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) best = std::max(best, qAlpha(image.pixel(x, y)));
    return best;
}

}  // namespace

void TestTiles::initTestCase()
{
    m_engine = new Engine(this);
    m_engine->setAppLibraryPath(QStringLiteral(WIDGETS_TEST_ENTRY));
    // If this fails, Qt Test runs none of the test functions, and the engine's error text becomes
    // the failure message.
    QVERIFY2(m_engine->run(QStringLiteral("widgetsTestEntry")), qPrintable(m_engine->errorString()));
    // The host's end of the module-to-host channel.
    MethodChannel host(m_engine->messenger(), QStringLiteral("im.torvik.nas.sdk/nas-flutter-invoker"), Side::Native);
    // Each call is logged before any reply, so request_dismiss shows up in m_hostCalls although it
    // gets no answer. The members are read at call time, which lets a test change the host's
    // behaviour without installing another handler.
    host.setMethodCallHandler([this](MethodCall call, Reply reply) {
        m_hostCalls << call.method;
        if (call.method == QStringLiteral("show_back_button") && m_hostAnswers)
            reply(MethodResult::success(m_backAnswer));
        else if (call.method == QStringLiteral("show_back_button"))
            reply(MethodResult::notImplemented());
        // "request_dismiss": the host closes the module and never answers.
    });
    NasEventPlugin::instance();  // the widgets' host, as in the running module
}

void TestTiles::listTileLayout()
{
    WindowFixture fx;
    auto *column = new QVBoxLayout(fx.window.get());
    // Without margins and spacing the tiles span the full window width, and the x positions below
    // depend on the tiles alone.
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *plain = new CommonListTile(QMargins(15, 0, 15, 0), nullptr, nullptr, QColor(Qt::white),
                                     label(QStringLiteral("我的文档"), "plainTitle"));
    auto *icon = new QLabel;
    icon->setPixmap(
        PackageAssetImage(QStringLiteral("assets/images/file/ic_permission_storage.png")).pixmap(QSize(40, 40)));
    // The text is meant to want more room than the trailing slot grants, so the width check at the
    // end tests a real limit.
    auto *wideTrailing = new QPushButton(QStringLiteral("a very wide trailing button"));
    CommonListTile::Options options;
    options.trailing = wideTrailing;
    auto *full = new CommonListTile(QMargins(15, 0, 15, 0), icon,
                                    label(QStringLiteral("2024-06-01 12:00  1.2MB"), "fullSubtitle"), QColor(Qt::white),
                                    label(QStringLiteral("照片.jpg"), "fullTitle"), options);
    column->addWidget(plain);
    column->addWidget(full);
    // Takes up the spare height, which would otherwise be shared out among the tiles.
    column->addStretch(1);
    // Geometry means nothing until the layout has run, so wait before measuring.
    QTRY_VERIFY(full->isVisible() && full->width() > 0);
    fx.screenshot(QStringLiteral("list_tiles"));

    QCOMPARE(plain->height(), CommonListTile::kListTileHeight());
    QCOMPARE(CommonListTile::kListTileHeight(), 70);
    // No leading widget: the title starts at the left edge of the middle part.
    QCOMPARE(findNamed<QLabel>(plain, "plainTitle")->mapTo(plain, QPoint(0, 0)).x(), 15);
    // With one: 11 after the leading slot.
    auto *title = findNamed<QLabel>(full, "fullTitle");
    auto *subtitle = findNamed<QLabel>(full, "fullSubtitle");
    // QRect::right() is x + width - 1, hence the + 1. A slot at x 15 that is 40 wide has right()
    // 54, which puts the title at 54 + 1 + 11 = 66.
    QCOMPARE(title->mapTo(full, QPoint(0, 0)).x(), full->leadingSlot()->geometry().right() + 1 + 11);
    QVERIFY(full->leadingSlot()->width() <= CommonListTile::kLeadingMaxWidth);
    // Title and subtitle 3 apart, centred as a pair.
    QCOMPARE(subtitle->geometry().top() - title->geometry().bottom() - 1, 3);
    const int above = title->geometry().top();
    // bottom() is the last row inside the label, so one more is taken off to get the free rows
    // below it. An odd remainder cannot be halved, for example 25 into 12 and 13, so a difference
    // of 1 passes.
    const int below = full->middle()->height() - subtitle->geometry().bottom() - 1;
    QVERIFY2(std::abs(above - below) <= 1, qPrintable(QStringLiteral("%1 vs %2").arg(above).arg(below)));
    QVERIFY(full->trailingSlot()->width() <= CommonListTile::kTrailingDefaultWidth);
}

void TestTiles::listTileColours()
{
    WindowFixture fx;
    const QColor tile(0xFF, 0xEE, 0xDD);
    const QColor chosen(0x10, 0x9D, 0xFF);
    // Places a tile by hand at the given y, as there is no layout here. Steps of 100 keep the 70
    // high tiles from overlapping.
    auto make = [&](bool selected, std::optional<QColor> selectedColor, int y) {
        CommonListTile::Options o;
        o.selected = selected;
        o.selectedTileColor = selectedColor;
        auto *t = new CommonListTile(QMargins(), nullptr, nullptr, tile, label(QStringLiteral("行"), "t"), o,
                                     fx.window.get());
        t->setGeometry(0, y, 375, t->height());
        t->show();
        return t;
    };
    make(false, std::nullopt, 0);
    make(true, std::nullopt, 100);
    make(true, chosen, 200);
    // The samples lie at x 370, 5 below the top of each tile and far from the short title, so they
    // read plain background. A selected tile without a selectedTileColor does not fall back to its
    // normal colour: the #f2f2f2 of the fixture's style sheet appears instead.
    const QImage shot = fx.window->grab().toImage();
    QCOMPARE(shot.pixelColor(370, 5), tile);
    QCOMPARE(shot.pixelColor(370, 105), QColor(0xF2, 0xF2, 0xF2));  // transparent: the window shows
    QCOMPARE(shot.pixelColor(370, 205), chosen);
}

void TestTiles::listTileTapAndLongPress()
{
    WindowFixture fx;
    int taps = 0;
    int longPresses = 0;
    CommonListTile::Options o;
    o.onTap = [&] { ++taps; };
    o.onLongPress = [&] { ++longPresses; };
    auto *t = new CommonListTile(QMargins(), nullptr, nullptr, QColor(Qt::white), label(QStringLiteral("行"), "t"), o,
                                 fx.window.get());
    t->setGeometry(0, 0, 375, t->height());
    t->show();
    // Clicks the label, not the tile, to check that a child does not swallow the tap.
    QTest::mouseClick(findNamed<QLabel>(t, "t"), Qt::LeftButton);
    QCOMPARE(taps, 1);
    QTest::mousePress(t, Qt::LeftButton, {}, QPoint(200, 30));
    // The button stays down while this polls, and polling runs the event loop, so the press can
    // grow into a long press. The release must come after it.
    QTRY_COMPARE(longPresses, 1);
    QTest::mouseRelease(t, Qt::LeftButton, {}, QPoint(200, 30));
    QCOMPARE(taps, 1);  // a long press is not also a tap
}

void TestTiles::appBars()
{
    WindowFixture fx;
    auto *column = new QVBoxLayout(fx.window.get());
    column->setContentsMargins(0, 0, 0, 0);
    int cancels = 0;
    // Set by the actions builder, to check that the bar passes itself as the parent.
    QWidget *actionsParent = nullptr;
    auto *withTitle = new SelectionAppBar(
        [&](QWidget *parent) {
            actionsParent = parent;
            auto *all = new QPushButton(QStringLiteral("全选"), parent);
            all->setObjectName(QStringLiteral("selectAll"));
            return all;
        },
        [&] { ++cancels; }, 56, QStringLiteral("已选择3项"));
    // With an empty title the label must be missing, not merely blank. The empty builder and
    // callback must also be accepted.
    auto *noTitle = new SelectionAppBar({}, {}, 56);
    m_backAnswer = QVariantMap{{QStringLiteral("code"), 200}, {QStringLiteral("data"), QStringLiteral("true")}};
    auto *plain = new TransparentAppBar(0, new QLabel(QStringLiteral("←")));
    column->addWidget(withTitle);
    column->addWidget(noTitle);
    column->addWidget(plain);
    column->addStretch(1);
    QTRY_VERIFY(withTitle->isVisible());
    fx.screenshot(QStringLiteral("app_bars"));

    QCOMPARE(findNamed<QLabel>(withTitle, "selectionTitle")->text(), QStringLiteral("已选择3项"));
    QVERIFY(!findNamed<QLabel>(noTitle, "selectionTitle"));
    QCOMPARE(actionsParent, withTitle);
    QVERIFY(findNamed<QPushButton>(withTitle, "selectAll"));
    QCOMPARE(findNamed<QPushButton>(withTitle, "selectionCancel")->text(), QStringLiteral("取消"));
    QTest::mouseClick(findNamed<QPushButton>(withTitle, "selectionCancel"), Qt::LeftButton);
    QCOMPARE(cancels, 1);
    QCOMPARE(withTitle->height(), 56);
    // White differs from the window's #f2f2f2, so the window colour showing through would fail
    // here.
    QCOMPARE(plain->grab().toImage().pixelColor(200, 20), QColor(Qt::white));
}

void TestTiles::stateImage()
{
    WindowFixture fx;
    int taps = 0;
    // State 0 is the picture at rest and state 1 the one shown while pressed.
    auto *pair = new CommonStateImage(
        {{0, filled(Qt::red)}, {1, filled(Qt::blue)}}, QSize(40, 40), [&] { ++taps; }, fx.window.get());
    // Has no picture for state 1, so it must go on showing state 0 while pressed.
    auto *single = new CommonStateImage({{0, filled(Qt::green)}}, QSize(40, 40), {}, fx.window.get());
    single->move(100, 0);
    pair->show();
    single->show();
    QTest::mousePress(pair, Qt::LeftButton, {}, QPoint(20, 20));
    QCOMPARE(pair->state(), 1);
    // Grabbed between press and release, the only time the second picture is up.
    QCOMPARE(pair->grab().toImage().pixelColor(20, 20), QColor(Qt::blue));
    QTest::mouseRelease(pair, Qt::LeftButton, {}, QPoint(20, 20));
    QCOMPARE(pair->state(), 0);
    QCOMPARE(pair->grab().toImage().pixelColor(20, 20), QColor(Qt::red));
    QCOMPARE(taps, 1);

    QTest::mousePress(single, Qt::LeftButton, {}, QPoint(20, 20));
    QCOMPARE(single->grab().toImage().pixelColor(20, 20), QColor(Qt::green));
    QTest::mouseRelease(single, Qt::LeftButton, {}, QPoint(20, 20));
    // With no pictures at all the lookup gives a null pixmap.
    QVERIFY(CommonStateImage({}, QSize(10, 10)).imageFor(1).isNull());
}

void TestTiles::iconStateWidget()
{
    WindowFixture fx;
    int taps = 0;
    const QString icon = QStringLiteral("assets/images/icon_back.png");
    auto *on = new IconStateWidget(
        icon, true, [&] { ++taps; }, QStringLiteral("下载"), fx.window.get());
    auto *off = new IconStateWidget(
        icon, false, [&] { ++taps; }, QStringLiteral("删除"), fx.window.get());
    off->move(100, 0);
    on->show();
    off->show();
    // Both widgets count into taps, so the disabled one is clicked first: a count of 0 then proves
    // that it ignored the click.
    QTest::mouseClick(off, Qt::LeftButton);
    QCOMPARE(taps, 0);
    QTest::mouseClick(on, Qt::LeftButton);
    QCOMPARE(taps, 1);
    QCOMPARE(maxAlpha(findNamed<QLabel>(on, "iconStateIcon")->pixmap()), 255);
    // The disabled icon is drawn faded. The tolerance absorbs rounding in the blending, so 75 to
    // 79 pass.
    QVERIFY(std::abs(maxAlpha(findNamed<QLabel>(off, "iconStateIcon")->pixmap()) - 77) <= 2);
}

void TestTiles::rightToLeftRouter()
{
    WindowFixture fx;
    auto *navigator = new kit::Navigator(fx.window.get());
    navigator->resize(fx.window->size());
    navigator->show();
    // The root page comes first, so that the routed page is the second and the depth becomes 2.
    navigator->push(new QWidget, QStringLiteral("/root"));
    auto *page = new QWidget;
    RightToLeftRouter router(page);
    QVERIFY(router.push(navigator, QStringLiteral("/next")) != 0);
    QCOMPARE(navigator->depth(), 2);
    // No events have run since the push, so the page is caught still to the right of its final
    // place. The next line then waits for it to arrive.
    QVERIFY(page->x() > 0);
    QTRY_COMPARE(page->pos(), QPoint(0, 0));
}

// Creates no WindowFixture, because that would put its own window in scope through
// ModuleWindow::Scope in place of the engine's view.
void TestTiles::moduleWindowIsTheEngineView()
{
    QCOMPARE(ModuleWindow::get(), static_cast<QWidget *>(m_engine->viewHost()));
}

void TestTiles::backButtonHiddenWhenHostSaysNoOrFails()
{
    WindowFixture fx;
    m_hostCalls.clear();
    // The data says "true" but the code is 500, so the button may not go by the data alone.
    m_backAnswer = QVariantMap{{QStringLiteral("code"), 500}, {QStringLiteral("data"), QStringLiteral("true")}};
    auto *refused = new NavigationBarBackButton(fx.window.get());
    // Attached before the event loop runs again, so that the answer, which arrives through it, is
    // not missed.
    QSignalSpy refusedSpy(refused, &NavigationBarBackButton::answered);
    QVERIFY(!findNamed<QToolButton>(refused, "navigationBarBackButton")->isVisibleTo(refused));  // until the answer
    QVERIFY(refusedSpy.wait());
    QCOMPARE(refusedSpy.first().first().toBool(), false);
    QVERIFY(!findNamed<QToolButton>(refused, "navigationBarBackButton")->isVisibleTo(refused));

    m_hostAnswers = false;
    // A second button has to ask again, since the refusal before it was not kept.
    auto *failed = new NavigationBarBackButton(fx.window.get());
    QSignalSpy failedSpy(failed, &NavigationBarBackButton::answered);
    QVERIFY(failedSpy.wait());
    QCOMPARE(failedSpy.first().first().toBool(), false);
    // The flag is shared by the whole class, and the next test needs a host that answers.
    m_hostAnswers = true;
    QCOMPARE(m_hostCalls, (QStringList{"show_back_button", "show_back_button"}));  // nothing cached
}

void TestTiles::backButtonDismissesAtFirstPageAndPopsOtherwise()
{
    WindowFixture fx;
    m_hostCalls.clear();
    m_backAnswer = QVariantMap{{QStringLiteral("code"), 200}, {QStringLiteral("data"), QStringLiteral("true")}};
    auto *navigator = new kit::Navigator(fx.window.get());
    navigator->resize(fx.window->size());
    navigator->show();

    // Builds a page without a parent, ready for the navigator to take. The button is returned
    // beside it so that the test can watch it; it belongs to the page through the app bar.
    auto pageWithBar = [] {
        auto *page = new QWidget;
        auto *layout = new QVBoxLayout(page);
        auto *back = new NavigationBarBackButton;
        layout->addWidget(new TransparentAppBar(0, back));
        layout->addStretch(1);
        return std::make_pair(page, back);
    };
    auto [first, firstBack] = pageWithBar();
    navigator->push(first, QStringLiteral("/login"));
    QTRY_VERIFY(firstBack->isShown());
    fx.screenshot(QStringLiteral("transparent_app_bar_back"));
    QTest::mouseClick(findNamed<QToolButton>(firstBack, "navigationBarBackButton"), Qt::LeftButton);
    // The dismiss request travels over the channel, so the log is polled. On the first page the
    // click leaves the navigator alone, and the depth stays 1.
    QTRY_COMPARE(m_hostCalls, (QStringList{"show_back_button", "request_dismiss"}));
    QCOMPARE(navigator->depth(), 1);

    auto [second, secondBack] = pageWithBar();
    navigator->push(second, QStringLiteral("/verify"));
    QTRY_VERIFY(secondBack->isShown());  // from the cache: no second question
    QTest::mouseClick(findNamed<QToolButton>(secondBack, "navigationBarBackButton"), Qt::LeftButton);
    // The second page made the depth 2. It must read 1 right after the click, with no waiting.
    QCOMPARE(navigator->depth(), 1);
    // Gives a stray host call time to arrive; without it the comparison could pass before such a
    // call was logged.
    testsupport::settleEvents();
    QCOMPARE(m_hostCalls, (QStringList{"show_back_button", "request_dismiss"}));
}

QTEST_MAIN(TestTiles)
#include "tst_tiles.moc"
