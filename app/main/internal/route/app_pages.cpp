/*
 * Maps route names to page builders and supplies the callbacks through which pages open things
 * outside their own module. Building the table first fills the shared page factory, whose builders
 * are also called by some of the table's entries. Builders look up the login state and session
 * when a page is opened, not when the table is made, and accept that there may be no session.
 * Callbacks that can run later hold guarded pointers, so they follow the user the page was opened
 * for and do nothing, or report that leaving is fine, once their target is gone.
 */
#include "main/internal/route/app_pages.h"

#include <core/config/config.h>
#include <shell/crash_report/crash_report.h>
#include <core/json/safety_json.h>
#include <core/logger/log.h>
#include "main/internal/route/init_route_param_store.h"
#include "main/internal/route/link_to_handle_proxy.h"
#include "main/internal/route/nas_route_observer.h"
#include "main/internal/route/route_functions.h"
#include "main/internal/route/route_gates.h"
#include "main/internal/route/route_middlewares.h"
#include "main/internal/route/route_placeholder_page.h"
#include <transfer_ui/share/share_file_util.h>
#include <core/utils/method_timer.h>
#include <core/utils/string_util.h>
#include <widget/module_window.h>
#include <widget/global.h>
#include <widget/window_mx.h>
#include <picture/ai_shade/ai_shade_intro_page.h>
#include <auth/page/account_manage_widget.h>
#include <auth/page/auth_home_page.h>
#include <auth/page/login_page.h>
#include <auth/page/sub_account_create_widget.h>
#include <auth/page/sub_account_list_widget.h>
#include <auth/page/web_page_opener.h>
#include <login/repository/area_lbs_manager.h>
#include <clone/widget/clone_file_widget.h>
#include <login/repository/auth_repository.h>
#include <protocol/file_list_const/file_list_const.h>
#include <filelist/folder_pages.h>
#include <viewer/viewer_pages.h>
#include <settings/settings_pages.h>
#include <webview/open_web_view.h>
#include <vmodel/file_select_notifier.h>
#include <find/file_find_page.h>
#include <halvo/cloud_review_entry.h>
#include "main/internal/overlay_react_handler.h"
#include <picture/my_picture/my_picture_page.h>
#include <home/page/ai_account_authorize_page.h>
#include <home/page/new_home_widget.h>
#include <transport/transport_tab_page.h>
#include <upload/uploader_impl.h>
#include <wechat/page/wechat_backup_page.h>

#include <kit/will_pop_scope.h>
#include <session/session.h>

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The user a page is made for: the signed-in session's login state (before any session, the
// sign-in's). The page keeps to that state, so once its user has logged out it sends nothing, and
// it never reaches the next user's.
LoginState *pageLogin()
{
    return &AuthRepository::instance().current();
}

// The session a page is made for (none while signed out); the page keeps to its members.
Session *pageSession()
{
    return Session::current();
}
using kit::GetPage;
using kit::Route;

// The extra values go to the placeholder beside the route's own name and arguments; without them
// the map is empty.
QWidget *placeholder(const Route &route, QVariantMap values = {})
{
    return new RoutePlaceholderPage(route.name, route.arguments, std::move(values));
}

// Gives a name a placeholder builder, for routes such as "/review" and "/file/find" whose
// middlewares decide what really opens. The caller must add those middlewares afterwards, since
// the entry starts with none.
GetPage plain(const char *name)
{
    return GetPage{QString::fromLatin1(name), [](const Route &route) { return placeholder(route); }, {}, {}};
}

// Adapts a plain yes-or-no test to the optional result the middleware expects, so the answer here
// always holds a value. The parameter is a function pointer, so a lambda passed to it must not
// capture anything; it has to look up the current user inside its own body.
std::shared_ptr<Redirect404Middleware> gate(bool (*test)())
{
    return std::make_shared<Redirect404Middleware>([test]() -> std::optional<bool> { return test(); });
}

void startFileRenderTimer()
{
    MethodTimer::startTimer(QStringLiteral("fileRender"), QStringLiteral("文件列表页首次渲染"));
}

