/*
 * Presents the smart-album view model through the paged list's interface: state, count and paging
 * are read from it at call time, while the rows come from the separate photo model. Once the view
 * model is gone, it reports failure, zero items and no further pages.
 */
#include "filelist/internal/widget/smart_album_refresh_model.h"

#include "filelist/internal/widget/smart_album_photo_model.h"

#include <vmodel/smart_album_vmodel.h>

SmartAlbumRefreshModel::SmartAlbumRefreshModel(SmartAlbumVModel *vmodel, SmartAlbumPhotoModel *rows)
    : m_vmodel(vmodel), m_rows(rows)
{
}

RefreshState SmartAlbumRefreshModel::state() const
{
    return m_vmodel ? m_vmodel->state() : RefreshState::fail;
}

bool SmartAlbumRefreshModel::isEmpty() const
{
    // The sections above the photos always show; the album's own empty view sits under them.
    return !m_vmodel;
}

int SmartAlbumRefreshModel::count() const
{
    return m_vmodel ? m_vmodel->count() : 0;
}

bool SmartAlbumRefreshModel::nomore() const
{
    return !m_vmodel || m_vmodel->noMore();
}

QCoro::Task<void> SmartAlbumRefreshModel::doRefresh(bool refresh, std::function<void()> func, std::optional<int> action)
{
    QPointer<SmartAlbumVModel> vmodel = m_vmodel;
    if (!vmodel)
        co_return;
    // func runs after the load has ended, and not at all if the view model was already gone.
    co_await vmodel->doRefresh(refresh, action.value_or(SmartAlbumVModel::kActionDefault));
    if (func)
        func();
}

QAbstractItemModel *SmartAlbumRefreshModel::rows()
{
    return m_rows;
}
