/*
 * Runs each piece of work on its own thread and joins it later. A thread's last act is to set its
 * done flag under the mutex, so the next spawn can join it with hardly any wait.
 */
#include "QZVideoTransformer/qzvt_workers.h"

#include <pthread.h>
#include <signal.h>

QZVTWorkers::~QZVTWorkers()
{
    std::list<Worker> workers;
    {
        // Joining under the mutex would deadlock, as running threads need it to set done. The swap
        // leaves the list nodes where they are, so the slot pointers held by those threads stay
        // valid.
        std::lock_guard lock(m_mutex);
        workers.swap(m_workers);
    }
    for (Worker &w : workers) w.thread.join();
}

void QZVTWorkers::spawn(std::function<void()> work)
{
    std::list<Worker> finished;
    std::lock_guard lock(m_mutex);
    for (auto it = m_workers.begin(); it != m_workers.end();) {
        if (it->done)
            finished.splice(finished.end(), m_workers, it++);
        else
            ++it;
    }
    m_workers.emplace_back();
    Worker *slot = &m_workers.back();
    slot->thread = std::thread([this, slot, work = std::move(work)] {
        blockPipeSignal();
        work();
        std::lock_guard lock(m_mutex);
        slot->done = true;
    });
    for (Worker &w : finished) w.thread.join();
}

void QZVTWorkers::blockPipeSignal()
{
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
}
