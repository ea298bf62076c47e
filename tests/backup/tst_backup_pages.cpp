// The settings page and the album-backup page in a real offscreen window with real clicks: the
// settings page against the real caches (the video proxy's through its channel), the backup page
// against the fake operator, the real upload engine and a folder of real photos.

#include "backup_manager_fixture.h"
#include "tests/support/ui_test_reset.h"

#include <QZVideoTransformer/qz_video_transformer.h>
#include <backup/album_backup_vmodel.h>
#include <backup/setting/setting_vmodel.h>
#include <core/config/config.h>
#include <engine/engine.h>
#include <engine/plugin_registrar.h>
#include <kit/navigator.h>
#include <kit/screen_util.h>
#include <login/repository/area_lbs_manager.h>
#include <main/internal/route/app_pages.h>
#include <plugins/vistrel/native/vistrel_plugin.h>
#include <settings/internal/album_backup_page.h>
#include <settings/internal/setting_page.h>
#include <thumbnail/file_thumbnail_cache.h>
#include <widget/global.h>
#include <widget/module_window.h>
#include <session/session.h>

#include <QCoroTimer>
#include <QDirIterator>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTextDocumentFragment>
#include <QVBoxLayout>

namespace {

// A stand-in engine made current, so the module's channel calls reach the plug-in set on it.
std::unique_ptr<engine::Engine> currentTestEngine()
{
    auto engine = std::make_unique<engine::Engine>();
    // The library path has to be set before run(), which looks the named entry up in it. A failure
    // ends the whole test program through qFatal, not just the running test.
    engine->setAppLibraryPath(QStringLiteral(NAS_TEST_ENTRY_LIB));
    if (!engine->run(QStringLiteral("nasHttpTestEntry")))
        qFatal("cannot load the test entry: %s", qPrintable(engine->errorString()));
    return engine;
}

// The module's routes in a phone-sized window.
struct PagesFixture
{
    // Declared first and so destroyed last of the members: the session and its backup outlive
    // everything built on top of them.
    BackupManagerFixture backup;
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    ModuleWindow::Scope windowScope{window.get()};
    // Raw because addWidget() below hands it to the window as a child, and it is deleted with the
    // window.
    kit::Navigator *navigator = new kit::Navigator();

    PagesFixture()
    {
        kit::ScreenUtil::init(kit::ScreenUtil::kDesignSize);
        // This manager is one instance for the whole process, so its config and area number are
        // set afresh here instead of being left over from the previous test.
        AreaLbsManager::instance().config = AreaConfig{};
        AreaLbsManager::instance().areaNo = QStringLiteral("310000");
        window->resize(kit::ScreenUtil::kDesignSize);
        (new QVBoxLayout(window.get()))->setContentsMargins(0, 0, 0, 0);
        window->layout()->addWidget(navigator);
        navigator->setRoutes(AppPages::routes());
        Global::navigatorKey().attach(navigator);
        // A blank page lies at the bottom of the stack, so the page under test is pushed on top of
        // another one.
        navigator->push(new QWidget, QStringLiteral("/start"));
        window->show();
        if (!QTest::qWaitForWindowExposed(window.get()))
            qWarning("the window was not exposed");
    }

    ~PagesFixture()
    {
        // The window goes in the destructor body, before any member does. Its pages are therefore
        // deleted while `backup` and `windowScope` still exist, and the process-wide UI state is
        // reset only when no page can use it.
        window.reset();
        nastest::resetUiProcessState();
    }

    // The signed-in user's backup settings, with the session made now; the NAS answers `folder` for
    // the backup folder when the session's backup asks.
    BackUpVModel &signIn(std::optional<QString> folder)
    {
        // The answer must be in place before the next line, since making the session may already
        // lead to the question. nullopt stands for a NAS without a backup folder.
        backup.sync.setFolder(std::move(folder));
        return backup.up.session.get().backupSettings();
    }

    template <typename T = QWidget>
    T *named(const char *name) const
    {
        // The search goes through all descendants and finds hidden widgets too, so tests check
        // isVisible() separately. It gives null when the name is missing or the type does not
        // match.
        return window->findChild<T *>(QString::fromLatin1(name));
    }

    // The open alert's message, "" without one.
    QString alertMessage() const
    {
        // A hidden alert reads the same as none, so a test can wait for the text to become empty
        // to know that an alert has closed.
        auto *message = named<QLabel>("hintMessage");
        return message && message->isVisible() ? message->text() : QString();
    }

