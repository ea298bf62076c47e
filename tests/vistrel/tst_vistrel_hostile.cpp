// The proxy as a hostile local web page, a stuck player or a failing disk would meet it, over
// loopback with real clients: raw sockets where the client must misbehave, cpp-httplib elsewhere.

#include "tests/vistrel/fake_range_origin.h"
#include "tests/vistrel/vistrel_test_support.h"

#include <QZVideoTransformer/qz_video_transformer.h>
#include <QZVideoTransformer/qzvt_data_storage.h>
#include <QZVideoTransformer/qzvt_disk.h>
#include <QZVideoTransformer/qzvt_http_server.h>
#include <QZVideoTransformer/qzvt_url_utils.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QUrlQuery>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

constexpr qint64 kMiB = 1024 * 1024;
// Long enough that no test ever sees one of these run out.
constexpr QZVTHttpServerTimeouts kPatient{600s, 600s, 600s};

// One origin with one proxy in front of it. The cache lies in the fixture's own folder unless a
// test passes another, as the full-disk test does.
struct HostileFixture
{
    // The folder and the origin are declared before the proxy, so they outlive it: it fetches from
    // the one and writes to the other until it is gone.
    QTemporaryDir dir;
    FakeRangeOrigin origin;
    std::unique_ptr<QZVideoTransformer> proxy;

    explicit HostileFixture(QZVTHttpServerTimeouts timeouts = {}, const QString &cache = {})
    {
        // A static setting that outlasts the fixture, so it is set anew here;
        // onlyConvertedAddressesFetched empties it, and the next fixture must not inherit that.
        QZVTURLUtils::setNasHttpHost(QStringLiteral("127.0.0.1"));
        proxy = std::make_unique<QZVideoTransformer>(
            QZVideoTransformer::Options{0, cache.isEmpty() ? cacheFolder() : cache, {}, timeouts});
        proxy->setup();
    }
    ~HostileFixture() { proxy.reset(); }

    QString cacheFolder() const { return dir.path() + QStringLiteral("/cache"); }
    int port() const { return proxy->httpServer().port(); }
    // A source the proxy does not convert gives an empty address, so the test fails on its answer
    // instead of reading an empty optional.
    QString proxyUrl(const QString &source) const { return proxy->proxyUrlFrom(source).value_or(QString()); }
    // Rebuilds the path of a source's cache folder: the cache root, then the id of the normalised
    // address. It must follow the storage's own naming, or a check that a folder is gone would
    // pass on a path that was not there to begin with.
    QString folderOf(const QString &source, const QString &cache = {}) const
    {
        return (cache.isEmpty() ? cacheFolder() : cache) + QLatin1Char('/') +
               QZVTURLUtils::resourceIdWithUrl(QZVTURLUtils::normalizeUrl(source));
    }
};

// A disk as small as a tmpfs of `capacity` bytes under `folder`, for any user: a write that would
// grow the folder past it writes what fits and then fails with ENOSPC; once read-only, no file
// can be made (EROFS).
class SmallDisk : public QZVTDisk
{
public:
    SmallDisk(QString folder, qint64 capacity) : m_folder(std::move(folder)), m_capacity(capacity) {}
    void setReadOnly() { m_readOnly = true; }
    int fullWrites() const { return m_fullWrites; }

    // Read-only acts here alone: pwrite does not look at the flag, so a file that is already open
    // can still be written.
    int create(const QByteArray &path, int flags, mode_t mode) override
    {
        if (m_readOnly) {
            errno = EROFS;
            return -1;
        }
        return QZVTDisk::create(path, flags, mode);
    }
    ssize_t pwrite(int fd, const void *data, size_t size, off_t offset) override
    {
        // Measuring the room and writing are one step under the lock; two threads could otherwise
        // both count the same free bytes and pass the capacity together.
        std::lock_guard lock(m_mutex);
        struct stat st
        {
        };
        if (::fstat(fd, &st) != 0)
            return -1;
        // Writing over bytes the file already has takes no room: 100 bytes at offset 50 of a
        // 120-byte file make it grow by 30.
        const qint64 growth = qMax<qint64>(0, qint64(offset) + qint64(size) - st.st_size);
        // Measured from the folder at each write, so the room of files deleted meanwhile comes
        // back without any bookkeeping.
        const qint64 room = m_capacity - QZVTFileUtils::sizeOfPath(m_folder);
        if (growth > room) {
            // What can be written up to the new end of the file. With a 100-byte file, 20 bytes of
            // room and 50 bytes at offset 90, the growth is 40 and 30 bytes fit, which ends the
            // file at 120. The next write at 120 finds 0 and fails.
            const qint64 fits = qMax<qint64>(0, st.st_size + qMax<qint64>(0, room) - offset);
            if (fits == 0) {
                // Counts the writes that stored nothing; a shortened write is not counted.
                ++m_fullWrites;
                errno = ENOSPC;
                return -1;
            }
            // The smaller of the two, since a folder already past its capacity brings even a plain
            // overwrite here, and then the bytes that fit can be more than the write has.
            size = size_t(qMin<qint64>(qint64(size), fits));
        }
        return QZVTDisk::pwrite(fd, data, size, offset);
    }

private:
    const QString m_folder;
    const qint64 m_capacity;
    // Atomic, as is the counter below: the test thread sets the one and reads the other while the
    // proxy may be writing.
    std::atomic_bool m_readOnly{false};
    std::mutex m_mutex;
    std::atomic_int m_fullWrites{0};
};

// A TCP client that does exactly what the test says, including nothing.
class RawClient
{
public:
    // A receive buffer is set before connecting, so that the window offered to the server is small
    // from the start. A client that then stops reading soon leaves the server unable to send more.
    explicit RawClient(int port, int receiveBuffer = 0)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (receiveBuffer > 0)
            ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(quint16(port));
        // Kept instead of checked here, because a test may expect the connection to be refused, as
        // stopClosesStalledConnections does.
        m_connected = ::connect(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    }
    ~RawClient() { ::close(m_fd); }
    bool connected() const { return m_connected; }

