/*
 * Checks the loading overlay, its turning indicator and the toast. Overlay and toast are driven
 * through static functions, so their state outlives a single case. An overlay already showing
 * makes a further show() do nothing, so cleanup() dismisses it after each case, or the next one
 * would see the old text. A newer toast, by contrast, replaces the one before it. The last case
 * changes the auth type and therefore stays at the end.
 */
#include "widget_fixture.h"

#include <core/utils/toast_notice.h>
#include <widget/internal/loading/custom_loading_indicator.h>
#include <widget/loading/common_toast.h>
#include <widget/loading/custom_loading.h>

#include <login/repository/auth_repository.h>

#include <QElapsedTimer>
#include <QLabel>
#include <QMovie>
#include <QPushButton>
#include <QTimer>

class TestLoading : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void oneOverlayAtATime();
    void texts_data();
    void texts();
    void maskBlocksPage();
    void withoutMaskPageStaysUsable();
    void tapToDismiss();
    void colouringAndEmbeddedIndicator();
    void indicatorTurns();
    void toastTextAndDuration();
    void customizedFlagIsReadOnce();
};

namespace {

// The marker tells a missing label from one with an empty text, a difference that texts() relies
// on.
QString overlayText()
{
    auto *label = findNamed<QLabel>(CustomLoading::overlay(), "loadingText");
    return label ? label->text() : QStringLiteral("<no text>");
}

}  // namespace

void TestLoading::init()
{
    // The customised flag is read once per process; this suite runs as the ordinary entry until
    // its last function.
    AuthRepository::instance().setAuthType(0);
}

void TestLoading::cleanup()
{
    // By now the fixture of the case is gone, and its window with it, so dismiss() is also called
    // when the overlay's parent no longer exists.
    CustomLoading::dismiss();
}

void TestLoading::oneOverlayAtATime()
{
    WindowFixture fx;
    CustomLoading::show(QStringLiteral("正在删除"));
    // Ignored as a whole while the first overlay is up: neither a second overlay nor the new text
    // appears.
    CustomLoading::show(QStringLiteral("正在复制"));
    QVERIFY(CustomLoading::isShow());
    QCOMPARE(fx.window->findChildren<QWidget *>(QStringLiteral("loadingOverlay")).size(), 1);
    QCOMPARE(overlayText(), QStringLiteral("正在删除"));
    fx.screenshot(QStringLiteral("loading_overlay"));
    CustomLoading::dismiss();
    QVERIFY(!CustomLoading::isShow());
    // The dismissal takes effect at once, so the next show() builds a new overlay without a turn
    // of the event loop between.
    CustomLoading::show(QStringLiteral("正在复制"));
    QCOMPARE(overlayText(), QStringLiteral("正在复制"));
}

void TestLoading::texts_data()
{
    // A QVariant can carry three states: invalid for no text, which gives the default, an empty
    // string, which leaves out the label, and a given text.
    QTest::addColumn<QVariant>("text");
    QTest::addColumn<QString>("shown");
    QTest::newRow("absent") << QVariant() << "加载中...";
    QTest::newRow("empty: image only") << QVariant(QString()) << "<no text>";
    QTest::newRow("given") << QVariant(QStringLiteral("上传中")) << "上传中";
}

void TestLoading::texts()
{
    QFETCH(QVariant, text);
    QFETCH(QString, shown);
    WindowFixture fx;
    CustomLoading::show(text.isValid() ? std::optional<QString>(text.toString()) : std::nullopt);
    QCOMPARE(overlayText(), shown);
    QVERIFY(findNamed<QWidget>(CustomLoading::overlay(), "loadingImage"));
}

void TestLoading::maskBlocksPage()
{
    WindowFixture fx;
    auto *page = new QPushButton(QStringLiteral("page"), fx.window.get());
    page->setGeometry(0, 700, 375, 60);
    page->show();
    int clicks = 0;
    connect(page, &QPushButton::clicked, [&] { ++clicks; });
    CustomLoading::show();
    // QTest sends the click straight to the widget it is given. Asking childAt() for the topmost
    // one, as a real click would, lets the mask catch it; naming the button would bypass the mask.
    QTest::mouseClick(fx.window->childAt(QPoint(100, 730)), Qt::LeftButton, {}, QPoint(5, 5));
    QCOMPARE(clicks, 0);
    QVERIFY(CustomLoading::isShow());  // no tap-to-dismiss by default
}

