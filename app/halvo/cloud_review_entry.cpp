/*
 * Builds the pages behind the cloud recordings and joins the system back to each page's own
 * handler. The pop callbacks hold their page by QPointer, so they can still be called once it has
 * been destroyed.
 */
#include "halvo/cloud_review_entry.h"

#include "halvo/internal/remote_file_hierarchy_page.h"
#include "halvo/internal/remote_transfer_list_page.h"
#include "halvo/internal/user_authorize_page.h"

#include <halvo_data/controller/cloud_review_agreement.h>
#include <login/repository/login_account_flags.h>
#include <widget/global.h>
#include <widget/window_mx.h>

#include <kit/navigator.h>

#include <QPointer>

namespace {

QCoro::Task<std::optional<bool>> reviewWillPop(QPointer<RemoteFileHierarchyPage> page)
{
    // A page that is already gone has nothing left to step back through, so the pop is allowed.
    if (!page)
        co_return true;
    co_return co_await page->handleWindowPop();
}

QCoro::Task<std::optional<bool>> taskListWillPop(QPointer<RemoteTransferListPage> page)
{
    if (!page)
        co_return true;
    co_return co_await page->handleWindowPop();
}

}  // namespace

namespace CloudReviewEntry {

void toCloudReviewList()
{
    // With no navigator mounted the call does nothing.
    if (kit::Navigator *navigator = Global::navigatorKey().currentState())
        navigator->pushNamed(QString::fromLatin1(kRoute));
}

QWidget *buildPage(LoginState *login)
{
    if (!CloudReviewAgreement::agreed(accountFlagsOf(login)))
        return wrapWillPopScope(new UserAuthorizePage(login));
    auto *browser = new RemoteFileHierarchyPage(login);
    // Taken before the wrapping, because the lambda needs the page itself and not the widget that
    // wrapWillPopScope returns.
    QPointer<RemoteFileHierarchyPage> page(browser);
    return wrapWillPopScope(browser, [page] { return reviewWillPop(page); });
}

QWidget *buildTransferListPage(LoginState *login)
{
    auto *list = new RemoteTransferListPage(login);
    QPointer<RemoteTransferListPage> page(list);
    return wrapWillPopScope(list, [page] { return taskListWillPop(page); });
}

}  // namespace CloudReviewEntry
