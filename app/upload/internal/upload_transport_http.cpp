#include "upload/internal/upload_transport_http.h"

#include <account/auth_manager.h>
#include <core/logger/log.h>
#include <http/cancel_token.h>
#include <http/file/file_property.h>
#include <http/http_client.h>
#include <protocol/http/file_http_client.h>
#include <transfer_base/task_cancel_proxy.h>

#include <kit/path_join.h>

#include <QFileInfo>
#include <QPointer>

namespace {
const QString kHttp = QStringLiteral("http");
const QString kUpload = QStringLiteral("upload");
constexpr int kTokenExpired = 1009;
}  // namespace

QCoro::Task<QString> UploadTransportHttp::getUploadToken(UploadModelData row)
{
    const std::shared_ptr<QHash<qint64, QString>> tokens = m_tokens;
    const QString cached = tokens->value(row.id);
    if (!cached.isEmpty())
        co_return cached;
    const QString path = kit::joinPath(row.remotePath, row.fileName);
    // The token of the user the row's client was made for.
    LoginState *login = m_files ? m_files->login() : nullptr;
    const std::optional<QString> token = co_await AuthManager::getFileOperationToken(path, 0, login);
    const QString value = token.value_or(QString());
    if (!value.isEmpty())
        tokens->insert(row.id, value);
    co_return value;
}

QCoro::Task<UploadPieceResult> UploadTransportHttp::upload(QString taskId, Progress progress, QString localPath,
                                                           std::shared_ptr<UploadPieceEntity> piece,
                                                           std::shared_ptr<TaskProxyBase> proxy, UploadModelData row)
{
    Q_UNUSED(taskId);
    Q_UNUSED(progress);
    // A paused or stopped task cancels its piece through the proxy's token, which it owns.
    const auto *httpProxy = dynamic_cast<const HttpTaskProxy *>(proxy.get());
    const QPointer<CancelToken> cancelToken = httpProxy ? httpProxy->cancelToken() : nullptr;
    const QString name = row.fileName;
    const std::shared_ptr<QHash<qint64, QString>> tokens = m_tokens;
    const QString token = co_await getUploadToken(row);
    // The task went while the token was fetched, and its cancel token with it.
    if (httpProxy && !cancelToken)
        co_return UploadPieceResult{UploadError::cancelled, QStringLiteral("请求取消")};
    if (token.isEmpty()) {
        Log::shared().warning(kHttp, name + QStringLiteral(" 没有获得上传 token"));
        co_return UploadPieceResult{UploadError::tokenNull, QStringLiteral("没有获得上传token")};
    }
    const qint64 start = piece->start;
    const qint64 size = qMax<qint64>(0, qMin(piece->end, QFileInfo(localPath).size()) - start);
    const QString address = FileProperty::getFileHttpUploadURL(token);
    const QString crashName = tempName(name);
    const QString directory = row.remotePath;
    auto builder = [crashName, directory, start](const MultipartFile &part) -> std::optional<FormData> {
        FormData form;
        form.add(QStringLiteral("fileName"), crashName)
            .add(QStringLiteral("directory"), directory)
            .add(QStringLiteral("offset"), start)
            .addFile(QStringLiteral("content"), part);
        return form;
    };
    // The request starts first and the line is logged while its bytes travel: between one piece's
    // answer and the next request the NAS waits for us.
    // The bytes go with the same user's token as the upload token was asked with.
    HttpClient transfer = HttpClient::transfer().forLogin(m_files ? m_files->login() : nullptr);
    QCoro::Task<HttpResponse> sending =
        transfer.upload(builder, name, localPath, size, start, address, cancelToken.data());
    // Log masks the token in the address.
    Log::shared().info(kHttp, QStringLiteral("%1 开始上传 远端路径：%2 本地路径：%3 偏移量：%4, 大小：%5")
                                  .arg(name, address, localPath)
                                  .arg(start)
                                  .arg(size));
    const HttpResponse answer = co_await std::move(sending);
    if (answer.isSuccess()) {
        piece->sent = true;
        switch (FileProperty::uploadAnswerOf(answer.dataMap())) {
            case FileProperty::UploadAnswer::stored:
                co_return UploadPieceResult{std::nullopt, QStringLiteral("上传成功")};
            case FileProperty::UploadAnswer::deviceFull:
                co_return UploadPieceResult{UploadError::noDiskSpace, QStringLiteral("空间不足")};
            case FileProperty::UploadAnswer::refused:
                break;
        }
    } else if (answer.code == kTokenExpired) {
        Log::shared().warning(kHttp, name + QStringLiteral(" 上传 token 已过期，需要重新获取"));
        tokens->remove(row.id);
        co_return UploadPieceResult{UploadError::tokenNull, QStringLiteral("上传 token 过期")};
    }
    Log::shared().warning(
        kHttp, QStringLiteral("%1 上传失败， 错误信息:%2 远端路径：%3").arg(name, answer.toString(), address));
    co_return UploadPieceResult{UploadError::other, QStringLiteral("上传失败")};
}

QCoro::Task<RenameOutcome> UploadTransportHttp::renameRemoteFile(UploadModelData row)
{
    const QString temp = tempName(row.fileName);
    // Held by the frame: the transport may go while the NAS answers.
    const std::shared_ptr<FileHttpClient> files = m_files;
    const auto answer = co_await files->renameFile(row.remotePath, temp, row.fileName);
    if (answer.errorCode.value_or(QString()) == QLatin1String("0"))
        co_return RenameOutcome::renamed;
    Log::shared().warning(kUpload, row.fileName + QStringLiteral(" 重命名失败"));
    // Taken: the task compares that file with the local one before it calls the upload done.
    if (co_await existsOnNas(files, row.remotePath, row.fileName)) {
        Log::shared().info(kUpload, row.fileName + QStringLiteral(" 重命名失败，文件名已存在"));
        co_return RenameOutcome::finalAlreadyThere;
    }
    Log::shared().warning(kUpload, row.fileName + QStringLiteral(" 重命名失败，文件名依然不存在"));
    co_return RenameOutcome::failed;
}

QCoro::Task<bool> UploadTransportHttp::fileExist(QString directory, QString fileName)
{
    return existsOnNas(m_files, std::move(directory), std::move(fileName));
}

QCoro::Task<bool> UploadTransportHttp::existsOnNas(std::shared_ptr<FileHttpClient> files, QString directory,
                                                   QString fileName)
{
    const auto answer = co_await files->isFileExist(directory, fileName);
    const bool exists = answer.errorCode.value_or(QString()) == QLatin1String("0") && answer.data.value_or(false);
    Log::shared().warning(
        kUpload,
        QStringLiteral("检查 %1 是否存在 %2").arg(fileName, exists ? QStringLiteral("true") : QStringLiteral("false")));
    co_return exists;
}
