/*
 * Keeps start times per group in one process-wide table and computes elapsed milliseconds from
 * them.
 */
#include "core/utils/method_timer.h"

#include <chrono>

qint64 operator-(const MethodBundle &bundle, qint64 laterMicros)
{
    // Integer division drops the remainder: from 1,000 to 3,900 microseconds is 2 ms.
    return (laterMicros - bundle.startMicros) / 1000;
}

QHash<QString, QList<MethodBundle>> &MethodTimer::map()
{
    static QHash<QString, QList<MethodBundle>> records;
    return records;
}

QList<MethodBundle> &MethodTimer::ensureItem(const QString &group)
{
    return map()[group];
}

void MethodTimer::startTimer(const QString &group, const QString &label)
{
    using namespace std::chrono;
    const qint64 now = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
    QList<MethodBundle> &records = ensureItem(group);
    // Appending at the end keeps the oldest record first, the one dropped beyond the limit.
    records.append(MethodBundle{group, label, now});
    if (records.size() > kMaxRecords)
        records.removeFirst();
}

QList<MethodBundle> MethodTimer::records(const QString &group)
{
    return map().value(group);
}
