/*
 * Builds the gallery's pictures of the settings page and the album-backup page over a faked
 * server, photo folder, network and sign-in. A scene's build step makes one BackupWorld, gives it
 * the wanted switch and folder state, and then pushes the page on the world's navigator, so the
 * page opens on data that is already there. The world writes to process-wide singletons, which
 * makes two worlds at once impossible to keep apart. The teardown destroys the world, and its
 * destructor clears the scripted state before the next scene starts.
 */
#include "tests/gallery/backup_page_scenes.h"

#include "tests/filelist/nas_fixture.h"
#include "tests/support/fake_photo_sync_config.h"
#include "tests/support/fake_operator.h"
#include "tests/support/test_session.h"

#include <backup/auto_assets_manager.h>
#include <backup/back_up_vmodel.h>
#include <backup/setting/setting_vmodel.h>
#include <login/repository/area_lbs_manager.h>
#include <main/internal/route/app_pages.h>
#include <settings/internal/setting_page.h>
#include <transfer_base/db/file_assets_database.h>
#include <transfer_base/db/file_transfer_database.h>
#include <widget/global.h>
#include <session/session.h>

#include <kit/navigator.h>
#include <platform/connectivity.h>
#include <platform/photo_library.h>

#include <QCoroTimer>
#include <QImage>
#include <QPainter>
#include <QTest>

#include <memory>

namespace {

using testsupport::FakeResponse;

// Member order is part of the design: members are destroyed from last to first, so the session
// goes before the fixture with the fake operator, and that goes before the sync config installed
// into it and the photo folder.
struct BackupWorld
{
    QTemporaryDir album;
    testsupport::FakePhotoSyncConfig sync;
    NasFixture fx;
    // Signed in once a scene asks for the managers.
    nastest::TestSession session;
    // Owned by the window, its parent, and not by this struct; it must not be deleted here.
    kit::Navigator *navigator = nullptr;

    explicit BackupWorld(QWidget *window)
    {
        AreaLbsManager::instance().config = AreaConfig{};
        AreaLbsManager::instance().areaNo = QStringLiteral("310000");
        // The callback captures this world, so the world has to stay at one address; g_world keeps
        // it on the heap.
        fx.op.install([this](testsupport::FakeOperator &o) {
            sync.install(o.control());
            o.setNasFolder(fx.nasRoot.path());
        });
        AuthRepository::instance().setTransferServerUrl(fx.op.transfer().baseUrl().toString());
        platform::PhotoLibrary::instance().setFolder(album.path());
        platform::Connectivity::instance().setScripted(platform::NetworkType::wifi);
        navigator = new kit::Navigator(window);
        navigator->setGeometry(window->rect());
        navigator->setRoutes(AppPages::routes());
        // Code that navigates through the global key reaches this scene's navigator.
        Global::navigatorKey().attach(navigator);
        // An empty page lies at the bottom, so the page a scene pushes has something beneath it to
        // go back to.
        navigator->push(new QWidget, QStringLiteral("/start"));
        navigator->show();
    }

    // Singletons outlive the world, so what a scene scripted in them is cleared here. Without it
    // the status set by the suspended scene, for one, would still hold in the scenes after it.
    ~BackupWorld()
    {
        // The session ends first, while the databases are still open and the fake servers in fx
        // still answer.
        session.end();
        FileAssetsDatabase::closeDatabase();
        FileTransferDatabase::closeDatabase();
        AuthRepository::instance().setUserStatus(std::nullopt);
        platform::PhotoLibrary::instance().setFolder({});
        platform::Connectivity::instance().setScripted(std::nullopt);
    }

    // A small photo of a coloured sky, taken `i` minutes after the first.
    void photo(int i) const
    {
        QImage image(320, 240, QImage::Format_RGB32);
        // Neighbouring photos are 37 degrees of hue apart: photo 1 gets 37, and photo 10 gets 370,
        // which wraps to 10.
        image.fill(QColor::fromHsv((i * 37) % 360, 120, 230));
        QPainter p(&image);
        p.setPen(Qt::white);
        p.drawText(image.rect(), Qt::AlignCenter, QStringLiteral("IMG %1").arg(i));
        // The painter has to let go of the image before it is saved.
        p.end();
        // The number is padded to four digits, so 11 gives IMG_0011.jpg, a name the running-backup
        // scene looks for.
        const QString path = album.filePath(QStringLiteral("IMG_%1.jpg").arg(i, 4, 10, QLatin1Char('0')));
        image.save(path, "JPG", 90);
        // Saving stamps the file with the current time. It is reopened because setFileTime needs
        // an open file, and ReadWrite keeps the contents.
        QFile f(path);
        f.open(QIODevice::ReadWrite);
        f.setFileTime(QDateTime::fromSecsSinceEpoch(1700000000 + i * 60), QFileDevice::FileModificationTime);
    }

