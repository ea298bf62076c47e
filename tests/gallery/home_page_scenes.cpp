// The signed-in home page over the fake operator on loopback, as the users meet it: a legacy main
// account with an upload running, a sub-account, a suspended account refused at the "+" sheet, the
// new-feature guide, the family-usage dialog, the load-failed state page and the album sign-in
// page on a stand-in web page.

#include "tests/gallery/gallery_scene.h"
#include "tests/home/home_fixture.h"

#include "tests/support/fake_web_pages.h"
#include <auth/bloc/auth_bloc.h>
#include <auth/page/auth_home_page.h>
#include <home/internal/page/app_features_guide.h>
#include <home/page/ai_account_authorize_page.h>
#include <home/page/new_home_widget.h>
#include <login/local/local_storage.h>
#include <login/model/user_info.h>
#include <main/internal/route/app_pages.h>
#include <upload/upload_data_source.h>
#include <upload/upload_manager.h>
#include <widget/global.h>
#include <widget/loading/common_toast.h>
#include <widget/loading/custom_loading.h>
#include <session/session.h>

#include <kit/navigator.h>
#include <platform/preferences_store.h>

#include <QApplication>
#include <QMouseEvent>

#include <memory>

namespace {

// Builds the signed-in home page, the load-failed page and the album sign-in page as named scenes.
// homeScene copies a Variant into a callback, so listing the scenes creates no account or page; a
// HomeWorld comes up in g_home when the callback runs. A follow-up action, where given, starts
// after the page has had 900 ms to appear. The world changes process-wide state such as the
// repository, the preferences and the navigator key. endHome must therefore run before the next
// world is built: assigning g_home would construct the new world first and then let the old
// destructor undo part of its setup.
const QStringList kAllFeatures{QStringLiteral("share_space"),   QStringLiteral("my_picture"),
                               QStringLiteral("image_print"),   QStringLiteral("ai_shade"),
                               QStringLiteral("wechat_backup"), QStringLiteral("cloud_review"),
                               QStringLiteral("expand_volume")};

// The settings in which the home scenes differ. The defaults give a legacy main account with the
// guide already seen and no uploads, so a scene sets just the fields it departs in.
struct Variant
{
    bool legacy = true;
    // Written to isMaster as 1 for a sub-account and 0 otherwise, so read that field by this
    // mapping and not by its name.
    bool sub = false;
    int status = 3;
    bool guideSeen = true;
    // Number of upload files queued. When above zero, the stored upload count is set to this
    // number plus two.
    int uploads = 0;
    QStringList features = kAllFeatures;
    // When the transfer card's first count comes.
    int transferRefreshMs = 200;
};

// The operator signed in as the variant's account, the module's navigator over the window.
struct HomeWorld
{
    // Declared first and destroyed after the destructor body, so the fake operator is still there
    // while the navigator and its pages are deleted.
    HomeFixture fx;
    kit::Navigator *navigator = nullptr;
    NewHomeWidget *home = nullptr;

    HomeWorld(QWidget *window, const Variant &variant) : fx(QStringLiteral("13812345678"), variant.features)
    {
        // Notices and family accounts are filled in before the page exists, so its first requests
        // cannot meet an empty fixture.
        fx.notices.seedDemo();
        fx.notices.setFamilyAccounts(QJsonArray{
            QJsonObject{{QStringLiteral("mobile"), QStringLiteral("13900001111")}, {QStringLiteral("using"), true}},
            QJsonObject{{QStringLiteral("mobile"), QStringLiteral("13700002222")}, {QStringLiteral("using"), false}}});
        UserInfo info;
        info.isOldFamilyAccount = variant.legacy ? 1 : 0;
        info.isMaster = variant.sub ? 1 : 0;
        AuthRepository::instance().setUserInfo(info);
        AuthRepository::instance().setUserStatus(variant.status);
        // Comes after the user info and status are stored, because the account is initialised from
        // the repository that holds them.
        findMainAccount()->initAccount(&AuthRepository::instance(), true);
        // Called for its effect: the upload loop below goes through Session::current(), which
        // needs the session to be there.
        fx.session.get();
        platform::PreferencesStore::instance().setBool(AppFeaturesGuide::kPreferenceKey, variant.guideSeen);
        for (int i = 0; i < variant.uploads; ++i) {
            UploadFileInfo file;
            file.fileName = QStringLiteral("旅行视频_%1.mp4").arg(i + 1);
            file.remotePath = QStringLiteral("/");
            file.fileSize = 1024 * 1024;
            // Waiting inside the loop finishes one insertion before the next starts, so the files
            // are queued in the order of their numbers.
            await(Session::current()->uploads().addUploadFile(file));
        }
        // With three uploads the stored count becomes 5. It is written before the home page is
        // created, so the page can find it from the start.
        if (variant.uploads > 0)
            await(LocalStorage::saveInt(UploadDataSource::kUploadCountKey, variant.uploads + 2));
        navigator = new kit::Navigator(window);
        navigator->setGeometry(window->rect());
        navigator->setRoutes(AppPages::routes());
        // Attached before the home page is constructed, so code that reaches the navigator through
        // the global key finds this one.
        Global::navigatorKey().attach(navigator);
        NewHomeWidget::Timing timing;
        // Sampling at 100 ms lets the guide appear well inside the 1500 ms a home scene settles by
        // default.
        timing.guideSample = std::chrono::milliseconds(100);
        timing.transferRefresh = std::chrono::milliseconds(variant.transferRefreshMs);
        home = new NewHomeWidget(AppPages::homeLinks(), timing);
        navigator->push(home, QStringLiteral("/home"));
        navigator->show();
    }

