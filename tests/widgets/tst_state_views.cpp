// The load-state view and the seek bar, shown offscreen and driven by real paints, clicks and drags.

#include "widget_fixture.h"

#include <widget/seekbar/custom_seek_bar.h>
#include <widget/state/load_state_view.h>

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QVBoxLayout>

// Drives the load-state view and the seek bar through paints and mouse events, then checks what a
// parent widget could observe: the current state, the child that was built, texts, values and
// emitted signals. Qt Test calls init before and cleanup after every test function, and again for
// every data row, so each case starts with a fresh window and an empty vertical layout. State
// changes go in through setState and need a paint to take effect, while seek bar input arrives as
// a press, moves and a release.
class TestStateViews : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void loadStateTakesEffectAfterTheNextFrame();
    void loadStateViews_data();
    void loadStateViews();
    void seekBarClampsValues_data();
    void seekBarClampsValues();
    void seekBarDrag();
    void seekBarTapReportsNothing();
    void seekBarWithoutSize();

private:
    // Held by pointer so that init and cleanup can build and destroy the fixture around each case.
    std::unique_ptr<WindowFixture> m_window;
    // Paints at once, then handles whatever that paint posted. With the two calls swapped, work
    // posted by the paint would still be pending on return.
    void frame(QWidget *w)
    {
        w->repaint();
        QCoreApplication::processEvents();
    }
    void dragBar(CustomSeekBar *bar, QList<int> xs, int y = -1);
};

void TestStateViews::init()
{
    m_window = std::make_unique<WindowFixture>();
    // The layout installs itself on the window, its parent; the tests reach it through
    // window->layout().
    new QVBoxLayout(m_window->window.get());
}

void TestStateViews::cleanup()
{
    // Needed before the next init: assigning a new fixture there would construct it before the old
    // one was destroyed, and the two would overlap.
    m_window.reset();
}

void TestStateViews::loadStateTakesEffectAfterTheNextFrame()
{
    int builds = 0;
    auto *view = new LoadStateView(
        [&](QWidget *parent) {
            ++builds;
            return new QLabel(QStringLiteral("内容"), parent);
        },
        [] {}, m_window->window.get());
    m_window->window->layout()->addWidget(view);
    view->show();
    frame(view);
    QCOMPARE(view->loadState(), LoadState::idle);
    QVERIFY(!view->current());

    // Two assignments before a frame: nothing yet, then both in order, the last staying.
    view->setState(LoadState::loading);
    view->setState(LoadState::success);
    // Running events without a forced repaint must leave the state at idle, which shows that the
    // assignments wait for a frame.
    QCoreApplication::processEvents();
    QCOMPARE(view->loadState(), LoadState::idle);
    frame(view);
    QTRY_COMPARE(view->loadState(), LoadState::success);
    // One build for two assignments: passing through loading does not cost a second call of the
    // content builder.
    QCOMPARE(builds, 1);
    QVERIFY(qobject_cast<QLabel *>(view->current()));

    // The same state again rebuilds nothing.
    QWidget *shown = view->current();
    view->setState(LoadState::success);
    frame(view);
    QCoreApplication::processEvents();
    // Comparing pointers also catches a replacement widget that merely looks the same.
    QCOMPARE(view->current(), shown);
    QCOMPARE(builds, 1);
}

void TestStateViews::loadStateViews_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("retry");
    QTest::newRow("error") << int(LoadState::error) << "加载失败，点击下方按钮重试" << true;
    QTest::newRow("disconnected") << int(LoadState::disconnected) << "您的网络走丢了~" << true;
    QTest::newRow("empty") << int(LoadState::empty) << "暂无转存记录" << false;
}

void TestStateViews::loadStateViews()
{
    QFETCH(int, state);
    QFETCH(QString, text);
    QFETCH(bool, retry);
    int retries = 0;
    auto *view = new LoadStateView([](QWidget *p) { return new QWidget(p); }, [&] { ++retries; },
                                   m_window->window.get());
    m_window->window->layout()->addWidget(view);
    view->show();
    view->setState(LoadState(state));
    frame(view);
    QTRY_COMPARE(int(view->loadState()), state);
    auto *label = findNamed<QLabel>(view, "loadStateText");
    QVERIFY(label);
    QCOMPARE(label->text(), text);
    auto *button = findNamed<QPushButton>(view, "loadStateRetry");
    // Compares existence, not visibility: for "empty" the button must not be there at all.
    QCOMPARE(button != nullptr, retry);
    if (button) {
        QTRY_VERIFY(button->isVisible());
        QCOMPARE(button->text(), QStringLiteral("重试"));
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(retries, 1);
    }
    // The row tag keeps the pictures of the rows apart, as in load_state_empty.png.
    m_window->screenshot(QStringLiteral("load_state_") + QString::fromLatin1(QTest::currentDataTag()));
}

// Presses at the first x, sends one move for each further x and releases at the last. {0, 30, 60}
// gives a press at 0, moves to 30 and 60, and a release at 60. The list must not be empty, and a
// negative y selects the bar's mid-height.
void TestStateViews::dragBar(CustomSeekBar *bar, QList<int> xs, int y)
{
    if (y < 0)
        y = bar->height() / 2;
    QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(xs.first(), y));
    for (int x : xs.mid(1)) {
        // Built by hand to state that the left button is held, and sent synchronously so that the
        // bar has handled it before the next step.
        QMouseEvent move(QEvent::MouseMove, QPointF(x, y), bar->mapToGlobal(QPointF(x, y)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(bar, &move);
    }
    QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(xs.last(), y));
}