    // Writes the folder to the fake server's config and to the app's own settings model so the two
    // agree; nullopt means no folder is chosen. The call to session.get() signs in if no earlier
    // step did.
    void settings(bool on, std::optional<QString> folder)
    {
        sync.setFolder(folder);
        BackUpVModel &model = session.get().backupSettings();
        model.setFolder(folder);
        model.setSwitchOn(on);
    }
};

// Must be empty before a scene assigns to it: the new world is constructed first and the old one
// destroyed after, so an old destructor would wipe the singletons the new world had just set.
std::unique_ptr<BackupWorld> g_world;

void endWorld()
{
    g_world.reset();
}

// The value is a by-value parameter, so it lives in the coroutine and survives the sleep even when
// the caller passed a temporary.
template <typename T>
QCoro::Task<T> after(int ms, T value)
{
    co_await QCoro::sleepFor(std::chrono::milliseconds(ms));
    co_return value;
}

// Caches of 200, 80 and 20 MiB; clearing takes a long while (so the indicator can be seen).
SettingVModel::Caches sampleCaches()
{
    SettingVModel::Caches c;
    c.proxySize = [] { return after<std::optional<qint64>>(0, qint64(200) << 20); };
    c.thumbnailSize = [] { return after<std::optional<qint64>>(0, qint64(80) << 20); };
    c.uploadSize = [] { return after<std::optional<qint64>>(0, qint64(20) << 20); };
    // Ten minutes, far beyond the 450 ms the scene settles before its picture is taken.
    c.clearProxy = [] { return after(600000, true); };
    c.clearThumbnails = [] { return after(0, true); };
    c.clearUploads = [] { return after(0, true); };
    return c;
}

// Waits up to five seconds for the cache size to leave "0"; the sample sizes add up to 300 MiB.
// After a timeout the scene goes on with whatever the page shows.
void openSettings(QWidget *window, bool clearing)
{
    g_world = std::make_unique<BackupWorld>(window);
    auto *page = new SettingPage(new SettingVModel(sampleCaches()));
    g_world->navigator->push(page, QStringLiteral("/settings"));
    (void)QTest::qWaitFor([page] { return page->viewModel()->cacheSize() != QLatin1String("0"); }, 5000);
    if (clearing) {
        // Nobody waits for this task: a QCoro task starts at once and runs on after its handle is
        // dropped, so clearing is still under way when the picture is taken.
        auto running = page->viewModel()->clearCache().then([](SettingVModel::ClearOutcome) {});
    }
}

}  // namespace

QList<Scene> backupPageScenes()
{
    QList<Scene> list;
    list.append(
        {QStringLiteral("settings_page"), [](QWidget *window) { openSettings(window, false); }, 450, false, endWorld});
    list.append({QStringLiteral("settings_page_clearing"), [](QWidget *window) { openSettings(window, true); }, 450,
                 false, endWorld});
    list.append({QStringLiteral("album_backup_no_folder"),
                 [](QWidget *window) {
                     g_world = std::make_unique<BackupWorld>(window);
                     g_world->settings(false, std::nullopt);
                     g_world->navigator->pushNamed(QStringLiteral("/albumBackup"));
                 },
                 450, false, endWorld});
    list.append({QStringLiteral("album_backup_running"),
                 [](QWidget *window) {
                     g_world = std::make_unique<BackupWorld>(window);
                     // Twelve photos, of which 11 and 12 never finish, leave ten that can; that is
                     // the count the wait below looks for.
                     for (int i = 1; i <= 12; ++i) g_world->photo(i);
                     // The last photos stay on their way, so the picture shows a backup running.
                     g_world->fx.op.setOverride(
                         testsupport::FakeOperator::Role::Transfer,
                         [](const testsupport::RecordedRequest &r) -> std::optional<FakeResponse> {
                             for (const auto &part : r.parts)
                                 if (part.name == QLatin1String("fileName") &&
                                     (part.content.startsWith("IMG_0011") || part.content.startsWith("IMG_0012"))) {
                                     FakeResponse hang;
                                     hang.hang = true;
                                     return hang;
                                 }
                             // Requests that don't carry one of the two held names get the fake's
                             // usual answer.
                             return std::nullopt;
                         });
                     g_world->settings(true, BackUpVModel::kDefaultFolder);
                     // Session::current() on the next line needs a signed-in session.
                     g_world->session.get();
                     Session::current()->photoBackup().toggleBackup(true);
                     g_world->navigator->pushNamed(QStringLiteral("/albumBackup"));
                     (void)QTest::qWaitFor([] { return Session::current()->photoBackup().progress().synced >= 10; },
                                           60000);
                 },
                 450, false, endWorld});
    list.append({QStringLiteral("album_backup_long_folder"),
                 [](QWidget *window) {
                     g_world = std::make_unique<BackupWorld>(window);
                     g_world->settings(false,
                                       QStringLiteral("/家庭照片/2024 年暑假全家去海边旅行的照片和视频/手机相册备份"));
                     g_world->navigator->pushNamed(QStringLiteral("/albumBackup"));
                 },
                 450, false, endWorld});
    list.append({QStringLiteral("album_backup_suspended"),
                 [](QWidget *window) {
                     g_world = std::make_unique<BackupWorld>(window);
                     // Set before the page is pushed, so the page opens on this status.
                     AuthRepository::instance().setUserStatus(5);
                     g_world->settings(true, BackUpVModel::kDefaultFolder);
                     g_world->navigator->pushNamed(QStringLiteral("/albumBackup"));
                 },
                 450, false, endWorld});
    return list;
}
