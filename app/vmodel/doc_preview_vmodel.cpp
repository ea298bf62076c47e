/*
 * Loads one NAS document through a local cache and publishes the outcome as a state.
 * startFileLoad() works out the paths, shows a cached copy if there is one and otherwise awaits
 * startDownload(). Outcomes go through show() or fail(), which set the result or error before
 * stateChanged is emitted. The coroutines can outlive the model, so they hold a QPointer to it and
 * test it after waiting before touching members.
 */
#include "vmodel/doc_preview_vmodel.h"

#include <core/logger/log.h>
#include <http/cancel_token.h>
#include <protocol/entity/nas_smb_access.h>
#include <protocol/http/file_http_client.h>

#include <platform/app_paths.h>
#include <platform/connectivity.h>
#include <redact/redact.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {
void fileReaderPrint(const QString &message)
{
    Log::shared().info(QStringLiteral("fileReader"), message);
}

// One path segment from a name that came from outside: never a separator, NUL, "." or "..".
QString docCacheSegment(const QString &name)
{
    // Replaces characters instead of dropping them, so "a/b" becomes "a_b" and the name stays a
    // single folder level. Different names can map to the same segment.
    QString safe = name;
    for (QChar &c : safe)
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QChar(0))
            c = QLatin1Char('_');
    if (safe.isEmpty() || safe == QLatin1String(".") || safe == QLatin1String(".."))
        safe = QStringLiteral("_");
    return safe;
}

QString failureText(const NasFile &file, const QString &ending)
{
    return QStringLiteral("Get nasFile [") + file.intactPath().value_or(QString()) + QStringLiteral("] ") + ending;
}
}  // namespace

bool DocError::offline() const
{
    // Covers both the check made before any request and a connection lost during the download.
    return code == kOffline || (code == kDownloadFailed && response && response->isDisconnected());
}

bool DocError::timeout() const
{
    return code == kDownloadFailed && response && response->isTimeout();
}

QString DocError::message() const
{
    switch (code) {
        case kNoAddress:
        case kNoSavePath:
            return QStringLiteral("文件下载失败");
        case kOffline:
            return QStringLiteral("当前网络状态不可用，请检查后重试");
        case kDownloadFailed:
            if (!response)
                return QString();
            if (response->code == -6)
                return QStringLiteral("当前网络状态不可用，请检查后重试");
            if (response->code == -5)
                return QStringLiteral("网络超时，请稍后再试");
            return QStringLiteral("文件下载失败");
        default:
            return QString();
    }
}

DocPreviewVModel::DocPreviewVModel(NasFile file, AccountFlags account, LoginState *login, QObject *parent)
    : QObject(parent)
    , m_file(std::move(file))
    , m_account(std::move(account))
    , m_files(std::make_shared<FileHttpClient>(login))
{
}

DocPreviewVModel::~DocPreviewVModel()
{
    if (m_downloaded && m_tmpFile && QFileInfo::exists(*m_tmpFile)) {
        QFile::remove(*m_tmpFile);
        fileReaderPrint(QStringLiteral("recycle tmp file: ") + *m_tmpFile + QStringLiteral(" for nasFile: ") +
                        m_file.intactPath().value_or(QString()));
    }
    // Once the model is gone its QPointer reads null in the coroutine, which then removes its
    // temporary file and reports nothing.
    if (m_cancelToken)
        m_cancelToken->cancel(QStringLiteral("preview closed"));
}

void DocPreviewVModel::setState(DocLoadState state)
{
    m_state = state;
    // Emitted even when the state is unchanged, so a retry that fails the same way is still
    // announced.
    emit stateChanged(state);
}

void DocPreviewVModel::show(FileLoadResult result)
{
    // Result and error exclude each other, and both are settled before the signal so that a slot
    // reads a consistent pair.
    m_error.reset();
    m_result = std::move(result);
    setState(DocLoadState::showing);
}

void DocPreviewVModel::fail(DocError error)
{
    m_error = std::move(error);
    m_result.reset();
    // Offline is tested before timeout, and whatever is neither becomes the general failure.
    setState(m_error->offline() ? DocLoadState::offline
                                : (m_error->timeout() ? DocLoadState::timeout : DocLoadState::failed));
}

bool DocPreviewVModel::ensureCachePaths()
{
    // The paths are worked out once and then kept; after a failure the members stay empty, so the
    // next load tries again.
    if (!m_cacheFolder) {
        const QString root = platform::AppPaths::documentsDir();
        if (root.isEmpty())
            return false;
        const QString folder = root + QStringLiteral("/download/nas/doc-tmp/") + docCacheSegment(m_account.mobile) +
                               QLatin1Char('/') + docCacheSegment(m_file.toUniqueKey());
        if (!QDir().mkpath(folder))
            return false;
        m_cacheFolder = QDir::cleanPath(folder);
    }
    if (!m_cacheFile) {
        const QString name = docCacheSegment(m_file.name.value_or(QString()));
        const QString path = QDir::cleanPath(*m_cacheFolder + QLatin1Char('/') + name);
        // The segment rules keep it there; the check makes the promise independent of them.
        if (QFileInfo(path).absolutePath() != QFileInfo(*m_cacheFolder).absoluteFilePath())
            return false;
        m_cacheFile = path;
        // The temporary file sits beside its target, so the final rename stays within one folder.
        m_tmpFile = path + QStringLiteral(".tmp");
    }
    return true;
}

QCoro::Task<> DocPreviewVModel::rebuild()
{
    m_error.reset();
    m_result.reset();
    setState(DocLoadState::loading);
    // If a load is already running, this call starts no second one: the view goes back to loading
    // and the running load supplies the outcome.
    return startFileLoad();
}

