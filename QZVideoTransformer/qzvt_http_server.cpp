#include "QZVideoTransformer/qzvt_http_server.h"

#include "QZVideoTransformer/qzvt_data_provider.h"
#include "QZVideoTransformer/qzvt_data_range.h"
#include "QZVideoTransformer/qzvt_error_utils.h"
#include "QZVideoTransformer/qzvt_http_request_head.h"
#include "QZVideoTransformer/qzvt_url_utils.h"
#include "QZVideoTransformer/qzvt_workers.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>

#include <QRandomGenerator>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Whether a socket that took no bytes can take some within the stall time; an interrupted wait
// counts as ready, so the caller simply tries again.
enum class Writable { ready, stalled, failed };
Writable waitWritable(int fd, std::chrono::milliseconds stall)
{
    pollfd p{fd, POLLOUT, 0};
    const int ready = ::poll(&p, 1, int(stall.count()));
    if (ready == 0)
        return Writable::stalled;
    if (ready < 0 && errno == EINTR)
        return Writable::ready;
    if (ready < 0 || (p.revents & (POLLERR | POLLHUP | POLLNVAL)))
        return Writable::failed;
    return Writable::ready;
}

constexpr size_t kWorkerCount = 64;
constexpr qint64 kChunk = 256 * 1024;
// Proxy addresses of NAS sources carry long escaped paths and tokens; heads stay far below this.
constexpr qsizetype kMaxHeadBytes = 64 * 1024;
constexpr size_t kMaxWaitingConnections = 1000;
// A player asks again right after an answer: a worker waits this long for that request itself,
// which spares two hand-overs between threads per request, before the connection goes back.
constexpr int kLingerMs = 2;
// Sources published and kept; beyond this the oldest handle is forgotten. Every tap on a video
// publishes a new source (its address carries a fresh token), so the table must not grow forever.
constexpr qsizetype kMaxPublished = 4096;

QZVTDataRequest requestFor(const QString &source)
{
    QZVTDataRequest request;
    request.url = source;
    request.resourceId = QZVTURLUtils::resourceIdWithUrl(source);
    return request;
}

const char *reasonOf(int status)
{
    switch (status) {
        case 200:
            return "OK";
        case 206:
            return "Partial Content";
        case 400:
            return "Bad Request";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 408:
            return "Request Timeout";
        case 413:
            return "Content Too Large";
        case 416:
            return "Range Not Satisfiable";
        case 431:
            return "Request Header Fields Too Large";
        case 502:
            return "Bad Gateway";
        default:
            return "Error";
    }
}

void closeSocket(int fd)
{
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
}

// Best effort, never blocks: for refusals on the receiving thread.
void sendNow(int fd, const QByteArray &bytes)
{
    [[maybe_unused]] const ssize_t n = ::send(fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
}

QByteArray statusOnly(int status)
{
    return QByteArray("HTTP/1.1 ") + QByteArray::number(status) + ' ' + reasonOf(status) +
           "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
}

void appendNumber(QByteArray &out, qint64 value)
{
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, result.ptr - digits);
}

// Where a head ends (the index of its blank line), -1 while incomplete, -2 when it is too long
// to be one, whether or not its end has arrived.
qsizetype headEnd(const QByteArray &buffer)
{
    const qsizetype end = buffer.indexOf("\r\n\r\n");
    if (end > kMaxHeadBytes || (end < 0 && buffer.size() > kMaxHeadBytes))
        return -2;
    return end;
}

}  // namespace

// One answer on its way to the client: the bytes waiting to be sent, then the rest of the body
// from the provider. Whoever holds it may be a worker or, while its client takes nothing, the
// waiting thread; the provider is closed however the answer ends.
struct QZVTHttpServer::Answer
{
    std::shared_ptr<QZVTDataProvider> provider;
    qint64 remaining = 0;  // body bytes still to be read from the provider
    bool keepAlive = false;
    std::unique_ptr<char[]> buffer;
    size_t capacity = 0;
    size_t begin = 0;  // [begin, end) of buffer are still to be sent
    size_t end = 0;

    Answer() = default;
    Answer(const Answer &) = delete;
    Answer &operator=(const Answer &) = delete;
    ~Answer()
    {
        if (provider)
            provider->close();
    }

