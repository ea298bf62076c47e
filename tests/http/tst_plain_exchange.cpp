// Plain HTTP requests over the transport's own kept-alive exchange, against a loopback peer that
// writes scripted answer bytes: framing, encodings, connection reuse, stale connections,
// redirects, and bodies streamed to and from files.

#include "tests/support/event_barrier.h"
#include <http/internal/http_transport.h>
#include <http/plain_http_exchange.h>

#include <QCoroTask>
#include <QDeadlineTimer>
#include <QFile>
#include <QPointer>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTcpSocket>
#include <QtTest>

#include <functional>
#include <memory>
#include <optional>

#include <sys/socket.h>
#include <zlib.h>

namespace {
// Runs the event loop until the task has delivered its value. The continuation writes into a local
// variable, so giving up ends the process instead of returning: a late result would otherwise be
// written to a stack frame that is gone.
template <class T>
T await(QCoro::Task<T> task)
{
    std::optional<T> result;
    task.then([&result](T value) { result = std::move(value); });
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
    // The bytes are written exactly as given, which lets a test send broken framing that a real
    // HTTP server would not produce.
    struct Reply
    {
        QByteArray bytes;
        bool close = false;
    };
    // Picks the reply of a request from its head (the request line first).
    std::function<Reply(const QByteArray &head)> answer;
    // Connections accepted so far. Comparing it with the number of requests shows whether the
    // client reused a connection.
    int connections = 0;
    int closed = 0;  // connections that ended on this side
    // Each head is stored without the blank line that ends it. The entry at the same index in
    // bodies belongs to the same request.
    QList<QByteArray> heads;
    QList<QByteArray> bodies;
    // Entries are never removed; one turns null once its socket has been deleted after the
    // disconnect.
    QList<QPointer<QTcpSocket>> sockets;  // this side of each connection, in order

    ScriptedPeer()
    {
        // Without a port argument the system picks a free one, so several peers or test programs
        // can run side by side. url() reads the port back.
        QVERIFY(m_server.listen(QHostAddress::LocalHost));
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            // One newConnection signal may stand for several waiting connections, so all of them
            // are taken.
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                ++connections;
                sockets << socket;
                // One buffer per connection, kept alive by the readyRead lambda, holds a partly
                // received request until the rest arrives.
                auto buffer = std::make_shared<QByteArray>();
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] { serve(socket, *buffer); });
                connect(socket, &QTcpSocket::disconnected, socket, [this, socket] {
                    ++closed;
                    // The socket is the sender of the signal being handled, so it is deleted later
                    // rather than here.
                    socket->deleteLater();
                });
            }
        });
    }

    QString url(const QString &path) const
    {
        // The path is inserted last, so percent signs inside it, as in /p?q=%E4%B8%AD, are not
        // taken for place markers.
        return QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path);
    }

private:
    // Appends what has arrived and then cuts whole requests off the front of the buffer. An
    // incomplete head or body stays there for the next readyRead, so nothing is recorded or
    // answered before the request is complete.
    void serve(QTcpSocket *socket, QByteArray &buffer)
    {
        buffer += socket->readAll();
        // One read may bring more than one request, so the loop goes on until what is left is not
        // a whole one.
        for (;;) {
            const qsizetype end = buffer.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            const QByteArray head = buffer.left(end);
            qsizetype length = 0;
            // Splitting at the line feed leaves a carriage return on the lines, which trimmed()
            // removes. The header name with its colon is 15 characters long, hence mid(15).
            // Without this header the length stays 0 and the request ends with its head.
            for (const QByteArray &line : head.split('\n'))
                if (line.toLower().startsWith("content-length:"))
                    length = line.mid(15).trimmed().toLongLong();
            // The 4 is the blank line's \r\n\r\n between head and body, which belongs to neither.
            if (buffer.size() < end + 4 + length)
                return;
            bodies << buffer.mid(end + 4, length);
            buffer.remove(0, end + 4 + length);
            heads << head;
            // Head and body are already recorded when the callback runs. It must be set before the
            // first request arrives, because calling an empty std::function throws.
            const Reply reply = answer(head);
            socket->write(reply.bytes);
            // disconnectFromHost sends the bytes still waiting to be written before it closes, so
            // the client gets the whole scripted reply first. Anything left in the buffer goes
            // unanswered.
            if (reply.close) {
                socket->disconnectFromHost();
                return;
            }
        }
    }

    QTcpServer m_server;
};