QCoro::Task<> DocPreviewVModel::startFileLoad()
{
    if (m_loading)
        co_return;
    m_loading = true;
    // Taken before the first wait, since the model may be destroyed while the download is
    // suspended.
    const QPointer<DocPreviewVModel> self(this);
    fileReaderPrint(QStringLiteral("start fileLoad ") + m_file.toString());
    if (!ensureCachePaths()) {
        DocError error{DocError::kNoSavePath, failureText(m_file, QStringLiteral("savedPath failure ~")), {}};
        fileReaderPrint(error.detail);
        // Cleared before fail(), so a slot that retries on the signal isn't dropped as a second
        // load.
        m_loading = false;
        fail(std::move(error));
        co_return;
    }
    // Tested before any look at the network, which is why a cached document opens offline. The
    // name alone is enough, because a file gets it only after its length has been checked.
    if (QFileInfo(*m_cacheFile).isFile()) {
        fileReaderPrint(QStringLiteral("cacheFile: ") + *m_cacheFile + QStringLiteral(" exist, so load cache !"));
        m_loading = false;
        show(FileLoadResult{*m_cacheFile, m_file});
        co_return;
    }
    co_await startDownload();
    // The flag stayed set through the whole wait, keeping a second load away from the same .tmp
    // file; it is a member, so it can be touched only if the model still exists.
    if (self)
        self->m_loading = false;
}

QCoro::Task<> DocPreviewVModel::startDownload()
{
    const QPointer<DocPreviewVModel> self(this);
    // A copy in the coroutine's frame, because m_file goes away with the model while the size and
    // name are still needed after the waits.
    const NasFile file = m_file;
    if (platform::Connectivity::instance().current() == platform::NetworkType::none) {
        fail(DocError{DocError::kOffline, failureText(file, QStringLiteral("failure with network offline ~")), {}});
        co_return;
    }
    const QPointer<LoginState> login = m_files->login();
    const bool smbConnect = NasSmbAccess::isConnected(login);
    const std::optional<QString> url = co_await file.getDownloadURL(login);
    // No file has been written yet, so there is nothing to clean up here.
    if (!self)
        co_return;
    // The address carries the per-file token in its query: only its redacted form is logged.
    fileReaderPrint(QStringLiteral("current smbConnect is ") +
                    (smbConnect ? QStringLiteral("true") : QStringLiteral("false")) +
                    QStringLiteral(", find downloadURL: ") + Redact::address(url.value_or(QString())));
    if (!url || url->isEmpty()) {
        fail(DocError{
            DocError::kNoAddress, failureText(file, QStringLiteral("downloadURL failure with toke empty ~")), {}});
        co_return;
    }
    const QString savePath = m_tmpFile.value_or(QString());
    const QString cachePath = m_cacheFile.value_or(QString());
    if (savePath.isEmpty()) {
        fail(DocError{DocError::kNoSavePath, failureText(file, QStringLiteral("savedPath failure ~")), {}});
        co_return;
    }
    fileReaderPrint(QStringLiteral("start download file with url: ") + Redact::address(*url) + QStringLiteral(" ~"));
    // Owned by the model through its QObject parent and shared by later retries.
    if (!m_cancelToken)
        m_cancelToken = new CancelToken(this);
    // Holds the client for the length of the request, even if the model releases its own reference
    // meanwhile.
    const std::shared_ptr<FileHttpClient> files = m_files;
    // No more than the listed size is ever written, so a coded body cannot fill the disk; a file
    // listed with no size is never shown, so nothing of it need be written.
    const std::optional<qint64> expected = qMax<qint64>(0, file.size.value_or(0));
    const HttpResponse answer =
        co_await files->downloadFile(*url, savePath, m_cancelToken.data(), m_receiveTimeoutMs, expected);
    if (!answer.isSuccess()) {
        fileReaderPrint(QStringLiteral("download file fail error: ") + answer.toString());
        // Done before the test of self and with local values only, so a partial download is
        // removed even when the model has gone.
        if (QFileInfo(savePath).isFile())
            QFile::remove(savePath);
        if (self)
            self->fail(DocError{DocError::kDownloadFailed, answer.toString(), answer});
        co_return;
    }
    // Measured on disk rather than taken from the answer, so the check covers what was really
    // written.
    const qint64 saved = QFileInfo(savePath).size();
    fileReaderPrint(QStringLiteral("download file success savedLength: ") + QString::number(saved) +
                    QStringLiteral(" ~"));
    // Only the announced length counts as the document (an empty one included); a short or long
    // body is never shown.
    const bool complete = file.size && *file.size >= 0 && saved == *file.size;
    // A listed size of 1000 with 990 bytes saved fails here, as does a file listed without a size,
    // whatever arrived.
    if (!complete) {
        QFile::remove(savePath);
        if (self)
            self->fail(DocError{DocError::kDownloadFailed, QStringLiteral("length mismatch"), answer});
        co_return;
    }
    // A complete download is discarded too when no model is left to show it, so the cache gains no
    // entry from a closed preview.
    if (!self) {
        QFile::remove(savePath);
        co_return;
    }
    // QFile::rename doesn't overwrite an existing file, so anything at the target has to go first.
    QFile::remove(cachePath);
    if (!QFile::rename(savePath, cachePath)) {
        QFile::remove(savePath);
        fail(DocError{DocError::kDownloadFailed, QStringLiteral("rename failed"), answer});
        co_return;
    }
    fileReaderPrint(QStringLiteral("rename file success from ") + savePath + QStringLiteral(" to ") + cachePath +
                    QStringLiteral(" ~"));
    m_downloaded = true;
    // Uses the local copies of path and file, the same ones the length check was made against.
    show(FileLoadResult{cachePath, file});
}
