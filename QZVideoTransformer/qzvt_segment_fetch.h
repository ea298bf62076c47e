#pragma once

#include "QZVideoTransformer/qzvt_data_range.h"
#include "QZVideoTransformer/qzvt_data_storage.h"
#include "QZVideoTransformer/qzvt_error_utils.h"
#include "QZVideoTransformer/qzvt_remote_client.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

class QZVTWorkers;

/**
 * One download of a byte range into a new segment file, shared by every reader that needs those
 * bytes: the readers ("followers") wait for the bytes they want and read them back from the file
 * with positional reads, so a range several players ask for at once is fetched once.
 *
 * States: running -> completed (every byte of the range written), failed (source, transport or
 * file error, or the source ended short), stopped (the last follower left). The range's end may
 * be pulled in while running, so a seek far ahead gets a download of its own without the two
 * fetching the same bytes. Thread-safe; the download runs on a worker thread of its own.
 *
 * Bytes reach the file in blocks, and the file is never synced: it is written under a name no
 * listing takes for a segment, and renamed to the name that records its length only when the
 * download has ended and every byte it kept is written, under the resource's lock. A crash
 * therefore leaves a part file (deleted, its bytes fetched again) or a recorded segment, whose
 * length is checked when it is opened.
 */
class QZVTSegmentFetch : public QZVTRemoteClientDelegate, public std::enable_shared_from_this<QZVTSegmentFetch>
{
public:
    enum class State { Running, Completed, Failed, Stopped };

    // Asked when a write finds the disk full: frees space if it can, true when it did.
    using MakeRoom = std::function<bool()>;

    // Names the segment file once it holds `length` bytes; called again with -1 once it is named.
    using SegmentPath = std::function<QString(qint64 length)>;

    // Creates the part file (empty) and starts the download; the new fetch has one follower.
    // When the file cannot be made, nothing starts and systemError (if given) holds errno.
    static std::shared_ptr<QZVTSegmentFetch> start(const QString &url, const QString &partPath, SegmentPath segmentPath,
                                                   QZVTDataRange range,
                                                   std::weak_ptr<QZVTDataStorage::Resource> resource,
                                                   QZVTWorkers &workers, QZVTError *error, MakeRoom makeRoom = {},
                                                   int *systemError = nullptr);
    ~QZVTSegmentFetch() override;

    qint64 start() const { return m_start; }
    // The last byte it will fetch.
    qint64 end() const;
    // One past the last byte written so far.
    qint64 receivedEnd() const;
    bool isRunning() const;
    int fd() const { return m_fd; }
    // Whether a download of this process still writes that part file (it may have left its
    // resource's list of downloads already, or belong to an earlier lease of the resource).
    static bool isWriting(const QString &partPath);

    // Joins as a follower; false when the fetch is no longer running.
    bool addFollower();
    // The last follower leaving stops the download.
    void removeFollower();
    // Ends the download at newEnd when it has not passed it yet; false otherwise.
    bool limitEnd(qint64 newEnd);

    enum class Wait { Available, Ended, Failed, Cancelled };
    // Blocks until the byte at pos is written, the fetch ends, or cancelled is set (then wake()).
    Wait waitFor(qint64 pos, const std::atomic_bool &cancelled, QZVTError *error);
    // Blocks until the source answered or the fetch ended; false with the error when it failed.
    bool waitResponse(const std::atomic_bool &cancelled, QZVTError *error);
    void wake();

    void clientDidReceivedResponse() override;
    bool clientDidReceivedData(const char *data, qint64 length) override;

private:
    QZVTSegmentFetch(int fd, QString partPath, SegmentPath segmentPath, qint64 start, qint64 end,
                     std::unique_ptr<QZVTRemoteClient> client, std::weak_ptr<QZVTDataStorage::Resource> resource,
                     MakeRoom makeRoom);
    void run();
    void finish(State state, QZVTError error);
    // Writes the held block to the file; false (the fetch failed) when it cannot. Holds m_mutex.
    bool writeHeld(std::unique_lock<std::mutex> &lock);

    const int m_fd;
    const QString m_partPath;
    const SegmentPath m_segmentPath;
    const qint64 m_start;
    std::unique_ptr<QZVTRemoteClient> m_client;
    std::weak_ptr<QZVTDataStorage::Resource> m_resource;
    const MakeRoom m_makeRoom;

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    qint64 m_end;                    // guarded by m_mutex
    qint64 m_received = 0;           // guarded by m_mutex; bytes written from m_start on
    std::unique_ptr<char[]> m_held;  // guarded by m_mutex; received, not yet written
    qint64 m_heldSize = 0;           // guarded by m_mutex
    State m_state = State::Running;  // guarded by m_mutex
    bool m_responded = false;        // guarded by m_mutex
    int m_followers = 1;             // guarded by m_mutex
    QZVTError m_error;               // guarded by m_mutex
};
