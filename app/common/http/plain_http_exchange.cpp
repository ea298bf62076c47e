/*
 * Sends one ready-made request over a QTcpSocket and parses the answer as its bytes arrive.
 * start() takes a pooled socket or connects a new one, and attach() routes its signals to the
 * handlers. Received bytes collect in m_buffer, from which parse() consumes first the head and
 * then the body. finish() records the outcome, pools or drops the socket and emits finished(). The
 * pool is one static table without a lock, so exchanges must share a single thread.
 */
#include "common/http/plain_http_exchange.h"

#include <QHash>
#include <QTcpSocket>

namespace {
// Idle kept-alive connections by "host:port"; they belong to the pool until taken.
QHash<QString, QList<QTcpSocket *>> &idlePool()
{
    static QHash<QString, QList<QTcpSocket *>> pool;
    return pool;
}

constexpr int kMaxIdlePerPeer = 8;
// An answer head larger than this is no answer of ours.
constexpr qsizetype kMaxHeadBytes = 256 * 1024;

// Takes the most recently pooled socket first and drops unusable ones on the way; null tells
// start() to connect.
QTcpSocket *takeIdle(const QString &key)
{
    QList<QTcpSocket *> &idle = idlePool()[key];
    while (!idle.isEmpty()) {
        QTcpSocket *socket = idle.takeLast();
        // A peer that closed or spoke while idle leaves a connection we cannot use.
        if (socket->state() == QAbstractSocket::ConnectedState && socket->bytesAvailable() == 0)
            return socket;
        socket->abort();
        socket->deleteLater();
    }
    return nullptr;
}

// Compares whole comma-separated items: "Keep-Alive, Close" holds "close", but "closed" does not.
bool hasToken(const QByteArray &value, const char *token)
{
    for (const QByteArray &part : value.split(','))
        if (part.trimmed().compare(token, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}
}  // namespace

// m_poolKey reads m_host, not the moved-from parameter, so m_host must stay declared before it.
// Head and body are joined so that a retry can send the same bytes again.
PlainHttpExchange::PlainHttpExchange(QString host, quint16 port, QByteArray head, QByteArray body, QObject *parent)
    : QObject(parent),
      m_host(std::move(host)),
      m_port(port),
      m_poolKey(m_host + QLatin1Char(':') + QString::number(port)),
      m_request(std::move(head) + body)
{
}

PlainHttpExchange::~PlainHttpExchange()
{
    if (m_socket) {
        // Disconnecting first keeps the signals of abort() from reaching an object under
        // destruction.
        m_socket->disconnect(this);
        m_socket->abort();
        m_socket->deleteLater();
    }
}

void PlainHttpExchange::start()
{
    if (QTcpSocket *socket = takeIdle(m_poolKey)) {
        attach(socket, true);
        // A pooled socket is already connected and will not emit connected(), so the request is
        // written at once.
        socket->write(m_request);
        return;
    }
    // No parent, because the socket may go to the pool and outlive this exchange.
    auto *socket = new QTcpSocket();
    attach(socket, false);
    connect(socket, &QTcpSocket::connected, this, [this, socket] {
        // Qt applies socket options only once the underlying socket exists, which connected()
        // guarantees.
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        socket->write(m_request);
    });
    socket->connectToHost(m_host, m_port);
}

void PlainHttpExchange::abort()
{
    // Does nothing after the end; otherwise finished() is emitted before this call returns.
    if (!m_done)
        finish(Failure::aborted);
}

// The result is empty both for a missing header and for one without a value.
QByteArray PlainHttpExchange::header(const QByteArray &lowerName) const
{
    for (const auto &[name, value] : m_headers)
        if (name.compare(lowerName, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

// Sockets in use by running exchanges are not in the pool, so they are untouched and may still be
// pooled later.
void PlainHttpExchange::closeIdleConnections()
{
    for (QList<QTcpSocket *> &idle : idlePool()) {
        for (QTcpSocket *socket : idle) {
            socket->abort();
            socket->deleteLater();
        }
    }
    idlePool().clear();
}

void PlainHttpExchange::attach(QTcpSocket *socket, bool reused)
{
    m_socket = socket;
    m_reused = reused;
    // Every connection has this object as receiver or context, so socket->disconnect(this) removes
    // them together, lambdas included.
    connect(socket, &QTcpSocket::readyRead, this, &PlainHttpExchange::onReadyRead);
    connect(socket, &QTcpSocket::disconnected, this, &PlainHttpExchange::onClosed);
    connect(socket, &QTcpSocket::errorOccurred, this, &PlainHttpExchange::onError);
    connect(socket, &QTcpSocket::bytesWritten, this, [this](qint64 n) {
        if (n > 0)
            emit progressed();
    });
}

void PlainHttpExchange::onReadyRead()
{
    if (m_done || !m_socket)
        return;
    const QByteArray chunk = m_socket->readAll();
    if (chunk.isEmpty())
        return;
    // From here on the request is not sent again, since the peer has begun to answer it.
    m_gotBytes = true;
    m_buffer += chunk;
    emit progressed();
    // parse() also returns true on bad framing, with m_failure set, so this one call ends both
    // outcomes.
    if (parse())
        finish(m_failure);
}

void PlainHttpExchange::onClosed()
{
    if (m_done)
        return;
    // The last bytes may complete the answer, so they are parsed before the close is judged.
    if (m_socket && m_socket->bytesAvailable() > 0) {
        m_gotBytes = true;
        m_buffer += m_socket->readAll();
        if (parse()) {
            finish(m_failure);
            return;
        }
    }
    // Here the close is the regular end of the body. A close inside a length or chunked body falls
    // through to Failure::closed.
    if (m_haveHead && m_framing == BodyFraming::untilClose && m_failure == Failure::none) {
        m_body += m_buffer;
        m_buffer.clear();
        m_keepAlive = false;
        finish(Failure::none);
        return;
    }
    // A kept connection the peer closed while it sat idle: say it again on a new one.
    if (m_reused && !m_gotBytes && !m_retried) {
        m_retried = true;
        QTcpSocket *old = m_socket;
        // Disconnecting before abort() prevents a second entry into onClosed(). deleteLater() is
        // needed because this code may be running inside a signal of the old socket.
        old->disconnect(this);
        old->abort();
        old->deleteLater();
        m_socket = nullptr;
        auto *socket = new QTcpSocket();
        attach(socket, false);
        connect(socket, &QTcpSocket::connected, this, [this, socket] {
            socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
            socket->write(m_request);
        });
        socket->connectToHost(m_host, m_port);
        return;
    }
    finish(Failure::closed);
}

void PlainHttpExchange::onError()
{
    if (m_done || !m_socket)
        return;
    switch (m_socket->error()) {
        // Qt reports a remote close as an error before disconnected(). onClosed() detaches the
        // socket on each of its paths, so the later signal is not handled again.
        case QAbstractSocket::RemoteHostClosedError:
            onClosed();
            return;
        case QAbstractSocket::ConnectionRefusedError:
            finish(Failure::refused);
            return;
        case QAbstractSocket::HostNotFoundError:
            finish(Failure::hostNotFound);
            return;
        default:
            // Other errors on a reused connection, such as a failed write, get the same single
            // retry while no answer byte has come.
            if (m_reused && !m_gotBytes && !m_retried) {
                onClosed();
                return;
            }
            finish(Failure::closed);
    }
}

bool PlainHttpExchange::parse()
{
    // Loops because one buffer may hold an interim head and the real one behind it.
    while (!m_haveHead) {
        const qsizetype end = m_buffer.indexOf("\r\n\r\n");
        if (end < 0) {
            // Bounds the buffer while the blank line that ends the head is still missing.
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
            // With 10 bytes left and 4 in the buffer, 4 are taken and 6 remain. If 9 more arrive,
            // 6 complete the body and 3 stay behind, which keeps finish() from pooling the socket.
            const qsizetype take = qsizetype(qMin<qint64>(m_remaining, m_buffer.size()));
            m_body.append(m_buffer.constData(), take);
            m_buffer.remove(0, take);
            m_remaining -= take;
            return m_remaining == 0;
        }
        case BodyFraming::chunked:
            return parseChunks();
        case BodyFraming::untilClose:
            m_body += m_buffer;
            m_buffer.clear();
            // Only onClosed() can end this framing.
            return false;
    }
    return false;
}

bool PlainHttpExchange::parseHead(qsizetype end)
{
    // Splitting at the line feed leaves a carriage return on each line, which trimmed() removes.
    const QList<QByteArray> lines = m_buffer.left(end).split('\n');
    const QByteArray statusLine = lines.first().trimmed();
    if (!statusLine.startsWith("HTTP/1."))
        return false;
    const qsizetype codeAt = statusLine.indexOf(' ');
    if (codeAt < 0)
        return false;
    const qsizetype reasonAt = statusLine.indexOf(' ', codeAt + 1);
    bool ok = false;
    // For "HTTP/1.1 404 Not Found" the spaces are at 8 and 12, so mid(9, 3) gives "404". Without a
    // reason phrase, -1 takes the rest of the line.
    m_status = statusLine.mid(codeAt + 1, reasonAt < 0 ? -1 : reasonAt - codeAt - 1).toInt(&ok);
    if (!ok || m_status < 100 || m_status > 999)
        return false;
    m_reason = reasonAt < 0 ? QString() : QString::fromLatin1(statusLine.mid(reasonAt + 1));
    const bool http10 = statusLine.startsWith("HTTP/1.0");
    // HTTP/1.1 connections persist by default and HTTP/1.0 ones do not; the Connection header can
    // overturn either below.
    m_keepAlive = !http10;
    m_headers.clear();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        if (line.isEmpty())
            continue;
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            return false;
        const QByteArray name = line.left(colon).trimmed();
        const QByteArray value = line.mid(colon + 1).trimmed();
        bool merged = false;
        for (auto &h : m_headers) {
            if (h.first.compare(name, Qt::CaseInsensitive) == 0) {
                // The first spelling and position are kept. Two lengths of 5 become "5, 5", which
                // the length check below splits again.
                h.second += ", " + value;
                merged = true;
                break;
            }
        }
        if (!merged)
            m_headers.append({name, value});
    }
    m_haveHead = true;
    const QByteArray connection = header("connection");
    if (hasToken(connection, "close"))
        m_keepAlive = false;
    else if (http10 && hasToken(connection, "keep-alive"))
        m_keepAlive = true;

    const QByteArray length = header("content-length");
    // The order of these tests matters: such statuses have no body whatever the headers say, and
    // chunked coding wins over a Content-Length.
    if ((m_status >= 100 && m_status < 200) || m_status == 204 || m_status == 304) {
        m_framing = BodyFraming::none;
    } else if (hasToken(header("transfer-encoding"), "chunked")) {
        m_framing = BodyFraming::chunked;
        m_inChunkData = false;
    } else if (!length.isEmpty()) {
        // Repeated lengths arrive joined; they must all agree.
        const QList<QByteArray> lengths = length.split(',');
        m_remaining = lengths.first().trimmed().toLongLong(&ok);
        if (!ok || m_remaining < 0)
            return false;
        for (const QByteArray &other : lengths)
            if (other.trimmed().toLongLong() != m_remaining)
                return false;
        m_framing = m_remaining > 0 ? BodyFraming::length : BodyFraming::none;
    } else {
        m_framing = BodyFraming::untilClose;
        m_keepAlive = false;
    }
    return true;
}

// m_inChunkData and m_remaining survive between calls, so parsing resumes where the bytes ran out.
// In "4\r\nWiki\r\n0\r\n\r\n" the size line sets 4 bytes to take, the line break after them is
// checked, and the zero size ends the body.
bool PlainHttpExchange::parseChunks()
{
    for (;;) {
        if (m_inChunkData) {
            const qsizetype take = qsizetype(qMin<qint64>(m_remaining, m_buffer.size()));
            m_body.append(m_buffer.constData(), take);
            m_buffer.remove(0, take);
            m_remaining -= take;
            // If the data is complete but its line break is not, the next call takes 0 bytes and
            // tests again.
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
        const qsizetype lineEnd = m_buffer.indexOf("\r\n");
        if (lineEnd < 0) {
            if (m_buffer.size() > kMaxHeadBytes)
                m_failure = Failure::protocol;
            return m_failure != Failure::none;
        }
        QByteArray sizeText = m_buffer.left(lineEnd);
        if (const qsizetype ext = sizeText.indexOf(';'); ext >= 0)
            sizeText.truncate(ext);
        bool ok = false;
        // Sizes are hexadecimal: "1a;x=1" is cut to "1a" and gives 26.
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
        // The zero-size line stays in the buffer until the ending is complete, so a later call
        // reads it again.
        if (m_buffer.size() < afterSize + 2)
            return false;
        if (m_buffer.mid(afterSize, 2) == "\r\n") {
            m_buffer.remove(0, afterSize + 2);
            return true;
        }
        const qsizetype trailersEnd = m_buffer.indexOf("\r\n\r\n", afterSize);
        if (trailersEnd < 0)
            return false;
        m_buffer.remove(0, trailersEnd + 4);
        return true;
    }
}

void PlainHttpExchange::finish(Failure failure)
{
    m_done = true;
    m_failure = failure;
    if (QTcpSocket *socket = m_socket) {
        // Detached before pooling, so that an idle socket cannot call into an exchange that is
        // over.
        socket->disconnect(this);
        m_socket = nullptr;
        // Leftover bytes would be taken for the start of the next answer, so they rule out reuse.
        const bool reusable = failure == Failure::none && m_keepAlive && m_buffer.isEmpty() &&
                              socket->state() == QAbstractSocket::ConnectedState && socket->bytesAvailable() == 0;
        QList<QTcpSocket *> &idle = idlePool()[m_poolKey];
        if (reusable && idle.size() < kMaxIdlePerPeer) {
            idle.append(socket);
        } else {
            socket->abort();
            socket->deleteLater();
        }
    }
    // Emitted last, when the result is readable and a new exchange can already take the pooled
    // socket.
    emit finished();
}
