/*
 * Sends file pieces to a NAS share through the SMB connection manager, then gives the finished
 * remote file its final name. Pieces are written to one temporary name at their own offsets, and
 * the later rename moves that name to the row's real file name. If the rename is refused, the code
 * looks for the final name, so the caller can tell a name already taken from a plain failure. Each
 * operation works from a copy of the manager source and turns a missing manager into a failed
 * result.
 */
#include "upload/internal/upload_transport_samba.h"

#include <core/logger/log.h>
#include <core/smb/smb_connect_manager.h>
#include <http/cancel_token.h>
#include <transfer_base/task_cancel_proxy.h>

namespace {
const QString kSamba = QStringLiteral("samba");
}

// Joins with exactly one slash at the seam in the usual cases: "/a" and "/b" give "/a/b", "/a/"
// and "b" give the same, and an empty directory gives "/b". Only one leading slash is taken from
// the name.
QString UploadTransportSamba::composeFilepath(const QString &directory, const QString &name)
{
    QString path = directory;
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    return path + (name.startsWith(QLatin1Char('/')) ? name.mid(1) : name);
}

QCoro::Task<UploadPieceResult> UploadTransportSamba::upload(QString taskId, Progress progress, QString localPath,
                                                            std::shared_ptr<UploadPieceEntity> piece,
                                                            std::shared_ptr<TaskProxyBase> proxy, UploadModelData row)
{
    const QString name = row.fileName;
    Log::shared().info(kSamba, QStringLiteral("%1 开始执行上传片段 %2").arg(name).arg(piece->index));
    const ManagerSource source = m_source;
    // Another kind of proxy gets no cancel hook. The lambda holds copies and no this, so it can
    // still run after the transport is gone. The index serves the log alone: the cancel goes out
    // by task id.
    if (auto *smbProxy = dynamic_cast<SMBTaskProxy *>(proxy.get())) {
        const int index = piece->index;
        smbProxy->cancelCallback = [source, taskId, name, index](const QString &reason) {
            Log::shared().info(kSamba, QStringLiteral("%1 取消上传片段 %2 原因：%3").arg(name).arg(index).arg(reason));
            // The manager the piece started on may be gone by now; the task id is the plug-in's.
            if (SMBConnectManager *manager = source ? source() : nullptr)
                unownedStart(manager->cancelTask(TaskCategory::upload, taskId));
        };
    }
    const QString remote = composeFilepath(row.remotePath, tempName(name));
    // The end is exclusive: a piece from 100 to 250 sends 150 bytes, written at offset 100.
    const qint64 offset = piece->start;
    const qint64 size = piece->end - piece->start;
    Log::shared().info(kSamba, QStringLiteral("%1 上传片段数据 偏移:%2, 大小:%3, 远端地址: %4 本地地址: %5")
                                   .arg(name)
                                   .arg(offset)
                                   .arg(size)
                                   .arg(remote, localPath));
    // Stays empty when there is no manager, which falls through the checks below to
    // UploadError::other.
    std::optional<NasSmbResponse> answer;
    if (SMBConnectManager *manager = source ? source() : nullptr) {
        QCoro::Task<SmbCallResult> sending =
            manager->startUploadTaskForPath(taskId, remote, localPath, offset, size, progress);
        const SmbCallResult result = co_await std::move(sending);
        answer = result.response;
    }
    Log::shared().info(
        kSamba, QStringLiteral("%1 接受片段数据 %2").arg(name, answer ? answer->toString() : QStringLiteral("null")));
    if (answer && answer->success) {
        // The piece is shared with the caller, which sees the mark on its own object. It is set on
        // success only, so a failed piece still counts as unsent.
        piece->sent = true;
        co_return UploadPieceResult{std::nullopt, QStringLiteral("上传成功")};
    }
    // An empty optional equals none of the codes below, so an answer without a code also ends as
    // UploadError::other.
    const std::optional<SmbResponseError> error = answer ? answer->error : std::nullopt;
    if (error == SmbResponseError::noDiskSpace) {
        Log::shared().warning(kSamba, QStringLiteral("磁盘空间不足"));
        co_return UploadPieceResult{UploadError::noDiskSpace, QStringLiteral("磁盘空间不足")};
    }
    if (error == SmbResponseError::remoteDirNotExist) {
        Log::shared().warning(kSamba, QStringLiteral("远端地址不存在"));
        co_return UploadPieceResult{UploadError::remoteDirNotExist, QStringLiteral("上传失败")};
    }
    if (error == SmbResponseError::cancelled)
        co_return UploadPieceResult{UploadError::cancelled, QStringLiteral("上传失败")};
    co_return UploadPieceResult{UploadError::other, QStringLiteral("上传失败")};
}

QCoro::Task<RenameOutcome> UploadTransportSamba::renameRemoteFile(UploadModelData row)
{
    const ManagerSource source = m_source;
    const QString from = composeFilepath(row.remotePath, tempName(row.fileName));
    const QString target = composeFilepath(row.remotePath, row.fileName);
    Log::shared().info(kSamba, QStringLiteral("重命名远端文件%1 成 %2").arg(from, target));
    SMBConnectManager *manager = source ? source() : nullptr;
    if (!manager)
        co_return RenameOutcome::failed;
    QCoro::Task<SmbCallResult> renaming = manager->changeFileName(from, target);
    const SmbCallResult result = co_await std::move(renaming);
    if (result.succeeded())
        co_return RenameOutcome::renamed;
    // Without an error from the server there is no sign that the name was refused, so the final
    // name is not looked up.
    if (!result.response || !result.response->error)
        co_return RenameOutcome::failed;
    Log::shared().warning(kSamba, QStringLiteral("%1 重命名失败 %2").arg(row.fileName, result.response->toString()));
    // Taken: the task compares that file with the local one before it calls the upload done.
    if (co_await fileExistWith(source, row.remotePath, row.fileName)) {
        Log::shared().info(kSamba, row.fileName + QStringLiteral(" 重命名失败，文件名已存在"));
        co_return RenameOutcome::finalAlreadyThere;
    }
    Log::shared().warning(kSamba, row.fileName + QStringLiteral(" 重命名失败，文件名依然不存在"));
    co_return RenameOutcome::failed;
}

QCoro::Task<bool> UploadTransportSamba::fileExist(QString directory, QString fileName)
{
    // Not a coroutine itself: the source is copied out of the member before anything can wait, and
    // the static function works on that copy.
    return fileExistWith(m_source, std::move(directory), std::move(fileName));
}

// False means "not there" as well as "could not be asked" (no manager, failed call, answer without
// data).
QCoro::Task<bool> UploadTransportSamba::fileExistWith(ManagerSource source, QString directory, QString fileName)
{
    const QString path = composeFilepath(directory, fileName);
    Log::shared().info(kSamba, QStringLiteral("检查远端文件%1是否存在").arg(path));
    SMBConnectManager *manager = source ? source() : nullptr;
    if (!manager)
        co_return false;
    QCoro::Task<SmbCallResult> asking = manager->checkFileExistForPath(path);
    const SmbCallResult result = co_await std::move(asking);
    if (!result.succeeded() || !result.response->data)
        co_return false;
    // An error next to usable data is only logged; the answer is still read from the data.
    if (result.response->error)
        Log::shared().warning(kSamba,
                              QStringLiteral("检查远端文件%1是否存在失败 %2").arg(path, result.response->toString()));
    co_return result.response->data->value(QStringLiteral("exist")).toBool();
}
