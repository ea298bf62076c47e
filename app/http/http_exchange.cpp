#include "http/http_exchange.h"

#include <QHash>
#include <QScopeGuard>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimerEvent>

#include <sys/socket.h>
#include <zlib.h>

#include <cstring>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>

namespace {
// Idle kept-alive connections by "scheme://host:port"; they belong to the pool until taken.
QHash<QString, QList<QTcpSocket *>> &idlePool()
{
    static QHash<QString, QList<QTcpSocket *>> pool;
    return pool;
}

constexpr int kMaxIdlePerPeer = 8;
// An answer head larger than this is no answer of ours.
constexpr qsizetype kMaxHeadBytes = 256 * 1024;
// Streamed bodies move in pieces of this size; the socket holds at most a few of them.
constexpr qsizetype kStreamChunk = 256 * 1024;
constexpr qint64 kWriteWindow = 4 * kStreamChunk;
constexpr qint64 kReadWindow = 4 * kStreamChunk;
constexpr qint64 kTlsReadWindow = 64 * 1024;
// Over TLS the socket encrypts all it holds at once, into buffers as large as that, which the
// allocator hands back to the system when they are freed (above 128 KiB), so the next ones fault
// in fresh pages: that cost an upload ten times its encryption. Each piece is encrypted and handed
// to the kernel as it is written, so the socket's buffers stay a piece or two large and are reused.
// 64 KiB is the largest piece whose buffers all stay below that line (128 KiB pieces cost forty
// times the processor time); 32 KiB ones took twice the system calls and 15% more processor time.
constexpr qint64 kTlsWriteChunk = 64 * 1024;
constexpr qint64 kTlsWriteWindow = 2 * kTlsWriteChunk;
// While the kernel takes all it is given, an upload would never return to the event loop (over
// TLS, or over a plain connection handing its pieces straight to the kernel): after this much in
// one turn the rest goes on in the next.
constexpr qint64 kTurnBytes = 1024 * 1024;
// A body kept in memory that inflates beyond this, at more than kMaxRatio times its encoded
// size, is refused (the same guard QNetworkAccessManager applies).
constexpr qint64 kInflateCheckAfter = 10 * 1024 * 1024;
constexpr qint64 kMaxRatio = 40;

// Cuts a connection and lets it go; a TLS socket's own abort() also cuts what lies beneath it.
void drop(QTcpSocket *socket)
{
    if (auto *tls = qobject_cast<QSslSocket *>(socket))
        tls->abort();
    else
        socket->abort();
    socket->deleteLater();
}

QTcpSocket *takeIdle(const QString &key)
{
    QList<QTcpSocket *> &idle = idlePool()[key];
    while (!idle.isEmpty()) {
        QTcpSocket *socket = idle.takeLast();
        // A peer that closed or spoke while idle leaves a connection we cannot use.
        if (socket->state() == QAbstractSocket::ConnectedState && socket->bytesAvailable() == 0)
            return socket;
        drop(socket);
    }
    return nullptr;
}

// Where `needle` first occurs in `hay` at or after `from`, or -1. Qt's own search sets up a
// general matcher on every call, which costs more than the short scans of a head.
qsizetype find(QByteArrayView hay, std::string_view needle, qsizetype from = 0)
{
    const size_t at = std::string_view(hay.data(), size_t(hay.size())).find(needle, size_t(from));
    return at == std::string_view::npos ? -1 : qsizetype(at);
}

qsizetype find(QByteArrayView hay, char c, qsizetype from = 0)
{
    if (from >= hay.size())
        return -1;
    const void *at = std::memchr(hay.data() + from, c, size_t(hay.size() - from));
    return at ? qsizetype(static_cast<const char *>(at) - hay.data()) : -1;
}

// The authorities a TLS peer must chain to; unset: the system's, loaded when first needed.
std::optional<QList<QSslCertificate>> &trustedAuthorities()
{
    static std::optional<QList<QSslCertificate>> authorities;
    return authorities;
}

QSslConfiguration tlsConfiguration()
{
    QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
    if (trustedAuthorities())
        conf.setCaCertificates(*trustedAuthorities());
    conf.setPeerVerifyMode(QSslSocket::VerifyPeer);
    conf.setProtocol(QSsl::TlsV1_2OrLater);
    return conf;
}

bool hasToken(QByteArrayView value, QByteArrayView token)
{
    for (qsizetype from = 0; from <= value.size();) {
        qsizetype comma = find(value, ',', from);
        if (comma < 0)
            comma = value.size();
        if (value.sliced(from, comma - from).trimmed().compare(token, Qt::CaseInsensitive) == 0)
            return true;
        from = comma + 1;
    }
    return false;
}
}  // namespace