    bool send(const QByteArray &bytes)
    {
        // MSG_NOSIGNAL turns a write to a connection the server has ended into an error instead of
        // SIGPIPE. A short write counts as failed too.
        return ::send(m_fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL) == bytes.size();
    }
    // Reads until the head of an answer arrived; its status, or 0 when the connection ended first.
    int readStatus(std::chrono::milliseconds limit = 60s)
    {
        // One deadline for the whole call: bytes that trickle in do not extend it.
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!m_received.contains("\r\n\r\n")) {
            if (!readSome(end))
                return 0;
        }
        // The head stays in m_received, so a second call gives the status of the same first
        // answer. "HTTP/1.1 408 Request Timeout" split at the blanks has 408 as its second part.
        const QByteArray head = m_received.left(m_received.indexOf("\r\n\r\n"));
        return head.split(' ').value(1).toInt();
    }
    QByteArray received() const { return m_received; }
    // Reads until the head and `length` bytes of body arrived; the body, or nothing when the
    // connection ended first.
    std::optional<QByteArray> readBody(qint64 length, std::chrono::milliseconds limit = 120s)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        for (;;) {
            // The body starts four bytes after the index found, past the blank line: a head ending
            // at 200 puts it at 204. Bytes read earlier by readStatus count, as they are still in
            // m_received.
            const qsizetype head = m_received.indexOf("\r\n\r\n");
            if (head >= 0 && m_received.size() - head - 4 >= length)
                return m_received.mid(head + 4, length);
            if (!readSome(end))
                return std::nullopt;
        }
    }
    // Whether the server ended the connection within the limit; reads and drops what comes.
    bool waitClosed(std::chrono::milliseconds limit = 60s)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        for (;;) {
            pollfd p{m_fd, POLLIN, 0};
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            // Running out of time means the server still holds the connection, so this is false
            // and not an error.
            if (left.count() <= 0 || ::poll(&p, 1, int(left.count())) <= 0)
                return false;
            char buffer[65536];
            const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
            // An orderly end (0) and a reset (below 0) both count as ended by the server.
            if (n <= 0)
                return true;
            // Keeps the start of what came, for checks on received(), but not a large body that is
            // merely drained: appending stops once 64 KiB are held, so the total stays below 128
            // KiB.
            if (m_received.size() < 65536)
                m_received.append(buffer, n);
        }
    }
    // Not ended by the server (what it sent meanwhile is read): the connection is still held.
    bool stillOpen()
    {
        for (;;) {
            char buffer[65536];
            // Does not block. The end of a connection shows only after the bytes sent before it,
            // so those are read first; EAGAIN then means that nothing is pending and no end has
            // arrived.
            const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n > 0) {
                m_received.append(buffer, n);
                continue;
            }
            return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
        }
    }

private:
    // One wait and one read, appended to m_received. Time running out, an end and an error all
    // give false, so callers cannot tell them apart.
    bool readSome(std::chrono::steady_clock::time_point end)
    {
        pollfd p{m_fd, POLLIN, 0};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0 || ::poll(&p, 1, int(left.count())) <= 0)
            return false;
        char buffer[65536];
        const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            return false;
        m_received.append(buffer, n);
        return true;
    }

    int m_fd = -1;
    bool m_connected = false;
    QByteArray m_received;
};

// A complete GET head for a converted address. The Host field needs the port, or the proxy answers
// 403. Fields in `extra` must each end in CRLF, as the blank line that closes the head follows
// them directly.
QByteArray request(const QString &proxyUrl, int port, const QByteArray &extra = {})
{
    return "GET " + QByteArray::fromStdString(targetOf(proxyUrl)) +
           " HTTP/1.1\r\nHost: localhost:" + QByteArray::number(port) + "\r\n" + extra + "\r\n";
}

// Backdates a cache folder so that the clean-up takes it for old. QVERIFY leaves only this helper
// when it fails: the calling test is marked failed but runs on.
void setModified(const QString &path, const QDateTime &when)
{
    struct timeval times[2];
    times[0].tv_sec = times[1].tv_sec = when.toSecsSinceEpoch();
    times[0].tv_usec = times[1].tv_usec = 0;
    QVERIFY(::utimes(QFile::encodeName(path).constData(), times) == 0);
}

}  // namespace

// Each slot builds its own proxy and origins, so no cache or connection passes from one to the
// next. What does outlast a slot is process-wide: the NAS host, the current disk, which its test
// puts back, and the limit on open files. A slot ending in _data supplies the rows for the slot of
// the same name.
class TestVistrelHostile : public QObject
{
    Q_OBJECT
private slots:
    void onlyConvertedAddressesFetched_data();
    void onlyConvertedAddressesFetched();
    void hostMustNameTheProxy_data();
    void hostMustNameTheProxy();
    void answersAreMediaOnly_data();
    void answersAreMediaOnly();
    void redirectsStayOnTheOrigin();
    void stopClosesStalledConnections();
    void slowHeadsCostNoWorker();
    void headAndIdleDeadlines();
    void bodiesRefused_data();
    void bodiesRefused();
    void refusalsCloseTheConnection_data();
    void refusalsCloseTheConnection();
    void onlyGetHeadAndSoundRanges_data();
    void onlyGetHeadAndSoundRanges();
    void stalledClientsCostNoWorker();
    void oldestWaitingMakesRoom();
    void malformedRangeServesWhole_data();
    void malformedRangeServesWhole();
    void backgroundSparesTheServedVideo();
    void cachedVideoServedWithOriginDown();
    void fullDiskEvictsThenPassesThrough();
    void resetMidRangeLeavesTheProcess();
};

void TestVistrelHostile::onlyConvertedAddressesFetched_data()
{
    // %1: the local service's address, escaped; %2: the handle the proxy published for another
    // source, as the row's "handle" says
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("handle");  // as published, "short" (last digit cut), "upper"
    QTest::addColumn<int>("status");
    // The refused rows try a bare source address, no handle, a handle of the right length that was
    // not published, and near misses of a published one.
    QTest::newRow("source in the address") << QStringLiteral("/video.html?url=%1") << QString() << 404;
    QTest::newRow("no handle") << QStringLiteral("/video.html") << QString() << 404;
    QTest::newRow("made-up handle") << QStringLiteral("/video.html?id=0123456789abcdef0123456789abcdef") << QString()
                                    << 404;
    QTest::newRow("handle cut short") << QStringLiteral("/video.html?id=%2") << QStringLiteral("short") << 404;
    QTest::newRow("handle in capitals") << QStringLiteral("/video.html?id=%2") << QStringLiteral("upper") << 404;
    // A handle names its own source: a source beside it changes nothing.
    QTest::newRow("handle of another source") << QStringLiteral("/video.html?url=%1&id=%2") << QString() << 200;
}

