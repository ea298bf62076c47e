/*
 * Serves the folder rows by asking the m_itemAt callback for the entry at each read, so no folder
 * data is kept here and a missing entry yields an empty value.
 */
#include "clone_data/view_model/clone_folder_rows.h"

#include "clone_data/internal/entity/mv_disk_directory.h"

CloneFolderRows::CloneFolderRows(ItemAt itemAt, QObject *parent) : CountedRowsModel(parent), m_itemAt(std::move(itemAt))
{
}

QVariant CloneFolderRows::data(const QModelIndex &index, int role) const
{
    const MvDiskDirectory *item = index.isValid() ? m_itemAt(index.row()) : nullptr;
    if (!item)
        return {};
    if (role == Qt::DisplayRole)
        return item->name.value_or(QString());
    if (role == kSubtitleRole)
        return item->lastOpTime.value_or(QString());
    return {};
}
