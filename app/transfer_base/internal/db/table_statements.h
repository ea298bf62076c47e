#pragma once

#include "transfer_base/internal/db/column_value.h"
#include "transfer_base/internal/db/db_result.h"
#include "transfer_base/internal/db/sqlite_connection.h"
#include "transfer_base/internal/db/table_column.h"

#include <QStringList>
#include <QVarLengthArray>

#include <algorithm>
#include <bit>
#include <iterator>
#include <type_traits>

// Statement helpers shared by the two tables' operations. Column names come from the table
// descriptions only; every value is bound.
namespace tablestatements {

// The row id a write answers when the database could not run it.
inline qint64 failedRowId(const QString &)
{
    return -1;
}

// Where a row form's fields sit in its table: the column of each field, in the order the form
// visits them, and the columns an insert must name.
struct ColumnPlaces
{
    const QList<TableColumn> *columns = nullptr;
    QVarLengthArray<qsizetype, 32> column;
    quint64 required = 0;  // bit i: column i is NOT NULL and not "id"
};

template <typename Row>
ColumnPlaces placesOf(const QList<TableColumn> &columns)
{
    Q_ASSERT(columns.size() < 63);  // one bit per column above the OR REPLACE bit
    ColumnPlaces places;
    places.columns = &columns;
    for (qsizetype i = 0; i < columns.size(); ++i)
        if (!columns.at(i).nullable && columns.at(i).name != QLatin1String("id"))
            places.required |= quint64(1) << i;
    Row().forEachColumn([&](const auto &name, const auto &) {
        const QStringView wanted(name, std::size(name) - 1);
        const auto at = std::find_if(columns.begin(), columns.end(),
                                     [&](const TableColumn &c) { return c.name == wanted; });
        Q_ASSERT(at != columns.end());
        places.column.append(at - columns.begin());
    });
    return places;
}

// A present value stands for SQL NULL: a none, or a date-time that is not valid.
template <typename T>
bool isSqlNull(const T &value)
{
    if constexpr (requires { value.has_value(); })
        return !value || isSqlNull(*value);
    else if constexpr (std::is_same_v<T, QDateTime>)
        return !value.isValid();
    else
        return false;
}

// Binds a value as the tables store it: booleans as 0 or 1, date-times as whole seconds.
template <typename T>
bool bindValue(SqliteConnection &c, sqlite3_stmt *stmt, int index, const T &value)
{
    if (isSqlNull(value))
        return c.bindKeptNull(stmt, index);
    if constexpr (requires { value.has_value(); })
        return bindValue(c, stmt, index, *value);
    else if constexpr (std::is_same_v<T, bool>)
        return c.bindKept(stmt, index, qint64(value ? 1 : 0));
    else if constexpr (std::is_same_v<T, QDateTime>)
        return c.bindKept(stmt, index, TableColumn::secondsOf(value));
    else
        return c.bindKept(stmt, index, value);
}

// The kept INSERT [OR REPLACE] naming the columns of `shape` (bit i + 1: column i).
inline sqlite3_stmt *keptInsert(SqliteConnection &c, const QString &table, const QList<TableColumn> &columns,
                                quint64 shape, bool orReplace)
{
    const SqliteConnection::StatementKey key{&columns, shape};
    if (sqlite3_stmt *stmt = c.kept(key))
        return stmt;
    QStringList names;
    QStringList marks;
    for (qsizetype i = 0; i < columns.size(); ++i) {
        if (shape & (quint64(2) << i)) {
            names << columns.at(i).name;
            marks << QStringLiteral("?");
        }
    }
    const QString sql = (orReplace ? QStringLiteral("INSERT OR REPLACE INTO ") : QStringLiteral("INSERT INTO ")) +
                        table + QStringLiteral(" (") + names.join(QStringLiteral(", ")) + QStringLiteral(") VALUES (") +
                        marks.join(QStringLiteral(", ")) + QLatin1Char(')');
    return c.keep(key, sql);
}

// INSERT [OR REPLACE] of a row form's present columns; answers the new row id. The statement for a
// shape of present columns is prepared once per connection and kept; the form's values are bound
// by position as they are, with no column map or variant made per row.
template <typename Row>
DbResult<qint64> insert(SqliteConnection &c, const QString &table, const QList<TableColumn> &columns, const Row &row,
                        bool orReplace)
{
    static const ColumnPlaces places = placesOf<Row>(columns);
    Q_ASSERT(places.columns == &columns);
    quint64 present = 0;
    bool fits = true;
    qsizetype field = 0;
    row.forEachColumn([&](const auto &, const auto &v) {
        const qsizetype at = places.column[field++];
        if (!v.present())
            return;
        using T = std::decay_t<decltype(v.value())>;
        const TableColumn &column = columns.at(at);
        fits = fits && column.type == ColumnTypeOf<T>::value && (column.nullable || !isSqlNull(v.value()));
        present |= quint64(1) << at;
    });
    if (!fits || (present & places.required) != places.required)
        return DbResult<qint64>::failure(validateColumns(columns, row.toColumns(), true).errorText());
    sqlite3_stmt *stmt = keptInsert(c, table, columns, (present << 1) | (orReplace ? 1 : 0), orReplace);
    if (!stmt)
        return DbResult<qint64>::failure(c.lastError());
    // A column's position is one more than the present columns before it.
    bool bound = true;
    field = 0;
    row.forEachColumn([&](const auto &, const auto &v) {
        const qsizetype at = places.column[field++];
        if (bound && v.present())
            bound = bindValue(c, stmt, std::popcount(present & ((quint64(2) << at) - 1)), v.value());
    });
    if (!bound || !c.stepKept(stmt))
        return DbResult<qint64>::failure(c.lastError());
    return DbResult<qint64>::ok(c.lastInsertId());
}

// UPDATE of the present columns of the row with `id`; answers the rows changed.
inline DbResult<qint64> updateById(SqliteConnection &c, const QString &table, const QList<TableColumn> &columns,
                                   const ColumnMap &values, qint64 id)
{
    const VerificationContext check = validateColumns(columns, values, false);
    if (!check.isValid())
        return DbResult<qint64>::failure(check.errorText());
    QStringList sets;
    QVariantList bound;
    for (const TableColumn &column : columns) {
        for (const ColumnEntry &entry : values) {
            if (entry.name != column.name || column.name == QLatin1String("id"))
                continue;
            sets << column.name + QStringLiteral(" = ?");
            bound << column.toSql(entry.value);
        }
    }
    bound << id;
    const QString sql = QStringLiteral("UPDATE ") + table + QStringLiteral(" SET ") + sets.join(QStringLiteral(", ")) +
                        QStringLiteral(" WHERE id = ?");
    if (!c.run(sql, bound))
        return DbResult<qint64>::failure(c.lastError());
    return DbResult<qint64>::ok(c.changes());
}

inline DbResult<qint64> deleteById(SqliteConnection &c, const QString &table, qint64 id)
{
    if (!c.run(QStringLiteral("DELETE FROM ") + table + QStringLiteral(" WHERE id = ?"), {id}))
        return DbResult<qint64>::failure(c.lastError());
    return DbResult<qint64>::ok(c.changes());
}

template <typename Row, typename Mapper>
DbResult<QList<Row>> select(SqliteConnection &c, const QString &sql, const QVariantList &values, Mapper map)
{
    QList<QueryRow> rows;
    if (!c.run(sql, values, &rows))
        return DbResult<QList<Row>>::failure(c.lastError());
    QList<Row> out;
    out.reserve(rows.size());
    for (const QueryRow &row : std::as_const(rows)) {
        DbResult<Row> mapped = map(row, QString());
        if (!mapped.isOk())
            return DbResult<QList<Row>>::failure(mapped.error);
        out.append(std::move(*mapped.value));
    }
    return DbResult<QList<Row>>::ok(std::move(out));
}

}  // namespace tablestatements
