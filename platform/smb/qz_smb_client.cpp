#include "platform/smb/qz_smb_client.h"

#include "platform/pipe_signal_guard.h"

#include <redact/redact.h>

#include <QFile>
#include <QLoggingCategory>
#include <QMutexLocker>
#include <QUrl>

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <utility>

#include <dlfcn.h>
#include <fcntl.h>
#include <libsmbclient.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcSmb, "nas.smb")

namespace platform {

QZSMBError QZSMBError::fromErrno(int code)
{
    return {code, QString::fromLocal8Bit(std::strerror(code))};
}

QZSMBError QZSMBError::withText(int code, QString description)
{
    return {code, std::move(description)};
}

namespace {

std::atomic<quint64> s_nextClientId{1};

// Samba's hook for thread support (lib/util/smb_threads.h); this build of libsmbclient does not
// export its own smbc_thread_posix wrapper around it, so the functions are ours.
struct SmbThreadFunctions
{
    int (*createMutex)(const char *lockname, void **pplock, const char *location);
    void (*destroyMutex)(void *plock, const char *location);
    int (*lockMutex)(void *plock, int lockType, const char *location);
    int (*createTls)(const char *keyname, void **ppkey, const char *location);
    void (*destroyTls)(void **ppkey, const char *location);
    int (*setTls)(void *pkey, const void *pval, const char *location);
    void *(*getTls)(void *pkey, const char *location);
};

int createMutex(const char *, void **pplock, const char *)
{
    auto *m = new (std::nothrow) pthread_mutex_t;
    if (!m)
        return ENOMEM;
    pthread_mutex_init(m, nullptr);
    *pplock = m;
    return 0;
}

void destroyMutex(void *plock, const char *)
{
    auto *m = static_cast<pthread_mutex_t *>(plock);
    pthread_mutex_destroy(m);
    delete m;
}

int lockMutex(void *plock, int lockType, const char *)
{
    auto *m = static_cast<pthread_mutex_t *>(plock);
    return lockType == 2 ? pthread_mutex_unlock(m) : pthread_mutex_lock(m);
}

// Samba's per-thread talloc stack (lib/util/talloc_stack.c): a calloc'ed record whose frame array
// is a talloc chunk. Samba frees neither when a thread ends; we do, once no frame is open.
struct SambaStackFrame
{
    int stackSize;
    int stackArraySize;
    void **stack;
};

void freeStackFrame(void *value)
{
    auto *frame = static_cast<SambaStackFrame *>(value);
    if (!frame || frame->stackSize != 0)
        return;
    using TallocFree = int (*)(void *, const char *);
    static const auto tallocFree = reinterpret_cast<TallocFree>(dlsym(RTLD_DEFAULT, "_talloc_free"));
    if (frame->stack) {
        if (!tallocFree)
            return;
        tallocFree(frame->stack, "QZSMBClient thread end");
    }
    std::free(frame);
}

int createTls(const char *keyname, void **ppkey, const char *)
{
    auto *key = new (std::nothrow) pthread_key_t;
    if (!key)
        return ENOMEM;
    const bool stackFrame = keyname && std::strcmp(keyname, "talloc_stackframe") == 0;
    if (const int r = pthread_key_create(key, stackFrame ? freeStackFrame : nullptr)) {
        delete key;
        return r;
    }
    *ppkey = key;
    return 0;
}

void destroyTls(void **ppkey, const char *)
{
    auto *key = static_cast<pthread_key_t *>(*ppkey);
    if (!key)
        return;
    pthread_key_delete(*key);
    delete key;
    *ppkey = nullptr;
}

int setTls(void *pkey, const void *pval, const char *)
{
    return pkey ? pthread_setspecific(*static_cast<pthread_key_t *>(pkey), pval) : EINVAL;
}

// Samba asks for its stack frame before it made the key on the first call: nothing there yet.
void *getTls(void *pkey, const char *)
{
    return pkey ? pthread_getspecific(*static_cast<pthread_key_t *>(pkey)) : nullptr;
}

const SmbThreadFunctions s_threadFunctions{createMutex, destroyMutex, lockMutex, createTls, destroyTls, setTls, getTls};

// True once Samba keeps its per-call state (the talloc stack frames) per thread. Must run before
// the first call into the library: a frame made before would be read as a key afterwards.
bool libraryIsThreadAware()
{
    static const bool aware = [] {
        using SetFunctions = int (*)(const SmbThreadFunctions *);
        auto set = reinterpret_cast<SetFunctions>(dlsym(RTLD_DEFAULT, "smb_thread_set_functions"));
        if (!set) {
            qCWarning(lcSmb) << "no thread support in libsmbclient: every call takes turns";
            return false;
        }
        return set(&s_threadFunctions) == 0;
    }();
    return aware;
}

// What stays process-wide even with per-thread stack frames (the loaded configuration, the
// context count, the security back-ends set up on the first sign-in, name lookups) is touched
// only when a context is made or freed and when a call may connect: those calls take turns under
// this lock. Sign-ins let run side by side, even with every context made first, failed now and
// then ("Cannot allocate memory", "Invalid argument"). Reads, writes, seeks and closes on an open
// file run on their own context and connection in parallel. Without thread support every call
// takes turns.
QBasicMutex s_libraryMutex;

// A call that may (re)connect or touch shared state. The library writes to its connection with
// plain writes: one to a server that hung up would raise SIGPIPE on the calling thread.
template <typename F>
auto inLibrary(F &&f)
{
    const PipeSignalGuard guard;
    QMutexLocker lock(&s_libraryMutex);
    return f();
}

// A call on an open file of this thread's own context.
template <typename F>
auto onOpenFile(F &&f)
{
    const PipeSignalGuard guard;
    if (libraryIsThreadAware())
        return f();
    QMutexLocker lock(&s_libraryMutex);
    return f();
}

QZSMBError lastError()
{
    // libsmbclient leaves errno 0 on a few failures; never let a failure read as success.
    return QZSMBError::fromErrno(errno != 0 ? errno : EIO);
}

// A local file descriptor closed on scope exit.
class LocalFile
{
public:
    explicit LocalFile(int fd) : m_fd(fd) {}
    ~LocalFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    LocalFile(const LocalFile &) = delete;
    LocalFile &operator=(const LocalFile &) = delete;
    int fd() const { return m_fd; }
    // Closing can report a late write failure.
    int close()
    {
        const int r = ::close(m_fd);
        m_fd = -1;
        return r;
    }

private:
    int m_fd;
};

// Runs one local file read or write at a time on a thread of its own, so that it overlaps the
// SMB round trip of the neighbouring chunk instead of leaving the connection idle meanwhile.
// The destructor waits for a job still running.
class LocalWorker
{
public:
    // A job returns its byte count, or -errno.
    using Job = std::function<ssize_t()>;