// Hands a folder page's inner level count to the route observer above it, for this route.
FolderPages::LevelReporter levelReporter(const Route &route)
{
    // The route is captured by copy because counts arrive after the builder has returned. The
    // observer is looked up from the page at each report, as the page does not exist yet when the
    // reporter is made. With no observer above the page the count is dropped.
    return [route](QWidget *page, int count) {
        if (NasRouteObserver *observer = NasRouteObserverProvider::of(page))
            observer->updateRoute(route, RouteBundle{page, count});
    };
}

// The pages the middlewares build; each later page replaces its placeholder here.
// Opens the common web page for the account pages, which sit below the web view.
QCoro::Task<QVariant> openWebPageFrom(QWidget *context, QString url, QString title)
{
    // The context may be destroyed while the task is suspended, so it is held through a guarded
    // pointer rather than the raw one.
    const QPointer<QWidget> from = context;
    // An empty title is passed on as no title at all, so the web view can tell it from a title
    // that was really given.
    const std::optional<QString> shown = title.isEmpty() ? std::nullopt : std::optional<QString>(title);
    co_return co_await openWebView(from, std::move(url), shown);
}

// The search page's answer to the system back: it stays while it cancels a search or leaves
// select mode.
QCoro::Task<std::optional<bool>> backRule(QPointer<FileFindPage> page)
{
    // A page that is already gone has nothing to cancel, so the back press is let through.
    if (!page)
        co_return true;
    const bool leave = co_await page->handleWindowPop();
    co_return leave;
}

// The timeline's answer to the system back: it stays while it cancels a load or leaves select mode.
QCoro::Task<std::optional<bool>> myPictureBack(QPointer<MyPicturePage> page)
{
    // Same rule as for the search page: without a page, leaving is allowed.
    if (!page)
        co_return true;
    const std::optional<bool> leave = co_await page->handleWindowPop();
    co_return leave;
}

QWidget *buildMyPicture(const Route &)
{
    // While signed out there is no session, and the page is built with a null upload manager.
    Session *session = pageSession();
    auto *page = new MyPicturePage(pageLogin(), session ? &session->uploads() : nullptr);
    // The back rule holds a guarded pointer because the scope around the page can ask it after the
    // page itself has been deleted.
    QPointer<MyPicturePage> guard(page);
    return wrapWillPopScope(page, [guard] { return myPictureBack(guard); });
}

