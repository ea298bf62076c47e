/*
 * Serves the bytes of one range from a segment file, either a finished one or one that a running
 * download is still filling. Both sources keep an absolute position and turn it into a file offset
 * by subtracting the absolute position of the file's first byte. The local source can also hand
 * bytes straight to a socket through sendfile, moving the same position as its read. The remote
 * source first waits on the shared fetch for bytes at its position, then reads them from the
 * fetch's file. Closing either source raises an atomic flag and leaves the file descriptor open.
 */
#include "QZVideoTransformer/qzvt_data_source.h"

#include "QZVideoTransformer/qzvt_segment_fetch.h"

#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QZVTError readError()
{
    return QZVTErrorUtils::errorWithCode(QZVTErrorUtils::FileRead, QStringLiteral("file read exception"));
}

// Reads exactly n bytes at offset; false on an error or an early end of the file.
bool readFully(int fd, char *buffer, qint64 n, qint64 offset)
{
    qint64 done = 0;
    while (done < n) {
        // pread takes its own offset and leaves the descriptor's file position alone, so several
        // sources can read through the one descriptor of a shared fetch without disturbing each
        // other.
        const ssize_t got = ::pread(fd, buffer + done, size_t(n - done), off_t(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        // A result of 0 is the end of the file. It counts as failure because the callers ask for
        // bytes that should already be there.
        if (got <= 0)
            return false;
        done += got;
    }
    return true;
}

}  // namespace

std::unique_ptr<QZVTLocalDataSource> QZVTLocalDataSource::dataSourceWithCache(const QString &filePath, qint64 fileStart,
                                                                              QZVTDataRange range, QZVTError *error,
                                                                              qint64 recordedLength)
{
    const int fd = ::open(QFile::encodeName(filePath).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *error = readError();
        return nullptr;
    }
    struct stat status;
    // A negative recorded length skips the size check. A recorded length of 0 is still checked and
    // accepts only an empty file.
    if (recordedLength >= 0 && (::fstat(fd, &status) != 0 || status.st_size != recordedLength)) {
        ::close(fd);
        *error = QZVTErrorUtils::errorWithCode(QZVTErrorUtils::FileRead, QLatin1String(kTornSegment));
        return nullptr;
    }
    return std::unique_ptr<QZVTLocalDataSource>(new QZVTLocalDataSource(fd, fileStart, range));
}

QZVTLocalDataSource::QZVTLocalDataSource(int fd, qint64 fileStart, QZVTDataRange range)
    : QZVTDataSource(range), m_fd(fd), m_fileStart(fileStart)
{
}

// The descriptor is released here and not in close(), so a close() from another thread cannot pull
// it away from a read in progress.
QZVTLocalDataSource::~QZVTLocalDataSource()
{
    ::close(m_fd);
}

qint64 QZVTLocalDataSource::read(char *buffer, qint64 max, QZVTError *error)
{
    if (m_closed)
        return -1;
    // The range's end is inclusive, hence the + 1: with range 100-199 and position 150, at most 50
    // bytes are left. Past the end the result is 0 or less and read() answers 0.
    const qint64 n = qMin(max, m_range.end - m_position + 1);
    if (n <= 0)
        return 0;
    // On failure the position stays where it was, although part of the buffer may have been
    // overwritten.
    if (!readFully(m_fd, buffer, n, m_position - m_fileStart)) {
        *error = readError();
        return -1;
    }
    m_position += n;
    if (lcVistrel().isDebugEnabled())
        QZVTLogger::debug(QStringLiteral("LocalDataSource of range:%1-%2, read length:%3, data length:%4")
                              .arg(m_range.start)
                              .arg(m_range.end)
                              .arg(max)
                              .arg(n));
    return n;
}

qint64 QZVTLocalDataSource::sendTo(int socket, qint64 max)
{
    const qint64 n = qMin(max, m_range.end - m_position + 1);
    if (m_closed)
        return -1;
    if (n <= 0)
        return 0;
    // sendfile advances this local offset, not m_position, which moves on only by the count really
    // sent.
    off_t offset = off_t(m_position - m_fileStart);
    for (;;) {
        const ssize_t sent = ::sendfile(socket, m_fd, &offset, size_t(n));
        if (sent > 0) {
            m_position += sent;
            return sent;
        }
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return 0;
        // sendfile answering 0 also lands here, since n is above 0 and only an early end of the
        // file explains it.
        return -1;  // a socket error, or the file ended early
    }
}

void QZVTLocalDataSource::close()
{
    // Every cached answer ends here: no text is formatted unless debug output is on.
    if (!m_closed.exchange(true) && lcVistrel().isDebugEnabled())
        QZVTLogger::debug(
            QStringLiteral("LocalDataSource of range:%1-%2 did closed").arg(m_range.start).arg(m_range.end));
}

QZVTRemoteDataSource::QZVTRemoteDataSource(std::shared_ptr<QZVTSegmentFetch> fetch, QZVTDataRange range)
    : QZVTDataSource(range), m_fetch(std::move(fetch))
{
}

QZVTRemoteDataSource::~QZVTRemoteDataSource()
{
    // Balances the join the caller made before constructing the source, so it must run exactly
    // once for each source.
    m_fetch->removeFollower();
}

bool QZVTRemoteDataSource::prepare(QZVTError *error)
{
    return m_fetch->waitResponse(m_closed, error);
}

qint64 QZVTRemoteDataSource::read(char *buffer, qint64 max, QZVTError *error)
{
    if (m_position > m_range.end)
        return 0;
    // Only the cancelled case writes an error here; for a failed download the error is left to
    // waitFor, which gets the pointer.
    switch (m_fetch->waitFor(m_position, m_closed, error)) {
        case QZVTSegmentFetch::Wait::Available:
            break;
        case QZVTSegmentFetch::Wait::Ended:
            return 0;
        case QZVTSegmentFetch::Wait::Failed:
            return -1;
        case QZVTSegmentFetch::Wait::Cancelled:
            *error = QZVTErrorUtils::errorWithCode(QZVTErrorUtils::FileRead, QStringLiteral("closed"));
            return -1;
    }
    // receivedEnd is one past the last byte received: at position 1000 with receivedEnd 1500 there
    // are 500 bytes to read, even if max is 4096.
    const qint64 available = m_fetch->receivedEnd() - m_position;
    const qint64 n = qMin(qMin(max, available), m_range.end - m_position + 1);
    if (!readFully(m_fetch->fd(), buffer, n, m_position - m_fetch->start())) {
        *error = readError();
        return -1;
    }
    m_position += n;
    return n;
}

void QZVTRemoteDataSource::close()
{
    // The flag must be set before the wake, or a woken reader could find it still false and go
    // back to waiting.
    m_closed = true;
    m_fetch->wake();
}
