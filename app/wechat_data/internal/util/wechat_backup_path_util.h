#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QString>

#include <memory>

class CancelToken;
class FileHttpClient;

/**
 * Makes sure a NAS folder exists: one existence query for the whole path, and when it is missing
 * each level from the root down is looked up and, when missing, created. Any refused, timed-out
 * or lost request ends the check with false; nothing is retried. Every request goes through
 * `files` (held until the check ends) and carries `token`.
 */
class WechatBackupPathUtil
{
public:
    static QCoro::Task<bool> checkDir(std::shared_ptr<FileHttpClient> files, QString path,
                                      CancelToken *token = nullptr);

private:
    static QCoro::Task<bool> checkDirWith(std::shared_ptr<FileHttpClient> files, QString path,
                                          QPointer<CancelToken> token);
    static QCoro::Task<bool> createDirRecurve(std::shared_ptr<FileHttpClient> files, QString path,
                                              QPointer<CancelToken> token);
    static QCoro::Task<bool> createDirIfNotExist(std::shared_ptr<FileHttpClient> files, QString path,
                                                 QPointer<CancelToken> token);
};
