#include "http/internal/http_transport.h"

#include "http/plain_http_exchange.h"

#include <redact/redact.h>

#include <QFile>
#include <QFileInfo>
#include <QHttpMultiPart>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QRandomGenerator>
#include <QTimer>

#include <QCoroNetworkReply>

#include <list>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace {
QNetworkAccessManager *manager()
{
    // One per process, living on the UI thread like every request.
    static QNetworkAccessManager *nam = new QNetworkAccessManager();
    return nam;
}

// A read-only window [offset, offset + length) of a local file, so that a file part streams from
// disk while it is sent instead of sitting in memory whole.
class FileRangeDevice : public QIODevice
{
public:
    FileRangeDevice(const QString &path, qint64 offset, qint64 length, QObject *parent)
        : QIODevice(parent), m_file(path), m_offset(offset), m_length(length)
    {
    }

    // Opens the file and checks that it holds the whole window.
    bool openRange()
    {
        if (m_offset < 0 || m_length < 0 || !m_file.open(QIODevice::ReadOnly) || m_file.size() < m_offset + m_length ||
            !m_file.seek(m_offset)) {
            setErrorString(m_file.errorString());
            return false;
        }
        return QIODevice::open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }

    bool isSequential() const override { return false; }
    qint64 size() const override { return m_length; }
    bool seek(qint64 pos) override
    {
        if (pos < 0 || pos > m_length || !m_file.seek(m_offset + pos))
            return false;
        return QIODevice::seek(pos);
    }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        const qint64 left = m_offset + m_length - m_file.pos();
        if (left <= 0)
            return 0;
        return m_file.read(data, qMin(maxSize, left));
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QFile m_file;
    const qint64 m_offset;
    const qint64 m_length;
};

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

