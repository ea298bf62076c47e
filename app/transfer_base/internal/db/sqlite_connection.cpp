/*
 * Opens a SQLite file, runs statements on it and reports failures through lastError() and
 * damaged(). Ad hoc SQL goes through runEach(), which finds its statement by text, binds a list of
 * values and steps it. Repeated writes use a statement kept under a caller's key, bound position
 * by position with bindKept() and run by stepKept(). Both caches belong to the open handle, so a
 * statement pointer must not be used after close().
 */
#include "transfer_base/internal/db/sqlite_connection.h"

#include <QDateTime>
#include <QStringEncoder>
#include <QThread>

#include <sqlite3.h>

#include <atomic>

namespace {

std::atomic<int> g_busyTimeoutMs{SqliteConnection::kDefaultBusyTimeoutMs};

}  // namespace

void SqliteConnection::setBusyTimeoutMs(int ms)
{
    g_busyTimeoutMs.store(ms, std::memory_order_relaxed);
}

SqliteConnection::SqliteConnection() : m_ownerThread(QThread::currentThreadId()) {}

SqliteConnection::~SqliteConnection()
{
    close();
}

bool SqliteConnection::open(const QString &path, OpenMode mode)
{
    close();
    m_damaged = false;
    const int flags = mode == OpenMode::ReadOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    // SQLITE_OPEN_NOMUTEX drops SQLite's own lock on the connection, so callers must keep to one
    // thread at a time. A failed open usually still yields a handle, which holds the message and
    // has to be closed.
    const int rc = sqlite3_open_v2(path.toUtf8().constData(), &m_db, flags | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        m_error = m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QStringLiteral("out of memory");
        noteError(rc);
        sqlite3_close(m_db);
        m_db = nullptr;
        return false;
    }
    sqlite3_extended_result_codes(m_db, 1);
    // Another process (the sqlite3 tool in tests) may hold the file for a moment.
    sqlite3_busy_timeout(m_db, g_busyTimeoutMs.load(std::memory_order_relaxed));
    // A file we may only read keeps its journal mode: switching it would be a write.
    if (isReadOnly())
        return true;
    // WAL: readers never block the writer, and a commit costs an append, not a rewrite.
    if (!exec(QStringLiteral("PRAGMA journal_mode=WAL")) || !exec(QStringLiteral("PRAGMA synchronous=NORMAL"))) {
        close();
        return false;
    }
    // Taking the log's hook turns SQLite's own checkpoint after a commit off; it stays on for
    // commits made on other threads than the owner's.
    sqlite3_wal_hook(
        m_db,
        [](void *context, sqlite3 *db, const char *name, int pages) {
            // An owner-thread commit that brings the log to 1000 pages only stores the count, for
            // SqliteJobQueue::checkpointWhenDue() to act on. On another thread the log is
            // checkpointed here, and a failed attempt keeps the count, so it still looks due. The
            // answer is SQLITE_OK either way because an error would be reported as the commit's
            // own.
            auto *self = static_cast<SqliteConnection *>(context);
            if (pages >= kCheckpointPages && QThread::currentThreadId() != self->m_ownerThread &&
                sqlite3_wal_checkpoint_v2(db, name, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr) == SQLITE_OK)
                pages = 0;
            self->m_walPages.store(pages, std::memory_order_relaxed);
            return SQLITE_OK;
        },
        this);
    return true;
}

