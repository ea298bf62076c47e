// One file through the download manager (task, transport, partial file, final rename, row) against
// the floor on the same server: curl -o on the same ranged transfer address over HTTP (served by
// bench/http's server in its own process, streamed from disk, so neither side waits on the fake
// operator's in-memory answers), and smbclient get over SMB from the same smbd share. The manager
// connects before its clock starts, so each peer is timed by its own figure, which leaves out its
// process start, connection and sign-in: curl's %{time_total}; for smbclient the file's size
// divided by the "(average N KiloBytes/sec)" it prints, its rate over opening, reading and closing
// the remote file and writing the local one. smbclient gets the module's read size (-b, 4 MiB: the
// buffer it pipelines its reads into; by default the server's size); its other settings are its
// defaults, as a user would run it. Project and peer alternate; every result is compared byte for
// byte.
// Prints "sample <pair> <side> <seconds>" lines for bench/lib/report.py.
//
// bench_download http|smb <size-mib> <pairs>

#include "tests/support/fake_operator.h"
#include "tests/support/samba_fixture.h"

#include <download/downloader/download_path_util.h>
#include <download/internal/downloader/download_transport_http.h>
#include <download/internal/downloader/downloader_imp.h>
#include <session/session.h>
#include <http/internal/http_servers.h>
#include <core/smb/smb_state_listener.h>
#include <engine/engine.h>
#include <login/repository/auth_repository.h>
#include <download/download_manager.h>
#include <platform/app_paths.h>
#include <platform/connectivity.h>
#include <plugins/dunmora/native/dunmora_plugin.h>

#include <QCoreApplication>
#include <QCoroTask>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

namespace {

constexpr qint64 kMiB = 1024 * 1024;

[[noreturn]] void fail(const QString &why)
{
    std::fprintf(stderr, "%s\n", qPrintable(why));
    std::exit(1);
}

QByteArray randomBytes(qint64 size)
{
    QByteArray data(size, Qt::Uninitialized);
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(data.data()), size / 4);
    return data;
}

bool sameBytes(const QString &path, const QByteArray &expected)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly) || f.size() != expected.size())
        return false;
    qint64 at = 0;
    while (!f.atEnd()) {
        const QByteArray chunk = f.read(16 * kMiB);
        if (chunk != QByteArray::fromRawData(expected.constData() + at, chunk.size()))
            return false;
        at += chunk.size();
    }
    return at == expected.size();
}

template <typename T>
T await(QCoro::Task<T> task)
{
    return QCoro::waitFor(std::move(task));
}

