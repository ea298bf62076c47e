#pragma once

#include <QTimer>

#include <chrono>
#include <functional>

// A periodic timer; tests put in one they fire by hand, so no test waits for real seconds.
class PollTimer
{
public:
    virtual ~PollTimer() = default;
    // Restarts: a running period is dropped and the first tick comes one interval from now.
    virtual void start(std::chrono::milliseconds interval, std::function<void()> onTick) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
};

// The event loop's own timer.
class QtPollTimer : public PollTimer
{
public:
    void start(std::chrono::milliseconds interval, std::function<void()> onTick) override
    {
        m_timer.disconnect();
        QObject::connect(&m_timer, &QTimer::timeout, std::move(onTick));
        m_timer.start(interval);
    }
    void stop() override { m_timer.stop(); }
    bool isActive() const override { return m_timer.isActive(); }

private:
    QTimer m_timer;
};