struct HttpExchange::Holder
{
    HttpExchange *exchange = nullptr;
};

// A kept-alive connection, plain or TLS. Its signals are wired once, when it is made, to whichever
// exchange holds it at the time (none while it sits in the pool): wiring four signals per request
// and cutting them again afterwards cost a small request more than its own parsing. A TLS
// connection is ready once encrypted, and its written bytes count once the kernel took them.
template <class Socket>
class HttpExchange::Connection : public Socket, public HttpExchange::Holder
{
public:
    Connection()
    {
        constexpr bool tls = std::is_same_v<Socket, QSslSocket>;
        if constexpr (tls) {
            QObject::connect(this, &QSslSocket::encrypted, this, [this] {
                if (exchange)
                    exchange->onConnected();
            });
            QObject::connect(this, &QSslSocket::sslErrors, this, [this](const QList<QSslError> &errors) {
                if (exchange)
                    exchange->onTlsErrors(errors);
            });
            QObject::connect(this, &QSslSocket::encryptedBytesWritten, this, [this](qint64 bytes) {
                if (exchange)
                    exchange->onBytesWritten(bytes);
            });
        } else {
            QObject::connect(this, &QTcpSocket::connected, this, [this] {
                if (exchange)
                    exchange->onConnected();
            });
            QObject::connect(this, &QTcpSocket::bytesWritten, this, [this](qint64 bytes) {
                if (exchange)
                    exchange->onBytesWritten(bytes);
            });
        }
        QObject::connect(this, &QTcpSocket::readyRead, this, [this] {
            if (exchange)
                exchange->onReadyRead();
        });
        QObject::connect(this, &QTcpSocket::disconnected, this, [this] {
            if (exchange)
                exchange->onClosed();
        });
        QObject::connect(this, &QTcpSocket::errorOccurred, this, [this] {
            if (exchange)
                exchange->onError();
        });
    }
};

HttpExchange::Holder *HttpExchange::holderOf(QTcpSocket *socket) const
{
    if (m_tls)
        return static_cast<Connection<QSslSocket> *>(static_cast<QSslSocket *>(socket));
    return static_cast<Connection<QTcpSocket> *>(socket);
}

// Streaming gzip / deflate decoder of an encoded answer body.
struct HttpExchange::Inflater
{
    z_stream z{};
    bool ok = false;
    bool ended = false;
    bool deflate = false;  // "deflate": zlib framing, or raw deflate from servers that send that
    bool sawData = false;
    qint64 in = 0;
    qint64 out = 0;

    explicit Inflater(bool isDeflate) : deflate(isDeflate)
    {
        ok = inflateInit2(&z, isDeflate ? MAX_WBITS : 16 + MAX_WBITS) == Z_OK;
    }
    ~Inflater()
    {
        if (ok)
            inflateEnd(&z);
    }
};

HttpExchange::HttpExchange(QString host, quint16 port, bool tls, QByteArray head, QByteArray body, QObject *parent)
    : QObject(parent)
    , m_host(std::move(host))
    , m_port(port)
    , m_tls(tls)
    , m_poolKey((tls ? QLatin1String("https://") : QLatin1String("http://")) + m_host + QLatin1Char(':') +
                QString::number(port))
    , m_request(std::move(head) + body)
{
}

