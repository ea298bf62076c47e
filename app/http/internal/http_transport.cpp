#include "http/internal/http_transport.h"

#include "http/http_exchange.h"

#include <redact/redact.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QRandomGenerator>

#include <atomic>
#include <list>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace {
// A field or file name inside a part's Content-Disposition, as form submissions escape it
// (RFC 7578): the quote, CR and LF are percent-encoded, so no name can end the quoted text or the
// header line; everything else stays as UTF-8.
QByteArray dispositionName(const QString &text)
{
    QByteArray out;
    const QByteArray utf8 = text.toUtf8();
    out.reserve(utf8.size());
    for (const char c : utf8) {
        if (c == '"')
            out += "%22";
        else if (c == '\r')
            out += "%0D";
        else if (c == '\n')
            out += "%0A";
        else
            out += c;
    }
    return out;
}

QByteArray disposition(const QString &name, const std::optional<QString> &filename)
{
    QByteArray text = "form-data; name=\"" + dispositionName(name) + '"';
    if (filename)
        text += "; filename=\"" + dispositionName(*filename) + '"';
    return text;
}

QByteArray encodeBody(const QVariant &data)
{
    switch (data.typeId()) {
        case QMetaType::QByteArray:
            return data.toByteArray();
        case QMetaType::QString:
            return data.toString().toUtf8();
        case QMetaType::QVariantMap:
        case QMetaType::QVariantList:
        case QMetaType::QStringList:
            return QJsonDocument::fromVariant(data).toJson(QJsonDocument::Compact);
        default:
            return data.toString().toUtf8();
    }
}

bool isSocketFailure(QNetworkReply::NetworkError e)
{
    switch (e) {
        case QNetworkReply::ConnectionRefusedError:
        case QNetworkReply::RemoteHostClosedError:
        case QNetworkReply::HostNotFoundError:
        case QNetworkReply::TimeoutError:
        case QNetworkReply::TemporaryNetworkFailureError:
        case QNetworkReply::NetworkSessionFailedError:
        case QNetworkReply::UnknownNetworkError:
        case QNetworkReply::ProxyConnectionRefusedError:
        case QNetworkReply::ProxyConnectionClosedError:
        case QNetworkReply::ProxyNotFoundError:
        case QNetworkReply::ProxyTimeoutError:
            return true;
        default:
            return false;
    }
}

// Set by the cancel hook: the exchange ended because the request was cancelled.
struct Watch
{
    bool cancelled = false;
    QString cancelReason;
};

// An error answer to a download is an envelope, never a file: keep only its head.
constexpr qint64 kErrorBodyLimit = 64 * 1024;

// Writes a 2xx download body to its file in bounded pieces; the first failed open or write stops
// it for good, and the transfer is then a failure whatever the server said.
class DownloadSink
{
public:
    explicit DownloadSink(QString path) : m_file(std::move(path)) {}

    bool failed() const { return !m_error.isEmpty(); }
    QString error() const { return m_error; }
    qint64 written() const { return m_written; }

    bool open()
    {
        if (m_file.isOpen() || failed())
            return !failed();
        m_opened = m_file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered);
        if (!m_opened)
            m_error = QStringLiteral("cannot open the target file: ") + m_file.errorString();
        return !failed();
    }

    // Appends bytes of the body.
    bool write(const char *data, qint64 size)
    {
        if (!open())
            return false;
        if (m_file.write(data, size) != size) {
            m_error = QStringLiteral("cannot write the target file: ") + m_file.errorString();
            return false;
        }
        m_written += size;
        return true;
    }

    // Closes the file; a late write failure still counts.
    bool finish()
    {
        if (!open())
            return false;
        m_file.close();
        if (m_file.error() != QFileDevice::NoError)
            m_error = QStringLiteral("cannot write the target file: ") + m_file.errorString();
        return !failed();
    }

    // Removes what this sink wrote; a file it could not open, or a device, is left alone.
    void discard()
    {
        if (!m_opened)
            return;
        m_file.close();
        if (QFileInfo(m_file.fileName()).isFile())
            m_file.remove();
    }

private:
    QFile m_file;
    bool m_opened = false;
    QString m_error;
    qint64 m_written = 0;
};
}  // namespace

