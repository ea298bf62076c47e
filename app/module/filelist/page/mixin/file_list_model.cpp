/*
 * Presents the current folder of a FileListVModel as a flat Qt list. Names and selection are read
 * from the view model on demand; only the row count is kept here. Each change signal runs sync(),
 * which moves that count and tells the views.
 */
#include "module/filelist/page/mixin/file_list_model.h"

#include "module/filelist/vmodel/file_list_vmodel.h"

FileListModel::FileListModel(FileListVModel *vmodel, QObject *parent) : QAbstractListModel(parent), m_vmodel(vmodel)
{
    m_count = m_vmodel ? m_vmodel->count() : 0;
    if (m_vmodel)
        connect(m_vmodel, &FileBaseVModel::changed, this, &FileListModel::sync);
}

int FileListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_count;
}

QVariant FileListModel::data(const QModelIndex &index, int role) const
{
    // The check uses the live count, since the view model may already have shrunk while m_count
    // still holds the old number until sync() runs.
    if (!m_vmodel || !index.isValid() || index.row() >= m_vmodel->count())
        return {};
    const FileHierarchyNode *node = m_vmodel->currentNode();
    if (!node || index.row() >= node->items.size())
        return {};
    const SelectItem<NasFile> &entry = node->items.at(index.row());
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
    // Only the tail is inserted or removed: going from 20 to 50 entries inserts rows 20 to 49, and
    // going back removes the same rows. m_count changes between the begin and end calls, as Qt
    // requires of rowCount().
    const int count = m_vmodel && !m_vmodel->isHierarchyEmpty() ? m_vmodel->count() : 0;
    if (count > m_count) {
        beginInsertRows({}, m_count, count - 1);
        m_count = count;
        endInsertRows();
    } else if (count < m_count) {
        beginRemoveRows({}, count, m_count - 1);
        m_count = count;
        endRemoveRows();
    }
    // The entries themselves may differ even at an equal count, so all the remaining rows are
    // announced as changed.
    if (m_count > 0)
        emit dataChanged(index(0), index(m_count - 1));
}
