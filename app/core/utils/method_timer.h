#pragma once

#include <QHash>
#include <QList>
#include <QString>

// One timing record: a group, a label and when it started (microseconds since the epoch).
struct MethodBundle
{
    QString group;
    QString label;
    qint64 startMicros = 0;
};

// Whole milliseconds from the record's start to a later time (microseconds since the epoch).
qint64 operator-(const MethodBundle &bundle, qint64 laterMicros);

// Render-timing records by group, kept for the life of the process: the newest kMaxRecords of each
// group, so that a page opened all day long does not grow the heap with every open.
class MethodTimer
{
public:
    static constexpr int kMaxRecords = 100;

    static void startTimer(const QString &group, const QString &label);
    static QList<MethodBundle> records(const QString &group);

private:
    static QList<MethodBundle> &ensureItem(const QString &group);
    static QHash<QString, QList<MethodBundle>> &map();
};
