#pragma once

#include "platform/platform_export.h"

#include <QByteArray>
#include <QMutex>
#include <QString>

#include <atomic>
#include <functional>
#include <map>
#include <memory>

namespace platform {

// An SMB failure: a POSIX errno value with its printed description; code 0 means no error.
struct NAS_PLATFORM_EXPORT QZSMBError
{
    int code = 0;
    QString description;

    explicit operator bool() const { return code != 0; }
    static QZSMBError fromErrno(int code);
    static QZSMBError withText(int code, QString description);
};

struct QZSMBFileInfo
{
    qint64 fileSize = 0;
    bool isDirectory = false;
    // Last change of the content, in milliseconds since the epoch; 0 when the server gave none.
    qint64 modificationTime = 0;
};

template <typename T>
struct QZSMBResult
{
    T value{};
    QZSMBError error;

    bool ok() const { return !error; }
};

/**
 * The SMB client the plug-ins share: one connection setting (share address, user, password) and
 * the file operations over it.
 *
 * Every call blocks its caller until the server answered, so call it from worker threads, never
 * from the UI thread. All calls are thread-safe: each calling thread gets its own libsmbclient
 * context and connection (a context must not be shared between threads), made on first use and
 * remade after the setting changed. The one a connect signed in goes to the first thread that
 * needs one, the connecting thread included, so the first transfer after a connect does not sign
 * in again. Transfers of different threads run in parallel; only the calls
 * that may connect or touch the library's process-wide state (making a context, open, stat,
 * rename, listing) take turns, each for one request. Paths are relative to the connected address;
 * a leading "/" is ignored and "\" separates like "/".
 *
 * Progress callbacks receive (bytes, total) after every chunk and return false to stop; a stopped
 * transfer fails with ECANCELED. A transfer moves at most one more chunk after the stop answer.
 * Callbacks run on the calling thread; a transfer longer than one chunk reads or writes the local
 * file on a helper thread of its own meanwhile, so that the connection never waits for the disk,
 * and reports bytes only once they are in the target.
 */
class NAS_PLATFORM_EXPORT QZSMBClient
{
public:
    using Progress = std::function<bool(qint64 bytes, qint64 total)>;
    // Receives ranged-read data as it arrives; false stops the read.
    using DataSink = std::function<bool(const char *data, qint64 length)>;

    QZSMBClient();
    ~QZSMBClient();
    QZSMBClient(const QZSMBClient &) = delete;
    QZSMBClient &operator=(const QZSMBClient &) = delete;

    // The process-wide client every plug-in uses.
    static QZSMBClient &shared();

    // Keeps the setting when the share at url ("smb://host[:port]/share") accepts the credentials.
    QZSMBError connectWithUrl(const QString &url, const QString &userName, const QString &password);
    QZSMBError disconnect();
    bool isConnected() const;

    // ENOENT when nothing exists at path.
    QZSMBResult<QZSMBFileInfo> fetchFileInfo(const QString &path);
    // Fails with EEXIST, changing nothing, when the target exists.
    QZSMBError changeFileName(const QString &sourcePath, const QString &targetPath);

    /**
     * Copies `size` bytes of the remote file from `offset` on into the local file at the same
     * position: the local file keeps its first `offset` bytes and loses whatever followed them.
     * size <= 0 means up to the end of the remote file. Progress reports (offset + copied,
     * offset + size). Fails (EIO) when the remote file ends before offset + size, and (EINVAL)
     * when the local file is shorter than the offset.
     */
    QZSMBError downloadFileAppend(const QString &remotePath, const QString &localPath, qint64 offset, qint64 size,
                                  const Progress &progress);

    /**
     * Copies `size` bytes of the local file from `offset` on to the remote file at the same
     * position. Offset 0 creates the remote file or replaces what was there; a larger offset
     * continues an existing remote file and needs it to hold at least `offset` bytes (else
     * EINVAL), so a repeated piece overwrites instead of adding bytes. size <= 0 means up to the
     * end of the local file. Progress reports (offset + sent, size).
     *
     * With keepOpen, a piece that ends before the end of the local file leaves the remote file
     * open on the calling thread, and that thread's next piece continuing it exactly there (same
     * remote path, offset = where the last one ended) writes on without opening it again: opening
     * costs several round trips per piece. Whatever else that thread uploads, a failure, a piece
     * reaching the end of the local file and closeKeptUpload() close it first, so a finished file
     * is never held open.
     */
    QZSMBError uploadFile(const QString &localPath, const QString &remotePath, qint64 offset, qint64 size,
                          const Progress &progress, bool keepOpen = false);
    // Closes the remote file the calling thread's last upload kept open, if any.
    void closeKeptUpload();

    // Streams bytes [offset, offset + length) of the remote file, fewer only at its end.
    QZSMBError readRange(const QString &path, qint64 offset, qint64 length, const DataSink &sink);
    QZSMBResult<QByteArray> readRange(const QString &path, qint64 offset, qint64 length);

    // Bytes moved per read or write; bigger chunks stream faster, smaller ones stop sooner.
    void setChunkSize(qint64 bytes);
    qint64 chunkSize() const { return m_chunkSize; }

    // The address with the password of its user information masked, for log lines.
    static QString redactedUrl(const QString &url);

private:
    struct Setting
    {
        QString baseUrl;
        QString userName;
        QString password;
        quint64 generation = 0;
        bool connected = false;
    };
    struct ThreadContext;
    // The calling thread's contexts, by client id; freed when the thread ends.
    static std::map<quint64, std::unique_ptr<ThreadContext>> &threadContexts();
    Setting setting() const;
    ThreadContext *contextFor(const Setting &setting, QZSMBError *error);
    QString urlFor(const QString &baseUrl, const QString &path) const;
    // An open remote file, closed on scope exit.
    class RemoteFile;
    // Opens a file on the calling thread's context; null with the error set when that fails.
    std::unique_ptr<RemoteFile> openRemote(const QString &path, int flags, int mode, QZSMBError *error);
    // Opens the address on the given context of the calling thread.
    std::unique_ptr<RemoteFile> openOn(ThreadContext *context, const QByteArray &url, int flags, int mode,
                                       QZSMBError *error);

    const quint64 m_id;
    mutable QMutex m_mutex;
    Setting m_setting;  // guarded by m_mutex; generation grows with every change
    // The context a connect signed in, for the next thread that needs one (guarded by m_mutex).
    std::unique_ptr<ThreadContext> m_spare;
    std::atomic<qint64> m_chunkSize{4 * 1024 * 1024};
};

}  // namespace platform
