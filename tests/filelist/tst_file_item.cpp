// The folder rows: painted offscreen in each state, tap and long press through real mouse events,
// the check mark's slide, and the smart-album hint bubble, over a listing of the fake NAS folder.

#include "nas_fixture.h"
#include "tests/support/test_login.h"

#include <filelist/internal/page/mixin/file_item_build_mx.h>
#include <filelist/internal/page/mixin/file_list_model.h>
#include <list_kit/list_rows.h>
#include <login/local/local_storage.h>
#include <login/repository/area_lbs_manager.h>
#include <vmodel/file_list_vmodel.h>
#include <vmodel/file_movement_notifier.h>

#include "tests/support/event_barrier.h"

#include <kit/image_cache.h>
#include <kit/screen_util.h>

#include <QCoreApplication>
#include <QBuffer>
#include <QDir>
#include <QImageWriter>
#include <QListView>
#include <QScrollBar>
#include <QTest>

namespace {

void setFeatures(const QStringList &features)
{
    AreaConfig config;
    config.featureList = features;
    AreaLbsManager::instance().config = config;
    AreaLbsManager::instance().areaNo = QStringLiteral("110000");
    UserInfo user;
    user.isMaster = 0;
    AuthRepository::instance().setUserInfo(user);
}

QColor pixelAt(QListView *view, QPoint pos)
{
    return view->viewport()->grab().toImage().pixelColor(pos);
}

bool near(const QColor &a, const QColor &b)
{
    return std::abs(a.red() - b.red()) < 12 && std::abs(a.green() - b.green()) < 12 &&
           std::abs(a.blue() - b.blue()) < 12;
}

void save(QWidget *widget, const QString &name)
{
    const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    widget->grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// A page stand-in: the rows, and a record of what they asked of the page.
struct RowsFixture
{
    NasFixture fx;
    // The move record a session would hand the page.
    FileMovementNotifier movement;
    std::unique_ptr<FileListVModel> vm;
    std::unique_ptr<FileItemBuildMx> mx;
    std::unique_ptr<QWidget> window;
    QStringList opened;
    int interactions = 0;
    int increases = 0;
    QList<int> retrieved;

    explicit RowsFixture(const QString &root, const QStringList &features = {})
    {
        setFeatures(features);
        kit::ScreenUtil::init(kit::ScreenUtil::kDesignSize);
        vm = std::make_unique<FileListVModel>(root, nastest::currentLogin(), &movement);
        FileItemBuildMx::Host host;
        host.handleNasFileClick = [this](const NasFile &f) { opened << f.name.value_or(QString()); };
        host.increase = [this] { ++increases; };
        host.retrievePos = [this](int offset) { retrieved << offset; };
        host.onInteraction = [this] { ++interactions; };
        mx = std::make_unique<FileItemBuildMx>(vm.get(), host);
        mx->setLongPressMs(60);
        window = std::make_unique<QWidget>();
        window->resize(kit::ScreenUtil::kDesignSize);
        mx->listView()->setParent(window.get());
        mx->listView()->setGeometry(window->rect());
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }

    ~RowsFixture()
    {
        mx.reset();
        window.reset();
    }

    QListView *view() const { return mx->listView(); }
    QRect rowRect(int row) const { return view()->visualRect(mx->model()->index(row)); }
    int rowOf(const QString &name) const
    {
        for (int i = 0; i < vm->count(); ++i) {
            if (vm->getItem(i)->name == name)
                return i;
        }
        return -1;
    }
    void tap(int row) const { QTest::mouseClick(view()->viewport(), Qt::LeftButton, {}, rowRect(row).center()); }
    void longPress(int row) const
    {
        QTest::mousePress(view()->viewport(), Qt::LeftButton, {}, rowRect(row).center());
        // Release only once the hold has fired, however slowly the machine runs.
        QTRY_VERIFY_WITH_TIMEOUT(!mx->longPressPending(), 20000);
        QTest::mouseRelease(view()->viewport(), Qt::LeftButton, {}, rowRect(row).center());
    }
};

}  // namespace

class TestFileItem : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void emptyStackHasNoRows();
    void tapOpensOrToggles();
    void longPressStartsSelectMode();
    void longPressWhileMovingDoesNothing();
    void checkMarkSlidesIn();
    void smartGuideBubble();
    void thumbnailsOfVisibleRowsOnly();
};

