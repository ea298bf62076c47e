#include "filelist/folder_pages.h"

#include "filelist/internal/page/file_list_page.h"
#include "filelist/internal/page/file_select/file_select_page.h"
#include "filelist/internal/page/public_space/public_space_child_page.h"
#include "filelist/internal/widget/route_pop_observer.h"
#include "filelist/route_page_mx.h"

#include <list_kit/file_transfers.h>
#include <protocol/entity/file_select_bundle.h>
#include <vmodel/file_select_notifier.h>
#include <widget/window_mx.h>

#include <kit/provider.h>

#include <memory>

namespace {

// The folder page as the route observer sees it: a host pop steps back one of its inner levels.
class FileListRoutePage : public FileListPage, public RoutePageMx
{
public:
    using FileListPage::FileListPage;
    void execPop() override { FileListPage::execPop(); }
};

// The shared space as the route observer sees it: a host pop steps back one of its folders.
class PublicSpaceRoutePage : public PublicSpaceChildPage, public RoutePageMx
{
public:
    using PublicSpaceChildPage::PublicSpaceChildPage;
    void execPop() override { PublicSpaceChildPage::execPop(); }
};

// The picker as the route observer sees it: a page whose inner levels a host pop steps back.
class SelectorRoutePage : public FileSelectPage, public RoutePageMx
{
public:
    using FileSelectPage::FileSelectPage;
    void execPop() override { FileSelectPage::execPop(); }
};

QCoro::Task<std::optional<bool>> sharedSpaceWillPop(QPointer<PublicSpaceChildPage> page)
{
    if (!page)
        co_return true;
    const bool leave = co_await page->handleWindowPop();
    co_return leave;
}

// The page's own reporter: it tells the host's reporter which page counts, once the page is made.
std::function<void(int count)> reporterFor(std::shared_ptr<QPointer<QWidget>> page,
                                           FolderPages::LevelReporter reportLevels)
{
    return [page = std::move(page), reportLevels = std::move(reportLevels)](int count) {
        if (reportLevels)
            reportLevels(page->data(), count);
    };
}

}  // namespace

namespace FolderPages {

QWidget *folderList(LoginState *login, const QString &title, const QString &rootPath, const QVariant &arguments,
                    FolderLinks links, LevelReporter reportLevels)
{
    auto page = std::make_shared<QPointer<QWidget>>();
    FileListPage::Links pageLinks;
    static_cast<FolderLinks &>(pageLinks) = std::move(links);
    pageLinks.reportLevels = reporterFor(page, std::move(reportLevels));
    auto *folderPage = new FileListRoutePage(login, title, rootPath, arguments, pageLinks);
    *page = folderPage;
    return folderPage;
}

QWidget *sharedSpace(LoginState *login, const QString &rootPath, const QVariant &arguments, SharedSpaceLinks links,
                     LevelReporter reportLevels)
{
    auto page = std::make_shared<QPointer<QWidget>>();
    PublicSpaceChildPage::Links pageLinks;
    static_cast<SharedSpaceLinks &>(pageLinks) = std::move(links);
    pageLinks.reportLevels = reporterFor(page, std::move(reportLevels));
    auto *shared = new PublicSpaceRoutePage(login, rootPath, arguments, pageLinks);
    *page = shared;
    QPointer<PublicSpaceChildPage> guard(shared);
    return wrapWillPopScope(shared, [guard] { return sharedSpaceWillPop(guard); });
}

QWidget *fileSelector(LoginState *login, FileSelectBundle bundle, LevelReporter reportLevels)
{
    auto page = std::make_shared<QPointer<QWidget>>();
    FileSelectPage::Hooks hooks;
    hooks.reportLevels = reporterFor(page, std::move(reportLevels));
    hooks.submitUploads = [page](QList<platform::PlatformFile> files, QString directory) {
        auto *selector = qobject_cast<FileSelectPage *>(page->data());
        return FileUploadDelegate::instance(selector ? selector->viewModel() : nullptr)
            .submitTasks(std::move(files), std::move(directory), selector ? selector->bundle().starter : QString());
    };
    auto *selector = new SelectorRoutePage(login, std::move(bundle), std::move(hooks));
    *page = selector;
    return selector;
}

void provideRoutePopObserver(kit::ProviderScope *scope)
{
    scope->create(new RoutePopObserver());
}

}  // namespace FolderPages