    LocalWorker() : m_thread([this] { run(); }) {}
    ~LocalWorker()
    {
        {
            std::lock_guard lock(m_mutex);
            m_quit = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }
    LocalWorker(const LocalWorker &) = delete;
    LocalWorker &operator=(const LocalWorker &) = delete;

    // The previous job must have been collected with wait().
    void start(Job job)
    {
        {
            std::lock_guard lock(m_mutex);
            m_job = std::move(job);
            m_done = false;
        }
        m_wake.notify_all();
    }

    ssize_t wait()
    {
        std::unique_lock lock(m_mutex);
        m_wake.wait(lock, [this] { return m_done; });
        return m_result;
    }

private:
    void run()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return m_quit || m_job; });
            if (!m_job)
                return;
            Job job = std::move(m_job);
            m_job = nullptr;
            lock.unlock();
            const ssize_t result = job();
            lock.lock();
            m_result = result;
            m_done = true;
            m_wake.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    Job m_job;
    ssize_t m_result = 0;
    bool m_done = true;
    bool m_quit = false;
    std::thread m_thread;
};

// Writes all of data at position; -errno on failure.
ssize_t writeAllAt(int fd, const char *data, ssize_t length, qint64 position)
{
    for (ssize_t written = 0; written < length;) {
        const ssize_t w = ::pwrite(fd, data + written, length - written, position + written);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return -errno;
        }
        written += w;
    }
    return length;
}

