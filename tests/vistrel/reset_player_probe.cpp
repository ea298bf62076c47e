// A process of its own that ignores no signal, as a host app may be: players reset their
// connections while the proxy sends them a cached range, and the process must live on. Exits 0
// when it did and the proxy still serves, 1 when a check failed, 2 when SIGPIPE was not at its
// default from the start (the run would prove nothing); dies of SIGPIPE otherwise.

#include "tests/vistrel/fake_range_origin.h"
#include "tests/vistrel/vistrel_test_support.h"

#include <QZVideoTransformer/qz_video_transformer.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr qint64 kMiB = 1024 * 1024;

bool pipeSignalAtDefault()
{
    struct sigaction pipe
    {
    };
    sigset_t blocked;
    return ::sigaction(SIGPIPE, nullptr, &pipe) == 0 && pipe.sa_handler == SIG_DFL && !(pipe.sa_flags & SA_SIGINFO) &&
           ::pthread_sigmask(SIG_BLOCK, nullptr, &blocked) == 0 && !sigismember(&blocked, SIGPIPE);
}

constexpr int kReceiveBuffer = 64 * 1024;

// The most a socket's send buffer grows to on this host (the proxy's included).
qint64 largestSendBuffer()
{
    QFile limits(QStringLiteral("/proc/sys/net/ipv4/tcp_wmem"));
    const QList<QByteArray> fields =
        limits.open(QIODevice::ReadOnly) ? limits.readAll().simplified().split(' ') : QList<QByteArray>();
    return qMax<qint64>(4 * kMiB, fields.size() == 3 ? fields.at(2).toLongLong() : 0);
}

// Asks for the range, reads `length` bytes of the answer as fast as they come, then resets. The
// receive buffer is small and fixed, so an answer longer than it and the proxy's send buffer is
// still being sent when the reset comes.
bool readThenReset(int port, const QString &address, qint64 from, qint64 length)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &kReceiveBuffer, sizeof kReceiveBuffer);
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    peer.sin_port = htons(quint16(port));
    const QByteArray request = "GET " + QByteArray::fromStdString(targetOf(address)) +
                               " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) +
                               "\r\nRange: bytes=" + QByteArray::number(from) + "-\r\n\r\n";
    bool ok = ::connect(fd, reinterpret_cast<sockaddr *>(&peer), sizeof peer) == 0 &&
              ::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL) == request.size();
    char buffer[65536];
    for (qint64 left = length; ok && left > 0;) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        ok = n > 0;
        left -= n;
    }
    const linger abort{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    ::close(fd);
    return ok;
}

int fail(const char *what)
{
    std::fprintf(stderr, "reset_player_probe: %s\n", what);
    return 1;
}

}  // namespace

int main(int argc, char **argv)
{
    if (!pipeSignalAtDefault()) {
        std::fprintf(stderr, "reset_player_probe: SIGPIPE is not at its default in this process\n");
        return 2;
    }
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    // Every range below leaves more unread than the buffers between the proxy and the player take.
    const QByteArray content = randomBytes(20 * kMiB + largestSendBuffer(), 41);
    QZVideoTransformer proxy(QZVideoTransformer::Options{0, dir.filePath(QStringLiteral("cache")), {}});
    if (!proxy.setup())
        return fail("the proxy did not listen");
    const int port = proxy.httpServer().port();
    QString address;
    {
        // Played once: the ranges below go out of the cache, through sendfile.
        FakeRangeOrigin origin;
        origin.put(QStringLiteral("/r.mkv"), content);
        address = proxy.proxyUrlFrom(origin.url(QStringLiteral("/r.mkv"))).value_or(QString());
        if (proxyGet(port, address).body != content)
            return fail("the first play did not get the video");
    }
    // The origin's HTTP server ignores SIGPIPE for the whole process when it is made; with it
    // gone, the default comes back, as in a host that ignores nothing.
    ::signal(SIGPIPE, SIG_DFL);
    // The reset meets the proxy mid-answer, now and then inside sendfile, which then writes on.
    for (int i = 0; i < 64; ++i) {
        if (!readThenReset(port, address, 1 + (i % 16) * kMiB, 2 * kMiB))
            return fail("a player got no bytes");
    }
    if (!pipeSignalAtDefault())
        return fail("something in the process took SIGPIPE from its default meanwhile");
    const ProxyAnswer after = proxyGet(port, address, "bytes=1000-");
    if (after.status != 206 || after.body != content.mid(1000))
        return fail("the proxy no longer serves the video");
    return 0;
}
