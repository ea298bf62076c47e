/*
 * Checks a NAS folder with one query and falls back to building it level by level from the root.
 * The calls run strictly one after another, since a folder can only be made once its parent is
 * there, and the first false ends the whole chain.
 */
#include "wechat_data/internal/util/wechat_backup_path_util.h"

#include <core/logger/log.h>
#include <http/cancel_token.h>
#include <protocol/http/file_http_client.h>

namespace {
const QString kWechatPathUtilTag = QStringLiteral("wechatBackup");
}

// Passing a QPointer on matters because the requests suspend: a raw pointer kept across a wait
// could dangle, while this one turns null when the token is destroyed.
QCoro::Task<bool> WechatBackupPathUtil::checkDir(std::shared_ptr<FileHttpClient> files, QString path,
                                                 CancelToken *token)
{
    // Not a coroutine itself: the token is held weakly from here on.
    return checkDirWith(std::move(files), std::move(path), QPointer<CancelToken>(token));
}

QCoro::Task<bool> WechatBackupPathUtil::checkDirWith(std::shared_ptr<FileHttpClient> files, QString path,
                                                     QPointer<CancelToken> token)
{
    const DirExistResponse answer = co_await files->isDirExist(path, token.data());
    if (!answer.success()) {
        Log::shared().severe(kWechatPathUtilTag,
                             QStringLiteral("check dir: ") + path + QStringLiteral("  exist failed"));
        co_return false;
    }
    // A successful answer without data counts as a missing folder and leads to creation.
    if (answer.data.value_or(false))
        co_return true;
    co_return co_await createDirRecurve(files, path, token);
}

QCoro::Task<bool> WechatBackupPathUtil::createDirRecurve(std::shared_ptr<FileHttpClient> files, QString path,
                                                         QPointer<CancelToken> token)
{
    const QStringList pieces = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // An empty path, or one made only of slashes, has no level to create and gives false.
    if (pieces.isEmpty())
        co_return false;
    QString prefix = QStringLiteral("/");
    for (const QString &piece : pieces) {
        // The root already ends in a slash, so "/a/b" is visited as "/a" and then "/a/b", without
        // a doubled slash.
        if (!prefix.endsWith(QLatin1Char('/')))
            prefix += QLatin1Char('/');
        prefix += piece;
        const bool made = co_await createDirIfNotExist(files, prefix, token);
        // Levels created before the failure stay on the NAS; a later check finds them and goes on
        // from there.
        if (!made)
            co_return false;
    }
    co_return true;
}

QCoro::Task<bool> WechatBackupPathUtil::createDirIfNotExist(std::shared_ptr<FileHttpClient> files, QString path,
                                                            QPointer<CancelToken> token)
{
    const DirExistResponse exists = co_await files->isDirExist(path, token.data());
    // A failed query is not read as "missing", so nothing is created on an unknown state.
    if (!exists.success())
        co_return false;
    if (exists.data.value_or(false))
        co_return true;
    const NasVoidResponse created = co_await files->createDir(path, token.data());
    if (created.success()) {
        Log::shared().info(kWechatPathUtilTag, QStringLiteral("create dir : ") + path + QStringLiteral(" success"));
        co_return true;
    }
    Log::shared().severe(kWechatPathUtilTag, QStringLiteral("create dir: ") + path + QStringLiteral(" failed"));
    co_return false;
}