// One read at position, retried on EINTR; -errno on failure.
ssize_t readAt(int fd, char *data, size_t length, qint64 position)
{
    for (;;) {
        const ssize_t got = ::pread(fd, data, length, position);
        if (got >= 0 || errno != EINTR)
            return got < 0 ? -errno : got;
    }
}

}  // namespace

class QZSMBClient::RemoteFile
{
public:
    RemoteFile(SMBCCTX *ctx, SMBCFILE *file) : m_ctx(ctx), m_file(file) {}
    ~RemoteFile()
    {
        if (m_file)
            onOpenFile([&] { return smbc_getFunctionClose(m_ctx)(m_ctx, m_file); });
    }
    RemoteFile(const RemoteFile &) = delete;
    RemoteFile &operator=(const RemoteFile &) = delete;
    SMBCFILE *get() const { return m_file; }
    // The file is no longer this object's to close.
    SMBCFILE *release() { return std::exchange(m_file, nullptr); }
    SMBCCTX *ctx() const { return m_ctx; }
    int close()
    {
        const int r = onOpenFile([&] { return smbc_getFunctionClose(m_ctx)(m_ctx, m_file); });
        m_file = nullptr;
        return r;
    }

private:
    SMBCCTX *m_ctx;
    SMBCFILE *m_file;
};

// One libsmbclient context owned by one thread, made for one generation of the setting.
struct QZSMBClient::ThreadContext
{
    SMBCCTX *ctx = nullptr;
    quint64 generation = 0;
    QByteArray userName;
    QByteArray password;
    // The remote file an upload left open for its next piece: its address and where that piece starts.
    std::unique_ptr<RemoteFile> keptUpload;
    QByteArray keptUrl;
    qint64 keptEnd = 0;

    ~ThreadContext()
    {
        keptUpload.reset();
        if (ctx) {
            // Signs off first: a write.
            const PipeSignalGuard guard;
            QMutexLocker lock(&s_libraryMutex);
            smbc_free_context(ctx, 1);
        }
    }

    static void authenticate(SMBCCTX *c, const char *, const char *, char *, int, char *user, int userLen, char *pass,
                             int passLen)
    {
        auto *self = static_cast<ThreadContext *>(smbc_getOptionUserData(c));
        if (!self)
            return;
        qstrncpy(user, self->userName.constData(), userLen);
        qstrncpy(pass, self->password.constData(), passLen);
    }
};

std::map<quint64, std::unique_ptr<QZSMBClient::ThreadContext>> &QZSMBClient::threadContexts()
{
    thread_local std::map<quint64, std::unique_ptr<ThreadContext>> contexts;
    return contexts;
}

QZSMBClient::QZSMBClient() : m_id(s_nextClientId++)
{
    libraryIsThreadAware();
}

QZSMBClient::~QZSMBClient() = default;

QZSMBClient &QZSMBClient::shared()
{
    static QZSMBClient client;
    return client;
}

QString QZSMBClient::redactedUrl(const QString &url)
{
    return Redact::address(url);
}

QZSMBClient::Setting QZSMBClient::setting() const
{
    QMutexLocker lock(&m_mutex);
    return m_setting;
}

