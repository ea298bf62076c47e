/*
 * Adapts the general FileListBottomMx menu to the shared space by filling in its Host: the window,
 * the route callbacks and a function that works out the entries. entries is static, so the page
 * can also ask whether there is anything to offer without opening the menu.
 */
#include "filelist/internal/page/public_space/file_create_mixin.h"

#include <list_kit/page_mixins.h>

#include <auth/page/account_authority_controller.h>
#include <vmodel/file_list_vmodel.h>

#include <widget/module_window.h>

FileCreateMixin::FileCreateMixin(Host host, QObject *parent) : QObject(parent), m_vmodel(host.vmodel)
{
    FileListBottomMx::Host menuHost;
    menuHost.vmodel = host.vmodel;
    menuHost.window = [] { return ModuleWindow::get(); };
    menuHost.pushNamed = std::move(host.pushNamed);
    menuHost.openCloudReviewList = std::move(host.openCloudReviewList);
    QPointer<FileListVModel> vmodel = host.vmodel;
    // The entries are worked out at each call, so they follow the folder open at that moment. A
    // view model that has gone gives an empty list.
    menuHost.entries = [vmodel]() -> QList<BottomAction> {
        if (!vmodel)
            return {};
        return entries(*vmodel);
    };
    m_menu = new FileListBottomMx(menuHost, this);
}

QList<BottomAction> FileCreateMixin::entries(const FileListVModel &vmodel)
{
    // The three permissions are independent: uploads and cloudReview without newFolder give photo,
    // video, file and halvoKeep, in that order.
    const FolderAdditions adds = AccountAuthorityController::folderAdditions(vmodel);
    QList<BottomAction> list;
    if (adds.uploads)
        list << BottomAction::photo << BottomAction::video << BottomAction::file;
    if (adds.newFolder)
        list << BottomAction::folder;
    if (adds.cloudReview)
        list << BottomAction::halvoKeep;
    return list;
}

DialogRoute *FileCreateMixin::popMenuFromBottom()
{
    return m_menu->showTransferDialog();
}
