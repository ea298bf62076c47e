// Requests over the transport's own kept-alive exchange, over http and https, against a loopback
// peer that writes scripted answer bytes: framing, encodings, connection reuse, stale connections,
// redirects, certificates, cancel and time-out in each phase, and bodies streamed to and from files.

#include "tests/support/event_barrier.h"
#include "tests/support/test_authority.h"
#include <http/internal/http_transport.h>
#include <http/http_exchange.h>
#include <platform/tls_trust.h>
#include <redact/redact.h>

#include <QCoroTask>
#include <QDeadlineTimer>
#include <QFile>
#include <QNetworkReply>
#include <QPointer>
#include <QProcess>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTcpSocket>
#include <QThread>
#include <QtTest>

#include <functional>
#include <memory>
#include <optional>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

namespace {
template <class T>
T await(QCoro::Task<T> task)
{
    std::optional<T> result;
    auto waiter = task.then([&result](T value) { result = std::move(value); });
    QDeadlineTimer deadline(60000);
    while (!result && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
    if (!result)
        qFatal("task did not finish within a minute");
    return std::move(*result);
}

// Answers each whole request it reads with the next scripted reply: the bytes to write, and
// whether to close the connection after them.
class ScriptedPeer : public QObject
{
public:
    struct Reply
    {
        QByteArray bytes;
        bool close = false;
        bool reset = false;  // the connection is reset after the bytes
        bool bare = false;   // the connection ends with a FIN alone: no TLS close_notify
        int dripMs = 0;      // the bytes go out a few at a time, this long apart
    };
    // Picks the reply of a request from its head (the request line first).
    std::function<Reply(const QByteArray &head)> answer;
    int connections = 0;
    int closed = 0;       // connections that ended on this side
    bool stalls = false;  // reads no more than a small window of any request
    // Once a connection brought this many bytes, this side ends it (a FIN) and resets it, while
    // the request is still coming; -1: never.
    qint64 resetAfter = -1;
    QList<QByteArray> heads;
    QList<QByteArray> bodies;
    QList<QPointer<QTcpSocket>> sockets;  // this side of each connection, in order

    // "https": speaks TLS with `identity`, by default a leaf of the authority the suite trusts.
    // Listens on `address` at `port` (any free one when 0).
    explicit ScriptedPeer(const QString &scheme = QStringLiteral("http"),
                          std::optional<testsupport::TlsIdentity> identity = std::nullopt,
                          const QHostAddress &address = QHostAddress::LocalHost, quint16 port = 0)
        : m_scheme(scheme), m_address(address)
    {
        if (scheme == QLatin1String("https")) {
            const testsupport::TlsIdentity id = identity ? *identity : testsupport::TestAuthority::shared().issue();
            auto *tls = new QSslServer(this);
            QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
            conf.setLocalCertificate(QSslCertificate(id.certificatePem, QSsl::Pem));
            conf.setPrivateKey(QSslKey(id.keyPem, QSsl::Ec, QSsl::Pem));
            conf.setPeerVerifyMode(QSslSocket::VerifyNone);
            tls->setSslConfiguration(conf);
            m_server = tls;
        } else {
            m_server = new QTcpServer(this);
        }
        QVERIFY(m_server->listen(address, port));
        // Once a TLS connection has shaken hands; at once for a plain one.
        connect(m_server, &QTcpServer::pendingConnectionAvailable, this, [this] {
            while (QTcpSocket *socket = m_server->nextPendingConnection()) {
                ++connections;
                sockets << socket;
                auto buffer = std::make_shared<QByteArray>();
                if (stalls) {
                    socket->setReadBufferSize(64 * 1024);
                    continue;
                }
                if (resetAfter >= 0) {
                    connect(socket, &QTcpSocket::readyRead, this, [this, socket, got = qint64(0)]() mutable {
                        got += socket->readAll().size();
                        if (got < resetAfter || socket->state() != QAbstractSocket::ConnectedState)
                            return;
                        // The FIN first: the client's next write after the reset then meets EPIPE.
                        const int fd = int(socket->socketDescriptor());
                        ::shutdown(fd, SHUT_WR);
                        const linger now{1, 0};
                        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &now, sizeof now);
                        socket->abort();
                    });
                    continue;
                }
                // Tied to the peer: its sockets close as it is destroyed, after its counters are gone.
                connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] { serve(socket, *buffer); });
                connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                    ++closed;
                    socket->deleteLater();
                });
            }
        });
    }

    QString url(const QString &path) const
    {
        return QStringLiteral("%1://%2:%3%4").arg(m_scheme, m_address.toString()).arg(port()).arg(path);
    }
    quint16 port() const { return m_server->serverPort(); }

private:
    void serve(QTcpSocket *socket, QByteArray &buffer)
    {
        buffer += socket->readAll();
        for (;;) {
            const qsizetype end = buffer.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            const QByteArray head = buffer.left(end);
            qsizetype length = 0;
            for (const QByteArray &line : head.split('\n'))
                if (line.toLower().startsWith("content-length:"))
                    length = line.mid(15).trimmed().toLongLong();
            if (buffer.size() < end + 4 + length)
                return;
            bodies << buffer.mid(end + 4, length);
            buffer.remove(0, end + 4 + length);
            heads << head;
            const Reply reply = answer(head);
            if (reply.dripMs > 0) {
                drip(socket, reply.bytes, reply.dripMs);
                continue;
            }
            socket->write(reply.bytes);
            if (reply.reset || reply.bare) {
                socket->flush();
                const int fd = int(socket->socketDescriptor());
                if (reply.bare) {
                    ::shutdown(fd, SHUT_WR);
                    return;
                }
                const linger now{1, 0};
                ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &now, sizeof now);
                socket->abort();
                return;
            }
            if (reply.close) {
                socket->disconnectFromHost();
                return;
            }
        }
    }

    // Writes `bytes` eight at a time, `ms` apart, for as long as the connection lives.
    void drip(QTcpSocket *socket, QByteArray bytes, int ms)
    {
        auto *timer = new QTimer(socket);
        timer->setInterval(ms);
        connect(timer, &QTimer::timeout, socket, [socket, timer, bytes, at = qsizetype(0)]() mutable {
            socket->write(bytes.mid(at, 8));
            at += 8;
            if (at >= bytes.size()) {
                timer->stop();
                timer->deleteLater();
            }
        });
        timer->start();
    }

    QString m_scheme;
    QHostAddress m_address;
    QTcpServer *m_server = nullptr;
};

const QStringList kSchemes = {QStringLiteral("http"), QStringLiteral("https")};

// A row per scheme: "<scheme>: <name>", the scheme in the first column.
QTestData &row(const QString &scheme, const char *name)
{
    return QTest::addRow("%s: %s", qPrintable(scheme), name) << scheme;
}

RequestOptions get(const QString &url)
{
    RequestOptions o;
    o.path = url;
    o.receiveTimeoutMs = 30000;
    o.responseType = ResponseType::bytes;
    return o;
}

const QByteArray kHello = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello";

// How the peer goes on after a framing row's reply: keeps the connection, closes it in order,
// resets it, or ends it with a bare FIN (no TLS close_notify).
constexpr int kKeep = 0, kClose = 1, kReset = 2, kBare = 3;

// `data` deflated: windowBits 16 + 15 for gzip, 15 for the zlib wrapper, -15 for raw deflate.
QByteArray deflated(const QByteArray &data, int windowBits)
{
    z_stream z{};
    deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY);
    QByteArray out(qsizetype(deflateBound(&z, uLong(data.size()))), Qt::Uninitialized);
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(qsizetype(z.total_out));
    deflateEnd(&z);
    return out;
}

// An answer whose body goes out in chunks of `piece` bytes.
QByteArray chunked(const QByteArray &head, const QByteArray &body, qsizetype piece)
{
    QByteArray out = head + "Transfer-Encoding: chunked\r\n\r\n";
    for (qsizetype at = 0; at < body.size(); at += piece) {
        const QByteArray part = body.mid(at, piece);
        out += QByteArray::number(part.size(), 16) + "\r\n" + part + "\r\n";
    }
    return out + "0\r\n\r\n";
}

QByteArray pattern(qsizetype size)
{
    QByteArray data(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i) data[i] = char((i * 7 + i / 4093) & 0xff);
    return data;
}

// A folder listing as the NAS sends one, some 40 KiB of JSON that gzip takes to about 4 KiB.
QByteArray listing()
{
    QByteArray json = "{\"code\":200,\"msg\":\"ok\",\"data\":{\"list\":[";
    for (int i = 0; i < 300; ++i) {
        if (i > 0)
            json += ',';
        json += "{\"name\":\"IMG_" + QByteArray::number(20260000 + i * 37) + ".jpg\",\"path\":\"/photos/" +
                QByteArray::number(i % 17) + "/\",\"size\":" + QByteArray::number(qint64(i) * 104729 % 9999991) +
                ",\"mtime\":" + QByteArray::number(1700000000 + i * 613) + "}";
    }
    return json + "]}}";
}

