/*
 * Blocks a test while still running its event loop, until a condition, the queued calls, a server
 * exchange or a timer is done. The queued-call barrier is the base: the network barrier runs it
 * before and after its request, and the timer barrier runs it last. A barrier that times out there
 * only logs a warning, whereas the polling wait and the network barrier return their outcome.
 */
#include "tests/support/event_barrier.h"

#include "tests/support/fake_http_server.h"
#include "tests/support/test_authority.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMetaObject>
#include <QObject>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTest>
#include <QTimer>

#include <memory>

namespace testsupport {

namespace {
constexpr int kEventBarrierLimitMs = 20000;
}

bool waitUntil(const std::function<bool()> &condition, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    // Without this timer, WaitForMoreEvents could block past the deadline when no event arrives.
    QTimer tick;
    tick.start(10);
    while (!condition()) {
        if (deadline.hasExpired())
            return condition();
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        // processEvents does not itself carry out deleteLater, so a condition waiting for an
        // object's destruction needs this.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

void settleEvents(int rounds)
{
    for (int i = 0; i < rounds; ++i) {
        bool ran = false;
        // Destroyed each round, so a call still pending after a timeout is dropped before it can
        // write to the dead flag.
        QObject context;
        QMetaObject::invokeMethod(
            &context, [&ran] { ran = true; }, Qt::QueuedConnection);
        if (!QTest::qWaitFor([&ran] { return ran; }, kEventBarrierLimitMs))
            qWarning("settleEvents: a queued call did not come through");
    }
}

bool roundTrip(const FakeHttpServer &server)
{
    settleEvents();
    // One request on a connection of its own, answered once the server closes it; over https the
    // server's certificate is checked against the suites' throw-away authority.
    QSslSocket socket;
    const QUrl url = server.baseUrl();
    const QByteArray request = "GET " + kBarrierPath.toLatin1() + " HTTP/1.1\r\nHost: " + url.authority().toLatin1() +
                               "\r\nConnection: close\r\n\r\n";
    if (url.scheme() == QLatin1String("https")) {
        QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
        conf.setCaCertificates({TestAuthority::shared().certificate()});
        socket.setSslConfiguration(conf);
        socket.connectToHostEncrypted(url.host(), quint16(url.port()));
    } else {
        socket.connectToHost(url.host(), quint16(url.port()));
    }
    // Qt buffers this until the connection, or the TLS handshake, is complete.
    socket.write(request);
    QByteArray answer;
    const bool answered = QTest::qWaitFor(
        [&socket, &answer] {
            answer += socket.readAll();
            return socket.state() == QAbstractSocket::UnconnectedState;
        },
        kEventBarrierLimitMs);
    answer += socket.readAll();
    settleEvents();
    // A refused connection also ends unconnected, so only a status line proves the server
    // answered.
    return answered && answer.startsWith("HTTP/1.");
}

void afterTimersOf(int intervalMs)
{
    // Coarse timers may fire up to 5 % late; a precise one past that is ordered after them.
    const int barrierMs = intervalMs + intervalMs / 10 + 5;
    // For 200 ms the barrier is 200 + 20 + 5 = 225 ms, past the 210 ms a coarse timer may take.
    bool fired = false;
    QObject context;
    QTimer::singleShot(barrierMs, Qt::PreciseTimer, &context, [&fired] { fired = true; });
    if (!QTest::qWaitFor([&fired] { return fired; }, barrierMs + kEventBarrierLimitMs))
        qWarning("afterTimersOf: the barrier timer did not fire");
    settleEvents();
}

}  // namespace testsupport