HttpExchange::~HttpExchange()
{
    m_outcome.resolve(Failure::aborted);
    if (QTcpSocket *socket = m_socket) {
        release(socket);
        drop(socket);
    }
}

void HttpExchange::setBodyPieces(QList<BodyPiece> pieces)
{
    m_pieces = std::move(pieces);
}

void HttpExchange::setBodyConsumer(BodyConsumer consumer)
{
    m_consumer = std::move(consumer);
}

void HttpExchange::start()
{
    if (!m_pieces.isEmpty() || m_consumer)
        m_io.resize(kStreamChunk);
    if (QTcpSocket *socket = takeIdle(m_poolKey)) {
        attach(socket, true);
        sendRequest();
    } else {
        connectNew();
    }
    if (m_idleLimitMs > 0 && !m_done) {
        m_sinceProgress.start();
        m_idleTimer = startTimer(m_idleLimitMs);
    }
}

void HttpExchange::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_idleTimer) {
        QObject::timerEvent(event);
        return;
    }
    killTimer(m_idleTimer);
    m_idleTimer = 0;
    if (m_done)
        return;
    const qint64 left = m_idleLimitMs - m_sinceProgress.elapsed();
    if (left > 0) {
        m_idleTimer = startTimer(int(left));
        return;
    }
    finish(Failure::timedOut);
}

void HttpExchange::connectNew()
{
    if (m_tls) {
        auto *socket = new Connection<QSslSocket>();
        socket->setSslConfiguration(tlsConfiguration());
        attach(socket, false);
        socket->connectToHostEncrypted(m_host, m_port);
        return;
    }
    auto *socket = new Connection<QTcpSocket>();
    attach(socket, false);
    socket->connectToHost(m_host, m_port);
}

void HttpExchange::onTlsErrors(const QList<QSslError> &errors)
{
    // Never ignored: the socket fails the handshake after this, and that ends the exchange.
    QStringList texts;
    for (const QSslError &error : errors) texts << error.errorString();
    m_tlsError = texts.join(QStringLiteral("; "));
}

qint64 HttpExchange::pendingWrite() const
{
    if (!m_socket)
        return 0;
    if (m_tls)
        return m_socket->bytesToWrite() + static_cast<QSslSocket *>(m_socket.data())->encryptedBytesToWrite();
    return m_socket->bytesToWrite();
}

void HttpExchange::onConnected()
{
    if (m_done || !m_socket)
        return;
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    sendRequest();
}

void HttpExchange::sendRequest()
{
    // Sent again from the start when a kept connection had to be replaced.
    m_requestSent = 0;
    m_pieceAt = 0;
    m_pieceSent = 0;
    if (m_source)
        m_source->close();
    m_headSent = true;
    // Over TLS every byte goes through the socket's encryption, piece by piece (pump()).
    if (m_tls) {
        pump();
        return;
    }
    // A request held in memory goes to the kernel at once when nothing waits before it: queued in
    // the socket it would go out only on a later turn of the event loop, after switching the
    // socket's write notifier on and off again (two wake-ups), which costs a small request about
    // as much as its answer. What the kernel does not take goes through the socket as before.
    writePlain(m_request.constData(), m_request.size());
    m_requestSent = m_request.size();
    pump();
}

void HttpExchange::writePlain(const char *data, qint64 size)
{
    qint64 sent = 0;
    if (m_socket->bytesToWrite() == 0 && m_socket->socketDescriptor() >= 0) {
        const ssize_t n = ::send(int(m_socket->socketDescriptor()), data, size_t(size), MSG_NOSIGNAL | MSG_DONTWAIT);
        sent = n > 0 ? qint64(n) : 0;
    }
    if (sent < size)
        m_socket->write(data + sent, size - sent);
    if (sent > 0)
        madeProgress();
}