// Waits until this process's end of the loopback connection whose local port is `port` has
// bytes to read, without reading them (nor letting the event loop read them).
bool waitUntilReadable(quint16 port)
{
    for (const QString &entry : QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System)) {
        const int fd = entry.toInt();
        sockaddr_in local{};
        socklen_t size = sizeof local;
        if (::getsockname(fd, reinterpret_cast<sockaddr *>(&local), &size) != 0 || local.sin_family != AF_INET ||
            ntohs(local.sin_port) != port)
            continue;
        pollfd poll{fd, POLLIN, 0};
        return ::poll(&poll, 1, 10000) == 1;
    }
    return false;
}

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
}  // namespace

class TestExchange : public QObject
{
    Q_OBJECT

    // A row per scheme, for tests with no other column.
    static void schemes()
    {
        QTest::addColumn<QString>("scheme");
        for (const QString &scheme : kSchemes) QTest::newRow(qPrintable(scheme)) << scheme;
    }

private slots:
    // The suite's peers are signed by the throw-away authority, and it is all the client trusts.
    void initTestCase()
    {
        m_trust.emplace(testsupport::TestAuthority::shared().pemFile());
        QVERIFY(m_trust->ok());
    }
    void cleanupTestCase() { m_trust.reset(); }
    void cleanup() { HttpTransport::closeIdleConnections(); }
    void framing_data();
    void framing();
    void headNamesValuesAndConnection_data();
    void headNamesValuesAndConnection();
    void keptConnectionsAreReusedAndReplaced_data() { schemes(); }
    void keptConnectionsAreReusedAndReplaced();
    void keptConnectionClosedBeforeItsAnswer_data();
    void keptConnectionClosedBeforeItsAnswer();
    void requestLeavesBeforeTheLoopTurns();
    void postCarriesItsBody_data() { schemes(); }
    void postCarriesItsBody();
    void redirects_data();
    void redirects();
    void wholeDeadlineSpansEveryHop_data();
    void wholeDeadlineSpansEveryHop();
    void downloadsStreamToTheFile_data();
    void downloadsStreamToTheFile();
    void downloadCancelledMidStream_data() { schemes(); }
    void downloadCancelledMidStream();
    void filePartsStreamFromTheFile_data();
    void filePartsStreamFromTheFile();
    void filePartThatShrinksFailsTheUpload_data() { schemes(); }
    void filePartThatShrinksFailsTheUpload();
    void resetMidPieceLeavesTheProcess_data() { schemes(); }
    void resetMidPieceLeavesTheProcess();
    void certificates_data();
    void certificates();
    void trustChangeRetiresKeptConnections();
    void keptConnectionsStayOnTheirThread();
    void cancelAndTimeOutInEachPhase_data();
    void cancelAndTimeOutInEachPhase();
    void destroyedExchangeResumesItsWaiter();
    void keptAnswerCostsItsBytesOnce_data();
    void keptAnswerCostsItsBytesOnce();
    void codedBodiesWholeOrRefused_data();
    void codedBodiesWholeOrRefused();

private:
    std::optional<platform::TlsTrust::Scope> m_trust;
};

void TestExchange::framing_data()
{
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("end");     // how the peer goes on after the reply
    QTest::addColumn<int>("status");  // -1: the transfer fails
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("socketFailure");
    for (const QString &scheme : kSchemes) {
        row(scheme, "length") << kHello << kKeep << 200 << QByteArray("hello") << false;
        row(scheme, "chunked with extension and trailer")
            << QByteArray(
                   "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3;x=1\r\nhel\r\n2\r\nlo\r\n0\r\nX-T: "
                   "1\r\n\r\n")
            << kKeep << 200 << QByteArray("hello") << false;
        row(scheme, "until the connection closes")
            << QByteArray("HTTP/1.0 200 OK\r\n\r\nhello") << kClose << 200 << QByteArray("hello") << false;
        row(scheme, "interim answer first")
            << QByteArray("HTTP/1.1 100 Continue\r\n\r\n") + kHello << kKeep << 200 << QByteArray("hello") << false;
        row(scheme, "no content") << QByteArray("HTTP/1.1 204 No Content\r\n\r\n") << kKeep << 204 << QByteArray()
                                  << false;
        row(scheme, "error status keeps its body")
            << QByteArray("HTTP/1.1 404 Not Found\r\nContent-Length: 2\r\n\r\n{}") << kKeep << 404 << QByteArray("{}")
            << false;
        row(scheme, "body cut short") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nhello") << kClose
                                      << -1 << QByteArray() << true;
        row(scheme, "chunk cut short") << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n9\r\nhel")
                                       << kClose << -1 << QByteArray() << true;
        row(scheme, "bad chunk size") << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n")
                                      << kKeep << -1 << QByteArray() << false;
        row(scheme, "not HTTP") << QByteArray("SSH-2.0-x\r\n\r\n") << kKeep << -1 << QByteArray() << false;
        row(scheme, "head line without a colon")
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Length 5\r\n\r\nhello") << kKeep << -1 << QByteArray() << false;
        const QByteArray hello = "hello";
        row(scheme, "gzip, chunked") << chunked("HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\n",
                                                deflated(hello, 16 + 15), 4)
                                     << kKeep << 200 << hello << false;
        row(scheme, "deflate") << "HTTP/1.1 200 OK\r\nContent-Encoding: deflate\r\nContent-Length: " +
                                      QByteArray::number(deflated(hello, 15).size()) + "\r\n\r\n" + deflated(hello, 15)
                               << kKeep << 200 << hello << false;
        row(scheme, "raw deflate") << "HTTP/1.1 200 OK\r\nContent-Encoding: deflate\r\nContent-Length: " +
                                          QByteArray::number(deflated(hello, -15).size()) + "\r\n\r\n" +
                                          deflated(hello, -15)
                                   << kKeep << 200 << hello << false;
        row(scheme, "gzip that is not")
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: 5\r\n\r\nhello") << kKeep << -1
            << QByteArray() << false;
        // An answer kept in memory that inflates far past its size is refused, not held.
        const QByteArray bomb = deflated(QByteArray(11 * 1024 * 1024, '\0'), 16 + 15);
        row(scheme, "gzip that inflates past the limit")
            << "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: " + QByteArray::number(bomb.size()) +
                   "\r\n\r\n" + bomb
            << kKeep << -1 << QByteArray() << false;
        row(scheme, "lengths that disagree")
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\nhello") << kKeep << -1
            << QByteArray() << false;
        // An answer kept in memory has a limit: announced past it, it is refused at its head; sent
        // with no length, once it grows past it.
        const QByteArray overLimit = QByteArray::number(HttpExchange::kMaxAnswerBytes + 1);
        row(scheme, "length past the memory limit")
            << "HTTP/1.1 200 OK\r\nContent-Length: " + overLimit + "\r\n\r\nhello" << kKeep << -1 << QByteArray()
            << false;
        row(scheme, "chunked past the memory limit")
            << chunked("HTTP/1.1 200 OK\r\n", QByteArray(HttpExchange::kMaxAnswerBytes + 1, 'x'), 1024 * 1024) << kKeep
            << -1 << QByteArray() << false;
        // Trailers count with the head.
        QByteArray trailers;
        for (int i = 0; trailers.size() <= 300 * 1024; ++i)
            trailers += "X-T" + QByteArray::number(i) + ": " + QByteArray(1000, 'a') + "\r\n";
        row(scheme, "trailers past the head limit")
            << "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n" + trailers + "\r\n"
            << kKeep << -1 << QByteArray() << false;
        QByteArray names;
        for (int i = 0; i < 8000; ++i) names += "X-" + QByteArray::number(i) + ": v\r\n";
        row(scheme, "a head of many distinct names") << "HTTP/1.1 200 OK\r\n" + names + "Content-Length: 5\r\n\r\nhello"
                                                     << kKeep << 200 << QByteArray("hello") << false;
        // A body the end of the connection delimits is whole only when that end came in order.
        row(scheme, "until the connection is reset")
            << QByteArray("HTTP/1.0 200 OK\r\n\r\nhello") << kReset << -1 << QByteArray() << true;
        // A coded body is whole only when its stream ended, whatever the framing says.
        const QByteArray text = listing();
        const QByteArray gzipHalf = deflated(text, 16 + 15).first(deflated(text, 16 + 15).size() / 2);
        const QByteArray deflateHalf = deflated(text, 15).first(deflated(text, 15).size() / 2);
        row(scheme, "gzip cut in half, framed by its length")
            << "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: " + QByteArray::number(gzipHalf.size()) +
                   "\r\n\r\n" + gzipHalf
            << kKeep << -1 << QByteArray() << true;
        row(scheme, "gzip cut in half, closed by a proper last chunk")
            << chunked("HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\n", gzipHalf, 1000) << kKeep << -1 << QByteArray()
            << true;
        row(scheme, "deflate cut in half, framed by its length")
            << "HTTP/1.1 200 OK\r\nContent-Encoding: deflate\r\nContent-Length: " +
                   QByteArray::number(deflateHalf.size()) + "\r\n\r\n" + deflateHalf
            << kKeep << -1 << QByteArray() << true;
        row(scheme, "gzip cut in half, until the connection closes")
            << "HTTP/1.0 200 OK\r\nContent-Encoding: gzip\r\n\r\n" + gzipHalf << kClose << -1 << QByteArray() << true;
        row(scheme, "gzip whole, a listing")
            << chunked("HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\n", deflated(text, 16 + 15), 1000) << kKeep << 200
            << text << false;
        // Heads whose lines end in bare line feeds are read as curl and nginx read them.
        row(scheme, "head ended by bare line feeds") << QByteArray("HTTP/1.1 200 OK\nContent-Length: 5\n\nhello")
                                                     << kKeep << 200 << QByteArray("hello") << false;
        row(scheme, "head ended by a line feed and a CRLF")
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 5\n\r\nhello") << kKeep << 200 << QByteArray("hello")
            << false;
        row(scheme, "length with a sign")
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: +5\r\n\r\nhello") << kKeep << -1 << QByteArray() << false;
        row(scheme, "repeated lengths, one with a sign")
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: +5\r\n\r\nhello") << kKeep << -1
            << QByteArray() << false;
        row(scheme, "chunked followed by a NUL")
            << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked") + '\0' + "\r\n\r\n5\r\nhello\r\n0\r\n\r\n"
            << kClose << -1 << QByteArray() << false;
        row(scheme, "a transfer coding it cannot read")
            << chunked("HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\n", deflated(hello, 16 + 15), 4) << kKeep << -1
            << QByteArray() << false;
        row(scheme, "a transfer coding it cannot read, until the connection closes")
            << "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\n\r\n" + deflated(hello, 16 + 15) << kClose << -1
            << QByteArray() << false;
        const bool tls = scheme == QLatin1String("https");
        row(scheme, "until a bare end of the connection")
            << QByteArray("HTTP/1.0 200 OK\r\n\r\nhello") << kBare << (tls ? -1 : 200)
            << (tls ? QByteArray() : QByteArray("hello")) << tls;
    }
}