void TestLoading::withoutMaskPageStaysUsable()
{
    WindowFixture fx;
    auto *page = new QPushButton(QStringLiteral("page"), fx.window.get());
    page->setGeometry(0, 700, 375, 60);
    page->show();
    int clicks = 0;
    connect(page, &QPushButton::clicked, [&] { ++clicks; });
    // The second argument turns the mask off, so the same lookup now finds the page's button and
    // the click gets through.
    CustomLoading::show(std::nullopt, false);
    QTest::mouseClick(fx.window->childAt(QPoint(100, 730)), Qt::LeftButton, {}, QPoint(5, 5));
    QCOMPARE(clicks, 1);
    // The indicator sits 200h above the middle.
    const QRect box = CustomLoading::overlay()->geometry();
    // The centre is expected at (812 - 200) / 2 = 306. Without a mask the overlay's geometry is
    // the indicator's box, not the whole window.
    QCOMPARE(box.center().y(), (812 - 200) / 2);
}

void TestLoading::tapToDismiss()
{
    WindowFixture fx;
    CustomLoading::show(std::nullopt, true, true);
    // The third argument of show() allows this, and the overlay is gone as soon as the click
    // returns.
    QTest::mouseClick(CustomLoading::overlay(), Qt::LeftButton, {}, QPoint(10, 10));
    QVERIFY(!CustomLoading::isShow());
}

void TestLoading::colouringAndEmbeddedIndicator()
{
    WindowFixture fx;
    CustomLoading::showCustomLoading();
    QCOMPARE(overlayText(), QStringLiteral("正在着色，请稍等片刻哦..."));
    CustomLoading::show(QStringLiteral("x"));  // does not replace it
    QCOMPARE(overlayText(), QStringLiteral("正在着色，请稍等片刻哦..."));

    // The embedded widget has no parent, so the test owns it. It shows the default text although
    // the overlay still shows another.
    std::unique_ptr<QWidget> embedded(CustomLoading::buildLoadingWidget());
    QCOMPARE(findNamed<QLabel>(embedded.get(), "loadingText")->text(), QStringLiteral("加载中..."));
}

void TestLoading::indicatorTurns()
{
    // Never shown, so the rotation has to advance without the widget being visible.
    CustomLoadingIndicator indicator(QStringLiteral("t"));
    QVERIFY(indicator.minimumWidth() >= 125 && indicator.minimumHeight() >= 105);
    const double start = indicator.turns();
    QTRY_VERIFY(indicator.turns() != start);
}

void TestLoading::toastTextAndDuration()
{
    WindowFixture fx;
    // Started before the toast, so the measured time cannot come out shorter than the toast's real
    // life.
    QElapsedTimer clock;
    clock.start();
    CommonToast::show(QStringLiteral("复制成功"));
    // The toast may delete itself when its time is up. The QPointer then turns null, and the wait
    // below accepts that as well as a hidden toast.
    QPointer<QWidget> toast = CommonToast::current();
    QVERIFY(toast && toast->isVisible());
    QCOMPARE(findNamed<QLabel>(toast, "commonToastText")->text(), QStringLiteral("复制成功"));
    // Allows one pixel, since integer centres of odd and even sizes can differ by rounding.
    QVERIFY((toast->geometry().center() - fx.window->rect().center()).manhattanLength() <= 1);
    fx.screenshot(QStringLiteral("toast"));
    QTRY_VERIFY_WITH_TIMEOUT(toast.isNull() || !toast->isVisible(), 3000);
    // The 50 ms leave room for a timer that fires slightly early.
    QVERIFY(clock.elapsed() >= CommonToast::kDurationMs - 50);

    // A newer toast replaces one still showing.
    CommonToast::show(QStringLiteral("一"));
    CommonToast::show(QStringLiteral("二"));
    // Waits because the replaced toast may be removed only in a later turn of the event loop.
    QTRY_COMPARE(fx.window->findChildren<QWidget *>(QStringLiteral("commonToast")).size(), 1);
    QCOMPARE(CommonToast::lastMessage(), QStringLiteral("二"));

    // A notice of the service areas keeps the duration it asked for.
    CommonToast::followNotices();
    ToastNotice::show(QStringLiteral("长"), 3000);
    QCOMPARE(CommonToast::lastMessage(), QStringLiteral("长"));
    // Reads the interval from the timer instead of waiting three seconds for the toast to go.
    auto *timer = CommonToast::current()->findChild<QTimer *>(QStringLiteral("commonToastTimer"));
    QVERIFY(timer && timer->isActive());
    QCOMPARE(timer->interval(), 3000);
}

void TestLoading::customizedFlagIsReadOnce()
{
    // The flag keeps its first value for the process, whichever case read it first (this one when
    // it runs alone): a later change of the entry type does not switch it.
    const bool first = CustomLoading::pimlo_customized();
    // Sets the type to the one that would give the opposite answer if it were read again, so an
    // unchanged flag proves that the first value was kept.
    AuthRepository::instance().setAuthType(first ? 0 : 1);
    QCOMPARE(CustomLoading::pimlo_customized(), first);
}

QTEST_MAIN(TestLoading)
#include "tst_loading.moc"
