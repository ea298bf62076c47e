#include "upload/uploader_task.h"

#include "upload/internal/upload_transport.h"
#include "upload/internal/upload_transport_helper.h"
#include "upload/upload_item_vmodel.h"

#include <core/logger/log.h>
#include <core/utils/string_util.h>
#include <http/cancel_token.h>
#include <platform/app_paths.h>
#include <platform/photo_library.h>
#include <protocol/http/file_http_client.h>

#include <QCoroFuture>
#include <QDateTime>
#include <QFileInfo>
#include <QPromise>
#include <QScopeGuard>
#include <QTimer>
#include <QtConcurrent>

// start ─► (photo-library row without its copy: export it into the upload cache folder first)
//       ─► (resume check: ".crash" gone? the final file's size and MD5 equal the local file's →
//       finish; differ → nameTaken, the piece record dropped)
//       ─► name check ─► dispatch ⇄ executePiece (one piece in flight; failed piece back to the
//       front, at most 3 retries; the local MD5 is computed beside them) ─► all pieces stored:
//       upload_finish ─► size and MD5 of ".crash" (busy codes retried) ─► rename (retried)
//       ─► finish. A rename refused because the final name is taken compares that file with the
//       local one: equal (an earlier rename whose answer was lost) → ".crash" removed, finish;
//       differ → ".crash" removed, the piece record dropped, nameTaken; the NAS's file is never
//       touched.
// cancel() ends the run at once; a run number drops every late answer of the cancelled run, and
// the pieces in flight go back to the front of the queue, so the next start resends only them.

namespace {
const QString kUploaderTaskTag = QStringLiteral("upload");
}

UploaderTask::UploaderTask(ResultListener listener, UploadTransportHelper *helper, UploadItemVModel *item,
                           Delays delays, QObject *parent)
    : QObject(parent)
    , m_listener(std::move(listener))
    , m_helper(helper)
    , m_item(item)
    , m_taskId(item->taskUUID())
    , m_delays(delays)
{
    init(item->taskPieces(), item->totalSize());
}

UploaderTask::~UploaderTask()
{
    // Before the piece's cancel token, a child of this task, goes with it.
    m_cancelProxy.cancel();
}

bool UploaderTask::isRefusedName(const QString &name)
{
    static const QStringList refused = {QStringLiteral("Thumbs.db"), QStringLiteral(".DS_Store"),
                                        QStringLiteral("._.DS_Store"), QStringLiteral(".apdisk")};
    // A name that is not one path segment would reach another folder.
    const bool oneSegment = !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
                            !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) &&
                            !name.contains(QChar(u'\0'));
    return !oneSegment || refused.contains(name) || name.startsWith(QLatin1String("._"));
}

QString UploaderTask::assetCacheDirPath()
{
    return platform::AppPaths::documentsDir() + QStringLiteral("/.cache/");
}

QString UploaderTask::fileName() const
{
    return m_item ? m_item->fileName() : QString();
}

UploadStatus UploaderTask::status() const
{
    return m_item ? m_item->status() : UploadStatus::idle;
}

void UploaderTask::setStatus(UploadStatus status)
{
    if (!m_item)
        return;
    UploadReport report;
    report.status = status;
    m_item->uploadCallback(report);
}

void UploaderTask::init(const QString &pieces, qint64 totalSize)
{
    m_waiting.clear();
    m_unsent.clear();
    const int firstUnsent = pieces.indexOf(QLatin1Char('0'));
    const int unsentCount = firstUnsent < 0 ? 0 : int(pieces.size()) - firstUnsent;
    Log::shared().info(kUploaderTaskTag,
                       QStringLiteral("%1 %2 片段, %3 片段未上传").arg(fileName()).arg(pieces.size()).arg(unsentCount));
    for (int i = 0; i < pieces.size(); ++i) {
        if (pieces.at(i) == QLatin1Char('1'))
            continue;
        auto piece = std::make_shared<UploadPieceEntity>();
        piece->index = i;
        piece->start = qint64(i) * UploadPieceEntity::kPieceSize;
        piece->end = qMin(qint64(i + 1) * UploadPieceEntity::kPieceSize, totalSize);
        m_unsent.insert(i, piece);
        m_waiting.push_back(piece);
    }
    // An empty file still needs its (empty) remote file: one piece of no bytes creates it.
    if (totalSize == 0) {
        auto piece = std::make_shared<UploadPieceEntity>();
        m_unsent.insert(0, piece);
        m_waiting.push_back(piece);
    }
}

