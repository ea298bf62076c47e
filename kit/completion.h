#pragma once

#include <QCoreApplication>
#include <QCoroTask>
#include <QMetaObject>

#include <coroutine>
#include <memory>
#include <optional>
#include <vector>

namespace kit {

/**
 * A value delivered once to every coroutine that waits for it: the owner resolves it exactly once
 * (the first value wins, later ones are ignored), and a wait that starts after that yields the
 * value at once. Waiters are resumed through the event loop, never inside resolve(), so an owner
 * that resolves several completions in one turn (or in its destructor) runs no waiter's code in
 * between. The state is shared: a waiter still resumes after the owner and its copy are gone.
 * Single-threaded (UI loop).
 */
template <typename T>
class Completion
{
    struct State
    {
        std::optional<T> value;
        std::vector<std::coroutine_handle<>> waiters;
    };

    // A plain pointer: nothing with a destructor goes into a co_await operand (app/DEVELOPING.md).
    struct Awaiter
    {
        State *state;
        bool await_ready() const noexcept { return state->value.has_value(); }
        void await_suspend(std::coroutine_handle<> handle) { state->waiters.push_back(handle); }
        void await_resume() const noexcept {}
    };

public:
    bool isResolved() const { return m_state->value.has_value(); }

    // Answers whether this call set the value (false when it was already resolved).
    bool resolve(T value)
    {
        if (m_state->value)
            return false;
        m_state->value = std::move(value);
        std::vector<std::coroutine_handle<>> waiters;
        waiters.swap(m_state->waiters);
        for (auto handle : waiters) {
            if (auto *app = QCoreApplication::instance())
                QMetaObject::invokeMethod(
                    app, [handle] { handle.resume(); }, Qt::QueuedConnection);
            else
                handle.resume();
        }
        return true;
    }

    // Yields the value once resolved; reads nothing of this object after the call.
    QCoro::Task<T> wait() const { return waitOn(m_state); }

private:
    static QCoro::Task<T> waitOn(std::shared_ptr<State> state)
    {
        Awaiter awaiter{state.get()};
        co_await awaiter;
        // A copy: every waiter gets the value (co_return moves from what it is given).
        T value = *state->value;
        co_return value;
    }

    std::shared_ptr<State> m_state = std::make_shared<State>();
};

}  // namespace kit
