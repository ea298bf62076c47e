// The shared page widgets: the auto-ellipsizing text's shortening, the empty and network views,
// the title with back button, the progress header and the deferred placement of a mask.

#include "widget_fixture.h"

#include "tests/support/event_barrier.h"
#include <widget/internal/page/relative_offset_widget.h>
#include <widget/module_host.h>
#include <widget/page/back_button_widget.h>
#include <widget/page/common_auto_ellipsize_text.h>
#include <widget/page/common_empty_widget.h>
#include <widget/page/common_mask_widget.h>
#include <widget/page/common_network_widget.h>
#include <widget/page/header_progress_indicator.h>
#include <widget/page/icon_tab_item.h>

#include <kit/navigator.h>

#include <QFontMetricsF>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

// A monospaced font (Latin letters and "." one cell each, every Han character one wider cell), so
// expected results can be worked out by counting.
QFont monoFont()
{
    // Without merging, a missing glyph is not fetched from another font whose width would break
    // the counting. If the family itself is absent Qt picks a substitute, which initTestCase()
    // notices.
    QFont font(QStringLiteral("WenQuanYi Micro Hei Mono"));
    font.setPixelSize(20);
    font.setStyleStrategy(QFont::NoFontMerging);
    return font;
}

// Rounds up, so that a box made as wide as a text is sure to hold it: a text of 80.2 gives 81.
int measured(const QString &text, const QFont &font)
{
    return int(std::ceil(QFontMetricsF(font).horizontalAdvance(text)));
}

// Lets a test choose the host's answer and count how often it was asked to close the module.
class FakeHost : public ModuleHost
{
public:
    QCoro::Task<bool> requestBackButtonValue() override { co_return bool(answer); }
    QCoro::Task<void> requestNativeDismiss() override
    {
        ++dismissals;
        co_return;
    }
    bool answer = true;
    int dismissals = 0;
};

}  // namespace

class TestPageWidgets : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void ellipsize_data();
    void ellipsize();
    void ellipsizeKeepsWholeCharacters_data();
    void ellipsizeKeepsWholeCharacters();
    void ellipsizeWidgetFollowsWidth();
    void emptyView();
    void networkView();
    void backButton();
    void backButtonWaitsForHost();
    void progressPainter();
    void iconTabAndMask();
    void relativeOffset();
    void deferredLayoutReportsMoves();
};

void TestPageWidgets::initTestCase()
{
    // Checks the three facts the expected strings rest on. Ten letters are measured together to
    // catch fractional widths: a cell of 9.6 rounds up to 10, but ten of them give 96, not 100.
    // Skipping here skips every test of the class, also those that do not use the font.
    const QFont font = monoFont();
    const int cell = measured(QStringLiteral("a"), font);
    if (measured(QStringLiteral("."), font) != cell || measured(QStringLiteral("aaaaaaaaaa"), font) != 10 * cell ||
        measured(QStringLiteral("我的照片"), font) != 4 * measured(QStringLiteral("我"), font))
        QSKIP("the monospaced CJK font (fonts-wqy-microhei) is not installed");
}

