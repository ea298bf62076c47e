/*
 * Opens the module's pages on the global navigator. Some functions push a route name, others build
 * a page and push it directly. Most return at once; cloud print and web pages are tasks that end
 * after the page they wait for.
 */
#include "main/internal/route/route_functions.h"

#include <core/logger/log.h>
#include "main/internal/route/link_to_handle_proxy.h"
#include "main/internal/route/route_placeholder_page.h"
#include <core/utils/string_util.h>
#include <widget/global.h>
#include <widget/window_mx.h>
#include <account/account_get_service.h>
#include <login/model/account.h>
#include <auth/page/account_avatar_modify_widget.h>
#include <auth/page/web_page_opener.h>
#include <login/repository/area_lbs_manager.h>
#include <login/repository/login_state.h>
#include <clone/page/clone_list_page.h>
#include <halvo/cloud_review_entry.h>
#include <protocol/file_list_const/file_list_const.h>
#include <print/cloud_print_intro_page.h>
#include <print/cloud_print_manager.h>
#include <print/user_local_store.h>
#include <home_data/controller/system_notice_controller.h>
#include <home/page/system_notice_list_page.h>

#include <QUrl>

namespace {
// Without a navigator the request is dropped silently.
void pushNamed(const char *route)
{
    if (kit::Navigator *navigator = Global::currentState())
        navigator->pushNamed(QString::fromLatin1(route));
}
}  // namespace

void openShareSpace()
{
    pushNamed("/sharedSpace");
}

void openSettings()
{
    pushNamed("/settings");
}

void openFileTransfer()
{
    pushNamed("/transfer");
}

void openWechatBackup()
{
    pushNamed("/wechatBackup");
}

void openAIShadeIntro()
{
    pushNamed("/aiShade");
}

void openAlbumBackup()
{
    pushNamed("/albumBackup");
}

void openMyPicture()
{
    pushNamed("/myPicture");
}

void openSystemNoticeList(SystemNoticeController *controller, LoginState *login)
{
    kit::Navigator *navigator = Global::currentState();
    if (!navigator || !controller) {
        Log::shared().info(QStringLiteral("fileOp"),
                           QStringLiteral("notice list not opened: no home page holds notices"));
        return;
    }
    // A notice's link goes to the one link handler, which opens web pages at http(s) only.
    auto *page =
        new SystemNoticeListPage(controller, [user = QPointer<LoginState>(login)](std::optional<QString> link) {
            unownedStart(LinkToHandleProxy::instance().handleLinkTo(std::move(link), user));
        });
    navigator->push(wrapWillPopScope(page), QString(), {});
}

void openAccountDetails(const std::optional<Account> &account)
{
    // Encoding keeps the tag a single query value: "a&b" becomes "a%26b" instead of starting a
    // second parameter. No account, or one without a tag, gives an empty value.
    const QString tag = account ? account->uniqueTag().value_or(QString()) : QString();
    if (kit::Navigator *navigator = Global::currentState())
        navigator->pushNamed(QStringLiteral("/account/manage?tag=") + QString::fromUtf8(QUrl::toPercentEncoding(tag)));
}

void openAvatar(const AccountGetController *controller)
{
    openAvatarPage(controller ? controller->current().avatarURL() : std::nullopt);
}

// Takes the login as a QPointer because the task is suspended while pages are open. The order
// matters: the area check comes before the agreement is read, so a user in the excluded area sees
// the toast and never the intro page.
QCoro::Task<void> openCloudPrint(QPointer<LoginState> login)
{
    if (!login)
        co_return;
    if (AreaLbsManager::instance().isChongqing()) {
        showToast(QStringLiteral("暂未开放此功能"));
        co_return;
    }
    // An unreadable record leaves the entry doing nothing rather than asking again.
    const std::optional<bool> agreed =
        UserLocalStore::instance().readValue(login, UserLocalStore::kPrintProtoAgreed, false);
    if (!agreed)
        co_return;
    QPointer<kit::Navigator> navigator = Global::navigatorKey().currentState();
    if (!navigator)
        co_return;
    if (*agreed) {
        co_await CloudPrintManager::shared().openPrintWeb(login, navigator->currentWidget());
        co_return;
    }
    // Id 0 means the page was not opened, so there is nothing to wait for.
    const int id = navigator->push(new CloudPrintIntroPage(login), QStringLiteral("CloudPrintIntroPage"));
    if (id == 0)
        co_return;
    // The store is reloaded only after the intro page has closed, since reading it earlier would
    // miss an agreement given on that page.
    co_await navigator->waitForPop(id);
    // An agreement given there counts at once.
    UserLocalStore::instance().reload();
}

void openRemoteTransferList(LoginState *login)
{
    if (kit::Navigator *navigator = Global::currentState())
        navigator->push(CloudReviewEntry::buildTransferListPage(login), QString(), {});
}

void openCloneList(LoginState *login)
{
    if (kit::Navigator *navigator = Global::currentState())
        navigator->push(new CloneListPage(login), QString(), {});
}

void openExpandVolume(const LoginState *login)
{
    if (!login)
        return;
    const auto &user = login->userInfo();
    // A missing user passes no account on; an absent or empty address then opens nothing.
    const std::optional<QString> url = buildExpandCapacityURL(user ? user->account : std::nullopt);
    if (url && !url->isEmpty())
        unownedStart(openWebPage(*url));
}

// Address and title are taken by value, so they stay valid in the suspended task after the
// caller's strings are gone. The http(s) check sits here so that it covers each caller, not only
// links that were checked before.
QCoro::Task<QVariant> openWebPage(QString url, QString title)
{
    if (!StringUtil::isNetworkURL(url)) {
        Log::shared().info(QStringLiteral("fileOp"), QStringLiteral("refused to open a web page that is not http(s)"));
        co_return QVariant();
    }
    co_return co_await WebPageOpener::open(Global::navigatorKey().currentContext(), url, title);
}
