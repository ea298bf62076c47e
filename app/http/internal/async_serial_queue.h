#pragma once

#include <QCoreApplication>
#include <QMetaObject>

#include <coroutine>
#include <deque>
#include <memory>

/**
 * Lets coroutines take turns: one holds the turn, the others wait in arrival order. Releasing the
 * turn resumes the next waiter through the event loop, never inside the releasing code.
 * Single-threaded (UI loop).
 */
class AsyncSerialQueue
{
    struct State
    {
        bool busy = false;
        std::deque<std::coroutine_handle<>> waiters;
    };

public:
    // Releases the turn when destroyed.
    class Turn
    {
    public:
        explicit Turn(std::shared_ptr<State> state) : m_state(std::move(state)) {}
        Turn(Turn &&other) noexcept = default;
        Turn &operator=(Turn &&) = delete;
        ~Turn() { release(); }

        void release()
        {
            if (!m_state)
                return;
            auto state = std::move(m_state);
            if (state->waiters.empty()) {
                state->busy = false;
                return;
            }
            auto next = state->waiters.front();
            state->waiters.pop_front();
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [next] { next.resume(); }, Qt::QueuedConnection);
        }

    private:
        std::shared_ptr<State> m_state;
    };

    class Awaiter
    {
    public:
        explicit Awaiter(std::shared_ptr<State> state) : m_state(std::move(state)) {}
        bool await_ready()
        {
            if (m_state->busy)
                return false;
            m_state->busy = true;
            return true;
        }
        void await_suspend(std::coroutine_handle<> handle) { m_state->waiters.push_back(handle); }
        // A waiter is resumed already holding the turn: release() hands it over without freeing it.
        Turn await_resume() { return Turn(m_state); }

    private:
        std::shared_ptr<State> m_state;
    };

    Awaiter acquire() { return Awaiter(m_state); }
    bool isBusy() const { return m_state->busy; }
    int waiting() const { return int(m_state->waiters.size()); }

private:
    std::shared_ptr<State> m_state = std::make_shared<State>();
};