// The receive timeout of 30 seconds is shorter than the minute await allows, so a stalled answer
// comes back as a failed outcome instead of ending the whole program.
RequestOptions get(const QString &url)
{
    RequestOptions o;
    o.path = url;
    o.receiveTimeoutMs = 30000;
    o.responseType = ResponseType::bytes;
    return o;
}

// HTTP/1.1 without a Connection header, so the client may keep the connection for its next
// request.
const QByteArray kHello = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello";

// `data` deflated: windowBits 16 + 15 for gzip, 15 for the zlib wrapper, -15 for raw deflate.
QByteArray deflated(const QByteArray &data, int windowBits)
{
    // Zeroed, which makes zlib use its default allocation functions.
    z_stream z{};
    deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY);
    // deflateBound gives the largest size the output can have, so the single deflate call with
    // Z_FINISH below has enough room to complete.
    QByteArray out(qsizetype(deflateBound(&z, uLong(data.size()))), Qt::Uninitialized);
    // next_in is not declared const in a default zlib build, but deflate only reads from it.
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
    // The head must already end with \r\n, since the next header line is appended directly to it.
    QByteArray out = head + "Transfer-Encoding: chunked\r\n\r\n";
    for (qsizetype at = 0; at < body.size(); at += piece) {
        const QByteArray part = body.mid(at, piece);
        // Chunk sizes are hexadecimal: a chunk of 100000 bytes is announced as 186a0. The last
        // part is shorter when the body is not a multiple of piece, and the size is taken from the
        // part itself.
        out += QByteArray::number(part.size(), 16) + "\r\n" + part + "\r\n";
    }
    return out + "0\r\n\r\n";
}

QByteArray pattern(qsizetype size)
{
    QByteArray data(size, Qt::Uninitialized);
    // Multiplying by 7 repeats every 256 bytes, and the added i / 4093 shifts that run by one
    // every 4093 bytes. Byte 0 is 0 while byte 4096 is 1, so a block written at a neighbouring
    // offset is noticed.
    for (qsizetype i = 0; i < size; ++i) data[i] = char((i * 7 + i / 4093) & 0xff);
    return data;
}

// A file that cannot be opened reads as empty, which makes a comparison with real data fail.
QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
}  // namespace

// Each test makes its own ScriptedPeer, so ports and counters start fresh. The idle connections
// are held by the transport, outside this class.
class TestPlainExchange : public QObject
{
    Q_OBJECT

private slots:
    // Idle connections outlive the request that opened them, so they are closed after each test
    // function and data row to keep one case from affecting the next.
    void cleanup() { HttpTransport::closeIdleConnections(); }
    void framing_data();
    void framing();
    void headNamesValuesAndConnection_data();
    void headNamesValuesAndConnection();
    void keptConnectionsAreReusedAndReplaced();
    void requestLeavesBeforeTheLoopTurns();
    void postCarriesItsBody();
    void redirectIsFollowed();
    void downloadsStreamToTheFile_data();
    void downloadsStreamToTheFile();
    void downloadCancelledMidStream();
    void filePartsStreamFromTheFile();
    void filePartThatShrinksFailsTheUpload();
    void destroyedExchangeResumesItsWaiter();
};

