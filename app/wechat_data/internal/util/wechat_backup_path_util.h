#pragma once

#include <QCoroTask>
#include <QString>

/**
 * Makes sure a NAS folder exists: one existence query for the whole path, and when it is missing
 * each level from the root down is looked up and, when missing, created. Any refused, timed-out
 * or lost request ends the check with false; nothing is retried.
 */
class WechatBackupPathUtil
{
public:
    static QCoro::Task<bool> checkDir(QString path);

private:
    static QCoro::Task<bool> createDirRecurve(QString path);
    static QCoro::Task<bool> createDirIfNotExist(QString path);
};