void HttpExchange::pump()
{
    // A TLS flush below reports the bytes it wrote from inside this loop, which goes on by itself.
    if (m_pumping)
        return;
    m_pumping = true;
    const auto pumped = qScopeGuard([this] { m_pumping = false; });
    // A TLS connection reports its handshake's bytes written too: nothing goes before the head.
    const qint64 window = m_tls ? kTlsWriteWindow : kWriteWindow;
    const qint64 chunk = m_tls ? kTlsWriteChunk : kStreamChunk;
    qint64 turn = 0;
    while (!m_done && m_socket && m_headSent && (m_requestSent < m_request.size() || m_pieceAt < m_pieces.size()) &&
           pendingWrite() < window) {
        if (turn >= kTurnBytes) {
            QMetaObject::invokeMethod(this, &HttpExchange::pump, Qt::QueuedConnection);
            return;
        }
        qint64 wrote = 0;
        if (m_requestSent < m_request.size()) {
            wrote = qMin<qint64>(chunk, m_request.size() - m_requestSent);
            m_socket->write(m_request.constData() + m_requestSent, wrote);
            m_requestSent += wrote;
        } else if (const BodyPiece &piece = m_pieces[m_pieceAt]; piece.path.isEmpty()) {
            wrote = qMin<qint64>(chunk, piece.bytes.size() - m_pieceSent);
            if (m_tls)
                m_socket->write(piece.bytes.constData() + m_pieceSent, wrote);
            else
                writePlain(piece.bytes.constData() + m_pieceSent, wrote);
            m_pieceSent += wrote;
            if (m_pieceSent >= piece.bytes.size()) {
                ++m_pieceAt;
                m_pieceSent = 0;
            }
        } else {
            if (!m_source)
                m_source = std::make_unique<QFile>();
            if (!m_source->isOpen()) {
                m_source->setFileName(piece.path);
                m_pieceSent = 0;
                if (!m_source->open(QIODevice::ReadOnly) || !m_source->seek(piece.offset)) {
                    m_sourceError = m_source->errorString();
                    finish(Failure::source);
                    return;
                }
            }
            // Over a plain connection bytes of ours waiting in the socket go first: it calls again
            // once it handed them to the kernel.
            if (!m_tls && m_socket->bytesToWrite() > 0)
                return;
            wrote = qMin<qint64>(qMin<qint64>(chunk, qint64(m_io.size())), piece.length - m_pieceSent);
            if (wrote > 0) {
                // A file that shrank since the request was built cannot fill its announced length.
                const qint64 got = m_source->read(m_io.data(), wrote);
                if (got != wrote) {
                    m_sourceError = got < 0 ? m_source->errorString() : QStringLiteral("the file ended early");
                    finish(Failure::source);
                    return;
                }
                if (m_tls)
                    m_socket->write(m_io.data(), got);
                else
                    writePlain(m_io.data(), got);
                m_pieceSent += got;
            }
            if (m_pieceSent >= piece.length) {
                m_source->close();
                ++m_pieceAt;
                m_pieceSent = 0;
            }
        }
        // Encrypted and handed to the kernel now, not on a later turn all at once.
        if (m_tls && m_socket)
            static_cast<QSslSocket *>(m_socket.data())->flush();
        turn += wrote;
    }
}

void HttpExchange::abort()
{
    if (!m_done)
        finish(Failure::aborted);
}