namespace {
// The form as multipart/form-data: in `body` when every
// part is in memory, else as pieces whose file parts are read while they are sent. False with
// `error` set when a file part's range cannot be read, before anything is sent.
bool multipartBody(const FormData &form, QByteArray *contentType, QByteArray *body,
                   QList<HttpExchange::BodyPiece> *pieces, qint64 *size, QString *error)
{
    QByteArray boundary = "boundary_.oOo._";
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    for (int i = 0; i < 32; ++i) boundary += kAlphabet[QRandomGenerator::global()->bounded(62)];
    *contentType = "multipart/form-data; boundary=\"" + boundary + '"';
    QByteArray text;
    *size = 0;
    for (const auto &[name, value] : form.fields()) {
        text += "--" + boundary + "\r\n";
        if (value.userType() == qMetaTypeId<MultipartFile>()) {
            const auto file = value.value<MultipartFile>();
            text += "Content-Type: " + file.contentType +
                    "\r\nContent-Disposition: " + disposition(name, file.filename) + "\r\n\r\n";
            if (file.sourcePath.isEmpty()) {
                text += file.content;
            } else {
                QFile source(file.sourcePath);
                if (file.sourceOffset < 0 || file.sourceLength < 0 || !source.open(QIODevice::ReadOnly) ||
                    source.size() < file.sourceOffset + file.sourceLength) {
                    *error = QStringLiteral("cannot read %1 bytes at %2 of the local file: %3")
                                 .arg(file.sourceLength)
                                 .arg(file.sourceOffset)
                                 .arg(source.errorString());
                    return false;
                }
                *size += text.size() + file.sourceLength;
                pieces->append({std::exchange(text, QByteArray()), {}, 0, 0});
                pieces->append({{}, file.sourcePath, file.sourceOffset, file.sourceLength});
            }
        } else {
            text += "Content-Disposition: " + disposition(name, std::nullopt) + "\r\n\r\n" + value.toString().toUtf8();
        }
        text += "\r\n";
    }
    text += "--" + boundary + "--\r\n";
    *size += text.size();
    if (pieces->isEmpty())
        *body = std::move(text);
    else
        pieces->append({std::move(text), {}, 0, 0});
    return true;
}

// Scheme, host and port: where credentials and bodies may follow a redirect.
bool sameOrigin(const QUrl &a, const QUrl &b)
{
    const auto port = [](const QUrl &u) { return u.port(u.scheme() == QLatin1String("https") ? 443 : 80); };
    return a.scheme() == b.scheme() && a.host() == b.host() && port(a) == port(b);
}

// `credentials`: the credential headers of the request go along (the address is of its own origin).
QByteArray requestHead(const RequestOptions &options, HttpMethod method, const QUrl &url, const QByteArray &contentType,
                       qint64 bodySize, bool hasBody, bool credentials)
{
    QByteArray target = url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
    if (!target.startsWith('/'))
        target.prepend('/');
    // One buffer appended to in place: the head of a small request is built for every call.
    QByteArray head;
    head.reserve(256);
    head += httpMethodText(method);
    head += ' ';
    head += target;
    head += " HTTP/1.1\r\nHost: ";
    head += url.authority(QUrl::FullyEncoded | QUrl::RemoveUserInfo).toLatin1();
    head += "\r\n";
    const bool ownContentType = !contentType.isEmpty();
    for (const auto &[name, value] : options.headers) {
        // Names and values never carry a line break into the head.
        if (name.contains('\r') || name.contains('\n') || value.contains('\r') || value.contains('\n'))
            continue;
        if (ownContentType && name.compare("content-type", Qt::CaseInsensitive) == 0)
            continue;
        if (name.compare("content-length", Qt::CaseInsensitive) == 0 || name.compare("host", Qt::CaseInsensitive) == 0)
            continue;
        // The redactor's list of secret headers, so what a log masks never leaves its origin.
        if (!credentials && Redact::isSecretHeader(name))
            continue;
        head += name;
        head += ": ";
        head += value;
        head += "\r\n";
    }
    if (ownContentType && !contentType.contains('\r') && !contentType.contains('\n')) {
        head += "Content-Type: ";
        head += contentType;
        head += "\r\n";
    }
    if (hasBody || method != HttpMethod::get) {
        head += "Content-Length: ";
        head += QByteArray::number(bodySize);
        head += "\r\n";
    }
    head += "Connection: keep-alive\r\n\r\n";
    return head;
}

// Owns an exchange. Once its end has been delivered (the finished signal resumes the awaiting
// coroutine queued) it is no longer inside any of its own calls and is deleted at once; before
// that (the task dropped while it runs) it may be, so it goes with deleteLater.
struct ExchangeOwner
{
    explicit ExchangeOwner(HttpExchange *x) : exchange(x) {}
    ExchangeOwner(const ExchangeOwner &) = delete;
    ExchangeOwner &operator=(const ExchangeOwner &) = delete;
    ~ExchangeOwner()
    {
        if (settled)
            delete exchange;
        else
            exchange->deleteLater();
    }

