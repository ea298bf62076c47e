/*
 * Streams a range from the network to one reader through memory, without touching the segment
 * cache. The constructor starts a worker that runs the client, whose callbacks append to a buffer
 * shared with the reader. One mutex and one condition variable serve both directions: the reader
 * waits for bytes, and the download waits while too many are unread. Closing wakes both sides and
 * then closes the client.
 */
#include "QZVideoTransformer/qzvt_direct_data_source.h"

#include "QZVideoTransformer/qzvt_remote_client.h"
#include "QZVideoTransformer/qzvt_workers.h"

#include <condition_variable>
#include <cstring>
#include <mutex>

namespace {
// Limits the unread bytes held for a slow reader. A chunk is appended whole once the unread count
// is below this, so the buffer can exceed it by up to one chunk.
constexpr qsizetype kMaxBuffered = 4 * 1024 * 1024;
}

// Shared by the source and its download thread, so either may go first.
struct QZVTDirectDataSource::Pipe : QZVTRemoteClientDelegate
{
    std::mutex mutex;
    std::condition_variable changed;
    QByteArray buffered;     // guarded by mutex; bytes from `consumed` on are unread
    qsizetype consumed = 0;  // guarded by mutex
    bool responded = false;  // guarded by mutex
    bool ended = false;      // guarded by mutex
    bool closed = false;     // guarded by mutex
    QZVTError error;         // guarded by mutex
    std::unique_ptr<QZVTRemoteClient> client;

    void clientDidReceivedResponse() override
    {
        {
            std::lock_guard lock(mutex);
            responded = true;
        }
        changed.notify_all();
    }

    bool clientDidReceivedData(const char *data, qint64 length) override
    {
        std::unique_lock lock(mutex);
        // Blocking in the callback holds the download back until the reader catches up or the
        // source is closed.
        changed.wait(lock, [&] { return closed || buffered.size() - consumed < kMaxBuffered; });
        if (closed)
            return false;
        if (consumed > 0) {
            // Read bytes are dropped here, once per arriving chunk, so a run of small reads does
            // not shift the buffer each time.
            buffered.remove(0, consumed);
            consumed = 0;
        }
        buffered.append(data, length);
        responded = true;
        lock.unlock();
        changed.notify_all();
        return true;
    }
};

QZVTDirectDataSource::QZVTDirectDataSource(const QString &url, QZVTDataRange range, QZVTWorkers &workers)
    : QZVTDataSource(range), m_pipe(std::make_shared<Pipe>())
{
    // Set before the worker starts and not replaced afterwards, which is why close() can use it
    // without the mutex.
    m_pipe->client = QZVTRemoteClient::clientWithUrl(url, range);
    QZVTLogger::logWithFormatString(
        QStringLiteral("Provider generate datasource :direct %1-%2").arg(range.start).arg(range.end));
    // The worker captures the pipe and not the source, so the source may be destroyed while the
    // download is still winding down.
    workers.spawn([pipe = m_pipe] {
        const QZVTError error = pipe->client->start(*pipe);
        {
            std::lock_guard lock(pipe->mutex);
            pipe->ended = true;
            pipe->error = error;
        }
        pipe->changed.notify_all();
    });
}

QZVTDirectDataSource::~QZVTDirectDataSource()
{
    close();
}

bool QZVTDirectDataSource::prepare(QZVTError *error)
{
    std::unique_lock lock(m_pipe->mutex);
    m_pipe->changed.wait(lock, [&] { return m_pipe->closed || m_pipe->responded || m_pipe->ended; });
    // The response counts even if the download has already ended: a short body may arrive
    // completely before this call, and its bytes are still in the buffer.
    if (m_pipe->responded && !m_pipe->closed)
        return true;
    *error = m_pipe->error ? m_pipe->error
                           : QZVTErrorUtils::errorWithCode(QZVTErrorUtils::HttpResponse,
                                                           QStringLiteral("http response error :cancelled"));
    return false;
}

qint64 QZVTDirectDataSource::read(char *buffer, qint64 max, QZVTError *error)
{
    if (m_position > m_range.end)
        return 0;
    std::unique_lock lock(m_pipe->mutex);
    Pipe &pipe = *m_pipe;
    // Buffered bytes satisfy the wait and are handed out before any end or error is reported, so a
    // failed download still delivers what arrived.
    pipe.changed.wait(lock, [&] { return pipe.closed || pipe.ended || pipe.buffered.size() > pipe.consumed; });
    const qint64 available = pipe.buffered.size() - pipe.consumed;
    // The range is not complete at this point, so even a download that ended without an error is
    // reported as a failure, not as 0.
    if (available == 0) {
        if (pipe.closed)
            *error = QZVTErrorUtils::errorWithCode(QZVTErrorUtils::FileRead, QStringLiteral("closed"));
        else
            *error = pipe.error
                         ? pipe.error
                         : QZVTErrorUtils::errorWithCode(QZVTErrorUtils::HttpResponse,
                                                         QStringLiteral("http response error :body ended early"));
        return -1;
    }
    const qint64 n = qMin(qMin(max, available), m_range.end - m_position + 1);
    std::memcpy(buffer, pipe.buffered.constData() + pipe.consumed, size_t(n));
    pipe.consumed += n;
    lock.unlock();
    // The download may be waiting for room in the buffer, and this read has just made some.
    pipe.changed.notify_all();
    m_position += n;
    return n;
}

void QZVTDirectDataSource::close()
{
    {
        std::lock_guard lock(m_pipe->mutex);
        // The destructor calls close() again, so a second call must do nothing.
        if (m_pipe->closed)
            return;
        m_pipe->closed = true;
    }
    m_pipe->changed.notify_all();
    // Called after the mutex is released, because the client's callbacks take the same mutex.
    m_pipe->client->close();
}
