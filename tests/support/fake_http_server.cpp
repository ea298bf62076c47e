/*
 * Runs an HTTP or HTTPS server on loopback whose answers tests can script, delay, hold or break
 * off. A worker thread records each request, logs it, picks an answer and then applies that
 * answer's waits and body mode. Routes, hooks, holds and the log share one mutex, which is
 * released before a handler or hook is called or a wait begins. Stopping refuses new work, cuts
 * the connections, wakes the waiting workers and joins the listener; the port stays reserved so a
 * restart comes back at the same address.
 */
#include "tests/support/fake_http_server.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QMutex>
#include <QThread>

#include <httplib.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <arpa/inet.h>
#include <pthread.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testsupport {

// Names are lower-cased when recorded, so only the asked name needs folding. The first of several
// equal headers wins; a missing one gives an empty value.
QByteArray RecordedRequest::header(const QByteArray &name) const
{
    const QByteArray lower = name.toLower();
    for (const auto &h : headers) {
        if (h.first == lower)
            return h.second;
    }
    return {};
}

// The first match wins for a repeated key, and a missing key looks the same as one with an empty
// value.
QString RecordedRequest::queryValue(const QString &key) const
{
    for (const auto &q : query) {
        if (q.first == key)
            return q.second;
    }
    return {};
}

FakeResponse FakeResponse::json(const QByteArray &body, int status)
{
    FakeResponse r;
    r.status = status;
    r.body = body;
    return r;
}

// dataJson goes in as it is, so it must already be valid JSON; only msg is escaped.
FakeResponse FakeResponse::envelope(int code, const QByteArray &dataJson, const QString &msg)
{
    QByteArray escaped = msg.toUtf8();
    // Backslashes go first: the other way round, the backslash put before a quote would itself be
    // doubled and the quote would end the string.
    escaped.replace('\\', "\\\\").replace('"', "\\\"");
    return json("{\"code\":" + QByteArray::number(code) + ",\"msg\":\"" + escaped + "\",\"data\":" + dataJson + "}");
}

void AnswerGate::open()
{
    m_open = true;
}

bool AnswerGate::isOpen() const
{
    return m_open;
}

void AnswerGate::release(int n)
{
    m_released += n;
}

// Uses up one released pass unless the gate is open. A failed exchange reloads left, so racing
// workers never spend the same pass: after release(2), two of three waiters get through and the
// third sees 0.
bool AnswerGate::pass()
{
    if (m_open)
        return true;
    int left = m_released;
    while (left > 0) {
        if (m_released.compare_exchange_weak(left, left - 1))
            return true;
    }
    return false;
}

bool AnswerGate::wasAbandoned() const
{
    return m_abandoned;
}

void AnswerGate::markAbandoned()
{
    m_abandoned = true;
}

// Checking closed and counting the entry happen under one lock, so close() either sees this entry
// running or keeps it out.
HandlerLifeline::Entry::Entry(std::shared_ptr<State> s) : state(std::move(s))
{
    std::lock_guard lock(state->mutex);
    if (state->closed)
        return;
    ++state->running;
    entered = true;
}

// An entry that was refused never raised the count, so it must not lower it.
HandlerLifeline::Entry::~Entry()
{
    if (!entered)
        return;
    std::lock_guard lock(state->mutex);
    if (--state->running == 0)
        state->idle.notify_all();
}

// Blocks until the last running entry has left; called by a thread that holds an entry itself, it
// would wait forever.
void HandlerLifeline::close()
{
    std::unique_lock lock(m_state->mutex);
    m_state->closed = true;
    m_state->idle.wait(lock, [this] { return m_state->running == 0; });
}

Handler HandlerLifeline::bind(Handler handler) const
{
    FakeResponse gone;
    gone.status = 503;
    gone.body.clear();
    return guard(std::move(handler), gone);
}

void HandlerLifeline::route(FakeHttpServer &server, const QString &method, const QString &path, Handler handler) const
{
    server.route(method, path, bind(std::move(handler)));
}

