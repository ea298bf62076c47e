#include "download/internal/downloader/download_transport_http.h"

#include <account/auth_manager.h>
#include <core/config/config.h>
#include <core/logger/log.h>
#include <http/cancel_token.h>
#include <http/http_client.h>
#include <http/http_exchange.h>
#include <redact/redact.h>

#include <QDir>
#include <QFileInfo>
#include <QNetworkReply>
#include <QPointer>
#include <QUrl>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace {

const QString kDownloadTransportHttpTag = QStringLiteral("download");
constexpr qint64 kErrorBodyLimit = 64 * 1024;
// Redirects followed before a range fails, as many as Qt's network access allows.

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
        QDir().mkpath(QFileInfo(path).absolutePath());
        m_fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        m_errno = m_fd < 0 ? errno : 0;
        return m_fd >= 0;
    }
    bool write(const char *data, qint64 size)
    {
        while (size > 0) {
            const ssize_t n = ::write(m_fd, data, size_t(size));
            if (n < 0) {
                if (errno == EINTR)
                    continue;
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
        m_fd = -1;
    }
    int lastErrno() const { return m_errno; }

private:
    int m_fd = -1;
    int m_errno = 0;
};

// QNetworkReply's error for an HTTP status, so a failure reads the same whichever way it went.
int replyErrorForStatus(int status)
{
    switch (status) {
        case 401:
            return QNetworkReply::AuthenticationRequiredError;
        case 403:
            return QNetworkReply::ContentAccessDenied;
        case 404:
            return QNetworkReply::ContentNotFoundError;
        case 405:
            return QNetworkReply::ContentOperationNotPermittedError;
        case 407:
            return QNetworkReply::ProxyAuthenticationRequiredError;
        case 409:
            return QNetworkReply::ContentConflictError;
        case 410:
            return QNetworkReply::ContentGoneError;
        case 400:
        case 418:
            return QNetworkReply::ProtocolInvalidOperationError;
        case 500:
            return QNetworkReply::InternalServerError;
        case 501:
            return QNetworkReply::OperationNotImplementedError;
        case 503:
            return QNetworkReply::ServiceUnavailableError;
        default:
            if (status >= 400 && status < 500)
                return QNetworkReply::UnknownContentError;
            if (status >= 500 && status < 600)
                return QNetworkReply::UnknownServerError;
            return QNetworkReply::NoError;
    }
}

int replyErrorForFailure(HttpExchange::Failure failure)
{
    switch (failure) {
        case HttpExchange::Failure::none:
            return QNetworkReply::NoError;
        case HttpExchange::Failure::refused:
            return QNetworkReply::ConnectionRefusedError;
        case HttpExchange::Failure::hostNotFound:
            return QNetworkReply::HostNotFoundError;
        case HttpExchange::Failure::protocol:
            return QNetworkReply::ProtocolFailure;
        case HttpExchange::Failure::tls:
            return QNetworkReply::SslHandshakeFailedError;
        default:
            return QNetworkReply::RemoteHostClosedError;
    }
}

// One exchange's end: the result, or where a redirect answer points.
struct AppendHop
{
    std::optional<DownloadTransportHttp::AppendResult> result;
    QByteArray location;
};

// The append over the module's own exchange, on the UI thread with no thread hop per chunk. Not
// through the interceptor chain: the transfer server takes the token in the address, no header of
// the API's, and the chain's downloads replace a file where this one appends to it.
QCoro::Task<AppendHop> appendOnce(QUrl url, QString localPath, CancelToken *cancelToken,
                                  DownloadTransport::ReceivedCallback onReceived, qint64 expected)
{
    using AppendOutcome = DownloadTransportHttp::AppendOutcome;
    DownloadTransportHttp::AppendResult result;
    QByteArray target = url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
    if (!target.startsWith('/'))
        target.prepend('/');
    const QByteArray head =
        "GET " + target + " HTTP/1.1\r\nHost: " + url.authority(QUrl::FullyEncoded | QUrl::RemoveUserInfo).toLatin1() +
        "\r\nConnection: keep-alive\r\n\r\n";
    const bool tls = url.scheme() == QLatin1String("https");
    std::unique_ptr<HttpExchange, void (*)(HttpExchange *)> owner(
        new HttpExchange(url.host(), quint16(url.port(tls ? 443 : 80)), tls, head, {}),
        [](HttpExchange *x) { x->deleteLater(); });
    HttpExchange *exchange = owner.get();

    bool cancelled = false;
    bool failed = false;  // set with result.outcome
    bool opened = false;
    bool overflow = false;
    std::optional<bool> writing;  // decided at the first bytes: a 2xx that is not an envelope
    QByteArray errorBody;
    qint64 total = -1;
    AppendFile file;
    const auto fileFailed = [&] {
        failed = true;
        result.outcome = file.lastErrno() == ENOSPC ? AppendOutcome::noSpace : AppendOutcome::fileError;
        result.message = QString::fromLocal8Bit(std::strerror(file.lastErrno()));
        file.close();
        return false;
    };
    exchange->setBodyConsumer([&, exchange](const char *data, qsizetype size) {
        if (!writing) {
            const int status = exchange->statusCode();
            writing = status >= 200 && status < 300 && !exchange->header("content-type").toLower().contains("json");
            const QByteArray encoding = exchange->header("content-encoding").toLower();
            bool known = false;
            const qint64 length = exchange->header("content-length").toLongLong(&known);
            total = (encoding == "gzip" || encoding == "deflate" || encoding == "compress" || !known) ? -1 : length;
        }
        if (!*writing) {
            errorBody.append(data, qMin<qsizetype>(size, qMax<qsizetype>(0, kErrorBodyLimit - errorBody.size())));
            return true;
        }
        if (!opened) {
            opened = true;
            if (!file.open(localPath))
                return fileFailed();
        }
        qint64 got = size;
        // Never more than the range asked for: a peer sending more is not believed.
        if (expected >= 0 && result.received + got > expected) {
            overflow = true;
            got = expected - result.received;
        }
        if (got > 0 && !file.write(data, got))
            return fileFailed();
        result.received += got;
        if (onReceived && got > 0)
            onReceived(result.received, total);
        return !overflow;
    });
    if (cancelToken) {
        QObject::connect(cancelToken, &CancelToken::cancelled, exchange, [exchange, &cancelled](const QString &) {
            cancelled = true;
            exchange->abort();
        });
    }
    exchange->start();
    co_await exchange->done();
    file.close();

    result.statusCode = exchange->statusCode();
    if (cancelled) {
        result.outcome = AppendOutcome::cancelled;
        co_return AppendHop{result};
    }
    if (failed)
        co_return AppendHop{result};
    const int status = exchange->statusCode();
    const HttpExchange::Failure failure = exchange->failure();
    if (failure == HttpExchange::Failure::none && status >= 300 && status < 400 && status != 304 &&
        !exchange->header("location").isEmpty())
        co_return AppendHop{std::nullopt, exchange->header("location")};
    result.outcome = AppendOutcome::httpFailure;
    const int error = overflow                                 ? 0
                      : failure != HttpExchange::Failure::none ? replyErrorForFailure(failure)
                                                               : replyErrorForStatus(status);
    if (overflow) {
        result.message = QStringLiteral("more bytes than the %1 asked for").arg(expected);
    } else if (error != QNetworkReply::NoError) {
        result.message = QStringLiteral("network error %1").arg(error);
    } else if (writing && !*writing) {
        result.message = QStringLiteral("HTTP %1 with an error body: ").arg(result.statusCode) +
                         Redact::text(QString::fromUtf8(errorBody.left(512)));
    } else if (expected >= 0 && result.received != expected) {
        result.message = QStringLiteral("body of %1 bytes where %2 were asked for").arg(result.received).arg(expected);
    } else {
        result.outcome = AppendOutcome::ok;
    }
    co_return AppendHop{result};
}

}  // namespace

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

