#include "QZVideoTransformer/qzvt_http_server.h"

#include "QZVideoTransformer/qzvt_data_provider.h"
#include "QZVideoTransformer/qzvt_data_range.h"
#include "QZVideoTransformer/qzvt_error_utils.h"
#include "QZVideoTransformer/qzvt_http_request_head.h"
#include "QZVideoTransformer/qzvt_proxy_key.h"
#include "QZVideoTransformer/qzvt_url_utils.h"

#include <algorithm>
#include <cerrno>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr size_t kWorkerCount = 64;
constexpr qint64 kChunk = 256 * 1024;
// Proxy addresses of NAS sources carry long escaped paths and tokens; heads stay far below this.
constexpr qsizetype kMaxHeadBytes = 64 * 1024;
constexpr size_t kMaxWaitingConnections = 1000;
// A player asks again right after an answer: a worker waits this long for that request itself,
// which spares two hand-overs between threads per request, before the connection goes back.
constexpr int kLingerMs = 2;

QZVTDataRequest requestFor(const QString &source)
{
    QZVTDataRequest request;
    request.url = source;
    request.resourceId = QZVTURLUtils::resourceIdWithUrl(source);
    return request;
}

// The value of a query parameter exactly as written; nothing when absent (the last one counts).
std::optional<QString> rawQueryValue(const QString &target, const QString &name)
{
    const int question = target.indexOf(QLatin1Char('?'));
    if (question < 0)
        return std::nullopt;
    const QString prefix = name + QLatin1Char('=');
    std::optional<QString> value;
    for (const QString &piece : target.mid(question + 1).split(QLatin1Char('&')))
        if (piece.startsWith(prefix))
            value = piece.mid(prefix.size());
    return value;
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

// Closes a provider however the answer ends.
struct ProviderCloser
{
    std::shared_ptr<QZVTDataProvider> provider;
    ~ProviderCloser()
    {
        if (provider)
            provider->close();
    }
};

}  // namespace

struct QZVTHttpServer::Connection
{
    int fd = -1;
    QByteArray buffer;  // received, not yet answered
    Clock::time_point deadline;
    bool idle = true;  // no byte of the next request yet
};

std::optional<QZVTDataRequest> QZVTRequestUtils::buildDataRequestWithTarget(const QString &target)
{
    // The proxy address escaped the source with the strict set; take the value as written.
    const std::optional<QString> raw = rawQueryValue(target, QStringLiteral("url"));
    if (!raw)
        return std::nullopt;
    const std::optional<QString> decoded = QZVTURLUtils::decodeUrl(*raw);
    if (!decoded || decoded->isEmpty())
        return std::nullopt;
    return requestFor(QZVTURLUtils::normalizeUrl(*decoded));
}