// Each row is one raw reply and what the client must make of it. A connection that ends too early
// counts as a socket failure, whereas bytes that break the protocol do not.
void TestPlainExchange::framing_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("close");
    QTest::addColumn<int>("status");  // -1: the transfer fails
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("socketFailure");
    QTest::newRow("length") << kHello << false << 200 << QByteArray("hello") << false;
    // The size in "3;x=1" is 3 and the extension is skipped. The trailer line after the zero chunk
    // has to be consumed as well, and it is not part of the body.
    QTest::newRow("chunked with extension and trailer")
        << QByteArray(
               "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3;x=1\r\nhel\r\n2\r\nlo\r\n0\r\nX-T: 1\r\n\r\n")
        << false << 200 << QByteArray("hello") << false;
    // With neither a length nor chunks, the end of the connection marks the end of the body, so
    // the same close that is an error in the cut-short rows is a success here.
    QTest::newRow("until the connection closes")
        << QByteArray("HTTP/1.0 200 OK\r\n\r\nhello") << true << 200 << QByteArray("hello") << false;
    QTest::newRow("interim answer first")
        << QByteArray("HTTP/1.1 100 Continue\r\n\r\n") + kHello << false << 200 << QByteArray("hello") << false;
    // A 204 has no body by definition. The peer leaves the connection open, so a client that
    // waited for the close would stall until its timeout.
    QTest::newRow("no content") << QByteArray("HTTP/1.1 204 No Content\r\n\r\n") << false << 204 << QByteArray()
                                << false;
    QTest::newRow("error status keeps its body") << QByteArray("HTTP/1.1 404 Not Found\r\nContent-Length: 2\r\n\r\n{}")
                                                 << false << 404 << QByteArray("{}") << false;
    // Ten bytes are announced and five arrive before the close, so the five must not be passed on
    // as a complete body.
    QTest::newRow("body cut short") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nhello") << true << -1
                                    << QByteArray() << true;
    QTest::newRow("chunk cut short") << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n9\r\nhel")
                                     << true << -1 << QByteArray() << true;
    // The peer does not close here, so the failure has to come from reading "zz" as a size and not
    // from the connection.
    QTest::newRow("bad chunk size") << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n")
                                    << false << -1 << QByteArray() << false;
    QTest::newRow("not HTTP") << QByteArray("SSH-2.0-x\r\n\r\n") << false << -1 << QByteArray() << false;
    QTest::newRow("head line without a colon")
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Length 5\r\n\r\nhello") << false << -1 << QByteArray() << false;
    const QByteArray hello = "hello";
    // Chunks of 4 bytes split even the 10-byte gzip header, so the decoder must carry its state
    // from one chunk to the next.
    QTest::newRow("gzip, chunked") << chunked("HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\n", deflated(hello, 16 + 15),
                                              4)
                                   << false << 200 << hello << false;
    // Content-Length counts the compressed bytes, not the five bytes of the decoded body.
    QTest::newRow("deflate") << "HTTP/1.1 200 OK\r\nContent-Encoding: deflate\r\nContent-Length: " +
                                    QByteArray::number(deflated(hello, 15).size()) + "\r\n\r\n" + deflated(hello, 15)
                             << false << 200 << hello << false;
    // Peers use the name deflate both for zlib-wrapped data and for raw data, so this row and the
    // one above must both decode.
    QTest::newRow("raw deflate") << "HTTP/1.1 200 OK\r\nContent-Encoding: deflate\r\nContent-Length: " +
                                        QByteArray::number(deflated(hello, -15).size()) + "\r\n\r\n" +
                                        deflated(hello, -15)
                                 << false << 200 << hello << false;
    QTest::newRow("gzip that is not")
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: 5\r\n\r\nhello") << false << -1
        << QByteArray() << false;
    // Two different lengths leave the end of the body undecided, so the answer is rejected. Equal
    // repeated lengths are accepted, as headNamesValuesAndConnection shows.
    QTest::newRow("lengths that disagree")
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\nhello") << false << -1
        << QByteArray() << false;
}

