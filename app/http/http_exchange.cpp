#include "http/http_exchange.h"

#include "http/internal/http_answer_reader.h"

#include <platform/pipe_signal_guard.h>
#include <platform/tls_trust.h>

#include <QCoreApplication>
#include <QHash>
#include <QScopeGuard>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpSocket>
#include <QThread>
#include <QTimerEvent>

#include <netinet/in.h>
#include <netinet/tcp.h>
#ifdef Q_OS_LINUX
#include <sys/sendfile.h>
#endif
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include <limits>
#include <type_traits>
#include <utility>

namespace {
// Cuts a connection and lets it go; a TLS socket's own abort() also cuts what lies beneath it.
void drop(QTcpSocket *socket)
{
    if (auto *tls = qobject_cast<QSslSocket *>(socket))
        tls->abort();
    else
        socket->abort();
    socket->deleteLater();
}

// Idle kept-alive connections by "scheme://host:port"; they belong to the pool until taken. A
// socket works only on the thread that made it, so each thread keeps its own pool, as it keeps its
// spare buffer; a QThread's go as it finishes, while its loop can still delete them.
QHash<QString, QList<QTcpSocket *>> &idlePool()
{
    thread_local QHash<QString, QList<QTcpSocket *>> pool;
    thread_local const bool watched = [] {
        QThread *thread = QThread::currentThread();
        if (QCoreApplication::instance() && thread != QCoreApplication::instance()->thread())
            QObject::connect(thread, &QThread::finished, [] { HttpExchange::closeIdleConnections(); });
        return true;
    }();
    Q_UNUSED(watched);
    return pool;
}

constexpr int kMaxIdlePerPeer = 8;
// Streamed bodies move in pieces of this size; the socket holds at most a few of them.
constexpr qsizetype kStreamChunk = 256 * 1024;
constexpr qint64 kWriteWindow = 4 * kStreamChunk;
constexpr qint64 kReadWindow = 4 * kStreamChunk;
constexpr qint64 kTlsReadWindow = 64 * 1024;
// A body kept in memory is read from a plain connection's kernel buffer straight into its place;
// the socket's own buffer needs to hold no more than heads and chunk lines.
constexpr qint64 kMemoryReadWindow = 64 * 1024;
// Over TLS the socket encrypts all it holds at once, into buffers as large as that, which the
// allocator hands back to the system when they are freed (above 128 KiB), so the next ones fault
// in fresh pages: that cost an upload ten times its encryption. Each piece is encrypted and handed
// to the kernel as it is written, so the socket's buffers stay a piece or two large and are reused.
// 64 KiB is the largest piece whose buffers all stay below that line (128 KiB pieces cost forty
// times the processor time); 32 KiB ones took twice the system calls and 15% more processor time.
constexpr qint64 kTlsWriteChunk = 64 * 1024;
constexpr qint64 kTlsWriteWindow = 2 * kTlsWriteChunk;
// While the kernel takes all it is given, an upload would never return to the event loop (over
// TLS, or over a plain connection handing its pieces straight to the kernel), and a large answer
// arriving as fast as it is read would hold it too: after this much in one turn, either way, the
// rest goes on in the next.
constexpr qint64 kTurnBytes = 1024 * 1024;
constexpr qint64 kReadTurnBytes = 256 * 1024;
// A chunk's size line with its line ends, as servers send them (longer ones take a few reads).
constexpr qint64 kFramingRead = 64;
// Over a plain connection a file part goes from the file to the connection inside the kernel,
// never copied through our buffer: a copy in and a copy out was a quarter of an upload's processor
// time. While the kernel takes no more, this much goes through the socket's own buffer, only to
// hear when it takes bytes again.
#ifdef Q_OS_LINUX
constexpr bool kKernelSendsFiles = true;
#else
constexpr bool kKernelSendsFiles = false;
#endif
constexpr qint64 kBridgeBytes = 16 * 1024;

// An upload sends each piece in an exchange of its own: a fresh buffer each time would be mapped,
// cleared and faulted in again, about a tenth of the turnaround between pieces. An exchange that
// ends leaves its buffer to the next one on its thread.
thread_local std::unique_ptr<char[]> spareStreamBuffer;

std::unique_ptr<char[]> takeStreamBuffer()
{
    if (spareStreamBuffer)
        return std::move(spareStreamBuffer);
    // Every byte read from it was written there first.
    return std::unique_ptr<char[]>(new char[kStreamChunk]);
}

void leaveStreamBuffer(std::unique_ptr<char[]> buffer)
{
    if (buffer && !spareStreamBuffer)
        spareStreamBuffer = std::move(buffer);
}

// A kept connection can carry the next request only while the peer has said nothing since the
// last answer: bytes it sent unasked (read by the socket or still in the kernel) would be taken
// for the next answer, and an end it sent means the request would go nowhere.
bool quiet(QTcpSocket *socket, bool tls)
{
    if (socket->state() != QAbstractSocket::ConnectedState || socket->bytesAvailable() > 0)
        return false;
    if (tls && static_cast<QSslSocket *>(socket)->encryptedBytesAvailable() > 0)
        return false;
    char byte = 0;
    const ssize_t n = ::recv(int(socket->socketDescriptor()), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
}

// Methods a client may send again by itself: doing them twice does what doing them once does.
bool idempotent(QByteArrayView head)
{
    for (const char *method : {"GET ", "PUT ", "HEAD ", "DELETE ", "OPTIONS "})
        if (head.startsWith(method))
            return true;
    return false;
}

// The authorities trusted are Qt's default ones, which platform::TlsTrust sets.
QSslConfiguration tlsConfiguration()
{
    QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
    conf.setPeerVerifyMode(QSslSocket::VerifyPeer);
    conf.setProtocol(QSsl::TlsV1_2OrLater);
    return conf;
}

}  // namespace

struct HttpExchange::Holder
{
    HttpExchange *exchange = nullptr;
    // The trust (platform::TlsTrust::generation()) a TLS connection's peer was checked under.
    quint64 trust = 0;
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

HttpExchange::HttpExchange(QString host, quint16 port, bool tls, QByteArray head, QByteArray body, QObject *parent)
    : QObject(parent)
    , m_host(std::move(host))
    , m_port(port)
    , m_tls(tls)
    , m_poolKey((tls ? QLatin1String("https://") : QLatin1String("http://")) + m_host + QLatin1Char(':') +
                QString::number(port))
    , m_request(std::move(head) + body)
    , m_reader(std::make_unique<HttpAnswerReader>())
    , m_idempotent(idempotent(m_request))
{
}

HttpExchange::~HttpExchange()
{
    leaveStreamBuffer(std::move(m_io));
    m_outcome.resolve(Failure::aborted);
    if (QTcpSocket *socket = m_socket) {
        release(socket);
        drop(socket);
    }
    if (m_closeWatch >= 0)
        ::close(m_closeWatch);
}

int HttpExchange::statusCode() const
{
    return m_reader->status();
}

QString HttpExchange::reasonPhrase() const
{
    return m_reader->reason();
}

const QList<QPair<QByteArray, QByteArray>> &HttpExchange::headers() const
{
    return m_reader->headers();
}

const QByteArray &HttpExchange::body() const
{
    return m_reader->body();
}

QByteArray HttpExchange::takeBody()
{
    return m_reader->takeBody();
}

qint64 HttpExchange::copiedBytes() const
{
    return m_copied + m_reader->bodyCopyBytes();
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
    if ((!m_pieces.isEmpty() || m_consumer) && !m_io)
        m_io = takeStreamBuffer();
    if (m_consumer) {
        // The consumer may also have ended the exchange itself (a cancel it set off).
        m_reader->setSink([this](const char *data, qsizetype size) { return m_consumer(data, size) && !m_done; });
    } else {
        m_reader->setBodyLimit(m_bodyLimit);
    }
    if (QTcpSocket *socket = takeIdle()) {
        attach(socket, true);
        sendRequest();
    } else {
        connectNew();
    }
    // One timer for both limits, armed for whichever comes first.
    if ((m_idleLimitMs > 0 || m_deadlineMs > 0) && !m_done) {
        m_sinceProgress.start();
        m_sinceStart.start();
        const int first = m_idleLimitMs > 0 && m_deadlineMs > 0 ? qMin(m_idleLimitMs, m_deadlineMs)
                                                                : qMax(m_idleLimitMs, m_deadlineMs);
        m_idleTimer = startTimer(first);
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
    qint64 left = std::numeric_limits<qint64>::max();
    if (m_idleLimitMs > 0)
        left = m_idleLimitMs - m_sinceProgress.elapsed();
    if (m_deadlineMs > 0) {
        const qint64 toDeadline = m_deadlineMs - m_sinceStart.elapsed();
        m_passedDeadline = toDeadline <= 0;
        left = qMin(left, toDeadline);
    }
    if (left > 0) {
        m_idleTimer = startTimer(int(left));
        return;
    }
    finish(Failure::timedOut);
}

QTcpSocket *HttpExchange::takeIdle()
{
    QList<QTcpSocket *> &idle = idlePool()[m_poolKey];
    while (!idle.isEmpty()) {
        QTcpSocket *socket = idle.takeLast();
        if (quiet(socket, m_tls) && trustedNow(socket))
            return socket;
        drop(socket);
    }
    return nullptr;
}

bool HttpExchange::trustedNow(QTcpSocket *socket) const
{
    return !m_tls || holderOf(socket)->trust == platform::TlsTrust::generation();
}

void HttpExchange::connectNew()
{
    if (m_tls) {
        auto *socket = new Connection<QSslSocket>();
        // Read before the configuration: a trust that changes in between labels the connection
        // with the former one, and it is then only retired early.
        socket->trust = platform::TlsTrust::generation();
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
    if (sent > 0) {
        m_sentAny = true;
        madeProgress();
    }
}

qint64 HttpExchange::sendFileRange(qint64 at, qint64 length, qint64 turn)
{
#ifdef Q_OS_LINUX
    // A short file shows as an end here: the read after it names the fault. sendfile has no
    // MSG_NOSIGNAL: a peer that reset the connection would raise SIGPIPE.
    off_t from = off_t(at);
    ssize_t n = 0;
    {
        const platform::PipeSignalGuard guard;
        n = ::sendfile(int(m_socket->socketDescriptor()), int(m_source->handle()), &from,
                       size_t(qMin(length, kTurnBytes - turn)));
    }
    if (n <= 0)
        return 0;
    m_sentAny = true;
    madeProgress();
    return n;
#else
    Q_UNUSED(at);
    Q_UNUSED(length);
    Q_UNUSED(turn);
    return 0;
#endif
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
            const qint64 left = piece.length - m_pieceSent;
            wrote = qMin<qint64>(qMin<qint64>(chunk, kStreamChunk), left);
            const bool direct = kKernelSendsFiles && !m_tls;
            const qint64 moved = direct && left > 0 ? sendFileRange(piece.offset + m_pieceSent, left, turn) : 0;
            if (moved > 0) {
                m_pieceSent += moved;
                wrote = moved;
            } else if (wrote > 0) {
                // The kernel takes no more for now (or refused the file): a small part goes
                // through the socket, which says when the kernel took it; a short file or the
                // socket's own fault shows here as it would without it.
                if (direct)
                    wrote = qMin(wrote, kBridgeBytes);
                // A file that shrank since the request was built cannot fill its announced length.
                // The kernel's sends leave the file's own position where it was.
                const qint64 from = piece.offset + m_pieceSent;
                const bool placed = m_source->pos() == from || m_source->seek(from);
                const qint64 got = placed ? m_source->read(m_io.get(), wrote) : -1;
                if (got != wrote) {
                    m_sourceError = got < 0 ? m_source->errorString() : QStringLiteral("the file ended early");
                    finish(Failure::source);
                    return;
                }
                if (m_tls)
                    m_socket->write(m_io.get(), got);
                else
                    writePlain(m_io.get(), got);
                m_pieceSent += got;
            }
            if (m_pieceSent >= piece.length) {
                m_source->close();
                ++m_pieceAt;
                m_pieceSent = 0;
            }
        }
        // Encrypted and handed to the kernel now, not on a later turn all at once. Qt ignores
        // SIGPIPE for the whole process before its first socket write; guarded all the same, for a
        // host that put it back.
        if (m_tls && m_socket) {
            const platform::PipeSignalGuard guard;
            static_cast<QSslSocket *>(m_socket.data())->flush();
        }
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
    return m_reader->header(name);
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

void HttpExchange::attach(QTcpSocket *socket, bool reused)
{
    m_socket = socket;
    m_reused = reused;
    m_headSent = false;
    holderOf(socket)->exchange = this;
    // Every readyRead is drained, so the socket never needs more than this, and each turn of the
    // loop reads no more than it. Over TLS a smaller window: the socket beneath reads up to it at
    // once into a fresh buffer.
    socket->setReadBufferSize(m_tls ? kTlsReadWindow : m_consumer ? kReadWindow : kMemoryReadWindow);
}

void HttpExchange::release(QTcpSocket *socket)
{
    Holder *holder = holderOf(socket);
    if (holder->exchange == this)
        holder->exchange = nullptr;
}

void HttpExchange::onBytesWritten(qint64 bytes)
{
    if (bytes > 0) {
        // A TLS connection's handshake counts here too, before the head: it is no request byte.
        if (m_headSent)
            m_sentAny = true;
        madeProgress();
    }
    pump();
}

void HttpExchange::onReadyRead()
{
    if (m_done || !m_socket)
        return;
    // Over TLS the socket says so for every 4 KiB it decrypts, while it goes on decrypting what the
    // kernel gave it: taken piece by piece, a streamed body cost a call of its consumer (a file
    // write) per 4 KiB. It is taken once the socket is done, in one piece.
    if (m_consumer && m_tls) {
        if (!m_drainPosted) {
            m_drainPosted = true;
            QMetaObject::invokeMethod(this, &HttpExchange::drain, Qt::QueuedConnection);
        }
        return;
    }
    drain();
}

void HttpExchange::drain()
{
    m_drainPosted = false;
    takeAvailable(kReadTurnBytes);
}

bool HttpExchange::takeAvailable(qint64 turn)
{
    if (m_done || !m_socket)
        return true;
    if (!m_io)
        m_io = takeStreamBuffer();
    qint64 taken = 0;
    bool ended = false;
    while (!ended) {
        if (taken >= turn) {
            // The rest in the next turn of the loop: a large answer never holds it for long. What
            // waits in the kernel wakes the socket again, after the loop's other work (a drain
            // posted for it at once kept timers waiting for the whole answer).
            if (m_socket->bytesAvailable() > 0 && !m_drainPosted) {
                m_drainPosted = true;
                QMetaObject::invokeMethod(this, &HttpExchange::drain, Qt::QueuedConnection);
            }
            break;
        }
        const qint64 most = turn - taken;
        qint64 n = 0;
        qsizetype room = 0;
        // Plain body bytes of an answer kept in memory go straight to their place in the body.
        if (char *at = m_reader->bodyRoom(&room)) {
            n = readSocket(at, qMin<qint64>(room, most));
            const bool finished = m_reader->bodyArrived(qsizetype(qMax<qint64>(0, n)));
            if (n > 0)
                ended = settle(finished);
        } else {
            // A chunk's framing of a body kept in memory is read alone, or nearly: the chunk's
            // bytes after it go to the body straight, not through the buffer.
            const qint64 piece = !m_consumer && m_reader->atChunkFraming() ? kFramingRead : kStreamChunk;
            n = readSocket(m_io.get(), qMin<qint64>(piece, most));
            if (n > 0)
                ended = take(m_io.get(), qsizetype(n));
        }
        if (n < 0) {
            // A reset the kernel reported here, and will not report to the socket again.
            finish(Failure::closed);
            return true;
        }
        if (n == 0)
            break;
        m_copied += n;
        taken += n;
        m_gotBytes = true;
    }
    if (taken > 0 && !m_done)
        madeProgress();
    return m_done;
}

qint64 HttpExchange::readSocket(char *into, qint64 most)
{
    // An answer kept in memory reads a plain connection's bytes from the kernel itself once the
    // socket holds none: through the socket's buffer they cost a copy more than their bytes. The
    // end of the connection stays for the socket to see and report.
    const int fd = int(m_socket->socketDescriptor());
    if (m_tls || m_consumer || m_socket->bytesAvailable() > 0 || fd < 0 ||
        m_socket->state() != QAbstractSocket::ConnectedState)
        return qMax<qint64>(0, m_socket->read(into, most));
    const ssize_t n = ::recv(fd, into, size_t(most), MSG_DONTWAIT);
    if (n >= 0)
        return qint64(n);
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? 0 : -1;
}

void HttpExchange::onClosed()
{
    if (m_done)
        return;
    if (m_socket && m_socket->bytesAvailable() > 0 && takeAvailable(std::numeric_limits<qint64>::max()))
        return;
    if (m_reader->endsWithConnection()) {
        // A body the end of the connection delimits is whole only if that end came in order.
        if (!endedInOrder() || !m_reader->endOfInput()) {
            finish(Failure::closed);
            return;
        }
        finishRead();
        return;
    }
    // A kept connection the peer closed before it answered: said again on a new one when that
    // cannot do a thing twice.
    if (m_reused && !m_gotBytes && !m_retried && (m_idempotent || !m_sentAny)) {
        m_retried = true;
        QTcpSocket *old = m_socket;
        release(old);
        drop(old);
        m_socket = nullptr;
        m_sentAny = false;
        m_tlsClosed = false;
        connectNew();
        return;
    }
    finish(Failure::closed);
}

bool HttpExchange::endedInOrder() const
{
    if (m_tls)
        return m_tlsClosed;
    // Qt reports a reset as it reports a FIN; the connection's own state tells them apart.
    tcp_info info{};
    socklen_t size = sizeof info;
    return m_closeWatch >= 0 && ::getsockopt(m_closeWatch, IPPROTO_TCP, TCP_INFO, &info, &size) == 0 &&
           info.tcpi_state == TCP_CLOSE_WAIT;
}

bool HttpExchange::take(const char *data, qsizetype size)
{
    return settle(m_reader->feed(data, size));
}

bool HttpExchange::settle(bool finished)
{
    if (finished) {
        finishRead();
        return true;
    }
    if (m_done)
        return true;
    // Watched from before the end can arrive: Qt closes its descriptor as it sees the end.
    if (!m_tls && m_closeWatch < 0 && m_socket && m_reader->endsWithConnection())
        m_closeWatch = ::dup(int(m_socket->socketDescriptor()));
    return false;
}

void HttpExchange::finishRead()
{
    switch (m_reader->error()) {
        case HttpAnswerReader::Error::none:
            finish(m_reader->isComplete() ? Failure::none : Failure::protocol);
            return;
        case HttpAnswerReader::Error::protocol:
            finish(Failure::protocol);
            return;
        case HttpAnswerReader::Error::cut:
            // As a plain body cut short by the end of its connection.
            finish(Failure::closed);
            return;
        case HttpAnswerReader::Error::headTooLarge:
        case HttpAnswerReader::Error::bodyTooLarge:
            finish(Failure::tooLarge);
            return;
        case HttpAnswerReader::Error::stopped:
            finish(Failure::aborted);
            return;
    }
}

void HttpExchange::onError()
{
    if (m_done || !m_socket)
        return;
    switch (m_socket->error()) {
        case QAbstractSocket::RemoteHostClosedError:
            // Qt's TLS layer names the peer's close_notify so; a bare end of the connection
            // beneath it comes with the plain socket's text.
            if (m_tls && m_socket->errorString() == QSslSocket::tr("The TLS/SSL connection has been closed"))
                m_tlsClosed = true;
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

HttpExchange::Phase HttpExchange::phase() const
{
    if (m_done)
        return m_endPhase;
    if (m_reader->hasHead())
        return Phase::receiving;
    if (!m_socket || !m_headSent)
        return Phase::connecting;
    if (m_requestSent < m_request.size() || m_pieceAt < m_pieces.size() || pendingWrite() > 0)
        return Phase::sending;
    return Phase::waiting;
}

void HttpExchange::finish(Failure failure)
{
    if (m_done)
        return;
    m_endPhase = phase();
    m_done = true;
    m_failure = failure;
    if (m_idleTimer) {
        killTimer(m_idleTimer);
        m_idleTimer = 0;
    }
    if (m_source)
        m_source->close();
    if (m_closeWatch >= 0) {
        ::close(m_closeWatch);
        m_closeWatch = -1;
    }
    if (QTcpSocket *socket = m_socket) {
        release(socket);
        m_socket = nullptr;
        // A request whose body was not all handed over leaves the connection mid-message; bytes
        // past the answer were never asked for.
        const bool reusable = failure == Failure::none && m_reader->keepAlive() && m_reader->excessBytes() == 0 &&
                              m_requestSent == m_request.size() && m_pieceAt == m_pieces.size() &&
                              socket->state() == QAbstractSocket::ConnectedState && socket->bytesAvailable() == 0 &&
                              trustedNow(socket);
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
