#pragma once

#include "transfer_base/internal/db/table_column.h"

#include <QHash>
#include <QString>
#include <QVariant>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

/**
 * The row a statement stands on while it is stepped: its columns by position, read in place (no
 * row map, no name per column). Valid only inside the call it is handed to.
 */
class RowCursor
{
public:
    explicit RowCursor(sqlite3_stmt *stmt) : m_stmt(stmt) {}
    // SQLITE_INTEGER, SQLITE_FLOAT, SQLITE_TEXT, SQLITE_BLOB or SQLITE_NULL.
    int type(int column) const;
    qint64 integer(int column) const;
    QString text(int column) const;
    // The value as SqliteConnection::run reads it into a row (a NULL is an invalid QVariant).
    QVariant value(int column) const;
    int columnCount() const;
    QString name(int column) const;

private:
    sqlite3_stmt *m_stmt;
};

/**
 * One SQLite connection through the C API. Statements are prepared once per SQL text and kept;
 * values are always bound, never spliced into SQL. A writable file runs in WAL mode; a file the
 * system lets us only read opens read-only as it is. Not thread-safe: the owner uses it from one
 * thread at a time.
 */
class SqliteConnection
{
public:
    enum class OpenMode { ReadWrite, ReadOnly };

    SqliteConnection();
    ~SqliteConnection();
    SqliteConnection(const SqliteConnection &) = delete;
    SqliteConnection &operator=(const SqliteConnection &) = delete;

    // How long a statement waits for a lock another connection holds before it fails "database is
    // locked"; connections opened afterwards take it. Tests that hold a lock on purpose lengthen it.
    static constexpr int kDefaultBusyTimeoutMs = 5000;
    static void setBusyTimeoutMs(int ms);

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
    // The same, each row handed to `row` as it is stepped; a false answer stops the run, which is
    // then a failure (lastError() is left to the caller).
    bool runEach(const QString &sql, const QVariantList &values, const std::function<bool(const RowCursor &)> &row);
    // Statements that callers build once and keep under a key of their own (the table's column
    // list and which of its columns a write names): a row written then costs no SQL text.
    struct StatementKey
    {
        const void *owner = nullptr;
        quint64 shape = 0;
        friend bool operator==(const StatementKey &, const StatementKey &) = default;
        friend size_t qHash(const StatementKey &k, size_t seed = 0) { return qHashMulti(seed, k.owner, k.shape); }
    };
    // The statement kept under `key`, or nullptr when none is yet.
    sqlite3_stmt *kept(const StatementKey &key) const { return m_kept.value(key); }
    // Prepares `sql` and keeps it under `key`; nullptr with lastError() on failure.
    sqlite3_stmt *keep(const StatementKey &key, const QString &sql);
    // One run of a kept statement that answers no rows: its values bound by position (from 1),
    // then stepKept. A text is read in place from a buffer kept for its position, never copied by
    // SQLite. False with lastError() when a value cannot be bound or the run fails; the statement
    // is then ready to be bound afresh.
    bool bindKept(sqlite3_stmt *stmt, int index, qint64 value);
    bool bindKept(sqlite3_stmt *stmt, int index, double value);
    bool bindKept(sqlite3_stmt *stmt, int index, const QString &value);
    bool bindKeptNull(sqlite3_stmt *stmt, int index);
    bool stepKept(sqlite3_stmt *stmt);

    // A single integer answer (pragmas); nullopt on failure.
    std::optional<qint64> scalar(const QString &sql);

    qint64 changes() const;
    qint64 lastInsertId() const;
    // True while no explicit transaction is open (SQLite may end one by itself after I/O errors).
    bool autocommit() const;
    // SQLite's own threshold for checkpointing the write-ahead log after a commit.
    static constexpr int kCheckpointPages = 1000;
    // Pages in the write-ahead log after the last commit. Commits on the thread that made this
    // object never checkpoint the file (that syncs it on that thread): its owner calls checkpoint()
    // where a sync may wait. Commits on any other thread (the file may be opened there too)
    // checkpoint past kCheckpointPages as SQLite does by itself.
    int walPages() const { return m_walPages.load(std::memory_order_relaxed); }
    // Copies the log into the file as far as readers allow (a passive checkpoint).
    bool checkpoint();
    QString lastError() const { return m_error; }
    // Times SQLite prepared a kept statement again: a plan that hangs on a bound value costs a
    // prepare at every run.
    int reprepares() const;

private:
    sqlite3_stmt *prepared(const QString &sql);
    // A statement prepared to be kept for the connection's life; null (and logged) when it fails.
    sqlite3_stmt *prepareOnce(const QString &sql);
    bool bind(sqlite3_stmt *stmt, const QVariantList &values);
    int bindOne(sqlite3_stmt *stmt, int index, const QVariant &v);
    bool keptBound(sqlite3_stmt *stmt, int rc);
    void fail(const QString &what);
    void noteError(int code);

    sqlite3 *m_db = nullptr;
    // Prepared statements by their SQL text, finalized on close.
    QHash<QString, sqlite3_stmt *> m_statements;
    QHash<StatementKey, sqlite3_stmt *> m_kept;
    std::vector<QByteArray> m_scratch;  // one per bound position of a kept statement
    QString m_error;
    bool m_damaged = false;
    std::atomic<int> m_walPages = 0;
    // The owner's thread, whose commits leave the checkpoint to the owner.
    const Qt::HANDLE m_ownerThread;
};
