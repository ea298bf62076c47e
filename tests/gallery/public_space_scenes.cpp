// The shared space over the fake operator with its rights on: the main account at the root, in a
// folder and with an item's operations panel, the creation menu and the rights page with its
// sheet; a sub-account at the root (no "more" buttons) and refused in a read-only folder, and
// without the camera recordings left with no "+" where it may not write.

#include "tests/gallery/gallery_scene.h"
#include "tests/home/home_fixture.h"
#include "tests/support/fake_shared_space_rights.h"

#include <auth/page/account_authority_controller.h>
#include <filelist/internal/page/public_space/file_child_list_page.h>
#include <filelist/internal/page/public_space/file_create_mixin.h>
#include <filelist/internal/page/public_space/public_space_child_page.h>
#include <find/file_find_page.h>
#include <find/internal/file_find_text_search_widget.h>
#include <find_data/file_find_controller.h>
#include <list_kit/internal/public_space/account_authority_setting_widget.h>
#include <list_kit/page_mixins.h>
#include <list_kit/list_rows.h>
#include <login/model/user_info.h>
#include <main/internal/route/app_pages.h>
#include <vmodel/file_list_vmodel.h>
#include <widget/dialog/dialog_route.h>
#include <widget/global.h>
#include <widget/loading/common_toast.h>
#include <widget/loading/custom_loading.h>

#include <kit/navigator.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>

#include <memory>

namespace {

// Splits a full path at its last slash: "/homeshare/家庭照片" gives the folder "/homeshare" and the
// name "家庭照片". A trailing slash would leave the name empty. Size and time stay at their defaults.
NasFile sharedEntry(const QString &path, bool isFile)
{
    NasFile file;
    file.isFile = isFile;
    file.path = path.section(QLatin1Char('/'), 0, -2);
    file.name = path.section(QLatin1Char('/'), -1);
    return file;
}

// The world of the shared space scenes. The rights work on the fixture's operator, accounts and
// disk, so the fixture is declared first and outlives them. The constructor returns with the
// shared space open and its first listing waited for.
struct SharedWorld
{
    HomeFixture fx;
    std::unique_ptr<testsupport::FakeSharedSpaceRights> rights;
    kit::Navigator *navigator = nullptr;
    PublicSpaceChildPage *page = nullptr;

    // The first flag picks which demo account is logged in. The second decides whether the
    // cloud_review feature is on; without it only share_space and account_manage remain.
    SharedWorld(QWidget *window, bool sub, bool cloudReview = true)
        : fx(QString::fromLatin1(sub ? testsupport::FakeSharedSpaceRights::kDemoSubMobile
                                     : testsupport::FakeAccountService::kDemoMobile),
             cloudReview ? QStringList{QStringLiteral("share_space"), QStringLiteral("cloud_review"),
                                       QStringLiteral("account_manage")}
                         : QStringList{QStringLiteral("share_space"), QStringLiteral("account_manage")})
    {
        // The refusals of the rights are toasts the service areas ask for.
        CommonToast::followNotices();
        rights = std::make_unique<testsupport::FakeSharedSpaceRights>(fx.op, fx.accounts, fx.disk);
        // The demo rights are seeded before the shared space opens, so its first listing already
        // meets them.
        rights->seedDemo();
        UserInfo info;
        info.account = fx.op.mobile();
        info.userName = sub ? QStringLiteral("小雨") : QStringLiteral("家长");
        info.isOldFamilyAccount = 1;
        // Here 1 marks the sub-account and 0 the main account, so this field cannot be read by its
        // name.
        info.isMaster = sub ? 1 : 0;
        // The user info has to be stored first, because the main account is initialised from the
        // repository on the next line.
        AuthRepository::instance().setUserInfo(info);
        findMainAccount()->initAccount(&AuthRepository::instance(), true);
        navigator = new kit::Navigator(window);
        navigator->setGeometry(window->rect());
        navigator->setRoutes(AppPages::routes());
        Global::navigatorKey().attach(navigator);
        navigator->push(new QWidget, QStringLiteral("/start"));
        navigator->show();
        navigator->pushNamed(QStringLiteral("/sharedSpace"));
        // The shared space page may sit inside the route's widget or be that widget itself, so
        // both are tried. The pointer stays null if neither matches, and the scenes check it
        // before use.
        page = navigator->currentWidget()->findChild<PublicSpaceChildPage *>();
        if (!page)
            page = qobject_cast<PublicSpaceChildPage *>(navigator->currentWidget());
        // A property that has not been set reads as false, so the wait goes on until the page sets
        // it or the 20 seconds run out.
        if (page)
            (void)QTest::qWaitFor([this] { return page->property("firstListingShown").toBool(); }, 20000);
    }