QCoro::Task<DownloadTransportHttp::AppendResult> DownloadTransportHttp::downloadByAppend(QString url, QString localPath,
                                                                                         CancelToken *cancelToken,
                                                                                         ReceivedCallback onReceived,
                                                                                         qint64 expected)
{
    AppendResult result;
    if (cancelToken && cancelToken->isCancelled()) {
        result.outcome = AppendOutcome::cancelled;
        co_return result;
    }
    // Followed as the module's requests follow them: https never leads to http.
    QUrl at(url);
    bool wasTls = false;
    for (int redirects = 0;; ++redirects) {
        const bool tls = at.scheme() == QLatin1String("https");
        const int refused = HttpExchange::redirectRefusal(at, redirects, wasTls);
        if (refused != QNetworkReply::NoError) {
            result.outcome = AppendOutcome::httpFailure;
            result.message = QStringLiteral("network error %1").arg(refused);
            co_return result;
        }
        if (cancelToken && cancelToken->isCancelled()) {
            result.outcome = AppendOutcome::cancelled;
            co_return result;
        }
        AppendHop hop = co_await appendOnce(at, localPath, cancelToken, onReceived, expected);
        if (hop.result) {
            AppendResult r = std::move(*hop.result);
            co_return r;
        }
        wasTls = tls;
        at = at.resolved(QUrl::fromEncoded(hop.location));
    }
}

QCoro::Task<DownloadResponse> DownloadTransportHttp::download(QString, qint64 length, ReceivedCallback onReceived,
                                                              QString remotePath, qint64 offset, QString localPath,
                                                              std::shared_ptr<TaskProxyBase> cancelProxy,
                                                              StartCallback onStart)
{
    LoginState *login = this->login();
    const QString host = login ? Config::transferHttpServer(*login) : QString();
    if (host.isEmpty())
        co_return DownloadResponse::failure(DownloadError::hostNull);
    const std::optional<QString> token = co_await getDownloadToken(remotePath);
    if (!token || token->isEmpty())
        co_return DownloadResponse::failure(DownloadError::tokenNull);
    QString base = host;
    while (base.endsWith(QLatin1Char('/'))) base.chop(1);
    const QString url = buildRequestUrl(length, remotePath, offset, base, *token);

    auto *httpProxy = dynamic_cast<HttpTaskProxy *>(cancelProxy.get());
    QPointer<CancelToken> cancelToken = httpProxy ? httpProxy->cancelToken() : nullptr;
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