QCoro::Task<> UploaderTask::start()
{
    setStatus(UploadStatus::uploading);
    m_cancelled = false;
    m_renameRetries = 0;
    m_md5Retries = 0;
    // The file may have come back or changed since an earlier run hashed it.
    m_localMd5Future = {};
    m_localMd5Path.clear();
    const int run = ++m_run;
    QPointer<UploaderTask> self(this);
    try {
        if (isAssetNotExist()) {
            QCoro::Task<> exporting = getAssetFile(run);
            co_await std::move(exporting);
            co_return;
        }
        co_await startChecks(run);
    } catch (...) {
        // Anything thrown on the way ends the run with an error rather than stalling the queue.
        if (self && run == m_run)
            resultCallback(UploadError::other);
    }
}

bool UploaderTask::isAssetNotExist()
{
    if (!m_item || !m_item->isAsset())
        return false;
    const QString path = m_item->getRealFilePath();
    return path.isEmpty() || !QFileInfo(path).isFile();
}

QCoro::Task<> UploaderTask::getAssetFile(int run)
{
    QPointer<UploaderTask> self(this);
    QPointer<UploadItemVModel> item = m_item;
    const QString assetId = m_item->assetId();
    const QString name = fileName();
    const QString cache = assetCacheDirPath();
    // A photo may be large: the copy runs off the UI thread.
    QFuture<QString> exporting =
        QtConcurrent::run([assetId, cache] { return platform::PhotoLibrary::instance().exportAsset(assetId, cache); });
    const QString exported = co_await exporting;
    if (!self || !item || run != m_run)
        co_return;
    if (exported.isEmpty()) {
        Log::shared().warning(QStringLiteral("autobackup"), name + QStringLiteral(" 获取源文件失败"));
        // The owner removes the row, or fails it through failSourceMissing().
        if (m_listener)
            m_listener(Outcome::sourceMissing, this);
        co_return;
    }
    UploadReport report;
    report.filePath = exported;
    report.fileSize = QFileInfo(exported).size();
    item->uploadCallback(report);
    // A fresh copy is hashed afresh.
    m_localMd5Future = {};
    m_localMd5Path.clear();
    init(item->taskPieces(), item->totalSize());
    QCoro::Task<> checking = startChecks(run);
    co_await std::move(checking);
}

QCoro::Task<> UploaderTask::startChecks(int run)
{
    QPointer<UploaderTask> self(this);
    if (!m_item)
        co_return;
    const QString name = fileName();
    const QString dir = m_item->remoteDir();
    if (m_item->taskPieces().contains(QLatin1Char('1'))) {
        const QString temp = UploadTransport::tempName(name);
        const bool tempThere = co_await m_helper->transporter()->fileExist(dir, temp);
        if (!self || run != m_run)
            co_return;
        if (!tempThere) {
            const bool finalThere = co_await m_helper->transporter()->fileExist(dir, name);
            if (!self || run != m_run)
                co_return;
            if (finalThere) {
                checkFileMD5(
                    name,
                    [this, name] {
                        Log::shared().warning(kUploaderTaskTag, name + QStringLiteral(" 已经重命名成功"));
                        setStatus(UploadStatus::finish);
                        resultCallback(std::nullopt);
                    },
                    [this] {
                        // No hidden copy is left to resume from, and the name holds another file.
                        discardStoredPieces();
                        resultCallback(UploadError::nameTaken);
                    });
            } else {
                Log::shared().warning(kUploaderTaskTag, name + QStringLiteral(" 中间续传，但是远端文件已不存在"));
                resultCallback(UploadError::remoteFileNotExist);
            }
            co_return;
        }
    }
    if (isRefusedName(name)) {
        Log::shared().warning(kUploaderTaskTag, name + QStringLiteral(" 上传失败，文件带有特殊字符"));
        resultCallback(UploadError::fileNameIllegal);
        co_return;
    }
    taskDispatch();
}

