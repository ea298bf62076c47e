/*
 * Awaits the view model's exit from the folder, then reports that the page is gone, that it left
 * its last folder, or that it stays with levels and offsets updated.
 */
#include "filelist/internal/page/mixin/folder_back_step.h"

#include "filelist/route_page_mx.h"
#include "filelist/internal/page/mixin/scroll_offset_mixin.h"
#include <vmodel/file_list_vmodel.h>

#include <QWidget>

QCoro::Task<FolderBackStep::Outcome> FolderBackStep::run(QPointer<QWidget> page, FileListVModel *vmodel, QString path,
                                                         RoutePageMx *levels, ScrollOffsetMixin *offsets, QString root)
{
    const bool left = co_await vmodel->exit2Previous(path);
    if (!page)
        co_return Outcome::pageGone;
    if (left && vmodel->isHierarchyEmpty())
        co_return Outcome::leftLast;
    levels->decrease();
    // Forgets the left folder's offset before restoring the one for the folder now open.
    offsets->removeOffset(path);
    offsets->restoreScrollOffset(vmodel->directory().value_or(root));
    co_return Outcome::stayed;
}