void TestExchange::framing()
{
    QFETCH(QString, scheme);
    QFETCH(QByteArray, reply);
    QFETCH(int, end);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    ScriptedPeer peer(scheme);
    peer.answer = [&](const QByteArray &) {
        return ScriptedPeer::Reply{reply, end == kClose, end == kReset, end == kBare};
    };
    const HttpOutcome outcome = await(HttpTransport::send(get(peer.url(QStringLiteral("/a")))));
    if (status < 0) {
        QVERIFY(std::holds_alternative<HttpError>(outcome));
        const HttpError &e = std::get<HttpError>(outcome);
        QCOMPARE(e.kind, HttpError::Kind::other);
        QTEST(e.socketFailure, "socketFailure");
        QVERIFY2(e.message.contains(QStringLiteral("/a")), qPrintable(e.message));
        return;
    }
    const RawResponse *raw = std::get_if<RawResponse>(&outcome);
    if (!raw) {
        const HttpError &e = std::get<HttpError>(outcome);
        QCOMPARE(e.kind, HttpError::Kind::response);
        QVERIFY(e.response);
        raw = &*e.response;
    }
    QCOMPARE(raw->statusCode, status);
    QCOMPARE(raw->body, body);
    QCOMPARE(peer.heads.size(), 1);
    QVERIFY(peer.heads.first().startsWith("GET /a HTTP/1.1\r\n"));
}

void TestExchange::headNamesValuesAndConnection_data()
{
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<QByteArray>("head");  // the answer up to its body "hello"
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QByteArray>("name");  // as the answer lists it, lower case
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<bool>("kept");  // the next request goes out on the same connection
    for (const QString &scheme : kSchemes) {
        row(scheme, "repeated names joined, spaces trimmed")
            << QByteArray("HTTP/1.1 200 Fine Thanks\r\nX-A:  1 \r\ncontent-length: 5\r\nx-a:2\r\n\r\n")
            << QStringLiteral("Fine Thanks") << QByteArray("x-a") << QByteArray("1, 2") << true;
        row(scheme, "no reason, equal repeated lengths")
            << QByteArray("HTTP/1.1 200\r\nContent-Length: 5\r\nContent-Length: 5\r\n\r\n") << QString()
            << QByteArray("content-length") << QByteArray("5, 5") << true;
        row(scheme, "close among other tokens")
            << QByteArray("HTTP/1.1 200 OK\r\nConnection: Upgrade ,CLOSE\r\nContent-Length: 5\r\n\r\n")
            << QStringLiteral("OK") << QByteArray("connection") << QByteArray("Upgrade ,CLOSE") << false;
        row(scheme, "HTTP/1.0 kept alive when it says so")
            << QByteArray("HTTP/1.0 200 OK\r\nConnection: keep-alive\r\nContent-Length: 5\r\n\r\n")
            << QStringLiteral("OK") << QByteArray("connection") << QByteArray("keep-alive") << true;
        row(scheme, "HTTP/1.0 closes by default")
            << QByteArray("HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\n") << QStringLiteral("OK")
            << QByteArray("content-length") << QByteArray("5") << false;
    }
}

// What the answer head says, read as sent: the reason phrase, every header (repeated names
// joined), and whether the connection may carry the next request.
void TestExchange::headNamesValuesAndConnection()
{
    QFETCH(QString, scheme);
    QFETCH(QByteArray, head);
    QFETCH(QByteArray, name);
    QFETCH(bool, kept);
    ScriptedPeer peer(scheme);
    peer.answer = [&](const QByteArray &) { return ScriptedPeer::Reply{head + "hello", false}; };
    const QString url = peer.url(QStringLiteral("/a"));
    const HttpOutcome outcome = await(HttpTransport::send(get(url)));
    QVERIFY(std::holds_alternative<RawResponse>(outcome));
    const RawResponse &raw = std::get<RawResponse>(outcome);
    QCOMPARE(raw.body, QByteArray("hello"));
    QTEST(raw.statusMessage, "reason");
    QByteArray value;
    for (const auto &[n, v] : raw.headers)
        if (n == name)
            value = v;
    QTEST(value, "value");
    QVERIFY(std::holds_alternative<RawResponse>(await(HttpTransport::send(get(url)))));
    QCOMPARE(peer.connections, kept ? 1 : 2);
}

void TestExchange::keptConnectionsAreReusedAndReplaced()
{
    QFETCH(QString, scheme);
    ScriptedPeer peer(scheme);
    bool closeNext = false;
    peer.answer = [&](const QByteArray &head) {
        if (head.contains("/bye"))
            return ScriptedPeer::Reply{"HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 3\r\n\r\nbye", false};
        const ScriptedPeer::Reply reply{kHello, closeNext};
        closeNext = false;
        return reply;
    };
    const QString url = peer.url(QStringLiteral("/a"));
    for (int i = 0; i < 3; ++i) QVERIFY(std::holds_alternative<RawResponse>(await(HttpTransport::send(get(url)))));
    QCOMPARE(peer.connections, 1);

    // The peer closes the kept connection once it has answered: the next request finds it gone
    // (at once or on its first write) and goes out again on a new one.
    for (const bool settle : {false, true}) {
        closeNext = true;
        QVERIFY(std::holds_alternative<RawResponse>(await(HttpTransport::send(get(url)))));
        if (settle) {
            // This turn's close is the second one (the first turn's was the first); once it is
            // done on this side, the client's socket has its end queued: let the loop deliver it.
            QTRY_COMPARE(peer.closed, 2);
            testsupport::settleEvents();
        }
        const HttpOutcome again = await(HttpTransport::send(get(url)));
        QVERIFY(std::holds_alternative<RawResponse>(again));
        QCOMPARE(std::get<RawResponse>(again).body, QByteArray("hello"));
    }
    QCOMPARE(peer.connections, 3);

    // "Connection: close" retires the connection on our side.
    QVERIFY(std::holds_alternative<RawResponse>(await(HttpTransport::send(get(peer.url(QStringLiteral("/bye")))))));
    QVERIFY(std::holds_alternative<RawResponse>(await(HttpTransport::send(get(url)))));
    QCOMPARE(peer.connections, 4);

    // An answer nobody asked for, sent while the connection sat idle, retires it even before the
    // socket has read it: the next request goes out on a new connection and gets its own answer.
    QTcpSocket *served = peer.sockets.last();
    QVERIFY(served);
    served->write("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nstale");
    QVERIFY(served->flush());
    QVERIFY(waitUntilReadable(served->peerPort()));
    const HttpOutcome fresh = await(HttpTransport::send(get(url)));
    QVERIFY(std::holds_alternative<RawResponse>(fresh));
    QCOMPARE(std::get<RawResponse>(fresh).body, QByteArray("hello"));
    QCOMPARE(peer.connections, 5);
}