// Asks the proxy for a local service whose address it was not given to convert. A 404 alone could
// also follow a fetch, so the proof is that the service counted no request.
void TestVistrelHostile::onlyConvertedAddressesFetched()
{
    QFETCH(QString, target);
    QFETCH(QString, handle);
    QFETCH(int, status);
    HostileFixture f;
    QZVTURLUtils::setNasHttpHost({});  // 127.0.0.1 is no NAS here
    FakeRangeOrigin local;             // another service on this phone
    local.put(QStringLiteral("/admin.html"), "<html>secret</html>");
    local.setContentType(QStringLiteral("/admin.html"), "text/html");
    const QString source = local.url(QStringLiteral("/admin.html"));
    f.origin.put(QStringLiteral("/v.mkv"), "video");
    // The handle is the "id" of a published address, 32 characters long; the "short" row is left
    // with 31.
    QString published = QUrlQuery(QUrl(f.proxyUrl(f.origin.url(QStringLiteral("/v.mkv"))))).queryItemValue("id");
    QCOMPARE(published.size(), 32);
    if (handle == QLatin1String("short"))
        published.chop(1);
    else if (handle == QLatin1String("upper"))
        published = published.toUpper();
    // The handle goes in before the source. The escaped source holds "%2F" for its slashes, and a
    // later replacement of "%2" would tear those escapes apart.
    target.replace(QLatin1String("%2"), published);
    target.replace(QLatin1String("%1"), QString::fromLatin1(QUrl::toPercentEncoding(source)));

    const ProxyAnswer answer = proxyGet(f.port(), QStringLiteral("http://127.0.0.1:%1").arg(f.port()) + target);
    QVERIFY(answer.ok);
    QCOMPARE(answer.status, status);
    QVERIFY(!answer.body.contains("secret"));
    // Looked at before the service is converted below, since that request does reach it.
    QCOMPARE(local.requestCount(), 0);

    // The same source converted by the module is served.
    const ProxyAnswer converted = proxyGet(f.port(), f.proxyUrl(source));
    QCOMPARE(converted.status, 200);
    QCOMPARE(converted.body, QByteArray("<html>secret</html>"));
}

void TestVistrelHostile::hostMustNameTheProxy_data()
{
    QTest::addColumn<QByteArray>("host");  // %1: the proxy's port, %2: another port
    QTest::addColumn<int>("status");
    QTest::newRow("localhost") << QByteArray("Host: localhost:%1\r\n") << 200;
    QTest::newRow("loopback address") << QByteArray("Host: 127.0.0.1:%1\r\n") << 200;
    QTest::newRow("upper case") << QByteArray("Host: LocalHost:%1\r\n") << 200;
    QTest::newRow("rebound name") << QByteArray("Host: attacker.example:%1\r\n") << 403;
    QTest::newRow("other port") << QByteArray("Host: localhost:%2\r\n") << 403;
    // The port is part of the match: the right name without it is refused like a foreign one.
    QTest::newRow("no port") << QByteArray("Host: localhost\r\n") << 403;
    QTest::newRow("missing") << QByteArray() << 403;
    // One good Host field does not make up for a second one; the pair is refused.
    QTest::newRow("twice") << QByteArray("Host: localhost:%1\r\nHost: attacker.example:%1\r\n") << 403;
}

// Written on a raw socket, because the rows need Host fields that are missing, doubled or wrong,
// where an HTTP client would fill in its own.
void TestVistrelHostile::hostMustNameTheProxy()
{
    QFETCH(QByteArray, host);
    QFETCH(int, status);
    HostileFixture f;
    f.origin.put(QStringLiteral("/h.mkv"), "0123456789");
    const QString url = f.proxyUrl(f.origin.url(QStringLiteral("/h.mkv")));
    // The next port number is enough for "another port": nothing has to listen there, as the
    // connection goes to the proxy either way.
    host.replace("%1", QByteArray::number(f.port())).replace("%2", QByteArray::number(f.port() + 1));
    RawClient client(f.port());
    QVERIFY(client.connected());
    QVERIFY(client.send("GET " + QByteArray::fromStdString(targetOf(url)) + " HTTP/1.1\r\n" + host +
                        "Connection: close\r\n\r\n"));
    QCOMPARE(client.readStatus(), status);
    // The refusal has to come before any fetch, so the origin must not have heard of it.
    if (status == 403)
        QCOMPARE(f.origin.requestCount(), 0);
}

void TestVistrelHostile::answersAreMediaOnly_data()
{
    QTest::addColumn<QByteArray>("originType");
    QTest::addColumn<QByteArray>("answerType");
    QTest::newRow("html") << QByteArray("text/html") << QByteArray("application/octet-stream");
    QTest::newRow("svg") << QByteArray("image/svg+xml") << QByteArray("application/octet-stream");
    QTest::newRow("script") << QByteArray("application/javascript") << QByteArray("application/octet-stream");
    QTest::newRow("video") << QByteArray("video/mp4") << QByteArray("video/mp4");
    QTest::newRow("audio") << QByteArray("audio/mpeg") << QByteArray("audio/mpeg");
    // A type that says nothing about the content is replaced by one taken from the name: /p.mkv
    // gives video/mkv.
    QTest::newRow("octet-stream by name") << QByteArray("application/octet-stream") << QByteArray("video/mkv");
}

// The origin sends script text under various types. Types other than audio and video in these rows
// must come out as plain bytes, with nosniff so that a browser does not work out a type of its
// own.
void TestVistrelHostile::answersAreMediaOnly()
{
    QFETCH(QByteArray, originType);
    QFETCH(QByteArray, answerType);
    HostileFixture f;
    f.origin.put(QStringLiteral("/p.mkv"), "<script>alert(1)</script>");
    f.origin.setContentType(QStringLiteral("/p.mkv"), originType);
    const QString url = f.proxyUrl(f.origin.url(QStringLiteral("/p.mkv")));
    // Asks for the whole file, then for two bytes of it, so that both a 200 and a 206 are checked
    // for the same fields.
    for (const QByteArray &range : {QByteArray(), QByteArray("bytes=0-1")}) {
        const ProxyAnswer answer = proxyGet(f.port(), url, range);
        QVERIFY(answer.ok);
        QCOMPARE(answer.header("Content-Type"), answerType);
        QCOMPARE(answer.header("X-Content-Type-Options"), QByteArray("nosniff"));
    }
}