void UploaderTask::taskDispatch()
{
    if (status() == UploadStatus::finish)
        return;
    if (m_cancelled) {
        Log::shared().info(kUploaderTaskTag, fileName() + QStringLiteral(" 因为任务被取消，停止上传"));
        return;
    }
    if (m_closed)
        return;
    if (int(m_inFlight.size()) >= UploadTransportHelper::maxUploadCount) {
        Log::shared().info(kUploaderTaskTag, QStringLiteral("并发上传数已达上限"));
        return;
    }
    if (!m_waiting.empty()) {
        if (m_item)
            startLocalMd5(m_item->getRealFilePath());
        Piece piece = m_waiting.front();
        m_waiting.pop_front();
        m_inFlight.push_back(piece);
        m_work.start(executePiece(piece, m_run));
        return;
    }
    Log::shared().info(kUploaderTaskTag, fileName() + QStringLiteral(" 所有片段上传完成"));
    if (m_unsent.isEmpty()) {
        setStatus(UploadStatus::upload_finish);
        checkFileMD5(UploadTransport::tempName(fileName()), [this] { m_work.start(renameFile()); });
    } else {
        uploadUnfinishPieces();
    }
}

void UploaderTask::startLocalMd5(const QString &path)
{
    if (!m_localMd5.isEmpty() || path.isEmpty() || (m_localMd5Future.isValid() && m_localMd5Path == path))
        return;
    auto promise = std::make_shared<QPromise<QString>>();
    promise->start();
    m_localMd5Future = promise->future();
    m_localMd5Path = path;
    unownedStart(StringUtil::getFileMD5(path).then([promise](QString md5) {
        promise->addResult(md5);
        promise->finish();
    }));
}

void UploaderTask::uploadUnfinishPieces()
{
    Log::shared().warning(kUploaderTaskTag, QStringLiteral("%1 片段没有传成功, 重新传").arg(m_unsent.size()));
    for (const Piece &piece : std::as_const(m_unsent)) m_waiting.push_back(piece);
    taskDispatch();
}

QCoro::Task<> UploaderTask::executePiece(Piece piece, int run)
{
    QPointer<UploaderTask> self(this);
    if (!m_item)
        co_return;
    // The piece's own cancel token goes when the piece ends: a child kept per piece would pile up
    // for the task's whole life, thousands for a large file.
    QPointer<CancelToken> pieceToken;
    if (m_helper->usesSamba()) {
        m_cancelProxy.proxy = std::make_shared<SMBTaskProxy>();
    } else {
        pieceToken = new CancelToken(this);
        m_cancelProxy.proxy = std::make_shared<HttpTaskProxy>(pieceToken.data());
    }
    const auto dropToken = qScopeGuard([pieceToken] {
        if (pieceToken)
            pieceToken->deleteLater();
    });
    const std::shared_ptr<TaskProxyBase> proxy = m_cancelProxy.proxy;
    const QString path = m_item->getRealFilePath();
    if (path.isEmpty()) {
        Log::shared().warning(kUploaderTaskTag, QStringLiteral("本地源文件不存在"));
        pieceFailed(piece, UploadError::localFileNotExist);
        co_return;
    }
    if (!QFileInfo(path).isFile()) {
        Log::shared().warning(kUploaderTaskTag, path + QStringLiteral(" 本地源文件不存在"));
        pieceFailed(piece, UploadError::localFileNotExist);
        co_return;
    }
    QPointer<UploadItemVModel> item = m_item;
    const int index = piece->index;
    auto progress = [item, index](qint64 sent, qint64) {
        if (!item)
            return;
        UploadReport report;
        report.pieceIndex = index;
        report.pieceSize = sent;
        item->uploadCallback(report);
    };
    UploadPieceResult result;
    try {
        result =
            co_await m_helper->transporter()->upload(m_taskId, progress, path, piece, proxy, m_item->uploadModelData());
    } catch (...) {
        result = UploadPieceResult{UploadError::other, QStringLiteral("上传失败")};
        if (self && run == m_run && !m_cancelled) {
            // A transport that throws is broken for this row: end the run, never leave it hanging.
            std::erase(m_inFlight, piece);
            resultCallback(UploadError::other);
        }
        co_return;
    }
    // A cancelled run already reported its end and put this piece back in the queue.
    if (!self || run != m_run || m_cancelled)
        co_return;
    if (!result.error)
        pieceFinished(piece);
    else
        pieceFailed(piece, *result.error);
}

