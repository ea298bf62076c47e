#pragma once

#include <vmodel/counted_rows_model.h>

#include <QPointer>

class SmartAlbumVModel;

/**
 * The rows of the smart-album list: row 0 carries the sections above the photos (search field,
 * categories, the "所有照片" header), the photos follow from row 1. The sections stay while the
 * folder holds no photo. Read from the view model on demand.
 */
class SmartAlbumPhotoModel : public CountedRowsModel
{
    Q_OBJECT
public:
    static constexpr int kHeaderRows = 1;

    explicit SmartAlbumPhotoModel(SmartAlbumVModel *vmodel, QObject *parent = nullptr);

    QVariant data(const QModelIndex &index, int role) const override;
    // The photo of a row, or -1 for the header row.
    static int photoOf(int row) { return row - kHeaderRows; }
    static int rowOf(int photo) { return photo + kHeaderRows; }
    void sync();

private:
    int rowsWanted() const;

    QPointer<SmartAlbumVModel> m_vmodel;
};