    // The navigator is deleted by hand so that its pages go while the rights and the fixture still
    // exist; the members are destroyed only after this body.
    ~SharedWorld()
    {
        CustomLoading::dismiss();
        delete navigator;
    }

    // The listed entry at the path (with its time and size), or a bare one.
    NasFile listed(const QString &path, bool isFile) const
    {
        // Searches only the folder now on show, so enter() must have opened the right one first.
        // Without a match the caller gets an entry with no size or time.
        if (page)
            for (const auto &entry : page->baseVModel()->fileItems())
                if (entry.item.intactPath() == path)
                    return entry.item;
        return sharedEntry(path, isFile);
    }

    // Opens a folder through the same handler as a click on its row, so the account's rights apply
    // as they would to a user. Does nothing when the page is missing.
    void enter(const QString &folder)
    {
        if (!page)
            return;
        bool done = false;
        auto running =
            page->listPage()->rows()->handleNasFileClick(sharedEntry(folder, false)).then([&done] { done = true; });
        (void)QTest::qWaitFor([&] { return done && page->baseVModel()->state() == RefreshState::finish; }, 20000);
        // Clears an indicator that is still up, so it does not cover the scene.
        CustomLoading::dismiss();
    }
};

// Holds the world after the scene's function returns, until endShared drops it. That has to happen
// before the next scene, since an assignment would build the new world while the old one still
// exists.
std::unique_ptr<SharedWorld> g_shared;

// A search in the whole shared space for "旅行": folders and a file in several of its folders.
void searchSharedSpace(QWidget *window, bool sub)
{
    // The extra folders and the file are put straight onto the fake disk after the demo data and
    // before the search runs. A path that has no local place is skipped.
    g_shared = std::make_unique<SharedWorld>(window, sub);
    for (const QString &folder :
         {QStringLiteral("/homeshare/家庭照片/旅行 2024"), QStringLiteral("/homeshare/旅行相册")})
        if (const std::optional<QString> local = g_shared->fx.disk.localPath(folder))
            QDir().mkpath(*local);
    // Unlike the folders above, the parent folder is not created here. If it is absent the file
    // cannot be opened, and the search simply has one result fewer.
    if (const std::optional<QString> local =
            g_shared->fx.disk.localPath(QStringLiteral("/homeshare/孩子作业/旅行计划.docx"))) {
        QFile file(*local);
        if (file.open(QIODevice::WriteOnly))
            file.write(QByteArray(23552, 'x'));
    }
    g_shared->navigator->pushNamed(QStringLiteral("/file/find"),
                                   QVariantMap{{QStringLiteral("directory"), QStringLiteral("/homeshare")}});
    QWidget *top = g_shared->navigator->currentWidget();
    // The search page is either the top widget or a descendant of it. With neither, the function
    // leaves the search untyped.
    auto *page = qobject_cast<FileFindPage *>(top);
    if (!page && top)
        page = top->findChild<FileFindPage *>();
    if (!page)
        return;
    // Chinese text has no key code to click, so one key press carries the whole word as its text.
    // sendEvent delivers it at once, which means the word is in the box before Return is pressed.
    QKeyEvent typed(QEvent::KeyPress, 0, Qt::NoModifier, QStringLiteral("旅行"));
    QApplication::sendEvent(page->searchBox()->input(), &typed);
    QTest::keyClick(page->searchBox()->input(), Qt::Key_Return);
    (void)QTest::qWaitFor(
        [page] { return page->controller()->state() != FindState::loading && !CustomLoading::isShow(); }, 20000);
}

void endShared()
{
    g_shared.reset();
}

}  // namespace

