#pragma once

#include "transfer_base/internal/db/table_column.h"

#include <QHash>
#include <QString>
#include <QVariant>

#include <memory>
#include <optional>

struct sqlite3;
struct sqlite3_stmt;

/**
 * One SQLite connection through the C API. Statements are prepared once per SQL text and kept;
 * values are always bound, never spliced into SQL. A writable file runs in WAL mode; a file the
 * system lets us only read opens read-only as it is. Not thread-safe: the owner uses it from one
 * thread.
 */
class SqliteConnection
{
public:
    enum class OpenMode { ReadWrite, ReadOnly };

    SqliteConnection() = default;
    ~SqliteConnection();
    SqliteConnection(const SqliteConnection &) = delete;
    SqliteConnection &operator=(const SqliteConnection &) = delete;

    // ReadWrite opens (creating when missing) and switches a writable file to WAL; a file that
    // can only be read is opened read-only without changing it. ReadOnly never creates or writes.
    // False with lastError() otherwise.
    bool open(const QString &path, OpenMode mode = OpenMode::ReadWrite);
    void close();
    bool isOpen() const { return m_db != nullptr; }
    bool isReadOnly() const;
    // Set once any statement since open() met a damaged file (corrupt, or not a database).
    bool damaged() const { return m_damaged; }

    // Runs fixed SQL without parameters (pragmas, DDL, BEGIN/COMMIT).
    bool exec(const QString &sql);
    // Runs one statement with bound values; rows go to *rows when given (those read before a
    // failure stay there).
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
    void noteError(int code);

    sqlite3 *m_db = nullptr;
    // Prepared statements by their SQL text, finalized on close.
    QHash<QString, sqlite3_stmt *> m_statements;
    QString m_error;
    bool m_damaged = false;
};