void TestPlainExchange::framing()
{
    QFETCH(QByteArray, reply);
    QFETCH(bool, close);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    ScriptedPeer peer;
    // The same bytes answer each request, so a repeated request would succeed unseen were it not
    // for the count of heads checked at the end.
    peer.answer = [&](const QByteArray &) { return ScriptedPeer::Reply{reply, close}; };
    const HttpOutcome outcome = await(HttpTransport::send(get(peer.url(QStringLiteral("/a")))));
    if (status < 0) {
        QVERIFY(std::holds_alternative<HttpError>(outcome));
        const HttpError &e = std::get<HttpError>(outcome);
        QCOMPARE(e.kind, HttpError::Kind::other);
        QTEST(e.socketFailure, "socketFailure");
        // The message must name the requested path so that a log line can be tied to its request.
        QVERIFY2(e.message.contains(QStringLiteral("/a")), qPrintable(e.message));
        return;
    }
    // An error status arrives as an HttpError that carries the response. The pointer is moved to
    // that inner response, so the checks below serve 200 and 404 alike; it points into outcome,
    // which lives to the end of the function.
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

// Each row pairs one header to look up with the effect the head has on reuse of the connection.
void TestPlainExchange::headNamesValuesAndConnection_data()
{
    QTest::addColumn<QByteArray>("head");  // the answer up to its body "hello"
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QByteArray>("name");  // as the answer lists it, lower case
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<bool>("kept");  // the next request goes out on the same connection
    // Names match without regard to case, so X-A and x-a become one entry, "1, 2", in the order
    // they were sent.
    QTest::newRow("repeated names joined, spaces trimmed")
        << QByteArray("HTTP/1.1 200 Fine Thanks\r\nX-A:  1 \r\ncontent-length: 5\r\nx-a:2\r\n\r\n")
        << QStringLiteral("Fine Thanks") << QByteArray("x-a") << QByteArray("1, 2") << true;
    // The joined value reads "5, 5", yet the body is still framed as 5 bytes because both lengths
    // agree.
    QTest::newRow("no reason, equal repeated lengths")
        << QByteArray("HTTP/1.1 200\r\nContent-Length: 5\r\nContent-Length: 5\r\n\r\n") << QString()
        << QByteArray("content-length") << QByteArray("5, 5") << true;
    // Connection is a comma-separated list whose tokens are compared without case or surrounding
    // spaces, while the reported value keeps its spelling.
    QTest::newRow("close among other tokens")
        << QByteArray("HTTP/1.1 200 OK\r\nConnection: Upgrade ,CLOSE\r\nContent-Length: 5\r\n\r\n")
        << QStringLiteral("OK") << QByteArray("connection") << QByteArray("Upgrade ,CLOSE") << false;
    QTest::newRow("HTTP/1.0 kept alive when it says so")
        << QByteArray("HTTP/1.0 200 OK\r\nConnection: keep-alive\r\nContent-Length: 5\r\n\r\n") << QStringLiteral("OK")
        << QByteArray("connection") << QByteArray("keep-alive") << true;
    // Reuse is opt-in for HTTP/1.0: a known length alone does not keep the connection.
    QTest::newRow("HTTP/1.0 closes by default")
        << QByteArray("HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\n") << QStringLiteral("OK")
        << QByteArray("content-length") << QByteArray("5") << false;
}

// What the answer head says, read as sent: the reason phrase, every header (repeated names
// joined), and whether the connection may carry the next request.
void TestPlainExchange::headNamesValuesAndConnection()
{
    QFETCH(QByteArray, head);
    QFETCH(QByteArray, name);
    QFETCH(bool, kept);
    ScriptedPeer peer;
    // The peer never closes by itself, so whether the second request opens a new connection is
    // entirely the client's decision.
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
    // Two requests were sent: one connection means the first was kept, two mean it was retired.
    QCOMPARE(peer.connections, kept ? 1 : 2);
}

void TestPlainExchange::keptConnectionsAreReusedAndReplaced()
{
    ScriptedPeer peer;
    bool closeNext = false;
    // closeNext works once: it is copied into the reply and cleared at once, so the request that
    // goes out again on a new connection is answered without a close.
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
        // In the first pass connection 1 is closed after its answer and the next request opens
        // connection 2. The second pass closes 2 and opens 3, which gives the total of 3 checked
        // below.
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
    // The /bye answer came over connection 3, which the peer left open. This request still opens
    // connection 4, because the header alone makes the client drop the old one.
    QVERIFY(std::holds_alternative<RawResponse>(await(HttpTransport::send(get(url)))));
    QCOMPARE(peer.connections, 4);
}

// A request on a kept connection is in the kernel's hands when the send returns to its caller:
// queued in the socket it would wait for a turn of the event loop that finds the socket writable,
// which costs a small request about as much as its answer.
void TestPlainExchange::requestLeavesBeforeTheLoopTurns()
{
    ScriptedPeer peer;
    peer.answer = [](const QByteArray &) { return ScriptedPeer::Reply{kHello, false}; };
    const QString url = peer.url(QStringLiteral("/a"));
    // Opens the connection and leaves it idle, so the request under test does not have to wait for
    // a connect.
    QVERIFY(std::holds_alternative<RawResponse>(await(HttpTransport::send(get(url)))));
    QCOMPARE(peer.sockets.size(), 1);
    QVERIFY(peer.sockets.first());
    // The peer's end of the connection is read directly through its descriptor, because Qt would
    // notice the bytes only after the event loop has turned.
    const int served = int(peer.sockets.first()->socketDescriptor());
    // The task runs up to its first wait here, with no event processed since.
    QCoro::Task<HttpOutcome> next = HttpTransport::send(get(url));
    char first = 0;
    // MSG_DONTWAIT makes recv fail instead of blocking when nothing has arrived. MSG_PEEK leaves
    // the byte in the kernel's queue, so the peer can still read the whole request when await runs
    // the loop below.
    QCOMPARE(::recv(served, &first, 1, MSG_PEEK | MSG_DONTWAIT), ssize_t(1));
    QCOMPARE(first, 'G');
    QVERIFY(std::holds_alternative<RawResponse>(await(std::move(next))));
    QCOMPARE(peer.connections, 1);
}

void TestPlainExchange::postCarriesItsBody()
{
    ScriptedPeer peer;
    QByteArray seen;
    peer.answer = [&](const QByteArray &head) {
        seen = head;
        return ScriptedPeer::Reply{kHello, false};
    };
    // The query is already percent-encoded and must go out unchanged; encoding it again would turn
    // %E4 into %25E4.
    RequestOptions o = get(peer.url(QStringLiteral("/p?q=%E4%B8%AD")));
    o.method = HttpMethod::post;
    // Sent as the compact JSON text {"k":1}, whose 7 bytes are the Content-Length expected below.
    o.data = QVariantMap{{QStringLiteral("k"), 1}};
    // The middle value contains a line break, which written as it stands would start a header line
    // of its own. The last one is empty and must still be sent.
    o.headers = {{"X-One", "1"}, {"X-Bad", "a\r\nX-Injected: 1"}, {"Empty", QByteArray()}};
    QVERIFY(std::holds_alternative<RawResponse>(await(HttpTransport::send(o))));
    QVERIFY2(seen.startsWith("POST /p?q=%E4%B8%AD HTTP/1.1\r\n"), seen);
    QVERIFY(seen.contains("\r\nContent-Length: 7"));
    QVERIFY(seen.contains("\r\nContent-Type: application/json; charset=utf-8"));
    QVERIFY(seen.contains("\r\nX-One: 1"));
    QVERIFY(seen.contains("\r\nEmpty: "));
    QVERIFY(!seen.contains("X-Injected"));
}

void TestPlainExchange::redirectIsFollowed()
{
    ScriptedPeer peer;
    peer.answer = [&](const QByteArray &head) {
        // The space after /old is part of the match, so only that exact path is redirected.
        if (head.startsWith("GET /old "))
            return ScriptedPeer::Reply{"HTTP/1.1 302 Found\r\nLocation: /new\r\nContent-Length: 0\r\n\r\n", false};
        return ScriptedPeer::Reply{kHello, false};
    };
    // The Location is a bare path, so it has to be resolved against the host and port of the first
    // request. The body returned is that of the second answer.
    const HttpOutcome outcome = await(HttpTransport::send(get(peer.url(QStringLiteral("/old")))));
    QVERIFY(std::holds_alternative<RawResponse>(outcome));
    QCOMPARE(std::get<RawResponse>(outcome).body, QByteArray("hello"));
    QVERIFY(peer.heads.last().startsWith("GET /new "));
}

void TestPlainExchange::downloadsStreamToTheFile_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("close");
    QTest::addColumn<bool>("succeeds");
    QTest::addColumn<QByteArray>("errorBody");  // kept in the answer of a failed status

    // Several times the transport's buffers, so the body crosses many reads.
    const QByteArray data = pattern(3 * 1024 * 1024 + 17);
    // Ends after a complete header line, so each row can append its own framing headers. The body
    // is built by the same pattern call as in downloadsStreamToTheFile, and the two sizes must
    // stay equal.
    const QByteArray ok = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n";
    QTest::newRow("length") << ok + "Content-Length: " + QByteArray::number(data.size()) + "\r\n\r\n" + data << false
                            << true << QByteArray();
    // 3145745 bytes in pieces of 100000 make 31 full chunks and a last one of 45745.
    QTest::newRow("chunked") << chunked(ok, data, 100'000) << false << true << QByteArray();
    // Two layers to undo in order: the chunk framing first, then gzip, whose stream runs across
    // the chunk borders.
    QTest::newRow("gzip, chunked") << chunked(ok + "Content-Encoding: gzip\r\n", deflated(data, 16 + 15), 70'000)
                                   << false << true << QByteArray();
    QTest::newRow("until the connection closes") << "HTTP/1.0 200 OK\r\n\r\n" + data << true << true << QByteArray();
    // Announces one byte more than is sent, so the transfer fails only at its very end, when
    // nearly everything is already on disk.
    QTest::newRow("cut short") << ok + "Content-Length: " + QByteArray::number(data.size() + 1) + "\r\n\r\n" + data
                               << true << false << QByteArray();
    // The body goes into the error's response, where the caller can read the server's code, and
    // not into the file.
    QTest::newRow("error status")
        << QByteArray(
               "HTTP/1.1 404 Not Found\r\nContent-Type: application/json\r\nContent-Length: 12\r\n\r\n{\"code\":404}")
        << false << false << QByteArray("{\"code\":404}");
}

void TestPlainExchange::downloadsStreamToTheFile()
{
    QFETCH(QByteArray, reply);
    QFETCH(bool, close);
    QFETCH(bool, succeeds);
    QTemporaryDir dir;
    ScriptedPeer peer;
    peer.answer = [&](const QByteArray &) { return ScriptedPeer::Reply{reply, close}; };
    RequestOptions o = get(peer.url(QStringLiteral("/f")));
    o.savePath = dir.filePath(QStringLiteral("out.bin"));
    o.responseType = ResponseType::stream;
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
    // A transfer that broke off has no response at all, which compares here as an empty body.
    QCOMPARE(e.response ? e.response->body : QByteArray(), errorBody);
}

void TestPlainExchange::downloadCancelledMidStream()
{
    QTemporaryDir dir;
    ScriptedPeer peer;
    // Announces a megabyte, sends a thousand bytes and stalls.
    peer.answer = [](const QByteArray &) {
        return ScriptedPeer::Reply{"HTTP/1.1 200 OK\r\nContent-Length: 1048576\r\n\r\n" + pattern(1000), false};
    };
    // The options hold only a pointer to the token, so it must stay alive until the request has
    // ended.
    CancelToken token;
    RequestOptions o = get(peer.url(QStringLiteral("/f")));
    o.savePath = dir.filePath(QStringLiteral("out.bin"));
    o.responseType = ResponseType::stream;
    o.cancelToken = &token;
    std::optional<HttpOutcome> outcome;
    HttpTransport::send(o).then([&outcome](HttpOutcome r) { outcome = std::move(r); });
    // The file reaches 1000 bytes while the answer is still unfinished, which proves that data is
    // written as it arrives and that the cancel below hits a transfer in progress.
    QTRY_COMPARE_WITH_TIMEOUT(QFileInfo(o.savePath).size(), 1000, 20000);
    QVERIFY(!outcome);
    token.cancel(QStringLiteral("user"));
    // Ten seconds is less than the request's 30-second receive timeout, so the end has to come
    // from the cancel.
    QTRY_VERIFY_WITH_TIMEOUT(outcome.has_value(), 10000);
    QVERIFY(std::holds_alternative<HttpError>(*outcome));
    QCOMPARE(std::get<HttpError>(*outcome).kind, HttpError::Kind::cancel);
    QCOMPARE(std::get<HttpError>(*outcome).cancelReason, QStringLiteral("user"));
    // The partly written file is removed along with the request.
    QVERIFY(!QFile::exists(o.savePath));
}

void TestPlainExchange::filePartsStreamFromTheFile()
{
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("in.bin"));
    const QByteArray data = pattern(3 * 1024 * 1024 + 5);
    {
        QFile f(source);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(data) == data.size());
    }
    ScriptedPeer peer;
    peer.answer = [](const QByteArray &) { return ScriptedPeer::Reply{kHello, false}; };
    RequestOptions o = get(peer.url(QStringLiteral("/up")));
    o.method = HttpMethod::post;
    MultipartFile part;
    part.filename = QStringLiteral("in.bin");
    part.sourcePath = source;
    // The range leaves out 1000 bytes at either end of the file, so a part that ignored its offset
    // or its length would not match.
    part.sourceOffset = 1000;
    part.sourceLength = data.size() - 2000;
    FormData form;
    form.add(QStringLiteral("offset"), 1000)
        .addFile(QStringLiteral("file"), part)
        .add(QStringLiteral("last"), QStringLiteral("x"));
    o.data = QVariant::fromValue(form);
    // The same options are sent twice, so the second upload has to read the file range again from
    // its start.
    for (int round = 0; round < 2; ++round) {
        const HttpOutcome outcome = await(HttpTransport::send(o));
        QVERIFY(std::holds_alternative<RawResponse>(outcome));
        const QByteArray &head = peer.heads.last();
        const QByteArray &body = peer.bodies.last();
        QVERIFY(head.contains("\r\nContent-Length: " + QByteArray::number(body.size())));
        // The search text, with its opening quote, is 10 characters long, so this is where the
        // boundary itself begins. It is read from each request's own head, and the checks do not
        // depend on how it is chosen.
        const qsizetype boundaryAt = head.indexOf("boundary=\"") + 10;
        const QByteArray boundary = head.mid(boundaryAt, head.indexOf('"', boundaryAt) - boundaryAt);
        // Parts must appear in the order they were added: offset, file, last.
        QVERIFY(
            body.startsWith("--" + boundary + "\r\nContent-Disposition: form-data; name=\"offset\"\r\n\r\n1000\r\n"));
        const QByteArray fileHead = "--" + boundary +
                                    "\r\nContent-Type: application/octet-stream\r\nContent-Disposition: form-data; "
                                    "name=\"file\"; filename=\"in.bin\"\r\n\r\n";
        // The file's bytes start right after this part head and are compared with the source from
        // byte 1000 onwards.
        const qsizetype at = body.indexOf(fileHead);
        QVERIFY(at > 0);
        QVERIFY(body.mid(at + fileHead.size(), part.sourceLength) == data.mid(1000, part.sourceLength));
        QVERIFY(body.endsWith("\r\n--" + boundary + "\r\nContent-Disposition: form-data; name=\"last\"\r\n\r\nx\r\n--" +
                              boundary + "--\r\n"));
    }
    // The second upload went out on the kept connection.
    QCOMPARE(peer.connections, 1);
}