void TestFileItem::init()
{
    nastest::currentLogin()->setSmartAlbumReady(false);
}

void TestFileItem::emptyStackHasNoRows()
{
    RowsFixture f(QStringLiteral("/none"));
    QCOMPARE(f.mx->model()->rowCount(), 0);
    QCOMPARE(f.mx->model()->data(f.mx->model()->index(0), Qt::DisplayRole), QVariant());
}

void TestFileItem::tapOpensOrToggles()
{
    RowsFixture f(QStringLiteral("/t"));
    f.fx.write(QStringLiteral("/t/a.txt"), "hello");
    QDir().mkpath(f.fx.local(QStringLiteral("/t/相册")));
    await(f.vm->doRefresh(true));
    QTRY_COMPARE(f.mx->model()->rowCount(), 2);
    const int file = f.rowOf(QStringLiteral("a.txt"));
    f.tap(file);
    QCOMPARE(f.opened, QStringList{QStringLiteral("a.txt")});
    QCOMPARE(f.interactions, 1);

    // In select mode a tap toggles only that row, and never opens it.
    f.vm->setSelectMode(true);
    f.tap(file);
    f.tap(file);
    f.tap(file);
    QCOMPARE(f.opened.size(), 1);
    QCOMPARE(f.vm->selectCount(), 1);
    QVERIFY(f.vm->fileItems().at(file).selected);
    QCOMPARE(f.interactions, 4);
}

void TestFileItem::longPressStartsSelectMode()
{
    RowsFixture f(QStringLiteral("/l"));
    for (int i = 0; i < 40; ++i) f.fx.write(QStringLiteral("/l/f%1.txt").arg(i, 2, 10, QLatin1Char('0')), "x");
    await(f.vm->doRefresh(true));
    QTRY_COMPARE(f.mx->model()->rowCount(), 40);
    QTRY_VERIFY(f.view()->verticalScrollBar()->maximum() > 300);
    f.view()->verticalScrollBar()->setValue(300);
    const int row = f.view()->indexAt(QPoint(10, 100)).row();
    QVERIFY(row > 0);
    f.longPress(row);
    QTRY_VERIFY(f.vm->selectMode());
    QCOMPARE(f.vm->selectCount(), 1);
    QVERIFY(f.vm->fileItems().at(row).selected);
    QCOMPARE(f.increases, 1);
    QCOMPARE(f.retrieved, QList<int>{300});
    QVERIFY(f.opened.isEmpty());  // the release after a long press is not a tap
    QCOMPARE(f.interactions, 1);

    // A long press in select mode only reports the interaction.
    f.longPress(row);
    QTRY_COMPARE(f.interactions, 2);
    QCOMPARE(f.vm->selectCount(), 1);
    QCOMPARE(f.increases, 1);
}

void TestFileItem::longPressWhileMovingDoesNothing()
{
    RowsFixture f(QStringLiteral("/m"));
    f.fx.write(QStringLiteral("/m/a.txt"), "x");
    await(f.vm->doRefresh(true));
    QTRY_COMPARE(f.mx->model()->rowCount(), 1);
    f.movement.updateProgress(0, 3);
    QVERIFY(f.vm->isMoving());
    f.longPress(0);
    testsupport::settleEvents();
    QVERIFY(!f.vm->selectMode());
    QCOMPARE(f.interactions, 0);
}