namespace {
std::atomic<FakeHttpServer::Scheme> g_defaultScheme{FakeHttpServer::Scheme::http};

// Puts the identity's certificate and key on a server's TLS context.
bool useIdentity(SSL_CTX &ctx, const TlsIdentity &identity)
{
    // These buffers read the PEM bytes in place without a copy, so identity must stay alive until
    // they are freed below.
    BIO *certBio = BIO_new_mem_buf(identity.certificatePem.constData(), int(identity.certificatePem.size()));
    BIO *keyBio = BIO_new_mem_buf(identity.keyPem.constData(), int(identity.keyPem.size()));
    X509 *cert = PEM_read_bio_X509(certBio, nullptr, nullptr, nullptr);
    EVP_PKEY *key = PEM_read_bio_PrivateKey(keyBio, nullptr, nullptr, nullptr);
    const bool ok = cert && key && SSL_CTX_use_certificate(&ctx, cert) == 1 && SSL_CTX_use_PrivateKey(&ctx, key) == 1;
    // The context took its own references to the certificate and key, so these are released on
    // success and failure alike; the free functions accept null.
    X509_free(cert);
    EVP_PKEY_free(key);
    BIO_free(certBio);
    BIO_free(keyBio);
    return ok;
}
}  // namespace

// State shared by the owner's thread, the listener thread and the workers. The waiting side has a
// mutex of its own, so a worker can sleep in waitFor() while routes and log stay usable.
struct FakeHttpServer::Private
{
    std::optional<TlsIdentity> tls;           // set: the server speaks https
    std::unique_ptr<httplib::Server> server;  // null while stopped
    std::thread thread;
    int port = 0;
    int reservation = -1;  // bound, never listening: keeps the port ours while stopped

    mutable QMutex mutex;  // guards everything below
    QList<QPair<QPair<QString, QString>, Handler>> routes;
    Handler fallback;
    std::function<std::optional<FakeResponse>(const RecordedRequest &)> override;
    QHash<QString, int> statusForPath;
    QHash<QString, QPair<std::shared_ptr<AnswerGate>, int>> holds;  // path -> gate, answers left to hold
    QList<RecordedRequest> log;

    std::mutex stopMutex;
    std::condition_variable stopCv;
    std::atomic_bool stopping{false};
    // Set first when stopping: no handler, hook or fallback is called after it.
    std::atomic_bool refusing{false};

    RecordedRequest record(const httplib::Request &req) const;
    FakeResponse answer(const RecordedRequest &rec);
    void handle(const httplib::Request &req, httplib::Response &res);
    bool waitFor(int ms);
    bool start();
    void reservePort();
    void releasePort();
    void cutConnections() const;
    int connectionTo(int remotePort) const;
};

// Copies the request into Qt types. The query is parsed from the raw target, which keeps the order
// of the pairs and any repeated keys.
RecordedRequest FakeHttpServer::Private::record(const httplib::Request &req) const
{
    RecordedRequest rec;
    rec.method = QString::fromStdString(req.method);
    rec.path = QString::fromStdString(req.path);
    const std::string &target = req.target;
    const auto q = target.find('?');
    if (q != std::string::npos) {
        const QByteArray query = QByteArray::fromStdString(target.substr(q + 1));
        // Splitting comes before decoding, so an encoded "%26" or "%3D" stays part of its key or
        // value.
        for (const QByteArray &pair : query.split('&')) {
            if (pair.isEmpty())
                continue;
            // Only the first "=" separates: "a=b=c" gives "a" and "b=c", while "flag" gives an
            // empty value.
            const int eq = pair.indexOf('=');
            QByteArray k = eq < 0 ? pair : pair.left(eq);
            QByteArray v = eq < 0 ? QByteArray() : pair.mid(eq + 1);
            // Plus signs become spaces before percent-decoding, so "a+b%2Bc" reads "a b+c";
            // afterwards, the decoded plus would be lost too.
            k.replace('+', ' ');
            v.replace('+', ' ');
            rec.query.append({QString::fromUtf8(QByteArray::fromPercentEncoding(k)),
                              QString::fromUtf8(QByteArray::fromPercentEncoding(v))});
        }
    }
    for (const auto &[name, value] : req.headers)
        rec.headers.append({QByteArray::fromStdString(name).toLower(), QByteArray::fromStdString(value)});
    rec.body = QByteArray::fromStdString(req.body);
    for (const auto &[name, file] : req.files)
        rec.parts.append({QString::fromStdString(file.name), QString::fromStdString(file.filename),
                          QString::fromStdString(file.content_type), QByteArray::fromStdString(file.content)});
    rec.remoteAddress = QString::fromStdString(req.remote_addr);
    return rec;
}