void TestExchange::keptConnectionClosedBeforeItsAnswer_data()
{
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<bool>("resent");
    for (const QString &scheme : kSchemes) {
        row(scheme, "GET is sent again") << QByteArray("GET") << true;
        row(scheme, "PUT is sent again") << QByteArray("PUT") << true;
        row(scheme, "POST is not") << QByteArray("POST") << false;
    }
}

// The peer reads a request on a kept connection and closes it unanswered: only a request that
// does nothing twice when sent twice goes out again by itself.
void TestExchange::keptConnectionClosedBeforeItsAnswer()
{
    QFETCH(QString, scheme);
    QFETCH(QByteArray, method);
    QFETCH(bool, resent);
    ScriptedPeer peer(scheme);
    int seen = 0;
    peer.answer = [&](const QByteArray &head) {
        if (!head.startsWith(method + " /x "))
            return ScriptedPeer::Reply{kHello, false};
        ++seen;
        return seen == 1 ? ScriptedPeer::Reply{QByteArray(), true} : ScriptedPeer::Reply{kHello, false};
    };
    QVERIFY(std::holds_alternative<RawResponse>(await(HttpTransport::send(get(peer.url(QStringLiteral("/a")))))));
    RequestOptions o = get(peer.url(QStringLiteral("/x")));
    o.method = method == "GET" ? HttpMethod::get : method == "PUT" ? HttpMethod::put : HttpMethod::post;
    if (o.method != HttpMethod::get)
        o.data = QVariantMap{{QStringLiteral("k"), 1}};
    const HttpOutcome outcome = await(HttpTransport::send(o));
    QCOMPARE(seen, resent ? 2 : 1);
    QCOMPARE(std::holds_alternative<RawResponse>(outcome), resent);
    if (!resent)
        QVERIFY(std::get<HttpError>(outcome).socketFailure);
}

// A request on a kept connection is in the kernel's hands when the send returns to its caller:
// queued in the socket it would wait for a turn of the event loop that finds the socket writable,
// which costs a small request about as much as its answer.
void TestExchange::requestLeavesBeforeTheLoopTurns()
{
    ScriptedPeer peer;
    peer.answer = [](const QByteArray &) { return ScriptedPeer::Reply{kHello, false}; };
    const QString url = peer.url(QStringLiteral("/a"));
    QVERIFY(std::holds_alternative<RawResponse>(await(HttpTransport::send(get(url)))));
    QCOMPARE(peer.sockets.size(), 1);
    QVERIFY(peer.sockets.first());
    const int served = int(peer.sockets.first()->socketDescriptor());
    // The task runs up to its first wait here, with no event processed since.
    QCoro::Task<HttpOutcome> next = HttpTransport::send(get(url));
    char first = 0;
    QCOMPARE(::recv(served, &first, 1, MSG_PEEK | MSG_DONTWAIT), ssize_t(1));
    QCOMPARE(first, 'G');
    QVERIFY(std::holds_alternative<RawResponse>(await(std::move(next))));
    QCOMPARE(peer.connections, 1);
}

void TestExchange::postCarriesItsBody()
{
    QFETCH(QString, scheme);
    ScriptedPeer peer(scheme);
    QByteArray seen;
    peer.answer = [&](const QByteArray &head) {
        seen = head;
        return ScriptedPeer::Reply{kHello, false};
    };
    RequestOptions o = get(peer.url(QStringLiteral("/p?q=%E4%B8%AD")));
    o.method = HttpMethod::post;
    o.data = QVariantMap{{QStringLiteral("k"), 1}};
    o.headers = {{"X-One", "1"}, {"X-Bad", "a\r\nX-Injected: 1"}, {"Empty", QByteArray()}};
    QVERIFY(std::holds_alternative<RawResponse>(await(HttpTransport::send(o))));
    QVERIFY2(seen.startsWith("POST /p?q=%E4%B8%AD HTTP/1.1\r\n"), seen);
    QVERIFY(seen.contains("\r\nContent-Length: 7"));
    QVERIFY(seen.contains("\r\nContent-Type: application/json; charset=utf-8"));
    QVERIFY(seen.contains("\r\nX-One: 1"));
    QVERIFY(seen.contains("\r\nEmpty: "));
    QVERIFY(!seen.contains("X-Injected"));
}

// Where a redirect may point: back to the peer that sent it, or to another origin (another port,
// another host on the same port, another scheme).
enum class Hop { sameOrigin, otherPort, otherHost, otherScheme };

void TestExchange::redirects_data()
{
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<int>("hop");
    QTest::addColumn<QByteArray>("status");
    QTest::addColumn<bool>("post");
    QTest::addColumn<QByteArray>("seenLine");  // the request line the target sees; empty: not sent
    QTest::addColumn<QByteArray>("secret");    // the one secret header sent; empty: several together
    for (const QString &scheme : kSchemes) {
        row(scheme, "302 to a GET") << int(Hop::sameOrigin) << QByteArray("302") << false
                                    << QByteArray("GET /new HTTP/1.1") << QByteArray();
        row(scheme, "303 turns a POST into a GET")
            << int(Hop::sameOrigin) << QByteArray("303") << true << QByteArray("GET /new HTTP/1.1") << QByteArray();
        row(scheme, "307 keeps the POST")
            << int(Hop::sameOrigin) << QByteArray("307") << true << QByteArray("POST /new HTTP/1.1") << QByteArray();
        // Another origin gets neither the user's credentials nor a body.
        row(scheme, "302 to another port")
            << int(Hop::otherPort) << QByteArray("302") << false << QByteArray("GET /new HTTP/1.1") << QByteArray();
        row(scheme, "302 to another host")
            << int(Hop::otherHost) << QByteArray("302") << false << QByteArray("GET /new HTTP/1.1") << QByteArray();
        row(scheme, "303 of a POST to another host")
            << int(Hop::otherHost) << QByteArray("303") << true << QByteArray("GET /new HTTP/1.1") << QByteArray();
        row(scheme, "307 of a POST to another host is refused")
            << int(Hop::otherHost) << QByteArray("307") << true << QByteArray() << QByteArray();
        row(scheme, "308 of a POST to another port is refused")
            << int(Hop::otherPort) << QByteArray("308") << true << QByteArray() << QByteArray();
        // Each header the redactor masks stays with its origin, alone as much as among others.
        for (const QByteArray &secret : Redact::secretHeaders()) {
            const auto named = [&](const char *what) -> QTestData & {
                return QTest::addRow("%s: %s %s", qPrintable(scheme), secret.constData(), what) << scheme;
            };
            named("goes along a 302 to its origin")
                << int(Hop::sameOrigin) << QByteArray("302") << false << QByteArray("GET /new HTTP/1.1") << secret;
            named("stays on a 302 to another host")
                << int(Hop::otherHost) << QByteArray("302") << false << QByteArray("GET /new HTTP/1.1") << secret;
            named("stays on a 303 of a POST to another port")
                << int(Hop::otherPort) << QByteArray("303") << true << QByteArray("GET /new HTTP/1.1") << secret;
        }
    }
    row(QStringLiteral("http"), "to https")
        << int(Hop::otherScheme) << QByteArray("301") << false << QByteArray("GET /new HTTP/1.1") << QByteArray();
    row(QStringLiteral("https"), "never to http")
        << int(Hop::otherScheme) << QByteArray("301") << false << QByteArray() << QByteArray();
}

