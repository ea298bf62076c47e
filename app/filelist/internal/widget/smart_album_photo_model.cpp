/*
 * Keeps the list one row longer than the view model's photo count, resizing on its changed()
 * signal, and reads display text on demand.
 */
#include "filelist/internal/widget/smart_album_photo_model.h"

#include <vmodel/smart_album_vmodel.h>

SmartAlbumPhotoModel::SmartAlbumPhotoModel(SmartAlbumVModel *vmodel, QObject *parent)
    : CountedRowsModel(parent), m_vmodel(vmodel)
{
    setInitialRowCount(rowsWanted());
    if (m_vmodel)
        connect(m_vmodel, &FileBaseVModel::changed, this, &SmartAlbumPhotoModel::sync);
}

int SmartAlbumPhotoModel::rowsWanted() const
{
    return (m_vmodel ? m_vmodel->count() : 0) + kHeaderRows;
}

QVariant SmartAlbumPhotoModel::data(const QModelIndex &index, int role) const
{
    if (!m_vmodel || !index.isValid() || role != Qt::DisplayRole)
        return {};
    // Row 3 asks for photo 2; a position without an entry, or a photo without a name, still needs
    // an answer.
    const std::optional<SelectItem<NasFile>> entry = m_vmodel->getItem(photoOf(index.row()));
    return entry ? QVariant(entry->item.name.value_or(QString())) : QVariant();
}

void SmartAlbumPhotoModel::sync()
{
    resizeRows(rowsWanted());
}