QString QZSMBClient::urlFor(const QString &baseUrl, const QString &path) const
{
    QString normalized = path;
    normalized.replace(QLatin1Char('\\'), QLatin1Char('/'));
    QString url = baseUrl;
    for (const QString &segment : normalized.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        // libsmbclient percent-decodes the whole address: a literal '%' or '?' in a name must be encoded.
        url += QLatin1Char('/') + QString::fromLatin1(QUrl::toPercentEncoding(segment));
    }
    return url;
}

QZSMBClient::ThreadContext *QZSMBClient::contextFor(const Setting &setting, QZSMBError *error)
{
    if (!setting.connected) {
        *error = QZSMBError::fromErrno(ENOTCONN);
        return nullptr;
    }
    auto &slot = threadContexts()[m_id];
    if (slot && slot->generation == setting.generation)
        return slot.get();
    slot.reset();
    {
        QMutexLocker lock(&m_mutex);
        if (m_spare && m_spare->generation == setting.generation)
            slot = std::move(m_spare);
    }
    if (slot)
        return slot.get();

    auto context = std::make_unique<ThreadContext>();
    context->generation = setting.generation;
    context->userName = setting.userName.toUtf8();
    context->password = setting.password.toUtf8();
    QMutexLocker libraryLock(&s_libraryMutex);
    SMBCCTX *ctx = smbc_new_context();
    if (!ctx) {
        *error = lastError();
        return nullptr;
    }
    smbc_setDebug(ctx, 0);
    smbc_setOptionUserData(ctx, context.get());
    smbc_setFunctionAuthDataWithContext(ctx, &ThreadContext::authenticate);
    smbc_setOptionUseKerberos(ctx, 0);
    smbc_setOptionFallbackAfterKerberos(ctx, 1);
    // Wrong credentials must fail, not quietly become a guest session.
    smbc_setOptionNoAutoAnonymousLogin(ctx, 1);
    if (!smbc_init_context(ctx)) {
        *error = lastError();
        smbc_free_context(ctx, 0);
        return nullptr;
    }
    context->ctx = ctx;
    slot = std::move(context);
    return slot.get();
}

std::unique_ptr<QZSMBClient::RemoteFile> QZSMBClient::openRemote(const QString &path, int flags, int mode,
                                                                 QZSMBError *error)
{
    const Setting s = setting();
    ThreadContext *c = contextFor(s, error);
    if (!c)
        return nullptr;
    return openOn(c, urlFor(s.baseUrl, path).toUtf8(), flags, mode, error);
}

std::unique_ptr<QZSMBClient::RemoteFile> QZSMBClient::openOn(ThreadContext *context, const QByteArray &url, int flags,
                                                             int mode, QZSMBError *error)
{
    SMBCCTX *ctx = context->ctx;
    errno = 0;
    SMBCFILE *file = inLibrary([&] { return smbc_getFunctionOpen(ctx)(ctx, url.constData(), flags, mode_t(mode)); });
    if (!file) {
        *error = lastError();
        return nullptr;
    }
    return std::make_unique<RemoteFile>(ctx, file);
}

bool QZSMBClient::isConnected() const
{
    return setting().connected;
}