    void tap(QWidget *widget) const { QTest::mouseClick(widget, Qt::LeftButton); }
};

// Wraps a known size in the task type the cache functions return. The value is a by-value
// parameter, so it lives in the coroutine's own frame.
QCoro::Task<std::optional<qint64>> size(std::optional<qint64> v)
{
    co_return v;
}

// A clearing that holds until the test lets it go; counts how often it began.
QCoro::Task<bool> heldClear(std::shared_ptr<int> clears, std::shared_ptr<bool> release)
{
    // QCoro tasks start running when called, so the count rises within the call itself, before the
    // first wait. The shared pointers are taken by value, which keeps both flags alive for as long
    // as the coroutine polls them.
    ++*clears;
    while (!*release) co_await QCoro::sleepFor(std::chrono::milliseconds(10));
    co_return true;
}

// What a rich-text label shows a person: its text with the markup rendered away.
QString shown(const QLabel *label)
{
    return QTextDocumentFragment::fromHtml(label->text()).toPlainText();
}

// A sparse file of that many bytes (the caches count sizes, not blocks).
void sparse(const QString &path, qint64 bytes)
{
    // QFile does not create missing folders, so opening the file would fail without this.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.resize(bytes);
}

// Sums the file lengths in a folder and all its subfolders, hidden files included. A missing
// folder counts 0 just like an emptied one, so a cache may either remove its folder or only empty
// it.
qint64 folderBytes(const QString &path)
{
    qint64 total = 0;
    QDirIterator it(path, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        total += it.fileInfo().size();
    }
    return total;
}

// Clicks the link `href` of a rich-text label where a person sees it: the label reports the link
// under the pointer, so the pointer is moved over the text until it names that link.
bool clickLink(QLabel *label, const QString &href)
{
    QSignalSpy hovered(label, &QLabel::linkHovered);
    // A third of the line height puts about three scan rows on each line of text. With a height of
    // 18 the step is 6 and the rows are y = 3, 9, 15 and so on; the minimum of 2 keeps the loop
    // moving with tiny fonts.
    const int step = std::max(2, label->fontMetrics().height() / 3);
    for (int y = step / 2; y < label->height(); y += step) {
        for (int x = 1; x < label->width(); x += 3) {
            QTest::mouseMove(label, QPoint(x, y));
            // Only the last signal counts: QLabel also emits an empty link when the pointer leaves
            // one, so earlier entries say nothing about the present position.
            if (!hovered.isEmpty() && hovered.last().value(0).toString() == href) {
                QTest::mouseClick(label, Qt::LeftButton, {}, QPoint(x, y));
                return true;
            }
        }
    }
    // No scanned point named the link. Callers verify the result, so a link that is not there
    // fails the test.
    return false;
}

}  // namespace

class TestBackupPages : public QObject
{
    Q_OBJECT

private slots:
    void settingsAgainstRealCaches();
    void cacheRowRules_data();
    void cacheRowRules();
    void twoTapsClearOnce();
    void switchOnAsksPermissionThenFolder();
    void backupOnShowsProgressAndOffCancels();
    void suspendedSeesFolderOnly();
    void longFolderFoldsToOneLine();
};