// Chooses the answer in a fixed order: the override hook, a forced status, the first matching
// route, the fallback, then 404. The callables are copied under the lock and called outside it, so
// they may themselves read the log or change routes without a deadlock.
FakeResponse FakeHttpServer::Private::answer(const RecordedRequest &rec)
{
    std::function<std::optional<FakeResponse>(const RecordedRequest &)> hook;
    Handler handler;
    int forced = 0;
    {
        QMutexLocker lock(&mutex);
        hook = override;
        forced = statusForPath.value(rec.path);
        for (const auto &r : std::as_const(routes)) {
            const QString &method = r.first.first;
            const QString &path = r.first.second;
            const bool methodOk = method == QLatin1String("*") || method.compare(rec.method, Qt::CaseInsensitive) == 0;
            const bool pathOk =
                path.endsWith(QLatin1Char('*')) ? rec.path.startsWith(path.chopped(1)) : rec.path == path;
            if (methodOk && pathOk) {
                handler = r.second;
                break;
            }
        }
        if (!handler)
            handler = fallback;
    }
    FakeResponse refused;
    refused.status = 503;
    refused.contentType = "text/plain";
    if (refusing)
        return refused;
    if (hook) {
        if (auto r = hook(rec))
            return *r;
    }
    // A hook may have waited while the server began to stop.
    if (refusing)
        return refused;
    if (forced) {
        FakeResponse r;
        r.status = forced;
        return r;
    }
    if (handler)
        return handler(rec);
    FakeResponse r;
    r.status = 404;
    r.contentType = "text/plain";
    return r;
}

// Sleeps for ms, or without limit when negative, and returns false once the server is stopping.
// The predicate also catches a stop that came before the wait began.
bool FakeHttpServer::Private::waitFor(int ms)
{
    std::unique_lock lock(stopMutex);
    if (ms < 0)
        stopCv.wait(lock, [this] { return stopping.load(); });
    else
        stopCv.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopping.load(); });
    return !stopping;
}

void FakeHttpServer::Private::handle(const httplib::Request &req, httplib::Response &res)
{
    // Named, so a benchmark can tell the stand-in's processor time from the product's.
    thread_local const bool named = [] { return pthread_setname_np(pthread_self(), kThreadName) == 0; }();
    (void)named;
    const RecordedRequest rec = record(req);
    {
        QMutexLocker lock(&mutex);
        // Logged before the answer is chosen, so a handler finds its own request in the log and a
        // test can see a request whose answer is still held.
        log.append(rec);
    }
    FakeResponse r = answer(rec);
    {
        QMutexLocker lock(&mutex);
        // Each answer to a held path uses up one of the count, even if it brought its own gate,
        // which it keeps. With a count of 2 the third request passes freely; the response's shared
        // pointer keeps the gate alive after the entry is erased.
        auto hold = holds.find(rec.path);
        if (hold != holds.end()) {
            if (!r.gate)
                r.gate = hold->first;
            if (--hold->second <= 0)
                holds.erase(hold);
        }
    }
    // Occupies this worker until the server stops.
    if (r.hang) {
        waitFor(-1);
        res.status = 503;
        return;
    }
    if (r.delayMs > 0 && !waitFor(r.delayMs)) {
        res.status = 503;
        return;
    }
    if (r.gate && !r.gate->pass()) {
        // Looked up only when the answer really has to wait, since it walks all open descriptors.
        // From then on the gate, a stop and the client's hang-up are checked about every 20 ms.
        const int fd = connectionTo(req.remote_port);
        while (!r.gate->pass()) {
            if (!waitFor(20)) {
                res.status = 503;
                return;
            }
            // A client that went away shows as a hang-up on its socket. Unread bytes may lie before
            // the end of stream (a TLS client can send its close alert first), so ask for the
            // hang-up itself rather than peek at the next byte.
            // A client that reset the connection before we looked has no connected socket left.
            pollfd watched{fd, POLLRDHUP, 0};
            // The zero timeout makes poll() a mere look; the pause between looks is the waitFor()
            // above.
            if (fd < 0 || (::poll(&watched, 1, 0) > 0 && (watched.revents & (POLLRDHUP | POLLHUP | POLLERR)))) {
                r.gate->markAbandoned();
                res.status = 503;
                return;
            }
        }
    }
    res.status = r.status;
    // A handler that answered a range itself sends its bytes as they are: the server library would
    // otherwise cut the range again out of the part already cut (a 416 for a seek past its size).
    if (r.status == 206)
        const_cast<httplib::Request &>(req).ranges.clear();
    for (const auto &h : r.headers) res.set_header(h.first.toStdString(), h.second.toStdString());
    // From here the first body mode that applies wins: drop, hang, pieces, truncation, then the
    // plain body. This one promises one byte and fails before writing it, so the client sees the
    // connection end early.
    if (r.dropConnection) {
        res.set_content_provider(1, "application/octet-stream",
                                 [](size_t, size_t, httplib::DataSink &) { return false; });
        return;
    }
    // Zero counts too: the headers go out and no body byte follows. The full length is announced,
    // so with 10 bytes and hangAfter 4 the client gets 4 and waits for 6 more until the server
    // stops.
    if (r.hangAfter >= 0) {
        const std::string body = r.body.toStdString();
        const size_t sent = std::min(body.size(), size_t(r.hangAfter));
        // The provider runs after handle() has returned, so it holds the body by value rather than
        // a reference to a local.
        res.set_content_provider(body.size(), r.contentType.toStdString(),
                                 [this, body, sent](size_t offset, size_t, httplib::DataSink &sink) {
                                     if (offset < sent)
                                         return sink.write(body.data() + offset, sent - offset);
                                     waitFor(-1);
                                     return false;
                                 });
        return;
    }
    if (r.pieceBytes > 0) {
        // Shared, so copies of the provider do not each copy the body.
        const auto body = std::make_shared<const std::string>(r.body.toStdString());
        const size_t piece = size_t(r.pieceBytes);
        res.set_content_provider(
            body->size(), r.contentType.toStdString(),
            [this, body, piece, gap = r.pieceGapMs](size_t offset, size_t, httplib::DataSink &sink) {
                // The gap comes before every piece but the first: 10 bytes in pieces of 4 leave as
                // 4, 4 and 2, with two gaps. A stop during a gap ends the transfer.
                if (offset > 0 && !waitFor(gap))
                    return false;
                return sink.write(body->data() + offset, std::min(piece, body->size() - offset));
            });
        return;
    }
    if (r.truncateBy > 0) {
        const std::string body = r.body.toStdString();
        // Clamped to 0, as the unsigned subtraction would wrap for a body shorter than truncateBy.
        // For 10 bytes less 3, 7 are written under an announced length of 10, and the next call
        // fails at offset 7.
        const size_t sent = body.size() > size_t(r.truncateBy) ? body.size() - size_t(r.truncateBy) : 0;
        res.set_content_provider(body.size(), r.contentType.toStdString(),
                                 [body, sent](size_t offset, size_t, httplib::DataSink &sink) {
                                     if (offset >= sent)
                                         return false;
                                     sink.write(body.data() + offset, sent - offset);
                                     return true;
                                 });
        return;
    }
    res.set_content(r.body.toStdString(), r.contentType.toStdString());
}