void TestPageWidgets::ellipsize_data()
{
    QTest::addColumn<QString>("head");  // empty: a single span
    QTest::addColumn<QString>("tail");
    QTest::addColumn<QString>("widthOf");  // the box is as wide as this text
    QTest::addColumn<QString>("expected");

    QTest::newRow("single span fits") << QString() << "abcdefgh" << QString(8, QLatin1Char('a')) << "abcdefgh";
    // Candidates: abc...efgh, abc...fgh, ab...fgh, ab...gh: the first that fits.
    QTest::newRow("single span, middle goes") << QString() << "abcdefgh" << QString(7, QLatin1Char('a')) << "ab...gh";
    // The box holds three cells, just enough for the dots alone.
    QTest::newRow("single span, shortest form") << QString() << "abcdefgh" << QString(3, QLatin1Char('a')) << "...";
    // When even the dots do not fit, the text comes back whole and unshortened, not empty.
    QTest::newRow("single span, nothing fits") << QString() << "abcdefgh" << QString(2, QLatin1Char('a')) << "abcdefgh";
    // The box is measured from the expected string itself, since the width of a Han character in
    // Latin cells is not assumed.
    QTest::newRow("single chinese span") << QString() << "我的照片备份文件夹"
                                         << "我的照片...文件夹"
                                         << "我的照片...文件夹";
    // Three cells of path and five of name fill the eight exactly, so nothing is shortened.
    QTest::newRow("path fits") << "/a/"
                               << "b.txt" << QString(8, QLatin1Char('a')) << "/a/b.txt";
    // With 12 and 16 cells, both parts give way: the path shrinks to 4 and the name to 9, which
    // makes 13 of the 14 available.
    QTest::newRow("both too long") << "/aaaaaaaaaa/"
                                   << "bbbbbbbbbbbb.txt" << QString(14, QLatin1Char('a')) << ".../bbb...txt";
    // The name needs only 5 cells and stays whole; the path is cut from 12 to 9 and keeps its
    // closing slash.
    QTest::newRow("long head") << "/aaaaaaaaaa/"
                               << "b.txt" << QString(14, QLatin1Char('a')) << "/aaaa.../b.txt";
    // The short path keeps its 4 cells, leaving 16 for the name: seven letters, the dots, and the
    // last letter with its suffix.
    QTest::newRow("long suffix name") << "/ab/"
                                      << "cccccccccccccccccc.jpeg" << QString(20, QLatin1Char('a'))
                                      << "/ab/ccccccc...c.jpeg";
    // The whole is 21 cells, one too many, and only the name is cut. Of the four dots three are
    // the ellipsis and the last belongs to ".txt", so the result is 9 + 11 = 20.
    QTest::newRow("neither too long") << "/aaaaaaa/"
                                      << "bbbbbbbb.txt" << QString(20, QLatin1Char('a')) << "/aaaaaaa/bbbb....txt";
    QTest::newRow("chinese name") << "/照片/"
                                  << "家庭旅行合影二零二三年.jpg"
                                  << "/照片/家庭旅行合....jpg"
                                  << "/照片/家庭旅行合....jpg";
    // The path takes 3 of 10 cells. The name has no suffix to protect, so it keeps two letters at
    // each end around the dots.
    QTest::newRow("short head kept, tail too long")
        << "/a/"
        << "abcdefghijklmnopqrstuvwxyz" << QString(10, QLatin1Char('a')) << "/a/ab...yz";
    // The bar separates spans for the test, so this row passes three. The last one is left out,
    // and the shortened path with the whole name fills 4 + 8 = 12 cells.
    QTest::newRow("third span dropped") << "/abcdef/"
                                        << "name.txt|tail" << QString(12, QLatin1Char('a')) << ".../name.txt";
}

void TestPageWidgets::ellipsize()
{
    QFETCH(QString, head);
    QFETCH(QString, tail);
    QFETCH(QString, widthOf);
    QFETCH(QString, expected);
    const QFont font = monoFont();
    QList<TextSpan> spans;
    // An empty head adds no span at all, because a single span follows other rules than a path
    // with a name.
    if (!head.isEmpty())
        spans.append({head, font, Qt::black});
    const QStringList tails = tail.split(QLatin1Char('|'));
    for (const QString &t : tails) spans.append({t, font, Qt::blue});
    const int width = measured(widthOf, font);
    const QList<TextSpan> shown = CommonAutoEllipsizeText::ellipsize(spans, font, width);
    QCOMPARE(CommonAutoEllipsizeText::joined(shown), expected);
    // Each span keeps its own style.
    if (spans.size() > 1) {
        // A shortened result has exactly two spans, and one that needed no change equals the
        // input. In both cases index 1 is the name and must still be blue.
        QVERIFY(shown.size() == 2 || shown == spans);
        QCOMPARE(shown.at(1).color, QColor(Qt::blue));
    }
}

