#pragma once

#include "tests/support/test_authority.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace testsupport {

class FakeHttpServer;

struct MultipartPart
{
    QString name;
    QString filename;
    QString contentType;
    QByteArray content;
};

// One request as the server saw it.
struct RecordedRequest
{
    QString method;
    QString path;
    QList<QPair<QString, QString>> query;          // in the order sent, percent-decoded
    QList<QPair<QByteArray, QByteArray>> headers;  // names lower-cased
    QByteArray body;
    QList<MultipartPart> parts;
    QString remoteAddress;

    QByteArray header(const QByteArray &name) const;
    QString queryValue(const QString &key) const;
};

// Holds answers back until the test opens it, so "the answer comes after X" needs no real delay.
// A client that closes its connection while its answer is held is seen: the gate then reports it
// abandoned, so a test can wait for a request being cancelled instead of for time to pass.
class AnswerGate
{
public:
    void open();
    bool isOpen() const;
    // Lets n of the answers held here go (the first to look), the rest stay held.
    void release(int n = 1);
    // True when the gate is open or a released answer was taken; for the server.
    bool pass();
    // True once a client gave up on an answer held here (the server stops holding it then).
    bool wasAbandoned() const;
    void markAbandoned();

private:
    std::atomic_bool m_open{false};
    std::atomic_int m_released{0};
    std::atomic_bool m_abandoned{false};
};

// What to answer; the fault knobs cover slow, dropped and cut-short answers.
struct FakeResponse
{
    int status = 200;
    QByteArray body;
    QByteArray contentType = "application/json; charset=utf-8";
    QList<QPair<QByteArray, QByteArray>> headers;
    int delayMs = 0;              // wait before answering
    bool hang = false;            // never answer (until the server stops)
    bool dropConnection = false;  // close the connection without a body
    int truncateBy = 0;           // announce the full length, send this many bytes fewer, then close
    qint64 hangAfter = -1;        // announce the full length, send this many bytes, then hang (until the server stops)
    std::shared_ptr<AnswerGate> gate;  // answer only once this is open (or fail when the server stops)
    // A slow peer that keeps sending: the body goes in pieces of this many bytes, pieceGapMs apart.
    qint64 pieceBytes = 0;
    int pieceGapMs = 0;

    static FakeResponse json(const QByteArray &body, int status = 200);
    // {"code": code, "msg": msg, "data": data} with data given as JSON text.
    static FakeResponse envelope(int code, const QByteArray &dataJson = "null", const QString &msg = {});
};

using Handler = std::function<FakeResponse(const RecordedRequest &)>;

/**
 * Ties handlers to the object whose state they read, so that object can go while the server that
 * holds its handlers still runs. A handler wrapped by bind() or guard() runs only while the lifeline
 * is open; close() refuses every later call and returns once no call is running. An object that
 * puts handlers on a server it does not own closes its lifeline first thing in its destructor.
 * Thread-safe.
 */
class HandlerLifeline
{
public:
    HandlerLifeline() = default;
    ~HandlerLifeline() { close(); }
    HandlerLifeline(const HandlerLifeline &) = delete;
    HandlerLifeline &operator=(const HandlerLifeline &) = delete;

    // Refuses further calls and waits until none runs. Never call it from a wrapped handler.
    void close();

    // The handler while open; once closed, an empty 503 without calling it.
    Handler bind(Handler handler) const;
    // server.route() with the handler bound to this lifeline.
    void route(FakeHttpServer &server, const QString &method, const QString &path, Handler handler) const;
    // The function while open; once closed, whenClosed without calling it.
    template <typename Result, typename F>
    auto guard(F function, Result whenClosed) const
    {
        return [state = m_state, function = std::move(function), whenClosed](auto &&...args) -> Result {
            const Entry entry(state);
            if (!entry.entered)
                return whenClosed;
            return function(std::forward<decltype(args)>(args)...);
        };
    }

private:
    struct State
    {
        std::mutex mutex;
        std::condition_variable idle;
        int running = 0;
        bool closed = false;
    };
    struct Entry
    {
        explicit Entry(std::shared_ptr<State> s);
        ~Entry();
        std::shared_ptr<State> state;
        bool entered = false;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

/**
 * An HTTP server on 127.0.0.1 at an ephemeral port, run on its own threads, that answers from
 * handlers scripted per method and path and records every request for assertions. It speaks
 * https when given a TLS identity; the default-made server follows defaultScheme(), https with a
 * leaf of TestAuthority::shared().
 * Handlers run on server threads; they must only touch state guarded by the caller or the server.
 */
class FakeHttpServer
{
public:
    enum class Scheme { http, https };
    // The name of the threads that answer requests: what the peer's processor time is counted by.
    static constexpr const char *kThreadName = "fake-server";

    FakeHttpServer();
    explicit FakeHttpServer(std::optional<TlsIdentity> tls);
    ~FakeHttpServer();

    // The scheme of servers made from now on with no identity given (process-wide; http at first).
    static void setDefaultScheme(Scheme scheme);
    static Scheme defaultScheme();

    FakeHttpServer(const FakeHttpServer &) = delete;
    FakeHttpServer &operator=(const FakeHttpServer &) = delete;

    int port() const;
    QUrl baseUrl() const;  // http://127.0.0.1:port, or https://
    QString url(const QString &path) const;

    // method "*" matches any method; path is matched exactly, or as a prefix when it ends with '*'.
    void route(const QString &method, const QString &path, Handler handler);
    // Answer for requests no route takes (default: 404 with an empty body).
    void setFallback(Handler handler);
    // Inspects every request first; an answer returned here wins over the routes.
    void setOverride(std::function<std::optional<FakeResponse>(const RecordedRequest &)> hook);
    // Forces a status (empty body) for one path; 0 removes it.
    void setStatusForPath(const QString &path, int status);
    // The next count answers to path, whatever gives them, wait behind the gate.
    void holdAnswers(const QString &path, std::shared_ptr<AnswerGate> gate, int count = 1);

    QList<RecordedRequest> requests() const;
    QList<RecordedRequest> requests(const QString &path) const;
    int requestCount(const QString &path = {}) const;
    void clearRequests();
    // Spins the event loop until count requests (to path, if given) arrived or the time ran out.
    bool waitForRequests(int count, const QString &path = {}, int timeoutMs = 5000) const;

    // Stops as a server that goes away: the port refuses connections and open connections are
    // cut, even mid-request. From its first step no handler, hook or fallback starts any more, and
    // it returns once none runs, so what they read may go after it. Routes, scripts and the
    // request log stay.
    void stop();
    // Listens again on the same port after stop(); false when the port could not be bound.
    bool restart();
    bool isRunning() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// Servers made while it lives speak `scheme`; the former default comes back after.
class SchemeScope
{
public:
    explicit SchemeScope(FakeHttpServer::Scheme scheme) : m_former(FakeHttpServer::defaultScheme())
    {
        FakeHttpServer::setDefaultScheme(scheme);
    }
    ~SchemeScope() { FakeHttpServer::setDefaultScheme(m_former); }
    SchemeScope(const SchemeScope &) = delete;
    SchemeScope &operator=(const SchemeScope &) = delete;

private:
    FakeHttpServer::Scheme m_former;
};

}  // namespace testsupport