// Serves both the first start and a restart. The stop flags are cleared before the listener
// exists, or the first requests would be refused. False means the earlier port could not be bound
// again.
bool FakeHttpServer::Private::start()
{
    {
        std::lock_guard lock(stopMutex);
        stopping = false;
    }
    refusing = false;
    if (tls)
        server = std::make_unique<httplib::SSLServer>(
            [identity = *tls](SSL_CTX &ctx) { return useIdentity(ctx, identity); });
    else
        server = std::make_unique<httplib::Server>();
    // A held, delayed or hanging answer keeps its worker for as long as it waits, so the pool has
    // to be larger than the number of such answers at one time.
    server->new_task_queue = [] { return new httplib::ThreadPool(64); };
    server->set_keep_alive_max_count(100);
    // Idle keep-alive connections hold a worker until this runs out. It also bounds the wait for a
    // new connection's first request, so it stays well above a loaded machine's event-loop stalls
    // (at 1 s, sanitizer runs saw fresh connections closed before the client had written).
    server->set_keep_alive_timeout(5);
    server->set_read_timeout(30, 0);
    server->set_write_timeout(30, 0);
    // Head and body leave in separate writes: without this each answer waits out the client's delayed ACK.
    server->set_tcp_nodelay(true);
    auto handler = [this](const httplib::Request &req, httplib::Response &res) { handle(req, res); };
    // One catch-all pattern per method: the library does no routing, answer() does it all.
    server->Get(".*", handler);
    server->Post(".*", handler);
    server->Put(".*", handler);
    server->Delete(".*", handler);
    server->Patch(".*", handler);
    server->Options(".*", handler);
    // Only the first start lets the system choose; the number is kept, so URLs already handed out
    // still hold after a restart.
    if (port == 0) {
        port = server->bind_to_any_port("127.0.0.1");
    } else {
        // Both sockets allow address reuse and the reservation never listens, so the bind succeeds
        // while the port is still held.
        const bool bound = server->bind_to_port("127.0.0.1", port);
        releasePort();
        // A second try, now that the reservation no longer holds the port.
        if (!bound && !server->bind_to_port("127.0.0.1", port)) {
            server.reset();
            return false;
        }
    }
    thread = std::thread([this] { server->listen_after_bind(); });
    // Returning only once the listener runs lets a caller connect, or stop the server, right away.
    while (!server->is_running() && thread.joinable())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));  // fixed-wait: pause between polls of the listener
    return true;
}

