/*
 * Downloads one byte range into a part file on a worker thread while other threads wait for
 * positions in it. start() creates the file and spawns run(), which drives the client; the
 * client's callbacks gather bytes in a memory block, writeHeld() puts them in the file, and
 * m_changed wakes the waiters. m_mutex guards the progress and the state, and m_received counts
 * only bytes already in the file. At the end run() renames the part file after its length, takes
 * the download off the resource's list and then sets the final state.
 */
#include "QZVideoTransformer/qzvt_segment_fetch.h"

#include "QZVideoTransformer/qzvt_disk.h"
#include "QZVideoTransformer/qzvt_workers.h"

#include <QFile>
#include <QSet>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace {

std::mutex s_writingMutex;
QSet<QString> s_writing;  // guarded by s_writingMutex; part files of downloads not yet renamed

// Bytes reach the file in blocks this large (or smaller at the end of the range), so a download
// costs one write per block rather than one per piece the transport hands over.
constexpr qint64 kBlock = 64 * 1024;
}  // namespace

std::shared_ptr<QZVTSegmentFetch> QZVTSegmentFetch::start(const QString &url, const QString &partPath,
                                                          SegmentPath segmentPath, QZVTDataRange range,
                                                          std::weak_ptr<QZVTDataStorage::Resource> resource,
                                                          QZVTWorkers &workers, QZVTError *error, MakeRoom makeRoom,
                                                          int *systemError)
{
    // O_EXCL makes creation fail when the part file already exists, so two downloads cannot write
    // to the same one.
    const int fd =
        QZVTDisk::current().create(QFile::encodeName(partPath), O_RDWR | O_CREAT | O_EXCL | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        // Saved first, because building the error may change errno.
        if (systemError)
            *systemError = errno;
        *error = QZVTErrorUtils::errorWithCode(QZVTErrorUtils::FileWrite, QStringLiteral("file write exception"));
        return nullptr;
    }
    {
        // Registered before the worker starts, so the removal at the end of run() cannot come
        // before the insertion.
        std::lock_guard lock(s_writingMutex);
        s_writing.insert(partPath);
    }
    std::shared_ptr<QZVTSegmentFetch> fetch(new QZVTSegmentFetch(fd, partPath, std::move(segmentPath), range.start,
                                                                 range.end, QZVTRemoteClient::clientWithUrl(url, range),
                                                                 std::move(resource), std::move(makeRoom)));
    // The lambda holds a reference, so the object and its file descriptor outlive the run even
    // when the other holders let go.
    workers.spawn([fetch] { fetch->run(); });
    return fetch;
}

QZVTSegmentFetch::QZVTSegmentFetch(int fd, QString partPath, SegmentPath segmentPath, qint64 start, qint64 end,
                                   std::unique_ptr<QZVTRemoteClient> client,
                                   std::weak_ptr<QZVTDataStorage::Resource> resource, MakeRoom makeRoom)
    : m_fd(fd)
    , m_partPath(std::move(partPath))
    , m_segmentPath(std::move(segmentPath))
    , m_start(start)
    , m_client(std::move(client))
    , m_resource(std::move(resource))
    , m_makeRoom(std::move(makeRoom))
    , m_end(end)
{
}

bool QZVTSegmentFetch::isWriting(const QString &partPath)
{
    std::lock_guard lock(s_writingMutex);
    return s_writing.contains(partPath);
}

QZVTSegmentFetch::~QZVTSegmentFetch()
{
    ::close(m_fd);
}

qint64 QZVTSegmentFetch::end() const
{
    std::lock_guard lock(m_mutex);
    return m_end;
}

qint64 QZVTSegmentFetch::receivedEnd() const
{
    std::lock_guard lock(m_mutex);
    return m_start + m_received;
}

bool QZVTSegmentFetch::isRunning() const
{
    std::lock_guard lock(m_mutex);
    return m_state == State::Running;
}

// A download that has ended or was stopped takes no new followers; the caller sees false and
// cannot revive it.
bool QZVTSegmentFetch::addFollower()
{
    std::lock_guard lock(m_mutex);
    if (m_state != State::Running)
        return false;
    ++m_followers;
    return true;
}

void QZVTSegmentFetch::removeFollower()
{
    bool stop = false;
    {
        std::lock_guard lock(m_mutex);
        if (--m_followers == 0 && m_state == State::Running) {
            // Writes happen under m_mutex, so no byte lands in the file after this.
            m_state = State::Stopped;
            stop = true;
        }
    }
    m_changed.notify_all();
    // Called after the lock is released, as the callbacks on the download thread take the same
    // mutex.
    if (stop)
        m_client->close();
}

