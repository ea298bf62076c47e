#pragma once

#include "common/db/table_column.h"

#include <QHash>
#include <QString>
#include <QVariant>

#include <memory>
#include <optional>

struct sqlite3;
struct sqlite3_stmt;


/**
 * One SQLite connection through the C API. Statements are prepared once per SQL text and kept;
 * values are always bound, never spliced into SQL. The file runs in WAL mode. Not thread-safe:
 * the owner uses it from one thread.
 */
class SqliteConnection
{
public:
    SqliteConnection() = default;
    ~SqliteConnection();
    SqliteConnection(const SqliteConnection &) = delete;
    SqliteConnection &operator=(const SqliteConnection &) = delete;

    // Opens (creating when missing) and switches to WAL; false with lastError() otherwise.
    bool open(const QString &path);
    void close();
    bool isOpen() const { return m_db != nullptr; }

    // Runs fixed SQL without parameters (pragmas, DDL, BEGIN/COMMIT).
    bool exec(const QString &sql);
    // Runs one statement with bound values; rows go to *rows when given.
    bool run(const QString &sql, const QVariantList &values, QList<QueryRow> *rows = nullptr);
    // A single integer answer (pragmas); nullopt on failure.
    std::optional<qint64> scalar(const QString &sql);

    qint64 changes() const;
    qint64 lastInsertId() const;
    // True while no explicit transaction is open (SQLite may end one by itself after I/O errors).
    bool autocommit() const;
    QString lastError() const { return m_error; }

private:
    sqlite3_stmt *prepared(const QString &sql);
    bool bind(sqlite3_stmt *stmt, const QVariantList &values);
    void fail(const QString &what);

    sqlite3 *m_db = nullptr;
    // Prepared statements by their SQL text, finalized on close.
    QHash<QString, sqlite3_stmt *> m_statements;
    QString m_error;
};