QList<Scene> publicSpaceScenes()
{
    QList<Scene> list;
    // Building the world is the whole scene here, since its constructor already waits for the
    // first listing.
    list.append({QStringLiteral("public_space_main"),
                 [](QWidget *window) { g_shared = std::make_unique<SharedWorld>(window, false); }, 400, false,
                 endShared});
    list.append({QStringLiteral("public_space_sub"),
                 [](QWidget *window) { g_shared = std::make_unique<SharedWorld>(window, true); }, 400, false,
                 endShared});
    list.append({QStringLiteral("public_space_main_panel"),
                 [](QWidget *window) {
                     g_shared = std::make_unique<SharedWorld>(window, false);
                     if (g_shared->page) {
                         // The folder is passed as a bare entry, without size or time. The file
                         // panel scene below uses listed() to get them.
                         auto running = g_shared->page->authority()
                                            ->moreTap(sharedEntry(QStringLiteral("/homeshare/家庭照片"), false))
                                            .then([] {});
                     }
                 },
                 900, false, endShared});
    list.append({QStringLiteral("public_space_main_file_panel"),
                 [](QWidget *window) {
                     g_shared = std::make_unique<SharedWorld>(window, false);
                     // The folder must be entered first, because listed() looks only at the
                     // current listing.
                     g_shared->enter(QStringLiteral("/homeshare/家庭照片"));
                     if (g_shared->page)
                         auto running2 =
                             g_shared->page->authority()
                                 ->moreTap(g_shared->listed(QStringLiteral("/homeshare/家庭照片/春节合影.jpg"), true))
                                 .then([] {});
                 },
                 900, false, endShared});
    list.append({QStringLiteral("public_space_sub_read_folder"),
                 [](QWidget *window) {
                     // The same steps as the main account's file panel, so any difference between
                     // the two scenes comes from the account and its rights.
                     g_shared = std::make_unique<SharedWorld>(window, true);
                     g_shared->enter(QStringLiteral("/homeshare/家庭照片"));
                     if (g_shared->page)
                         auto running3 =
                             g_shared->page->authority()
                                 ->moreTap(g_shared->listed(QStringLiteral("/homeshare/家庭照片/春节合影.jpg"), true))
                                 .then([] {});
                 },
                 500, false, endShared});
    list.append({QStringLiteral("public_space_sub_refused_folder"),
                 [](QWidget *window) {
                     g_shared = std::make_unique<SharedWorld>(window, true);
                     // The click goes through the normal handler and is turned down there; the
                     // scene shows what remains on screen afterwards.
                     g_shared->enter(QStringLiteral("/homeshare/工作资料"));
                 },
                 300, false, endShared});
    list.append({QStringLiteral("public_space_create_menu"),
                 [](QWidget *window) {
                     g_shared = std::make_unique<SharedWorld>(window, false);
                     // The menu is opened only after the first listing has been waited for in the
                     // constructor.
                     if (g_shared->page)
                         g_shared->page->creator()->popMenuFromBottom();
                 },
                 900, false, endShared});
    // A sub-account at the root may add nothing here: the menu holds only the camera recordings,
    // which are copied elsewhere.
    list.append({QStringLiteral("public_space_sub_create_menu"),
                 [](QWidget *window) {
                     g_shared = std::make_unique<SharedWorld>(window, true);
                     if (g_shared->page)
                         g_shared->page->creator()->popMenuFromBottom();
                 },
                 900, false, endShared});
    // Without the camera recordings a sub-account may add nothing at the root nor in the
    // read-only 家庭照片: no "+" there.
    for (const bool root : {true, false}) {
        // The flag is captured by value because the lambda runs after this loop has ended. One
        // body serves both scenes: the root as it opens, or the read-only folder entered first.
        list.append({root ? QStringLiteral("public_space_sub_root_no_add")
                          : QStringLiteral("public_space_sub_read_folder_no_add"),
                     [root](QWidget *window) {
                         // The last argument leaves cloud_review out of the feature list, which
                         // takes the camera recordings out of the menu.
                         g_shared = std::make_unique<SharedWorld>(window, true, false);
                         if (!root)
                             g_shared->enter(QStringLiteral("/homeshare/家庭照片"));
                     },
                     400, false, endShared});
    }
    // Two scenes from one body: the rights page alone, then the same page with the sheet for one
    // account over it.
    for (const bool sheet : {false, true}) {
        list.append({sheet ? QStringLiteral("public_space_rights_sheet") : QStringLiteral("public_space_rights_page"),
                     [sheet](QWidget *window) {
                         g_shared = std::make_unique<SharedWorld>(window, false);
                         if (!g_shared->page)
                             return;
                         const NasFile folder = sharedEntry(QStringLiteral("/homeshare/家庭照片"), false);
                         AccountAuthorityController *controller = g_shared->page->authority()->controllerFor(folder);
                         bool fetched = false;
                         // Connected before the fetch starts, so the signal is caught even if it
                         // is emitted during the call itself.
                         QObject::connect(controller, &AccountAuthorityController::authorityFetched,
                                          [&fetched] { fetched = true; });
                         controller->fetchAccounts();
                         (void)QTest::qWaitFor([&fetched] { return fetched; }, 20000);
                         auto *rightsPage = new AccountAuthoritySettingWidget(folder);
                         g_shared->navigator->push(rightsPage, QStringLiteral("AccountAuthoritySettingWidget"));
                         // first() needs a non-empty list. If the fetch brought no accounts, the
                         // sheet is left out and the scene shows the page alone.
                         if (sheet && !controller->accounts().isEmpty())
                             rightsPage->showAuthoritySettingDialog(controller->accounts().first());
                     },
                     900, false, endShared});
    }
    // Both search scenes use the same files and the same word, and differ only in the account that
    // searches.
    list.append({QStringLiteral("file_find_shared_space_main"),
                 [](QWidget *window) { searchSharedSpace(window, false); }, 450, false, endShared});
    list.append({QStringLiteral("file_find_shared_space_sub"), [](QWidget *window) { searchSharedSpace(window, true); },
                 450, false, endShared});
    return list;
}