QByteArray HttpExchange::header(QByteArrayView name) const
{
    for (const auto &[lowerName, value] : m_headers)
        if (lowerName.size() == name.size() && QByteArrayView(lowerName).compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

void HttpExchange::closeIdleConnections()
{
    for (QList<QTcpSocket *> &idle : idlePool()) {
        for (QTcpSocket *socket : idle) {
            drop(socket);
        }
    }
    idlePool().clear();
}

void HttpExchange::setTrustedAuthorities(const QList<QSslCertificate> &authorities)
{
    if (authorities.isEmpty())
        trustedAuthorities().reset();
    else
        trustedAuthorities() = authorities;
    closeIdleConnections();
}

void HttpExchange::attach(QTcpSocket *socket, bool reused)
{
    m_socket = socket;
    m_reused = reused;
    m_headSent = false;
    holderOf(socket)->exchange = this;
    // A consumer drains every readyRead, so the socket never needs more than this. Over TLS a
    // smaller window: the socket beneath reads up to it at once into a fresh buffer.
    if (m_consumer)
        socket->setReadBufferSize(m_tls ? kTlsReadWindow : kReadWindow);
}

void HttpExchange::release(QTcpSocket *socket)
{
    Holder *holder = holderOf(socket);
    if (holder->exchange == this)
        holder->exchange = nullptr;
}

void HttpExchange::onBytesWritten(qint64 bytes)
{
    if (bytes > 0)
        madeProgress();
    pump();
}

void HttpExchange::onReadyRead()
{
    if (m_done || !m_socket)
        return;
    if (m_consumer) {
        // Over TLS the socket says so for every 4 KiB it decrypts, while it goes on decrypting
        // what the kernel gave it: taken piece by piece, a body cost a call of its consumer (a
        // file write) per 4 KiB. It is taken once the socket is done, in one piece.
        if (m_tls) {
            if (!m_drainPosted) {
                m_drainPosted = true;
                QMetaObject::invokeMethod(this, &HttpExchange::drain, Qt::QueuedConnection);
            }
            return;
        }
        drain();
        return;
    }
    const QByteArray chunk = m_socket->readAll();
    if (chunk.isEmpty())
        return;
    m_gotBytes = true;
    m_buffer += chunk;
    madeProgress();
    if (parse())
        finish(m_failure);
}

void HttpExchange::drain()
{
    m_drainPosted = false;
    if (m_done || !m_socket)
        return;
    bool moved = false;
    for (;;) {
        const qint64 n = m_socket->read(m_io.data(), qint64(m_io.size()));
        if (n <= 0)
            break;
        m_gotBytes = moved = true;
        if (take(m_io.data(), qsizetype(n))) {
            finish(m_failure);
            return;
        }
        if (m_done)
            return;
    }
    if (moved)
        madeProgress();
}

void HttpExchange::onClosed()
{
    if (m_done)
        return;
    if (m_socket && m_socket->bytesAvailable() > 0) {
        m_gotBytes = true;
        const QByteArray rest = m_socket->readAll();
        if (m_consumer ? take(rest.constData(), rest.size()) : (m_buffer += rest, parse())) {
            finish(m_failure);
            return;
        }
    }
    if (m_haveHead && m_framing == BodyFraming::untilClose && m_failure == Failure::none) {
        const QByteArray rest = std::exchange(m_buffer, QByteArray());
        m_keepAlive = false;
        finish(deliver(rest.constData(), rest.size()) ? Failure::none : m_failure);
        return;
    }
    // A kept connection the peer closed while it sat idle: say it again on a new one.
    if (m_reused && !m_gotBytes && !m_retried) {
        m_retried = true;
        QTcpSocket *old = m_socket;
        release(old);
        drop(old);
        m_socket = nullptr;
        connectNew();
        return;
    }
    finish(Failure::closed);
}

void HttpExchange::onError()
{
    if (m_done || !m_socket)
        return;
    switch (m_socket->error()) {
        case QAbstractSocket::RemoteHostClosedError:
            onClosed();
            return;
        case QAbstractSocket::ConnectionRefusedError:
            finish(Failure::refused);
            return;
        case QAbstractSocket::HostNotFoundError:
            finish(Failure::hostNotFound);
            return;
        case QAbstractSocket::SslHandshakeFailedError:
        case QAbstractSocket::SslInternalError:
        case QAbstractSocket::SslInvalidUserDataError:
            if (m_tlsError.isEmpty())
                m_tlsError = m_socket->errorString();
            finish(Failure::tls);
            return;
        default:
            if (m_reused && !m_gotBytes && !m_retried) {
                onClosed();
                return;
            }
            finish(Failure::closed);
    }
}

bool HttpExchange::parse()
{
    while (!m_haveHead) {
        const qsizetype end = find(m_buffer, "\r\n\r\n");
        if (end < 0) {
            if (m_buffer.size() > kMaxHeadBytes) {
                m_failure = Failure::protocol;
                return true;
            }
            return false;
        }
        if (!parseHead(end)) {
            m_failure = Failure::protocol;
            return true;
        }
        m_buffer.remove(0, end + 4);
        // An interim answer (100 Continue) comes before the real one.
        if (m_status >= 100 && m_status < 200) {
            m_haveHead = false;
            m_headers.clear();
        }
    }
    switch (m_framing) {
        case BodyFraming::none:
            return true;
        case BodyFraming::length: {
            const qsizetype take = qsizetype(qMin<qint64>(m_remaining, m_buffer.size()));
            if (!deliver(m_buffer.constData(), take))
                return true;
            m_buffer.remove(0, take);
            m_remaining -= take;
            return m_remaining == 0;
        }
        case BodyFraming::chunked:
            return parseChunks();
        case BodyFraming::untilClose: {
            const QByteArray rest = std::exchange(m_buffer, QByteArray());
            return !deliver(rest.constData(), rest.size());
        }
    }
    return false;
}

bool HttpExchange::parseHead(qsizetype end)
{
    // Read in place: an answer head is a handful of short lines, and copying each of them (and
    // each name and value) cost more than the rest of a small exchange.
    const QByteArrayView head(m_buffer.constData(), end);
    qsizetype lineEnd = find(head, '\n');
    const QByteArrayView statusLine = head.first(lineEnd < 0 ? end : lineEnd).trimmed();
    if (!statusLine.startsWith("HTTP/1."))
        return false;
    const qsizetype codeAt = find(statusLine, ' ');
    if (codeAt < 0)
        return false;
    const qsizetype reasonAt = find(statusLine, ' ', codeAt + 1);
    bool ok = false;
    m_status = statusLine.sliced(codeAt + 1, (reasonAt < 0 ? statusLine.size() : reasonAt) - codeAt - 1).toInt(&ok);
    if (!ok || m_status < 100 || m_status > 999)
        return false;
    m_reason = reasonAt < 0 ? QString() : QString::fromLatin1(statusLine.sliced(reasonAt + 1));
    const bool http10 = statusLine.startsWith("HTTP/1.0");
    m_keepAlive = !http10;
    m_headers.clear();
    m_headers.reserve(8);
    while (lineEnd >= 0) {
        const qsizetype from = lineEnd + 1;
        lineEnd = find(head, '\n', from);
        const QByteArrayView line = head.sliced(from, (lineEnd < 0 ? end : lineEnd) - from).trimmed();
        if (line.isEmpty())
            continue;
        const qsizetype colon = find(line, ':');
        if (colon <= 0)
            return false;
        // Kept in lower case: every reader looks names up that way.
        QByteArray name = line.first(colon).trimmed().toByteArray().toLower();
        const QByteArrayView value = line.sliced(colon + 1).trimmed();
        bool merged = false;
        for (auto &h : m_headers) {
            if (h.first == name) {
                h.second += ", ";
                h.second += value;
                merged = true;
                break;
            }
        }
        if (!merged)
            m_headers.append({std::move(name), value.toByteArray()});
    }
    m_haveHead = true;
    const QByteArray connection = header("connection");
    if (hasToken(connection, "close"))
        m_keepAlive = false;
    else if (http10 && hasToken(connection, "keep-alive"))
        m_keepAlive = true;

    const QByteArray length = header("content-length");
    if ((m_status >= 100 && m_status < 200) || m_status == 204 || m_status == 304) {
        m_framing = BodyFraming::none;
    } else if (hasToken(header("transfer-encoding"), "chunked")) {
        m_framing = BodyFraming::chunked;
        m_inChunkData = false;
    } else if (!length.isEmpty()) {
        // Repeated lengths arrive joined; they must all agree.
        const QByteArrayView lengths(length);
        qsizetype comma = find(lengths, ',');
        m_remaining = lengths.first(comma < 0 ? lengths.size() : comma).trimmed().toLongLong(&ok);
        if (!ok || m_remaining < 0)
            return false;
        while (comma >= 0) {
            const qsizetype from = comma + 1;
            comma = find(lengths, ',', from);
            if (lengths.sliced(from, (comma < 0 ? lengths.size() : comma) - from).trimmed().toLongLong() != m_remaining)
                return false;
        }
        m_framing = m_remaining > 0 ? BodyFraming::length : BodyFraming::none;
    } else {
        m_framing = BodyFraming::untilClose;
        m_keepAlive = false;
    }
    m_inflater.reset();
    if (m_framing != BodyFraming::none && !(m_status >= 100 && m_status < 200)) {
        const QByteArray encoding = header("content-encoding").trimmed().toLower();
        if (encoding == "gzip" || encoding == "x-gzip" || encoding == "deflate") {
            m_inflater = std::make_unique<Inflater>(encoding == "deflate");
            if (!m_inflater->ok)
                return false;
        }
    }
    return true;
}

bool HttpExchange::take(const char *data, qsizetype size)
{
    // The common case of a long body: straight from the read buffer to the consumer.
    if (m_haveHead && m_buffer.isEmpty() &&
        (m_framing == BodyFraming::length || m_framing == BodyFraming::untilClose)) {
        const qsizetype body = m_framing == BodyFraming::length ? qsizetype(qMin<qint64>(m_remaining, size)) : size;
        if (!deliver(data, body))
            return true;
        if (m_framing == BodyFraming::untilClose)
            return false;
        m_remaining -= body;
        // Bytes past the body are kept only so the connection is not reused.
        if (body < size)
            m_buffer.append(data + body, size - body);
        return m_remaining == 0;
    }
    m_buffer.append(data, size);
    return parse();
}

bool HttpExchange::deliver(const char *data, qsizetype size)
{
    if (size <= 0)
        return true;
    if (!m_inflater)
        return emitBody(data, size);
    Inflater &inf = *m_inflater;
    if (inf.ended)
        return true;  // bytes after the end of the encoded stream mean nothing
    char out[64 * 1024];
    inf.z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data));
    inf.z.avail_in = uInt(size);
    inf.in += size;
    for (;;) {
        inf.z.next_out = reinterpret_cast<Bytef *>(out);
        inf.z.avail_out = sizeof out;
        const int rc = inflate(&inf.z, Z_NO_FLUSH);
        if (rc == Z_DATA_ERROR && inf.deflate && !inf.sawData) {
            // Raw deflate without the zlib wrapper: start over in that mode.
            inflateEnd(&inf.z);
            inf.z = z_stream{};
            inf.ok = inflateInit2(&inf.z, -MAX_WBITS) == Z_OK;
            if (!inf.ok) {
                m_failure = Failure::protocol;
                return false;
            }
            inf.sawData = true;
            inf.z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data));
            inf.z.avail_in = uInt(size);
            continue;
        }
        if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) {
            m_failure = Failure::protocol;
            return false;
        }
        inf.sawData = true;
        inf.ended = rc == Z_STREAM_END;
        const qsizetype produced = qsizetype(sizeof out - inf.z.avail_out);
        inf.out += produced;
        if (!m_consumer && inf.out > kInflateCheckAfter && inf.out > kMaxRatio * inf.in) {
            m_failure = Failure::protocol;
            return false;
        }
        if (produced > 0 && !emitBody(out, produced))
            return false;
        // Done once the input is used up and zlib holds no more output, or it can go no further.
        if (inf.ended || rc == Z_BUF_ERROR || (inf.z.avail_in == 0 && inf.z.avail_out > 0))
            break;
    }
    return true;
}

