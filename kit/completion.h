#pragma once

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QCoroTask>
#include <QMetaObject>
#include <QPointer>
#include <QThread>

#include <coroutine>
#include <memory>
#include <optional>
#include <vector>

namespace kit {

namespace detail {
// Coroutines waiting for the UI thread's event loop to turn again. Resumed when the loop's
// dispatcher says it wakes or is about to wait, so putting one here writes nothing to the loop's
// wake-up descriptor and costs no extra turn, unlike a posted call.
struct NextTurn
{
    std::vector<std::coroutine_handle<>> pending;
    QPointer<QAbstractEventDispatcher> watched;
};

inline NextTurn &nextTurn()
{
    static NextTurn turn;
    return turn;
}

inline void resumeNextTurn()
{
    NextTurn &turn = nextTurn();
    // Ones added while resuming go too: the loop may be about to wait.
    while (!turn.pending.empty()) {
        std::vector<std::coroutine_handle<>> now;
        now.swap(turn.pending);
        for (auto handle : now) handle.resume();
    }
}

// False when there is no UI-thread dispatcher to wait for (the caller posts instead).
inline bool resumeAtNextTurn(std::coroutine_handle<> handle)
{
    auto *app = QCoreApplication::instance();
    auto *dispatcher = QAbstractEventDispatcher::instance();
    if (!app || !dispatcher || QThread::currentThread() != app->thread())
        return false;
    NextTurn &turn = nextTurn();
    if (turn.watched != dispatcher) {
        turn.watched = dispatcher;
        QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, dispatcher, &resumeNextTurn);
        QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, dispatcher, &resumeNextTurn);
    }
    turn.pending.push_back(handle);
    return true;
}
}  // namespace detail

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
    // posted: each waiter is resumed by a call posted to the event loop. nextTurn: waiters are
    // resumed as soon as the loop turns again, before the events it then handles, without waking
    // it (for a completion resolved inside an event the loop is handling, such as an answer read
    // off a socket; UI thread only, posted elsewhere).
    enum class Resume { posted, nextTurn };

    explicit Completion(Resume resume = Resume::posted) : m_resume(resume) {}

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
            if (m_resume == Resume::nextTurn && detail::resumeAtNextTurn(handle))
                continue;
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
    Resume m_resume;
};

}  // namespace kit