// Fills the shared factory. Each builder is assigned, not appended, so running this again for a
// second table simply replaces the same builders. The lambdas capture nothing at this point: user
// and session are read inside them each time a page is built.
void installPageFactory()
{
    auto &factory = RoutePageFactory::instance();
    factory.fileList = [](const Route &route, const QString &title, const QString &rootPath) -> QWidget * {
        // Started before any building work, so the measured time includes creating the page.
        startFileRenderTimer();
        FolderPages::FolderLinks links;
        links.openShareSpace = [] { openShareSpace(); };
        links.openSettings = [] { openSettings(); };
        // Read once while the page is built and copied into the links below. A link used after
        // another user has signed in therefore still refers to this page's user, or to null if
        // that login state was destroyed.
        QPointer<LoginState> login(pageLogin());
        links.openCloudPrint = [login] { unownedStart(openCloudPrint(login)); };
        links.openRemoteTransferList = [login] { openRemoteTransferList(login); };
        links.openCloneList = [login] { openCloneList(login); };
        links.openCloudReviewList = [] { CloudReviewEntry::toCloudReviewList(); };
        links.openTransferSelector = [login](QList<NasFile> files) {
            return CloneFileWidget::openTransferSelector(ModuleWindow::get(), std::move(files), login);
        };
        // The uploader of the user the page is made for, never the next user's.
        Session *session = pageSession();
        // The link can be used after the session has ended, so the uploader is guarded and closing
        // it then does nothing.
        QPointer<UploaderImpl> uploader(session ? &session->uploader() : nullptr);
        links.closeUploader = [uploader] {
            if (uploader)
                uploader->close();
        };
        // Both pointers are null when the page is built without a session.
        links.uploads = session ? &session->uploads() : nullptr;
        links.movement = session ? &session->fileMovement() : nullptr;
        return FolderPages::folderList(pageLogin(), title, rootPath, route.arguments, links, levelReporter(route));
    };
    factory.sharedSpace = [](const Route &route, const QString &rootPath) -> QWidget * {
        FolderPages::SharedSpaceLinks links;
        links.openCloudReviewList = [] { CloudReviewEntry::toCloudReviewList(); };
        // The uploads of the user the page is made for, never the next user's.
        Session *session = pageSession();
        // One guarded pointer serves both the upload list and the stop callback below; after the
        // session ends, the callback finds it null and stops nothing.
        QPointer<UploadManager> uploads(session ? &session->uploads() : nullptr);
        links.uploads = uploads;
        links.movement = session ? &session->fileMovement() : nullptr;
        links.stopUploadsStartedBy = [uploads](const QString &starter) {
            if (uploads)
                uploads->stopStartedBy(starter);
        };
        return FolderPages::sharedSpace(pageLogin(), rootPath, route.arguments, links, levelReporter(route));
    };
    // Needs the directory as a separate value, which a table builder does not receive; that is why
    // it lives in the factory and "/file/find" itself has only a placeholder.
    factory.fileFind = [](const Route &, const QString &directory) -> QWidget * {
        FileFindPage::Links links;
        Session *session = pageSession();
        links.movement = session ? &session->fileMovement() : nullptr;
        auto *page = new FileFindPage(pageLogin(), directory, links);
        QPointer<FileFindPage> guard(page);
        return wrapWillPopScope(page, [guard] { return backRule(guard); });
    };
    // Takes a tag, unlike the table's own "/account/manage" builder, which passes none.
    factory.accountManage = [](const Route &, const std::optional<QString> &tag) {
        Session *session = pageSession();
        return new AccountManageWidget(tag, session ? &session->login() : nullptr);
    };
    factory.webView = [](const Route &, const QString &url) { return buildWebViewPage(url); };
    factory.empty = [](const Route &) { return new QWidget(); };
    // The account pages sit below the web view and reach it through these openers.
    WebPageOpener::install(openWebPageFrom, [] { openPcIntroducePage(); });
}

// Finishes only when the pushed account page has delivered its result, so the caller can refresh
// afterwards. The tag in the query is left empty. Without a navigator it returns at once and
// nothing opens.
QCoro::Task<void> openAccountDetailsAndWait()
{
    kit::Navigator *navigator = Global::currentState();
    if (!navigator)
        co_return;
    co_await navigator->pushNamedForResult(QStringLiteral("/account/manage?tag="));
}

// The result tells whether a web page was opened: false if the login state is gone or no address
// could be built, true once opening it has finished. A missing user is passed on as a missing
// account, and the address builder decides what to do with it.
QCoro::Task<bool> openExpandVolumeAndWait(QPointer<LoginState> login)
{
    if (!login)
        co_return false;
    const auto &user = login->userInfo();
    const std::optional<QString> url = buildExpandCapacityURL(user ? user->account : std::nullopt);
    if (!url || url->isEmpty())
        co_return false;
    // The address is a local copy made before this wait, so nothing of the login state is read
    // after it, when the user may have logged out.
    co_await openWebPage(*url);
    co_return true;
}

// Turns the home page's answer into the optional form the scope expects; true means the page may
// be left, also when it no longer exists.
QCoro::Task<std::optional<bool>> askHome(QPointer<NewHomeWidget> home)
{
    if (!home)
        co_return std::optional<bool>(true);
    const bool leave = co_await home->handleWillPop();
    co_return std::optional<bool>(leave);
}

QWidget *buildHome(const Route &)
{
    // The page of the sign-in state; signed in, the home page, which opens the host's initial
    // route once it is drawn.
    return new AuthHomePage([] {
        // This runs when the sign-in page asks for the home page, not when the route is built, so
        // the links pick up the session and login state of that moment. Moving homeLinks out of
        // the lambda would fix them too early.
        auto *home = new NewHomeWidget(AppPages::homeLinks());
        QPointer<NewHomeWidget> guard(home);
        return wrapWillPopScope(home, [guard]() { return askHome(guard); });
    });
}

