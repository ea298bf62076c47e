/*
 * Connects the file list's view model to the generic pull-to-refresh list. The adapter forwards
 * state, counts and refreshes to the view model and takes the rows from a separate item model; the
 * list widget puts a pinned header and state views around them.
 */
#include "filelist/internal/page/file_refresh_list.h"

#include "filelist/internal/page/mixin/file_list_model.h"

#include <vmodel/file_list_vmodel.h>

#include <widget/loading/common_toast.h>

#include <QListView>

FileListRefreshModel::FileListRefreshModel(FileListVModel *vmodel, FileListModel *rows)
    : m_vmodel(vmodel), m_rows(rows)
{
}

// Without a view model the list reads as failed, and isEmpty() and nomore() both answer true.
RefreshState FileListRefreshModel::state() const
{
    return m_vmodel ? m_vmodel->state() : RefreshState::fail;
}

bool FileListRefreshModel::isEmpty() const
{
    return !m_vmodel || m_vmodel->isEmpty();
}

int FileListRefreshModel::count() const
{
    return m_vmodel ? m_vmodel->count() : 0;
}

bool FileListRefreshModel::nomore() const
{
    return !m_vmodel || m_vmodel->nomore();
}

// func runs after the refresh has finished, whatever its outcome state, but is skipped without a
// view model.
QCoro::Task<void> FileListRefreshModel::doRefresh(bool refresh, std::function<void()> func, std::optional<int> action)
{
    Q_UNUSED(action)
    QPointer<FileListVModel> vmodel = m_vmodel;
    if (!vmodel)
        co_return;
    co_await vmodel->doRefresh(refresh);
    if (func)
        func();
}

QAbstractItemModel *FileListRefreshModel::rows()
{
    return m_rows;
}

FileRefreshList::FileRefreshList(IRefreshModel *model, QListView *list, QWidget *stickHeader,
                                 RefreshStateBuilder stateBuilder, QWidget *parent)
    : CommonRefreshBase(model, parent), m_list(list), m_stick(stickHeader), m_stateBuilder(std::move(stateBuilder))
{
    setObjectName(QStringLiteral("fileRefreshList"));
    if (m_stick)
        m_stick->setObjectName(QStringLiteral("refreshStickHeader"));
    setContent(m_list, m_stick);
    enablePulls(true, true);
}

void FileRefreshList::setPullsEnabled(bool on)
{
    enablePulls(on, on);
}

QWidget *FileRefreshList::buildStateWidget(RefreshState state)
{
    // The page's builder goes first; a missing builder or a null result selects the standard view.
    QWidget *view = m_stateBuilder ? m_stateBuilder(this, state) : nullptr;
    return view ? view : RefreshWidgetBuilders::stateBuilder(this, state);
}

void FileRefreshList::showToast(const QString &message)
{
    CommonToast::show(message);
}