void TestVistrelHostile::redirectsStayOnTheOrigin()
{
    HostileFixture f;
    // The same host name on another port, which is enough to make it a different origin.
    FakeRangeOrigin elsewhere;
    const QByteArray content = randomBytes(300000, 3);
    elsewhere.put(QStringLiteral("/local.mkv"), content);
    f.origin.put(QStringLiteral("/real.mkv"), content);
    f.origin.redirect(QStringLiteral("/away.mkv"), elsewhere.url(QStringLiteral("/local.mkv")).toLatin1());
    f.origin.redirect(QStringLiteral("/relative.mkv"), "/real.mkv");
    f.origin.redirect(QStringLiteral("/absolute.mkv"), f.origin.url(QStringLiteral("/real.mkv")).toLatin1());
    // Leads back to itself, so following it without a limit would not end; the proxy must give up
    // with 502.
    f.origin.redirect(QStringLiteral("/loop.mkv"), "/loop.mkv");

    for (const QByteArray &range : {QByteArray(), QByteArray("bytes=100-")}) {
        const ProxyAnswer away = proxyGet(f.port(), f.proxyUrl(f.origin.url(QStringLiteral("/away.mkv"))), range);
        QCOMPARE(away.status, 502);
    }
    // The 502 alone would not show this: the proxy must not even have asked the other server.
    QCOMPARE(elsewhere.requestCount(), 0);
    QCOMPARE(proxyGet(f.port(), f.proxyUrl(f.origin.url(QStringLiteral("/loop.mkv")))).status, 502);

    // Both ways of writing a Location on the same origin, by path and by full address, are
    // followed.
    for (const QString &path : {QStringLiteral("/relative.mkv"), QStringLiteral("/absolute.mkv")}) {
        const QString url = f.proxyUrl(f.origin.url(path));
        const ProxyAnswer whole = proxyGet(f.port(), url);
        QCOMPARE(whole.status, 200);
        QVERIFY2(whole.body == content, qPrintable(path));
    }
}

// Three peers that would each keep a connection busy in a different way are open when the server
// is told to stop; it must return and end them all.
void TestVistrelHostile::stopClosesStalledConnections()
{
    // With these limits no deadline ends a connection during the test, so a close can be put down
    // to stop().
    HostileFixture f(kPatient);
    // Far more than the 4,096-byte receive buffer asked for below, so that the answer is still
    // under way when the player stops reading.
    const QByteArray big = randomBytes(48 * kMiB, 5);
    f.origin.put(QStringLiteral("/big.mkv"), big);
    f.origin.put(QStringLiteral("/small.mkv"), "0123456789");
    const QString bigUrl = f.proxyUrl(f.origin.url(QStringLiteral("/big.mkv")));
    const QString smallUrl = f.proxyUrl(f.origin.url(QStringLiteral("/small.mkv")));
    const int port = f.port();

    RawClient idle(port);  // asked once, then keeps the connection without a word
    QVERIFY(idle.send(request(smallUrl, port)));
    QCOMPARE(idle.readStatus(), 200);
    RawClient halfHead(port);  // a head that never ends
    QVERIFY(halfHead.send("GET " + QByteArray::fromStdString(targetOf(smallUrl)) + " HTTP/1.1\r\nHost: lo"));
    RawClient stuckPlayer(port, 4096);  // asked for a large body, then stopped reading
    QVERIFY(stuckPlayer.send(request(bigUrl, port)));
    QCOMPARE(stuckPlayer.readStatus(), 200);
    // Without this, a connection that had ended earlier would pass the waitClosed checks below.
    QVERIFY(idle.stillOpen());
    QVERIFY(halfHead.stillOpen());

    QElapsedTimer clock;
    clock.start();
    // Run on another thread so that a stop that hangs is reported. The future comes from
    // std::async, so leaving the slot still waits for that thread.
    auto stopped = std::async(std::launch::async, [&] { f.proxy->httpServer().stop(); });
    // Every peer above would hold the server for ten minutes if stopping waited for them.
    QVERIFY(stopped.wait_for(120s) == std::future_status::ready);
    qInfo() << "stop returned after" << clock.elapsed() << "ms";  // for the record, never asserted
    QVERIFY(!f.proxy->httpServer().isRunning());
    QVERIFY(idle.waitClosed());
    QVERIFY(halfHead.waitClosed());
    QVERIFY(stuckPlayer.waitClosed());
    // The port takes no new connection either once the server has stopped.
    QVERIFY(!RawClient(port).connected());
}

// Opens 200 connections whose heads are still unfinished and expects ordinary requests to be
// answered meanwhile, so an unfinished head must not occupy a worker.
void TestVistrelHostile::slowHeadsCostNoWorker()
{
    HostileFixture f(kPatient);
    f.origin.put(QStringLiteral("/n.mkv"), "normal");
    const QString url = f.proxyUrl(f.origin.url(QStringLiteral("/n.mkv")));
    std::vector<std::unique_ptr<RawClient>> slow;
    for (int i = 0; i < 200; ++i) {
        slow.push_back(std::make_unique<RawClient>(f.port()));
        // The blank line that would end the head is left out, so the server has no complete
        // request to judge.
        QVERIFY(slow.back()->send("GET /video.mkv?url=x HTTP/1.1\r\nHost: localhost\r\n"));
    }
    // Each of them still holds its connection, and a normal player is answered meanwhile.
    for (int round = 0; round < 3; ++round) {
        RawClient normal(f.port());
        QVERIFY(normal.send(request(url, f.port(), "Connection: close\r\n")));
        QCOMPARE(normal.readStatus(30s), 200);
    }
    // Shows that the normal players were not served by dropping the slow ones.
    for (const auto &c : slow) QVERIFY(c->stillOpen());
}