// Puts one file into each of the three caches, waits for the settings page to show their sum, then
// taps the row and checks both the label and the folders themselves.
void TestBackupPages::settingsAgainstRealCaches()
{
    PagesFixture px;
    QTemporaryDir proxyDir;
    std::unique_ptr<engine::Engine> engine = currentTestEngine();
    QZVideoTransformer::Options options;
    options.port = 0;
    options.cacheFolder = proxyDir.path();
    QZVideoTransformer proxy(options);
    // The page asks for the proxy's size over the channel of the current engine, so the plug-in
    // must be registered there before the page is opened.
    VistrelPlugin::registerWith(
        engine::PluginRegistrar(engine->messenger(), QString::fromLatin1(VistrelPlugin::pluginKey)), proxy);
    px.backup.up.session.get();
    // The files are 400, 100 and 50 MiB. Their sum divided by 1024 is about 0.54, which the page
    // shows with one decimal as 0.5GB.
    sparse(proxyDir.filePath(QStringLiteral("segments/a.ts")), qint64(400) << 20);
    // The thumbnail folder is looked up by the session's login, so the session has to exist by
    // now.
    const QString thumbnails = FileThumbnailCache::getCacheDirPath(&px.backup.up.session.get().login());
    sparse(thumbnails + QStringLiteral("/ab/thumb.jpg"), qint64(100) << 20);
    sparse(UploadManager::getCacheDirPath() + QStringLiteral("IMG_1.JPG"), qint64(50) << 20);

    px.navigator->pushNamed(QStringLiteral("/settings"));
    auto *sizeLabel = px.named<QLabel>("settingsCacheSize");
    QVERIFY(sizeLabel);
    // 550 MiB in all.
    QTRY_COMPARE_WITH_TIMEOUT(sizeLabel->text(), QStringLiteral("0.5GB"), 30000);
    px.tap(px.named("settingsCacheRow"));
    // The real clearing may take a while or be finished already, so right after the tap either the
    // indicator or the final 0 is accepted.
    QVERIFY(px.named("settingsCacheIndicator")->isVisible() || sizeLabel->text() == QLatin1String("0"));
    QTRY_VERIFY_WITH_TIMEOUT(sizeLabel->isVisible() && sizeLabel->text() == QLatin1String("0"), 30000);
    QVERIFY(!px.named("settingsCacheIndicator")->isVisible());
    // The proxy's and the thumbnails' folders are given time to empty, while the upload folder
    // must be empty as soon as these two are.
    QTRY_COMPARE_WITH_TIMEOUT(folderBytes(proxyDir.path()), qint64(0), 30000);
    QTRY_COMPARE_WITH_TIMEOUT(folderBytes(thumbnails), qint64(0), 30000);
    QCOMPARE(folderBytes(UploadManager::getCacheDirPath()), qint64(0));
}

// Each row gives three cache sizes and the text expected for them. An empty optional is a size
// that could not be found out.
void TestBackupPages::cacheRowRules_data()
{
    QTest::addColumn<std::optional<qint64>>("proxy");
    QTest::addColumn<std::optional<qint64>>("thumbs");
    QTest::addColumn<std::optional<qint64>>("uploads");
    QTest::addColumn<QString>("shown");
    // Exactly zero bytes is shown as a bare 0 without a unit.
    QTest::newRow("empty caches") << std::optional<qint64>(0) << std::optional<qint64>(0) << std::optional<qint64>(0)
                                  << "0";
    // Two halves of 2^30 bytes make 1.0GB, so the unit is 1024^3; counted in 10^9 bytes the same
    // sum would round to 1.1.
    QTest::newRow("one gibibyte") << std::optional<qint64>(1LL << 29) << std::optional<qint64>(1LL << 29)
                                  << std::optional<qint64>(0) << "1.0GB";
    // Small but not empty: the unit stays, which tells 0.0GB from the bare 0 of empty caches.
    QTest::newRow("a thousand bytes") << std::optional<qint64>(1000) << std::optional<qint64>(0)
                                      << std::optional<qint64>(0) << "0.0GB";
    // 300 / 1024 is about 0.29 and rounds to 0.3.
    QTest::newRow("300 MiB") << std::optional<qint64>(300LL << 20) << std::optional<qint64>(0)
                             << std::optional<qint64>(0) << "0.3GB";
    // A single failed size turns the whole result into 0; the 300 MiB that were measured are not
    // shown as a partial sum.
    QTest::newRow("one size failed") << std::optional<qint64>(300LL << 20) << std::optional<qint64>()
                                     << std::optional<qint64>(5) << "0";
}

void TestBackupPages::cacheRowRules()
{
    QFETCH(std::optional<qint64>, proxy);
    QFETCH(std::optional<qint64>, thumbs);
    QFETCH(std::optional<qint64>, uploads);
    QFETCH(QString, shown);
    SettingVModel::Caches caches;
    // The lambdas are plain functions that pass their captured value on to size(). The coroutine
    // holds its own copy and does not depend on the lambda staying alive.
    caches.proxySize = [proxy] { return size(proxy); };
    caches.thumbnailSize = [thumbs] { return size(thumbs); };
    caches.uploadSize = [uploads] { return size(uploads); };
    SettingVModel model(caches);
    QCoro::waitFor(model.initCacheSize());
    QCOMPARE(model.cacheSize(), shown);
}