void UploaderTask::pieceFinished(const Piece &piece)
{
    m_unsent.remove(piece->index);
    std::erase(m_inFlight, piece);
    // The next piece leaves before this one is reported: the log line, the row and its database
    // write would otherwise sit between the answer and the next request while the NAS waits. The
    // last piece is reported before the pieces are called done.
    const QPointer<UploaderTask> self(this);
    const QPointer<UploadItemVModel> item = m_item;
    const QString name = fileName();
    const bool more = !m_waiting.empty();
    if (more)
        taskDispatch();
    // A next piece that failed at once may have ended the task; its row still learns this piece.
    Log::shared().info(kUploaderTaskTag, QStringLiteral("%1 %2 片段上传成功").arg(name).arg(piece->index));
    if (item) {
        UploadReport report;
        report.pieceIndex = piece->index;
        report.pieceSize = piece->end - piece->start;
        report.pieceFinished = true;
        item->uploadCallback(report);
    }
    if (self && !more)
        taskDispatch();
}

void UploaderTask::pieceFailed(const Piece &piece, UploadError error)
{
    std::erase(m_inFlight, piece);
    const bool last = error == UploadError::noDiskSpace || piece->failCount >= kPieceRetries;
    if (last) {
        if (error != UploadError::noDiskSpace)
            Log::shared().warning(kUploaderTaskTag,
                                  QStringLiteral("%1 %2 片段上传失败超过 3 次").arg(fileName()).arg(piece->index));
        // The piece that ended the task goes first when the row is retried, with fresh retries:
        // sent last instead, it would leave a gap before the pieces after it, which SMB refuses.
        piece->failCount = 0;
        m_waiting.push_front(piece);
        resultCallback(error);
        return;
    }
    Log::shared().warning(kUploaderTaskTag,
                          QStringLiteral("%1 %2 片段上传失败，重试").arg(fileName()).arg(piece->index));
    m_waiting.push_front(piece);
    piece->fail();
    taskDispatch();
}

void UploaderTask::checkFileMD5(QString name, std::function<void()> onMatch, std::function<void()> onMismatch)
{
    const int run = m_run;
    QPointer<UploaderTask> self(this);
    auto callback = [self, this, run, name, onMatch, onMismatch](bool isError, std::optional<QString> codeOrMessage) {
        if (!self || run != m_run || m_cancelled)
            return;
        if (!isError) {
            onMatch();
            return;
        }
        if (!codeOrMessage) {
            if (onMismatch)
                onMismatch();
            else
                resultCallback(UploadError::remoteFileError);
            return;
        }
        if (kBusyCodes.contains(*codeOrMessage)) {
            Log::shared().warning(
                kUploaderTaskTag,
                QStringLiteral("%1 获取 md5 超时 %2 次，过 15 秒重试").arg(fileName()).arg(m_md5Retries));
            if (m_md5Retries >= kMd5Retries) {
                resultCallback(UploadError::remoteFileMD5TimeOut);
                return;
            }
            ++m_md5Retries;
            QTimer::singleShot(m_delays.md5RetryMs, this, [this, run, name, onMatch, onMismatch] {
                if (run == m_run && !m_cancelled)
                    checkFileMD5(name, onMatch, onMismatch);
            });
            return;
        }
        resultCallback(UploadError::other);
    };
    m_work.start(isRemoteFileError(name, callback));
}

