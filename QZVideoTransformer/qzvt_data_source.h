#pragma once

#include "QZVideoTransformer/qzvt_data_range.h"
#include "QZVideoTransformer/qzvt_error_utils.h"

#include <atomic>
#include <memory>

class QZVTSegmentFetch;

/**
 * One piece of a provider's range: absolute bytes `range` of the resource, read in order. read()
 * blocks until some bytes are there; it answers the count read, 0 once the source has nothing
 * more (possibly before its end, when a shared download was cut short: the provider then plans
 * the rest anew), or -1 with the error. close() may come from any thread and ends a waiting read.
 */
class QZVTDataSource
{
public:
    virtual ~QZVTDataSource() = default;
    virtual qint64 read(char *buffer, qint64 max, QZVTError *error) = 0;
    virtual void close() = 0;
    // Absolute position of the next byte.
    qint64 position() const { return m_position; }
    const QZVTDataRange &range() const { return m_range; }

protected:
    explicit QZVTDataSource(QZVTDataRange range) : m_range(range), m_position(range.start) {}

    const QZVTDataRange m_range;
    qint64 m_position;
};

// The error message of a segment file whose size is not the length its name records.
inline constexpr char kTornSegment[] = "torn segment";

// Reads part of a cached segment file.
class QZVTLocalDataSource : public QZVTDataSource
{
public:
    // fileStart: the absolute position of the file's first byte. With a recorded length (0 or
    // more), a file of another size is refused: it is torn.
    static std::unique_ptr<QZVTLocalDataSource> dataSourceWithCache(const QString &filePath, qint64 fileStart,
                                                                    QZVTDataRange range, QZVTError *error,
                                                                    qint64 recordedLength = -1);
    ~QZVTLocalDataSource() override;

    qint64 read(char *buffer, qint64 max, QZVTError *error) override;
    void close() override;
    // Up to max of the next bytes straight from the file to a non-blocking socket: the count,
    // 0 when the socket takes nothing now (or the range is done), -1 when it failed.
    qint64 sendTo(int socket, qint64 max);

private:
    QZVTLocalDataSource(int fd, qint64 fileStart, QZVTDataRange range);

    int m_fd;
    const qint64 m_fileStart;
    std::atomic_bool m_closed{false};
};

// Reads bytes of a running download as they arrive, from the segment file they are written to.
class QZVTRemoteDataSource : public QZVTDataSource
{
public:
    // The caller has joined the fetch as a follower already; the source leaves it on destruction.
    QZVTRemoteDataSource(std::shared_ptr<QZVTSegmentFetch> fetch, QZVTDataRange range);
    ~QZVTRemoteDataSource() override;

    // Waits until the source answered; false with the error when it did not.
    bool prepare(QZVTError *error);
    qint64 read(char *buffer, qint64 max, QZVTError *error) override;
    void close() override;

private:
    std::shared_ptr<QZVTSegmentFetch> m_fetch;
    std::atomic_bool m_closed{false};
};
