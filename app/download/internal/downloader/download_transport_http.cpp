/*
 * Fetches a byte range of a NAS file over HTTP and appends it to a local file. A run first needs
 * the server's address, then a token, and only then sends the request; the answer passes through
 * an accept step that looks at the headers and a write step that stores each chunk. Both steps
 * record what happened in a shared state, from which the outcome is worked out once the transfer
 * ends. That outcome is finally mapped to the module's own error.
 */
#include "download/internal/downloader/download_transport_http.h"

#include <account/auth_manager.h>
#include <core/config/config.h>
#include <core/logger/log.h>
#include <http/cancel_token.h>
#include <http/http_client.h>
#include <http/http_transfer.h>
#include <redact/redact.h>

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QUrl>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <variant>

#include <fcntl.h>
#include <unistd.h>

namespace {

const QString kDownloadTransportHttpTag = QStringLiteral("download");

// The encoding works on UTF-8 and yields plain ASCII, so fromLatin1 loses nothing.
QString encodeComponent(const QString &text)
{
    // Letters, digits and - _ . ! ~ * ' ( ) stay; everything else is percent-encoded.
    return QString::fromLatin1(QUrl::toPercentEncoding(text, "!~*'()"));
}

// An appending file opened with POSIX calls, so a full disk is told apart from other failures.
class AppendFile
{
public:
    ~AppendFile() { close(); }
    bool open(const QString &path)
    {
        // The result is not checked: if the folders could not be made, the open below fails and
        // gives the error.
        QDir().mkpath(QFileInfo(path).absolutePath());
        // O_APPEND puts each write at the current end of the file, so a resumed run continues
        // after the bytes already there; nothing is truncated.
        m_fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        m_errno = m_fd < 0 ? errno : 0;
        return m_fd >= 0;
    }
    bool write(const char *data, qint64 size)
    {
        // write may take fewer bytes than offered, so the loop goes on with the rest; a call
        // interrupted by a signal is simply repeated.
        while (size > 0) {
            const ssize_t n = ::write(m_fd, data, size_t(size));
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                // Saved at once, since later calls may change errno; close leaves m_errno alone,
                // so it can still be read afterwards.
                m_errno = errno;
                return false;
            }
            data += n;
            size -= n;
        }
        return true;
    }
    void close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        // Makes a second close harmless, as the destructor closes again after an explicit close.
        m_fd = -1;
    }
    int lastErrno() const { return m_errno; }

private:
    int m_fd = -1;
    int m_errno = 0;
};

// The value of a header of an answer (names in lower case).
QByteArray answerHeader(const QList<QPair<QByteArray, QByteArray>> &headers, QByteArrayView name)
{
    for (const auto &[key, value] : headers) {
        if (key == name)
            return value;
    }
    return {};
}

// What an append shares with the transfer's body target while the body arrives.
struct AppendState
{
    AppendFile file;
    bool opened = false;
    bool fileFailed = false;
    bool overflow = false;
    std::optional<bool> taking;  // decided at the first body byte of a 2xx: not an envelope
    int status = -1;
    qint64 total = -1;
    qint64 received = 0;
};

}  // namespace

// For "/a/b c.jpg" the path is sent as "%2Fa%2Fb%20c.jpg" and the name as "b%20c.jpg"; without a
// slash the whole path serves as the name. The host must come without a trailing slash.
QString DownloadTransportHttp::buildRequestUrl(qint64 length, const QString &remotePath, qint64 offset,
                                               const QString &host, const QString &token)
{
    const QString baseName = remotePath.mid(remotePath.lastIndexOf(QLatin1Char('/')) + 1);
    return host + QStringLiteral("/nasforward/file/shard/put?filenamepath=") + encodeComponent(remotePath) +
           QStringLiteral("&fileName=") + encodeComponent(baseName) + QStringLiteral("&offset=") +
           QString::number(offset) + QStringLiteral("&length=") + QString::number(length) +
           QStringLiteral("&uploadToken=") + encodeComponent(token);
}