// A web page is opened only at an http or https address.
QWidget *buildAiAccountAuthorize(const Route &route)
{
    // Arguments that parse as a map win outright: a map without "url" gives an empty address and
    // does not fall back to the query.
    const auto map = safetyParseMap(route.arguments);
    // The address comes as the argument "url", or as the query of the name a link opened it with.
    const QString url =
        map ? map->value(QStringLiteral("url")).toString() : route.parameters.value(QStringLiteral("url"));
    if (!StringUtil::isNetworkURL(url)) {
        Log::shared().info(QStringLiteral("fileOp"), QStringLiteral("refused web page address of ") + route.name);
        // The route still opens, but as a placeholder carrying an empty "url" value, so the
        // navigator gets a page in every case.
        return placeholder(route, {{QStringLiteral("url"), QVariant()}});
    }
    return buildAiAccountAuthorizePage(url);
}
// The transfer page opens on the tab its integer argument names, the download list otherwise. A
// system back does not leave it on iOS; its back image does.
QWidget *buildTransfer(const Route &route)
{
    bool ok = false;
    // toInt also converts text, so both 2 and "2" open tab 2. "abc" or a missing argument leaves
    // ok false and gives tab 0, and a map is turned down by its type below.
    const int index = route.arguments.toInt(&ok);
    return wrapWillPopScope(
        new TransportTabPage(pageSession(), ok && route.arguments.typeId() != QMetaType::QVariantMap ? index : 0));
}

QWidget *buildFileSelector(const Route &route)
{
    FileSelectBundle bundle;
    // Only an argument of exactly this type is unpacked. Anything else leaves the default bundle,
    // and the picker still opens after the log entry.
    if (route.arguments.userType() == qMetaTypeId<FileSelectBundle>())
        bundle = route.arguments.value<FileSelectBundle>();
    else
        Log::shared().info(QStringLiteral("fileOp"), QStringLiteral("picker opened without its arguments"));
    return FolderPages::fileSelector(pageLogin(), std::move(bundle), levelReporter(route));
}
// The share icon opens the share menu with the row's path. A system back closes the newest overlay
// entry first and stays; otherwise the page leaves (no back-swipe gesture can be under way here).
QWidget *buildItemError(const Route &route)
{
    Session *session = pageSession();
    // A weak pointer, so an open error page does not keep the transfer databases alive after the
    // session has released them.
    const std::weak_ptr<TransferDatabases> records = session ? session->records() : std::weak_ptr<TransferDatabases>();
    QWidget *page = ViewerPages::itemError(route.arguments, pageLogin(), records,
                                           [](QWidget *context, const QString &name, const QString &remotePath) {
                                               ShareFileUtil::popPhotoUploadMenu(name, remotePath, context, false);
                                           });
    return new kit::WillPopScope(page, []() -> QCoro::Task<bool> {
        // The answer is inverted for the scope: if an entry was closed, popTopEntry gives true and
        // the page gets false, so it stays. With an empty list it gives false, the scope gets true
        // and the page leaves.
        const bool closed = co_await OverlayReactHandler::instance().popTopEntry();
        co_return !closed;
    });
}
}  // namespace

// Collects the callbacks for one home page. Call it anew for each page, because session and login
// state are read here and then stay fixed in the links.
NewHomeWidget::Links AppPages::homeLinks()
{
    NewHomeWidget::Links links;
    links.session = pageSession();
    links.login = pageLogin();
    // The callbacks copy this guarded pointer instead of the raw one in links.login, since they
    // can run after the login state is destroyed.
    const QPointer<LoginState> login = links.login;
    links.openNoticeList = [login](SystemNoticeController *notices) { openSystemNoticeList(notices, login); };
    links.handleLinkTo = [login](std::optional<QString> link) {
        // This link returns nothing to its caller, so the task is started on its own. The links
        // that return a task, such as openCloudPrint, leave the waiting to the home page.
        unownedStart(LinkToHandleProxy::instance().handleLinkTo(std::move(link), login));
    };
    links.openAccountDetails = [] { return openAccountDetailsAndWait(); };
    links.openCloudPrint = [login] { return openCloudPrint(login); };
    links.openExpandVolume = [login] { return openExpandVolumeAndWait(login); };
    links.openAvatar = [](const AccountGetController *controller) { openAvatar(controller); };
    links.openCloudReviewList = [] { CloudReviewEntry::toCloudReviewList(); };
    links.handleInitRoute = [](QWidget *page) { InitRouteParamStore::instance().handleRequestAfterFirstFrame(page); };
    return links;
}

