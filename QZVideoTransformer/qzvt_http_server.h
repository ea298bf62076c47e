#pragma once

#include <QString>

#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace httplib {
class Request;
class Response;
class Server;
}  // namespace httplib

class QZVTDataProviderManager;
struct QZVTDataRequest;

class QZVTRequestUtils
{
public:
    // The data request of a proxy address's target ("/video.mkv?url=..."); nothing without a
    // decodable "url". The range is left for the caller.
    static std::optional<QZVTDataRequest> buildDataRequestWithTarget(const QString &target);
};

/**
 * The proxy's HTTP server: listens on 127.0.0.1 only (nothing reaches it from the network, and it
 * announces nothing), answers every method and path from the segment cache and the sources, and
 * streams bodies from a pool of 64 threads so that slow players do not starve each other.
 *
 * Ranges are checked here rather than by the server library: a single byte range (first-last,
 * first-, -suffix) is answered 206 with "Content-Range", one that lies outside the resource 416,
 * none (or several, or a malformed field) 200 with the whole resource. A source that fails before
 * the header is sent gives 502; one that fails later closes the connection.
 *
 * start(), stop() and the state queries are for one controlling thread (the UI thread).
 */
class QZVTHttpServer
{
public:
    explicit QZVTHttpServer(QZVTDataProviderManager &manager, int port);
    ~QZVTHttpServer();

    // Binds and serves; false (server stopped) when the port cannot be had.
    bool start();
    // Closes the listening socket and every open connection.
    void stop();
    bool isRunning() const;
    // The bound port while running, else the configured one.
    int port() const;

    void onDidEnterBackground();
    void onWillEnterForeground();

private:
    void handle(const httplib::Request &request, httplib::Response &response);

    QZVTDataProviderManager &m_manager;
    const int m_port;
    int m_boundPort = 0;
    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
};
