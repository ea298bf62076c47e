#pragma once

#include "transfer_base/internal/db/db_result.h"
#include "transfer_base/internal/db/sqlite_connection.h"
#include "transfer_base/internal/db/table_column.h"

#include <QStringList>
#include <QVarLengthArray>

// Statement helpers shared by the two tables' operations. Column names come from the table
// descriptions only; every value is bound.
namespace tablestatements {

// The row id a write answers when the database could not run it.
inline qint64 failedRowId(const QString &)
{
    return -1;
}

// INSERT [OR REPLACE] of the present columns; answers the new row id. The statement for a shape of
// present columns is prepared once per connection and kept; values are bound by position.
inline DbResult<qint64> insert(SqliteConnection &c, const QString &table, const QList<TableColumn> &columns,
                               const ColumnMap &values, bool orReplace)
{
    Q_ASSERT(columns.size() < 63);  // one bit per column above the OR REPLACE bit
    // Rows name their columns in table order, so each match is found where the last one ended.
    QVarLengthArray<const QVariant *, 32> bound;
    quint64 shape = orReplace ? 1 : 0;
    bool valid = true;
    qsizetype next = 0;
    for (qsizetype i = 0; i < columns.size(); ++i) {
        const TableColumn &column = columns.at(i);
        const ColumnEntry *entry = nullptr;
        for (qsizetype k = 0; k < values.size() && !entry; ++k) {
            const ColumnEntry &candidate = values.at((next + k) % values.size());
            if (candidate.name == column.name) {
                entry = &candidate;
                next = (next + k + 1) % values.size();
            }
        }
        if (!entry) {
            valid = valid && (column.nullable || column.name == QLatin1String("id"));
            continue;
        }
        valid = valid && column.judge(entry->value).isEmpty();
        if (column.name == QLatin1String("id"))
            continue;
        bound.append(&entry->value);
        shape |= quint64(2) << i;
    }
    if (!valid)
        return DbResult<qint64>::failure(validateColumns(columns, values, true).errorText());
    const SqliteConnection::StatementKey key{&columns, shape};
    sqlite3_stmt *stmt = c.kept(key);
    if (!stmt) {
        QStringList names;
        QStringList marks;
        for (qsizetype i = 0; i < columns.size(); ++i) {
            if (shape & (quint64(2) << i)) {
                names << columns.at(i).name;
                marks << QStringLiteral("?");
            }
        }
        const QString sql = (orReplace ? QStringLiteral("INSERT OR REPLACE INTO ") : QStringLiteral("INSERT INTO ")) +
                            table + QStringLiteral(" (") + names.join(QStringLiteral(", ")) +
                            QStringLiteral(") VALUES (") + marks.join(QStringLiteral(", ")) + QLatin1Char(')');
        stmt = c.keep(key, sql);
        if (!stmt)
            return DbResult<qint64>::failure(c.lastError());
    }
    if (!c.runKept(stmt, bound.constData(), bound.size()))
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