bool HttpExchange::emitBody(const char *data, qsizetype size)
{
    if (!m_consumer) {
        m_body.append(data, size);
        return true;
    }
    // The consumer may also have ended the exchange itself (a cancel it set off).
    if (!m_consumer(data, size) || m_done) {
        if (!m_done)
            m_failure = Failure::aborted;
        return false;
    }
    return true;
}

bool HttpExchange::parseChunks()
{
    for (;;) {
        if (m_inChunkData) {
            const qsizetype take = qsizetype(qMin<qint64>(m_remaining, m_buffer.size()));
            if (!deliver(m_buffer.constData(), take))
                return true;
            m_buffer.remove(0, take);
            m_remaining -= take;
            if (m_remaining > 0 || m_buffer.size() < 2)
                return false;
            if (!m_buffer.startsWith("\r\n")) {
                m_failure = Failure::protocol;
                return true;
            }
            m_buffer.remove(0, 2);
            m_inChunkData = false;
            continue;
        }
        const qsizetype lineEnd = find(m_buffer, "\r\n");
        if (lineEnd < 0) {
            if (m_buffer.size() > kMaxHeadBytes)
                m_failure = Failure::protocol;
            return m_failure != Failure::none;
        }
        QByteArray sizeText = m_buffer.left(lineEnd);
        if (const qsizetype ext = sizeText.indexOf(';'); ext >= 0)
            sizeText.truncate(ext);
        bool ok = false;
        const qint64 size = sizeText.trimmed().toLongLong(&ok, 16);
        if (!ok || size < 0) {
            m_failure = Failure::protocol;
            return true;
        }
        if (size > 0) {
            m_buffer.remove(0, lineEnd + 2);
            m_remaining = size;
            m_inChunkData = true;
            continue;
        }
        // The last chunk: trailers, if any, end with an empty line.
        const qsizetype afterSize = lineEnd + 2;
        if (m_buffer.size() < afterSize + 2)
            return false;
        if (m_buffer.mid(afterSize, 2) == "\r\n") {
            m_buffer.remove(0, afterSize + 2);
            return true;
        }
        const qsizetype trailersEnd = find(m_buffer, "\r\n\r\n", afterSize);
        if (trailersEnd < 0)
            return false;
        m_buffer.remove(0, trailersEnd + 4);
        return true;
    }
}