    ~HomeWorld()
    {
        CustomLoading::dismiss();
        // Deleted by hand although the window is its parent: the window may outlive this world,
        // and the pages should go while the fixture still stands.
        delete navigator;
        // The guide scene stores false here; putting true back keeps the guide from appearing over
        // whatever runs next.
        platform::PreferencesStore::instance().setBool(AppFeaturesGuide::kPreferenceKey, true);
    }
};

std::unique_ptr<HomeWorld> g_home;
std::unique_ptr<testsupport::FakeWebPages> g_pages;

void endHome()
{
    // Shared by the home scenes and the album scene, which fill different pointers. Resetting the
    // empty one does nothing.
    g_home.reset();
    g_pages.reset();
}

// Sends a left click to the middle of a widget. A null target is ignored, so a failed lookup
// leaves the scene as it was.
void tap(QWidget *target)
{
    if (!target)
        return;
    const QPointF centre = QRectF(target->rect()).center();
    QMouseEvent press(QEvent::MouseButtonPress, centre, target->mapToGlobal(centre), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    // The last button argument is what remains held after the event: the left button for the
    // press, none for the release.
    QMouseEvent release(QEvent::MouseButtonRelease, centre, target->mapToGlobal(centre), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    QApplication::sendEvent(target, &release);
}

Scene homeScene(const QString &name, Variant variant, std::function<void(QWidget *window)> then = {},
                int settleMs = 1500)
{
    return Scene{name,
                 [variant, then](QWidget *window) {
                     // The variant and the action are captured by value because this runs long
                     // after homeScene has returned.
                     g_home = std::make_unique<HomeWorld>(window, variant);
                     if (then) {
                         gallerySettle(900);
                         then(window);
                     }
                 },
                 settleMs, false, endHome};
}

}  // namespace

QList<Scene> homePageScenes()
{
    QList<Scene> list;
    Variant main;
    main.uploads = 3;
    list << homeScene(QStringLiteral("home_main_account"), main);
    // No refresh comes: the card is counted as its rows load, into the place kept for it.
    Variant counting = main;
    // Ten minutes, far beyond the 1500 ms settle time, so the refresh timer cannot fire while the
    // scene is up.
    counting.transferRefreshMs = 600000;
    list << homeScene(QStringLiteral("home_transfer_card_coming"), counting);

    Variant sub;
    sub.legacy = false;
    sub.sub = true;
    sub.features = {QStringLiteral("share_space"), QStringLiteral("my_picture"), QStringLiteral("ai_shade")};
    list << homeScene(QStringLiteral("home_sub_account"), sub);

    Variant suspended;
    suspended.status = 5;
    list << homeScene(
        QStringLiteral("home_suspended_refused"), suspended,
        [](QWidget *window) {
            tap(window->findChild<QWidget *>(QStringLiteral("homeFloatingAdd")));
            // The sheet needs time to open before its first item can be found by name; looked up
            // at once, the item could be null and the second tap lost.
            gallerySettle(700);
            tap(window->findChild<QWidget *>(QStringLiteral("homeSheetItem0")));
        },
        300);

    Variant guide;
    guide.guideSeen = false;
    list << homeScene(QStringLiteral("home_feature_guide"), guide);

    Variant current;
    current.legacy = false;
    list << homeScene(
        QStringLiteral("home_family_usage"), current,
        [](QWidget *window) { tap(window->findChild<QWidget *>(QStringLiteral("homeSpaceLine"))); }, 600);

    list << Scene{QStringLiteral("home_load_failed"),
                  [](QWidget *window) {
                      auto *page = new AuthHomePage({}, window);
                      page->setGeometry(window->rect());
                      // The cast picks QWidget's own show(), whatever AuthHomePage declares under
                      // that name.
                      static_cast<QWidget *>(page)->show();
                      // Added once the page is up, so that it is there to react to the failure.
                      // This scene fills neither global pointer and has no teardown.
                      AuthBloc::get().add(AuthLoadFailedEvent{});
                  },
                  600, false};

    list << Scene{QStringLiteral("album_sign_in"),
                  [](QWidget *window) {
                      // Held in a global because the page goes on loading from this server after
                      // the callback returns; endHome stops it.
                      g_pages = std::make_unique<testsupport::FakeWebPages>();
                      auto *page =
                          new AiAccountAuthorizePage(g_pages->url(testsupport::FakeWebPages::kAlbumAuthorize), window);
                      page->setGeometry(window->rect());
                      page->show();
                  },
                  3000, false, endHome};
    return list;
}