void TestPageWidgets::ellipsizeKeepsWholeCharacters_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("width");
    // Widths are plain pixels here, because emoji have no cell width to count with. Each of these
    // characters takes two UTF-16 units, so a careless cut could split one.
    QTest::newRow("emoji") << QStringLiteral("😀😁😂🤣😃😄🥰😍") << 60;
    QTest::newRow("emoji and han") << QStringLiteral("旅行😀照片🌄海边🏖️日落.jpg") << 90;
    // A flag is made of two code points, each a surrogate pair, so it takes four units.
    QTest::newRow("flags") << QStringLiteral("🇨🇳🇯🇵🇺🇸🇬🇧🇫🇷") << 50;
}

void TestPageWidgets::ellipsizeKeepsWholeCharacters()
{
    QFETCH(QString, text);
    QFETCH(int, width);
    // The default font is used with merging left on, so that the emoji may come from another font.
    QFont font;
    font.setPixelSize(16);
    const QString shown =
        CommonAutoEllipsizeText::joined(CommonAutoEllipsizeText::ellipsize({{text, font, Qt::black}}, font, width));
    // Makes sure that something was cut; an untouched text would pass the pair check below without
    // testing anything.
    QVERIFY2(shown.contains(QLatin1String("...")), qPrintable(shown));
    QVERIFY2(measured(shown, font) <= width, qPrintable(shown));
    for (int i = 0; i < shown.size(); ++i) {
        const QChar c = shown.at(i);
        // A high surrogate must be followed by a low one, and the ++i inside the check steps over
        // it. Any low surrogate the loop itself lands on has therefore lost its first half.
        if (c.isHighSurrogate())
            QVERIFY2(i + 1 < shown.size() && shown.at(++i).isLowSurrogate(), qPrintable(shown));
        else
            QVERIFY2(!c.isLowSurrogate(), qPrintable(shown));
    }
}

void TestPageWidgets::ellipsizeWidgetFollowsWidth()
{
    WindowFixture f;
    const QFont font = monoFont();
    const int cell = measured(QStringLiteral("a"), font);
    auto *text = new CommonAutoEllipsizeText(
        {{QStringLiteral("/ab/"), font, Qt::gray}, {QStringLiteral("cccccccccccccccccc.jpeg"), font, Qt::black}}, font,
        f.window.get());
    // The text is 27 cells long, so it fits in 40 here and has to be shortened once the box is 20
    // wide.
    text->setGeometry(0, 100, 40 * cell, 30);
    text->show();
    QCOMPARE(text->shownText(), QStringLiteral("/ab/cccccccccccccccccc.jpeg"));
    text->resize(20 * cell, 30);
    // Read right after the resize with no turn of the event loop, so the shown text must follow
    // the width at once.
    QCOMPARE(text->shownText(), QStringLiteral("/ab/ccccccc...c.jpeg"));
    f.screenshot(QStringLiteral("page_ellipsize_text"));
}

void TestPageWidgets::emptyView()
{
    WindowFixture f;
    auto *action = new QPushButton(QStringLiteral("立即创建"));
    auto *column = new QVBoxLayout(f.window.get());
    column->setContentsMargins(0, 0, 0, 0);
    auto *empty = new CommonEmptyWidget(QStringLiteral("这里没有更多文件夹了哦～"), std::nullopt, QString(), action);
    column->addWidget(empty);
    QTRY_VERIFY(empty->isVisible());
    // No image was given, so this is the default one.
    QCOMPARE(empty->imagePath(), QStringLiteral("assets/images/ic_file_empty.png"));
    QVERIFY(!findNamed<QLabel>(empty, "emptyImage")->pixmap().isNull());
    // An empty description still has its label, which is hidden, so it can be found by name and
    // then checked.
    QVERIFY(!findNamed<QLabel>(empty, "emptyDescription")->isVisible());
    QVERIFY(action->isVisible());
    QVERIFY(action->geometry().top() > findNamed<QLabel>(empty, "emptyTitle")->geometry().bottom());
    f.screenshot(QStringLiteral("page_empty"));

    auto *second =
        new CommonEmptyWidget(QStringLiteral("暂时没有照片"), QStringLiteral("assets/images/ic_folder_empty.png"),
                              QStringLiteral("您可将照片上传此文件夹，\n系统将为您智能分类"));
    column->addWidget(second);
    QTRY_VERIFY(second->isVisible());
    QVERIFY(findNamed<QLabel>(second, "emptyDescription")->isVisible());
    // Without an action there is no button at all, not a hidden one.
    QCOMPARE(second->findChildren<QPushButton *>().size(), 0);
}

