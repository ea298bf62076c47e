#pragma once

#include "transfer_base/internal/db/column_value.h"
#include "transfer_base/internal/db/table_column.h"

#include <QDateTime>

/**
 * A row's date-time: either the whole seconds a table row was read back with, turned into local
 * time only when asked (finding the zone costs a stat of its file each time, which a window of
 * rows would pay once per row for times it mostly never shows), or the date-time code gave it,
 * kept as given.
 */
class StoredTime
{
public:
    StoredTime() = default;
    StoredTime(const QDateTime &time) : m_time(time) {}  // NOLINT(google-explicit-constructor)

    static StoredTime fromStoredSeconds(qint64 seconds)
    {
        StoredTime t;
        t.m_seconds = seconds;
        t.m_stored = true;
        return t;
    }

    QDateTime toDateTime() const { return m_stored ? TableColumn::localTimeOf(m_seconds) : m_time; }
    operator QDateTime() const { return toDateTime(); }  // NOLINT(google-explicit-constructor)

    bool isValid() const { return m_stored || m_time.isValid(); }
    qint64 toSecsSinceEpoch() const { return m_stored ? m_seconds : m_time.toSecsSinceEpoch(); }
    qint64 toMSecsSinceEpoch() const { return m_stored ? m_seconds * 1000 : m_time.toMSecsSinceEpoch(); }

    // The instant and the kind (local or UTC) agree, as for the date-times themselves.
    bool same(const StoredTime &o) const
    {
        if (m_stored && o.m_stored)
            return m_seconds == o.m_seconds;
        return sameDateTime(toDateTime(), o.toDateTime());
    }

private:
    QDateTime m_time;
    qint64 m_seconds = 0;
    bool m_stored = false;
};

inline bool sameDateTime(const std::optional<StoredTime> &a, const std::optional<StoredTime> &b)
{
    if (!a || !b)
        return !a && !b;
    return a->same(*b);
}
