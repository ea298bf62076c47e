#include "transfer_base/internal/db/table_column.h"

#include <QDateTime>
#include <QStringList>

#include <algorithm>

#include <optional>

namespace {

QMetaType metaOf(TableColumn::Type type)
{
    switch (type) {
        case TableColumn::Type::Integer:
            return QMetaType::fromType<qint64>();
        case TableColumn::Type::Text:
            return QMetaType::fromType<QString>();
        case TableColumn::Type::Boolean:
            return QMetaType::fromType<bool>();
        case TableColumn::Type::DateTime:
            return QMetaType::fromType<QDateTime>();
        case TableColumn::Type::Real:
            return QMetaType::fromType<double>();
    }
    return {};
}

}  // namespace

QVariant TableColumn::nullOf(Type type)
{
    return QVariant(metaOf(type));
}

qint64 TableColumn::secondsOf(const QDateTime &time)
{
    return time.toMSecsSinceEpoch() / 1000;  // C++ division truncates toward zero
}

QString TableColumn::judge(const QVariant &value) const
{
    if (value.metaType() != metaOf(type))
        return QStringLiteral("wrong type %1").arg(QString::fromLatin1(value.metaType().name()));
    const bool isNull = value.isNull() || (type == Type::DateTime && !value.toDateTime().isValid());
    if (isNull && !nullable)
        return QStringLiteral("null in a NOT NULL column");
    return {};
}

QVariant TableColumn::toSql(const QVariant &value) const
{
    if (value.isNull())
        return {};
    switch (type) {
        case Type::Boolean:
            return qint64(value.toBool() ? 1 : 0);
        case Type::DateTime: {
            const QDateTime time = value.toDateTime();
            return time.isValid() ? QVariant(secondsOf(time)) : QVariant();
        }
        default:
            return value;
    }
}

std::optional<QVariant> TableColumn::fromSql(const QVariant &stored) const
{
    if (!stored.isValid() || stored.isNull())
        return std::nullopt;
    switch (type) {
        case Type::Integer:
            return QVariant(stored.toLongLong());
        case Type::Text:
            return QVariant(stored.toString());
        case Type::Boolean:
            return QVariant(stored.toLongLong() != 0);
        case Type::DateTime:
            return QVariant(QDateTime::fromSecsSinceEpoch(stored.toLongLong(), Qt::LocalTime));
        case Type::Real:
            return QVariant(stored.toDouble());
    }
    return std::nullopt;
}

bool VerificationContext::isValid() const
{
    for (const Entry &e : m_entries)
        if (!e.problem.isEmpty())
            return false;
    return true;
}

QString VerificationContext::errorText() const
{
    QStringList problems;
    for (const Entry &e : m_entries)
        if (!e.problem.isEmpty())
            problems << e.field + QStringLiteral(": ") + e.problem;
    return QStringLiteral("invalid data: ") + problems.join(QStringLiteral("; "));
}

VerificationContext validateColumns(const QList<TableColumn> &columns, const ColumnMap &values, bool isInserting)
{
    VerificationContext context;
    for (const TableColumn &column : columns) {
        const auto it = std::find_if(values.begin(), values.end(),
                                     [&](const ColumnEntry &e) { return e.name == column.name; });
        if (it != values.end()) {
            const QString problem = column.judge(it->value);
            if (problem.isEmpty())
                context.accept(column.field);
            else
                context.refuse(column.field, problem);
        } else if (isInserting && column.name != QLatin1String("id") && !column.nullable) {
            context.missing(column.field);
        }
    }
    return context;
}

QList<std::optional<QVariant>> readColumns(const QList<TableColumn> &columns, const QHash<QString, QVariant> &row,
                                           const QString &prefix, QString *error)
{
    QList<std::optional<QVariant>> out;
    out.reserve(columns.size());
    for (const TableColumn &column : columns) {
        const QString key = prefix.isEmpty() ? column.name : prefix + QLatin1Char('.') + column.name;
        std::optional<QVariant> value = column.fromSql(row.value(key));
        if (!value && !column.nullable) {
            *error = QStringLiteral("NULL or missing value in column ") + key;
            return {};
        }
        out.append(std::move(value));
    }
    return out;
}