void TestFileItem::checkMarkSlidesIn()
{
    RowsFixture f(QStringLiteral("/c"));
    f.fx.write(QStringLiteral("/c/报告.docx"), QByteArray(2048, 'x'));
    f.fx.write(QStringLiteral("/c/一个非常非常非常非常非常非常非常非常长的文件名字用来看省略号.jpeg"), "x");
    QDir().mkpath(f.fx.local(QStringLiteral("/c/文件夹")));
    await(f.vm->doRefresh(true));
    QTRY_COMPARE(f.mx->model()->rowCount(), 3);
    // The view lays out new rows later; shoot once the last one has its place.
    QTRY_VERIFY(!f.rowRect(2).isEmpty());
    save(f.window.get(), QStringLiteral("file_rows_normal"));
    QCOMPARE(f.mx->anim(), 1.0);

    const int row = f.rowOf(QStringLiteral("报告.docx"));
    const QRect rect = f.rowRect(row);
    const int slot = fileLayoutSizes().WIDTH_LIST_ITEM_TRAIL;
    // Start: select mode widens the slot at once, the mark still lies right of the row.
    f.vm->setSelectMode(true);
    f.vm->setItemSelect(row, true);
    QVERIFY(f.mx->delegate()->checkRect(rect).left() > rect.right());
    f.mx->startAnimate();
    QCOMPARE(f.mx->anim(), 1.0);
    QVERIFY(f.mx->delegate()->titleRect(rect).right() < rect.right() - slot);
    // Half-way in time the fast-out curve has it more than half-way in (read at a set time, not
    // after a wait, so the machine's speed does not matter).
    f.mx->controller().pause();
    f.mx->controller().setCurrentTime(FileItemBuildMx::kDurationMs / 2);
    QVERIFY2(f.mx->anim() < 0.5 && f.mx->anim() > 0.0, qPrintable(QString::number(f.mx->anim())));
    f.mx->controller().resume();
    // End: in place, 15w from the right edge; the selected mark is the accent colour.
    QTRY_COMPARE(f.mx->anim(), 0.0);
    const QRect check = f.mx->delegate()->checkRect(rect);
    QVERIFY(check.right() < rect.right() - 15_w + 2 && check.left() > rect.right() - slot);
    QVERIFY(near(pixelAt(f.view(), QPoint(check.left() + 3, check.center().y())), QColor(0x10, 0x9D, 0xFF)));
    const int other = f.rowOf(QStringLiteral("文件夹"));
    const QRect otherCheck = f.mx->delegate()->checkRect(f.rowRect(other));
    QVERIFY(!near(pixelAt(f.view(), QPoint(otherCheck.left() + 3, otherCheck.center().y())), QColor(0x10, 0x9D, 0xFF)));
    save(f.window.get(), QStringLiteral("file_rows_select"));

    // Leaving select mode slides it back out.
    f.mx->reverseAnimate();
    QTRY_COMPARE(f.mx->anim(), 1.0);
}

void TestFileItem::smartGuideBubble()
{
    // The guide's answer is stored per user and survives runs: start from a shown guide.
    QVERIFY(await(LocalStorage::save(QStringLiteral("key_show_smart_photo_guide"), QStringLiteral("true"))));
    RowsFixture f(QStringLiteral("/"), {QStringLiteral("smart_album")});
    QDir().mkpath(f.fx.local(QStringLiteral("/智能相册")));
    QDir().mkpath(f.fx.local(QStringLiteral("/a")));
    await(f.vm->doRefresh(true));
    QTRY_VERIFY(f.vm->showSmartGuide());
    QTRY_VERIFY(f.rowOf(QStringLiteral("智能相册")) >= 0);
    const int smart = f.rowOf(QStringLiteral("智能相册"));
    const int plain = f.rowOf(QStringLiteral("a"));
    QVERIFY(f.mx->delegate()->maskRect(f.rowRect(plain), plain).isEmpty());
    const QRect mask = f.mx->delegate()->maskRect(f.rowRect(smart), smart);
    QVERIFY(!mask.isEmpty());
    // Just right of the name, centred on it.
    QVERIFY(mask.left() > f.mx->delegate()->titleRect(f.rowRect(smart)).left());
    QVERIFY(std::abs(mask.center().y() - f.mx->delegate()->titleRect(f.rowRect(smart)).center().y()) <= 1);
    QVERIFY(near(pixelAt(f.view(), QPoint(mask.left() + 6_w + 4, mask.top() + 3)), QColor(0x48, 0x48, 0x48)));
    save(f.window.get(), QStringLiteral("file_rows_smart_guide"));

    // Closing it turns the guide off for good and opens nothing.
    const QRect close = f.mx->delegate()->maskCloseRect(f.rowRect(smart), smart);
    QTest::mouseClick(f.view()->viewport(), Qt::LeftButton, {}, close.center());
    QTRY_VERIFY(!f.vm->showSmartGuide());
    QVERIFY(f.opened.isEmpty());
    QVERIFY(f.mx->delegate()->maskRect(f.rowRect(smart), smart).isEmpty());
    FileListVModel again(QStringLiteral("/"), nastest::currentLogin());
    testsupport::settleEvents();
    QVERIFY(!again.showSmartGuide());
}