void TestExchange::redirects()
{
    QFETCH(QString, scheme);
    QFETCH(int, hop);
    QFETCH(QByteArray, status);
    QFETCH(bool, post);
    QFETCH(QByteArray, seenLine);
    QFETCH(QByteArray, secret);
    ScriptedPeer peer(scheme);
    const QString targetScheme =
        Hop(hop) != Hop::otherScheme ? scheme : QString(scheme == QLatin1String("http") ? "https" : "http");
    // Another host: a peer on 127.0.0.2 at the port of the first.
    std::optional<ScriptedPeer> other;
    if (Hop(hop) == Hop::otherHost)
        other.emplace(scheme, std::nullopt, QHostAddress(QStringLiteral("127.0.0.2")), peer.port());
    else if (Hop(hop) != Hop::sameOrigin)
        other.emplace(targetScheme);
    ScriptedPeer &target = other ? *other : peer;
    const QByteArray location = target.url(QStringLiteral("/new")).toLatin1();
    const auto answer = [&](const QByteArray &head) {
        if (head.startsWith("GET /new ") || head.startsWith("POST /new "))
            return ScriptedPeer::Reply{kHello, false};
        return ScriptedPeer::Reply{
            "HTTP/1.1 " + status + " Moved\r\nLocation: " + location + "\r\nContent-Length: 0\r\n\r\n", false};
    };
    peer.answer = answer;
    target.answer = answer;
    RequestOptions o = get(peer.url(QStringLiteral("/old")));
    o.headers = {{"X-NAS-SDKTOKEN", "sdk-LEAK"},
                 {"accessToken", "ai-LEAK"},
                 {"Authorization", "Basic LEAK"},
                 {"Cookie", "s=LEAK"},
                 {"X-NAS-DEVICEID", "dev-1"}};
    if (!secret.isEmpty())
        o.headers = {{secret, "key=LEAK, client=t/1.0"}, {"X-NAS-DEVICEID", "dev-1"}};
    if (post) {
        o.method = HttpMethod::post;
        o.data = QVariantMap{{QStringLiteral("password"), QStringLiteral("pw-LEAK")}};
    }
    const HttpOutcome outcome = await(HttpTransport::send(o));
    // The requests the target saw after the first one, which went to the peer.
    const QList<QByteArray> heads = other ? target.heads : target.heads.mid(1);
    const QList<QByteArray> bodies = other ? target.bodies : target.bodies.mid(1);
    if (seenLine.isEmpty()) {
        QVERIFY(std::holds_alternative<HttpError>(outcome));
        QVERIFY2(heads.isEmpty(), heads.value(0));
        return;
    }
    QVERIFY(std::holds_alternative<RawResponse>(outcome));
    QCOMPARE(std::get<RawResponse>(outcome).body, QByteArray("hello"));
    QCOMPARE(heads.size(), 1);
    QVERIFY2(heads.first().startsWith(seenLine + "\r\n"), heads.first());
    QCOMPARE(bodies.first().isEmpty(), !seenLine.startsWith("POST"));
    // Credentials go to the request's own origin only; other headers go everywhere.
    QVERIFY(heads.first().contains("\r\nX-NAS-DEVICEID: dev-1"));
    QCOMPARE(heads.first().contains("LEAK"), Hop(hop) == Hop::sameOrigin);
    QCOMPARE(bodies.first().contains("LEAK"), Hop(hop) == Hop::sameOrigin && post && seenLine.startsWith("POST"));
}

void TestExchange::wholeDeadlineSpansEveryHop_data()
{
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<int>("dripMs");  // between the pieces of each redirect's head; 0: sent at once
    QTest::addColumn<bool>("answered");
    for (const QString &scheme : kSchemes) {
        row(scheme, "three quick hops") << 0 << true;
        // Each hop's head takes some 400 ms to arrive, well within the idle limit and the deadline
        // alone; the three of them are past the deadline.
        row(scheme, "three dripping hops past the deadline") << 60 << false;
    }
}

// The deadline of a request kept in memory runs from its first hop to its last answer: a server
// that answers each hop slowly cannot hold it for the deadline times the hops.
void TestExchange::wholeDeadlineSpansEveryHop()
{
    QFETCH(QString, scheme);
    QFETCH(int, dripMs);
    QFETCH(bool, answered);
    ScriptedPeer peer(scheme);
    peer.answer = [&](const QByteArray &head) {
        for (int hop = 1; hop <= 3; ++hop) {
            if (head.startsWith("GET /h" + QByteArray::number(hop) + " ")) {
                const QByteArray next = hop < 3 ? "/h" + QByteArray::number(hop + 1) : QByteArray("/end");
                return ScriptedPeer::Reply{"HTTP/1.1 302 Found\r\nLocation: " + next + "\r\nContent-Length: 0\r\n\r\n",
                                           false, false, false, dripMs};
            }
        }
        return ScriptedPeer::Reply{kHello, false};
    };
    RequestOptions o = get(peer.url(QStringLiteral("/h1")));
    o.deadlineMs = 1000;
    const HttpOutcome outcome = await(HttpTransport::send(o));
    if (answered) {
        QVERIFY(std::holds_alternative<RawResponse>(outcome));
        QCOMPARE(std::get<RawResponse>(outcome).body, QByteArray("hello"));
        QCOMPARE(peer.heads.size(), 4);
        return;
    }
    QVERIFY(std::holds_alternative<HttpError>(outcome));
    const HttpError &e = std::get<HttpError>(outcome);
    QCOMPARE(e.kind, HttpError::Kind::receiveTimeout);
    QVERIFY2(e.message.contains(QStringLiteral("1000 ms")), qPrintable(e.message));
    QVERIFY2(peer.heads.size() <= 3, peer.heads.last());
}

