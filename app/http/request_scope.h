#pragma once

#include "http/cancel_token.h"

#include <QCoroTask>

#include <memory>
#include <type_traits>
#include <utility>

/**
 * The work one owner (a page, a dialog, a view model, a manager) has under way. Each request is
 * sent with token(), and each task is started through start(): when the scope goes with its owner
 * it cancels the token, so the requests end, and no continuation of a task it started runs after
 * that. A chain of requests stops at its next step once the token is cancelled or gone. Held by
 * value, as the owner's last member so it goes first. UI thread only.
 */
class RequestScope
{
public:
    RequestScope();
    ~RequestScope();
    RequestScope(const RequestScope &) = delete;
    RequestScope &operator=(const RequestScope &) = delete;

    CancelToken *token() { return m_token; }

    // Runs the task; `then` gets its result (or nothing) only while this scope lives.
    template <typename T, typename Then>
    void start(QCoro::Task<T> task, Then then)
    {
        std::weak_ptr<const int> alive = m_alive;
        if constexpr (std::is_void_v<T>) {
            static_assert(std::is_void_v<std::invoke_result_t<Then>>, "a continuation returns nothing");
            unownedStart(task.then([alive, then = std::move(then)]() mutable {
                if (!alive.expired())
                    then();
            }));
        } else if constexpr (std::is_invocable_v<Then, T>) {
            static_assert(std::is_void_v<std::invoke_result_t<Then, T>>, "a continuation returns nothing");
            unownedStart(task.then([alive, then = std::move(then)](T value) mutable {
                if (!alive.expired())
                    then(std::move(value));
            }));
        } else {
            static_assert(std::is_void_v<std::invoke_result_t<Then>>, "a continuation returns nothing");
            unownedStart(task.then([alive, then = std::move(then)](T) mutable {
                if (!alive.expired())
                    then();
            }));
        }
    }

    // Runs the task for its effect; its result is dropped.
    template <typename T>
    void start(QCoro::Task<T> task)
    {
        start(std::move(task), [] {});
    }

private:
    // Expires in the destructor: a task that ends later finds no continuation to run.
    std::shared_ptr<const int> m_alive = std::make_shared<const int>(0);
    // Cancelled (and deleted) one event-loop turn after the scope goes: a cancel can resume the
    // owner's own coroutines at once, and they must find the owner gone, not half destroyed.
    CancelToken *m_token;
};