void TestPageWidgets::networkView()
{
    WindowFixture f;
    int retries = 0;
    auto *column = new QVBoxLayout(f.window.get());
    column->setContentsMargins(0, 0, 0, 0);
    auto *view = new CommonNetworkWidget(
        QStringLiteral("网络超时，点击重试"), [&] { ++retries; }, true);
    column->addWidget(view);
    QTRY_VERIFY(view->isVisible());
    auto *retry = findNamed<QPushButton>(view, "networkRetryButton");
    QVERIFY(retry && retry->isVisible());
    QCOMPARE(retry->text(), QStringLiteral("点击重试"));
    QTest::mouseClick(retry, Qt::LeftButton);
    QCOMPARE(retries, 1);
    auto *title = findNamed<QLabel>(view, "networkTitle");
    // The title retries as well as the button, so the count goes on to 2.
    QTest::mouseClick(title, Qt::LeftButton, {}, title->rect().center());
    QCOMPARE(retries, 2);
    f.screenshot(QStringLiteral("page_network"));

    // Removes the first view from the window and the layout; the retry and title pointers must not
    // be used after this.
    delete view;
    auto *inert = new CommonNetworkWidget(
        QStringLiteral("您的网络走丢了~"), [&] { ++retries; }, false);
    column->addWidget(inert);
    QTRY_VERIFY(inert->isVisible());
    // With retrying off the button is not created, and a click on the title below must leave the
    // count at 2.
    QVERIFY(!findNamed<QPushButton>(inert, "networkRetryButton"));
    auto *inertTitle = findNamed<QLabel>(inert, "networkTitle");
    QTest::mouseClick(inertTitle, Qt::LeftButton, {}, inertTitle->rect().center());
    QCOMPARE(retries, 2);
}

void TestPageWidgets::backButton()
{
    WindowFixture f;
    FakeHost host;
    // Declared after the host, so it is destroyed first and the host outlives the scope that
    // refers to it.
    const ModuleHost::Scope hostScope(&host);
    auto *navigator = new kit::Navigator(f.window.get());
    navigator->resize(f.window->size());
    navigator->show();
    auto *first = new QWidget;
    auto *firstTitle = new BackButtonWidget(new QLabel(QStringLiteral("我的文件")), true, first);
    navigator->push(first, QStringLiteral("/filelist"));
    // Both pages are pushed under the same route name, so only the depth of the stack can tell the
    // first page from a deeper one.
    auto *second = new QWidget;
    auto *secondTitle = new BackButtonWidget(new QLabel(QStringLiteral("照片")), true, second);
    navigator->push(second, QStringLiteral("/filelist"));
    QTRY_VERIFY(secondTitle->isVisible());

    // A deeper page only pops.
    QTest::mouseClick(findNamed<QToolButton>(secondTitle, "appbarBackButton"), Qt::LeftButton);
    QTRY_COMPARE(navigator->stack().size(), 1);
    QCOMPARE(host.dismissals, 0);
    // The module's first page asks the host to close the module.
    QTRY_VERIFY(firstTitle->isVisible());
    QTest::mouseClick(findNamed<QToolButton>(firstTitle, "appbarBackButton"), Qt::LeftButton);
    QTRY_COMPARE(host.dismissals, 1);
    // The page is not popped as well: closing is left to the host, and the stack keeps its last
    // page.
    QCOMPARE(navigator->stack().size(), 1);

    // Hidden: a 16 px gap before the title instead.
    auto *plain = new BackButtonWidget(new QLabel(QStringLiteral("标题")), false, f.window.get());
    plain->show();
    QVERIFY(!findNamed<QToolButton>(plain, "appbarBackButton")->isVisible());
}