// One add through the manager until the row is finished; answers the seconds and the local path.
std::pair<double, QString> managerDownload(const QString &remote, const QString &name, qint64 size)
{
    auto &manager = Session::current()->downloads();
    DownloadDataSource *storage = manager.getDataSource(DownloadType::storage);
    QElapsedTimer timer;
    timer.start();
    const AddDownloadResult added = await(manager.addDownloadFile({remote, name, size}, false));
    if (!added.success)
        fail(QStringLiteral("the manager refused the download"));
    DownloadFileViewModel *vm = storage->downloadingList().value(0);
    QDeadlineTimer deadline(600000);
    // processEvents with a time limit returns at once when nothing is pending: it would spin a
    // core beside the transfer. Wait for events instead, woken now and then to look at the clock.
    QTimer wake;
    wake.start(100);
    while (vm->fileStatus() == DownloadFileStatus::downloading && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    if (vm->fileStatus() != DownloadFileStatus::downloadSuccess)
        fail(QStringLiteral("the manager's download failed"));
    return {seconds, await(vm->getLocalFilePath())};
}

// The peer's own transfer time, so neither side pays a process start or a sign-in: curl's -w total,
// or smbclient's "(average N KiloBytes/sec)" (KiB per second over open, read and close of the file).
double runPeer(const QString &program, const QStringList &args, qint64 size)
{
    QProcess peer;
    peer.setProcessChannelMode(QProcess::MergedChannels);
    peer.start(program, args);
    if (!peer.waitForFinished(600000) || peer.exitStatus() != QProcess::NormalExit || peer.exitCode() != 0)
        fail(program + QStringLiteral(" failed: ") + QString::fromLocal8Bit(peer.readAll()));
    const QString output = QString::fromLocal8Bit(peer.readAll()).trimmed();
    static const QRegularExpression rate(QStringLiteral("average ([0-9.]+) (?:KiloBytes/sec|kb/s)"));
    const QRegularExpressionMatch m = rate.match(output);
    if (m.hasMatch() && m.captured(1).toDouble() > 0)
        return double(size) / 1024 / m.captured(1).toDouble();
    bool ok = false;
    const double own = output.toDouble(&ok);
    if (!ok || own <= 0)
        fail(program + QStringLiteral(" gave no time of its own: ") + output);
    return own;
}

void sample(const char *pair, const char *side, double seconds)
{
    std::printf("sample %s %s %.6f\n", pair, side, seconds);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 4)
        fail(QStringLiteral("usage: bench_download http|smb <size-mib> <pairs>"));
    const QString mode = QString::fromLatin1(argv[1]);
    const qint64 size = QByteArray(argv[2]).toLongLong() * kMiB;
    const int pairs = QByteArray(argv[3]).toInt();

    QTemporaryDir docs;
    QTemporaryDir peerDir;
    platform::AppPaths::setRoot(docs.path());
    platform::Connectivity::instance().setScripted(platform::NetworkType::wifi);
    testsupport::FakeOperator op;
    HttpServers::setLbsProduction(op.baseUrl(testsupport::FakeOperator::Role::Lbs));
    HttpServers::setLbsTest(op.baseUrl(testsupport::FakeOperator::Role::Lbs));
    HttpServers::setRegionalWeb(op.baseUrl(testsupport::FakeOperator::Role::OAuth));
    // Signed in as the app does: the sign-in's login state moves into the session.
    AuthRepository &repo = AuthRepository::instance();
    LoginState &login = repo.beginSignIn();
    login.setAuthInfo(AuthInfo::fromJson(QJsonDocument::fromJson(op.authInfoJson()).toVariant().toMap()).value);
    login.setTransferServerUrl(op.transfer().baseUrl().toString());
    // Signed in: the download manager of the rounds.
    auto session = std::make_unique<Session>(repo.takeSignIn(&login));

    const QByteArray content = randomBytes(size);
    const QString peerTarget = peerDir.filePath(QStringLiteral("peer.bin"));
    std::unique_ptr<testsupport::SambaFixture> smb;
    std::unique_ptr<engine::Engine> engine;
    QStringList peerArgs;
    QString peer;
    const char *pair = nullptr;

    QProcess httpServer;
    if (mode == QLatin1String("http")) {
        op.putFile(QStringLiteral("/bench/file.bin"), content);
        const QString serveDir = peerDir.filePath(QStringLiteral("serve"));
        QDir().mkpath(serveDir);
        QFile served(serveDir + QStringLiteral("/file.bin"));
        if (!served.open(QIODevice::WriteOnly) || served.write(content) != content.size())
            fail(QStringLiteral("cannot write the served file"));
        served.close();
        httpServer.start(QStringLiteral(BENCH_HTTP_SERVER), {serveDir});
        if (!httpServer.waitForStarted() || !httpServer.waitForReadyRead(30000))
            fail(QStringLiteral("the bench HTTP server did not start"));
        const QByteArray portLine = httpServer.readLine().trimmed();
        const QString base = QStringLiteral("http://127.0.0.1:") + QString::fromLatin1(portLine.mid(5));
        repo.setTransferServerUrl(base);
        // The very address the transport asks for a whole file.
        const QString url = DownloadTransportHttp::buildRequestUrl(
            size, QStringLiteral("/bench/file.bin"), 0, base, op.grantFileToken(QStringLiteral("/bench/file.bin")));
        peer = QStringLiteral("curl");
        peerArgs = {QStringLiteral("-sS"),
                    QStringLiteral("-f"),
                    QStringLiteral("-o"),
                    peerTarget,
                    QStringLiteral("-w"),
                    QStringLiteral("%{time_total}"),
                    url};
        pair = "download-http-manager";
    } else if (mode == QLatin1String("smb")) {
        smb = std::make_unique<testsupport::SambaFixture>();
        if (!smb->start())
            fail(smb->errorString());
        if (!smb->putFile(QStringLiteral("bench/file.bin"), content))
            fail(QStringLiteral("cannot write the share"));
        engine = std::make_unique<engine::Engine>();
        DunmoraPlugin::registerWith(engine->registrarFor(QStringLiteral("dunmora")));
        engine->setAppLibraryPath(QStringLiteral(NAS_TEST_ENTRY_LIB));
        if (!engine->run(QStringLiteral("nasHttpTestEntry")))
            fail(engine->errorString());
        QCoro::waitFor(session->smb().setConnectConf(
            SMBConnectConf{smb->host(), smb->userName(), smb->password(), QStringLiteral("share")}));
        if (!session->smb().isConnected())
            fail(QStringLiteral("no SMB connection"));
        const QString auth = peerDir.filePath(QStringLiteral("auth"));
        QFile authFile(auth);
        if (!authFile.open(QIODevice::WriteOnly) ||
            authFile.write(
                QStringLiteral("username = %1\npassword = %2\n").arg(smb->userName(), smb->password()).toUtf8()) < 0)
            fail(QStringLiteral("cannot write the credentials"));
        authFile.close();
        QFile::setPermissions(auth, QFile::ReadOwner | QFile::WriteOwner);
        peer = QStringLiteral("smbclient");
        peerArgs = {QStringLiteral("//127.0.0.1/share"), QStringLiteral("-p"), QString::number(smb->port()),
                    QStringLiteral("-A"), auth,
                    // The module's SMB client reads in pieces of this size (QzSmbClient's chunk).
                    QStringLiteral("-b"), QString::number(4 * kMiB), QStringLiteral("-c"),
                    QStringLiteral("get bench/file.bin \"%1\"").arg(peerTarget)};
        pair = "download-smb-manager";
    } else {
        fail(QStringLiteral("mode is http or smb"));
    }

    std::printf("%lld MiB through the download manager against %s, %d pairs\n", size / kMiB, qPrintable(peer), pairs);
    std::fflush(stdout);
    for (int i = 0; i < pairs; ++i) {
        for (int side = 0; side < 2; ++side) {
            const bool project = (side == 0) == (i % 2 == 0);
            if (project) {
                const auto [seconds, path] =
                    managerDownload(QStringLiteral("/bench/file.bin"), QStringLiteral("file.bin"), size);
                if (!sameBytes(path, content))
                    fail(QStringLiteral("the manager's file differs"));
                QFile::remove(path);
                sample(pair, "project", seconds);
            } else {
                const double seconds = runPeer(peer, peerArgs, size);
                if (!sameBytes(peerTarget, content))
                    fail(peer + QStringLiteral("'s file differs"));
                QFile::remove(peerTarget);
                sample(pair, qPrintable(peer), seconds);
            }
        }
    }
    session.reset();
    QCoreApplication::processEvents();
    if (httpServer.state() != QProcess::NotRunning) {
        httpServer.terminate();
        httpServer.waitForFinished();
    }
    engine.reset();
    smb.reset();
    return 0;
}