bool SqliteConnection::checkpoint()
{
    if (!m_db)
        return false;
    const int rc = sqlite3_wal_checkpoint_v2(m_db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    // Counted again from the next commit: one attempt per growth past the threshold, never a
    // chain of checkpoints on an idle file.
    m_walPages.store(0, std::memory_order_relaxed);
    if (rc != SQLITE_OK) {
        m_error = QString::fromUtf8(sqlite3_errmsg(m_db));
        noteError(rc);
        return false;
    }
    return true;
}

// Asks SQLite rather than the requested mode, because a read-write open falls back to read-only
// when the system refuses writing. A closed connection answers false.
bool SqliteConnection::isReadOnly() const
{
    return m_db && sqlite3_db_readonly(m_db, "main") == 1;
}

void SqliteConnection::noteError(int code)
{
    // Extended codes carry the primary one in their low byte: SQLITE_CORRUPT_VTAB is 267, and 267
    // & 0xff is 11, SQLITE_CORRUPT.
    const int primary = code & 0xff;
    if (primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB)
        m_damaged = true;
}

void SqliteConnection::close()
{
    for (sqlite3_stmt *stmt : std::as_const(m_statements)) sqlite3_finalize(stmt);
    m_statements.clear();
    for (sqlite3_stmt *stmt : std::as_const(m_kept)) sqlite3_finalize(stmt);
    m_kept.clear();
    if (m_db)
        sqlite3_close_v2(m_db);
    m_db = nullptr;
    // A count left from this file would make a checkpoint look due on the next one opened.
    m_walPages.store(0, std::memory_order_relaxed);
}

// sqlite3_errmsg describes the latest call on the connection, so callers come here before they
// reset or clear the statement that failed.
void SqliteConnection::fail(const QString &what)
{
    m_error = what + QStringLiteral(": ") +
              (m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QStringLiteral("database is not open"));
    if (m_db)
        noteError(sqlite3_extended_errcode(m_db));
}

bool SqliteConnection::exec(const QString &sql)
{
    if (!m_db) {
        fail(sql);
        return false;
    }
    char *message = nullptr;
    if (const int rc = sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &message); rc != SQLITE_OK) {
        noteError(rc);
        m_error = sql + QStringLiteral(": ") + QString::fromUtf8(message ? message : "error");
        sqlite3_free(message);
        return false;
    }
    return true;
}

sqlite3_stmt *SqliteConnection::prepared(const QString &sql)
{
    if (!m_db) {
        fail(sql);
        return nullptr;
    }
    if (sqlite3_stmt *stmt = m_statements.value(sql))
        return stmt;
    sqlite3_stmt *stmt = prepareOnce(sql);
    // A text that failed to compile is not remembered, so the next call tries it again.
    if (stmt)
        m_statements.insert(sql, stmt);
    return stmt;
}

sqlite3_stmt *SqliteConnection::prepareOnce(const QString &sql)
{
    sqlite3_stmt *stmt = nullptr;
    const QByteArray text = sql.toUtf8();
    if (sqlite3_prepare_v3(m_db, text.constData(), int(text.size()), SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) !=
        SQLITE_OK) {
        fail(sql);
        return nullptr;
    }
    return stmt;
}

int SqliteConnection::bindOne(sqlite3_stmt *stmt, int index, const QVariant &v)
{
    if (v.isNull())
        return sqlite3_bind_null(stmt, index);
    switch (v.typeId()) {
        case QMetaType::Bool:
            return sqlite3_bind_int64(stmt, index, v.toBool() ? 1 : 0);
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::UInt:
        case QMetaType::ULongLong:
            return sqlite3_bind_int64(stmt, index, v.toLongLong());
        case QMetaType::Double:
            return sqlite3_bind_double(stmt, index, v.toDouble());
        case QMetaType::QByteArray: {
            const QByteArray &bytes = *static_cast<const QByteArray *>(v.constData());
            return sqlite3_bind_blob64(stmt, index, bytes.constData(), sqlite3_uint64(bytes.size()), SQLITE_TRANSIENT);
        }
        case QMetaType::QDateTime: {
            const QDateTime &time = *static_cast<const QDateTime *>(v.constData());
            return time.isValid() ? sqlite3_bind_int64(stmt, index, TableColumn::secondsOf(time))
                                  : sqlite3_bind_null(stmt, index);
        }
        default:
            break;
    }
    // SQLITE_TRANSIENT makes SQLite copy the bytes now, since this buffer is gone when the
    // function returns.
    const QByteArray text = v.toString().toUtf8();
    return sqlite3_bind_text64(stmt, index, text.constData(), sqlite3_uint64(text.size()), SQLITE_TRANSIENT,
                               SQLITE_UTF8);
}