// Holds the first clearing open with `release` while a second tap arrives, then lets it finish and
// counts how often clearing began.
void TestBackupPages::twoTapsClearOnce()
{
    PagesFixture px;
    auto clears = std::make_shared<int>(0);
    auto release = std::make_shared<bool>(false);
    SettingVModel::Caches caches;
    caches.proxySize = [] { return size(qint64(300) << 20); };
    caches.thumbnailSize = [] { return size(0); };
    caches.uploadSize = [] { return size(0); };
    caches.clearProxy = [clears, release] { return heldClear(clears, release); };
    caches.clearThumbnails = []() -> QCoro::Task<bool> { co_return true; };
    caches.clearUploads = []() -> QCoro::Task<bool> { co_return true; };
    auto *page = new SettingPage(new SettingVModel(caches));
    px.navigator->push(page, QStringLiteral("/settings"));
    auto *sizeLabel = px.named<QLabel>("settingsCacheSize");
    QTRY_COMPARE_WITH_TIMEOUT(sizeLabel->text(), QStringLiteral("0.3GB"), 10000);
    px.tap(px.named("settingsCacheRow"));
    // `release` is still false, so this tap is sure to fall into the running clearing.
    px.tap(px.named("settingsCacheRow"));
    QVERIFY(px.named("settingsCacheIndicator")->isVisible());
    QVERIFY(!sizeLabel->isVisible());
    *release = true;
    QTRY_VERIFY_WITH_TIMEOUT(sizeLabel->isVisible(), 10000);
    // The size functions would still answer 300 MiB here, so the 0 comes from the finished
    // clearing and not from measuring again.
    QCOMPARE(sizeLabel->text(), QStringLiteral("0"));
    QCOMPARE(*clears, 1);
}

// Switching on has two conditions, checked in this order: photo permission, then a backup folder.
// Each refusal shows its own alert and leaves the setting off.
void TestBackupPages::switchOnAsksPermissionThenFolder()
{
    PagesFixture px;
    px.signIn(std::nullopt);
    px.navigator->pushNamed(QStringLiteral("/albumBackup"));
    auto *folderText = px.named<QLabel>("albumBackupFolderText");
    QCOMPARE(shown(folderText), AlbumBackupVModel::kNoFolderText);
    // The row for mobile data appears only together with a switch that is on.
    QVERIFY(!px.named("albumBackupMobileRow")->isVisible());

    // No photo permission: the switch stays off and the user is sent to the system settings.
    platform::PermissionService::instance().setStatus(platform::Permission::photos, platform::PermissionStatus::denied);
    px.tap(px.named("albumBackupSwitch"));
    // The alert says that album access is missing and sends the user to the settings; confirming
    // it must open them exactly once.
    QTRY_COMPARE_WITH_TIMEOUT(px.alertMessage(), QStringLiteral("当前未获取到相册权限，请前往设置"), 10000);
    px.tap(px.named("hintConfirm"));
    QTRY_COMPARE_WITH_TIMEOUT(platform::PermissionService::instance().settingsOpenCount(), 1, 10000);
    QVERIFY(!Session::current()->backupSettings().switchOn());

    // Permission, but no folder yet.
    platform::PermissionService::instance().setStatus(platform::Permission::photos,
                                                      platform::PermissionStatus::granted);
    // The first alert must be gone before the next tap, or the check below could meet the old one.
    QTRY_VERIFY_WITH_TIMEOUT(px.alertMessage().isEmpty(), 10000);
    px.tap(px.named("albumBackupSwitch"));
    // This alert asks the user to set a backup folder first.
    QTRY_COMPARE_WITH_TIMEOUT(px.alertMessage(), QStringLiteral("请先设置备份文件夹"), 10000);
    px.tap(px.named("hintCancel"));
    QVERIFY(!Session::current()->backupSettings().switchOn());
    // The refused taps have put no photo into the backup.
    QVERIFY(!Session::current() || Session::current()->photoBackup().progress().total == 0);
}

