#pragma once

#include "upload/internal/upload_transport.h"

#include <QHash>

#include <memory>

class FileHttpClient;

/**
 * Uploads through the transfer server: each piece is one multipart POST to
 * "/nasforward/file/upload" with the row's upload token; rename and existence go through the NAS
 * file protocol. A row's token is fetched once and kept until the server calls it expired (1009).
 */
class UploadTransportHttp : public UploadTransport
{
public:
    // files: the user's NAS requests, held by the checks under way.
    explicit UploadTransportHttp(std::shared_ptr<FileHttpClient> files) : m_files(std::move(files)) {}

    QCoro::Task<UploadPieceResult> upload(QString taskId, Progress progress, QString localPath,
                                          std::shared_ptr<UploadPieceEntity> piece,
                                          std::shared_ptr<TaskProxyBase> proxy, UploadModelData row) override;
    QCoro::Task<RenameOutcome> renameRemoteFile(UploadModelData row) override;
    QCoro::Task<bool> fileExist(QString directory, QString fileName) override;

    // The cached token of the row, or a new one ("" when the server gave none).
    QCoro::Task<QString> getUploadToken(UploadModelData row);

private:
    static QCoro::Task<bool> existsOnNas(std::shared_ptr<FileHttpClient> files, QString directory, QString fileName);

    std::shared_ptr<FileHttpClient> m_files;

    // Shared with the coroutines in flight: a piece may still answer after its uploader (and
    // with it this transport) was dropped.
    std::shared_ptr<QHash<qint64, QString>> m_tokens = std::make_shared<QHash<qint64, QString>>();
};
