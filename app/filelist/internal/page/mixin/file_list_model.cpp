/*
 * Serves the current folder's rows to the list view and keeps its row count in step with the view
 * model. entriesInserted inserts rows at their exact positions, while changed runs sync, which
 * resizes to the view model's count. m_insertedOnly lets the sync that follows an insertion skip
 * that work.
 */
#include "filelist/internal/page/mixin/file_list_model.h"

#include <vmodel/file_list_vmodel.h>

#include <utility>

FileListModel::FileListModel(FileListVModel *vmodel, QObject *parent) : CountedRowsModel(parent), m_vmodel(vmodel)
{
    setNamedByPosition();
    setInitialRowCount(m_vmodel ? m_vmodel->count() : 0);
    if (m_vmodel) {
        connect(m_vmodel, &FileListVModel::entriesInserted, this, &FileListModel::insertEntries);
        connect(m_vmodel, &FileBaseVModel::changed, this, &FileListModel::sync);
    }
}

// With 20 rows shown and 5 inserted, the view model must hold 25; at 27 nothing is inserted and
// the flag stays unset.
void FileListModel::insertEntries(const QList<qsizetype> &rows)
{
    // Only when the view was told of every other row: else the next sync tells it all.
    if (!m_vmodel || m_vmodel->isHierarchyEmpty() || rowCount() + rows.size() != m_vmodel->count())
        return;
    insertRowsAt(rows);
    m_insertedOnly = true;
}

QVariant FileListModel::data(const QModelIndex &index, int role) const
{
    const int row = index.isValid() ? sourceRow(index.row()) : -1;
    if (!m_vmodel || row < 0 || row >= m_vmodel->count())
        return {};
    const FileHierarchyNode *node = m_vmodel->currentNode();
    if (!node || row >= node->items.size())
        return {};
    const SelectItem<NasFile> &entry = node->items.at(row);
    switch (role) {
        case Qt::DisplayRole:
        case NameRole:
            return entry.item.name.value_or(QString());
        case SelectedRole:
            return entry.selected;
        case IsFileRole:
            return entry.item.isFile.value_or(false);
        default:
            return {};
    }
}

void FileListModel::sync()
{
    const int count = m_vmodel && !m_vmodel->isHierarchyEmpty() ? m_vmodel->count() : 0;
    // The exchange clears the flag whatever the count, so one insertion excuses one sync at most.
    if (std::exchange(m_insertedOnly, false) && count == rowCount())
        return;
    resizeRows(count);
}