// The first two limits are short and the third is far too long to matter, so the closes below come
// from the first two.
void TestVistrelHostile::headAndIdleDeadlines()
{
    HostileFixture f({200ms, 200ms, 600s});
    f.origin.put(QStringLiteral("/d.mkv"), "deadline");
    const QString url = f.proxyUrl(f.origin.url(QStringLiteral("/d.mkv")));
    RawClient slowHead(f.port());
    QVERIFY(slowHead.send("GET " + QByteArray::fromStdString(targetOf(url)) + " HTTP/1.1\r\n"));
    // Connected without sending a byte: the limit has to run from the connection itself, not from
    // the first byte of a head.
    RawClient silent(f.port());
    RawClient idle(f.port());
    QVERIFY(idle.send(request(url, f.port())));
    QCOMPARE(idle.readStatus(), 200);
    QVERIFY(slowHead.waitClosed());
    QVERIFY(silent.waitClosed());
    QVERIFY(idle.waitClosed());
    // A client that had begun its request is told why with a 408; for the other two the test asks
    // just that the connection ends.
    QVERIFY(slowHead.received().startsWith("HTTP/1.1 408"));
}

void TestVistrelHostile::bodiesRefused_data()
{
    QTest::addColumn<QByteArray>("fields");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    // 419430400 is 400 * 1024 * 1024. Only 64 KiB of it are sent, so a server that waited for the
    // whole body would not answer.
    QTest::newRow("400 MiB announced") << QByteArray("Content-Length: 419430400\r\n") << QByteArray(65536, 'x') << 413;
    // Announces a chunk of hexadecimal 10000, which is 65,536 bytes, and sends none of it.
    QTest::newRow("chunked") << QByteArray("Transfer-Encoding: chunked\r\n") << QByteArray("10000\r\n") << 413;
    // Two lengths that disagree leave it open where the request ends, so it is refused whichever
    // comes first.
    QTest::newRow("two lengths") << QByteArray("Content-Length: 0\r\nContent-Length: 5\r\n") << QByteArray("12345")
                                 << 413;
    // A length of 0 means there is no body, so this is an ordinary request.
    QTest::newRow("empty body") << QByteArray("Content-Length: 0\r\n") << QByteArray() << 200;
}

// Sends a GET with a body. The refusal must come from the head alone, before the body is read and
// before the origin is asked.
void TestVistrelHostile::bodiesRefused()
{
    QFETCH(QByteArray, fields);
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    HostileFixture f;
    f.origin.put(QStringLiteral("/b.mkv"), "body");
    const QString url = f.proxyUrl(f.origin.url(QStringLiteral("/b.mkv")));
    RawClient client(f.port());
    QVERIFY(client.send("GET " + QByteArray::fromStdString(targetOf(url)) + " HTTP/1.1\r\nHost: localhost:" +
                        QByteArray::number(f.port()) + "\r\n" + fields + "\r\n" + body));
    QCOMPARE(client.readStatus(), status);
    if (status == 413) {
        // Closed at once: the body is never read, whatever follows.
        QVERIFY(client.waitClosed());
        QCOMPARE(f.origin.requestCount(), 0);
    }
}

void TestVistrelHostile::refusalsCloseTheConnection_data()
{
    QTest::addColumn<QByteArray>("refused");  // %T: a converted target, %P: the proxy's port
    QTest::addColumn<int>("status");
    QTest::newRow("not a path") << QByteArray("GET video.mkv HTTP/1.1\r\nHost: localhost:%P\r\n\r\n") << 400;
    // The 0 after %T changes the converted target by one character, which makes it an address the
    // proxy did not publish.
    QTest::newRow("unknown handle") << QByteArray("GET %T0 HTTP/1.1\r\nHost: localhost:%P\r\n\r\n") << 404;
    // The file has 10 bytes, 0 to 9, so a range from 100 has nothing to give.
    QTest::newRow("range past the end") << QByteArray(
                                               "GET %T HTTP/1.1\r\nHost: localhost:%P\r\nRange: bytes=100-\r\n\r\n")
                                        << 416;
    QTest::newRow("other method") << QByteArray("DELETE %T HTTP/1.1\r\nHost: localhost:%P\r\n\r\n") << 405;
}

void TestVistrelHostile::refusalsCloseTheConnection()
{
    QFETCH(QByteArray, refused);
    QFETCH(int, status);
    // The long limits make sure that the close below comes from the refusal and not from a
    // deadline.
    HostileFixture f(kPatient);
    f.origin.put(QStringLiteral("/r.mkv"), "0123456789");
    const QString url = f.proxyUrl(f.origin.url(QStringLiteral("/r.mkv")));
    const QByteArray target = QByteArray::fromStdString(targetOf(url));
    refused.replace("%T", target).replace("%P", QByteArray::number(f.port()));
    RawClient client(f.port());
    // A refused request and a good one in one write, as a client pipelining without reading does.
    QVERIFY(client.send(refused + request(url, f.port())));
    QCOMPARE(client.readStatus(), status);
    QVERIFY(client.waitClosed());
    // The good request behind the refused one must stay unanswered. After a refusal the server
    // cannot rely on where the next request starts, so it ends the connection.
    QCOMPARE(client.received().count("HTTP/1.1 "), 1);
}