    HttpExchange *exchange;
    bool settled = false;
};

// One exchange's end: the outcome, or where a redirect answer points.
struct Reached
{
    std::optional<HttpOutcome> outcome;
    int status = 0;
    QByteArray location;
};

// What a time-out of an exchange in `phase` is, and the words that name the phase.
HttpError::Kind timeOutKind(HttpExchange::Phase phase)
{
    switch (phase) {
        case HttpExchange::Phase::connecting:
            return HttpError::Kind::connectTimeout;
        case HttpExchange::Phase::sending:
            return HttpError::Kind::sendTimeout;
        case HttpExchange::Phase::waiting:
        case HttpExchange::Phase::receiving:
            break;
    }
    return HttpError::Kind::receiveTimeout;
}

QLatin1String phaseText(HttpExchange::Phase phase)
{
    switch (phase) {
        case HttpExchange::Phase::connecting:
            return QLatin1String("connecting");
        case HttpExchange::Phase::sending:
            return QLatin1String("sending the request");
        case HttpExchange::Phase::waiting:
            return QLatin1String("waiting for the answer");
        case HttpExchange::Phase::receiving:
            break;
    }
    return QLatin1String("receiving the answer's body");
}

// The whole deadline of a request kept in memory, counted from its first hop to its last answer.
struct Deadline
{
    int ms = 0;  // the whole of it; 0: none
    QDeadlineTimer timer = QDeadlineTimer(QDeadlineTimer::Forever);
};

// Sends the request to `url` once. `asGet`: a redirect turned it into a GET without a body.
// `credentials`: its credential headers go along. `target`, when set, takes a 2xx body.
// `deadline`: what is left of the request's whole deadline goes to this hop.
QCoro::Task<Reached> sendOnce(RequestOptions options, QUrl url, bool asGet, bool credentials,
                              const HttpBodyTarget *target, Deadline deadline)
{
    const HttpMethod method = asGet ? HttpMethod::get : options.method;
    bool hasBody = !asGet && options.data.isValid() && !options.data.isNull();
    QByteArray contentType = asGet ? QByteArray() : options.contentType;
    QByteArray body;
    QList<HttpExchange::BodyPiece> pieces;
    qint64 bodySize = 0;
    if (!asGet && options.data.userType() == qMetaTypeId<FormData>()) {
        QString unreadable;
        if (!multipartBody(options.data.value<FormData>(), &contentType, &body, &pieces, &bodySize, &unreadable)) {
            HttpError e;
            e.kind = HttpError::Kind::other;
            e.message = unreadable;
            e.request = options;
            co_return Reached{HttpOutcome(e)};
        }
        hasBody = true;
    } else if (hasBody) {
        body = encodeBody(options.data);
        bodySize = body.size();
    }
    const QByteArray head = requestHead(options, method, url, contentType, bodySize, hasBody, credentials);
    const bool tls = url.scheme() == QLatin1String("https");
    ExchangeOwner owner(new HttpExchange(url.host(), quint16(url.port(tls ? 443 : 80)), tls, head, body));
    HttpExchange *exchange = owner.exchange;
    exchange->setBodyPieces(std::move(pieces));

    // A download writes a 2xx body to its file as it arrives; any other answer's body is an
    // envelope, of which only the head is kept. A caller's target takes the place of the file.
    const bool isDownload = !target && !options.savePath.isEmpty();
    std::optional<DownloadSink> sink;
    QByteArray errorBody;
    bool writeFailed = false;
    bool grewPast = false;
    std::optional<bool> targetTakes;  // decided at the first body byte
    bool targetStopped = false;
    if (target) {
        exchange->setBodyConsumer([&, exchange](const char *data, qsizetype size) {
            if (!targetTakes) {
                const int status = exchange->statusCode();
                targetTakes = status >= 200 && status < 300 && target->accept(status, exchange->headers());
            }
            if (!*targetTakes) {
                errorBody.append(data, qMin<qsizetype>(size, qMax<qsizetype>(0, kErrorBodyLimit - errorBody.size())));
                return true;
            }
            if (target->write(data, size))
                return true;
            targetStopped = true;
            return false;
        });
    } else if (isDownload) {
        exchange->setBodyConsumer([&, exchange](const char *data, qsizetype size) {
            const int status = exchange->statusCode();
            if (status < 200 || status >= 300) {
                errorBody.append(data, qMin<qsizetype>(size, qMax<qsizetype>(0, kErrorBodyLimit - errorBody.size())));
                return true;
            }
            if (!sink)
                sink.emplace(options.savePath);
            if (options.expectedBytes >= 0 && size > options.expectedBytes - sink->written()) {
                grewPast = true;
                return false;
            }
            if (sink->write(data, size))
                return true;
            writeFailed = true;
            return false;
        });
    }

    const std::optional<int> limit = options.receiveTimeoutMs ? options.receiveTimeoutMs : options.connectTimeoutMs;
    if (limit && *limit > 0)
        exchange->setIdleLimit(*limit);
    if (deadline.ms > 0)
        exchange->setDeadline(int(qMax<qint64>(1, deadline.timer.remainingTime())));
    if (options.answerLimitBytes)
        exchange->setBodyLimit(*options.answerLimitBytes);
    exchange->start();
    // The cancel hook is set up while the request travels: nothing of the answer is handled
    // before this coroutine waits, so the order is safe, and the peer starts on its work sooner.
    // A cancel after the end finds the exchange done: it is never ended twice.
    auto watch = std::make_shared<Watch>();
    if (options.cancelToken) {
        QObject::connect(options.cancelToken, &CancelToken::cancelled, exchange,
                         [exchange, watch](const QString &reason) {
                             watch->cancelled = true;
                             watch->cancelReason = reason;
                             exchange->abort();
                         });
    }
    co_await exchange->done();
    owner.settled = true;

    // Only failures name the address.
    const auto shownUrl = [&url] { return Redact::text(url.toString()); };
    HttpError e;
    e.request = options;
    // Whatever a failed download wrote goes.
    const auto failed = [&sink](HttpError error) {
        if (sink)
            sink->discard();
        return Reached{HttpOutcome(std::move(error))};
    };
    if (watch->cancelled) {
        e.kind = HttpError::Kind::cancel;
        e.cancelReason = watch->cancelReason;
        e.message = QStringLiteral("request cancelled: ") + shownUrl();
        co_return failed(e);
    }
    if (writeFailed) {
        e.kind = HttpError::Kind::other;
        e.message = sink->error() + QStringLiteral(": ") + shownUrl();
        co_return failed(e);
    }
    if (grewPast) {
        e.kind = HttpError::Kind::other;
        e.message = QStringLiteral("body past the %1 bytes expected: ").arg(options.expectedBytes) + shownUrl();
        co_return failed(e);
    }
    if (targetStopped) {
        e.kind = HttpError::Kind::other;
        e.message = QStringLiteral("the body's target stopped the transfer: ") + shownUrl();
        co_return failed(e);
    }
    if (exchange->failure() == HttpExchange::Failure::source) {
        e.kind = HttpError::Kind::other;
        e.message = QStringLiteral("cannot read the local file while sending it: ") + exchange->sourceError() +
                    QStringLiteral(": ") + shownUrl();
        co_return failed(e);
    }
    if (exchange->failure() == HttpExchange::Failure::timedOut) {
        // Named by the phase it stalled in, whichever limit ended it.
        const bool wholeTime = exchange->passedDeadline();
        e.kind = timeOutKind(exchange->phase());
        e.message = QStringLiteral("timed out after %1 ms%2 while %3: ")
                        .arg(wholeTime ? deadline.ms : limit.value_or(0))
                        .arg(wholeTime ? QLatin1String(" in all") : QLatin1String(""), phaseText(exchange->phase())) +
                    shownUrl();
        co_return failed(e);
    }
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    switch (exchange->failure()) {
        case HttpExchange::Failure::none:
            break;
        case HttpExchange::Failure::refused:
            error = QNetworkReply::ConnectionRefusedError;
            break;
        case HttpExchange::Failure::hostNotFound:
            error = QNetworkReply::HostNotFoundError;
            break;
        case HttpExchange::Failure::protocol:
        case HttpExchange::Failure::tooLarge:
            error = QNetworkReply::ProtocolFailure;
            break;
        case HttpExchange::Failure::tls:
            error = QNetworkReply::SslHandshakeFailedError;
            break;
        case HttpExchange::Failure::closed:
        case HttpExchange::Failure::aborted:
        case HttpExchange::Failure::source:
        case HttpExchange::Failure::timedOut:
            error = QNetworkReply::RemoteHostClosedError;
            break;
    }
    if (error != QNetworkReply::NoError) {
        e.kind = HttpError::Kind::other;
        e.socketFailure = isSocketFailure(error);
        e.message = QStringLiteral("network error %1: ").arg(int(error)) + shownUrl();
        if (error == QNetworkReply::SslHandshakeFailedError)
            e.message += QStringLiteral(" (") + exchange->tlsError() + QLatin1Char(')');
        if (exchange->failure() == HttpExchange::Failure::tooLarge)
            e.message += QStringLiteral(" (answer past its size limit)");
        co_return failed(e);
    }
    const int status = exchange->statusCode();
    if (status >= 300 && status < 400 && status != 304 && !exchange->header("location").isEmpty()) {
        if (sink)
            sink->discard();
        co_return Reached{std::nullopt, status, exchange->header("location")};
    }

    RawResponse raw;
    raw.statusCode = status;
    raw.statusMessage = exchange->reasonPhrase();
    raw.headers = exchange->headers();
    raw.body = isDownload || target ? errorBody : exchange->takeBody();
    raw.request = options;
    if (status >= 200 && status < 300) {
        if (!isDownload)
            co_return Reached{HttpOutcome(std::move(raw))};
        // A 2xx download counts only once every byte announced is on disk.
        if (!sink)
            sink.emplace(options.savePath);
        bool lengthKnown = false;
        const qint64 announced = exchange->header("content-length").toLongLong(&lengthKnown);
        const bool encoded = !exchange->header("content-encoding").isEmpty();
        e.kind = HttpError::Kind::other;
        if (!sink->finish()) {
            e.message = sink->error() + QStringLiteral(": ") + shownUrl();
        } else if (lengthKnown && !encoded && announced != sink->written()) {
            e.message =
                QStringLiteral("body of %1 bytes where %2 were announced: ").arg(sink->written()).arg(announced) +
                shownUrl();
        } else {
            co_return Reached{HttpOutcome(raw)};
        }
        co_return failed(e);
    }
    e.kind = HttpError::Kind::response;
    e.message = QStringLiteral("HTTP %1 %2: ").arg(raw.statusCode).arg(raw.statusMessage) + shownUrl();
    e.response = raw;
    co_return failed(e);
}
}  // namespace