// Builds the whole table anew on each call. In each entry the name comes first, then the page
// builder, and the last list holds the middlewares that can refuse or redirect the route.
QList<kit::GetPage> AppPages::routes()
{
    // Must come before any route is opened: entries such as "/filelist" and "/sharedSpace" call
    // the factory's builders without checking that they are set.
    installPageFactory();
    QList<GetPage> table;
    table << GetPage{QString::fromLatin1(kHome), buildHome, {}, {}};
    table << GetPage{QStringLiteral("/LoginPage"), [](const Route &) { return new LoginPage(); }, {}, {}};
    table << GetPage{QStringLiteral("/preview/photo/gallery"),
                     [](const Route &route) { return ViewerPages::photoGallery(route.arguments, pageLogin()); },
                     {},
                     {}}
          << GetPage{QStringLiteral("/play/audio/online"),
                     [](const Route &route) {
                         // Looked up on every opening, so a page opened after a new sign-in gets
                         // that user's downloads, or null when signed out.
                         Session *session = pageSession();
                         return ViewerPages::onlineAudio(route.arguments, pageLogin(),
                                                         session ? &session->downloads() : nullptr);
                     },
                     {},
                     {}}
          << GetPage{QStringLiteral("/play/audio/local"),
                     [](const Route &route) { return ViewerPages::localAudio(route.arguments); },
                     {},
                     {}}
          << GetPage{QStringLiteral("/preview/doc/online"),
                     [](const Route &route) { return ViewerPages::onlineDoc(route.arguments, pageLogin()); },
                     {},
                     {}}
          << GetPage{QStringLiteral("/preview/doc/local"),
                     [](const Route &route) { return ViewerPages::localDoc(route.arguments); },
                     {},
                     {}}
          << GetPage{QStringLiteral("/preview/photo/local"),
                     [](const Route &route) { return ViewerPages::localPhoto(route.arguments); },
                     {},
                     {}};
    table << GetPage{QStringLiteral("/file/ietm/error"), buildItemError, {}, {}};

    GetPage create{QStringLiteral("/account/create"),
                   [](const Route &) { return new SubAccountCreateWidget(pageLogin()); },
                   {},
                   {}};
    // The function pageLogin is handed over, not its result, so the middleware can ask for the
    // current login state when the route opens. Calling it here would tie the check to whoever was
    // current when the table was built.
    create.middlewares = {subAccountRedirect404Middleware(pageLogin)};
    table << create;

    GetPage manage{QStringLiteral("/account/manage"),
                   [](const Route &) {
                       Session *session = pageSession();
                       return new AccountManageWidget(std::nullopt, session ? &session->login() : nullptr);
                   },
                   {},
                   {}};
    // The table's builder knows no tag, so a route opened as "/account/manage?tag=" depends on
    // this middleware to deal with the query.
    manage.middlewares = {std::make_shared<AccountManageMiddleAware>()};
    table << manage;

    GetPage subList{QStringLiteral("/account/subList"),
                    [](const Route &) { return new SubAccountListWidget(pageLogin()); },
                    {},
                    {}};
    subList.middlewares = {subAccountRedirect404Middleware(pageLogin)};
    table << subList;

    GetPage fileList{QStringLiteral("/filelist"),
                     [](const Route &route) {
                         // Goes through the factory, so this route gets the same links and render
                         // timer as a folder page opened by other means. The root is "/" and the
                         // title is the product name.
                         return RoutePageFactory::instance().fileList(route, Config::productName(),
                                                                      QStringLiteral("/"));
                     },
                     {},
                     {std::make_shared<FileListMiddleware>()}};
    table << fileList
          << GetPage{QStringLiteral("/settings"),
                     [](const Route &) { return wrapWillPopScope(SettingsPages::settings(pageSession())); },
                     {},
                     {}};
    table << GetPage{QStringLiteral("/transfer"), buildTransfer, {}, {}};

    // Never shown: the gates refuse it or the redirect opens the folder page.
    GetPage smartAlbum = plain("/smartAlbum");
    // Both checks stand before the redirect in the list, so a refused user is not sent on to the
    // folder. The lambda reads the login state when the test runs and captures nothing, as gate
    // requires.
    smartAlbum.middlewares = {subAccountRedirect404Middleware(pageLogin),
                              gate([] { return RouteGates::refuseSmartAlbum(pageLogin()); }),
                              std::make_shared<FileListRedirectMiddleware>(QStringLiteral("/智能相册"))};
    table << smartAlbum;

    GetPage wechat{
        QStringLiteral("/wechatBackup"),
        [](const Route &) {
            // Session and area are both read when the page opens, so the last argument follows the
            // area known at that moment.
            Session *session = pageSession();
            return wrapWillPopScope(new WechatBackupPage(pageLogin(), session ? &session->wechatBackup() : nullptr,
                                                         !AreaLbsManager::instance().isChongqing()));
        },
        {},
        {gate(&RouteGates::refuseWechatBackup)}};
    table << wechat
          << GetPage{QStringLiteral("/albumBackup"),
                     [](const Route &) { return wrapWillPopScope(SettingsPages::albumBackup(pageSession())); },
                     {},
                     {}};

    GetPage review = plain("/review");
    // The gate stands ahead of the redirect here too; if it lets the user pass, the folder
    // "/Halvo" is opened in place of the placeholder.
    review.middlewares = {gate(&RouteGates::refuseCloudReview),
                          std::make_shared<FileListRedirectMiddleware>(QStringLiteral("/Halvo"))};
    table << review;

    GetPage shared{QStringLiteral("/sharedSpace"),
                   [](const Route &route) {
                       // The same folder builder could serve another root; this route fixes it to
                       // "/homeshare".
                       return RoutePageFactory::instance().sharedSpace(route, QStringLiteral("/homeshare"));
                   },
                   {},
                   {gate(&RouteGates::refuseSharedSpace), std::make_shared<SharedSpaceMiddleware>()}};
    table << shared << GetPage{QStringLiteral("/file/selector"), buildFileSelector, {}, {}};

    GetPage find = plain("/file/find");
    // This middleware stands between the route's raw arguments and the factory's search builder,
    // which wants a directory.
    find.middlewares = {std::make_shared<FileFindArgumentsExtractMiddle>()};
    table << find;

    // The builder itself accepts a missing session; whether the user may see the page at all is
    // decided by the gate alone.
    GetPage myPicture{QStringLiteral("/myPicture"), buildMyPicture, {}, {gate(&RouteGates::refuseMyPicture)}};
    GetPage aiShade{QStringLiteral("/aiShade"),
                    [](const Route &) { return wrapWillPopScope(new AIShadeIntroPage(pageLogin())); },
                    {},
                    {gate(&RouteGates::refuseAIShade)}};
    table << myPicture << aiShade;
    table << GetPage{QStringLiteral("/AiAccountAuthorize"), buildAiAccountAuthorize, {}, {}};
    // The camera's cloud recordings: the browser, or the agreement asked before it.
    table << GetPage{QString::fromLatin1(CloudReviewEntry::kRoute),
                     [](const Route &) { return CloudReviewEntry::buildPage(pageLogin()); },
                     {},
                     {}};
    // The settings page's two pop-ups, by name so the settings page and the demo reach them.
    table << GetPage{QStringLiteral("/settings/permission"),
                     [](const Route &) { return wrapWillPopScope(SettingsPages::permissions()); },
                     {},
                     {}};
    table << GetPage{
        QStringLiteral("/settings/feedback"),
        [](const Route &) {
            // The author is captured when the page is built, so text sent later is credited to the
            // user who opened the page, not to one who signed in since. The guarded pointer
            // becomes null if that login state is destroyed.
            return wrapWillPopScope(SettingsPages::feedback([author = QPointer<LoginState>(pageLogin())](QString text) {
                return CrashReport::feedback(text, author);
            }));
        },
        {},
        {}};
    return table;
}