void TestExchange::downloadsStreamToTheFile_data()
{
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("close");
    QTest::addColumn<bool>("succeeds");
    QTest::addColumn<QByteArray>("errorBody");  // kept in the answer of a failed status
    for (const QString &scheme : kSchemes) {
        // Several times the transport's buffers, so the body crosses many reads.
        const QByteArray data = pattern(3 * 1024 * 1024 + 17);
        const QByteArray ok = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n";
        row(scheme, "length") << ok + "Content-Length: " + QByteArray::number(data.size()) + "\r\n\r\n" + data << false
                              << true << QByteArray();
        row(scheme, "chunked") << chunked(ok, data, 100'000) << false << true << QByteArray();
        row(scheme, "gzip, chunked") << chunked(ok + "Content-Encoding: gzip\r\n", deflated(data, 16 + 15), 70'000)
                                     << false << true << QByteArray();
        row(scheme, "until the connection closes") << "HTTP/1.0 200 OK\r\n\r\n" + data << true << true << QByteArray();
        row(scheme, "cut short") << ok + "Content-Length: " + QByteArray::number(data.size() + 1) + "\r\n\r\n" + data
                                 << true << false << QByteArray();
        // A coded body is bounded by the size the download expects, not by its length on the wire.
        row(scheme, "gzip growing past the expected size")
            << chunked(ok + "Content-Encoding: gzip\r\n", deflated(data + QByteArray(8 * 1024 * 1024, '\0'), 16 + 15),
                       70'000)
            << false << false << QByteArray();
        row(scheme, "error status") << QByteArray(
                                           "HTTP/1.1 404 Not Found\r\nContent-Type: "
                                           "application/json\r\nContent-Length: 12\r\n\r\n{\"code\":404}")
                                    << false << false << QByteArray("{\"code\":404}");
    }
}

void TestExchange::downloadsStreamToTheFile()
{
    QFETCH(QString, scheme);
    QFETCH(QByteArray, reply);
    QFETCH(bool, close);
    QFETCH(bool, succeeds);
    QTemporaryDir dir;
    ScriptedPeer peer(scheme);
    peer.answer = [&](const QByteArray &) { return ScriptedPeer::Reply{reply, close}; };
    RequestOptions o = get(peer.url(QStringLiteral("/f")));
    o.savePath = dir.filePath(QStringLiteral("out.bin"));
    o.responseType = ResponseType::stream;
    o.expectedBytes = 3 * 1024 * 1024 + 17;
    const HttpOutcome outcome = await(HttpTransport::send(o));
    QCOMPARE(std::holds_alternative<RawResponse>(outcome), succeeds);
    if (succeeds) {
        QVERIFY(fileBytes(o.savePath) == pattern(3 * 1024 * 1024 + 17));
        return;
    }
    // A failed download leaves no file behind; a failed status keeps its envelope.
    QVERIFY(!QFile::exists(o.savePath));
    const HttpError &e = std::get<HttpError>(outcome);
    QFETCH(QByteArray, errorBody);
    QCOMPARE(e.response ? e.response->body : QByteArray(), errorBody);
}

void TestExchange::downloadCancelledMidStream()
{
    QFETCH(QString, scheme);
    QTemporaryDir dir;
    ScriptedPeer peer(scheme);
    // Announces a megabyte, sends a thousand bytes and stalls.
    peer.answer = [](const QByteArray &) {
        return ScriptedPeer::Reply{"HTTP/1.1 200 OK\r\nContent-Length: 1048576\r\n\r\n" + pattern(1000), false};
    };
    CancelToken token;
    RequestOptions o = get(peer.url(QStringLiteral("/f")));
    o.savePath = dir.filePath(QStringLiteral("out.bin"));
    o.responseType = ResponseType::stream;
    o.cancelToken = &token;
    std::optional<HttpOutcome> outcome;
    auto running = HttpTransport::send(o).then([&outcome](HttpOutcome r) { outcome = std::move(r); });
    QTRY_COMPARE_WITH_TIMEOUT(QFileInfo(o.savePath).size(), 1000, 20000);
    QVERIFY(!outcome);
    token.cancel(QStringLiteral("user"));
    QTRY_VERIFY_WITH_TIMEOUT(outcome.has_value(), 10000);
    QVERIFY(std::holds_alternative<HttpError>(*outcome));
    QCOMPARE(std::get<HttpError>(*outcome).kind, HttpError::Kind::cancel);
    QCOMPARE(std::get<HttpError>(*outcome).cancelReason, QStringLiteral("user"));
    QVERIFY(!QFile::exists(o.savePath));
}

void TestExchange::filePartsStreamFromTheFile_data()
{
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<qsizetype>("size");
    for (const QString &scheme : kSchemes) {
        QTest::newRow(qPrintable(scheme)) << scheme << qsizetype(3 * 1024 * 1024 + 5);
        // More than the kernel's buffers take while the peer, on this thread, reads nothing: the
        // sender stops mid-piece and goes on where it stopped once there is room.
        QTest::newRow(qPrintable(scheme + QStringLiteral(" past the kernel's buffers")))
            << scheme << qsizetype(48 * 1024 * 1024 + 5);
    }
}

void TestExchange::filePartsStreamFromTheFile()
{
    QFETCH(QString, scheme);
    QFETCH(qsizetype, size);
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("in.bin"));
    const QByteArray data = pattern(size);
    {
        QFile f(source);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(data) == data.size());
    }
    ScriptedPeer peer(scheme);
    peer.answer = [](const QByteArray &) { return ScriptedPeer::Reply{kHello, false}; };
    RequestOptions o = get(peer.url(QStringLiteral("/up")));
    o.method = HttpMethod::post;
    MultipartFile part;
    part.filename = QStringLiteral("in.bin");
    part.sourcePath = source;
    part.sourceOffset = 1000;
    part.sourceLength = data.size() - 2000;
    // A part held in memory, larger than the pieces the socket is handed at a time, goes before it.
    MultipartFile memo;
    memo.filename = QStringLiteral("memo.bin");
    memo.content = pattern(300'011).mid(11);
    FormData form;
    form.add(QStringLiteral("offset"), 1000)
        .addFile(QStringLiteral("memo"), memo)
        .addFile(QStringLiteral("file"), part)
        .add(QStringLiteral("last"), QStringLiteral("x"));
    o.data = QVariant::fromValue(form);
    for (int round = 0; round < 2; ++round) {
        const HttpOutcome outcome = await(HttpTransport::send(o));
        QVERIFY(std::holds_alternative<RawResponse>(outcome));
        const QByteArray &head = peer.heads.last();
        const QByteArray &body = peer.bodies.last();
        QVERIFY(head.contains("\r\nContent-Length: " + QByteArray::number(body.size())));
        const qsizetype boundaryAt = head.indexOf("boundary=\"") + 10;
        const QByteArray boundary = head.mid(boundaryAt, head.indexOf('"', boundaryAt) - boundaryAt);
        QVERIFY(
            body.startsWith("--" + boundary + "\r\nContent-Disposition: form-data; name=\"offset\"\r\n\r\n1000\r\n"));
        const QByteArray fileHead = "--" + boundary +
                                    "\r\nContent-Type: application/octet-stream\r\nContent-Disposition: form-data; "
                                    "name=\"file\"; filename=\"in.bin\"\r\n\r\n";
        const QByteArray memoHead = "--" + boundary +
                                    "\r\nContent-Type: application/octet-stream\r\nContent-Disposition: form-data; "
                                    "name=\"memo\"; filename=\"memo.bin\"\r\n\r\n";
        const qsizetype memoAt = body.indexOf(memoHead);
        QVERIFY(memoAt > 0);
        QVERIFY(body.mid(memoAt + memoHead.size(), memo.content.size() + 2) == memo.content + "\r\n");
        const qsizetype at = body.indexOf(fileHead);
        QVERIFY(at > memoAt);
        QVERIFY(body.mid(at + fileHead.size(), part.sourceLength) == data.mid(1000, part.sourceLength));
        QVERIFY(body.endsWith("\r\n--" + boundary + "\r\nContent-Disposition: form-data; name=\"last\"\r\n\r\nx\r\n--" +
                              boundary + "--\r\n"));
    }
    // The second upload went out on the kept connection.
    QCOMPARE(peer.connections, 1);
}

void TestExchange::filePartThatShrinksFailsTheUpload()
{
    QFETCH(QString, scheme);
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("in.bin"));
    const QByteArray data = pattern(4 * 1024 * 1024);
    {
        QFile f(source);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(data) == data.size());
    }
    ScriptedPeer peer(scheme);
    peer.answer = [](const QByteArray &) { return ScriptedPeer::Reply{kHello, false}; };
    RequestOptions o = get(peer.url(QStringLiteral("/up")));
    o.method = HttpMethod::post;
    MultipartFile part;
    part.filename = QStringLiteral("in.bin");
    part.sourcePath = source;
    part.sourceLength = data.size();
    FormData form;
    form.addFile(QStringLiteral("file"), part);
    o.data = QVariant::fromValue(form);
    // The range is checked when the request is made; the file then shrinks while it is sent.
    QCoro::Task<HttpOutcome> sending = HttpTransport::send(o);
    QVERIFY(QFile::resize(source, 512 * 1024));
    const HttpOutcome outcome = await(std::move(sending));
    QVERIFY(std::holds_alternative<HttpError>(outcome));
    const HttpError &e = std::get<HttpError>(outcome);
    QCOMPARE(e.kind, HttpError::Kind::other);
    QVERIFY2(e.message.contains(QStringLiteral("cannot read the local file")), qPrintable(e.message));
    QVERIFY(peer.bodies.isEmpty());

    // A range the file never held fails before anything is sent.
    part.sourceLength = 1024 * 1024;
    o.data = QVariant::fromValue(FormData().addFile(QStringLiteral("file"), part));
    const HttpOutcome early = await(HttpTransport::send(o));
    QVERIFY(std::holds_alternative<HttpError>(early));
    QVERIFY(std::get<HttpError>(early).message.contains(QStringLiteral("cannot read 1048576 bytes at 0")));
    QVERIFY(peer.bodies.isEmpty());
}

// In a process of its own: this one's test main catches SIGPIPE and lives on.
void TestExchange::resetMidPieceLeavesTheProcess()
{
    QFETCH(QString, scheme);
    ScriptedPeer peer(scheme);
    // Some way into the file part, while the rest of it is still going out.
    peer.resetAfter = 6 * 1024 * 1024;
    QProcess probe;
    probe.setProcessChannelMode(QProcess::MergedChannels);
    probe.start(QStringLiteral(NAS_UPLOAD_RESET_PROBE),
                {peer.url(QStringLiteral("/up")), testsupport::TestAuthority::shared().pemFile(), QStringLiteral("8")});
    QVERIFY(probe.waitForStarted());
    QVERIFY(QSignalSpy(&probe, &QProcess::finished).wait(120000));
    const QByteArray output = probe.readAll().right(2000);
    QVERIFY2(probe.exitStatus() == QProcess::NormalExit,
             qPrintable(QStringLiteral("the probe died of signal %1: ").arg(probe.exitCode()) + output));
    QVERIFY2(probe.exitCode() == 0, output.constData());
    QCOMPARE(peer.connections, 8);
}

void TestExchange::certificates_data()
{
    QTest::addColumn<QString>("signer");  // "suite": the trusted authority; "other": another one
    QTest::addColumn<bool>("expired");
    QTest::addColumn<bool>("systemTrust");  // the client trusts the system's authorities only
    QTest::addColumn<bool>("answered");
    QTest::newRow("signed by the trusted authority") << "suite" << false << false << true;
    QTest::newRow("signed by another authority") << "other" << false << false << false;
    QTest::newRow("expired") << "suite" << true << false << false;
    QTest::newRow("the system's authorities only") << "suite" << false << true << false;
}

