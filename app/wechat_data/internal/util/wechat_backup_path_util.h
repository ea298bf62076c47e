#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QString>

class CancelToken;

/**
 * Makes sure a NAS folder exists: one existence query for the whole path, and when it is missing
 * each level from the root down is looked up and, when missing, created. Any refused, timed-out
 * or lost request ends the check with false; nothing is retried. Every request carries `token`.
 */
class WechatBackupPathUtil
{
public:
    static QCoro::Task<bool> checkDir(QString path, CancelToken *token = nullptr);

private:
    static QCoro::Task<bool> checkDirWith(QString path, QPointer<CancelToken> token);
    static QCoro::Task<bool> createDirRecurve(QString path, QPointer<CancelToken> token);
    static QCoro::Task<bool> createDirIfNotExist(QString path, QPointer<CancelToken> token);
};