// Binds the port without listening: other programs are not given it, and clients that try to
// connect are refused.
void FakeHttpServer::Private::reservePort()
{
    if (reservation >= 0)
        return;
    // Close-on-exec, so a child process started meanwhile does not inherit the socket and keep the
    // port bound.
    reservation = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int yes = 1;
    ::setsockopt(reservation, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(quint16(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // If the bind fails, the socket is closed and reservation returns to -1.
    if (::bind(reservation, reinterpret_cast<const sockaddr *>(&addr), sizeof addr) != 0)
        releasePort();
}

// Harmless when nothing is reserved, so callers need not check.
void FakeHttpServer::Private::releasePort()
{
    if (reservation >= 0)
        ::close(reservation);
    reservation = -1;
}

// A server that goes away takes its connections with it: shuts down every accepted socket of this
// port (local end on the port, with a peer), so workers blocked reading a body end at once and the
// client sees the connection close mid-request.
void FakeHttpServer::Private::cutConnections() const
{
    // Each entry is a descriptor number. Sockets appear as links without a real target, which QDir
    // lists only with the System filter.
    const QStringList fds =
        QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &name : fds) {
        bool ok = false;
        const int fd = name.toInt(&ok);
        if (!ok || fd == reservation)
            continue;
        sockaddr_in local{};
        sockaddr_in peer{};
        socklen_t localLen = sizeof local;
        socklen_t peerLen = sizeof peer;
        // Non-sockets fail getsockname(). A client's end in this same process has the server's
        // port as its peer, not as its local port, so it is left alone.
        if (::getsockname(fd, reinterpret_cast<sockaddr *>(&local), &localLen) != 0 || local.sin_family != AF_INET ||
            ntohs(local.sin_port) != port || ntohl(local.sin_addr.s_addr) != INADDR_LOOPBACK)
            continue;
        // A socket without a peer, such as a listening one, is skipped here. The others are shut
        // down rather than closed, because their workers still own the descriptors and a closed
        // number could be reused under them.
        if (::getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &peerLen) != 0)
            continue;
        ::shutdown(fd, SHUT_RDWR);
    }
}

// The accepted socket of this port whose peer is the loopback client at remotePort; -1 if none.
int FakeHttpServer::Private::connectionTo(int remotePort) const
{
    const QStringList fds =
        QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &name : fds) {
        bool ok = false;
        const int fd = name.toInt(&ok);
        if (!ok || fd == reservation)
            continue;
        sockaddr_in local{};
        sockaddr_in peer{};
        socklen_t localLen = sizeof local;
        socklen_t peerLen = sizeof peer;
        if (::getsockname(fd, reinterpret_cast<sockaddr *>(&local), &localLen) != 0 || local.sin_family != AF_INET ||
            ntohs(local.sin_port) != port)
            continue;
        // Client and server may share this process, so both ports must match: with the server on
        // 5000 and the client on 40000, the accepted end is 5000 to 40000 and the client's own end
        // is the reverse.
        if (::getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &peerLen) != 0 || peer.sin_family != AF_INET ||
            ntohs(peer.sin_port) != remotePort)
            continue;
        return fd;
    }
    return -1;
}

// Reads the default scheme once and issues a certificate for https; a later setDefaultScheme()
// leaves this server as it is.
FakeHttpServer::FakeHttpServer()
    : FakeHttpServer(g_defaultScheme == Scheme::https ? std::optional(TestAuthority::shared().issue()) : std::nullopt)
{
}

FakeHttpServer::FakeHttpServer(std::optional<TlsIdentity> tls) : d(std::make_unique<Private>())
{
    d->tls = std::move(tls);
    d->start();
}

void FakeHttpServer::setDefaultScheme(Scheme scheme)
{
    g_defaultScheme = scheme;
}

FakeHttpServer::Scheme FakeHttpServer::defaultScheme()
{
    return g_defaultScheme;
}

FakeHttpServer::~FakeHttpServer()
{
    // stop() reserves the port for a restart, so the reservation has to be given up separately
    // afterwards.
    stop();
    d->releasePort();
}

