#pragma once

#include "transfer_base/internal/db/table_column.h"

#include <QDateTime>
#include <QString>

#include <optional>
#include <type_traits>

// Text forms of the column types, as rows and companions print them.
namespace dbtext {
inline QString of(qint64 v)
{
    return QString::number(v);
}
inline QString of(const QString &v)
{
    return v;
}
inline QString of(bool v)
{
    return v ? QStringLiteral("true") : QStringLiteral("false");
}
// Local "yyyy-MM-dd HH:mm:ss.zzz"; a UTC time carries a trailing "Z".
inline QString of(const QDateTime &v)
{
    if (!v.isValid())
        return QStringLiteral("null");
    return v.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")) +
           (v.timeSpec() == Qt::UTC ? QStringLiteral("Z") : QString());
}
template <typename T>
QString of(const std::optional<T> &v)
{
    return v ? of(*v) : QStringLiteral("null");
}
}  // namespace dbtext

// Date-times are equal when the instant and the kind (local or UTC) agree.
inline bool sameDateTime(const QDateTime &a, const QDateTime &b)
{
    return a == b && a.timeSpec() == b.timeSpec();
}
inline bool sameDateTime(const std::optional<QDateTime> &a, const std::optional<QDateTime> &b)
{
    if (!a || !b)
        return !a && !b;
    return sameDateTime(*a, *b);
}

/**
 * One column of an insert or update form: either absent (the statement leaves the column out) or
 * present with a value, which for a nullable column may itself be null (std::optional).
 */
template <typename T>
class ColumnValue
{
public:
    ColumnValue() = default;
    template <typename U,
              typename = std::enable_if_t<std::is_convertible_v<U, T> && !std::is_same_v<std::decay_t<U>, ColumnValue>>>
    ColumnValue(U &&value) : m_present(true), m_value(std::forward<U>(value))
    {
    }
    static ColumnValue absent() { return {}; }

    bool present() const { return m_present; }
    const T &value() const { return m_value; }

    QString toString() const
    {
        return m_present ? QStringLiteral("Value(") + dbtext::of(m_value) + QLatin1Char(')')
                         : QStringLiteral("Value.absent()");
    }

private:
    bool m_present = false;
    T m_value{};
};

// A column name from a literal, without copying it: rows are written by the thousand.
template <qsizetype N>
QString columnName(const char16_t (&name)[N])
{
    return QString::fromRawData(reinterpret_cast<const QChar *>(name), N - 1);
}

// The column type that holds values of T (a nullable column's value is std::optional).
template <typename T>
struct ColumnTypeOf;
template <>
struct ColumnTypeOf<qint64>
{
    static constexpr TableColumn::Type value = TableColumn::Type::Integer;
};
template <>
struct ColumnTypeOf<QString>
{
    static constexpr TableColumn::Type value = TableColumn::Type::Text;
};
template <>
struct ColumnTypeOf<bool>
{
    static constexpr TableColumn::Type value = TableColumn::Type::Boolean;
};
template <>
struct ColumnTypeOf<QDateTime>
{
    static constexpr TableColumn::Type value = TableColumn::Type::DateTime;
};
template <>
struct ColumnTypeOf<double>
{
    static constexpr TableColumn::Type value = TableColumn::Type::Real;
};
template <typename T>
struct ColumnTypeOf<std::optional<T>> : ColumnTypeOf<T>
{
};

// Appends a column a companion carries; an absent one is left out of the write. A nullable
// column's none is the null of its type.
template <typename T, qsizetype N>
void putPresent(ColumnMap &map, const char16_t (&name)[N], const ColumnValue<T> &v)
{
    if (!v.present())
        return;
    if constexpr (requires { v.value().has_value(); })
        map.append({columnName(name), v.value() ? QVariant::fromValue(*v.value())
                                                : TableColumn::nullOf(ColumnTypeOf<T>::value)});
    else
        map.append({columnName(name), QVariant::fromValue(v.value())});
}
