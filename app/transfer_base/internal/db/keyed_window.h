#pragma once

#include "transfer_base/db/history_seek.h"
#include "transfer_base/internal/db/db_result.h"
#include "transfer_base/internal/db/sqlite_connection.h"
#include "transfer_base/internal/db/table_column.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <algorithm>
#include <array>
#include <functional>
#include <mutex>
#include <utility>

namespace keyedwindow {

// A list's rows in its order: `keys` (all descending, the last one unique) settle the order; the
// index of the list holds them in that order, so every window is read from its neighbour's key at
// the same cost wherever it lies.
struct ListQuery
{
    ListQuery(QString select, QString table, QString filter, QStringList keys)
        : select(std::move(select)), table(std::move(table)), filter(std::move(filter)), keys(std::move(keys))
    {
    }

    QString select;  // "SELECT <columns> FROM <table> "
    QString table;
    QString filter;  // "WHERE ..." the list's rows, with `filterValues` bound
    QStringList keys;

    // statement() for this query, made once: a jump reads a window or two, and building the text
    // each time cost as much as binding and running it.
    const QString &text(HistorySeek::Toward toward, bool keyed, bool keysOnly) const;

private:
    mutable std::once_flag m_made;
    mutable std::array<QString, 8> m_texts;
};

// Hands each row of the window `seek` names to `row` in the order it is read (backwards for a
// window read toward the start); false with `error` on failure, or when `row` answers false.
bool readEach(SqliteConnection &c, const ListQuery &query, const QVariantList &filterValues, const HistorySeek &seek,
              const std::function<bool(const RowCursor &)> &row, QString *error);

// The rows of the window `seek` names, each read by `read` straight from its columns (in the
// query's column order), in the list's order; false with `error` on failure.
template <class Row>
bool read(SqliteConnection &c, const ListQuery &query, const QVariantList &filterValues, const HistorySeek &seek,
          DbResult<Row> (*read)(const RowCursor &), QList<Row> *rows, QString *error)
{
    if (seek.limit > 0)
        rows->reserve(std::min<qint64>(seek.limit, 1024));
    QString mapError;
    const bool done = readEach(
        c, query, filterValues, seek,
        [&](const RowCursor &cursor) {
            DbResult<Row> mapped = read(cursor);
            if (!mapped.isOk()) {
                mapError = mapped.error;
                return false;
            }
            rows->append(std::move(*mapped.value));
            return true;
        },
        error);
    if (!done) {
        if (!mapError.isEmpty())
            *error = mapError;
        return false;
    }
    if (seek.toward == HistorySeek::Toward::Start)
        std::reverse(rows->begin(), rows->end());
    return true;
}

// The statement that reads one window (or, with `keysOnly`, only the keys of the rows passed
// over); the text depends only on the query and the direction, never on data.
QString statement(const ListQuery &query, HistorySeek::Toward toward, bool keyed, bool keysOnly);

// Every statement read() may run for the query, each with a name that says which (plan checks).
QList<QPair<QString, QString>> namedStatements(const ListQuery &query);

}  // namespace keyedwindow