void TestPlainExchange::filePartThatShrinksFailsTheUpload()
{
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("in.bin"));
    const QByteArray data = pattern(4 * 1024 * 1024);
    {
        QFile f(source);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(data) == data.size());
    }
    ScriptedPeer peer;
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
    // No event is processed between the send and this line, so the upload cannot have read the
    // whole file yet. The remaining 512 KiB are an eighth of what its Content-Length promises.
    QVERIFY(QFile::resize(source, 512 * 1024));
    const HttpOutcome outcome = await(std::move(sending));
    QVERIFY(std::holds_alternative<HttpError>(outcome));
    const HttpError &e = std::get<HttpError>(outcome);
    QCOMPARE(e.kind, HttpError::Kind::other);
    QVERIFY2(e.message.contains(QStringLiteral("cannot read the local file")), qPrintable(e.message));
    // The peer records a body only once it is complete, so an empty list shows that the short
    // upload was not padded or passed off as whole.
    QVERIFY(peer.bodies.isEmpty());

    // A range the file never held fails before anything is sent.
    part.sourceLength = 1024 * 1024;
    // The file now holds 524288 bytes and the part asks for 1048576, so the check made before
    // sending already fails.
    o.data = QVariant::fromValue(FormData().addFile(QStringLiteral("file"), part));
    const HttpOutcome early = await(HttpTransport::send(o));
    QVERIFY(std::holds_alternative<HttpError>(early));
    QVERIFY(std::get<HttpError>(early).message.contains(QStringLiteral("cannot read 1048576 bytes at 0")));
    // The one connection is that of the first upload; the second never opened another.
    QCOMPARE(peer.connections, 1);
}

