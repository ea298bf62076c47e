// The project's side of the SMB benchmark (bench/smb/run.py drives it): one SMB job per process,
// through QZSMBClient, the client every SMB plug-in call ends in; and the same jobs written against
// libsmbclient itself, the floor of the same library. It links what that client needs and no test
// support, so its start costs what the product's SMB path loads (bench_smb_serve starts the server).
//
//   bench_smb_transfer download URL USER PASSFILE REMOTE LOCAL
//   bench_smb_transfer upload URL USER PASSFILE LOCAL REMOTE
//   bench_smb_transfer parallel URL USER PASSFILE N REMOTE_PREFIX LOCAL_PREFIX
//                                                      N downloads at once, REMOTE_PREFIX<i> to LOCAL_PREFIX<i>
//   bench_smb_transfer seek URL USER PASSFILE BIG SMALL COUNT
//                                                      64 KiB reads of SMALL at one offset while BIG
//                                                      downloads, by the client and by libsmbclient
//                                                      itself in turns; prints sample lines of their latency
//   bench_smb_transfer lib-download|lib-upload|lib-parallel URL USER PASSFILE ... [CHUNK]
//                                                      the same jobs through libsmbclient alone (the
//                                                      floor), in calls of CHUNK bytes (default the
//                                                      client's); each prints "transfer_s S", its
//                                                      transfers' seconds after the sign-in
// The password is read from PASSFILE, never from the command line.

#include <platform/smb/qz_smb_client.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QThread>

#include <libsmbclient.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <future>
#include <memory>
#include <mutex>
#include <vector>

#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

using platform::QZSMBClient;

namespace {

constexpr qint64 kSeekBytes = 64 * 1024;
// The client's bytes per read or write call, which the floor takes too; checked against the client
// on every project run, so the two cannot drift apart.
constexpr qint64 kClientChunk = 4 * 1024 * 1024;

bool check(const platform::QZSMBError &error, const char *what)
{
    if (error)
        std::fprintf(stderr, "%s failed: %s\n", what, qPrintable(error.description));
    return !error;
}

// The floor of the seek line: libsmbclient itself, with a context of its own on the calling
// thread, opening the file, seeking and reading 64 KiB as any program using the library would.
class LibraryReader
{
public:
    LibraryReader(const QString &shareUrl, const QString &user, const QString &password)
        : m_share(shareUrl.toUtf8()), m_user(user.toUtf8()), m_password(password.toUtf8())
    {
        m_ctx = smbc_new_context();
        if (!m_ctx)
            return;
        smbc_setOptionUserData(m_ctx, this);
        smbc_setFunctionAuthDataWithContext(m_ctx, &LibraryReader::authenticate);
        if (!smbc_init_context(m_ctx)) {
            smbc_free_context(m_ctx, 1);
            m_ctx = nullptr;
        }
    }
    ~LibraryReader()
    {
        if (m_ctx)
            smbc_free_context(m_ctx, 1);
    }

    // Seconds for 64 KiB of `name` at `offset`; -1 on failure.
    double read(const QString &name, qint64 offset)
    {
        if (!m_ctx)
            return -1;
        const QByteArray url = m_share + '/' + name.toUtf8();
        QElapsedTimer t;
        t.start();
        SMBCFILE *file = smbc_getFunctionOpen(m_ctx)(m_ctx, url.constData(), O_RDONLY, 0);
        if (!file)
            return -1;
        QByteArray buffer(kSeekBytes, Qt::Uninitialized);
        qint64 got = 0;
        if (smbc_getFunctionLseek(m_ctx)(m_ctx, file, offset, SEEK_SET) == offset) {
            while (got < kSeekBytes) {
                const ssize_t n =
                    smbc_getFunctionRead(m_ctx)(m_ctx, file, buffer.data() + got, size_t(kSeekBytes - got));
                if (n <= 0)
                    break;
                got += n;
            }
        }
        smbc_getFunctionClose(m_ctx)(m_ctx, file);
        const double seconds = t.nsecsElapsed() / 1e9;
        return got == kSeekBytes ? seconds : -1;
    }

private:
    static void authenticate(SMBCCTX *c, const char *, const char *, char *, int, char *user, int userLen, char *pass,
                             int passLen)
    {
        auto *self = static_cast<LibraryReader *>(smbc_getOptionUserData(c));
        qstrncpy(user, self->m_user.constData(), userLen);
        qstrncpy(pass, self->m_password.constData(), passLen);
    }

