/*
 * Opens the cloud review route and builds the widgets for it and for the transfer list. The file
 * browser and the transfer list are each wrapped with a handler that passes a back request to the
 * page's own handleWindowPop() and returns its answer.
 */
#include "module/halvo/page/cloud_review_entry.h"

#include "module/halvo/page/remote_file_hierarchy_page.h"
#include "module/halvo/page/remote_transfer_list_page.h"
#include "module/halvo/page/user_authorize_page.h"

#include <common/widget/global.h>
#include <common/widget/window_mx.h>
#include <module/auth/repository/auth_repository.h>
#include <module/halvo/controller/cloud_review_agreement.h>

#include <kit/navigator.h>

#include <QPointer>

namespace {

QCoro::Task<std::optional<bool>> reviewWillPop(QPointer<RemoteFileHierarchyPage> page)
{
    // A page that is already destroyed cannot be asked, so the answer is true.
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
    if (kit::Navigator *navigator = Global::navigatorKey().currentState())
        navigator->pushNamed(QString::fromLatin1(kRoute));
}

QWidget *buildPage()
{
    if (!CloudReviewAgreement::agreed(AuthRepository::instance().accountFlags()))
        return wrapWillPopScope(new UserAuthorizePage());
    auto *browser = new RemoteFileHierarchyPage();
    QPointer<RemoteFileHierarchyPage> page(browser);
    // The lambda hands the coroutine its own copy of the guarded pointer, which turns null if the
    // browser is destroyed first.
    return wrapWillPopScope(browser, [page] { return reviewWillPop(page); });
}

QWidget *buildTransferListPage()
{
    auto *list = new RemoteTransferListPage();
    QPointer<RemoteTransferListPage> page(list);
    return wrapWillPopScope(list, [page] { return taskListWillPop(page); });
}

}  // namespace CloudReviewEntry