// A peer whose certificate does not check out gets no request at all.
void TestExchange::certificates()
{
    QFETCH(QString, signer);
    QFETCH(bool, expired);
    QFETCH(bool, systemTrust);
    QFETCH(bool, answered);
    testsupport::TestAuthority other;
    const testsupport::TestAuthority &authority =
        signer == QLatin1String("other") ? other : testsupport::TestAuthority::shared();
    ScriptedPeer peer(QStringLiteral("https"), authority.issue(expired));
    peer.answer = [](const QByteArray &) { return ScriptedPeer::Reply{kHello, false}; };
    if (systemTrust)
        m_trust.reset();
    const HttpOutcome outcome = await(HttpTransport::send(get(peer.url(QStringLiteral("/a")))));
    if (!m_trust)
        m_trust.emplace(testsupport::TestAuthority::shared().pemFile());
    if (answered) {
        QVERIFY(std::holds_alternative<RawResponse>(outcome));
        return;
    }
    QVERIFY(std::holds_alternative<HttpError>(outcome));
    const HttpError &e = std::get<HttpError>(outcome);
    QCOMPARE(e.kind, HttpError::Kind::other);
    QVERIFY(!e.socketFailure);
    QVERIFY2(e.message.startsWith(QStringLiteral("network error %1:").arg(int(QNetworkReply::SslHandshakeFailedError))),
             qPrintable(e.message));
    QVERIFY(peer.heads.isEmpty());
}

// A change of trust retires the connections made under the former one: a peer that the new trust
// refuses gets no request over a connection kept from before.
void TestExchange::trustChangeRetiresKeptConnections()
{
    ScriptedPeer peer(QStringLiteral("https"));
    peer.answer = [](const QByteArray &) { return ScriptedPeer::Reply{kHello, false}; };
    const QString url = peer.url(QStringLiteral("/a"));
    QVERIFY(std::holds_alternative<RawResponse>(await(HttpTransport::send(get(url)))));
    const testsupport::TestAuthority other;
    {
        const platform::TlsTrust::Scope otherTrust(other.pemFile());
        QVERIFY(otherTrust.ok());
        const HttpOutcome refused = await(HttpTransport::send(get(url)));
        QVERIFY(std::holds_alternative<HttpError>(refused));
        const QString message = std::get<HttpError>(refused).message;
        QVERIFY2(
            message.startsWith(QStringLiteral("network error %1:").arg(int(QNetworkReply::SslHandshakeFailedError))),
            qPrintable(message));
    }
    QCOMPARE(peer.heads.size(), 1);
    // Trusted again, the peer gets the next request on a connection made under that trust.
    QVERIFY(std::holds_alternative<RawResponse>(await(HttpTransport::send(get(url)))));
    QCOMPARE(peer.heads.size(), 2);
    QCOMPARE(peer.connections, 2);
}

// A kept connection belongs to the thread that made it: an exchange on another thread never takes
// it, and goes on a connection of its own.
void TestExchange::keptConnectionsStayOnTheirThread()
{
    ScriptedPeer peer;
    peer.answer = [](const QByteArray &) { return ScriptedPeer::Reply{kHello, false}; };
    const QString url = peer.url(QStringLiteral("/a"));
    QVERIFY(std::holds_alternative<RawResponse>(await(HttpTransport::send(get(url)))));
    std::optional<HttpOutcome> there;
    const std::unique_ptr<QThread> worker(QThread::create([&there, url] {
        there = await(HttpTransport::send(get(url)));
        HttpTransport::closeIdleConnections();
    }));
    worker->start();
    // The peer answers on this thread's loop.
    QTRY_VERIFY_WITH_TIMEOUT(worker->isFinished(), 30000);
    QVERIFY(there);
    QVERIFY(std::holds_alternative<RawResponse>(*there));
    QCOMPARE(std::get<RawResponse>(*there).body, QByteArray("hello"));
    QCOMPARE(peer.connections, 2);
    // This thread's kept connection is still there for it.
    QVERIFY(std::holds_alternative<RawResponse>(await(HttpTransport::send(get(url)))));
    QCOMPARE(peer.connections, 2);
}

void TestExchange::cancelAndTimeOutInEachPhase_data()
{
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<QString>("phase");
    QTest::addColumn<bool>("timesOut");          // else cancelled
    QTest::addColumn<bool>("connectLimitOnly");  // the request names a connect time-out and no other
    QTest::addColumn<int>("kind");               // of the time-out: the phase it stalled in
    const auto timedOutIn = [](const QString &phase) {
        if (phase == QLatin1String("handshake"))
            return HttpError::Kind::connectTimeout;
        if (phase == QLatin1String("sending the body"))
            return HttpError::Kind::sendTimeout;
        return HttpError::Kind::receiveTimeout;
    };
    for (const QString &scheme : kSchemes) {
        QStringList phases = {QStringLiteral("sending the body"), QStringLiteral("awaiting the head"),
                              QStringLiteral("mid-body")};
        if (scheme == QLatin1String("https"))
            phases.prepend(QStringLiteral("handshake"));
        for (const QString &phase : phases) {
            QTest::addRow("%s: %s, cancelled", qPrintable(scheme), qPrintable(phase))
                << scheme << phase << false << false << int(HttpError::Kind::cancel);
            QTest::addRow("%s: %s, timed out", qPrintable(scheme), qPrintable(phase))
                << scheme << phase << true << false << int(timedOutIn(phase));
            // The one idle limit a request has names no phase: the time-out says where it stalled.
            QTest::addRow("%s: %s, timed out under a connect time-out alone", qPrintable(scheme), qPrintable(phase))
                << scheme << phase << true << true << int(timedOutIn(phase));
        }
        QTest::addRow("%s: refused, cancelled before the refusal is seen", qPrintable(scheme))
            << scheme << QStringLiteral("refused") << false << false << int(HttpError::Kind::cancel);
        // Interim answers keep it from ever being idle: only the whole deadline ends it.
        QTest::addRow("%s: trickling past the deadline, timed out", qPrintable(scheme))
            << scheme << QStringLiteral("trickling") << true << false << int(HttpError::Kind::receiveTimeout);
    }
}

// Whichever phase a request is in, a cancel or a time-out ends it once, with its own kind; a
// cancel after the end, or the socket's own failure arriving after it, changes nothing.
void TestExchange::cancelAndTimeOutInEachPhase()
{
    QFETCH(QString, scheme);
    QFETCH(QString, phase);
    QFETCH(bool, timesOut);
    QTemporaryDir dir;
    // A peer that accepts and never speaks TLS: the handshake hangs.
    QTcpServer silent;
    QList<QTcpSocket *> held;
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    connect(&silent, &QTcpServer::pendingConnectionAvailable, this, [&] {
        while (QTcpSocket *socket = silent.nextPendingConnection()) held << socket;
    });
    ScriptedPeer peer(scheme);
    peer.stalls = phase == QLatin1String("sending the body");
    const QByteArray processing = "HTTP/1.1 102 Processing\r\n\r\n";
    const bool trickling = phase == QLatin1String("trickling");
    QTimer trickle;
    trickle.setInterval(50);
    connect(&trickle, &QTimer::timeout, this, [&] {
        if (!peer.sockets.isEmpty() && peer.sockets.first())
            peer.sockets.first()->write(processing);
    });
    peer.answer = [&](const QByteArray &) {
        if (trickling) {
            trickle.start();
            return ScriptedPeer::Reply{processing, false};
        }
        if (phase == QLatin1String("mid-body"))
            return ScriptedPeer::Reply{"HTTP/1.1 200 OK\r\nContent-Length: 1048576\r\n\r\n" + pattern(1000), false};
        return ScriptedPeer::Reply{};
    };
    QString url = peer.url(QStringLiteral("/p"));
    if (phase == QLatin1String("handshake"))
        url = QStringLiteral("https://127.0.0.1:%1/p").arg(silent.serverPort());
    if (phase == QLatin1String("refused")) {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const quint16 closedPort = probe.serverPort();
        probe.close();
        url = QStringLiteral("%1://127.0.0.1:%2/p").arg(scheme).arg(closedPort);
    }
    CancelToken token;
    RequestOptions o = get(url);
    o.cancelToken = &token;
    o.receiveTimeoutMs = timesOut && !trickling ? 300 : 60000;
    QFETCH(bool, connectLimitOnly);
    if (connectLimitOnly) {
        o.receiveTimeoutMs.reset();
        o.connectTimeoutMs = 300;
    }
    if (trickling)
        o.deadlineMs = 500;
    if (phase == QLatin1String("sending the body")) {
        // More than the loopback's socket buffers hold.
        const QString source = dir.filePath(QStringLiteral("in.bin"));
        QFile f(source);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.resize(48 * 1024 * 1024));
        f.close();
        MultipartFile part;
        part.filename = QStringLiteral("in.bin");
        part.sourcePath = source;
        part.sourceLength = 48 * 1024 * 1024;
        o.method = HttpMethod::post;
        o.data = QVariant::fromValue(FormData().addFile(QStringLiteral("file"), part));
    }
    int ends = 0;
    std::optional<HttpOutcome> outcome;
    auto running = HttpTransport::send(o).then([&](HttpOutcome r) {
        ++ends;
        outcome = std::move(r);
    });
    if (phase == QLatin1String("handshake"))
        QTRY_COMPARE_WITH_TIMEOUT(held.size(), 1, 10000);
    else if (phase == QLatin1String("sending the body"))
        QTRY_VERIFY_WITH_TIMEOUT(
            !peer.sockets.isEmpty() && peer.sockets.first() && peer.sockets.first()->bytesAvailable() > 0, 10000);
    else if (phase != QLatin1String("refused"))
        QTRY_COMPARE_WITH_TIMEOUT(peer.heads.size(), 1, 10000);
    if (!timesOut) {
        QVERIFY(!outcome);
        token.cancel(QStringLiteral("user"));
    }
    QTRY_VERIFY_WITH_TIMEOUT(outcome.has_value(), 10000);
    QVERIFY(std::holds_alternative<HttpError>(*outcome));
    const HttpError &e = std::get<HttpError>(*outcome);
    QFETCH(int, kind);
    QCOMPARE(int(e.kind), kind);
    if (timesOut)
        QVERIFY2(e.message.contains(QStringLiteral(" while ")), qPrintable(e.message));
    token.cancel(QStringLiteral("again"));
    testsupport::settleEvents();
    QCOMPARE(ends, 1);
    QCOMPARE(int(e.kind), kind);
    qDeleteAll(held);
}

