/*
 * Flattens the handler's two record lists into one list of entries that views read by row number
 * and rebuild() replaces as a whole.
 */
#include "clone/internal/page/clone_list_rows.h"

#include <clone_data/view_model/clone_list_handler.h>

int CloneListRows::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_entries.size());
}

QVariant CloneListRows::data(const QModelIndex &index, int role) const
{
    const Entry *entry = entryAt(index.row());
    if (!entry || role != Qt::DisplayRole)
        return {};
    return entry->kind == Kind::row ? entry->record.fileName : entry->title;
}

const CloneListRows::Entry *CloneListRows::entryAt(int row) const
{
    // The pointer refers into the list and is valid only until the next rebuild().
    return row >= 0 && row < m_entries.size() ? &m_entries.at(row) : nullptr;
}

void CloneListRows::rebuild(const CloneListHandler &handler)
{
    // The reset makes views drop their old indexes. Two running and three finished records give 8
    // entries: header, 2 rows, footer, header, 3 rows.
    beginResetModel();
    m_entries.clear();
    if (handler.hasInProcessData()) {
        m_entries.append({Kind::header, QStringLiteral("正在转存（%1）").arg(handler.inProcessRecords().size()), {}});
        for (const CloneFileModel &r : handler.inProcessRecords()) m_entries.append({Kind::row, {}, r});
        m_entries.append({Kind::footer, {}, {}});
    }
    if (handler.hasFinishedData()) {
        m_entries.append({Kind::header, QStringLiteral("转存记录（%1）").arg(handler.finishedRecords().size()), {}});
        for (const CloneFileModel &r : handler.finishedRecords()) m_entries.append({Kind::row, {}, r});
    }
    endResetModel();
}
