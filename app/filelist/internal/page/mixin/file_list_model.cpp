#include "filelist/internal/page/mixin/file_list_model.h"

#include <vmodel/file_list_vmodel.h>

FileListModel::FileListModel(FileListVModel *vmodel, QObject *parent) : CountedRowsModel(parent), m_vmodel(vmodel)
{
    setInitialRowCount(m_vmodel ? m_vmodel->count() : 0);
    if (m_vmodel)
        connect(m_vmodel, &FileBaseVModel::changed, this, &FileListModel::sync);
}

QVariant FileListModel::data(const QModelIndex &index, int role) const
{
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
    resizeRows(m_vmodel && !m_vmodel->isHierarchyEmpty() ? m_vmodel->count() : 0);
}