bool QZVTRequestUtils::hasValidKey(const QString &target)
{
    const std::optional<QString> raw = rawQueryValue(target, QStringLiteral("url"));
    const std::optional<QString> key = rawQueryValue(target, QStringLiteral("key"));
    return raw && key && QZVTProxyKey::matches(*raw, *key);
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
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(quint16(m_port));
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || ::listen(fd, 1024) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        ::close(fd);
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
    m_stopping = false;
    m_running = true;
    m_receiver = std::thread([this] { receive(); });
    for (size_t i = 0; i < kWorkerCount; ++i) m_workers.emplace_back([this] { work(); });
    qCInfo(lcVistrel) << "proxy listening on 127.0.0.1" << m_boundPort;
    return true;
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
    std::vector<std::unique_ptr<Connection>> waiting;
    std::vector<pollfd> fds;
    while (!m_stopping) {
        {
            std::lock_guard lock(m_mutex);
            for (auto &c : m_returned) waiting.push_back(std::move(c));
            m_returned.clear();
        }
        auto now = Clock::now();
        Clock::time_point next = Clock::time_point::max();
        for (auto it = waiting.begin(); it != waiting.end();) {
            if ((*it)->deadline <= now) {
                if (!(*it)->idle)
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
        const bool accepting = waiting.size() < kMaxWaitingConnections;
        fds.push_back({accepting ? m_listenFd : -1, POLLIN, 0});
        for (const auto &c : waiting) fds.push_back({c->fd, POLLIN, 0});
        int timeout = -1;
        if (next != Clock::time_point::max())
            timeout = int(std::clamp<qint64>(
                std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count() + 1, 0, 60000));
        if (::poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR)
            break;
        if (fds[0].revents) {
            quint64 count = 0;
            [[maybe_unused]] const ssize_t n = ::read(m_wakeFd, &count, sizeof count);
        }
        now = Clock::now();
        std::vector<std::unique_ptr<Connection>> arrived;
        if (accepting && fds[1].revents) {
            for (;;) {
                const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
                if (fd < 0)
                    break;
                const int on = 1;
                ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
                auto c = std::make_unique<Connection>();
                c->fd = fd;
                // The first request's head is due from the moment the connection opens.
                c->idle = false;
                c->deadline = now + m_timeouts.header;
                arrived.push_back(std::move(c));
            }
        }
        // fds[2 + i] belongs to waiting[i]; connections moved out are removed afterwards.
        std::vector<bool> done(waiting.size(), false);
        for (size_t i = 0; i < waiting.size(); ++i) {
            if (!fds[2 + i].revents)
                continue;
            Connection &c = *waiting[i];
            bool closed = false;
            char chunk[8192];
            for (;;) {
                const ssize_t n = ::recv(c.fd, chunk, sizeof chunk, 0);
                if (n > 0) {
                    if (c.idle) {
                        c.idle = false;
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
            if (c.buffer.contains("\r\n\r\n")) {
                std::lock_guard lock(m_mutex);
                m_jobs.push_back(std::move(waiting[i]));
                done[i] = true;
                m_jobReady.notify_one();
            } else if (closed || c.buffer.size() > kMaxHeadBytes) {
                if (!closed)
                    sendNow(c.fd, statusOnly(431));
                closeSocket(c.fd);
                done[i] = true;
            }
        }
        size_t keep = 0;
        for (size_t i = 0; i < waiting.size(); ++i)
            if (!done[i])
                waiting[keep++] = std::move(waiting[i]);
        waiting.resize(keep);
        for (auto &c : arrived) waiting.push_back(std::move(c));
    }
    for (const auto &c : waiting) closeSocket(c->fd);
}

void QZVTHttpServer::work()
{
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
        bool keep = serve(*connection);
        while (keep && connection->buffer.isEmpty() && awaitNextRequest(*connection, &keep)) keep = serve(*connection);
        std::lock_guard lock(m_mutex);
        m_busy.erase(connection->fd);
        if (keep && !m_stopping) {
            connection->idle = connection->buffer.isEmpty();
            connection->deadline = Clock::now() + (connection->idle ? m_timeouts.idle : m_timeouts.header);
            m_returned.push_back(std::move(connection));
            wake();
        } else {
            closeSocket(connection->fd);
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
            if (connection.buffer.size() > kMaxHeadBytes)
                break;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
            *open = false;
        break;
    }
    return *open && connection.buffer.contains("\r\n\r\n");
}

bool QZVTHttpServer::serve(Connection &connection)
{
    for (;;) {
        const qsizetype end = connection.buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return true;
        const QByteArray block = connection.buffer.left(end);
        connection.buffer.remove(0, end + 4);
        const std::optional<QZVTHttpRequestHead> head = QZVTHttpRequestHead::parse(block);
        if (!head) {
            sendStatus(connection.fd, 400, false);
            return false;
        }
        const bool keepAlive = head->keepAlive();
        if (!answer(connection.fd, *head, keepAlive) || !keepAlive || m_stopping)
            return false;
    }
}

bool QZVTHttpServer::hostIsOurs(const QByteArray &host) const
{
    const QByteArray port = ':' + QByteArray::number(m_boundPort);
    const QByteArray lower = host.toLower();
    return lower == "localhost" + port || lower == "127.0.0.1" + port;
}

bool QZVTHttpServer::sendAll(int fd, const char *data, size_t size)
{
    size_t sent = 0;
    while (sent < size) {
        if (m_stopping)
            return false;
        const ssize_t n = ::send(fd, data + sent, size - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{fd, POLLOUT, 0};
            const int ready = ::poll(&p, 1, int(m_timeouts.write.count()));
            if (ready <= 0 || (p.revents & (POLLERR | POLLHUP | POLLNVAL)))
                return false;
            continue;
        }
        return false;
    }
    return true;
}

bool QZVTHttpServer::sendStatus(int fd, int status, bool keepAlive, const QByteArray &extraFields)
{
    const QByteArray head = QByteArray("HTTP/1.1 ") + QByteArray::number(status) + ' ' + reasonOf(status) +
                            "\r\nContent-Length: 0\r\n" + extraFields +
                            (keepAlive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n");
    return sendAll(fd, head.constData(), size_t(head.size())) && keepAlive;
}

bool QZVTHttpServer::answer(int fd, const QZVTHttpRequestHead &head, bool keepAlive)
{
    // Another name for this address (DNS rebinding) would make the answer readable to that site.
    if (head.fieldCount("host") != 1 || !hostIsOurs(head.field("host")))
        return sendStatus(fd, 403, false);
    // The proxy takes no body; refused before a byte of it is read, and the connection closed since
    // the body would follow.
    const QByteArray length = head.field("content-length");
    if (head.fieldCount("transfer-encoding") > 0 || head.fieldCount("content-length") > 1 ||
        (!length.isEmpty() && length != "0"))
        return sendStatus(fd, 413, false);
    const QString target = QString::fromLatin1(head.target);
    if (!target.startsWith(QLatin1Char('/')))
        return sendStatus(fd, 400, false);
    const std::optional<QZVTDataRequest> dataRequest = QZVTRequestUtils::buildDataRequestWithTarget(target);
    if (!dataRequest)
        return sendStatus(fd, 400, keepAlive);
    // Only addresses this process converted: nothing else is ever fetched.
    if (!QZVTRequestUtils::hasValidKey(target))
        return sendStatus(fd, 403, keepAlive);

    // Several Range fields are no single range: the whole resource, like a malformed one.
    const QByteArray rangeField = head.fieldCount("range") == 1 ? head.field("range") : QByteArray("x");
    const QZVTRangeSpec asked =
        head.fieldCount("range") == 0 ? QZVTRangeSpec::parse({}) : QZVTRangeSpec::parse(rangeField);
    if (lcVistrel().isInfoEnabled())
        QZVTLogger::logWithFormatString(
            QStringLiteral("HttpResponse init with request :%1, range :%2")
                .arg(QZVTURLUtils::redactedUrl(dataRequest->url), QString::fromLatin1(head.field("range"))));

    ProviderCloser closer{m_manager.providerWithRequest(*dataRequest)};
    QZVTDataProvider &provider = *closer.provider;
    if (m_stopping)
        return false;
    // A play starts at byte 0: that is when the source is asked whether it changed. Seeks use
    // what is stored, so a cached seek never reaches the source.
    const bool fromStart =
        !asked.isPartial() ||
        ((asked.kind == QZVTRangeSpec::Kind::FromTo || asked.kind == QZVTRangeSpec::Kind::From) && asked.first == 0);
    const QZVTResourceInfoResult info = provider.prepareInfo(fromStart);
    if (info.error)
        return sendStatus(fd, 502, keepAlive);
    const qint64 length64 = info.info->fileLength;
    const QZVTDataRange range = asked.resolve(length64);
    if (QZVTCheckDataRangeIsInvalid(range)) {
        if (asked.isPartial())
            return sendStatus(fd, 416, keepAlive,
                              QByteArray("Content-Range: bytes */") + QByteArray::number(length64) + "\r\n");
        return sendStatus(fd, 200, keepAlive, "Accept-Ranges: bytes\r\n");
    }

    const bool isHead = head.method == "HEAD";
    if (!isHead) {
        const QZVTError error = provider.prepare(range);
        if (error) {
            QZVTLogger::logWithFormatString(
                QStringLiteral("HttpResponse providerDidFaild:%1 responseDidAbort").arg(error.message));
            return sendStatus(fd, 502, keepAlive);
        }
    }

    const qint64 bodyLength = QZVTGetLengthOfRange(range);
    const QMap<QString, QString> fields = provider.responseHeader();
    QByteArray out =
        asked.isPartial() ? QByteArray("HTTP/1.1 206 Partial Content\r\n") : QByteArray("HTTP/1.1 200 OK\r\n");
    out += "Content-Length: " + QByteArray::number(bodyLength) + "\r\n";
    out += "Content-Type: " + fields.value(QStringLiteral("Content-type")).toLatin1() + "\r\n";
    out += "Accept-Ranges: bytes\r\n";
    out += "X-Content-Type-Options: nosniff\r\n";
    if (asked.isPartial())
        out += "Content-Range: bytes " + QByteArray::number(range.start) + '-' + QByteArray::number(range.end) + '/' +
               QByteArray::number(length64) + "\r\n";
    out += keepAlive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
    if (!sendAll(fd, out.constData(), size_t(out.size())))
        return false;
    if (isHead)
        return keepAlive;

    std::vector<char> buffer(static_cast<size_t>(kChunk));
    qint64 remaining = bodyLength;
    while (remaining > 0) {
        QZVTError error;
        const qint64 n = provider.readData(buffer.data(), qMin(remaining, kChunk), &error);
        if (n <= 0) {
            // Short of the announced length: closing the connection is all that is left.
            QZVTLogger::logWithFormatString(
                QStringLiteral("HttpResponse providerDidFaild:%1 responseDidAbort").arg(error.message));
            return false;
        }
        if (!sendAll(fd, buffer.data(), size_t(n)))
            return false;
        remaining -= n;
    }
    return keepAlive;
}
