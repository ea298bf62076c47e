#pragma once

#include <functional>
#include <list>
#include <mutex>
#include <thread>

/**
 * The threads the proxy starts for downloads. Every thread is joined: finished ones when the next
 * one starts, the rest when the group is destroyed, so nothing outlives the proxy.
 */
class QZVTWorkers
{
public:
    QZVTWorkers() = default;
    ~QZVTWorkers();
    QZVTWorkers(const QZVTWorkers &) = delete;
    QZVTWorkers &operator=(const QZVTWorkers &) = delete;

    void spawn(std::function<void()> work);

    // For a thread of the proxy, first thing: a write to a peer that hung up raises SIGPIPE, whose
    // default ends the host app, and sendfile has no flag against it. Blocked here, it stays pending
    // on this thread and the write fails with EPIPE; the process's disposition stays the host's.
    static void blockPipeSignal();

private:
    struct Worker
    {
        std::thread thread;
        bool done = false;  // guarded by the group's mutex
    };
    std::mutex m_mutex;
    std::list<Worker> m_workers;  // guarded by m_mutex
};