LoginState *DownloadTransportHttp::login() const
{
    return m_login.data();
}

QCoro::Task<std::optional<QString>> DownloadTransportHttp::getDownloadToken(QString remotePath)
{
    co_return co_await AuthManager::getFileOperationToken(remotePath, 1, login());
}

// Decides success in two stages: an error from the transfer is sorted by its cause, and an answer
// without one must still be no JSON envelope and have the expected length. Bytes already written
// stay in the file in either case.
QCoro::Task<DownloadTransportHttp::AppendResult> DownloadTransportHttp::downloadByAppend(QString url, QString localPath,
                                                                                         CancelToken *cancelToken,
                                                                                         ReceivedCallback onReceived,
                                                                                         qint64 expected)
{
    // Shared ownership keeps the state alive for as long as either callback is held.
    const auto state = std::make_shared<AppendState>();
    HttpBodyTarget target;
    target.accept = [state](int status, const QList<QPair<QByteArray, QByteArray>> &headers) {
        state->status = status;
        // A JSON content type marks an error envelope; returning false keeps its body away from
        // write, and so out of the file.
        state->taking = !answerHeader(headers, "content-type").toLower().contains("json");
        const QByteArray encoding = answerHeader(headers, "content-encoding").toLower();
        bool known = false;
        const qint64 length = answerHeader(headers, "content-length").toLongLong(&known);
        // With a compressed body, content-length counts the compressed bytes, so it cannot serve
        // as the total of what write receives; -1 stands for unknown.
        state->total = (encoding == "gzip" || encoding == "deflate" || encoding == "compress" || !known) ? -1 : length;
        return *state->taking;
    };
    target.write = [state, localPath, onReceived, expected](const char *data, qsizetype size) {
        AppendState &s = *state;
        // Opened at the first chunk, so a refused or empty answer neither creates nor touches the
        // local file.
        if (!s.opened) {
            s.opened = true;
            if (!s.file.open(localPath)) {
                s.fileFailed = true;
                return false;
            }
        }
        qint64 got = size;
        // Never more than the range asked for: a peer sending more is not believed.
        if (expected >= 0 && s.received + got > expected) {
            s.overflow = true;
            // Keeps the part that still belongs to the range: with 1000 expected, 900 received and
            // a chunk of 300, 100 bytes are written and reported, then the return below stops the
            // transfer.
            got = expected - s.received;
        }
        if (got > 0 && !s.file.write(data, got)) {
            s.fileFailed = true;
            return false;
        }
        s.received += got;
        if (onReceived && got > 0)
            onReceived(s.received, s.total);
        return !s.overflow;
    };
    // A GET with no body and no header of the module's: the token travels in the address. No
    // time-out: a transfer runs as long as its body takes.
    RequestOptions options;
    options.path = url;
    options.contentType.clear();
    options.responseType = ResponseType::stream;
    options.cancelToken = cancelToken;
    const HttpOutcome outcome = co_await HttpTransfer::send(options, target);
    // Closed before the result is returned, so the caller finds the file no longer held open here.
    state->file.close();

    AppendResult result;
    result.received = state->received;
    result.statusCode = state->status;
    // The default for each path below that sets no other outcome, including an overflow and a body
    // of the wrong length.
    result.outcome = AppendOutcome::httpFailure;
    if (const auto *error = std::get_if<HttpError>(&outcome)) {
        if (error->response)
            result.statusCode = error->response->statusCode;
        // Cancelling is tested first, so it wins even when a file error was recorded too.
        if (error->kind == HttpError::Kind::cancel) {
            result.outcome = AppendOutcome::cancelled;
        } else if (state->fileFailed) {
            // A failed write ends the transfer from our side, so the cause is taken from the
            // file's errno, and only ENOSPC is reported as a full disk.
            const int code = state->file.lastErrno();
            result.outcome = code == ENOSPC ? AppendOutcome::noSpace : AppendOutcome::fileError;
            result.message = QString::fromLocal8Bit(std::strerror(code));
        } else if (state->overflow) {
            result.message = QStringLiteral("more bytes than the %1 asked for").arg(expected);
        } else {
            result.message = error->message;
        }
        co_return result;
    }
    const RawResponse &answer = std::get<RawResponse>(outcome);
    result.statusCode = answer.statusCode;
    // taking is empty when accept never ran; such an answer falls through to the length check.
    if (state->taking && !*state->taking) {
        // The refused body is read from the answer instead; at most 512 bytes of it go into the
        // message, after redaction.
        result.message = QStringLiteral("HTTP %1 with an error body: ").arg(result.statusCode) +
                         Redact::text(QString::fromUtf8(answer.body.left(512)));
    } else if (expected >= 0 && result.received != expected) {
        result.message = QStringLiteral("body of %1 bytes where %2 were asked for").arg(result.received).arg(expected);
    } else {
        result.outcome = AppendOutcome::ok;
    }
    co_return result;
}

