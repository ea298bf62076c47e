#pragma once

#include <QString>

#include <optional>

// Building blocks of the total orders the lists sort with: every rule answers consistently for
// any pair, so sorting never meets a contradiction (an absent value is never "equal to all").
namespace total_order {

// Present values before absent ones; present values by `cmp`.
template <typename T, typename Cmp>
int compareOptional(const std::optional<T> &a, const std::optional<T> &b, Cmp cmp)
{
    if (a && b)
        return cmp(*a, *b);
    if (a)
        return -1;
    if (b)
        return 1;
    return 0;
}

inline int ascending(qint64 a, qint64 b)
{
    return a < b ? -1 : (a > b ? 1 : 0);
}

inline int descending(qint64 a, qint64 b)
{
    return ascending(b, a);
}

// Shorter text first, then by UTF-16 code units.
inline int byLengthThenCodeUnits(const QString &a, const QString &b)
{
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    const int c = QString::compare(a, b, Qt::CaseSensitive);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

inline int text(const std::optional<QString> &a, const std::optional<QString> &b)
{
    return compareOptional(a, b, byLengthThenCodeUnits);
}

}  // namespace total_order
