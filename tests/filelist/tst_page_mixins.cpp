// The folder page mixins: result-code toasts, the image-target panel on both platforms, scroll
// offsets per folder and the level count.

#include "tests/support/ui_test_reset.h"

#include <filelist/route_page_mx.h>
#include <filelist/internal/page/mixin/scroll_offset_mixin.h>
#include <list_kit/page_mixins.h>

#include <widget/dialog/dialog_route.h>
#include <widget/loading/common_toast.h>
#include <widget/module_window.h>

#include <kit/ready_task.h>
#include <kit/screen_util.h>
#include <platform/platform_os.h>

#include <QPushButton>
#include <QScrollBar>
#include <QCoreApplication>
#include <QDir>
#include <QTest>

// Drives the folder-page helpers against real widgets: result codes turned into toasts, the panel
// that asks where an image is saved, scroll positions kept per path, and a counter of open levels.
// A slot ending in _data supplies the rows for the slot it is named after, so errorToast runs
// eleven times and imageTargetPanel twice. Screen scaling and toast listening are set up once in
// initTestCase, while cleanup resets the process-wide UI state after every row, because toasts and
// the scoped window and platform are shared by the whole process.
class TestPageMixins : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void errorToast_data();
    void errorToast();
    void imageTargetPanel_data();
    void imageTargetPanel();
    void scrollOffsets();
    void levelCount();
};

void TestPageMixins::initTestCase()
{
    kit::ScreenUtil::init(kit::ScreenUtil::kDesignSize);
    CommonToast::followNotices();
}

void TestPageMixins::cleanup()
{
    nastest::resetUiProcessState();
}

void TestPageMixins::errorToast_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("toast");
    QTest::newRow("done") << 0 << QString();
    QTest::newRow("time-out") << 1 << "哎呀卡了，重试一下吧";
    QTest::newRow("offline") << 2 << "网络连接失败";
    QTest::newRow("not found") << 3 << "文件不存在";
    // An empty toast stands for a code that must stay silent, as 0, 4 and 14 do here.
    QTest::newRow("other failure") << 4 << QString();
    QTest::newRow("bad parameters") << 9 << "下载参数错误";
    QTest::newRow("permission") << 10 << "权限检查失败";
    QTest::newRow("md5") << 11 << "文件md5获取失败";
    QTest::newRow("checksum") << 12 << "文件校验失败";
    QTest::newRow("database") << 13 << "下载数据库异常";
    QTest::newRow("unknown") << 14 << QString();
}

void TestPageMixins::errorToast()
{
    QFETCH(int, code);
    QFETCH(QString, toast);
    QWidget window;
    window.resize(kit::ScreenUtil::kDesignSize);
    // Declared after the window, so the scope ends before the window it points at is destroyed.
    const ModuleWindow::Scope windowScope(&window);
    window.show();
    // Puts a known message in place first. A silent code such as 4 must leave "before" standing,
    // while code 2 must replace it with its own text.
    CommonToast::show(QStringLiteral("before"));
    FilePageEx::showErrorToast(code);
    QTRY_COMPARE(CommonToast::lastMessage(), toast.isEmpty() ? QStringLiteral("before") : toast);
}

void TestPageMixins::imageTargetPanel_data()
{
    QTest::addColumn<bool>("android");
    QTest::newRow("iOS") << false;
    QTest::newRow("Android") << true;
}

