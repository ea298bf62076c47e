/*
 * Flattens two task lists into one run of entries that a Qt view reads by row number. A rebuild
 * replaces all entries inside one model reset, and reads by row go through a single bounds-checked
 * lookup, so a row out of range gives an empty value.
 */
#include "halvo_data/controller/remote_task_rows.h"

int RemoteTaskRows::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_entries.size());
}

QVariant RemoteTaskRows::data(const QModelIndex &index, int role) const
{
    const Entry *entry = entryAt(index.row());
    if (!entry || role != Qt::DisplayRole)
        return {};
    return entry->kind == Kind::row ? entry->task.fileName.value_or(QString()) : entry->title;
}

const RemoteTaskRows::Entry *RemoteTaskRows::entryAt(int row) const
{
    // The pointer leads into m_entries, so it holds only until the next rebuild().
    return row >= 0 && row < m_entries.size() ? &m_entries.at(row) : nullptr;
}

void RemoteTaskRows::rebuild(const QList<RemoteTask> &uncompleted, const QList<RemoteTask> &completed)
{
    beginResetModel();
    m_entries.clear();
    if (!uncompleted.isEmpty()) {
        m_entries.append({Kind::header, QStringLiteral("正在转存（%1）").arg(uncompleted.size()), {}});
        for (const RemoteTask &t : uncompleted) m_entries.append({Kind::row, {}, t});
        m_entries.append({Kind::divider, {}, {}});
    }
    if (!completed.isEmpty()) {
        m_entries.append({Kind::header, QStringLiteral("转存记录（%1）").arg(completed.size()), {}});
        for (const RemoteTask &t : completed) m_entries.append({Kind::row, {}, t});
    }
    endResetModel();
}