// Shortens a running download, never lengthens it. The new end may not cut off bytes already
// taken: with start 100, 50 bytes written and 10 held, the next byte is 160, so 159 is accepted
// and 158 is refused.
bool QZVTSegmentFetch::limitEnd(qint64 newEnd)
{
    std::lock_guard lock(m_mutex);
    if (m_state != State::Running || m_start + m_received + m_heldSize > newEnd + 1 || newEnd < m_start)
        return false;
    m_end = qMin(m_end, newEnd);
    return true;
}

QZVTSegmentFetch::Wait QZVTSegmentFetch::waitFor(qint64 pos, const std::atomic_bool &cancelled, QZVTError *error)
{
    std::unique_lock lock(m_mutex);
    // With start 1000 and 500 bytes written, position 1499 is there and 1500 has to wait.
    m_changed.wait(lock, [&] { return cancelled || m_start + m_received > pos || m_state != State::Running; });
    // Checked before the cancel flag and the state, so bytes in the file stay available after a
    // cancel or a failure.
    if (m_start + m_received > pos)
        return Wait::Available;
    if (cancelled)
        return Wait::Cancelled;
    if (m_state == State::Completed)
        return Wait::Ended;
    *error = m_error;
    return Wait::Failed;
}

bool QZVTSegmentFetch::waitResponse(const std::atomic_bool &cancelled, QZVTError *error)
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [&] { return cancelled || m_responded || m_state != State::Running; });
    // An answer that has arrived counts even if the caller cancelled meanwhile; only a failed
    // download overrides it.
    if (m_responded && m_state != State::Failed)
        return true;
    *error = m_error ? m_error
                     : QZVTErrorUtils::errorWithCode(QZVTErrorUtils::HttpResponse,
                                                     QStringLiteral("http response error :cancelled"));
    return false;
}

void QZVTSegmentFetch::wake()
{
    // Taking the lock orders the caller's flag change before the waiters' check.
    {
        std::lock_guard lock(m_mutex);
    }
    m_changed.notify_all();
}

void QZVTSegmentFetch::clientDidReceivedResponse()
{
    {
        std::lock_guard lock(m_mutex);
        m_responded = true;
    }
    m_changed.notify_all();
}

// Writes the held block at its place in the file and empties it. Enter with m_mutex locked. On
// success the lock is still held; on failure it has been released and the download is finished, so
// the caller must not touch guarded state afterwards.
bool QZVTSegmentFetch::writeHeld(std::unique_lock<std::mutex> &lock)
{
    qint64 written = 0;
    bool roomMade = false;
    while (written < m_heldSize) {
        // File offset 0 is the range's first byte, so m_start is not added. A short write just
        // goes round again: after 40000 of 65536 bytes, the next call writes the remaining 25536
        // behind them.
        const ssize_t n = QZVTDisk::current().pwrite(m_fd, m_held.get() + written, size_t(m_heldSize - written),
                                                     off_t(m_received + written));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // A full disk: older resources make way once; the bytes written so far stay readable.
            if ((errno == ENOSPC || errno == EDQUOT) && !roomMade && m_makeRoom) {
                // Set before the call, so a disk that is still full fails on the next try instead
                // of looping. m_makeRoom runs with m_mutex held and would deadlock if it called a
                // method of this download that locks it.
                roomMade = true;
                if (m_makeRoom())
                    continue;
            }
            // Counts the part that did reach the file, so run() can still keep it as a segment.
            m_received += written;
            m_heldSize = 0;
            // finish() locks m_mutex itself, and the mutex is not recursive.
            lock.unlock();
            finish(State::Failed,
                   QZVTErrorUtils::errorWithCode(QZVTErrorUtils::FileWrite, QStringLiteral("file write exception")));
            return false;
        }
        written += n;
    }
    m_received += written;
    m_heldSize = 0;
    return true;
}