void TestPageWidgets::backButtonWaitsForHost()
{
    WindowFixture f;
    FakeHost host;
    // Optional, so that a callback that has not run differs from one that reported false.
    std::optional<bool> kept;
    auto *title = new BackButtonFutureWidget(
        new QLabel(QStringLiteral("我的文件")), host.requestBackButtonValue(), [&](bool value) { kept = value; },
        f.window.get());
    title->show();
    QTRY_VERIFY(kept.has_value());
    QVERIFY(*kept);
    QVERIFY(title->showBackButton());

    // The co_return after the throw is never reached, but it makes the lambda a coroutine. The
    // exception is then stored in the task and appears when the task is awaited, not at the call.
    auto failing = []() -> QCoro::Task<bool> {
        throw std::runtime_error("host gone");
        co_return true;
    };
    bool called = false;
    auto *hidden = new BackButtonFutureWidget(
        new QLabel(QStringLiteral("我的文件")), failing(), [&](bool) { called = true; }, f.window.get());
    hidden->show();
    // Gives a late callback time to arrive, since the next check is that none came. A failed
    // request leaves the button hidden.
    testsupport::settleEvents();
    QVERIFY(!called);
    QVERIFY(!hidden->showBackButton());
}

void TestPageWidgets::progressPainter()
{
    const QColor blue(0x10, 0x9D, 0xFF);
    for (double value : {0.0, 0.5, 1.0}) {
        QImage image(100, 10, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        ProgressPainter{blue, HeaderProgressIndicator::kBackground, value}.paint(painter, QSizeF(100, 10));
        // Drawing is finished before the image is read.
        painter.end();
        const QString row = QStringLiteral("value %1").arg(value);
        // Three pixels of the middle row tell the values apart: the first is blue for anything
        // above 0, the last only at 1.0, and at 0.5 the fill ends at 50, so pixel 60 still shows
        // the background.
        QCOMPARE(QColor(image.pixel(0, 5)) == blue, value > 0);
        QVERIFY2((QColor(image.pixel(99, 5)) == blue) == (value == 1.0), qPrintable(row));
        QVERIFY2((QColor(image.pixel(60, 5)) == HeaderProgressIndicator::kBackground) == (value < 0.6),
                 qPrintable(row));
    }
    const ProgressPainter a{blue, HeaderProgressIndicator::kBackground, 0.2};
    ProgressPainter b = a;
    QVERIFY(!b.shouldRepaint(a));
    b.value = 0.3;
    QVERIFY(b.shouldRepaint(a));
}

void TestPageWidgets::iconTabAndMask()
{
    WindowFixture f;
    int taps = 0;
    int closes = 0;
    auto *tile = new IconTabItem(
        QStringLiteral("新建文件夹"), QStringLiteral("assets/images/file/ic_permission_storage.png"), [&] { ++taps; },
        f.window.get());
    tile->setGeometry(20, 100, 80, 80);
    tile->show();
    QTest::mouseClick(tile, Qt::LeftButton, {}, findNamed<QLabel>(tile, "iconTabIcon")->geometry().center());
    QCOMPARE(taps, 1);
    auto *mask = buildMaskWidget([&] { ++closes; });
    // setParent() leaves a widget hidden, so show() has to come after it. No layout manages the
    // mask, which is why it is moved and sized by hand.
    mask->setParent(f.window.get());
    mask->move(20, 300);
    mask->adjustSize();
    mask->show();
    QCOMPARE(findNamed<QLabel>(mask, "maskText")->text(), QStringLiteral("照片放入后自动分类"));
    auto *close = findNamed<QLabel>(mask, "maskClose");
    QTest::mouseClick(close, Qt::LeftButton, {}, close->rect().center());
    QCOMPARE(closes, 1);
    f.screenshot(QStringLiteral("page_tile_and_mask"));
}

void TestPageWidgets::relativeOffset()
{
    WindowFixture f;
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(10, 20, 0, 0);
    auto *spacer = new QLabel(QStringLiteral("上面一行"));
    column->addWidget(spacer);
    auto *name = new QLabel(QStringLiteral("智能相册"));
    name->setFixedSize(80, 20);
    column->addWidget(buildDeferredWrapWidget(name, true));
    // A second mark: only the first in depth-first order is tracked.
    column->addWidget(buildDeferredWrapWidget(new QLabel(QStringLiteral("另一个")), true));
    column->addStretch(1);
    auto *mask = new QLabel(QStringLiteral("提示"));
    mask->setFixedSize(40, 10);
    auto *holder = new RelativeOffsetWidget(content, mask, {}, f.window.get());
    constexpr int kReportDelayMs = 50;
    // Set before the holder is shown, so that the first report already uses this delay.
    holder->setReportDelayMs(kReportDelayMs);
    // The spy is connected before the first layout, or the first rectangle could be missed.
    QSignalSpy rects(holder->model(), &DeferredVModel::rectChanged);
    holder->setGeometry(0, 0, 300, 300);
    holder->show();
    QTRY_COMPARE(rects.size(), 1);
    // The tracked widget is the label inside the wrapper, and its rectangle is given in the
    // holder's coordinates.
    QCOMPARE(holder->tracked(), name);
    const QRect rect = holder->model()->rect().value();
    QCOMPARE(rect, QRect(name->mapTo(holder, QPoint(0, 0)), name->size()));
    QTRY_VERIFY(mask->isVisible());
    // QRect::right() is the last column inside: a label from 10 with width 80 ends at 89, and the
    // mask starts at 90, touching it without overlap.
    QCOMPARE(mask->geometry().left(), rect.right() + 1);
    QCOMPARE(mask->geometry().center().y(), rect.center().y());

    // Moving without resizing gives a new rectangle; a burst of moves gives one report.
    for (int i = 1; i <= 10; ++i) spacer->setFixedHeight(20 + i);
    QTRY_COMPARE(rects.size(), 2);
    // Waits out one more delay, since a further report from the burst would show up only then.
    testsupport::afterTimersOf(kReportDelayMs);
    QCOMPARE(rects.size(), 2);
    QCOMPARE(holder->model()->rect()->topLeft(), name->mapTo(holder, QPoint(0, 0)));

    // Without a mark nothing is placed.
    auto *mask2 = new QLabel(QStringLiteral("提示"));
    auto *unmarked = new RelativeOffsetWidget(buildDeferredWrapWidget(new QLabel(QStringLiteral("x")), false), mask2,
                                              {}, f.window.get());
    unmarked->setReportDelayMs(kReportDelayMs);
    unmarked->setGeometry(0, 400, 100, 50);
    unmarked->show();
    // Nothing is expected to happen, so both the pending events and a full delay have to pass
    // before the checks mean anything.
    testsupport::settleEvents();
    testsupport::afterTimersOf(kReportDelayMs);
    QVERIFY(!unmarked->model()->rect());
    QVERIFY(!mask2->isVisible());
}

void TestPageWidgets::deferredLayoutReportsMoves()
{
    WindowFixture f;
    QList<QPoint> reports;
    auto *child = new QLabel(QStringLiteral("内容"));
    auto *deferred =
        new DeferredLayoutWidget([child] { return child; }, [&](QPoint p) { reports.append(p); }, f.window.get());
    deferred->setCheckDelayMs(30);
    deferred->setGeometry(0, 0, 100, 40);
    deferred->show();
    QTRY_COMPARE(reports.size(), 1);
    // Reports are in screen coordinates, and the point is the child's top left corner.
    QCOMPARE(reports.first(), child->mapToGlobal(QPoint(0, 0)));
    deferred->resize(120, 40);  // same place: nothing new
    testsupport::afterTimersOf(30);
    QCOMPARE(reports.size(), 1);
    deferred->move(0, 50);
    QTRY_COMPARE(reports.size(), 2);
    // Only the difference is compared, so it does not matter where the window lies on the screen.
    QCOMPARE(reports.last().y() - reports.first().y(), 50);
}

QTEST_MAIN(TestPageWidgets)
#include "tst_page_widgets.moc"
