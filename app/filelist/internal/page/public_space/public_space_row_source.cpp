/*
 * Supplies a folder's entries to the list rows and moves the page between folders by driving the
 * view model held in the page model. Row lookups and reloads do nothing useful without that view
 * model and simply return. Opening a folder runs as a coroutine: the old offset is saved, the
 * directory entered, and only a successful entry resets the scroll position and refreshes the
 * list.
 */
#include "filelist/internal/page/public_space/public_space_row_source.h"

#include "filelist/internal/page/mixin/scroll_offset_mixin.h"
#include <list_kit/page_mixins.h>
#include <list_kit/list_rows.h>

#include <vmodel/file_list_vmodel.h>

#include <widget/loading/custom_loading.h>

#include <QLocale>
#include <QPointer>
#include <QScrollBar>

PublicSpaceRowSource::PublicSpaceRowSource(FileChildListPageModel model, QObject *parent)
    : QObject(parent), m_model(std::move(model))
{
}

std::optional<SelectItem<NasFile>> PublicSpaceRowSource::rowItem(int row) const
{
    const std::optional<NasFile> file = m_model.vModel ? m_model.vModel->getItem(row) : std::nullopt;
    if (!file)
        return std::nullopt;
    // The selected flag is fixed at false, so rows from this source are never shown as selected.
    return SelectItem<NasFile>{false, *file};
}

FileBaseVModel *PublicSpaceRowSource::rowVModel() const
{
    return m_model.vModel;
}

QString PublicSpaceRowSource::folderIcon(const NasFile &file) const
{
    return FileItemDelegate::folderIconOf(m_model.vModel, file);
}

void PublicSpaceRowSource::reloadList()
{
    if (!m_model.vModel)
        return;
    CustomLoading::show();
    m_model.vModel->work().start(m_model.vModel->doRefresh(true));
}

QCoro::Task<> PublicSpaceRowSource::openFolder(NasFile folder)
{
    // The page can close while the directory is being entered. Both weak pointers are checked
    // again after the co_await, before any member is touched.
    QPointer<PublicSpaceRowSource> self(this);
    QPointer<FileListVModel> vmodel = m_model.vModel;
    if (!vmodel)
        co_return;
    // The offset is stored under the directory being left, so this has to run before
    // enter2Directory changes currentDirectory.
    if (m_model.scrollOffsetMx)
        m_model.scrollOffsetMx->saveOffset(vmodel->currentDirectory());
    const DirEnterResult result = co_await vmodel->enter2Directory(folder.intactPath().value_or(QString()));
    if (!self || !vmodel)
        co_return;
    if (result.code != DirEnterCode::entered) {
        FilePageEx::showDirEnterFailure(result.code, QLocale());
        co_return;
    }
    if (m_model.increase)
        m_model.increase();
    // A folder opens at its top, not at the offset its parent had.
    if (m_model.scrollOffsetMx && m_model.scrollOffsetMx->scrollBar())
        m_model.scrollOffsetMx->scrollBar()->setValue(0);
    CustomLoading::show();
    co_await vmodel->doRefresh(true);
}