// A waiter on an exchange destroyed mid-answer resumes with `aborted` instead of never.
void TestPlainExchange::destroyedExchangeResumesItsWaiter()
{
    ScriptedPeer peer;
    peer.answer = [](const QByteArray &) {
        // Ten bytes are announced and three are sent, which keeps the exchange waiting until it is
        // destroyed.
        return ScriptedPeer::Reply{"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nhel", false};
    };
    const QUrl url(peer.url(QStringLiteral("/stall")));
    // Created with new because the test itself must choose the moment of destruction, in the
    // middle of the answer.
    auto *exchange =
        new PlainHttpExchange(url.host(), quint16(url.port()), "GET /stall HTTP/1.1\r\nHost: x\r\n\r\n", {});
    std::optional<PlainHttpExchange::Failure> outcome;
    // The waiter is attached before start(), so the result cannot arrive unobserved. It writes to
    // outcome, which outlives the exchange.
    exchange->done().then([&outcome](PlainHttpExchange::Failure failure) { outcome = failure; });
    exchange->start();
    // Once the peer has the whole request, the exchange is known to be past connecting and
    // sending.
    QTRY_COMPARE_WITH_TIMEOUT(peer.heads.size(), 1, 10000);
    QVERIFY(!outcome);
    delete exchange;
    // The waiter may be resumed through the event loop rather than inside the delete, so the check
    // allows the loop to run.
    QTRY_VERIFY_WITH_TIMEOUT(outcome.has_value(), 10000);
    QCOMPARE(*outcome, PlainHttpExchange::Failure::aborted);
}

QTEST_GUILESS_MAIN(TestPlainExchange)
#include "tst_plain_exchange.moc"
