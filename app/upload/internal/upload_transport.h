#pragma once

#include "upload/upload_piece_entity.h"
#include "upload/upload_status.h"

#include <transfer_base/db/upload_model_data.h>

#include <QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class TaskProxyBase;

// How a rename into the final name ended. finalAlreadyThere: the rename was refused and a file
// stands under the final name: this upload's own (an earlier rename whose answer was lost) or
// another. The task tells them apart by size and MD5, and removes the temporary file either way.
enum class RenameOutcome { renamed, finalAlreadyThere, failed };

// The outcome of one piece: no error means the piece is stored.
struct UploadPieceResult
{
    std::optional<UploadError> error;
    QString message;
};

/**
 * One way to the NAS for uploads: sends a piece into "<fileName>.crash" in the row's remotePath,
 * gives the file its final name, and checks whether a file exists. Failures come back as values;
 * no operation throws.
 */
class UploadTransport
{
public:
    using Progress = std::function<void(qint64 sent, qint64 total)>;

    virtual ~UploadTransport() = default;
    // Sets piece->sent when the bytes were accepted.
    virtual QCoro::Task<UploadPieceResult> upload(QString taskId, Progress progress, QString localPath,
                                                  std::shared_ptr<UploadPieceEntity> piece,
                                                  std::shared_ptr<TaskProxyBase> proxy, UploadModelData row) = 0;
    virtual QCoro::Task<RenameOutcome> renameRemoteFile(UploadModelData row) = 0;
    virtual QCoro::Task<bool> fileExist(QString directory, QString fileName) = 0;

    static QString tempName(const QString &fileName) { return fileName + QStringLiteral(".crash"); }
};
