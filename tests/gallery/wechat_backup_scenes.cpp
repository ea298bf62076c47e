/*
 * Shows the WeChat backup page in its iOS and Android forms without running a backup.
 * openWechatPage sets up settings, OS persona, area and session in that order and then builds the
 * page on them; report then plays the engine's part by writing counters and raising the model's
 * signals. The pieces live in globals, because the page needs them after the builder has returned.
 * endWechatScene takes them down again before the next scene.
 */
#include "tests/gallery/wechat_backup_scenes.h"

#include "tests/support/test_session.h"

#include <login/local/local_storage.h>
#include <login/repository/area_lbs_manager.h>
#include <platform/platform_os.h>
#include <platform/preferences_store.h>
#include <wechat/page/wechat_backup_page.h>
#include <wechat_data/internal/entity/wechat_backup_config.h>
#include <wechat_data/internal/manager/wechat_backup_repository.h>
#include <wechat_data/manager/wechat_backup_manager.h>
#include <session/session.h>

#include <QCoroTask>
#include <QDateTime>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <functional>
#include <memory>

namespace {

// The folder of the scene's prefs.json. Releasing it deletes the folder, so it goes last.
std::unique_ptr<QTemporaryDir> g_wechatPrefs;
// Signed in while a scene is up: the page's engine is this session's.
std::unique_ptr<nastest::TestSession> g_wechatSession;
// The persona's OS while a scene is up.
std::unique_ptr<platform::Platform::Scope> g_wechatOS;

// The page alone on the window, in the persona asked for, over settings of its own.
WechatBackupPage *openWechatPage(QWidget *window, bool android, std::optional<WechatBackupConfig> stored)
{
    g_wechatPrefs = std::make_unique<QTemporaryDir>();
    // The path is switched before clear(), so that the clearing falls on this scene's file and not
    // on the one used before.
    platform::PreferencesStore::instance().setFilePath(g_wechatPrefs->filePath(QStringLiteral("prefs.json")));
    platform::PreferencesStore::instance().clear();
    // The persona has to be in force before the session and the page are built, since either may
    // ask for the OS.
    g_wechatOS = std::make_unique<platform::Platform::Scope>(android ? platform::Platform::OS::Android
                                                                     : platform::Platform::OS::iOS);
    AreaLbsManager::instance().areaNo = android ? QStringLiteral("500000") : QStringLiteral("310000");
    // Stored before the session and the page exist, so that they load these values instead of
    // defaults. waitFor blocks until the save is done. Without a config the store stays empty.
    if (stored)
        QCoro::waitFor(LocalStorage::save(
            WechatBackupRepository::storageKeyOf(AuthRepository::instance().signedInMobile()), stored->toJson()));
    g_wechatSession = std::make_unique<nastest::TestSession>();
    // Called on its own first, because C++ leaves open which constructor argument below is
    // evaluated first: currentLogin() may run before the get() beside it.
    g_wechatSession->get();
    auto *page = new WechatBackupPage(nastest::currentLogin(), &g_wechatSession->get().wechatBackup(), !android, window);
    page->setGeometry(window->rect());
    page->show();
    // Only the Android form is waited for. The reports sent afterwards would otherwise meet a
    // model that is still loading its settings and could be overwritten.
    if (android)
        (void)QTest::qWaitFor([page] { return page->model()->loaded(); }, 5000);
    return page;
}

// Takes things down against the order of setup: the session while its persona, area and settings
// still exist, and the settings folder at the end. Resetting an empty pointer does nothing, so a
// second call is harmless.
void endWechatScene()
{
    g_wechatSession.reset();
    g_wechatOS.reset();
    AreaLbsManager::instance().areaNo.reset();
    g_wechatPrefs.reset();
}

// The time is built as local time, so the page reads 09:30 in whatever zone the gallery runs,
// though the stored milliseconds differ.
WechatBackupConfig switchedOn()
{
    WechatBackupConfig config;
    config.autoBackupFlag = 1;
    config.lastBackupCompletionTime = QDateTime(QDate(2026, 12, 14), QTime(9, 30, 12)).toMSecsSinceEpoch();
    return config;
}

// The engine's reports, as a run would send them.
void report(WechatBackupPage *page, WechatBackupStatus status, int success, int total)
{
    // The counters are written before the signals go out, because a slot may read them from the
    // repository. Session::current() has to be the session that openWechatPage made.
    WechatBackupRepository &settings = Session::current()->wechatBackup().repository();
    settings.totalCount = total;
    settings.successCount = success;
    // The index is the file now being worked on, counted from 1 and capped at the total: 2 of 10
    // done gives 3, while 10 of 10 stays at 10.
    settings.currentIndex = success < total ? success + 1 : total;
    page->model()->backupStatusChanged(status);
    if (status == WechatBackupStatus::inProgress)
        page->model()->backupCountChanged(settings.currentIndex, total);
}

// Ties each scene to endWechatScene, so none can leave its session or persona behind.
Scene wechatScene(const QString &name, std::function<void(QWidget *)> build)
{
    return Scene{name, std::move(build), 450, false, endWechatScene};
}

}  // namespace

QList<Scene> wechatBackupScenes()
{
    QList<Scene> list;
    // Nothing is stored and no report is sent, as the launcher form has no local run to show.
    list.append(wechatScene(QStringLiteral("wechat_backup_ios_launcher"),
                            [](QWidget *window) { openWechatPage(window, false, std::nullopt); }));
    list.append(wechatScene(QStringLiteral("wechat_backup_android_off"),
                            [](QWidget *window) { openWechatPage(window, true, std::nullopt); }));
    list.append(wechatScene(QStringLiteral("wechat_backup_android_running"), [](QWidget *window) {
        WechatBackupPage *page = openWechatPage(window, true, switchedOn());
        report(page, WechatBackupStatus::inProgress, 2, 10);
    }));
    list.append(wechatScene(QStringLiteral("wechat_backup_android_success"), [](QWidget *window) {
        WechatBackupPage *page = openWechatPage(window, true, switchedOn());
        report(page, WechatBackupStatus::allSuccess, 10, 10);
    }));
    list.append(wechatScene(QStringLiteral("wechat_backup_android_part_success"), [](QWidget *window) {
        WechatBackupPage *page = openWechatPage(window, true, switchedOn());
        report(page, WechatBackupStatus::partSuccess, 7, 10);
    }));
    list.append(wechatScene(QStringLiteral("wechat_backup_android_failed"), [](QWidget *window) {
        WechatBackupPage *page = openWechatPage(window, true, switchedOn());
        // No file of three succeeded. The index becomes 1, but no count signal follows, as the run
        // is not in progress.
        report(page, WechatBackupStatus::allFailed, 0, 3);
    }));
    list.append(wechatScene(QStringLiteral("wechat_backup_android_suspended"), [](QWidget *window) {
        WechatBackupPage *page = openWechatPage(window, true, switchedOn());
        report(page, WechatBackupStatus::suspend, 1, 4);
    }));
    return list;
}
