/*
 * Answers each display request by asking the owner's callback for the entry at that row, so the
 * model itself holds nothing but a count.
 */
#include "halvo_data/internal/controller/remote_file_rows.h"

#include "halvo_data/entity/remote_file_system.h"

RemoteFileRows::RemoteFileRows(ItemAt itemAt, QObject *parent) : CountedRowsModel(parent), m_itemAt(std::move(itemAt))
{
}

QVariant RemoteFileRows::data(const QModelIndex &index, int role) const
{
    const RemoteFileSystem *item = index.isValid() ? m_itemAt(index.row()) : nullptr;
    if (!item || role != Qt::DisplayRole)
        return {};
    return item->displayName().value_or(QString());
}
