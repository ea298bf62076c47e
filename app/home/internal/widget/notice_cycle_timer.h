#pragma once

#include <QTimer>

#include <chrono>
#include <functional>

// The one-shot wait between two notices; tests replace it with one they fire by hand.
class NoticeCycleTimer
{
public:
    virtual ~NoticeCycleTimer() = default;
    virtual void start(std::chrono::milliseconds interval, std::function<void()> onTimeout) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
};

// The event loop's own timer.
class QtNoticeCycleTimer : public NoticeCycleTimer
{
public:
    QtNoticeCycleTimer() { m_timer.setSingleShot(true); }
    void start(std::chrono::milliseconds interval, std::function<void()> onTimeout) override
    {
        m_timer.disconnect();
        QObject::connect(&m_timer, &QTimer::timeout, std::move(onTimeout));
        m_timer.start(interval);
    }
    void stop() override { m_timer.stop(); }
    bool isActive() const override { return m_timer.isActive(); }

private:
    QTimer m_timer;
};