bool SqliteConnection::bind(sqlite3_stmt *stmt, const QVariantList &values)
{
    // SQLite counts positions from 1. More values than placeholders fails here; missing ones stay
    // NULL because runEach() cleared the old bindings.
    for (int i = 0; i < values.size(); ++i) {
        if (bindOne(stmt, i + 1, values.at(i)) != SQLITE_OK) {
            fail(QStringLiteral("bind"));
            return false;
        }
    }
    return true;
}

sqlite3_stmt *SqliteConnection::keep(const StatementKey &key, const QString &sql)
{
    if (!m_db) {
        fail(sql);
        return nullptr;
    }
    // Call only after kept() answered nullptr: a second statement under the same key would push
    // the first out of the map that close() finalizes.
    sqlite3_stmt *stmt = prepareOnce(sql);
    if (stmt)
        m_kept.insert(key, stmt);
    return stmt;
}

bool SqliteConnection::keptBound(sqlite3_stmt *stmt, int rc)
{
    if (rc == SQLITE_OK)
        return true;
    // The message is taken before the reset, and clearing drops the values already bound, so
    // nothing of a half-bound row is left for the next run.
    fail(QStringLiteral("bind"));
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    return false;
}

bool SqliteConnection::bindKept(sqlite3_stmt *stmt, int index, qint64 value)
{
    return keptBound(stmt, sqlite3_bind_int64(stmt, index, value));
}

bool SqliteConnection::bindKept(sqlite3_stmt *stmt, int index, double value)
{
    return keptBound(stmt, sqlite3_bind_double(stmt, index, value));
}

bool SqliteConnection::bindKeptNull(sqlite3_stmt *stmt, int index)
{
    return keptBound(stmt, sqlite3_bind_null(stmt, index));
}

bool SqliteConnection::bindKept(sqlite3_stmt *stmt, int index, const QString &value)
{
    // A null string is stored as empty text too; NULL goes through bindKeptNull().
    if (value.isEmpty())
        return keptBound(stmt, sqlite3_bind_text64(stmt, index, "", 0, SQLITE_STATIC, SQLITE_UTF8));
    // Positions start at 1. Growing the vector moves the QByteArray objects but not their heap
    // bytes, so texts already bound stay valid. The buffers are shared by all kept statements, so
    // one must be bound and stepped before text is bound to another.
    if (qsizetype(m_scratch.size()) < index)
        m_scratch.resize(size_t(index));
    // UTF-8 into a buffer kept for this position: no allocation, and SQLite reads it in place (it
    // stays put until the statement has run).
    QByteArray &scratch = m_scratch[size_t(index - 1)];
    // One UTF-16 unit takes at most 3 bytes in UTF-8, and a surrogate pair takes 4 for its two
    // units. The three units of "añ€" reserve 9 bytes and use 1 + 2 + 3 = 6.
    if (scratch.size() < value.size() * 3)
        scratch.resize(value.size() * 3);
    QStringEncoder utf8(QStringEncoder::Utf8);
    const char *end = utf8.appendToBuffer(scratch.data(), value);
    return keptBound(stmt, sqlite3_bind_text64(stmt, index, scratch.constData(),
                                               sqlite3_uint64(end - scratch.constData()), SQLITE_STATIC, SQLITE_UTF8));
}

bool SqliteConnection::stepKept(sqlite3_stmt *stmt)
{
    const int rc = sqlite3_step(stmt);
    if (rc != SQLITE_DONE && rc != SQLITE_ROW) {
        fail(QString::fromUtf8(sqlite3_sql(stmt)));
        sqlite3_reset(stmt);
        sqlite3_clear_bindings(stmt);
        return false;
    }
    // Every position is bound again before the statement's next run.
    sqlite3_reset(stmt);
    return true;
}

int RowCursor::type(int column) const
{
    return sqlite3_column_type(m_stmt, column);
}

qint64 RowCursor::integer(int column) const
{
    return sqlite3_column_int64(m_stmt, column);
}

QString RowCursor::text(int column) const
{
    return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, column)),
                             sqlite3_column_bytes(m_stmt, column));
}