void TestVistrelHostile::onlyGetHeadAndSoundRanges_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("fields");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("field");  // a field the answer must carry
    const QByteArray allow("Allow: GET, HEAD");
    // The origin's file has 10 bytes, which gives the lengths and the last byte 9 in these rows.
    QTest::newRow("GET") << QByteArray("GET") << QByteArray() << 200 << QByteArray("Content-Length: 10");
    QTest::newRow("HEAD") << QByteArray("HEAD") << QByteArray() << 200 << QByteArray("Content-Length: 10");
    QTest::newRow("POST") << QByteArray("POST") << QByteArray() << 405 << allow;
    QTest::newRow("PUT") << QByteArray("PUT") << QByteArray() << 405 << allow;
    QTest::newRow("OPTIONS") << QByteArray("OPTIONS") << QByteArray() << 405 << allow;
    // Method names are case-sensitive in HTTP, unlike the range unit in the rows below.
    QTest::newRow("lower-case get") << QByteArray("get") << QByteArray() << 405 << allow;
    QTest::newRow("capitalised unit") << QByteArray("GET") << QByteArray("Range: Bytes=2-5\r\n") << 206
                                      << QByteArray("Content-Range: bytes 2-5/10");
    QTest::newRow("upper-case unit") << QByteArray("GET") << QByteArray("Range: BYTES=7-\r\n") << 206
                                     << QByteArray("Content-Range: bytes 7-9/10");
    // 9223372036854775807 is the largest signed 64-bit number; adding one to it anywhere in the
    // range arithmetic would overflow.
    QTest::newRow("largest first byte") << QByteArray("GET") << QByteArray("Range: bytes=9223372036854775807-\r\n")
                                        << 416 << QByteArray("Content-Range: bytes */10");
    // Too large for 64 bits but still a well-formed number, so it counts as past the end (416) and
    // not as a malformed range, which would get the whole file.
    QTest::newRow("first byte past 64 bits")
        << QByteArray("GET") << QByteArray("Range: bytes=99999999999999999999999-\r\n") << 416
        << QByteArray("Content-Range: bytes */10");
    // A last byte past the end is cut to the end even when it does not fit in 64 bits: 3 to 9,
    // seven bytes.
    QTest::newRow("last byte past 64 bits")
        << QByteArray("GET") << QByteArray("Range: bytes=3-99999999999999999999999\r\n") << 206
        << QByteArray("Content-Range: bytes 3-9/10");
    // Arrives whole in the first reads: its size alone refuses it.
    QTest::newRow("head over 64 KiB") << QByteArray("GET") << "X-Pad: " + QByteArray(65 * 1024, 'a') + "\r\n"
                                      << 431 << QByteArray("Connection: close");
}

void TestVistrelHostile::onlyGetHeadAndSoundRanges()
{
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, fields);
    QFETCH(int, status);
    QFETCH(QByteArray, field);
    HostileFixture f;
    f.origin.put(QStringLiteral("/g.mkv"), "0123456789");
    const QString url = f.proxyUrl(f.origin.url(QStringLiteral("/g.mkv")));
    // Known to the proxy first, so each row asks the source nothing new.
    QCOMPARE(proxyGet(f.port(), url).status, 200);
    RawClient client(f.port());
    QVERIFY(client.send(method + ' ' + QByteArray::fromStdString(targetOf(url)) + " HTTP/1.1\r\nHost: localhost:" +
                        QByteArray::number(f.port()) + "\r\nConnection: close\r\n" + fields + "\r\n"));
    QCOMPARE(client.readStatus(), status);
    // "Connection: close" makes the server end the connection after its answer, so waiting for
    // that collects the whole of it for the checks below.
    QVERIFY(client.waitClosed());
    // The line end is part of the match, so "Content-Length: 10" does not pass for a length of
    // 100.
    QVERIFY2(client.received().contains(field + "\r\n"), client.received().left(400).constData());
    // The answer to HEAD has the length of the body but must stop at the blank line, without the
    // body.
    if (method == "HEAD")
        QVERIFY(client.received().endsWith("\r\n\r\n"));
}

void TestVistrelHostile::stalledClientsCostNoWorker()
{
    // A client that takes no byte gives its worker back at once; nothing here closes it.
    HostileFixture f({600s, 600s, 600s, 20ms});
    // Far more than the 4,096-byte receive buffer of the paused players, so their answers cannot
    // finish unread.
    const QByteArray big = randomBytes(16 * kMiB, 41);
    f.origin.put(QStringLiteral("/paused.mkv"), big);
    f.origin.put(QStringLiteral("/normal.mkv"), "normal");
    const QString bigUrl = f.proxyUrl(f.origin.url(QStringLiteral("/paused.mkv")));
    // Played once in full first, so the paused players need not each draw 16 MiB from the origin,
    // which has 32 workers of its own.
    QVERIFY(proxyGet(f.port(), bigUrl).body == big);

    // More paused players than the server has workers.
    std::vector<std::unique_ptr<RawClient>> paused;
    for (int i = 0; i < 70; ++i) {
        paused.push_back(std::make_unique<RawClient>(f.port(), 4096));
        QVERIFY(paused.back()->send(request(bigUrl, f.port())));
    }
    for (int round = 0; round < 3; ++round) {
        RawClient normal(f.port());
        QVERIFY(normal.send(
            request(f.proxyUrl(f.origin.url(QStringLiteral("/normal.mkv"))), f.port(), "Connection: close\r\n")));
        // If each paused player kept its worker, 70 of them would leave none for this request.
        QCOMPARE(normal.readStatus(), 200);
    }
    // A paused player that plays on gets the rest of its answer, byte for byte.
    const std::optional<QByteArray> resumed = paused.front()->readBody(big.size());
    QVERIFY(resumed);
    QVERIFY(*resumed == big);
    // The requests did not ask to close, so even the player that has its whole answer keeps its
    // connection.
    for (const auto &c : paused) QVERIFY(c->stillOpen());
}

void TestVistrelHostile::oldestWaitingMakesRoom()
{
    // 1,200 clients and the proxy's ends of them: more files than a user's usual soft limit of
    // 1,024, which any process may raise to its hard limit.
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        // Raised for the whole process and not lowered afterwards, so the slots that follow run
        // with it too.
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }
    // No head runs out of time here, so a close can only be the server making room.
    HostileFixture f(kPatient);
    f.origin.put(QStringLiteral("/w.mkv"), "waiting");
    const QString url = f.proxyUrl(f.origin.url(QStringLiteral("/w.mkv")));
    // More than the thousand the server keeps waiting, each with a head it never finishes.
    std::vector<std::unique_ptr<RawClient>> waiting;
    for (int i = 0; i < 1200; ++i) {
        waiting.push_back(std::make_unique<RawClient>(f.port()));
        QVERIFY(waiting.back()->connected());
        // No blank line follows, so each of these stays a waiting client for as long as it is
        // kept.
        QVERIFY(waiting.back()->send("GET / HTTP/1.1\r\n"));
    }
    RawClient normal(f.port());
    QVERIFY(normal.send(request(url, f.port(), "Connection: close\r\n")));
    QCOMPARE(normal.readStatus(), 200);
    // The first to connect had to go and the last is kept, which shows that room is made by age.
    QVERIFY(waiting.front()->waitClosed());
    QVERIFY(waiting.back()->stillOpen());
}