// The order matters: refuse first, so no new handler starts, then close the listener, cut the
// clients, wake the waiters and join. Does nothing when already stopped.
void FakeHttpServer::stop()
{
    if (!d->server)
        return;
    d->refusing = true;
    d->server->stop();
    // Must follow the listener's stop: Linux refuses a second bind while another socket is
    // listening on the port.
    d->reservePort();
    // Cut first: a hanging answer woken before the cut could still reach the client.
    d->cutConnections();
    {
        // Set under the waiters' mutex, so a worker between its check and its sleep cannot miss
        // the notification.
        std::lock_guard lock(d->stopMutex);
        d->stopping = true;
    }
    d->stopCv.notify_all();
    // The listener's thread ends after its worker pool: no handler runs once it is joined.
    if (d->thread.joinable())
        d->thread.join();
    d->server.reset();
}

bool FakeHttpServer::restart()
{
    // True at once when already running. Routes, holds, forced statuses and the log live outside
    // the library's server object and so survive a stop.
    return d->server || d->start();
}

bool FakeHttpServer::isRunning() const
{
    return d->server != nullptr;
}

int FakeHttpServer::port() const
{
    return d->port;
}

QUrl FakeHttpServer::baseUrl() const
{
    return QUrl((d->tls ? QStringLiteral("https://127.0.0.1:%1") : QStringLiteral("http://127.0.0.1:%1")).arg(d->port));
}

QString FakeHttpServer::url(const QString &path) const
{
    return baseUrl().toString() + (path.startsWith(QLatin1Char('/')) ? path : QLatin1Char('/') + path);
}

void FakeHttpServer::route(const QString &method, const QString &path, Handler handler)
{
    QMutexLocker lock(&d->mutex);
    // The same method and path replace the handler in place, so the route keeps its rank in the
    // matching order; a new pair goes last.
    for (auto &r : d->routes) {
        if (r.first.first == method && r.first.second == path) {
            r.second = std::move(handler);
            return;
        }
    }
    d->routes.append({{method, path}, std::move(handler)});
}

void FakeHttpServer::setFallback(Handler handler)
{
    QMutexLocker lock(&d->mutex);
    d->fallback = std::move(handler);
}

void FakeHttpServer::setOverride(std::function<std::optional<FakeResponse>(const RecordedRequest &)> hook)
{
    QMutexLocker lock(&d->mutex);
    d->override = std::move(hook);
}

void FakeHttpServer::setStatusForPath(const QString &path, int status)
{
    QMutexLocker lock(&d->mutex);
    // Status 0 lifts the forced status, matching answer(), where a missing entry reads as 0.
    if (status)
        d->statusForPath.insert(path, status);
    else
        d->statusForPath.remove(path);
}

void FakeHttpServer::holdAnswers(const QString &path, std::shared_ptr<AnswerGate> gate, int count)
{
    QMutexLocker lock(&d->mutex);
    // A new hold replaces the earlier one for this exact path; a null gate or a count below 1
    // removes it. Requests already waiting keep the gate they have.
    if (gate && count > 0)
        d->holds.insert(path, {std::move(gate), count});
    else
        d->holds.remove(path);
}

QList<RecordedRequest> FakeHttpServer::requests() const
{
    QMutexLocker lock(&d->mutex);
    // A snapshot: requests that arrive later do not change the returned list.
    return d->log;
}

QList<RecordedRequest> FakeHttpServer::requests(const QString &path) const
{
    QMutexLocker lock(&d->mutex);
    QList<RecordedRequest> out;
    for (const auto &r : std::as_const(d->log)) {
        if (r.path == path)
            out.append(r);
    }
    return out;
}

int FakeHttpServer::requestCount(const QString &path) const
{
    return path.isEmpty() ? requests().size() : requests(path).size();
}

void FakeHttpServer::clearRequests()
{
    QMutexLocker lock(&d->mutex);
    d->log.clear();
}

// Waits until at least count requests are logged; an empty path counts them all. The log is
// checked before the deadline, so a timeout of 0 still succeeds when enough have arrived.
bool FakeHttpServer::waitForRequests(int count, const QString &path, int timeoutMs) const
{
    QDeadlineTimer deadline(timeoutMs);
    while (requestCount(path) < count) {
        if (deadline.hasExpired())
            return false;
        // Keeps this thread's events going, since a client living on it could not send its request
        // while the loop blocked.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);  // fixed-wait: pause between polls of the request log
    }
    return true;
}

}  // namespace testsupport
