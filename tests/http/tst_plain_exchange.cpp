// Plain HTTP requests over the transport's own kept-alive exchange, against a loopback peer that
// writes scripted answer bytes: framing, connection reuse, stale connections and redirects.

#include "common/http/http_transport.h"

#include <QCoroTask>
#include <QDeadlineTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <functional>
#include <memory>
#include <optional>

namespace {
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
    struct Reply
    {
        QByteArray bytes;
        bool close = false;
    };
    // Picks the reply of a request from its head (the request line first).
    std::function<Reply(const QByteArray &head)> answer;
    int connections = 0;
    QList<QByteArray> heads;

    ScriptedPeer()
    {
        QVERIFY(m_server.listen(QHostAddress::LocalHost));
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                ++connections;
                auto buffer = std::make_shared<QByteArray>();
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] { serve(socket, *buffer); });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

    QString url(const QString &path) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path);
    }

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
            buffer.remove(0, end + 4 + length);
            heads << head;
            const Reply reply = answer(head);
            socket->write(reply.bytes);
            if (reply.close) {
                socket->disconnectFromHost();
                return;
            }
        }
    }

    QTcpServer m_server;
};

RequestOptions get(const QString &url)
{
    RequestOptions o;
    o.path = url;
    o.receiveTimeoutMs = 30000;
    o.responseType = ResponseType::bytes;
    return o;
}

const QByteArray kHello = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello";
}  // namespace

class TestPlainExchange : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { HttpTransport::closeIdleConnections(); }
    void framing_data();
    void framing();
    void keptConnectionsAreReusedAndReplaced();
    void postCarriesItsBody();
    void redirectIsFollowed();
};

void TestPlainExchange::framing_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("close");
    QTest::addColumn<int>("status");  // -1: the transfer fails
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("socketFailure");
    QTest::newRow("length") << kHello << false << 200 << QByteArray("hello") << false;
    QTest::newRow("chunked with extension and trailer")
        << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3;x=1\r\nhel\r\n2\r\nlo\r\n0\r\nX-T: 1\r\n\r\n")
        << false << 200 << QByteArray("hello") << false;
    QTest::newRow("until the connection closes") << QByteArray("HTTP/1.0 200 OK\r\n\r\nhello") << true << 200
                                                 << QByteArray("hello") << false;
    QTest::newRow("interim answer first")
        << QByteArray("HTTP/1.1 100 Continue\r\n\r\n") + kHello << false << 200 << QByteArray("hello") << false;
    QTest::newRow("no content") << QByteArray("HTTP/1.1 204 No Content\r\n\r\n") << false << 204 << QByteArray()
                                << false;
    QTest::newRow("error status keeps its body")
        << QByteArray("HTTP/1.1 404 Not Found\r\nContent-Length: 2\r\n\r\n{}") << false << 404 << QByteArray("{}")
        << false;
    QTest::newRow("body cut short") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nhello") << true << -1
                                    << QByteArray() << true;
    QTest::newRow("chunk cut short") << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n9\r\nhel")
                                     << true << -1 << QByteArray() << true;
    QTest::newRow("bad chunk size") << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n")
                                    << false << -1 << QByteArray() << false;
    QTest::newRow("not HTTP") << QByteArray("SSH-2.0-x\r\n\r\n") << false << -1 << QByteArray() << false;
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
    peer.answer = [&](const QByteArray &) { return ScriptedPeer::Reply{reply, close}; };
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

void TestPlainExchange::keptConnectionsAreReusedAndReplaced()
{
    ScriptedPeer peer;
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
        if (settle)
            QTest::qWait(50);
        const HttpOutcome again = await(HttpTransport::send(get(url)));
        QVERIFY(std::holds_alternative<RawResponse>(again));
        QCOMPARE(std::get<RawResponse>(again).body, QByteArray("hello"));
    }
    QCOMPARE(peer.connections, 3);

    // "Connection: close" retires the connection on our side.
    QVERIFY(std::holds_alternative<RawResponse>(await(HttpTransport::send(get(peer.url(QStringLiteral("/bye")))))));
    QVERIFY(std::holds_alternative<RawResponse>(await(HttpTransport::send(get(url)))));
    QCOMPARE(peer.connections, 4);
}

void TestPlainExchange::postCarriesItsBody()
{
    ScriptedPeer peer;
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

void TestPlainExchange::redirectIsFollowed()
{
    ScriptedPeer peer;
    peer.answer = [&](const QByteArray &head) {
        if (head.startsWith("GET /old "))
            return ScriptedPeer::Reply{"HTTP/1.1 302 Found\r\nLocation: /new\r\nContent-Length: 0\r\n\r\n", false};
        return ScriptedPeer::Reply{kHello, false};
    };
    const HttpOutcome outcome = await(HttpTransport::send(get(peer.url(QStringLiteral("/old")))));
    QVERIFY(std::holds_alternative<RawResponse>(outcome));
    QCOMPARE(std::get<RawResponse>(outcome).body, QByteArray("hello"));
    QVERIFY(peer.heads.last().startsWith("GET /new "));
}

QTEST_GUILESS_MAIN(TestPlainExchange)
#include "tst_plain_exchange.moc"