void TestVistrelHostile::malformedRangeServesWhole_data()
{
    QTest::addColumn<QByteArray>("range");
    QTest::newRow("not a number") << QByteArray("bytes=abc");
    QTest::newRow("other unit") << QByteArray("items=0-1");
    QTest::newRow("reversed") << QByteArray("bytes=5-3");
    // HTTP allows a list of ranges; the proxy answers it with the whole file instead of several
    // parts.
    QTest::newRow("several ranges") << QByteArray("bytes=0-1,5-9");
    QTest::newRow("no dash") << QByteArray("bytes=7");
}

// A Range field that cannot be used is ignored and the whole file comes with 200. That differs
// from a well-formed range past the end, which refusalsCloseTheConnection expects to be answered
// 416.
void TestVistrelHostile::malformedRangeServesWhole()
{
    QFETCH(QByteArray, range);
    HostileFixture f;
    const QByteArray content = randomBytes(100000, 9);
    f.origin.put(QStringLiteral("/m.mkv"), content);
    const QString url = f.proxyUrl(f.origin.url(QStringLiteral("/m.mkv")));
    const ProxyAnswer answer = proxyGet(f.port(), url, range);
    QVERIFY(answer.ok);
    QCOMPARE(answer.status, 200);
    // A Content-Range beside a 200 would tell the player that it holds just a part.
    QVERIFY(answer.header("Content-Range").isEmpty());
    QVERIFY(answer.body == content);
}

// Going to the background clears out old cache folders. The test does it twice, first while a
// player is being served and then with nothing in use, and expects the folders to stay the first
// time and go the second.
void TestVistrelHostile::backgroundSparesTheServedVideo()
{
    HostileFixture f;
    const QByteArray content = randomBytes(4 * kMiB, 21);
    f.origin.put(QStringLiteral("/s.mkv"), content);
    f.origin.put(QStringLiteral("/old.mkv"), content.left(1000));
    const QString source = f.origin.url(QStringLiteral("/s.mkv"));
    const QString url = f.proxyUrl(source);
    // Two bytes are enough to make the folder, and they leave the range from 1000 uncached, so the
    // player below has to wait for the origin.
    QCOMPARE(proxyGet(f.port(), url, "bytes=0-1").status, 206);
    QCOMPARE(proxyGet(f.port(), f.proxyUrl(f.origin.url(QStringLiteral("/old.mkv")))).status, 200);
    const QDateTime longAgo = QDateTime::currentDateTimeUtc().addDays(-30);

    // The origin now sends heads without bodies, which keeps the player's request, and with it the
    // resource, in use for as long as the test needs.
    f.origin.holdBodies(true);
    std::promise<void> headerArrived;
    auto player = std::async(std::launch::async, [&] {
        httplib::Client c("127.0.0.1", f.port());
        // The target is already escaped; escaping it again would change the address.
        c.set_url_encode(false);
        // Long enough for the held body. It also bounds the wait if a check fails during the hold,
        // as the future's destructor waits for this request.
        c.set_read_timeout(120);
        c.Get(
            targetOf(url), {{"Range", "bytes=1000-"}},
            [&](const httplib::Response &) {
                // Fulfilled when the head arrives, so the test goes on once the proxy is in the
                // middle of its answer.
                headerArrived.set_value();
                return true;
            },
            [](const char *, size_t) { return true; });
    });
    QVERIFY(headerArrived.get_future().wait_for(60s) == std::future_status::ready);
    // Both folders look expired; only the one not being served may go, and not while serving.
    setModified(f.folderOf(source), longAgo);
    setModified(f.folderOf(f.origin.url(QStringLiteral("/old.mkv"))), longAgo);
    f.proxy->appDidEnterBackground();
    f.proxy->storage().flush();
    f.origin.holdBodies(false);
    // Waits for the player to finish, so the checks that follow see the state after the whole
    // answer.
    player.get();
    QVERIFY(QDir(f.folderOf(source)).exists());
    // This folder is old and not being served, yet it stays too: the clean-up holds off altogether
    // while something is in use.
    QVERIFY(QDir(f.folderOf(f.origin.url(QStringLiteral("/old.mkv")))).exists());

    // With nothing served, the next time in the background cleans up. The player can have its last
    // byte a moment before the proxy lets the resource go: wait for that.
    QTRY_VERIFY(!f.proxy->storage().hasResourceInUse());
    f.proxy->appWillEnterForeground();
    // Dated back again, because storing the player's range in the folder can have renewed its
    // date. The other folder has not been used since.
    setModified(f.folderOf(source), longAgo);
    f.proxy->appDidEnterBackground();
    f.proxy->storage().flush();
    QVERIFY(!QDir(f.folderOf(source)).exists());
    QVERIFY(!QDir(f.folderOf(f.origin.url(QStringLiteral("/old.mkv")))).exists());
}

void TestVistrelHostile::cachedVideoServedWithOriginDown()
{
    QTemporaryDir dir;
    const QString cache = dir.path() + QStringLiteral("/cache");
    // Held by pointer so that the test can take the origin down while the proxy runs on.
    auto origin = std::make_unique<FakeRangeOrigin>();
    const QByteArray content = randomBytes(3 * kMiB + 7, 25);
    origin->put(QStringLiteral("/c.mkv"), content);
    origin->put(QStringLiteral("/half.mkv"), content);
    QZVideoTransformer proxy(QZVideoTransformer::Options{0, cache, {}, {}});
    proxy.setup();
    const QString url = proxy.proxyUrlFrom(origin->url(QStringLiteral("/c.mkv"))).value_or(QString());
    const QString halfUrl = proxy.proxyUrlFrom(origin->url(QStringLiteral("/half.mkv"))).value_or(QString());
    QVERIFY(proxyGet(proxy.httpServer().port(), url).body == content);
    // Leaves the second video with its first 100 bytes cached, for the check on missing bytes at
    // the end.
    QVERIFY(proxyGet(proxy.httpServer().port(), halfUrl, "bytes=0-99").body == content.left(100));
    // From here on nothing listens at the origin's address, so a right answer can only come from
    // the cache.
    origin.reset();

    const ProxyAnswer whole = proxyGet(proxy.httpServer().port(), url);
    QCOMPARE(whole.status, 200);
    QVERIFY(whole.body == content);
    // An open range from 0 covers the whole file but is still a range, so it is answered with 206.
    const ProxyAnswer fromStart = proxyGet(proxy.httpServer().port(), url, "bytes=0-");
    QCOMPARE(fromStart.status, 206);
    QVERIFY(fromStart.body == content);
    // What is not cached still needs the origin.
    QCOMPARE(proxyGet(proxy.httpServer().port(), halfUrl, "bytes=1000-").status, 502);
}

