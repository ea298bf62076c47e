#include "vmodel/counted_rows_model.h"

int CountedRowsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_count;
}

void CountedRowsModel::resizeRows(int count)
{
    if (count > m_count) {
        beginInsertRows({}, m_count, count - 1);
        m_count = count;
        endInsertRows();
    } else if (count < m_count) {
        beginRemoveRows({}, count, m_count - 1);
        m_count = count;
        endRemoveRows();
    }
    if (m_count > 0)
        emit dataChanged(index(0), index(m_count - 1));
}

void CountedRowsModel::resetRows(int count)
{
    beginResetModel();
    m_count = count;
    endResetModel();
}
