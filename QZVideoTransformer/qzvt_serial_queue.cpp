/*
 * Runs queued tasks on one thread: callers append under the mutex, and the thread takes a task off
 * the queue before running it unlocked, so a task may itself call async.
 */
#include "QZVideoTransformer/qzvt_serial_queue.h"

#include <future>

QZVTSerialQueue::QZVTSerialQueue() : m_thread([this] { run(); }) {}

QZVTSerialQueue::~QZVTSerialQueue()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void QZVTSerialQueue::async(std::function<void()> task)
{
    {
        std::lock_guard lock(m_mutex);
        m_tasks.push_back(std::move(task));
    }
    m_wake.notify_one();
}

void QZVTSerialQueue::sync()
{
    std::promise<void> done;
    // Must not be called from a task of this queue, where the wait would block the very thread
    // that has to run the marker.
    async([&done] { done.set_value(); });
    done.get_future().wait();
}

void QZVTSerialQueue::run()
{
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_tasks.empty(); });
            if (m_tasks.empty())
                return;
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
        }
        task();
    }
}
