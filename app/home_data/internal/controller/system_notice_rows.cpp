/*
 * Serves notice titles on demand through a callback, checking the row first because an index may
 * outlive a shrunken list.
 */
#include "home_data/internal/controller/system_notice_rows.h"

SystemNoticeRows::SystemNoticeRows(TitleOf titleOf, QObject *parent)
    : CountedRowsModel(parent), m_titleOf(std::move(titleOf))
{
}

QVariant SystemNoticeRows::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount() || role != Qt::DisplayRole)
        return {};
    return m_titleOf(index.row());
}
