#pragma once

#include <cerrno>

#include <pthread.h>
#include <signal.h>
#include <time.h>

namespace platform {

/**
 * Keeps a write to a connection the peer has closed from ending the process. Such a write raises
 * SIGPIPE, whose default ends the host app, and calls like sendfile, or a library's own writes,
 * have no flag against it. While the guard lives SIGPIPE is blocked on the calling thread, so the
 * write fails with EPIPE instead; a SIGPIPE the write left pending is taken before the thread's
 * mask is put back, so nothing is delivered later. A SIGPIPE already pending when the guard was
 * made is someone else's and stays; a thread that blocked SIGPIPE itself keeps it as it was. The
 * process's disposition is never touched, and errno is kept as the guarded call left it.
 */
class PipeSignalGuard
{
public:
    PipeSignalGuard()
    {
        sigemptyset(&m_pipe);
        sigaddset(&m_pipe, SIGPIPE);
        sigset_t old;
        m_blocked = pthread_sigmask(SIG_BLOCK, &m_pipe, &old) == 0 && !sigismember(&old, SIGPIPE);
        if (!m_blocked)
            return;
        sigset_t pending;
        m_pendingBefore = sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE);
    }

    ~PipeSignalGuard()
    {
        if (!m_blocked)
            return;
        const int saved = errno;
        sigset_t pending;
        if (!m_pendingBefore && sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE)) {
            const timespec now{0, 0};
            while (sigtimedwait(&m_pipe, nullptr, &now) < 0 && errno == EINTR) {
            }
        }
        pthread_sigmask(SIG_UNBLOCK, &m_pipe, nullptr);
        errno = saved;
    }

    PipeSignalGuard(const PipeSignalGuard &) = delete;
    PipeSignalGuard &operator=(const PipeSignalGuard &) = delete;

private:
    sigset_t m_pipe;
    bool m_blocked = false;        // this guard blocked SIGPIPE and unblocks it
    bool m_pendingBefore = false;  // a SIGPIPE was pending before the guarded call
};

}  // namespace platform