// Runs a whole backup of three photos from the switch to the NAS, then switches off and follows
// the page, the setting and the engine back to rest.
void TestBackupPages::backupOnShowsProgressAndOffCancels()
{
    PagesFixture px;
    const QStringList names = px.backup.makePhotos(3);
    // The folder is set both as the NAS's answer and in the local settings, because the page is
    // checked right after it opens, without waiting for an answer.
    px.signIn(BackUpVModel::kDefaultFolder).setFolder(BackUpVModel::kDefaultFolder);
    px.navigator->pushNamed(QStringLiteral("/albumBackup"));
    // The default folder is shown as the product name and a readable folder name, not as its path.
    QCOMPARE(shown(px.named<QLabel>("albumBackupFolderText")), Config::productName() + QStringLiteral(">相册备份"));
    px.tap(px.named("albumBackupSwitch"));
    QTRY_VERIFY_WITH_TIMEOUT(Session::current()->backupSettings().switchOn(), 10000);
    QVERIFY(px.named("albumBackupMobileRow")->isVisible());
    // The text means 3 of 3 backed up. The long timeout is there because the real upload engine
    // does the work.
    QTRY_COMPARE_WITH_TIMEOUT(px.named<QLabel>("albumBackupProgress")->text(), QStringLiteral("已备份 3/3"), 120000);
    // An empty string means that the NAS holds what it should; otherwise the text describes the
    // difference and is printed with the failure.
    const QString mismatch = px.backup.nasMismatch(names);
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));

    // Off, confirmed: the setting goes at once, the engine lets go of its records.
    px.tap(px.named("albumBackupSwitch"));
    // Unlike switching on, switching off asks first, because it cancels the backup.
    QTRY_COMPARE_WITH_TIMEOUT(px.alertMessage(), QStringLiteral("相册自动备份中，关闭后将取消备份，确定关闭吗？"),
                              10000);
    QCOMPARE(px.named<QPushButton>("hintConfirm")->text(), QStringLiteral("关闭"));
    px.tap(px.named("hintConfirm"));
    QTRY_VERIFY_WITH_TIMEOUT(!Session::current()->backupSettings().switchOn(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!px.named("albumBackupMobileRow")->isVisible(), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(Session::current()->photoBackup().progress().total, 0, 30000);
}

void TestBackupPages::suspendedSeesFolderOnly()
{
    PagesFixture px;
    AuthRepository::instance().setUserStatus(5);
    // The switch is on by intent: the mobile row is hidden anyway while it is off, so only this
    // way does its absence below come from the user status.
    px.signIn(BackUpVModel::kDefaultFolder).setSwitchOn(true);
    px.navigator->pushNamed(QStringLiteral("/albumBackup"));
    QVERIFY(px.named("albumBackupFolderRow")->isVisible());
    QVERIFY(px.named("albumBackupFolderText")->isVisible());
    QVERIFY(!px.named("albumBackupSwitchRow")->isVisible());
    QVERIFY(!px.named("albumBackupMobileRow")->isVisible());
    QVERIFY(!px.named("albumBackupDescription")->isVisible());
}

// A path too long for one line is cut and gets a link to expand it; the expanded text wraps and
// carries a link to fold it again.
void TestBackupPages::longFolderFoldsToOneLine()
{
    PagesFixture px;
    const QString folder = QStringLiteral("/家庭照片/2024 年暑假全家去海边旅行的照片和视频/手机相册备份/第二部手机");
    px.signIn(folder).setFolder(folder);
    px.navigator->pushNamed(QStringLiteral("/albumBackup"));
    auto *text = px.named<QLabel>("albumBackupFolderText");
    // 展开 is the text of the expand link. It is waited for, while the checks after it rely on the
    // folded state being reached.
    QTRY_VERIFY_WITH_TIMEOUT(shown(text).contains(QStringLiteral("展开")), 10000);
    QVERIFY(!text->wordWrap());
    // The long line never widens the page past the screen.
    QCOMPARE(px.named("albumBackupPage")->width(), px.window->width());
    // The last folder of the path is what falls victim to the cut, so it tells the folded text
    // from the full one.
    QVERIFY(!shown(text).contains(QStringLiteral("第二部手机")));
    QVERIFY(clickLink(text, QStringLiteral("expand")));
    QVERIFY(shown(text).contains(QStringLiteral("收起")));
    QVERIFY(shown(text).contains(QStringLiteral("第二部手机")));
    QVERIFY(text->wordWrap());
    // The fold link is searched for anew, since the expanded text has moved everything in the
    // label.
    QVERIFY(clickLink(text, QStringLiteral("fold")));
    QVERIFY(shown(text).contains(QStringLiteral("展开")));
    QVERIFY(!text->wordWrap());
}

QTEST_MAIN(TestBackupPages)
#include "tst_backup_pages.moc"