QCoro::Task<> UploaderTask::isRemoteFileError(QString name, std::function<void(bool, std::optional<QString>)> callback)
{
    QPointer<UploaderTask> self(this);
    if (!m_item)
        co_return;
    const QString path = m_item->getRealFilePath();
    const qint64 began = QDateTime::currentMSecsSinceEpoch();
    Log::shared().info(kUploaderTaskTag, QStringLiteral("开始获取 %1 md5:").arg(name));
    const QString dir = m_item->remoteDir();
    const std::shared_ptr<FileHttpClient> files = m_helper->files();
    const auto answer = co_await files->getFileSizeMD5(dir, name, m_work.token());
    if (!self)
        co_return;
    const QString code = answer.errorCode.value_or(QString());
    if (code != QLatin1String("0")) {
        Log::shared().warning(
            kUploaderTaskTag,
            QStringLiteral("%1 获取 md5 失败， 失败原因：%2").arg(name, answer.errorMsg.value_or(QString())));
        callback(true, code);
        co_return;
    }
    const FileSizeMD5Data stored = answer.data.value_or(FileSizeMD5Data{});
    const QString remote = stored.md5.value_or(QString());
    Log::shared().info(kUploaderTaskTag, QStringLiteral("获取 %1 远端 md5 %2 耗时：%3 milliseconds")
                                             .arg(name, remote)
                                             .arg(QDateTime::currentMSecsSinceEpoch() - began));
    if (m_localMd5.isEmpty()) {
        QString local;
        if (m_localMd5Future.isValid() && m_localMd5Path == path) {
            QFuture<QString> hashing = m_localMd5Future;
            local = co_await hashing;
        }
        // A hash that could not be made beside the pieces is tried once more now.
        if (local.isEmpty())
            local = co_await StringUtil::getFileMD5(path);
        if (!self)
            co_return;
        m_localMd5 = local;
    }
    const QFileInfo local(path);
    const qint64 localSize = local.isFile() ? local.size() : -1;
    if (stored.isSameFile(localSize, m_localMd5)) {
        callback(false, std::nullopt);
        co_return;
    }
    if (stored.size && *stored.size != localSize)
        Log::shared().warning(kUploaderTaskTag,
                              QStringLiteral("%1 远端大小：%2 本地大小：%3 大小不一致")
                                  .arg(fileName(), stored.size ? QString::number(*stored.size) : QStringLiteral("null"))
                                  .arg(localSize));
    Log::shared().warning(
        kUploaderTaskTag,
        QStringLiteral("%1 远端 md5 ：%2 本地 md5：%3 md5 不一致").arg(fileName(), remote, m_localMd5));
    callback(true, std::nullopt);
}

QCoro::Task<> UploaderTask::renameFile()
{
    QPointer<UploaderTask> self(this);
    const int run = m_run;
    if (!m_item)
        co_return;
    const RenameOutcome renamed = co_await m_helper->transporter()->renameRemoteFile(m_item->uploadModelData());
    if (!self || run != m_run || m_cancelled)
        co_return;
    if (renamed == RenameOutcome::finalAlreadyThere) {
        // This row's own file when an earlier rename went through and its answer was lost; anyone
        // else's otherwise. Only the bytes tell.
        checkFileMD5(
            fileName(), [this] { m_work.start(endTakenName(true)); }, [this] { m_work.start(endTakenName(false)); });
        co_return;
    }
    if (renamed == RenameOutcome::renamed) {
        Log::shared().info(kUploaderTaskTag, fileName() + QStringLiteral(" 重命名成功"));
        setStatus(UploadStatus::finish);
        resultCallback(std::nullopt);
        co_return;
    }
    Log::shared().info(kUploaderTaskTag, fileName() + QStringLiteral(" 重命名失败"));
    if (m_renameRetries >= kRenameRetries) {
        resultCallback(UploadError::renameError);
        co_return;
    }
    ++m_renameRetries;
    QTimer::singleShot(m_delays.renameRetryMs, this, [this, run] {
        if (run == m_run && !m_cancelled)
            m_work.start(renameFile());
    });
}