void HttpExchange::finish(Failure failure)
{
    if (m_done)
        return;
    m_done = true;
    m_failure = failure;
    if (m_idleTimer) {
        killTimer(m_idleTimer);
        m_idleTimer = 0;
    }
    if (m_source)
        m_source->close();
    if (QTcpSocket *socket = m_socket) {
        release(socket);
        m_socket = nullptr;
        // A request whose body was not all handed over leaves the connection mid-message.
        const bool reusable = failure == Failure::none && m_keepAlive && m_buffer.isEmpty() &&
                              m_requestSent == m_request.size() &&
                              m_pieceAt == m_pieces.size() && socket->state() == QAbstractSocket::ConnectedState &&
                              socket->bytesAvailable() == 0;
        QList<QTcpSocket *> &idle = idlePool()[m_poolKey];
        if (reusable && idle.size() < kMaxIdlePerPeer) {
            socket->setReadBufferSize(0);
            idle.append(socket);
        } else {
            drop(socket);
        }
    }
    m_outcome.resolve(failure);
}

QNetworkReply::NetworkError HttpExchange::redirectRefusal(const QUrl &at, int redirects, bool wasTls)
{
    constexpr int kMaxRedirects = 50;
    const bool tls = at.scheme() == QLatin1String("https");
    if ((!tls && at.scheme() != QLatin1String("http")) || at.host().isEmpty())
        return QNetworkReply::ProtocolUnknownError;
    if (redirects > kMaxRedirects)
        return QNetworkReply::TooManyRedirectsError;
    if (wasTls && !tls)
        return QNetworkReply::InsecureRedirectError;
    return QNetworkReply::NoError;
}