// A waiter on an exchange destroyed mid-answer resumes with `aborted` instead of never.
void TestExchange::destroyedExchangeResumesItsWaiter()
{
    ScriptedPeer peer;
    peer.answer = [](const QByteArray &) {
        return ScriptedPeer::Reply{"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nhel", false};
    };
    const QUrl url(peer.url(QStringLiteral("/stall")));
    auto *exchange =
        new HttpExchange(url.host(), quint16(url.port()), false, "GET /stall HTTP/1.1\r\nHost: x\r\n\r\n", {});
    std::optional<HttpExchange::Failure> outcome;
    auto running = exchange->done().then([&outcome](HttpExchange::Failure failure) { outcome = failure; });
    exchange->start();
    QTRY_COMPARE_WITH_TIMEOUT(peer.heads.size(), 1, 10000);
    QVERIFY(!outcome);
    delete exchange;
    QTRY_VERIFY_WITH_TIMEOUT(outcome.has_value(), 10000);
    QCOMPARE(*outcome, HttpExchange::Failure::aborted);
}

void TestExchange::keptAnswerCostsItsBytesOnce_data()
{
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("close");
    QTest::addColumn<double>("most");  // copies per body byte
    // Many reads' worth, as a large picture arrives.
    const QByteArray data = pattern(8 * 1024 * 1024 + 17);
    const QByteArray ok = "HTTP/1.1 200 OK\r\n";
    for (const QString &scheme : kSchemes) {
        // Read into room kept for the announced length: each byte once.
        row(scheme, "length") << ok + "Content-Length: " + QByteArray::number(data.size()) + "\r\n\r\n" + data << false
                              << 1.05;
        // Grown by doubling: the moves add up to twice the body at most (this size is the worst
        // case, just past a power of two).
        row(scheme, "chunked") << chunked(ok, data, 100'000) << false << 3.5;
        row(scheme, "until the connection closes") << "HTTP/1.0 200 OK\r\n\r\n" + data << true << 3.5;
        row(scheme, "gzip, chunked") << chunked(ok + "Content-Encoding: gzip\r\n", deflated(data, 16 + 15), 70'000)
                                     << false << 3.5;
    }
}

// An answer kept in memory costs about its size in copies, however it is framed, and is handed
// over as it is: no copy of the body so far per read, no copy at the end.
void TestExchange::keptAnswerCostsItsBytesOnce()
{
    QFETCH(QString, scheme);
    QFETCH(QByteArray, reply);
    QFETCH(bool, close);
    QFETCH(double, most);
    ScriptedPeer peer(scheme);
    peer.answer = [&](const QByteArray &) { return ScriptedPeer::Reply{reply, close}; };
    const QUrl url(peer.url(QStringLiteral("/picture")));
    HttpExchange exchange(url.host(), quint16(url.port()), scheme == QLatin1String("https"),
                          "GET /picture HTTP/1.1\r\nHost: x\r\n\r\n", {});
    exchange.setBodyLimit(64 * 1024 * 1024);
    exchange.start();
    QCOMPARE(await(exchange.done()), HttpExchange::Failure::none);
    const QByteArray data = pattern(8 * 1024 * 1024 + 17);
    QVERIFY(exchange.body() == data);
    QVERIFY2(double(exchange.copiedBytes()) <= most * double(data.size()),
             qPrintable(QStringLiteral("%1 bytes copied to keep %2").arg(exchange.copiedBytes()).arg(data.size())));
    const char *kept = exchange.body().constData();
    const QByteArray taken = exchange.takeBody();
    QCOMPARE(taken.constData(), kept);
    QVERIFY(exchange.body().isEmpty());
}

void TestExchange::codedBodiesWholeOrRefused_data()
{
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("close");
    QTest::addColumn<bool>("toFile");
    QTest::addColumn<bool>("whole");  // the body arrives decoded and whole; otherwise the answer is refused
    const QByteArray text = listing();
    const QByteArray first = text.first(3000);
    const QByteArray second = text.sliced(3000);
    const QByteArray twoMembers = deflated(first, 16 + 15) + deflated(second, 16 + 15);
    const QByteArray gzip = deflated(text, 16 + 15);
    struct Coded
    {
        const char *name;
        QByteArray encoding;
        QByteArray body;
        bool whole;
    };
    const Coded cases[] = {
        {"two gzip members", "gzip", twoMembers, true},
        {"a gzip member and garbage", "gzip", gzip + "garbage", false},
        {"a deflate stream and garbage", "deflate", deflated(text, 15) + "garbage", false},
        {"an empty raw deflate stream and garbage", "deflate", QByteArray("\x03\x00", 2) + "garbage", false},
        {"br", "br", gzip, false},
        {"compress", "compress", gzip, false},
        {"x-foo", "x-foo", text, false},
        {"gzip twice", "gzip, gzip", deflated(gzip, 16 + 15), false},
        {"deflate then gzip", "deflate, gzip", deflated(deflated(text, 15), 16 + 15), false},
    };
    struct Framing
    {
        const char *name;
        std::function<QByteArray(const QByteArray &head, const QByteArray &body)> reply;
        bool close;
    };
    const Framing framings[] = {
        {"length",
         [](const QByteArray &head, const QByteArray &body) {
             return "HTTP/1.1 200 OK\r\n" + head + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" +
                    body;
         },
         false},
        {"chunks",
         [](const QByteArray &head, const QByteArray &body) {
             return chunked("HTTP/1.1 200 OK\r\n" + head, body, 1000);
         },
         false},
        {"close",
         [](const QByteArray &head, const QByteArray &body) { return "HTTP/1.0 200 OK\r\n" + head + "\r\n" + body; },
         true},
    };
    for (const QString &scheme : kSchemes) {
        for (const Coded &coded : cases) {
            for (const Framing &framing : framings) {
                const QByteArray reply = framing.reply("Content-Encoding: " + coded.encoding + "\r\n", coded.body);
                for (const bool toFile : {false, true}) {
                    QTest::addRow("%s: %s, framed by %s, %s", qPrintable(scheme), coded.name, framing.name,
                                  toFile ? "to a file" : "in memory")
                        << scheme << reply << framing.close << toFile << coded.whole;
                }
            }
        }
    }
}

// A gzip body is read member after member; bytes after the last that begin no member, a coding
// the client cannot read, or a stack of codings fail the answer, in memory and as a download,
// which then leaves no file.
void TestExchange::codedBodiesWholeOrRefused()
{
    QFETCH(QString, scheme);
    QFETCH(QByteArray, reply);
    QFETCH(bool, close);
    QFETCH(bool, toFile);
    QFETCH(bool, whole);
    QTemporaryDir dir;
    ScriptedPeer peer(scheme);
    peer.answer = [&](const QByteArray &) { return ScriptedPeer::Reply{reply, close}; };
    RequestOptions o = get(peer.url(QStringLiteral("/listing")));
    if (toFile) {
        o.savePath = dir.filePath(QStringLiteral("listing.json"));
        o.responseType = ResponseType::stream;
    }
    const HttpOutcome outcome = await(HttpTransport::send(o));
    const RawResponse *raw = std::get_if<RawResponse>(&outcome);
    QCOMPARE(raw != nullptr, whole);
    if (!whole) {
        QCOMPARE(std::get<HttpError>(outcome).kind, HttpError::Kind::other);
        QVERIFY(!toFile || !QFile::exists(o.savePath));
        return;
    }
    QCOMPARE(raw->statusCode, 200);
    QVERIFY(toFile ? fileBytes(o.savePath) == listing() : raw->body == listing());
}

QTEST_GUILESS_MAIN(TestExchange)
#include "tst_exchange.moc"
