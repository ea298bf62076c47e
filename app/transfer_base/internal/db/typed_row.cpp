/*
 * Reads single cells of the current SQLite row as C++ values by two routes. When the stored type
 * already matches, the getter takes the cell directly; otherwise it goes through converted(),
 * which may record an error. A getter that finds no value still returns a neutral one, so a caller
 * reads the whole record first and then checks ok() once before using it.
 */
#include "transfer_base/internal/db/typed_row.h"

#include <sqlite3.h>

std::optional<QVariant> TypedRow::converted(int column)
{
    const TableColumn &described = m_columns.at(column);
    std::optional<QVariant> value = described.fromSql(m_row.value(column));
    // The isEmpty() test keeps the first message; later failures in the same row do not replace
    // it. A nullable column yields nullopt without an error.
    if (!value && !described.nullable && m_error.isEmpty())
        m_error = QStringLiteral("NULL or missing value in column ") + described.name;
    return value;
}

qint64 TypedRow::integer(int column)
{
    if (m_row.type(column) == SQLITE_INTEGER)
        return m_row.integer(column);
    const auto value = converted(column);
    // The 0 is a filler, not data: for a NOT NULL column converted() has already failed the row.
    return value ? value->toLongLong() : 0;
}

bool TypedRow::boolean(int column)
{
    if (m_row.type(column) == SQLITE_INTEGER)
        return m_row.integer(column) != 0;
    const auto value = converted(column);
    return value && value->toBool();
}

QString TypedRow::text(int column)
{
    if (m_row.type(column) == SQLITE_TEXT)
        return m_row.text(column);
    const auto value = converted(column);
    return value ? value->toString() : QString();
}

std::optional<QString> TypedRow::optionalText(int column)
{
    if (m_row.type(column) == SQLITE_TEXT)
        return m_row.text(column);
    const auto value = converted(column);
    return value ? std::optional<QString>(value->toString()) : std::nullopt;
}

StoredTime TypedRow::dateTime(int column)
{
    if (m_row.type(column) == SQLITE_INTEGER)
        return StoredTime::fromStoredSeconds(m_row.integer(column));
    const auto value = converted(column);
    return value ? StoredTime(value->toDateTime()) : StoredTime();
}

std::optional<StoredTime> TypedRow::optionalDateTime(int column)
{
    if (m_row.type(column) == SQLITE_INTEGER)
        return StoredTime::fromStoredSeconds(m_row.integer(column));
    const auto value = converted(column);
    return value ? std::optional<StoredTime>(value->toDateTime()) : std::nullopt;
}
