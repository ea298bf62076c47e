// A process of its own whose SIGPIPE is at its default, as in a host app that ignores nothing: it
// uploads a file part to a peer that resets the connection mid-piece, `rounds` times, and must see
// each upload fail and live on. Usage: upload_reset_probe <url> <authority pem> <rounds>. Exits 0
// when it did, 1 when a check failed; dies of SIGPIPE otherwise.

#include <http/internal/http_transport.h>
#include <platform/tls_trust.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <optional>

#include <pthread.h>
#include <signal.h>

namespace {

constexpr qint64 kPartBytes = 48 * 1024 * 1024;

int fail(const QString &what)
{
    std::fprintf(stderr, "upload_reset_probe: %s\n", qPrintable(what));
    return 1;
}

// SIGPIPE at its default and not blocked: a write that raises it ends the process.
void restoreDefaultPipeSignal()
{
    ::signal(SIGPIPE, SIG_DFL);
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_UNBLOCK, &pipe, nullptr);
}

bool pipeSignalPendingOrBlocked()
{
    sigset_t pending;
    sigset_t blocked;
    return ::sigpending(&pending) != 0 || sigismember(&pending, SIGPIPE) ||
           ::pthread_sigmask(SIG_BLOCK, nullptr, &blocked) != 0 || sigismember(&blocked, SIGPIPE);
}

std::optional<HttpOutcome> upload(const QString &url, const QString &path)
{
    RequestOptions o;
    o.path = url;
    o.method = HttpMethod::post;
    o.responseType = ResponseType::bytes;
    o.receiveTimeoutMs = 30000;
    MultipartFile part;
    part.filename = QStringLiteral("piece.bin");
    part.sourcePath = path;
    part.sourceOffset = 0;
    part.sourceLength = kPartBytes;
    FormData form;
    form.add(QStringLiteral("offset"), 0).addFile(QStringLiteral("file"), part);
    o.data = QVariant::fromValue(form);
    std::optional<HttpOutcome> result;
    auto waiter = HttpTransport::send(o).then([&result](HttpOutcome outcome) { result = std::move(outcome); });
    QDeadlineTimer deadline(60000);
    while (!result && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
    return result;
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 4)
        return fail(QStringLiteral("usage: upload_reset_probe <url> <authority pem> <rounds>"));
    platform::TlsTrust::Scope trust(args.at(2));
    if (!trust.ok())
        return fail(QStringLiteral("no authority in ") + args.at(2));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("piece.bin"));
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || !f.resize(kPartBytes))
            return fail(QStringLiteral("cannot make the file to upload"));
    }
    for (int round = 0, rounds = args.at(3).toInt(); round < rounds; ++round) {
        // Qt ignores SIGPIPE for the whole process once, at its first socket write; each round
        // starts from the default again, so only the module's own guard keeps the process alive.
        restoreDefaultPipeSignal();
        const std::optional<HttpOutcome> outcome = upload(args.at(1), path);
        if (!outcome)
            return fail(QStringLiteral("round %1: the upload did not end within a minute").arg(round));
        if (!std::holds_alternative<HttpError>(*outcome))
            return fail(QStringLiteral("round %1: an upload cut by a reset counted as answered").arg(round));
        if (pipeSignalPendingOrBlocked())
            return fail(QStringLiteral("round %1: SIGPIPE was left pending or blocked").arg(round));
        std::fprintf(stderr, "round %d: %s\n", round, qPrintable(std::get<HttpError>(*outcome).message));
    }
    return 0;
}
