#pragma once

#include "transfer_base/db/history_seek.h"
#include "transfer_base/internal/db/table_column.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariantList>

class SqliteConnection;

namespace keyedwindow {

// A list's rows in its order: `keys` (all descending, the last one unique) settle the order; the
// index of the list holds them in that order, so every window is read from its neighbour's key at
// the same cost wherever it lies.
struct ListQuery
{
    QString select;  // "SELECT <columns> FROM <table> "
    QString table;
    QString filter;  // "WHERE ..." the list's rows, with `filterValues` bound
    QStringList keys;
};

// The rows of the window `seek` names, in the list's order; false with `error` on failure.
bool read(SqliteConnection &c, const ListQuery &query, const QVariantList &filterValues, const HistorySeek &seek,
          QList<QueryRow> *rows, QString *error);

// The statement that reads one window (or, with `keysOnly`, only the keys of the rows passed
// over); the text depends only on the query and the direction, never on data.
QString statement(const ListQuery &query, HistorySeek::Toward toward, bool keyed, bool keysOnly);

// Every statement read() may run for the query, each with a name that says which (plan checks).
QList<QPair<QString, QString>> namedStatements(const ListQuery &query);

}  // namespace keyedwindow