void TestPageMixins::imageTargetPanel()
{
    QFETCH(bool, android);
    // Stays in force to the end of the row, so the panel is built and clicked under the same
    // platform.
    const platform::Platform::Scope os(android ? platform::Platform::OS::Android : platform::Platform::OS::iOS);
    QWidget window;
    window.resize(kit::ScreenUtil::kDesignSize);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QList<SaveType> asked;
    // The handler captures this by reference, so setting it to true later changes the reply to the
    // next click without reopening the panel.
    bool answer = false;
    DialogRoute *route = FilePageEx::popDownload(&window, [&](SaveType type) {
        asked << type;
        return kit::readyTask(answer);
    });
    QVERIFY(route);
    // The panel slides in. Clicks and position checks wait until its progress reaches 1.0.
    QTRY_COMPARE(route->progress(), 1.0);
    auto *album = route->findChild<QPushButton *>(QStringLiteral("saveToAlbumOption"));
    auto *sandbox = route->findChild<QPushButton *>(QStringLiteral("downloadDefaultOption"));
    // The album option belongs to the iOS row, while the default download option shows in both.
    QCOMPARE(album->isVisible(), !android);
    QVERIFY(sandbox->isVisible());
    // The panel sits 10w above the bottom edge once it has risen.
    QWidget *panel = sandbox->parentWidget()->parentWidget();
    QTRY_COMPARE(panel->mapTo(&window, QPoint(0, panel->height())).y(), window.height() - 10_h);
    QWidget *grab = &window;
    const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    grab->grab().save(dir +
                      (android ? QStringLiteral("/image_panel_android.png") : QStringLiteral("/image_panel_ios.png")));

    // A handler that answers false leaves the panel open.
    QTest::mouseClick(sandbox, Qt::LeftButton);
    QTRY_COMPARE(asked, QList<SaveType>{SaveType::sanbox});
    QCoreApplication::processEvents();  // the handler's answer is taken in this turn
    QVERIFY(!route->isClosing());
    answer = true;
    if (!android) {
        QTest::mouseClick(album, Qt::LeftButton);
        QTRY_VERIFY(route->isClosing());
        // The second call came from the album button, and its true answer is what closed the
        // panel.
        QCOMPARE(asked.last(), SaveType::album);
    } else {
        QTest::mouseClick(route->findChild<QPushButton *>(QStringLiteral("cancelOption")), Qt::LeftButton);
        QTRY_VERIFY(!route || route->isClosing());
        // Cancel closes the panel without asking the handler, so the one call from the sandbox
        // click is still the only one.
        QCOMPARE(asked.size(), 1);
    }
}

void TestPageMixins::scrollOffsets()
{
    QScrollBar bar(Qt::Vertical);
    bar.setRange(0, 5000);
    ScrollOffsetMixin mixin(&bar);
    bar.setValue(700);
    mixin.saveOffset(QStringLiteral("/a"));
    mixin.saveOffset(std::nullopt);
    // A save without a path is ignored: the map holds "/a" alone.
    QCOMPARE(mixin.offsets().size(), 1);
    bar.setValue(10);
    mixin.restoreScrollOffset(QStringLiteral("/unknown"));
    // A path that was never saved leaves the bar where it is, at 10, instead of sending it to the
    // top.
    QCOMPARE(bar.value(), 10);
    mixin.restoreScrollOffset(QStringLiteral("/a"));
    QCOMPARE(bar.value(), 700);
    mixin.removeOffset(QStringLiteral("/a"));
    QVERIFY(mixin.offsets().isEmpty());

    // Not at once: a relayout in between would undo it.
    mixin.retrievePos(1234);
    QCOMPARE(bar.value(), 700);
    QTRY_COMPARE(bar.value(), 1234);
}

void TestPageMixins::levelCount()
{
    QList<int> reported;
    RoutePageMx ios(QStringLiteral("/filelist"), [&](int count) { reported << count; });
    ios.increase();
    ios.decrease();
    // No platform scope is active yet, and here neither call is counted or reported.
    QCOMPARE(ios.count(), 0);
    QVERIFY(reported.isEmpty());

    const platform::Platform::Scope os(platform::Platform::OS::Android);
    RoutePageMx android(QStringLiteral("/filelist"), [&](int count) { reported << count; });
    android.increase();
    android.increase();
    android.decrease();
    QCOMPARE(android.count(), 1);
    // The callback gets the new count after each step: up to 1, up to 2, back to 1.
    QCOMPARE(reported, (QList<int>{1, 2, 1}));
}

QTEST_MAIN(TestPageMixins)
#include "tst_page_mixins.moc"
