#include "tests/support/event_barrier.h"

#include "tests/support/fake_http_server.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMetaObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>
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
    QTimer tick;
    tick.start(10);
    while (!condition()) {
        if (deadline.hasExpired())
            return condition();
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

void settleEvents(int rounds)
{
    for (int i = 0; i < rounds; ++i) {
        bool ran = false;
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
    QNetworkAccessManager manager;
    std::unique_ptr<QNetworkReply> reply(manager.get(QNetworkRequest(QUrl(server.url(kBarrierPath)))));
    const bool answered = QTest::qWaitFor([&reply] { return reply->isFinished(); }, kEventBarrierLimitMs);
    settleEvents();
    return answered;
}

void afterTimersOf(int intervalMs)
{
    // Coarse timers may fire up to 5 % late; a precise one past that is ordered after them.
    const int barrierMs = intervalMs + intervalMs / 10 + 5;
    bool fired = false;
    QObject context;
    QTimer::singleShot(barrierMs, Qt::PreciseTimer, &context, [&fired] { fired = true; });
    if (!QTest::qWaitFor([&fired] { return fired; }, barrierMs + kEventBarrierLimitMs))
        qWarning("afterTimersOf: the barrier timer did not fire");
    settleEvents();
}

}  // namespace testsupport
