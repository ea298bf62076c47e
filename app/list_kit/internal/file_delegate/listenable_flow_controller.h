#pragma once

#include <core/logger/log.h>
#include <http/request_scope.h>

#include <QCoroTask>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

// The one-shot timer of a quiet interval; tests replace it with one they drive by hand.
class FlowTimer
{
public:
    virtual ~FlowTimer() = default;
    virtual void start(std::chrono::milliseconds interval, std::function<void()> onTimeout) = 0;
    virtual void stop() = 0;
};

// The event loop's own timer.
class QtFlowTimer : public FlowTimer
{
public:
    QtFlowTimer() { m_timer.setSingleShot(true); }
    void start(std::chrono::milliseconds interval, std::function<void()> onTimeout) override
    {
        m_timer.disconnect();
        QObject::connect(&m_timer, &QTimer::timeout, std::move(onTimeout));
        m_timer.start(interval);
    }
    void stop() override { m_timer.stop(); }

private:
    QTimer m_timer;
};

/**
 * A throttle for one kind of event (T has toString()). The first event that passes the filter goes
 * downstream at once; when the handler answers true a quiet interval starts, during which later
 * events are held (only the last one is kept). When the interval ends the held event goes
 * downstream, which may open the next interval. A false answer neither clears the held event nor
 * starts an interval. cancel() stops the timer; a held event then stays unsent.
 * Single-threaded (UI loop). Log lines under "streamFlow".
 */
template <typename T>
class ListenableFlowController
{
public:
    using Handler = std::function<QCoro::Task<bool>(T)>;
    using Filter = std::function<bool(const T &)>;

    std::function<void()> onStart;
    std::function<void()> onCancel;
    std::chrono::milliseconds interval{0};
    Handler downstream;
    Filter filter;

    ListenableFlowController() : m_timer(std::make_unique<QtFlowTimer>()) {}
    ~ListenableFlowController() { *m_alive = false; }

    void setTimer(std::unique_ptr<FlowTimer> timer) { m_timer = std::move(timer); }
    bool inWindow() const { return m_inWindow; }
    const std::optional<T> &pending() const { return m_pending; }

    void startStream()
    {
        if (onStart)
            onStart();
    }

    void cancel()
    {
        if (onCancel)
            onCancel();
        m_timer->stop();
        m_inWindow = false;
    }

    // Returns at once; the event is handled on the loop.
    void onUpStream(T data)
    {
        if (!filter || !filter(data)) {
            log(QStringLiteral("skip upstream of data: ") + data.toString());
            return;
        }
        if (m_inWindow) {
            log(QStringLiteral("isTiming now stash data: ") + data.toString());
            m_pending = std::move(data);
            return;
        }
        log(QStringLiteral("trigger to downstream of data: ") + data.toString());
        m_work.start(passOn(std::move(data)));
    }

private:
    static void log(const QString &message) { Log::shared().info(QStringLiteral("streamFlow"), message); }

    QCoro::Task<> passOn(T data)
    {
        if (!downstream)
            co_return;
        std::shared_ptr<bool> alive = m_alive;
        const bool handled = co_await downstream(data);
        if (!*alive || !handled)
            co_return;
        m_pending.reset();
        restartWindow();
    }

    void restartWindow()
    {
        m_timer->stop();
        m_inWindow = true;
        std::weak_ptr<bool> alive = m_alive;
        m_timer->start(interval, [this, alive] {
            const auto guard = alive.lock();
            if (!guard || !*guard)
                return;
            m_inWindow = false;
            if (m_pending)
                m_work.start(passOn(*m_pending));
        });
    }

    std::unique_ptr<FlowTimer> m_timer;
    std::optional<T> m_pending;
    bool m_inWindow = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    RequestScope m_work;
};