// Null with `error` set when a streamed file part cannot be read.
QHttpMultiPart *buildMultipart(const FormData &form, QString *error)
{
    auto multi = std::make_unique<QHttpMultiPart>(QHttpMultiPart::FormDataType);
    for (const auto &[name, value] : form.fields()) {
        QHttpPart part;
        const bool isFile = value.userType() == qMetaTypeId<MultipartFile>();
        const QByteArray header =
            disposition(name, isFile ? std::optional<QString>(value.value<MultipartFile>().filename) : std::nullopt);
        if (isFile) {
            const auto file = value.value<MultipartFile>();
            part.setHeader(QNetworkRequest::ContentTypeHeader, file.contentType);
            if (file.sourcePath.isEmpty()) {
                part.setBody(file.content);
            } else {
                auto *device = new FileRangeDevice(file.sourcePath, file.sourceOffset, file.sourceLength, multi.get());
                if (!device->openRange()) {
                    *error = QStringLiteral("cannot read %1 bytes at %2 of the local file: %3")
                                 .arg(file.sourceLength)
                                 .arg(file.sourceOffset)
                                 .arg(device->errorString());
                    return nullptr;
                }
                part.setBodyDevice(device);
            }
        } else {
            part.setBody(value.toString().toUtf8());
        }
        part.setRawHeader("Content-Disposition", header);
        multi->append(part);
    }
    return multi.release();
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

// The reply as we saw it end; flags set by our own timer and cancel hook.
struct Watch
{
    bool timedOut = false;
    bool cancelled = false;
    bool gotBytes = false;
    bool writeFailed = false;
    QString cancelReason;
};

// Bytes a download may hold in memory between the socket and the file, whatever the file's size.
constexpr qint64 kDownloadBufferBytes = 1024 * 1024;
constexpr qint64 kWriteChunkBytes = 256 * 1024;
// An error answer to a download is an envelope, never a file: keep only its head.
constexpr qint64 kErrorBodyLimit = 64 * 1024;

// Writes a 2xx download body to its file in bounded pieces; the first failed open or write stops
// it for good, and the transfer is then a failure whatever the server said.
class DownloadSink
{
public:
    explicit DownloadSink(QString path) : m_file(std::move(path)), m_buffer(kWriteChunkBytes) {}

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

    // Moves what the reply holds into the file.
    bool drain(QNetworkReply *reply)
    {
        if (!open())
            return false;
        while (reply->bytesAvailable() > 0) {
            const qint64 got = reply->read(m_buffer.data(), qint64(m_buffer.size()));
            if (got <= 0)
                break;
            if (m_file.write(m_buffer.data(), got) != got) {
                m_error = QStringLiteral("cannot write the target file: ") + m_file.errorString();
                return false;
            }
            m_written += got;
        }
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
    std::vector<char> m_buffer;
    QString m_error;
    qint64 m_written = 0;
};
}  // namespace

namespace {
// Plain HTTP goes over our own kept-alive exchange: requests and answers in memory, file parts
// read while they are sent, downloads written to their file as they arrive. TLS, and a stream
// answer with no file to write it to, stay with QNetworkAccessManager.
bool takesPlainExchange(const RequestOptions &options, const QUrl &url)
{
    return url.scheme() == QLatin1String("http") && !url.host().isEmpty() &&
           !(options.responseType == ResponseType::stream && options.savePath.isEmpty());
}

// The form as multipart/form-data, laid out as QHttpMultiPart lays it out: in `body` when every
// part is in memory, else as pieces whose file parts are read while they are sent. False with
// `error` set when a file part's range cannot be read, before anything is sent.
bool multipartBody(const FormData &form, QByteArray *contentType, QByteArray *body,
                   QList<PlainHttpExchange::BodyPiece> *pieces, qint64 *size, QString *error)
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

QByteArray requestHead(const RequestOptions &options, const QUrl &url, const QByteArray &contentType, qint64 bodySize,
                       bool hasBody)
{
    QByteArray target = url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
    if (!target.startsWith('/'))
        target.prepend('/');
    // One buffer appended to in place: the head of a small request is built for every call.
    QByteArray head;
    head.reserve(256);
    head += httpMethodText(options.method);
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
    if (hasBody || options.method != HttpMethod::get) {
        head += "Content-Length: ";
        head += QByteArray::number(bodySize);
        head += "\r\n";
    }
    head += "Connection: keep-alive\r\n\r\n";
    return head;
}

// Owns a plain exchange. Once its end has been delivered (the finished signal resumes the awaiting
// coroutine queued) it is no longer inside any of its own calls and is deleted at once; before
// that (the task dropped while it runs) it may be, so it goes with deleteLater.
struct ExchangeOwner
{
    explicit ExchangeOwner(PlainHttpExchange *x) : exchange(x) {}
    ExchangeOwner(const ExchangeOwner &) = delete;
    ExchangeOwner &operator=(const ExchangeOwner &) = delete;
    ~ExchangeOwner()
    {
        if (settled)
            delete exchange;
        else
            exchange->deleteLater();
    }

    PlainHttpExchange *exchange;
    bool settled = false;
};

// The answer of a plain exchange as the transport's outcome; none for a redirect, which the
// caller sends again through QNetworkAccessManager so that it is followed as before.
QCoro::Task<std::optional<HttpOutcome>> sendPlain(RequestOptions options, QUrl url)
{
    bool hasBody = options.data.isValid() && !options.data.isNull();
    QByteArray contentType = options.contentType;
    QByteArray body;
    QList<PlainHttpExchange::BodyPiece> pieces;
    qint64 bodySize = 0;
    if (options.data.userType() == qMetaTypeId<FormData>()) {
        QString unreadable;
        if (!multipartBody(options.data.value<FormData>(), &contentType, &body, &pieces, &bodySize, &unreadable)) {
            HttpError e;
            e.kind = HttpError::Kind::other;
            e.message = unreadable;
            e.request = options;
            co_return HttpOutcome(e);
        }
        hasBody = true;
    } else if (hasBody) {
        body = encodeBody(options.data);
        bodySize = body.size();
    }
    const QByteArray head = requestHead(options, url, contentType, bodySize, hasBody);
    ExchangeOwner owner(new PlainHttpExchange(url.host(), quint16(url.port(80)), head, body));
    PlainHttpExchange *exchange = owner.exchange;
    exchange->setBodyPieces(std::move(pieces));

    // A download writes a 2xx body to its file as it arrives; any other answer's body is an
    // envelope, of which only the head is kept.
    const bool isDownload = !options.savePath.isEmpty();
    std::optional<DownloadSink> sink;
    QByteArray errorBody;
    bool writeFailed = false;
    if (isDownload) {
        exchange->setBodyConsumer([&, exchange](const char *data, qsizetype size) {
            const int status = exchange->statusCode();
            if (status < 200 || status >= 300) {
                errorBody.append(data, qMin<qsizetype>(size, qMax<qsizetype>(0, kErrorBodyLimit - errorBody.size())));
                return true;
            }
            if (!sink)
                sink.emplace(options.savePath);
            if (sink->write(data, size))
                return true;
            writeFailed = true;
            return false;
        });
    }

    const std::optional<int> limit = options.receiveTimeoutMs ? options.receiveTimeoutMs : options.connectTimeoutMs;
    if (limit && *limit > 0)
        exchange->setIdleLimit(*limit);
    exchange->start();
    // The cancel hook is set up while the request travels: nothing of the answer is handled
    // before this coroutine waits, so the order is safe, and the peer starts on its work sooner.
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
        return std::optional<HttpOutcome>(HttpOutcome(std::move(error)));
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
    if (exchange->failure() == PlainHttpExchange::Failure::source) {
        e.kind = HttpError::Kind::other;
        e.message = QStringLiteral("cannot read the local file while sending it: ") + exchange->sourceError() +
                    QStringLiteral(": ") + shownUrl();
        co_return failed(e);
    }
    if (exchange->failure() == PlainHttpExchange::Failure::timedOut) {
        e.kind = options.receiveTimeoutMs ? HttpError::Kind::receiveTimeout : HttpError::Kind::connectTimeout;
        e.message = QStringLiteral("timed out after %1 ms: ").arg(*limit) + shownUrl();
        co_return failed(e);
    }
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    switch (exchange->failure()) {
        case PlainHttpExchange::Failure::none:
            break;
        case PlainHttpExchange::Failure::refused:
            error = QNetworkReply::ConnectionRefusedError;
            break;
        case PlainHttpExchange::Failure::hostNotFound:
            error = QNetworkReply::HostNotFoundError;
            break;
        case PlainHttpExchange::Failure::protocol:
            error = QNetworkReply::ProtocolFailure;
            break;
        case PlainHttpExchange::Failure::closed:
        case PlainHttpExchange::Failure::aborted:
        case PlainHttpExchange::Failure::source:
        case PlainHttpExchange::Failure::timedOut:
            error = QNetworkReply::RemoteHostClosedError;
            break;
    }
    if (error != QNetworkReply::NoError) {
        e.kind = HttpError::Kind::other;
        e.socketFailure = isSocketFailure(error);
        e.message = QStringLiteral("network error %1: ").arg(int(error)) + shownUrl();
        co_return failed(e);
    }
    const int status = exchange->statusCode();
    if (status >= 300 && status < 400 && status != 304 && !exchange->header("location").isEmpty())
        co_return std::nullopt;

    RawResponse raw;
    raw.statusCode = status;
    raw.statusMessage = exchange->reasonPhrase();
    raw.headers = exchange->headers();
    raw.body = isDownload ? errorBody : exchange->body();
    raw.request = options;
    if (status >= 200 && status < 300) {
        if (!isDownload)
            co_return HttpOutcome(std::move(raw));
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
            co_return HttpOutcome(raw);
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
// Every exchange send() has under way, in start order, named only when asked: a request that
// ends before anyone looks never formats its name. UI thread only.
struct LiveExchange
{
    HttpMethod method;
    QUrl url;
};

std::list<LiveExchange> &liveExchanges()
{
    static std::list<LiveExchange> live;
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

QCoro::Task<HttpOutcome> HttpTransport::send(RequestOptions options)
{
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
    if (takesPlainExchange(options, url)) {
        std::optional<HttpOutcome> answered = co_await sendPlain(options, url);
        if (answered) {
            HttpOutcome outcome = std::move(*answered);
            co_return outcome;
        }
    }

    const QString shownUrl = Redact::text(url.toString());
    QNetworkRequest request(url);
    // An empty value is still sent (a null one would remove the header).
    for (const auto &[name, value] : options.headers)
        request.setRawHeader(name, value.isNull() ? QByteArray("") : value);
    const QByteArray verb = httpMethodText(options.method);
    QNetworkReply *reply = nullptr;
    if (options.data.userType() == qMetaTypeId<FormData>()) {
        QString unreadable;
        QHttpMultiPart *multi = buildMultipart(options.data.value<FormData>(), &unreadable);
        if (!multi) {
            HttpError e;
            e.kind = HttpError::Kind::other;
            e.message = unreadable;
            e.request = options;
            co_return e;
        }
        reply = manager()->sendCustomRequest(request, verb, multi);
        multi->setParent(reply);
    } else {
        request.setHeader(QNetworkRequest::ContentTypeHeader, options.contentType);
        const bool hasBody = options.data.isValid() && !options.data.isNull();
        if (hasBody)
            reply = manager()->sendCustomRequest(request, verb, encodeBody(options.data));
        else if (options.method == HttpMethod::get)
            reply = manager()->get(request);
        else
            reply = manager()->sendCustomRequest(request, verb, QByteArray());
    }
    const bool isDownload = !options.savePath.isEmpty();
    if (isDownload)
        reply->setReadBufferSize(kDownloadBufferBytes);
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> owner(reply, [](QNetworkReply *r) { r->deleteLater(); });

    auto watch = std::make_shared<Watch>();
    QTimer timer;
    timer.setSingleShot(true);
    const std::optional<int> limit = options.receiveTimeoutMs ? options.receiveTimeoutMs : options.connectTimeoutMs;
    if (limit && *limit > 0) {
        timer.setInterval(*limit);
        QObject::connect(&timer, &QTimer::timeout, reply, [reply, watch] {
            watch->timedOut = true;
            reply->abort();
        });
        auto restart = [&timer, watch](qint64 done, qint64) {
            if (done > 0) {
                watch->gotBytes = true;
                timer.start();
            }
        };
        QObject::connect(reply, &QNetworkReply::downloadProgress, &timer, restart);
        QObject::connect(reply, &QNetworkReply::uploadProgress, &timer, restart);
        timer.start();
    }
    if (options.cancelToken) {
        QObject::connect(options.cancelToken, &CancelToken::cancelled, reply, [reply, watch](const QString &reason) {
            watch->cancelled = true;
            watch->cancelReason = reason;
            reply->abort();
        });
    }

    std::optional<DownloadSink> sink;
    QByteArray body;
    auto statusOf = [reply] { return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute); };
    auto is2xx = [&statusOf] {
        const int status = statusOf().toInt();
        return status >= 200 && status < 300;
    };
    // Moves a download's bytes on as they arrive, so the reply never holds more than its buffer.
    // abort() finishes the reply at once and may resume this coroutine: nothing may follow it.
    auto drain = [&, reply] {
        if (!reply->isOpen() || reply->bytesAvailable() <= 0)
            return;
        if (!is2xx()) {
            const QByteArray chunk = reply->readAll();
            body += chunk.left(qMax<qint64>(0, kErrorBodyLimit - body.size()));
            return;
        }
        if (!sink)
            sink.emplace(options.savePath);
        if (sink->failed()) {
            reply->skip(reply->bytesAvailable());
            return;
        }
        if (!sink->drain(reply)) {
            watch->writeFailed = true;
            reply->abort();
        }
    };
    if (isDownload)
        QObject::connect(reply, &QNetworkReply::readyRead, reply, drain);

    co_await reply;
    timer.stop();
    if (isDownload)
        drain();
    else if (reply->isOpen())
        body += reply->readAll();

    RawResponse raw;
    const QVariant status = statusOf();
    raw.statusCode = status.isValid() ? status.toInt() : -1;
    raw.statusMessage = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
    for (const auto &h : reply->rawHeaderPairs()) raw.headers.append({h.first.toLower(), h.second});
    raw.body = body;
    raw.request = options;

    HttpError e;
    e.request = options;
    const auto error = reply->error();
    if (watch->cancelled) {
        e.kind = HttpError::Kind::cancel;
        e.cancelReason = watch->cancelReason;
        e.message = QStringLiteral("request cancelled: ") + shownUrl;
    } else if (watch->writeFailed) {
        e.kind = HttpError::Kind::other;
        e.message = sink->error() + QStringLiteral(": ") + shownUrl;
    } else if (watch->timedOut) {
        e.kind = options.receiveTimeoutMs ? HttpError::Kind::receiveTimeout : HttpError::Kind::connectTimeout;
        e.message = QStringLiteral("timed out after %1 ms: ").arg(*limit) + shownUrl;
    } else if (error == QNetworkReply::NoError || (error > 200 && error < 500 && status.isValid())) {
        if (raw.statusCode >= 200 && raw.statusCode < 300) {
            if (!isDownload)
                co_return raw;
            // A 2xx download counts only once every byte announced is on disk.
            if (!sink)
                sink.emplace(options.savePath);
            const QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
            const bool encoded = reply->hasRawHeader("Content-Encoding");
            if (!sink->finish()) {
                e.message = sink->error() + QStringLiteral(": ") + shownUrl;
            } else if (announced.isValid() && !encoded && announced.toLongLong() != sink->written()) {
                e.message = QStringLiteral("body of %1 bytes where %2 were announced: ")
                                .arg(sink->written())
                                .arg(announced.toLongLong()) +
                            shownUrl;
            } else {
                co_return raw;
            }
            e.kind = HttpError::Kind::other;
        } else {
            e.kind = HttpError::Kind::response;
            e.message = QStringLiteral("HTTP %1 %2: ").arg(raw.statusCode).arg(raw.statusMessage) + shownUrl;
            e.response = raw;
        }
    } else {
        e.kind = HttpError::Kind::other;
        e.socketFailure = isSocketFailure(error);
        // Qt's own error text repeats the full address, query included; ours masks it.
        e.message = QStringLiteral("network error %1: ").arg(int(error)) + shownUrl;
    }
    if (sink)
        sink->discard();
    co_return e;
}

void HttpTransport::closeIdleConnections()
{
    manager()->clearConnectionCache();
    PlainHttpExchange::closeIdleConnections();
}