namespace {
// Every exchange send() has under way on this thread, in start order, named only when asked: a
// request that ends before anyone looks never formats its name.
struct LiveExchange
{
    HttpMethod method;
    QUrl url;
};

std::list<LiveExchange> &liveExchanges()
{
    thread_local std::list<LiveExchange> live;
    return live;
}

// Lists one exchange for as long as its coroutine frame lives.
class LiveEntry
{
public:
    LiveEntry(HttpMethod method, const QUrl &url)
        : m_at(liveExchanges().insert(liveExchanges().end(), LiveExchange{method, url}))
    {
    }
    ~LiveEntry() { liveExchanges().erase(m_at); }
    LiveEntry(const LiveEntry &) = delete;
    LiveEntry &operator=(const LiveEntry &) = delete;

private:
    std::list<LiveExchange>::iterator m_at;
};
}  // namespace

QStringList HttpTransport::liveRequests()
{
    QStringList names;
    for (const LiveExchange &live : liveExchanges())
        names << QString::fromLatin1(httpMethodText(live.method)) + QLatin1Char(' ') + live.url.path();
    return names;
}

QCoro::Task<HttpOutcome> HttpTransfer::send(RequestOptions options, HttpBodyTarget target)
{
    return HttpTransport::send(std::move(options), std::move(target));
}

