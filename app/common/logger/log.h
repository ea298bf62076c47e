#pragma once

#include <QCoroTask>
#include <QFileInfo>
#include <QList>
#include <QString>
#include <QVariant>

/**
 * The module's one logger. A line carries a tag naming its area and one of three levels; lines go
 * to files under the documents folder's "NasLog" and, inside the demo host, to the console.
 * The calls return at once and never fail toward the caller.
 */
class Log
{
public:
    static Log &shared();

    // A text message is tagged "【tag】 >>> message"; any other message is written as its own text.
    void info(const QString &tag, const QVariant &message, const QString &error = {}, const QString &stackTrace = {});
    void warning(const QString &tag, const QVariant &message, const QString &error = {}, const QString &stackTrace = {});
    void severe(const QString &tag, const QVariant &message);

    // The log files of the last three days.
    QCoro::Task<QList<QFileInfo>> exportLog();

private:
    Log();
};
