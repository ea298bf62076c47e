#pragma once

#include <protocol/file_list_const/i_refresh_model.h>

#include <QPointer>

class SmartAlbumPhotoModel;
class SmartAlbumVModel;

// The smart album as a paged list's model: its rows are the photo rows' model.
class SmartAlbumRefreshModel : public IRefreshModel
{
public:
    SmartAlbumRefreshModel(SmartAlbumVModel *vmodel, SmartAlbumPhotoModel *rows);

    RefreshState state() const override;
    bool isEmpty() const override;
    int count() const override;
    bool nomore() const override;
    QCoro::Task<void> doRefresh(bool refresh = true, std::function<void()> func = {},
                                std::optional<int> action = std::nullopt) override;
    QAbstractItemModel *rows() override;

private:
    QPointer<SmartAlbumVModel> m_vmodel;
    SmartAlbumPhotoModel *m_rows;
};