int RowCursor::columnCount() const
{
    return sqlite3_column_count(m_stmt);
}

QString RowCursor::name(int column) const
{
    return QString::fromUtf8(sqlite3_column_name(m_stmt, column));
}

QVariant RowCursor::value(int column) const
{
    // SQLite types each value, not each column, so one column may give an integer in one row and
    // text in the next.
    switch (sqlite3_column_type(m_stmt, column)) {
        case SQLITE_INTEGER:
            return qint64(sqlite3_column_int64(m_stmt, column));
        case SQLITE_FLOAT:
            return sqlite3_column_double(m_stmt, column);
        case SQLITE_TEXT:
            return text(column);
        case SQLITE_BLOB:
            return QByteArray(static_cast<const char *>(sqlite3_column_blob(m_stmt, column)),
                              sqlite3_column_bytes(m_stmt, column));
        default:
            return {};
    }
}

bool SqliteConnection::runEach(const QString &sql, const QVariantList &values,
                               const std::function<bool(const RowCursor &)> &row)
{
    // The statement is shared by its text, so `row` must not run the same SQL on this connection
    // or close it: that would reset or finalize the statement under the cursor.
    sqlite3_stmt *stmt = prepared(sql);
    if (!stmt)
        return false;
    // A statement that has been stepped must be reset before it is bound again, and clearing keeps
    // a former run's values from filling a missing one.
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    if (!bind(stmt, values))
        return false;
    const RowCursor cursor(stmt);
    for (;;) {
        const int rc = sqlite3_step(stmt);
        if (rc == SQLITE_DONE)
            break;
        if (rc != SQLITE_ROW) {
            fail(sql);
            sqlite3_reset(stmt);
            return false;
        }
        if (!row(cursor)) {
            // Stopped midway, the statement still holds its read transaction; the reset ends it,
            // so later checkpoints are not held back.
            sqlite3_reset(stmt);
            return false;
        }
    }
    sqlite3_reset(stmt);
    return true;
}

bool SqliteConnection::run(const QString &sql, const QVariantList &values, QList<QueryRow> *rows)
{
    QStringList names;
    return runEach(sql, values, [&](const RowCursor &cursor) {
        if (!rows)
            return true;
        if (names.isEmpty())
            for (int c = 0; c < cursor.columnCount(); ++c) names << cursor.name(c);
        QueryRow row;
        row.reserve(names.size());
        for (int c = 0; c < names.size(); ++c) row.insert(names.at(c), cursor.value(c));
        rows->append(std::move(row));
        return true;
    });
}

std::optional<qint64> SqliteConnection::scalar(const QString &sql)
{
    QList<QueryRow> rows;
    if (!run(sql, {}, &rows) || rows.isEmpty() || rows.first().isEmpty())
        return std::nullopt;
    // NULL, or text that is no number, comes out as 0; nullopt is left for a failed run or an
    // empty answer.
    return rows.first().begin().value().toLongLong();
}

int SqliteConnection::reprepares() const
{
    // The last argument 0 leaves SQLite's counters running, so this sums up since each statement
    // was prepared and starts over after close().
    int count = 0;
    for (sqlite3_stmt *stmt : m_statements) count += sqlite3_stmt_status(stmt, SQLITE_STMTSTATUS_REPREPARE, 0);
    for (sqlite3_stmt *stmt : m_kept) count += sqlite3_stmt_status(stmt, SQLITE_STMTSTATUS_REPREPARE, 0);
    return count;
}

qint64 SqliteConnection::changes() const
{
    return m_db ? sqlite3_changes64(m_db) : 0;
}

qint64 SqliteConnection::lastInsertId() const
{
    return m_db ? sqlite3_last_insert_rowid(m_db) : 0;
}

bool SqliteConnection::autocommit() const
{
    // A closed connection has no transaction to end. SqliteJobQueue asks this after a failed
    // COMMIT to see whether a ROLLBACK is still needed.
    return !m_db || sqlite3_get_autocommit(m_db) != 0;
}
