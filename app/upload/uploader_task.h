#pragma once

#include <http/request_scope.h>

#include "upload/upload_item_vmodel.h"
#include "upload/upload_piece_entity.h"
#include "upload/upload_status.h"

#include <http/cancel_token.h>
#include <transfer_base/task_cancel_proxy.h>

#include <QCoroTask>
#include <QFuture>
#include <QMap>
#include <QObject>
#include <QPointer>

#include <deque>
#include <functional>
#include <memory>
#include <optional>

class UploadTransportHelper;

/**
 * Carries one upload row to its final file on the NAS: sends the pieces the row's piece map
 * lacks, one at a time, into "<fileName>.crash" through the transport of the moment, retries a
 * failed piece up to 3 times, compares the NAS's size and MD5 of the temporary file with the local
 * file's, renames it and reports every change to the row's view model. A rename refused because
 * the final name is taken ends done only when the file under that name is the local file (an
 * earlier rename whose answer was lost); otherwise the row fails with nameTaken, the NAS's file
 * untouched. Either way no temporary file is left. The result listener hears the
 * end exactly once per run, as an Outcome. sourceMissing (a photo-library row whose copy could not
 * be made) leaves the row to the owner: it removes the row, or calls failSourceMissing().
 */
class UploaderTask : public QObject
{
    Q_OBJECT
public:
    using Outcome = UploadTaskOutcome;
    using ResultListener = std::function<void(Outcome outcome, UploaderTask *task)>;

    static constexpr int kPieceRetries = 3;
    static constexpr int kMd5Retries = 5;
    static constexpr int kRenameRetries = 3;
    static inline const QStringList kBusyCodes = {QStringLiteral("32051"), QStringLiteral("12054")};
    // Retry intervals, given by whoever makes the task (tests shorten them).
    struct Delays
    {
        int md5RetryMs = 15000;
        int renameRetryMs = 3000;
    };

    UploaderTask(ResultListener listener, UploadTransportHelper *helper, UploadItemVModel *item, Delays delays,
                 QObject *parent = nullptr);
    // Ends the piece in flight.
    ~UploaderTask() override;

    void init(const QString &pieces, qint64 totalSize);
    QCoro::Task<> start();
    void cancel();
    // The uploader was closed: the piece in flight ends, nothing further is sent.
    void close() { m_closed = true; }

    UploadItemVModel *task() const { return m_item; }
    QString taskId() const { return m_taskId; }
    UploadStatus status() const;
    void setStatus(UploadStatus status);

    // Ends a run that reported sourceMissing as failed (localFileNotExist).
    void failSourceMissing();
    // Names never uploaded.
    static bool isRefusedName(const QString &name);
    // Where photo-library assets are copied for upload: the documents folder followed by "/.cache/".
    static QString assetCacheDirPath();

private:
    using Piece = std::shared_ptr<UploadPieceEntity>;

    void taskDispatch();
    QCoro::Task<> executePiece(Piece piece, int run);
    void pieceFinished(const Piece &piece);
    void pieceFailed(const Piece &piece, UploadError error);
    void uploadUnfinishPieces();
    // Compares the NAS's file <name> in the row's folder with the local file by size and MD5:
    // onMatch when both agree; onMismatch when the NAS answered and either differs (without one the
    // row fails with remoteFileError). Busy answers are asked again; any other failure ends the row.
    void checkFileMD5(QString name, std::function<void()> onMatch, std::function<void()> onMismatch = {});
    QCoro::Task<> isRemoteFileError(QString name, std::function<void(bool, std::optional<QString>)> callback);
    QCoro::Task<> renameFile();
    // A rename refused for a taken final name, once that file was compared: the temporary copy
    // goes, then the row ends done when the file is its own (ours), else fails with nameTaken with
    // the NAS's file untouched.
    QCoro::Task<> endTakenName(bool ours);
    // Nothing of the row is stored on the NAS any more: its piece record starts afresh.
    void discardStoredPieces();
    // Removes "<fileName>.crash"; true when the NAS said it did. A failure is only logged.
    QCoro::Task<bool> removeTempFile();
    QCoro::Task<> startChecks(int run);
    // A photo-library row whose copy in the upload cache folder is missing.
    bool isAssetNotExist();
    QCoro::Task<> getAssetFile(int run);
    // Starts hashing the local file beside the pieces, so the MD5 check after the last one has it ready.
    void startLocalMd5(const QString &path);
    void resultCallback(std::optional<UploadError> error);
    QString fileName() const;

    ResultListener m_listener;
    UploadTransportHelper *m_helper;
    QPointer<UploadItemVModel> m_item;
    QString m_taskId;
    Delays m_delays;
    bool m_cancelled = false;
    bool m_closed = false;
    TaskCancelProxy m_cancelProxy;
    QString m_localMd5;  // computed once per task object
    // The hash of m_localMd5Path started beside the pieces; taken by the MD5 check.
    QFuture<QString> m_localMd5Future;
    QString m_localMd5Path;
    int m_md5Retries = 0;
    int m_renameRetries = 0;
    // Bumped by every start and cancel: answers of an older run are dropped.
    int m_run = 0;
    std::deque<Piece> m_waiting;
    std::deque<Piece> m_inFlight;
    QMap<int, Piece> m_unsent;
    RequestScope m_work;
};
