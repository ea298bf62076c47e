#pragma once

#include <clone_data/view_model/poll_timer.h>

#include <memory>

// A poll timer the test fires by hand; the test keeps the shared state after handing the timer over.
class ManualPollTimer : public PollTimer
{
public:
    struct State
    {
        bool active = false;
        int starts = 0;
        std::chrono::milliseconds interval{0};
        std::function<void()> onTick;
        // Runs one tick when the timer runs; false when it is stopped.
        bool fire()
        {
            if (!active || !onTick)
                return false;
            onTick();
            return true;
        }
    };

    explicit ManualPollTimer(std::shared_ptr<State> state) : m_state(std::move(state)) {}
    void start(std::chrono::milliseconds interval, std::function<void()> onTick) override
    {
        m_state->active = true;
        ++m_state->starts;
        m_state->interval = interval;
        m_state->onTick = std::move(onTick);
    }
    void stop() override { m_state->active = false; }
    bool isActive() const override { return m_state->active; }

private:
    std::shared_ptr<State> m_state;
};