QCoro::Task<HttpOutcome> HttpTransfer::fetch(RequestOptions options)
{
    return HttpTransport::send(std::move(options));
}

RequestOptions HttpTransfer::fetchRequest(QString address, int idleMs, qint64 limitBytes)
{
    RequestOptions request;
    request.path = std::move(address);
    request.responseType = ResponseType::bytes;
    request.contentType.clear();
    request.receiveTimeoutMs = idleMs;
    request.answerLimitBytes = limitBytes;
    return request;
}

RequestOptions HttpTransfer::fileFetchRequest(QString address, int idleMs, qint64 limitBytes)
{
    RequestOptions request = fetchRequest(std::move(address), idleMs, limitBytes);
    request.deadlineMs = 0;
    return request;
}

namespace {
std::atomic_int s_apiDeadlineMs{HttpTransport::kApiDeadlineMs};
}  // namespace

void HttpTransport::setApiDeadlineMs(int ms)
{
    s_apiDeadlineMs = ms;
}

QCoro::Task<HttpOutcome> HttpTransport::send(RequestOptions options)
{
    return send(std::move(options), HttpBodyTarget());
}

QCoro::Task<HttpOutcome> HttpTransport::send(RequestOptions options, HttpBodyTarget target)
{
    const HttpBodyTarget *bodyTarget = target.write ? &target : nullptr;
    const QUrl url = options.uri();
    const LiveEntry live(options.method, url);
    if (options.cancelToken && options.cancelToken->isCancelled()) {
        const QString shownUrl = Redact::text(url.toString());
        HttpError e;
        e.kind = HttpError::Kind::cancel;
        e.cancelReason = options.cancelToken->reason();
        e.message = QStringLiteral("request cancelled before it was sent: ") + shownUrl;
        e.request = options;
        co_return e;
    }
    // Each answer that points elsewhere is followed, as Qt's network access follows it: a 303,
    // and a 301 or 302 to a POST, become a GET without a body; https never leads to http. The
    // user's credentials and the body go only to the request's own origin: once a redirect has
    // left it, the credential headers stay behind, and a request that would carry its body there
    // (a 307 or 308 of a POST) fails instead, before anything is sent.
    QUrl at = url;
    bool asGet = false;
    bool wasTls = false;
    bool ownOrigin = true;
    // Transfers (downloads, a caller's target, form uploads) keep to their idle limit alone: their
    // length is the file's. Any other request has one deadline for all its hops.
    const bool transfer =
        bodyTarget || !options.savePath.isEmpty() || options.data.userType() == qMetaTypeId<FormData>();
    Deadline deadline;
    if (!transfer)
        deadline.ms = qMax(0, options.deadlineMs.value_or(s_apiDeadlineMs.load()));
    if (deadline.ms > 0)
        deadline.timer.setRemainingTime(deadline.ms);
    for (int redirects = 0;; ++redirects) {
        const bool tls = at.scheme() == QLatin1String("https");
        const QNetworkReply::NetworkError refused = HttpExchange::redirectRefusal(at, redirects, wasTls);
        if (refused != QNetworkReply::NoError) {
            HttpError e;
            e.kind = HttpError::Kind::other;
            e.message = QStringLiteral("network error %1: ").arg(int(refused)) + Redact::text(at.toString());
            e.request = options;
            co_return e;
        }
        if (redirects > 0 && options.cancelToken && options.cancelToken->isCancelled()) {
            HttpError e;
            e.kind = HttpError::Kind::cancel;
            e.cancelReason = options.cancelToken->reason();
            e.message = QStringLiteral("request cancelled: ") + Redact::text(at.toString());
            e.request = options;
            co_return e;
        }
        if (deadline.ms > 0 && deadline.timer.hasExpired()) {
            HttpError e;
            e.kind = HttpError::Kind::receiveTimeout;
            e.message = QStringLiteral("timed out after %1 ms in all while following a redirect: ").arg(deadline.ms) +
                        Redact::text(at.toString());
            e.request = options;
            co_return e;
        }
        Reached reached = co_await sendOnce(options, at, asGet, ownOrigin, bodyTarget, deadline);
        if (reached.outcome) {
            HttpOutcome outcome = std::move(*reached.outcome);
            co_return outcome;
        }
        const HttpMethod method = asGet ? HttpMethod::get : options.method;
        if (reached.status == 303 || ((reached.status == 301 || reached.status == 302) && method == HttpMethod::post))
            asGet = true;
        wasTls = tls;
        at = at.resolved(QUrl::fromEncoded(reached.location));
        ownOrigin = ownOrigin && sameOrigin(url, at);
        const bool carriesBody = !asGet && options.data.isValid() && !options.data.isNull();
        if (!ownOrigin && carriesBody) {
            HttpError e;
            e.kind = HttpError::Kind::other;
            e.message = QStringLiteral("redirect of a request with a body to another origin refused: ") +
                        Redact::text(at.toString());
            e.request = options;
            co_return e;
        }
    }
}

void HttpTransport::closeIdleConnections()
{
    HttpExchange::closeIdleConnections();
}

void HttpTransfer::closeIdleConnections()
{
    HttpExchange::closeIdleConnections();
}