QZSMBError QZSMBClient::connectWithUrl(const QString &url, const QString &userName, const QString &password)
{
    Setting candidate;
    std::unique_ptr<ThreadContext> stale;
    {
        QMutexLocker lock(&m_mutex);
        m_setting.baseUrl = url.endsWith(QLatin1Char('/')) ? url.chopped(1) : url;
        m_setting.userName = userName;
        m_setting.password = password;
        m_setting.connected = true;
        ++m_setting.generation;
        candidate = m_setting;
        stale = std::move(m_spare);
    }
    // Signed off outside the lock: a write.
    stale.reset();
    qCInfo(lcSmb).noquote() << "connect" << redactedUrl(candidate.baseUrl);

    QZSMBError error;
    if (ThreadContext *c = contextFor(candidate, &error)) {
        errno = 0;
        const QByteArray root = candidate.baseUrl.toUtf8();
        const QString share = QUrl(candidate.baseUrl).path();
        if (share.isEmpty() || share == QLatin1String("/")) {
            // A server address alone: listing its shares is what proves the sign-in.
            SMBCFILE *dir = inLibrary([&] { return smbc_getFunctionOpendir(c->ctx)(c->ctx, root.constData()); });
            if (dir)
                inLibrary([&] { return smbc_getFunctionClosedir(c->ctx)(c->ctx, dir); });
            else
                error = lastError();
        } else {
            // The share's root folder, looked up without listing it: a full NAS root would make
            // every connect as slow as its listing.
            struct stat st
            {
            };
            if (inLibrary([&] { return smbc_getFunctionStat(c->ctx)(c->ctx, root.constData(), &st); }) < 0)
                error = lastError();
            else if (!S_ISDIR(st.st_mode))
                error = QZSMBError::fromErrno(ENOTDIR);
        }
    }
    if (error) {
        qCWarning(lcSmb).noquote() << "connect failed:" << redactedUrl(candidate.baseUrl) << error.description;
        {
            QMutexLocker lock(&m_mutex);
            if (m_setting.generation == candidate.generation) {
                m_setting = Setting{};
                m_setting.generation = candidate.generation + 1;
            }
        }
        threadContexts().erase(m_id);
        return error;
    }
    // The signed-in context waits for the next thread that needs one: the transfers after a
    // connect run on other threads, and each sign-in costs several round trips and a session on
    // the NAS. The connecting thread takes it back if it is first.
    auto own = threadContexts().extract(m_id);
    std::unique_ptr<ThreadContext> lent = own ? std::move(own.mapped()) : nullptr;
    {
        QMutexLocker lock(&m_mutex);
        if (m_setting.generation == candidate.generation)
            m_spare = std::move(lent);
    }
    return error;
}

QZSMBError QZSMBClient::disconnect()
{
    std::unique_ptr<ThreadContext> spare;
    {
        QMutexLocker lock(&m_mutex);
        const quint64 next = m_setting.generation + 1;
        m_setting = Setting{};
        m_setting.generation = next;
        spare = std::move(m_spare);
    }
    spare.reset();
    threadContexts().erase(m_id);
    qCInfo(lcSmb) << "disconnected";
    return {};
}

QZSMBResult<QZSMBFileInfo> QZSMBClient::fetchFileInfo(const QString &path)
{
    const Setting s = setting();
    QZSMBResult<QZSMBFileInfo> result;
    ThreadContext *c = contextFor(s, &result.error);
    if (!c)
        return result;
    const QByteArray url = urlFor(s.baseUrl, path).toUtf8();
    struct stat st
    {
    };
    errno = 0;
    if (inLibrary([&] { return smbc_getFunctionStat(c->ctx)(c->ctx, url.constData(), &st); }) < 0) {
        result.error = lastError();
        return result;
    }
    result.value.fileSize = st.st_size;
    result.value.isDirectory = S_ISDIR(st.st_mode);
    result.value.modificationTime = qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
    return result;
}

QZSMBError QZSMBClient::changeFileName(const QString &sourcePath, const QString &targetPath)
{
    const Setting s = setting();
    QZSMBError error;
    ThreadContext *c = contextFor(s, &error);
    if (!c)
        return error;
    const QByteArray from = urlFor(s.baseUrl, sourcePath).toUtf8();
    const QByteArray to = urlFor(s.baseUrl, targetPath).toUtf8();
    // libsmbclient deletes a target that exists and renames again; a rename here never replaces a
    // file, as the NAS's own rename refuses to. The look and the rename are two requests, not one:
    // a file that appears under the target between them (another client writing that name at the
    // same moment) is still deleted and replaced, and nothing here can tell. Only a server-side
    // rename that refuses an existing target would close that window.
    struct stat st
    {
    };
    errno = 0;
    if (inLibrary([&] { return smbc_getFunctionStat(c->ctx)(c->ctx, to.constData(), &st); }) == 0)
        return QZSMBError::fromErrno(EEXIST);
    if (errno != ENOENT)
        return lastError();
    errno = 0;
    if (inLibrary([&] { return smbc_getFunctionRename(c->ctx)(c->ctx, from.constData(), c->ctx, to.constData()); }) < 0)
        error = lastError();
    return error;
}

