#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QVariant>

#include <optional>

// One result row: column name (as the statement names it) to value; SQL NULL is an invalid QVariant.
using QueryRow = QHash<QString, QVariant>;

// One column in the typed form rows and companions hand to the SQLite layer (see TableColumn).
struct ColumnEntry
{
    QString name;
    QVariant value;  // typed; a null of the column's type for SQL NULL
};
using ColumnMap = QList<ColumnEntry>;

/**
 * Describes one column of a transfer table: its name, the row field it maps to, its type and
 * nullability, and its definition as created. Judges typed values before they are written and
 * converts them to what SQLite stores (date-times as whole seconds, booleans as 0 or 1).
 */
class TableColumn
{
public:
    enum class Type { Integer, Text, Boolean, DateTime, Real };

    QString name;
    QString field;
    Type type = Type::Integer;
    bool nullable = false;
    QString definition;  // "INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT", ...

    // Empty when the value fits the column; otherwise why it does not.
    QString judge(const QVariant &value) const;
    QVariant toSql(const QVariant &value) const;
    // A stored value back in the column's type; nullopt for a NULL.
    std::optional<QVariant> fromSql(const QVariant &stored) const;

    // Whole seconds since the epoch, the fraction truncated toward zero.
    static qint64 secondsOf(const QDateTime &time);
    // A stored date-time (whole seconds since the epoch) as the local time it is read back as.
    static QDateTime localTimeOf(qint64 seconds);

    // While one lives on a thread, local date-times converted there that lie near one another
    // share the UTC offset found for the first of them, instead of each asking the C library,
    // which looks at the zone file on every call. A batch of statements is written as of one
    // moment; the zone is looked at again by the next one.
    class LocalZoneBatch
    {
    public:
        LocalZoneBatch();
        ~LocalZoneBatch();
        LocalZoneBatch(const LocalZoneBatch &) = delete;
        LocalZoneBatch &operator=(const LocalZoneBatch &) = delete;
    };

    static QVariant nullOf(Type type);
};

// The outcome of validating one insert or update: a verdict per column that was judged.
class VerificationContext
{
public:
    struct Entry
    {
        QString field;
        QString problem;  // empty: accepted
    };

    void accept(const QString &field) { m_entries.append({field, {}}); }
    void refuse(const QString &field, const QString &why) { m_entries.append({field, why}); }
    void missing(const QString &field) { m_entries.append({field, QStringLiteral("missing")}); }

    bool isValid() const;
    // Names each offending field with its problem: "invalid data: category: missing".
    QString errorText() const;
    const QList<Entry> &entries() const { return m_entries; }

private:
    QList<Entry> m_entries;
};

// Judges each present column in column order; when inserting, a required column that is not
// present is missing ("id" and nullable columns never are).
VerificationContext validateColumns(const QList<TableColumn> &columns, const ColumnMap &values, bool isInserting);

// Reads a result row's columns (under "prefix." when a prefix is given) into typed values in
// column order; a NULL or missing NOT NULL column is an error (*error set, empty list returned).
QList<std::optional<QVariant>> readColumns(const QList<TableColumn> &columns, const QHash<QString, QVariant> &row,
                                           const QString &prefix, QString *error);