void TestStateViews::seekBarClampsValues_data()
{
    QTest::addColumn<double>("given");
    QTest::addColumn<double>("shown");
    QTest::newRow("above 1") << 1.5 << 1.0;
    QTest::newRow("below 0") << -0.2 << 0.0;
    QTest::newRow("inside") << 0.25 << 0.25;
    // Comparisons with NaN are false, so a plain range check could let it through; it has to end
    // as 0.
    QTest::newRow("not a number") << std::nan("") << 0.0;
}

void TestStateViews::seekBarClampsValues()
{
    QFETCH(double, given);
    QFETCH(double, shown);
    CustomSeekBar::Style style{QColor(0xFFF5F5F5), QColor(0xFF109DFF), QColor(0xFF109DFF), 4, 2, 9};
    CustomSeekBar bar(style, given);
    // With the radius 9 that ends the style, a width of 218 lets the thumb centre run from 9 to
    // 209.
    bar.resize(218, 18);
    QCOMPARE(bar.value(), shown);
    // Moves away from the constructed value, so the next check tests the setter and not a value
    // left by the constructor.
    bar.setValue(0.5);
    bar.setValue(given);
    QCOMPARE(bar.value(), shown);
    // The thumb stays on the track: between r and width - r.
    QVERIFY(bar.thumbCentre().x() >= 9 && bar.thumbCentre().x() <= 209);
}

void TestStateViews::seekBarDrag()
{
    CustomSeekBar::Style style{QColor(0xFFF5F5F5), QColor(0xFF109DFF), QColor(0xFF109DFF), 4, 2, 9};
    auto *bar = new CustomSeekBar(style, 0.1, m_window->window.get());
    m_window->window->layout()->addWidget(bar);
    bar->show();
    // The layout decides the width, so wait before reading it. Above 100, w / 2 + 20 is still
    // inside the bar.
    QTRY_VERIFY(bar->width() > 100);
    QSignalSpy changed(bar, &CustomSeekBar::valueChanged);
    QSignalSpy stopped(bar, &CustomSeekBar::stopTrackingTouch);
    const int w = bar->width();
    QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(w / 2, 9));
    QVERIFY(bar->dragging());
    // The value is x over the full width, with no inset for the thumb: for w = 355 the press lands
    // at 177 and gives 177 / 355, about 0.4986.
    QCOMPARE(bar->value(), double(w / 2) / w);
    // A parent update during the drag moves the thumb until the next drag step.
    bar->setValue(0.9);
    QCOMPARE(bar->value(), 0.9);
    for (int x : {w / 2 + 20, w + 50, -40}) {
        QMouseEvent move(QEvent::MouseMove, QPointF(x, 9), bar->mapToGlobal(QPointF(x, 9)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(bar, &move);
    }
    QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(-40, 9));
    // One signal per move; the press, setValue(0.9) and the release add none.
    QCOMPARE(changed.size(), 3);
    QCOMPARE(changed.at(1).first().toDouble(), 1.0);  // beyond the right end
    QCOMPARE(changed.at(2).first().toDouble(), 0.0);  // beyond the left end
    QCOMPARE(stopped.size(), 1);
    QCOMPARE(stopped.first().first().toDouble(), 0.0);
    QVERIFY(!bar->dragging());
    m_window->screenshot(QStringLiteral("seek_bar"));
}

// The press and the single move share one x, so there is no horizontal travel: the thumb goes to
// the pressed position, but neither signal fires.
void TestStateViews::seekBarTapReportsNothing()
{
    CustomSeekBar::Style style{QColor(0xFFF5F5F5), QColor(0xFF109DFF), QColor(0xFF109DFF), 4, 2, 9};
    auto *bar = new CustomSeekBar(style, 0.1, m_window->window.get());
    m_window->window->layout()->addWidget(bar);
    bar->show();
    QTRY_VERIFY(bar->width() > 100);
    QSignalSpy changed(bar, &CustomSeekBar::valueChanged);
    QSignalSpy stopped(bar, &CustomSeekBar::stopTrackingTouch);
    // A vertical movement never becomes a horizontal drag.
    dragBar(bar, {bar->width() / 4, bar->width() / 4});
    QCOMPARE(changed.size(), 0);
    QCOMPARE(stopped.size(), 0);
    QCOMPARE(bar->value(), double(bar->width() / 4) / bar->width());  // the thumb moved
    QVERIFY(!bar->dragging());
}

// With a width of 0, x / width has no usable result, so the bar keeps 0.3. The two moves are still
// reported, each as a valueChanged.
void TestStateViews::seekBarWithoutSize()
{
    CustomSeekBar::Style style{QColor(0xFFF5F5F5), QColor(0xFF109DFF), QColor(0xFF109DFF), 4, 2, 9};
    CustomSeekBar bar(style, 0.3);
    bar.resize(0, 18);
    QSignalSpy changed(&bar, &CustomSeekBar::valueChanged);
    dragBar(&bar, {0, 30, 60});
    QCOMPARE(changed.size(), 2);
    QCOMPARE(changed.last().first().toDouble(), 0.3);  // the previous value
}

QTEST_MAIN(TestStateViews)
#include "tst_state_views.moc"