QZSMBError QZSMBClient::downloadFileAppend(const QString &remotePath, const QString &localPath, qint64 offset,
                                           qint64 size, const Progress &progress)
{
    if (offset < 0)
        return QZSMBError::fromErrno(EINVAL);
    QZSMBError error;
    const auto remote = openRemote(remotePath, O_RDONLY, 0, &error);
    if (!remote)
        return error;
    SMBCCTX *ctx = remote->ctx();
    struct stat st
    {
    };
    if (onOpenFile([&] { return smbc_getFunctionFstat(ctx)(ctx, remote->get(), &st); }) < 0)
        return lastError();
    if (S_ISDIR(st.st_mode))
        return QZSMBError::fromErrno(EISDIR);
    const qint64 wanted = size > 0 ? size : qMax<qint64>(0, st.st_size - offset);

    LocalFile local(::open(QFile::encodeName(localPath).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    if (local.fd() < 0)
        return QZSMBError::fromErrno(errno);
    struct stat localSt
    {
    };
    if (::fstat(local.fd(), &localSt) < 0)
        return QZSMBError::fromErrno(errno);
    // Bytes past the offset are a torn tail of an earlier attempt; a shorter file cannot be continued.
    if (localSt.st_size < offset)
        return QZSMBError::withText(EINVAL, QStringLiteral("local file is shorter than the resume offset"));
    if (localSt.st_size > offset && ::ftruncate(local.fd(), offset) < 0)
        return QZSMBError::fromErrno(errno);

    if (offset > 0 && onOpenFile([&] { return smbc_getFunctionLseek(ctx)(ctx, remote->get(), offset, SEEK_SET); }) < 0)
        return lastError();

    const size_t chunk = static_cast<size_t>(qMin<qint64>(m_chunkSize, qMax<qint64>(wanted, 1)));
    // Two buffers: the next chunk arrives into one while the other is written to the local file.
    // Left unfilled: every byte used is read into them first.
    std::unique_ptr<char[]> buffers[2];
    buffers[0] = std::make_unique_for_overwrite<char[]>(chunk);
    // Declared after the buffers and the file: a write still running ends before they go.
    std::unique_ptr<LocalWorker> writer;
    if (wanted > qint64(chunk)) {
        buffers[1] = std::make_unique_for_overwrite<char[]>(chunk);
        writer = std::make_unique<LocalWorker>();
    }
    // Progress is reported once a chunk is in the local file, never before.
    qint64 pendingEnd = -1;
    auto finishPending = [&]() -> QZSMBError {
        if (pendingEnd < 0)
            return {};
        const ssize_t w = writer->wait();
        const qint64 end = std::exchange(pendingEnd, -1);
        if (w < 0)
            return QZSMBError::fromErrno(int(-w));
        if (progress && !progress(offset + end, offset + wanted))
            return QZSMBError::fromErrno(ECANCELED);
        return {};
    };
    qint64 done = 0;
    int current = 0;
    while (done < wanted) {
        char *buffer = buffers[current].get();
        const size_t ask = static_cast<size_t>(qMin<qint64>(chunk, wanted - done));
        errno = 0;
        const ssize_t got = onOpenFile([&] { return smbc_getFunctionRead(ctx)(ctx, remote->get(), buffer, ask); });
        if (got < 0)
            return lastError();
        if (got == 0)
            return QZSMBError::withText(EIO, QStringLiteral("remote file ended before the requested size"));
        if (const QZSMBError e = finishPending())
            return e;
        const qint64 at = offset + done;
        done += got;
        if (!writer) {
            if (const ssize_t w = writeAllAt(local.fd(), buffer, got, at); w < 0)
                return QZSMBError::fromErrno(int(-w));
            if (progress && !progress(offset + done, offset + wanted))
                return QZSMBError::fromErrno(ECANCELED);
            continue;
        }
        const int fd = local.fd();
        const char *data = buffer;
        writer->start([fd, data, got, at] { return writeAllAt(fd, data, got, at); });
        pendingEnd = done;
        current ^= 1;
    }
    if (const QZSMBError e = finishPending())
        return e;
    writer.reset();
    if (local.close() < 0)
        return QZSMBError::fromErrno(errno);
    return {};
}

QZSMBError QZSMBClient::uploadFile(const QString &localPath, const QString &remotePath, qint64 offset, qint64 size,
                                   const Progress &progress, bool keepOpen)
{
    if (offset < 0)
        return QZSMBError::fromErrno(EINVAL);
    LocalFile local(::open(QFile::encodeName(localPath).constData(), O_RDONLY | O_CLOEXEC));
    if (local.fd() < 0)
        return QZSMBError::fromErrno(errno);
    struct stat localSt
    {
    };
    if (::fstat(local.fd(), &localSt) < 0)
        return QZSMBError::fromErrno(errno);
    const qint64 wanted = size > 0 ? size : qMax<qint64>(0, localSt.st_size - offset);
    if (offset + wanted > localSt.st_size)
        return QZSMBError::withText(EINVAL, QStringLiteral("local file is shorter than the requested range"));

    const Setting s = setting();
    QZSMBError error;
    ThreadContext *c = contextFor(s, &error);
    if (!c)
        return error;
    const QByteArray url = urlFor(s.baseUrl, remotePath).toUtf8();
    // The file the last piece left open carries on only where that piece ended; anything else
    // closes it first (an offset-0 piece truncates, another file must not stay held).
    std::unique_ptr<RemoteFile> remote;
    if (c->keptUpload && keepOpen && offset > 0 && c->keptUrl == url && c->keptEnd == offset)
        remote = std::move(c->keptUpload);
    c->keptUpload.reset();
    if (!remote) {
        const int flags = offset == 0 ? (O_WRONLY | O_CREAT | O_TRUNC) : O_RDWR;
        remote = openOn(c, url, flags, 0644, &error);
        if (!remote)
            return error;
        SMBCCTX *ctx = remote->ctx();
        if (offset > 0) {
            struct stat st
            {
            };
            if (onOpenFile([&] { return smbc_getFunctionFstat(ctx)(ctx, remote->get(), &st); }) < 0)
                return lastError();
            // Writing past the end would leave a hole of zeros in the file.
            if (st.st_size < offset)
                return QZSMBError::withText(EINVAL, QStringLiteral("remote file is shorter than the resume offset"));
            if (onOpenFile([&] { return smbc_getFunctionLseek(ctx)(ctx, remote->get(), offset, SEEK_SET); }) < 0)
                return lastError();
        }
    }
    SMBCCTX *ctx = remote->ctx();

    const size_t chunk = static_cast<size_t>(qMin<qint64>(m_chunkSize, qMax<qint64>(wanted, 1)));
    // Two buffers: the next chunk is read from the local file into one while the other is sent.
    // Left unfilled: every byte sent is read into them first.
    std::unique_ptr<char[]> buffers[2];
    buffers[0] = std::make_unique_for_overwrite<char[]>(chunk);
    // Declared after the buffers and the file: a read still running ends before they go.
    std::unique_ptr<LocalWorker> reader;
    if (wanted > qint64(chunk)) {
        buffers[1] = std::make_unique_for_overwrite<char[]>(chunk);
        reader = std::make_unique<LocalWorker>();
    }
    const int fd = local.fd();
    auto readChunk = [fd, chunk, wanted, offset](qint64 from, char *data) {
        return readAt(fd, data, static_cast<size_t>(qMin<qint64>(chunk, wanted - from)), offset + from);
    };

    qint64 done = 0;
    int current = 0;
    ssize_t got = wanted > 0 ? readChunk(0, buffers[0].get()) : 0;
    while (done < wanted) {
        if (got < 0)
            return QZSMBError::fromErrno(int(-got));
        if (got == 0)
            return QZSMBError::withText(EIO, QStringLiteral("local file ended before the requested size"));
        const char *data = buffers[current].get();
        const qint64 next = done + got;
        if (reader && next < wanted) {
            char *ahead = buffers[current ^ 1].get();
            reader->start([readChunk, next, ahead] { return readChunk(next, ahead); });
        }
        for (ssize_t written = 0; written < got;) {
            errno = 0;
            const ssize_t w = onOpenFile(
                [&] { return smbc_getFunctionWrite(ctx)(ctx, remote->get(), data + written, got - written); });
            if (w <= 0)
                return lastError();
            written += w;
        }
        done = next;
        if (progress && !progress(offset + done, wanted))
            return QZSMBError::fromErrno(ECANCELED);
        if (done < wanted && reader) {
            got = reader->wait();
            current ^= 1;
        } else if (done < wanted) {
            // A short read of a single-chunk range: the rest comes into the same buffer.
            got = readChunk(done, buffers[current].get());
        }
    }
    reader.reset();
    if (keepOpen && offset + wanted < localSt.st_size) {
        c->keptUpload = std::move(remote);
        c->keptUrl = url;
        c->keptEnd = offset + wanted;
        return {};
    }
    errno = 0;
    if (remote->close() < 0)
        return lastError();
    return {};
}

void QZSMBClient::closeKeptUpload()
{
    auto &contexts = threadContexts();
    const auto it = contexts.find(m_id);
    if (it != contexts.end() && it->second)
        it->second->keptUpload.reset();
}

QZSMBError QZSMBClient::readRange(const QString &path, qint64 offset, qint64 length, const DataSink &sink)
{
    if (offset < 0 || length < 0)
        return QZSMBError::fromErrno(EINVAL);
    QZSMBError error;
    const auto remote = openRemote(path, O_RDONLY, 0, &error);
    if (!remote)
        return error;
    SMBCCTX *ctx = remote->ctx();
    if (offset > 0 && onOpenFile([&] { return smbc_getFunctionLseek(ctx)(ctx, remote->get(), offset, SEEK_SET); }) < 0)
        return lastError();
    const size_t bufferSize = static_cast<size_t>(qMin<qint64>(m_chunkSize, qMax<qint64>(length, 1)));
    const auto buffer = std::make_unique_for_overwrite<char[]>(bufferSize);
    qint64 done = 0;
    while (done < length) {
        const size_t ask = static_cast<size_t>(qMin<qint64>(bufferSize, length - done));
        errno = 0;
        const ssize_t got =
            onOpenFile([&] { return smbc_getFunctionRead(ctx)(ctx, remote->get(), buffer.get(), ask); });
        if (got < 0)
            return lastError();
        if (got == 0)
            break;
        done += got;
        if (sink && !sink(buffer.get(), got))
            return QZSMBError::fromErrno(ECANCELED);
    }
    return {};
}

QZSMBResult<QByteArray> QZSMBClient::readRange(const QString &path, qint64 offset, qint64 length)
{
    QZSMBResult<QByteArray> result;
    result.error = readRange(path, offset, length, [&result](const char *data, qint64 n) {
        result.value.append(data, n);
        return true;
    });
    if (result.error)
        result.value.clear();
    return result;
}

void QZSMBClient::setChunkSize(qint64 bytes)
{
    m_chunkSize = qMax<qint64>(4096, bytes);
}

}  // namespace platform