QCoro::Task<> UploaderTask::endTakenName(bool ours)
{
    QPointer<UploaderTask> self(this);
    const int run = m_run;
    // The file under the final name stays whoever's it is; the temporary copy would sit hidden.
    const bool removed = co_await removeTempFile();
    if (!self || run != m_run || m_cancelled || !m_item)
        co_return;
    if (ours) {
        Log::shared().info(kUploaderTaskTag, fileName() + QStringLiteral(" 重命名成功，文件名已存在"));
        setStatus(UploadStatus::finish);
        resultCallback(std::nullopt);
        co_return;
    }
    Log::shared().warning(kUploaderTaskTag, fileName() + QStringLiteral(" 远端已有同名的其他文件"));
    // Kept while the copy is still there, so a retry finds it and tries the removal again.
    if (removed)
        discardStoredPieces();
    resultCallback(UploadError::nameTaken);
}

void UploaderTask::discardStoredPieces()
{
    if (!m_item)
        return;
    // A report of the size starts the row's piece record afresh, and stores it.
    UploadReport report;
    report.fileSize = m_item->totalSize();
    m_item->uploadCallback(report);
    init(m_item->taskPieces(), m_item->totalSize());
}

QCoro::Task<bool> UploaderTask::removeTempFile()
{
    QPointer<UploaderTask> self(this);
    if (!m_item)
        co_return false;
    const QString temp = UploadTransport::tempName(fileName());
    // Through the NAS file protocol whatever the transport, as the MD5 check: SMB offers no removal.
    const std::shared_ptr<FileHttpClient> files = m_helper->files();
    const auto answer = co_await files->deleteFile(m_item->remoteDir(), temp, m_work.token());
    if (!self)
        co_return false;
    // Already gone (an earlier rename whose answer was lost) is as good as removed for a file
    // that is this row's; any failure is logged.
    const bool removed = answer.errorCode.value_or(QString()) == QLatin1String("0");
    if (!removed)
        Log::shared().warning(kUploaderTaskTag,
                              QStringLiteral("%1 删除失败：%2").arg(temp, answer.errorMsg.value_or(QString())));
    co_return removed;
}

void UploaderTask::resultCallback(std::optional<UploadError> error)
{
    if (error && *error != UploadError::cancelled)
        Log::shared().warning(kUploaderTaskTag, QStringLiteral("%1 上传失败，%2").arg(fileName(), toString(*error)));
    if (error && m_item) {
        UploadReport report;
        report.error = error;
        m_item->uploadCallback(report);
    }
    if (!m_listener)
        return;
    Outcome outcome = Outcome::finished;
    if (m_cancelled)
        outcome = Outcome::cancelled;
    else if (error)
        outcome = Outcome::failed;
    m_listener(outcome, this);
}

void UploaderTask::failSourceMissing()
{
    resultCallback(UploadError::localFileNotExist);
}

void UploaderTask::cancel()
{
    Log::shared().info(kUploaderTaskTag, fileName() + QStringLiteral(" 取消上传"));
    m_cancelled = true;
    ++m_run;
    m_cancelProxy.cancel();
    resultCallback(UploadError::cancelled);
    for (const Piece &piece : m_inFlight) m_waiting.push_front(piece);
    m_inFlight.clear();
}