QTEST_MAIN(TestFileItem)
void TestFileItem::thumbnailsOfVisibleRowsOnly()
{
    RowsFixture f(QStringLiteral("/pics"));
    // The transfer server, as the user information gives it.
    AuthRepository::instance().setTransferServerUrl(f.fx.op.transfer().baseUrl().toString());
    kit::ImageCache::instance().clear();
    QByteArray red;
    {
        QImage image(QSize(64, 64), QImage::Format_RGB32);
        image.fill(Qt::red);
        QBuffer buffer(&red);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter(&buffer, "jpg").write(image);
    }
    constexpr int kFiles = 60;
    for (int i = 0; i < kFiles; ++i) {
        const QString path = QStringLiteral("/pics/p%1.jpg").arg(i, 2, 10, QLatin1Char('0'));
        f.fx.write(path, "x");
        f.fx.op.putThumbnail(path, red);
        // Distinct times, newest last, so a time order differs from the name order.
        QFile file(f.fx.local(path));
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(i - kFiles), QFileDevice::FileModificationTime));
    }
    f.fx.write(QStringLiteral("/pics/readme.txt"), "x");
    await(f.vm->doRefresh(true));
    QTRY_COMPARE(f.mx->model()->rowCount(), kFiles + 1);
    const auto thumbnailAt = [&](int row) {
        return near(pixelAt(f.view(), f.mx->delegate()->iconRect(f.rowRect(row)).center()), Qt::red);
    };
    const auto asked = [&] { return f.fx.op.transfer().requests(QStringLiteral("/nasforward/getThumbnail")).size(); };
    // The order follows the files' times, which may or may not tie: pick rows by place.
    const auto isImage = [&](int row) {
        return f.vm->getItem(row)->name.value_or(QString()).endsWith(QLatin1String(".jpg"));
    };
    int first = 0;
    while (!isImage(first)) ++first;
    // Loads take turns per folder; a sanitizer build on a busy machine needs a generous wait.
    QTRY_VERIFY_WITH_TIMEOUT(thumbnailAt(first), 60000);
    const int visible = f.view()->viewport()->height() / f.rowRect(0).height() + 1;
    QTRY_COMPARE_WITH_TIMEOUT(f.mx->delegate()->thumbnails()->pendingLoads(), 0, 60000);
    // The screen shown and the one below it, asked ahead.
    QVERIFY2(asked() <= 2 * visible, qPrintable(QString::number(asked())));
    // A type without a thumbnail keeps its icon and asks nothing.
    QVERIFY(!thumbnailAt(f.rowOf(QStringLiteral("readme.txt"))));

    // Jumping to the end loads the rows shown there, not those passed over.
    f.view()->scrollToBottom();
    int last = f.vm->count() - 1;
    while (!isImage(last)) --last;
    QTRY_VERIFY_WITH_TIMEOUT(thumbnailAt(last), 60000);
    QTRY_COMPARE_WITH_TIMEOUT(f.mx->delegate()->thumbnails()->pendingLoads(), 0, 60000);
    QVERIFY2(asked() <= 3 * visible, qPrintable(QString::number(asked())));
}

#include "tst_file_item.moc"