    // A buffer of at least `size` bytes, holding nothing yet.
    char *reserve(size_t size)
    {
        if (capacity < size) {
            buffer.reset(new char[size]);
            capacity = size;
        }
        begin = end = 0;
        return buffer.get();
    }
    void hold(const QByteArray &bytes)
    {
        std::memcpy(reserve(size_t(bytes.size())), bytes.constData(), size_t(bytes.size()));
        end = size_t(bytes.size());
    }

    // A status and the given fields, no body; a refusal (4xx) always closes the connection, since
    // whatever follows on it (a body, more pipelined requests) is not worth reading.
    static std::unique_ptr<Answer> status(int code, bool keepAlive, const QByteArray &extraFields = {})
    {
        auto answer = std::make_unique<Answer>();
        answer->keepAlive = keepAlive && (code < 400 || code >= 500);
        answer->hold(QByteArray("HTTP/1.1 ") + QByteArray::number(code) + ' ' + reasonOf(code) +
                     "\r\nContent-Length: 0\r\n" + extraFields +
                     (answer->keepAlive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n"));
        return answer;
    }
};

struct QZVTHttpServer::Connection
{
    enum class Phase {
        Idle,     // kept alive, no byte of the next request yet
        Head,     // a head is due by the deadline
        Writing,  // its answer waits for the client to take bytes
    };
    int fd = -1;
    QByteArray buffer;  // received, not yet answered
    Clock::time_point deadline;
    Phase phase = Phase::Head;
    quint64 since = 0;  // when it began to wait, in the order of the waiting thread's count
    std::unique_ptr<Answer> answer;
};

QByteArray QZVTRequestUtils::handleOfTarget(const QByteArray &target)
{
    const qsizetype question = target.indexOf('?');
    if (question < 0)
        return {};
    QByteArrayView handle;
    qsizetype from = question + 1;
    while (from <= target.size()) {
        qsizetype to = target.indexOf('&', from);
        if (to < 0)
            to = target.size();
        const QByteArrayView piece = QByteArrayView(target).sliced(from, to - from);
        if (piece.startsWith("id="))
            handle = piece.sliced(3);
        from = to + 1;
    }
    return handle.toByteArray();
}

QZVTHttpServer::QZVTHttpServer(QZVTDataProviderManager &manager, int port, QZVTHttpServerTimeouts timeouts)
    : m_manager(manager), m_port(port), m_timeouts(timeouts)
{
}

QZVTHttpServer::~QZVTHttpServer()
{
    stop();
}

bool QZVTHttpServer::start()
{
    if (m_running)
        return true;
    // The port the kept handles' addresses name, so a player resumes where it was; any free one
    // only when none was fixed and that one is taken.
    int fd = listenOn(m_port != 0 ? m_port : m_handlesPort);
    if (fd < 0 && m_port == 0 && m_handlesPort != 0)
        fd = listenOn(0);
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (fd >= 0 && ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        ::close(fd);
        fd = -1;
    }
    if (fd < 0) {
        // Whoever holds the port gets the players' requests: the handles they carry open nothing.
        forgetHandles(0);
        qCWarning(lcVistrel) << "proxy not started: port" << m_port << "not available";
        return false;
    }
    m_wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (m_wakeFd < 0) {
        ::close(fd);
        return false;
    }
    m_listenFd = fd;
    m_boundPort = ntohs(address.sin_port);
    if (m_boundPort != m_handlesPort)
        forgetHandles(m_boundPort);
    m_stopping = false;
    m_running = true;
    m_receiver = std::thread([this] {
        QZVTWorkers::blockPipeSignal();
        receive();
    });
    for (size_t i = 0; i < kWorkerCount; ++i)
        m_workers.emplace_back([this] {
            QZVTWorkers::blockPipeSignal();
            work();
        });
    qCInfo(lcVistrel) << "proxy listening on 127.0.0.1" << m_boundPort;
    return true;
}

int QZVTHttpServer::listenOn(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(quint16(port));
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || ::listen(fd, 1024) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void QZVTHttpServer::forgetHandles(int port)
{
    std::lock_guard lock(m_publishedMutex);
    m_published.clear();
    m_handleOfSource.clear();
    m_publishOrder.clear();
    m_handlesPort = port;
}

void QZVTHttpServer::stop()
{
    if (!m_running)
        return;
    // Set before the providers are closed: a worker that registers a provider afterwards sees it.
    m_stopping = true;
    wake();
    {
        std::lock_guard lock(m_mutex);
        for (int fd : m_busy) ::shutdown(fd, SHUT_RDWR);
    }
    m_jobReady.notify_all();
    // Wakes answers waiting on their sources.
    m_manager.closeAll();
    m_receiver.join();
    for (std::thread &worker : m_workers) worker.join();
    m_workers.clear();
    {
        std::lock_guard lock(m_mutex);
        for (const auto &c : m_jobs) closeSocket(c->fd);
        for (const auto &c : m_returned) closeSocket(c->fd);
        m_jobs.clear();
        m_returned.clear();
    }
    ::close(m_listenFd);
    ::close(m_wakeFd);
    m_listenFd = m_wakeFd = -1;
    m_running = false;
    m_boundPort = 0;
    // The handles stay: a player paused in the background resumes on its address once the server
    // listens on the same port again.
    qCInfo(lcVistrel) << "proxy stopped";
}

bool QZVTHttpServer::isRunning() const
{
    return m_running;
}

int QZVTHttpServer::port() const
{
    return m_running ? m_boundPort : m_port;
}

QByteArray QZVTHttpServer::publish(const QString &source)
{
    if (!m_running)
        return {};
    std::lock_guard lock(m_publishedMutex);
    if (const auto it = m_handleOfSource.constFind(source); it != m_handleOfSource.cend())
        return *it;
    quint32 random[4];
    QRandomGenerator::system()->fillRange(random);
    const QByteArray handle = QByteArray(reinterpret_cast<const char *>(random), sizeof random).toHex();
    m_published.insert(handle, {source, nullptr, {}});
    m_handleOfSource.insert(source, handle);
    m_publishOrder.push_back(handle);
    if (m_publishOrder.size() > size_t(kMaxPublished)) {
        m_handleOfSource.remove(m_published.take(m_publishOrder.front()).source);
        m_publishOrder.pop_front();
    }
    return handle;
}

void QZVTHttpServer::onDidEnterBackground()
{
    if (isRunning())
        stop();
}

void QZVTHttpServer::onWillEnterForeground()
{
    if (!isRunning())
        start();
}

void QZVTHttpServer::wake()
{
    const quint64 one = 1;
    [[maybe_unused]] const ssize_t n = ::write(m_wakeFd, &one, sizeof one);
}

void QZVTHttpServer::receive()
{
    using Phase = Connection::Phase;
    std::vector<std::unique_ptr<Connection>> waiting;
    std::vector<pollfd> fds;
    quint64 count = 0;
    while (!m_stopping) {
        {
            std::lock_guard lock(m_mutex);
            for (auto &c : m_returned) {
                c->since = ++count;
                waiting.push_back(std::move(c));
            }
            m_returned.clear();
        }
        auto now = Clock::now();
        Clock::time_point next = Clock::time_point::max();
        for (auto it = waiting.begin(); it != waiting.end();) {
            if ((*it)->deadline <= now) {
                if ((*it)->phase == Phase::Head)
                    sendNow((*it)->fd, statusOnly(408));
                closeSocket((*it)->fd);
                it = waiting.erase(it);
            } else {
                next = std::min(next, (*it)->deadline);
                ++it;
            }
        }
        fds.clear();
        fds.push_back({m_wakeFd, POLLIN, 0});
        fds.push_back({m_listenFd, POLLIN, 0});
        for (const auto &c : waiting) fds.push_back({c->fd, short(c->phase == Phase::Writing ? POLLOUT : POLLIN), 0});
        int timeout = -1;
        if (next != Clock::time_point::max())
            timeout = int(std::clamp<qint64>(
                std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count() + 1, 0, 60000));
        if (::poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR)
            break;
        if (fds[0].revents) {
            quint64 ignored = 0;
            [[maybe_unused]] const ssize_t n = ::read(m_wakeFd, &ignored, sizeof ignored);
        }
        now = Clock::now();
        std::vector<std::unique_ptr<Connection>> arrived;
        if (fds[1].revents) {
            for (;;) {
                const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
                if (fd < 0)
                    break;
                const int on = 1;
                ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
                auto c = std::make_unique<Connection>();
                c->fd = fd;
                // The first request's head is due from the moment the connection opens.
                c->phase = Phase::Head;
                c->deadline = now + m_timeouts.header;
                c->since = ++count;
                arrived.push_back(std::move(c));
            }
        }
        // fds[2 + i] belongs to waiting[i]; connections moved out are removed afterwards.
        std::vector<bool> done(waiting.size(), false);
        std::vector<std::unique_ptr<Connection>> ready;
        for (size_t i = 0; i < waiting.size(); ++i) {
            if (!fds[2 + i].revents)
                continue;
            Connection &c = *waiting[i];
            if (c.phase == Phase::Writing) {
                // The client took bytes (or failed): a worker goes on with the answer.
                ready.push_back(std::move(waiting[i]));
                done[i] = true;
                continue;
            }
            bool closed = false;
            char chunk[8192];
            for (;;) {
                const ssize_t n = ::recv(c.fd, chunk, sizeof chunk, 0);
                if (n > 0) {
                    if (c.phase == Phase::Idle) {
                        c.phase = Phase::Head;
                        c.deadline = now + m_timeouts.header;
                    }
                    c.buffer.append(chunk, n);
                    if (c.buffer.size() > kMaxHeadBytes)
                        break;
                    continue;
                }
                if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                    break;
                if (n < 0 && errno == EINTR)
                    continue;
                closed = true;  // the peer closed or the socket failed
                break;
            }
            const qsizetype end = headEnd(c.buffer);
            if (end == -2) {
                if (!closed)
                    sendNow(c.fd, statusOnly(431));
                closeSocket(c.fd);
                done[i] = true;
            } else if (end >= 0) {
                ready.push_back(std::move(waiting[i]));
                done[i] = true;
            } else if (closed) {
                closeSocket(c.fd);
                done[i] = true;
            }
        }
        if (!ready.empty()) {
            std::lock_guard lock(m_mutex);
            for (auto &c : ready) m_jobs.push_back(std::move(c));
        }
        for (size_t i = 0; i < ready.size(); ++i) m_jobReady.notify_one();
        size_t keep = 0;
        for (size_t i = 0; i < waiting.size(); ++i)
            if (!done[i])
                waiting[keep++] = std::move(waiting[i]);
        waiting.resize(keep);
        for (auto &c : arrived) waiting.push_back(std::move(c));
        // Too many waiting: the one that waited longest for its head makes room (a stalled answer
        // only when no head is awaited), so the listener is always served.
        while (waiting.size() > kMaxWaitingConnections) {
            auto oldest = waiting.end();
            for (auto it = waiting.begin(); it != waiting.end(); ++it) {
                if (oldest == waiting.end() || std::make_pair((*it)->phase == Phase::Writing, (*it)->since) <
                                                   std::make_pair((*oldest)->phase == Phase::Writing, (*oldest)->since))
                    oldest = it;
            }
            closeSocket((*oldest)->fd);
            waiting.erase(oldest);
        }
    }
    for (const auto &c : waiting) closeSocket(c->fd);
}

void QZVTHttpServer::work()
{
    using Phase = Connection::Phase;
    for (;;) {
        std::unique_ptr<Connection> connection;
        {
            std::unique_lock lock(m_mutex);
            m_jobReady.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
            if (m_stopping)
                return;
            connection = std::move(m_jobs.front());
            m_jobs.pop_front();
            m_busy.insert(connection->fd);
        }
        Served served = serve(*connection);
        bool open = true;
        while (served == Served::WaitHead && connection->buffer.isEmpty() && awaitNextRequest(*connection, &open))
            served = serve(*connection);
        if (!open)
            served = Served::Close;
        std::unique_lock lock(m_mutex);
        m_busy.erase(connection->fd);
        if (served != Served::Close && !m_stopping) {
            if (served == Served::Stalled) {
                connection->phase = Phase::Writing;
                connection->deadline = Clock::now() + m_timeouts.write;
            } else if (connection->buffer.isEmpty()) {
                connection->phase = Phase::Idle;
                connection->deadline = Clock::now() + m_timeouts.idle;
            } else {
                connection->phase = Phase::Head;
                connection->deadline = Clock::now() + m_timeouts.header;
            }
            m_returned.push_back(std::move(connection));
            wake();
        } else {
            closeSocket(connection->fd);
            lock.unlock();
            // Its answer (and provider) ends here, outside the lock.
            connection.reset();
        }
    }
}

bool QZVTHttpServer::awaitNextRequest(Connection &connection, bool *open)
{
    pollfd p{connection.fd, POLLIN, 0};
    if (m_stopping || ::poll(&p, 1, kLingerMs) <= 0)
        return false;
    char chunk[8192];
    for (;;) {
        const ssize_t n = ::recv(connection.fd, chunk, sizeof chunk, MSG_DONTWAIT);
        if (n > 0) {
            connection.buffer.append(chunk, n);
            // A short read took all there was: no second call just to hear that nothing is left.
            if (connection.buffer.size() > kMaxHeadBytes || size_t(n) < sizeof chunk)
                break;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
            *open = false;
        break;
    }
    return *open && headEnd(connection.buffer) != -1;
}

QZVTHttpServer::Served QZVTHttpServer::serve(Connection &connection)
{
    for (;;) {
        if (connection.answer) {
            switch (push(connection)) {
                case Pushed::Stalled:
                    return Served::Stalled;
                case Pushed::Failed:
                    return Served::Close;
                case Pushed::Done:
                    break;
            }
            const bool keepAlive = connection.answer->keepAlive;
            connection.answer.reset();
            if (!keepAlive || m_stopping)
                return Served::Close;
        }
        const qsizetype end = headEnd(connection.buffer);
        if (end == -1)
            return Served::WaitHead;
        if (end == -2) {
            connection.buffer.clear();
            connection.answer = Answer::status(431, false);
            continue;
        }
        const std::optional<QZVTHttpRequestHead> head = QZVTHttpRequestHead::parse(connection.buffer.left(end));
        connection.buffer.remove(0, end + 4);
        if (!head) {
            connection.answer = Answer::status(400, false);
            continue;
        }
        connection.answer = answer(*head, head->keepAlive());
        if (!connection.answer)
            return Served::Close;
    }
}

QZVTHttpServer::Pushed QZVTHttpServer::push(Connection &connection)
{
    Answer &a = *connection.answer;
    for (;;) {
        if (m_stopping)
            return Pushed::Failed;
        const bool cached = a.remaining > 0 && a.provider && a.provider->readsFromCache();
        if (a.begin < a.end) {
            // Never corked (MSG_MORE) with the body: a header sent at once lets the client read it
            // while the body is still being sent, which measured a third off a short cached range.
            const ssize_t n = ::send(connection.fd, a.buffer.get() + a.begin, a.end - a.begin, MSG_NOSIGNAL);
            if (n > 0) {
                a.begin += size_t(n);
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                const Writable writable = waitWritable(connection.fd, m_timeouts.stall);
                if (writable == Writable::stalled)
                    return Pushed::Stalled;
                if (writable == Writable::failed)
                    return Pushed::Failed;
                continue;
            }
            return Pushed::Failed;
        }
        if (a.remaining <= 0)
            return Pushed::Done;
        if (cached) {
            // From the page cache to the socket, never through this process.
            const qint64 n = a.provider->sendCachedData(connection.fd, a.remaining);
            if (n > 0) {
                a.remaining -= n;
                continue;
            }
            if (n == -1)
                return Pushed::Failed;
            if (n == 0) {
                const Writable writable = waitWritable(connection.fd, m_timeouts.stall);
                if (writable == Writable::stalled)
                    return Pushed::Stalled;
                if (writable == Writable::failed)
                    return Pushed::Failed;
                continue;
            }
        }
        const qint64 want = qMin(a.remaining, kChunk);
        char *buffer = a.reserve(size_t(qMin<qint64>(kChunk, a.remaining)));
        QZVTError error;
        const qint64 n = a.provider->readData(buffer, want, &error);
        if (n <= 0) {
            // Short of the announced length: closing the connection is all that is left.
            QZVTLogger::logWithFormatString(
                QStringLiteral("HttpResponse providerDidFaild:%1 responseDidAbort").arg(error.message));
            return Pushed::Failed;
        }
        a.end = size_t(n);
        a.remaining -= n;
    }
}

bool QZVTHttpServer::hostIsOurs(const QByteArray &host) const
{
    const QByteArray port = ':' + QByteArray::number(m_boundPort);
    const QByteArray lower = host.toLower();
    return lower == "localhost" + port || lower == "127.0.0.1" + port;
}

std::unique_ptr<QZVTHttpServer::Answer> QZVTHttpServer::answer(const QZVTHttpRequestHead &head, bool keepAlive)
{
    // Another name for this address (DNS rebinding) would make the answer readable to that site.
    if (head.fieldCount("host") != 1 || !hostIsOurs(head.field("host")))
        return Answer::status(403, false);
    const bool isHead = head.method == "HEAD";
    if (!isHead && head.method != "GET")
        return Answer::status(405, false, "Allow: GET, HEAD\r\n");
    // The proxy takes no body; refused before a byte of it is read, and the connection closed since
    // the body would follow.
    const QByteArray length = head.field("content-length");
    if (head.fieldCount("transfer-encoding") > 0 || head.fieldCount("content-length") > 1 ||
        (!length.isEmpty() && length != "0"))
        return Answer::status(413, false);
    if (!head.target.startsWith('/'))
        return Answer::status(400, false);
    // Only what the server published is served: nothing else is ever fetched.
    const QByteArray handle = QZVTRequestUtils::handleOfTarget(head.target);
    const QString nasHost = QZVTURLUtils::nasHttpHost();
    std::shared_ptr<const QZVTDataRequest> dataRequest;
    QString source;
    {
        std::lock_guard lock(m_publishedMutex);
        const auto it = m_published.constFind(handle);
        if (it == m_published.cend())
            return Answer::status(404, false);
        if (it->request && it->nasHost == nasHost)
            dataRequest = it->request;
        else
            source = it->source;
    }
    if (!dataRequest) {
        dataRequest = std::make_shared<const QZVTDataRequest>(requestFor(source));
        std::lock_guard lock(m_publishedMutex);
        const auto it = m_published.find(handle);
        if (it != m_published.end()) {
            it->request = dataRequest;
            it->nasHost = nasHost;
        }
    }

    // Several Range fields are no single range: the whole resource, like a malformed one.
    const QByteArray rangeField = head.fieldCount("range") == 1 ? head.field("range") : QByteArray("x");
    const QZVTRangeSpec asked =
        head.fieldCount("range") == 0 ? QZVTRangeSpec::parse({}) : QZVTRangeSpec::parse(rangeField);
    if (lcVistrel().isInfoEnabled())
        QZVTLogger::logWithFormatString(
            QStringLiteral("HttpResponse init with request :%1, range :%2")
                .arg(QZVTURLUtils::redactedUrl(dataRequest->url), QString::fromLatin1(head.field("range"))));

    auto out = std::make_unique<Answer>();
    out->keepAlive = keepAlive;
    out->provider = m_manager.providerWithRequest(*dataRequest);
    QZVTDataProvider &provider = *out->provider;
    if (m_stopping)
        return nullptr;
    // A play starts at byte 0: that is when the source is asked whether it changed. Seeks use
    // what is stored, so a cached seek never reaches the source.
    const bool fromStart =
        !asked.isPartial() ||
        ((asked.kind == QZVTRangeSpec::Kind::FromTo || asked.kind == QZVTRangeSpec::Kind::From) && asked.first == 0);
    const QZVTResourceInfoResult info = provider.prepareInfo(fromStart);
    if (info.error)
        return Answer::status(502, keepAlive);
    const qint64 length64 = info.info->fileLength;
    const QZVTDataRange range = asked.resolve(length64);
    if (QZVTCheckDataRangeIsInvalid(range)) {
        if (asked.isPartial())
            return Answer::status(416, false,
                                  QByteArray("Content-Range: bytes */") + QByteArray::number(length64) + "\r\n");
        return Answer::status(200, keepAlive, "Accept-Ranges: bytes\r\n");
    }

    if (!isHead) {
        const QZVTError error = provider.prepare(range);
        if (error) {
            QZVTLogger::logWithFormatString(
                QStringLiteral("HttpResponse providerDidFaild:%1 responseDidAbort").arg(error.message));
            return Answer::status(502, keepAlive);
        }
    }

    const qint64 bodyLength = QZVTGetLengthOfRange(range);
    const QMap<QString, QString> fields = provider.responseHeader();
    // Built in place: on a short cached range this is a good part of the work.
    QByteArray header;
    header.reserve(320);
    header.append(asked.isPartial() ? "HTTP/1.1 206 Partial Content\r\nContent-Length: "
                                    : "HTTP/1.1 200 OK\r\nContent-Length: ");
    appendNumber(header, bodyLength);
    header.append("\r\nContent-Type: ");
    header.append(fields.value(QStringLiteral("Content-type")).toLatin1());
    header.append("\r\nAccept-Ranges: bytes\r\nX-Content-Type-Options: nosniff\r\n");
    if (asked.isPartial()) {
        header.append("Content-Range: bytes ");
        appendNumber(header, range.start);
        header.append('-');
        appendNumber(header, range.end);
        header.append('/');
        appendNumber(header, length64);
        header.append("\r\n");
    }
    header.append(keepAlive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n");
    // A player gets the header as soon as the source answered, before its body arrives.
    out->remaining = isHead ? 0 : bodyLength;
    out->hold(header);
    return out;
}
