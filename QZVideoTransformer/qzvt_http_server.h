#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

class QZVTDataProviderManager;
struct QZVTDataRequest;
struct QZVTHttpRequestHead;

class QZVTRequestUtils
{
public:
    // The handle of a proxy address's target ("/video.mkv?id=<handle>"): the value of its last
    // "id" parameter as written; empty when there is none.
    static QByteArray handleOfTarget(const QByteArray &target);
};

// How long the server waits for peers; a test sets them short or long.
struct QZVTHttpServerTimeouts
{
    // From a request's first byte (or the connection's opening) until its whole head arrived.
    std::chrono::milliseconds header{10000};
    // A kept-alive connection with no request.
    std::chrono::milliseconds idle{30000};
    // A player that stops reading while its buffer is full must not lose its connection at once:
    // how long an answer may wait for its client to take a byte before the connection is closed.
    std::chrono::milliseconds write{120000};
    // How long a worker waits on a client that takes no byte before it leaves the answer to the
    // waiting thread and serves others; the client then costs a socket, not a worker.
    std::chrono::milliseconds stall{2000};
};

/**
 * The proxy's HTTP/1.1 server: listens on 127.0.0.1 only (nothing reaches it from the network, and
 * it announces nothing) and answers only the handles it published while listening, asked for under
 * its own host and port, from the segment cache and the sources. A handle is 128 random bits that
 * the server maps to its source in memory, so an address carries nothing of the source (no
 * address, no token) to whoever holds the port while the server is stopped. Handles live as long
 * as the server object (the oldest 4096 kept): stop() keeps them, and start() listens on the same
 * port again, so a player resumes on the address it had. A start that cannot have that port
 * forgets them all, since their addresses now reach whoever holds it.
 *
 * One thread waits on every connection that has no complete request head yet, and on every answer
 * whose client stopped taking bytes, so a slow, idle or stalled client costs a socket, not a
 * worker: a head must arrive within the header time-out, a kept connection without a request is
 * closed after the idle time-out, and a stalled answer after the write time-out. Above 1000 such
 * connections the oldest is dropped. A complete head (at most 64 KiB) goes to one of 64 workers,
 * which answers it and hands the connection back. Only GET and HEAD are served (others 405);
 * request bodies are refused (413) without being read, and every 4xx answer closes its connection.
 *
 * Ranges are checked here: a single byte range (first-last, first-, -suffix) is answered 206 with
 * "Content-Range", one that lies outside the resource 416, none (or several, or a malformed field)
 * 200 with the whole resource. Answers carry a media or octet-stream type and "nosniff". A source
 * that fails before the header is sent gives 502; one that fails later closes the connection.
 *
 * stop() closes the listening socket and every connection at once and returns without waiting for
 * any peer. start(), stop() and the state queries are for one controlling thread (the UI thread).
 */
class QZVTHttpServer
{
public:
    QZVTHttpServer(QZVTDataProviderManager &manager, int port, QZVTHttpServerTimeouts timeouts = {});
    ~QZVTHttpServer();
    QZVTHttpServer(const QZVTHttpServer &) = delete;
    QZVTHttpServer &operator=(const QZVTHttpServer &) = delete;

    // Binds and serves; false (server stopped) when the port cannot be had.
    bool start();
    void stop();
    bool isRunning() const;
    // The bound port while running, else the configured one.
    int port() const;
    // The handle under which the server serves the source (the same one for the same source, across
    // restarts on the same port); empty while the server does not listen.
    QByteArray publish(const QString &source);

    void onDidEnterBackground();
    void onWillEnterForeground();

private:
    struct Answer;
    struct Connection;
    using Clock = std::chrono::steady_clock;
    // What a worker leaves a connection in.
    enum class Served { WaitHead, Stalled, Close };
    enum class Pushed { Done, Stalled, Failed };

    void receive();
    void work();
    // Writes the answer under way and answers the requests whose heads are buffered.
    Served serve(Connection &connection);
    // Sends what the answer holds and reads on from its provider until it is complete, the
    // client takes no byte for the stall time, or the connection fails.
    Pushed push(Connection &connection);
    // A moment's wait for the next request on a kept connection: true when its head arrived;
    // open is cleared when the peer closed.
    bool awaitNextRequest(Connection &connection, bool *open);
    // The answer to one request; null when the connection is to be closed without one.
    std::unique_ptr<Answer> answer(const QZVTHttpRequestHead &head, bool keepAlive);
    bool hostIsOurs(const QByteArray &host) const;
    void wake();
    // A listening socket on 127.0.0.1 and the port (0: any free one); -1 when it cannot be had.
    static int listenOn(int port);
    // Forgets every handle; the next ones are published under `port`.
    void forgetHandles(int port);

    QZVTDataProviderManager &m_manager;
    const int m_port;
    const QZVTHttpServerTimeouts m_timeouts;
    int m_boundPort = 0;
    // The port the published handles' addresses name; only the controlling thread writes it.
    int m_handlesPort = 0;
    int m_listenFd = -1;
    int m_wakeFd = -1;
    bool m_running = false;
    std::atomic_bool m_stopping{false};
    std::thread m_receiver;
    std::vector<std::thread> m_workers;

    // What was published, by handle. The data request (source and resource id) is worked out
    // once and kept: a player asks for one address again and again.
    struct Published
    {
        QString source;
        std::shared_ptr<const QZVTDataRequest> request;
        QString nasHost;  // the source's kind, and so its resource id, depends on it
    };
    std::mutex m_publishedMutex;
    QHash<QByteArray, Published> m_published;     // guarded by m_publishedMutex
    QHash<QString, QByteArray> m_handleOfSource;  // guarded by m_publishedMutex
    std::deque<QByteArray> m_publishOrder;        // guarded by m_publishedMutex; oldest first

    std::mutex m_mutex;
    std::condition_variable m_jobReady;
    std::deque<std::unique_ptr<Connection>> m_jobs;       // guarded by m_mutex; complete heads
    std::vector<std::unique_ptr<Connection>> m_returned;  // guarded by m_mutex; back from workers
    // Sockets a worker is answering on; shut down (never closed) by stop() to end their writes.
    std::set<int> m_busy;  // guarded by m_mutex
};