void TestVistrelHostile::fullDiskEvictsThenPassesThrough()
{
    QTemporaryDir dir;
    const QString cache = dir.path() + QStringLiteral("/disk");
    QVERIFY(QDir().mkpath(cache));
    // A small disk of its own: "no space left" once the folder holds 6 MiB, then read-only.
    SmallDisk disk(cache, 6 * kMiB);
    // The disk is process-wide and is set before the fixture makes its proxy, so the cache meets
    // the small disk from its first file on.
    QZVTDisk::setCurrent(&disk);
    struct Restore
    {
        // Declared after the disk and before the fixture, so on the way out the proxy goes first,
        // then the setting is put back, then the disk ends.
        ~Restore() { QZVTDisk::setCurrent(nullptr); }
    } restore;

    HostileFixture f({}, cache);
    const QByteArray a = randomBytes(3 * kMiB, 31);
    // Five bytes too many to lie beside the first video: 3 MiB and 3 MiB + 5 against a capacity of
    // 6 MiB.
    const QByteArray b = randomBytes(3 * kMiB + 5, 32);
    const QByteArray c = randomBytes(8 * kMiB, 33);
    const QByteArray d = randomBytes(2 * kMiB, 34);
    f.origin.put(QStringLiteral("/a.mkv"), a);
    f.origin.put(QStringLiteral("/b.mkv"), b);
    f.origin.put(QStringLiteral("/c.mkv"), c);
    f.origin.put(QStringLiteral("/d.mkv"), d);
    auto url = [&](const char *path) { return f.proxyUrl(f.origin.url(QString::fromLatin1(path))); };

    QVERIFY(proxyGet(f.port(), url("/a.mkv")).body == a);
    // a must be stored and let go before it can make way (and its rename would date its folder).
    QTRY_VERIFY_WITH_TIMEOUT(
        segmentsStored(f.proxy->storage(), f.origin.url(QStringLiteral("/a.mkv")), 0, a.size() - 1), 60000);
    // A folder in use cannot be evicted, and the proxy may let go of it a moment after the player
    // has its last byte.
    QTRY_VERIFY_WITH_TIMEOUT(!f.proxy->storage().hasResourceInUse(), 60000);
    setModified(f.folderOf(f.origin.url(QStringLiteral("/a.mkv")), cache), QDateTime::currentDateTimeUtc().addDays(-1));
    // b does not fit beside a: a, the older, makes way and b is stored whole.
    const ProxyAnswer second = proxyGet(f.port(), url("/b.mkv"));
    QCOMPARE(second.status, 200);
    QVERIFY(second.body == b);
    QVERIFY(!QDir(f.folderOf(f.origin.url(QStringLiteral("/a.mkv")), cache)).exists());
    // Stored to the last byte, so the room was made during the download and no part of the video
    // was skipped.
    QCOMPARE(QZVTFileUtils::sizeOfPath(f.folderOf(f.origin.url(QStringLiteral("/b.mkv")), cache)), b.size());

    // c fits on no disk this size: what cannot be stored comes straight from the origin.
    const ProxyAnswer third = proxyGet(f.port(), url("/c.mkv"));
    QCOMPARE(third.status, 200);
    QVERIFY(third.body == c);
    // 7,000,000 lies past the 6,291,456 bytes this disk can hold, and 1,388,608 bytes of the video
    // remain from there.
    const ProxyAnswer seek = proxyGet(f.port(), url("/c.mkv"), "bytes=7000000-");
    QCOMPARE(seek.status, 206);
    QVERIFY(seek.body == c.mid(7000000));

    // Shows that the disk did run full; without that the answers above would prove nothing about
    // it.
    QVERIFY(disk.fullWrites() > 0);

    // A read-only cache folder passes everything through as well.
    disk.setReadOnly();
    const ProxyAnswer fourth = proxyGet(f.port(), url("/d.mkv"));
    QCOMPARE(fourth.status, 200);
    QVERIFY(fourth.body == d);
    const ProxyAnswer fourthSeek = proxyGet(f.port(), url("/d.mkv"), "bytes=1000-1999");
    QCOMPARE(fourthSeek.status, 206);
    // Both ends of a range are included, so 1000-1999 is 1,000 bytes.
    QVERIFY(fourthSeek.body == d.mid(1000, 1000));
}

void TestVistrelHostile::resetMidRangeLeavesTheProcess()
{
    // In a process of its own: this one's test main catches SIGPIPE and lives on.
    QProcess probe;
    // The probe gives its reasons on stderr; merged, they show up in the failure messages below.
    probe.setProcessChannelMode(QProcess::MergedChannels);
    probe.start(QStringLiteral(NAS_RESET_PLAYER_PROBE), QStringList());
    QVERIFY(probe.waitForStarted());
    // Runs the event loop until the probe ends, for five minutes at most.
    QVERIFY(QSignalSpy(&probe, &QProcess::finished).wait(300000));
    const QByteArray output = probe.readAll().right(2000);
    // After a crash exit on Unix, exitCode() holds the number of the signal, which is what the
    // message prints.
    QVERIFY2(probe.exitStatus() == QProcess::NormalExit,
             qPrintable(QStringLiteral("the probe died of signal %1: ").arg(probe.exitCode()) + output));
    // The probe exits with 1 when one of its checks failed and with 2 when SIGPIPE was not at its
    // default to begin with; its output says which.
    QVERIFY2(probe.exitCode() == 0, output.constData());
}

// A main without a GUI still has an event loop, which waiting for the probe's signal needs, and no
// display has to be there.
QTEST_GUILESS_MAIN(TestVistrelHostile)
#include "tst_vistrel_hostile.moc"