    SMBCCTX *m_ctx = nullptr;
    QByteArray m_share;
    QByteArray m_user;
    QByteArray m_password;
};

// The floor of the transfer lines: libsmbclient itself, as a careful program using it would move
// files, with the client's threads and chunk. The library has no call that keeps more than one
// write in flight on a connection, and its contexts (one a connection) may not be shared between
// threads; sign-ins in one process must take turns, so a context is made, freed and opened (which
// signs in) under one process-wide lock, while reads, writes and closes run outside it. Each
// transfer reads or writes the local file on a thread beside it, one chunk ahead or behind.
namespace libfloor {

// Samba's hook for thread support (lib/util/smb_threads.h), which the library's header does not
// declare: without it, two connections' calls in one process share Samba's per-call stack.
struct ThreadFunctions
{
    int (*createMutex)(const char *, void **, const char *);
    void (*destroyMutex)(void *, const char *);
    int (*lockMutex)(void *, int, const char *);
    int (*createTls)(const char *, void **, const char *);
    void (*destroyTls)(void **, const char *);
    int (*setTls)(void *, const void *, const char *);
    void *(*getTls)(void *, const char *);
};

bool threadAware()
{
    static const bool aware = [] {
        static const ThreadFunctions functions{
            [](const char *, void **lock, const char *) {
                auto *m = new pthread_mutex_t;
                pthread_mutex_init(m, nullptr);
                *lock = m;
                return 0;
            },
            [](void *lock, const char *) {
                pthread_mutex_destroy(static_cast<pthread_mutex_t *>(lock));
                delete static_cast<pthread_mutex_t *>(lock);
            },
            [](void *lock, int type, const char *) {
                auto *m = static_cast<pthread_mutex_t *>(lock);
                return type == 2 ? pthread_mutex_unlock(m) : pthread_mutex_lock(m);
            },
            [](const char *, void **key, const char *) {
                auto *k = new pthread_key_t;
                *key = k;
                return pthread_key_create(k, nullptr);
            },
            [](void **key, const char *) {
                pthread_key_delete(*static_cast<pthread_key_t *>(*key));
                delete static_cast<pthread_key_t *>(*key);
                *key = nullptr;
            },
            [](void *key, const void *value, const char *) {
                return key ? pthread_setspecific(*static_cast<pthread_key_t *>(key), value) : EINVAL;
            },
            // Asked for before the key is made: nothing there yet.
            [](void *key, const char *) {
                return key ? pthread_getspecific(*static_cast<pthread_key_t *>(key)) : nullptr;
            },
        };
        using Set = int (*)(const ThreadFunctions *);
        const auto set = reinterpret_cast<Set>(dlsym(RTLD_DEFAULT, "smb_thread_set_functions"));
        return set && set(&functions) == 0;
    }();
    return aware;
}

std::mutex s_library;

// One connection: a context of the calling thread.
class Connection
{
public:
    Connection(QByteArray user, QByteArray password) : m_user(std::move(user)), m_password(std::move(password))
    {
        std::lock_guard lock(s_library);
        m_ctx = smbc_new_context();
        if (!m_ctx)
            return;
        smbc_setDebug(m_ctx, 0);
        smbc_setOptionUserData(m_ctx, this);
        smbc_setFunctionAuthDataWithContext(m_ctx, &Connection::authenticate);
        smbc_setOptionUseKerberos(m_ctx, 0);
        smbc_setOptionFallbackAfterKerberos(m_ctx, 1);
        smbc_setOptionNoAutoAnonymousLogin(m_ctx, 1);
        if (!smbc_init_context(m_ctx)) {
            smbc_free_context(m_ctx, 0);
            m_ctx = nullptr;
        }
    }
    ~Connection()
    {
        if (!m_ctx)
            return;
        std::lock_guard lock(s_library);
        smbc_free_context(m_ctx, 1);
    }
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    // Signs in by looking up the share's root, as the client's connect does.
    bool signIn(const QByteArray &shareUrl)
    {
        struct stat st
        {
        };
        std::lock_guard lock(s_library);
        return m_ctx && smbc_getFunctionStat(m_ctx)(m_ctx, shareUrl.constData(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    SMBCFILE *open(const QByteArray &url, int flags)
    {
        std::lock_guard lock(s_library);
        return m_ctx ? smbc_getFunctionOpen(m_ctx)(m_ctx, url.constData(), flags, 0644) : nullptr;
    }
    qint64 size(SMBCFILE *file)
    {
        struct stat st
        {
        };
        return smbc_getFunctionFstat(m_ctx)(m_ctx, file, &st) == 0 ? qint64(st.st_size) : -1;
    }
    ssize_t read(SMBCFILE *file, char *data, size_t length)
    {
        return smbc_getFunctionRead(m_ctx)(m_ctx, file, data, length);
    }
    ssize_t write(SMBCFILE *file, const char *data, size_t length)
    {
        return smbc_getFunctionWrite(m_ctx)(m_ctx, file, data, length);
    }
    bool close(SMBCFILE *file) { return smbc_getFunctionClose(m_ctx)(m_ctx, file) == 0; }

private:
    static void authenticate(SMBCCTX *c, const char *, const char *, char *, int, char *user, int userLen, char *pass,
                             int passLen)
    {
        auto *self = static_cast<Connection *>(smbc_getOptionUserData(c));
        qstrncpy(user, self->m_user.constData(), userLen);
        qstrncpy(pass, self->m_password.constData(), passLen);
    }

    SMBCCTX *m_ctx = nullptr;
    QByteArray m_user;
    QByteArray m_password;
};

bool writeAllAt(int fd, const char *data, ssize_t length, off_t at)
{
    for (ssize_t done = 0; done < length;) {
        const ssize_t w = ::pwrite(fd, data + done, size_t(length - done), at + done);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        done += w;
    }
    return true;
}

ssize_t readAt(int fd, char *data, size_t length, off_t at)
{
    ssize_t got;
    do got = ::pread(fd, data, length, at);
    while (got < 0 && errno == EINTR);
    return got;
}

// A remote file into a local one: the next chunk arrives while the last one is written beside.
bool download(Connection &c, const QByteArray &url, const QByteArray &localPath, size_t chunk)
{
    SMBCFILE *file = c.open(url, O_RDONLY);
    if (!file)
        return false;
    const qint64 size = c.size(file);
    const int fd = ::open(localPath.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    bool ok = size >= 0 && fd >= 0;
    std::unique_ptr<char[]> buffers[2] = {std::make_unique_for_overwrite<char[]>(chunk),
                                          std::make_unique_for_overwrite<char[]>(chunk)};
    std::future<bool> written;
    int current = 0;
    for (qint64 done = 0; ok && done < size;) {
        char *data = buffers[current].get();
        const ssize_t got = c.read(file, data, size_t(std::min<qint64>(qint64(chunk), size - done)));
        if (got <= 0 || (written.valid() && !written.get())) {
            ok = false;
            break;
        }
        written = std::async(std::launch::async, [fd, data, got, done] { return writeAllAt(fd, data, got, done); });
        done += got;
        current ^= 1;
    }
    if (written.valid() && !written.get())
        ok = false;
    if (fd >= 0 && ::close(fd) != 0)
        ok = false;
    return c.close(file) && ok;
}

// A local file to a remote one: the next chunk is read beside while the last one is sent.
bool upload(Connection &c, const QByteArray &localPath, const QByteArray &url, size_t chunk)
{
    const int fd = ::open(localPath.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st
    {
    };
    SMBCFILE *file = ::fstat(fd, &st) == 0 ? c.open(url, O_WRONLY | O_CREAT | O_TRUNC) : nullptr;
    bool ok = file != nullptr;
    const qint64 size = st.st_size;
    std::unique_ptr<char[]> buffers[2] = {std::make_unique_for_overwrite<char[]>(chunk),
                                          std::make_unique_for_overwrite<char[]>(chunk)};
    const auto readChunk = [fd, chunk, size](char *data, qint64 at) {
        return readAt(fd, data, size_t(std::min<qint64>(qint64(chunk), size - at)), at);
    };
    ssize_t got = ok && size > 0 ? readChunk(buffers[0].get(), 0) : 0;
    int current = 0;
    for (qint64 done = 0; ok && done < size;) {
        if (got <= 0) {
            ok = false;
            break;
        }
        const char *data = buffers[current].get();
        const qint64 next = done + got;
        std::future<ssize_t> ahead;
        if (next < size)
            ahead = std::async(std::launch::async, readChunk, buffers[current ^ 1].get(), next);
        for (ssize_t sent = 0; ok && sent < got;) {
            const ssize_t w = c.write(file, data + sent, size_t(got - sent));
            ok = w > 0;
            sent += w;
        }
        got = ahead.valid() ? ahead.get() : 0;
        done = next;
        current ^= 1;
    }
    if (file && !c.close(file))
        ok = false;
    ::close(fd);
    return ok;
}

double secondsSince(const QElapsedTimer &clock)
{
    return clock.nsecsElapsed() / 1e9;
}

// The floor's modes (see the head of this file); the exit status of the process.
int run(const QStringList &a, const QString &password)
{
    if (!threadAware()) {
        std::fprintf(stderr, "no thread support in libsmbclient\n");
        return 1;
    }
    const QString mode = a[1];
    const QByteArray share = a[2].toUtf8();
    const QByteArray user = a[3].toUtf8();
    const QByteArray pass = password.toUtf8();
    const auto urlOf = [&](const QString &path) { return share + '/' + path.toUtf8(); };
    const bool parallel = mode == QLatin1String("lib-parallel");
    const int chunkArg = parallel ? 8 : 7;
    if (a.size() != chunkArg && a.size() != chunkArg + 1) {
        std::fprintf(stderr, "see the head of bench_smb_transfer.cpp for the usage\n");
        return 2;
    }
    const size_t chunk = size_t(a.size() > chunkArg ? a[chunkArg].toLongLong() : kClientChunk);
    if (chunk == 0)
        return 2;
    QElapsedTimer clock;
    bool ok = false;
    if (parallel) {
        // Each download on a thread and connection of its own, signed in by its open.
        const int n = a[5].toInt();
        clock.start();
        std::vector<std::future<bool>> downloads;
        for (int i = 0; i < n; ++i) {
            downloads.push_back(std::async(std::launch::async, [&, i] {
                Connection c(user, pass);
                return download(c, urlOf(a[6] + QString::number(i)), QFile::encodeName(a[7] + QString::number(i)),
                                chunk);
            }));
        }
        ok = true;
        for (auto &d : downloads) ok = d.get() && ok;
    } else {
        Connection c(user, pass);
        if (!c.signIn(share)) {
            std::fprintf(stderr, "sign-in failed: %s\n", std::strerror(errno));
            return 1;
        }
        clock.start();
        if (mode == QLatin1String("lib-download"))
            ok = download(c, urlOf(a[5]), QFile::encodeName(a[6]), chunk);
        else if (mode == QLatin1String("lib-upload"))
            ok = upload(c, QFile::encodeName(a[5]), urlOf(a[6]), chunk);
        else
            return 2;
    }
    if (!ok) {
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(mode), std::strerror(errno));
        return 1;
    }
    std::printf("transfer_s %.6f\n", secondsSince(clock));
    return 0;
}

}  // namespace libfloor

int seek(QZSMBClient &client, LibraryReader &library, const QString &big, const QString &small, int count)
{
    const qint64 smallSize = client.fetchFileInfo(small).value.fileSize;
    if (smallSize < kSeekBytes)
        return 1;
    auto readOnce = [&](qint64 offset) -> double {
        QElapsedTimer t;
        t.start();
        const auto r = client.readRange(small, offset, kSeekBytes);
        const double s = t.nsecsElapsed() / 1e9;
        return r.ok() && r.value.size() == kSeekBytes ? s : -1;
    };
    // Both sides' connections are made outside the timed reads.
    readOnce(0);
    library.read(small, 0);
    for (int i = 0; i < count; ++i) {
        const qint64 offset = QRandomGenerator::global()->bounded(smallSize - kSeekBytes + 1);
        const double idle = readOnce(offset);
        std::atomic<bool> started{false};
        std::atomic<bool> stop{false};
        platform::QZSMBError downloadError;
        // Started again when it ends first: the reads must meet a running download however long
        // a busy machine makes them.
        std::unique_ptr<QThread> download(QThread::create([&] {
            do {
                downloadError = client.downloadFileAppend(big, QStringLiteral("/dev/null"), 0, 0, [&](qint64, qint64) {
                    started = true;
                    return !stop.load();
                });
            } while (!downloadError && !stop);
        }));
        download->start();
        while (!started) QThread::usleep(200);
        QThread::msleep(20);  // well inside the transfer
        // The same read by both sides during the same download, in turns.
        double loaded = 0;
        double floor = 0;
        if (i % 2 == 0) {
            loaded = readOnce(offset);
            floor = library.read(small, offset);
        } else {
            floor = library.read(small, offset);
            loaded = readOnce(offset);
        }
        stop = true;
        download->wait();
        if (idle < 0 || loaded < 0 || floor < 0 || (downloadError && downloadError.code != ECANCELED)) {
            std::fprintf(stderr, "seek run %d failed: %s\n", i, qPrintable(downloadError.description));
            return 1;
        }
        std::printf("sample smb-seek-64k-during-download project %.6f idle_s=%.6f\n", loaded, idle);
        std::printf("sample smb-seek-64k-during-download libsmbclient %.6f\n", floor);
        std::fflush(stdout);
    }
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList a = app.arguments();
    if (a.size() < 5) {
        std::fprintf(stderr, "see the head of bench_smb_transfer.cpp for the usage\n");
        return 2;
    }
    QFile passFile(a[4]);
    if (!passFile.open(QIODevice::ReadOnly))
        return 2;
    const QString password = QString::fromUtf8(passFile.readAll().trimmed());
    // The floor never touches the client: the library is set up by the floor alone.
    if (a[1].startsWith(QLatin1String("lib-")))
        return libfloor::run(a, password);
    QZSMBClient &client = QZSMBClient::shared();
    if (client.chunkSize() != kClientChunk) {
        std::fprintf(stderr, "the client's chunk is %lld bytes, the floor's %lld\n",
                     static_cast<long long>(client.chunkSize()), static_cast<long long>(kClientChunk));
        return 1;
    }
    if (!check(client.connectWithUrl(a[2], a[3], password), "connect"))
        return 1;

    const QString mode = a[1];
    if (mode == QLatin1String("download") && a.size() == 7)
        return check(client.downloadFileAppend(a[5], a[6], 0, 0, {}), "download") ? 0 : 1;
    if (mode == QLatin1String("upload") && a.size() == 7)
        return check(client.uploadFile(a[5], a[6], 0, 0, {}), "upload") ? 0 : 1;
    if (mode == QLatin1String("parallel") && a.size() == 8) {
        const int n = a[5].toInt();
        std::vector<platform::QZSMBError> errors(n);
        std::vector<std::unique_ptr<QThread>> threads;
        for (int i = 0; i < n; ++i) {
            threads.emplace_back(QThread::create([&, i] {
                errors[i] = client.downloadFileAppend(a[6] + QString::number(i), a[7] + QString::number(i), 0, 0, {});
            }));
            threads.back()->start();
        }
        bool ok = true;
        for (int i = 0; i < n; ++i) {
            threads[i]->wait();
            ok = check(errors[i], "parallel download") && ok;
        }
        return ok ? 0 : 1;
    }
    if (mode == QLatin1String("seek") && a.size() == 8) {
        LibraryReader library(a[2], a[3], password);
        return seek(client, library, a[5], a[6], a[7].toInt());
    }
    std::fprintf(stderr, "see the head of bench_smb_transfer.cpp for the usage\n");
    return 2;
}
