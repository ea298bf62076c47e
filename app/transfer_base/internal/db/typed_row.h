#pragma once

#include "transfer_base/db/stored_time.h"
#include "transfer_base/internal/db/sqlite_connection.h"
#include "transfer_base/internal/db/table_column.h"

#include <QDateTime>
#include <QString>

#include <optional>

/**
 * A stepped row read by position straight into a record's typed fields, its columns in the
 * table's column order. A value stored in the column's own type is read in place; any other goes
 * the way a mapped row's does (TableColumn::fromSql), so both readings agree. A NULL in a NOT NULL
 * column fails the row, naming the first such column.
 */
class TypedRow
{
public:
    TypedRow(const QList<TableColumn> &columns, const RowCursor &row) : m_columns(columns), m_row(row) {}

    qint64 integer(int column);
    bool boolean(int column);
    QString text(int column);
    std::optional<QString> optionalText(int column);
    // Stored seconds stay seconds: the local time is made only when the row's time is asked for.
    StoredTime dateTime(int column);
    std::optional<StoredTime> optionalDateTime(int column);

    bool ok() const { return m_error.isEmpty(); }
    QString error() const { return m_error; }

private:
    // The value through the column's own conversion; nullopt for a NULL (an error when not nullable).
    std::optional<QVariant> converted(int column);

    const QList<TableColumn> &m_columns;
    const RowCursor &m_row;
    QString m_error;
};
