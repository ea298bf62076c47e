/*
 * Binds one fixed set of connection settings to a shared SMB client and forwards calls to it.
 * Connecting and disconnecting are awaited here, logged and reduced to a bool; the file and
 * transfer calls hand back the client's own task, so their callers must inspect the result
 * themselves. The client is held by reference and has to outlive this object.
 */
#include "core/smb/smb_connect_manager.h"

#include "core/internal/dunmora/dunmora.h"
#include "core/logger/log.h"

namespace {
const QString kSmbConnectManagerTag = QStringLiteral("samba");
}

SMBConnectManager::SMBConnectManager(Dunmora &client, SMBConnectConf conf) : m_client(client), m_conf(std::move(conf))
{
}

// Two kinds of failure become false: the call did not get through, or it did and the response says
// no success. The log lines name the host and user but leave out the password.
QCoro::Task<bool> SMBConnectManager::connect()
{
    // Host and user are copied into the coroutine before the await, so the log lines after it do
    // not read the manager again.
    const QString host = this->host();
    const QString user = username();
    const SmbCallResult result = co_await m_client.connect(host, user, pwd(), sharename());
    if (!result.isOk()) {
        Log::shared().severe(kSmbConnectManagerTag, QStringLiteral("smb connect with error : ") + result.channelError +
                                                        QStringLiteral(", host : ") + host +
                                                        QStringLiteral(" , userName : ") + user);
        co_return false;
    }
    // The response is dereferenced only past the isOk() check; the branch above uses channelError
    // instead.
    Log::shared().info(kSmbConnectManagerTag,
                       QStringLiteral("smb connect : ") +
                           (result.response->success ? QStringLiteral("success") : QStringLiteral("failed")) +
                           QStringLiteral(" , host : ") + host + QStringLiteral(", userName : ") + user);
    co_return result.response->success;
}

// Works like connect: false stands both for a failed call and for a response without success. The
// permanent flag goes to the client unchanged.
QCoro::Task<bool> SMBConnectManager::disconnect(bool permanent)
{
    const QString host = this->host();
    const SmbCallResult result = co_await m_client.disconnect(host, permanent);
    if (!result.isOk()) {
        Log::shared().severe(kSmbConnectManagerTag, QStringLiteral("smb disconnect with error : ") +
                                                        result.channelError + QStringLiteral(" , host : ") + host);
        co_return false;
    }
    Log::shared().info(kSmbConnectManagerTag,
                       QStringLiteral("smb disconnect : ") +
                           (result.response->success ? QStringLiteral("success") : QStringLiteral("failed")) +
                           QStringLiteral(" , host : ") + host);
    co_return result.response->success;
}

QCoro::Task<SmbCallResult> SMBConnectManager::checkFileExistForPath(QString path)
{
    return m_client.checkFileExistForPath(std::move(path));
}

QCoro::Task<SmbCallResult> SMBConnectManager::changeFileName(QString sourcePath, QString targetPath)
{
    return m_client.changeFileName(std::move(sourcePath), std::move(targetPath));
}

// Offset and size are passed on unchecked. The strings and the callback are moved, as this
// function does not need them after the call.
QCoro::Task<SmbCallResult> SMBConnectManager::startUploadTaskForPath(QString taskId, QString nasFilePath, QString path,
                                                                     qint64 offset, qint64 size,
                                                                     std::function<void(qint64, qint64)> onProgress)
{
    return m_client.startUploadTaskForPath(std::move(taskId), std::move(nasFilePath), std::move(path), offset, size,
                                           std::move(onProgress));
}

QCoro::Task<SmbCallResult> SMBConnectManager::startDownloadTask(QString taskId, QString nasFilePath, QString path,
                                                                qint64 offset, qint64 size,
                                                                std::function<void(qint64, qint64)> onProgress)
{
    return m_client.startDownloadTask(std::move(taskId), std::move(nasFilePath), std::move(path), offset, size,
                                      std::move(onProgress));
}

QCoro::Task<SmbCallResult> SMBConnectManager::cancelTask(TaskCategory category, QString taskId)
{
    // Must agree with the numbers of TaskCategory: download goes out as 0, upload as 1.
    return m_client.cancelTask(category == TaskCategory::download ? 0 : 1, std::move(taskId));
}