QCoro::Task<DownloadResponse> DownloadTransportHttp::download(QString, qint64 length, ReceivedCallback onReceived,
                                                              QString remotePath, qint64 offset, QString localPath,
                                                              std::shared_ptr<TaskProxyBase> cancelProxy,
                                                              StartCallback onStart)
{
    LoginState *login = this->login();
    // Copied out before the first co_await: the login state may go while the run is suspended, and
    // the local pointer is not used after that.
    const QString host = login ? Config::transferHttpServer(*login) : QString();
    if (host.isEmpty())
        co_return DownloadResponse::failure(DownloadError::hostNull);
    const std::optional<QString> token = co_await getDownloadToken(remotePath);
    if (!token || token->isEmpty())
        co_return DownloadResponse::failure(DownloadError::tokenNull);
    QString base = host;
    while (base.endsWith(QLatin1Char('/'))) base.chop(1);
    const QString url = buildRequestUrl(length, remotePath, offset, base, *token);

    // A proxy of another kind, or none, leaves the token null, and the transfer then runs without
    // one.
    auto *httpProxy = dynamic_cast<HttpTaskProxy *>(cancelProxy.get());
    QPointer<CancelToken> cancelToken = httpProxy ? httpProxy->cancelToken() : nullptr;
    // Called once the token has arrived, so the wait for it does not count towards the transfer's
    // time.
    if (onStart)
        onStart(QDateTime::currentDateTime());
    const AppendResult r = co_await downloadByAppend(url, localPath, cancelToken.data(), onReceived, length);
    std::optional<DownloadError> error;
    switch (r.outcome) {
        case AppendOutcome::ok:
            // Only a whole 200 counts; a 206 body stays in the file but the run fails.
            if (r.statusCode == 200)
                co_return DownloadResponse::ok();
            error = DownloadError::httpError;
            break;
        case AppendOutcome::cancelled:
            error = DownloadError::cancelled;
            break;
        case AppendOutcome::noSpace:
            error = DownloadError::noDiskSpace;
            break;
        case AppendOutcome::fileError:
        case AppendOutcome::httpFailure:
            error = DownloadError::httpError;
            break;
    }
    // Reached by failures of the transfer itself; a missing host or token has returned earlier
    // without a log line. Do not add url here, since its query carries the token.
    Log::shared().severe(kDownloadTransportHttpTag,
                         QStringLiteral("donwload file failed with exception, filePath : %1, offset : %2, "
                                        "bufSize : %3, error : %4 (HTTP %5)")
                             .arg(localPath)
                             .arg(offset)
                             .arg(length)
                             .arg(r.message.isEmpty() ? toString(*error) : r.message)
                             .arg(r.statusCode));
    co_return DownloadResponse::failure(*error);
}
