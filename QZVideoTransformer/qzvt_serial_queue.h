#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

/**
 * One worker thread that runs tasks one at a time in the order they were added. Built on the
 * standard library so that sanitizers see every hand-over between threads.
 */
class QZVTSerialQueue
{
public:
    QZVTSerialQueue();
    // Runs what is queued, then stops the thread.
    ~QZVTSerialQueue();
    QZVTSerialQueue(const QZVTSerialQueue &) = delete;
    QZVTSerialQueue &operator=(const QZVTSerialQueue &) = delete;

    void async(std::function<void()> task);
    // Returns once every task added before the call has run.
    void sync();

private:
    void run();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_tasks;  // guarded by m_mutex
    bool m_stopping = false;                    // guarded by m_mutex
    std::thread m_thread;
};
