#pragma once

// The floor of the database benchmarks: the SQLite library itself, in the benchmark's own process
// (no tool to start, no exit checkpoint), writing the same rows into a fresh file the way a
// program that only needs to store them would: the same pragmas as the project's connection, one
// prepared INSERT per table with bound values, one transaction.

#include <QElapsedTimer>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <sqlite3.h>

#include <functional>

namespace benchpeer {

struct SqliteRows
{
    QString table;
    QStringList columns;
    QList<QVariantList> rows;  // values as SQLite stores them: null, integer, double or text
};

inline bool bindValue(sqlite3_stmt *statement, int index, const QVariant &v)
{
    if (v.isNull())
        return sqlite3_bind_null(statement, index) == SQLITE_OK;
    switch (v.typeId()) {
        case QMetaType::QString: {
            const QByteArray text = v.toString().toUtf8();
            return sqlite3_bind_text(statement, index, text.constData(), int(text.size()), SQLITE_TRANSIENT) ==
                   SQLITE_OK;
        }
        case QMetaType::Double:
        case QMetaType::Float:
            return sqlite3_bind_double(statement, index, v.toDouble()) == SQLITE_OK;
        default:
            return sqlite3_bind_int64(statement, index, v.toLongLong()) == SQLITE_OK;
    }
}

// Opens (creating) `file` and runs the setup statements (the project's pragmas, tables,
// user_version); nullptr with the fault in `error`.
inline sqlite3 *sqliteOpenWithSetup(const QString &file, const QStringList &setup, QString *error)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open(file.toUtf8().constData(), &db) != SQLITE_OK) {
        *error = QStringLiteral("open: ") + QString::fromUtf8(db ? sqlite3_errmsg(db) : "cannot open");
        sqlite3_close(db);
        return nullptr;
    }
    QStringList steps = {QStringLiteral("PRAGMA journal_mode=WAL"), QStringLiteral("PRAGMA synchronous=NORMAL")};
    steps << setup;
    for (const QString &sql : steps)
        if (sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr) != SQLITE_OK) {
            *error = sql + QStringLiteral(": ") + QString::fromUtf8(sqlite3_errmsg(db));
            sqlite3_close(db);
            return nullptr;
        }
    return db;
}

// Inserts every table's rows into an open file in one transaction; false with the fault in `error`.
inline bool sqliteInsertRows(sqlite3 *db, const QList<SqliteRows> &tables, QString *error)
{
    const auto fault = [&](const QString &where) {
        *error = where + QStringLiteral(": ") + QString::fromUtf8(sqlite3_errmsg(db));
        return false;
    };
    if (sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK)
        return fault(QStringLiteral("BEGIN"));
    for (const SqliteRows &t : tables) {
        QStringList marks;
        for (int i = 0; i < t.columns.size(); ++i) marks << QStringLiteral("?");
        const QString sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                .arg(t.table, t.columns.join(QLatin1Char(',')), marks.join(QLatin1Char(',')));
        sqlite3_stmt *statement = nullptr;
        if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &statement, nullptr) != SQLITE_OK)
            return fault(sql);
        for (const QVariantList &row : t.rows) {
            for (int i = 0; i < row.size(); ++i)
                if (!bindValue(statement, i + 1, row.at(i))) {
                    sqlite3_finalize(statement);
                    return fault(QStringLiteral("bind"));
                }
            if (sqlite3_step(statement) != SQLITE_DONE) {
                sqlite3_finalize(statement);
                return fault(QStringLiteral("insert"));
            }
            sqlite3_reset(statement);
        }
        sqlite3_finalize(statement);
    }
    if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
        return fault(QStringLiteral("COMMIT"));
    return true;
}

// Creates `file` with the setup statements (pragmas, tables, user_version), then inserts every
// table's rows in one transaction. Returns the seconds from opening to the commit's end (closing
// left out, as the project's side is timed to its last answer), or -1 with the fault in `error`.
// `cpuAtCommit`, when given, reads the process's CPU clock at that same moment.
inline double sqliteBulkInsert(const QString &file, const QStringList &setup, const QList<SqliteRows> &tables,
                               QString *error, const std::function<void()> &cpuAtCommit = {})
{
    QElapsedTimer clock;
    clock.start();
    sqlite3 *db = sqliteOpenWithSetup(file, setup, error);
    if (!db)
        return -1.0;
    if (!sqliteInsertRows(db, tables, error)) {
        sqlite3_close(db);
        return -1.0;
    }
    const double seconds = clock.nsecsElapsed() / 1e9;
    if (cpuAtCommit)
        cpuAtCommit();
    sqlite3_close(db);
    return seconds;
}

}  // namespace benchpeer
