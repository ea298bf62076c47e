// The project's side of the SMB benchmark (bench/smb/run.py drives it): one SMB job per process,
// through QZSMBClient, the client every SMB plug-in call ends in. It links what that client needs
// and no test support, so its start costs what the product's SMB path loads (bench_smb_serve
// starts the server).
//
//   bench_smb_transfer download URL USER PASSFILE REMOTE LOCAL
//   bench_smb_transfer upload URL USER PASSFILE LOCAL REMOTE
//   bench_smb_transfer parallel URL USER PASSFILE N REMOTE_PREFIX LOCAL_PREFIX
//                                                      N downloads at once, REMOTE_PREFIX<i> to LOCAL_PREFIX<i>
//   bench_smb_transfer seek URL USER PASSFILE BIG SMALL COUNT
//                                                      64 KiB reads of SMALL at one offset while BIG
//                                                      downloads, by the client and by libsmbclient
//                                                      itself in turns; prints sample lines of their latency
// The password is read from PASSFILE, never from the command line.

#include <platform/smb/qz_smb_client.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QThread>

#include <libsmbclient.h>

#include <atomic>
#include <fcntl.h>
#include <cstdio>
#include <memory>
#include <vector>

using platform::QZSMBClient;

namespace {

constexpr qint64 kSeekBytes = 64 * 1024;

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
    QZSMBClient &client = QZSMBClient::shared();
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