// For a range of 100000 bytes arriving in one piece, the first pass copies and writes 65536 bytes,
// and the second writes the remaining 34464 because they complete the range.
bool QZVTSegmentFetch::clientDidReceivedData(const char *data, qint64 length)
{
    std::unique_lock lock(m_mutex);
    if (m_state != State::Running)
        return false;
    m_responded = true;
    // Never takes more than the range still lacks, counting held bytes as taken. It can be 0 after
    // limitEnd() moved the end to the last byte taken; then nothing is written here and run()
    // flushes the block.
    qint64 wanted = qMin(length, m_end - m_start + 1 - m_received - m_heldSize);
    bool wrote = false;
    while (wanted > 0) {
        if (!m_held)
            m_held.reset(new char[size_t(kBlock)]);
        const qint64 take = qMin(wanted, kBlock - m_heldSize);
        std::memcpy(m_held.get() + m_heldSize, data, size_t(take));
        m_heldSize += take;
        data += take;
        wanted -= take;
        // A full block, or the range's last bytes, go to the file now.
        if (m_heldSize == kBlock || m_received + m_heldSize == m_end - m_start + 1) {
            if (!writeHeld(lock))
                return false;
            wrote = true;
        }
    }
    // False tells the client to stop, as the range is complete.
    const bool more = m_start + m_received + m_heldSize <= m_end;
    lock.unlock();
    // Waiters look only at written bytes, so a piece that merely went into the block wakes nobody.
    if (wrote)
        m_changed.notify_all();
    if (lcVistrel().isDebugEnabled())
        QZVTLogger::debug(
            QStringLiteral("RemoteDataSource of range:%1-%2, received data:%3").arg(m_start).arg(m_end).arg(length));
    return more;
}

void QZVTSegmentFetch::run()
{
    // Blocks for the whole transfer; the callbacks above run inside this call.
    const QZVTError error = m_client->start(*this);
    qint64 received = 0;
    qint64 wanted = 0;
    bool written = true;
    {
        std::unique_lock lock(m_mutex);
        // What the source sent last, short of a block, is kept too.
        if (m_heldSize > 0 && m_state != State::Failed)
            written = writeHeld(lock);
        if (written) {
            received = m_received;
            wanted = m_end - m_start + 1;
        }
    }
    m_changed.notify_all();

    // Under the resource's lock, so no provider plans between the rename and leaving the list of
    // running downloads: it sees either this download or the segment it left.
    std::shared_ptr<QZVTDataStorage::Resource> resource = m_resource.lock();
    std::unique_lock<std::mutex> resourceLock;
    if (resource)
        resourceLock = std::unique_lock(resource->mutex);
    {
        std::lock_guard lock(m_mutex);
        // Read again because a failed write left `received` at 0, though earlier bytes may be in
        // the file and are worth keeping.
        received = m_received;
    }
    // The name that records the length comes only after every byte is written. A file deleted
    // meanwhile (the source changed) stays deleted: the rename finds nothing.
    if (received > 0) {
        ::rename(QFile::encodeName(m_partPath).constData(), QFile::encodeName(m_segmentPath(received)).constData());
        m_segmentPath(-1);
    } else {
        ::unlink(QFile::encodeName(m_partPath).constData());
    }
    {
        std::lock_guard lock(s_writingMutex);
        s_writing.remove(m_partPath);
    }
    if (resource) {
        // Another download may have taken the same start position in the list, so the entry is
        // erased only if it is this object.
        const auto it = resource->fetches.find(m_start);
        if (it != resource->fetches.end() && it->second.get() == this)
            resource->fetches.erase(it);
    }

    if (!written)
        return;  // failed already
    // Bytes are kept whatever the outcome: if 600 of 1000 bytes came, the segment of 600 remains
    // while the download ends as Failed.
    if (error)
        finish(State::Failed, error);
    else if (received < wanted)
        finish(State::Failed, QZVTErrorUtils::errorWithCode(QZVTErrorUtils::HttpResponse,
                                                            QStringLiteral("http response error :body ended early")));
    else
        finish(State::Completed, {});
}

void QZVTSegmentFetch::finish(State state, QZVTError error)
{
    {
        std::lock_guard lock(m_mutex);
        // The first final state wins: a download stopped by its last follower stays Stopped when
        // run() gets here.
        if (m_state != State::Running)
            return;
        m_state = state;
        m_error = error;
    }
    // Outside the lock, and so is the log call below, since end() and receivedEnd() lock m_mutex
    // again.
    m_changed.notify_all();
    QZVTLogger::logWithFormatString(QStringLiteral("RemoteDataSource of range:%1-%2 did closed , received : %3")
                                        .arg(m_start)
                                        .arg(end())
                                        .arg(receivedEnd() - m_start));
}
