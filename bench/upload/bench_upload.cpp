// bench_upload http|smb <size MiB> <pairs>
// Uploads one file through the upload manager (pieces, the NAS's MD5 check, the rename) alternately
// with the floor on the same server: over HTTP one streamed `curl -T` POST of the same file to a raw
// route of the fake transfer server, timed by curl itself (its process start is left out, as the
// manager has none to pay), over SMB `smbclient put` to the same smbd share the manager writes to,
// timed as a whole process, with smbclient's own transfer time shown beside it (own_s). Prints
// "sample upload-http|upload-smb <side> <seconds>" lines for bench/lib/report.py. Every upload is
// compared with the source.

#include "tests/support/fake_nas_disk.h"
#include "tests/support/fake_operator.h"
#include "tests/support/fake_transfer_upload.h"
#include "tests/support/samba_fixture.h"

#include <common/db/file_transfer_database.h>
#include <common/logger/log.h>
#include <common/smb/smb_state_listener.h>
#include <engine/engine.h>
#include <module/auth/model/auth_info.h>
#include <module/auth/repository/auth_repository.h>
#include <module/upload/upload_data_source.h>
#include <module/upload/upload_item_vmodel.h>
#include <module/upload/upload_manager.h>
#include <platform/app_paths.h>
#include <platform/connectivity.h>
#include <plugins/dunmora/native/dunmora_plugin.h>

#include <QCoreApplication>
#include <QCoroTask>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QPointer>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

using namespace testsupport;

namespace {

constexpr qint64 kMiB = 1024 * 1024;

QByteArray digest(const QString &path)
{
    QFile f(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!f.open(QIODevice::ReadOnly) || !hash.addData(&f))
        return {};
    return hash.result();
}

bool makeFile(const QString &path, qint64 size)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    QByteArray block(4 * kMiB, Qt::Uninitialized);
    for (qint64 left = size; left > 0;) {
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(block.data()), block.size() / 4);
        const qint64 n = qMin<qint64>(left, block.size());
        if (f.write(block.constData(), n) != n)
            return false;
        left -= n;
    }
    return true;
}

// Spins the loop until done() or the time ran out.
bool waitUntil(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

int fail(const char *what)
{
    std::fprintf(stderr, "bench_upload: %s\n", what);
    return 1;
}

struct ManagerRun
{
    double seconds = -1;
    // Until every piece was stored; the rest is the NAS's MD5 of the whole file and the rename.
    double piecesSeconds = -1;
};

// One upload through the manager into remoteDir until the row is finished; seconds < 0 on failure.
ManagerRun managerUpload(const QString &source, qint64 size, const QString &remoteDir, const QString &name)
{
    UploadFileInfo info;
    info.fileName = name;
    info.remotePath = remoteDir;
    info.localPath = source;
    info.fileSize = size;
    QElapsedTimer clock;
    clock.start();
    const QList<UploadTaskResult> results = QCoro::waitFor(UploadManager::getInstance().addUploadFiles({info}));
    if (results.isEmpty() || !results.first().item)
        return {};
    QPointer<UploadItemVModel> item = results.first().item;
    ManagerRun run;
    QObject::connect(item, &UploadItemVModel::changed, item, [&run, &clock, item] {
        if (run.piecesSeconds < 0 && item &&
            (item->status() == UploadStatus::upload_finish || item->status() == UploadStatus::finish))
            run.piecesSeconds = clock.nsecsElapsed() / 1e9;
    });
    const bool ended = waitUntil(
        [&] { return !item || item->status() == UploadStatus::finish || item->status() == UploadStatus::fail; },
        1800000);
    if (!ended || !item || item->status() != UploadStatus::finish)
        return {};
    run.seconds = clock.nsecsElapsed() / 1e9;
    return run;
}

struct PeerRun
{
    double seconds = -1;
    double ownSeconds = -1;  // the transfer alone, as the peer itself reports it; < 0 when it gave none
};

// smbclient's "(average N kb/s)" (KiB per second over open, transfer and close) as seconds.
double smbclientOwnSeconds(const QByteArray &output, qint64 size)
{
    static const QRegularExpression rate(QStringLiteral("average ([0-9.]+) (?:kb/s|KiloBytes/sec)"));
    const QRegularExpressionMatch m = rate.match(QString::fromLocal8Bit(output));
    const double kib = m.hasMatch() ? m.captured(1).toDouble() : 0;
    return kib > 0 ? double(size) / 1024 / kib : -1;
}

PeerRun runPeer(const QString &program, const QStringList &args, qint64 size)
{
    QProcess peer;
    peer.setProcessChannelMode(QProcess::MergedChannels);
    QElapsedTimer clock;
    clock.start();
    peer.start(program, args);
    if (!peer.waitForFinished(1800000) || peer.exitStatus() != QProcess::NormalExit || peer.exitCode() != 0) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(program), peer.readAll().constData());
        return {};
    }
    PeerRun run;
    run.seconds = clock.nsecsElapsed() / 1e9;
    const QByteArray output = peer.readAll();
    if (program == QLatin1String("curl")) {
        // curl's own total time (-w): its process start is not the upload's.
        bool ok = false;
        const double own = output.trimmed().toDouble(&ok);
        if (ok && own > 0)
            run.seconds = own;
    } else {
        run.ownSeconds = smbclientOwnSeconds(output, size);
    }
    return run;
}

int run(const QString &mode, qint64 size, int pairs)
{
    QTemporaryDir docs, nasRoot, local;
    FakeNasDisk disk(nasRoot.path());
    FakeOperator op;
    const QString raw = nasRoot.path() + QStringLiteral("/raw.bin");
    op.install([&](FakeOperator &o) {
        disk.install(o.control());
        FakeTransferUpload::install(o, nasRoot.path());
        // The HTTP floor: the whole file as one raw body, written to the same NAS folder.
        o.transfer().route(QStringLiteral("POST"), QStringLiteral("/bench/raw"), [raw](const RecordedRequest &r) {
            QFile f(raw);
            if (!f.open(QIODevice::WriteOnly) || f.write(r.body) != r.body.size())
                return FakeResponse::envelope(500);
            return FakeResponse::envelope(200, "{\"result\":\"successful\"}");
        });
    });
    platform::AppPaths::setRoot(docs.path());
    platform::Connectivity::instance().setScripted(platform::NetworkType::wifi);
    AuthRepository &repo = AuthRepository::instance();
    repo.setAuthInfo(AuthInfo::fromJson(QJsonDocument::fromJson(op.authInfoJson()).toVariant().toMap()).value);
    repo.setTransferServerUrl(op.transfer().baseUrl().toString());
    QDir().mkpath(nasRoot.path() + QStringLiteral("/bench"));

    const QString source = local.filePath(QStringLiteral("source.bin"));
    if (!makeFile(source, size))
        return fail("cannot write the source file");
    const QByteArray expected = digest(source);

    // Over SMB the manager writes through the plug-in to smbd, whose share is the NAS folder the
    // relay checks; the peer puts the same file into the same share.
    std::unique_ptr<SambaFixture> smb;
    std::unique_ptr<engine::Engine> engine;
    QString peer;
    QStringList peerArgs;
    QString peerTarget;
    if (mode == QLatin1String("smb")) {
        smb = std::make_unique<SambaFixture>(nasRoot.path());
        if (!smb->start())
            return fail(qPrintable(smb->errorString()));
        engine = std::make_unique<engine::Engine>();
        DunmoraPlugin::registerWith(engine->registrarFor(QStringLiteral("dunmora")));
        engine->setAppLibraryPath(QStringLiteral(NAS_TEST_ENTRY_LIB));
        if (!engine->run(QStringLiteral("nasHttpTestEntry")))
            return fail(qPrintable(engine->errorString()));
        QCoro::waitFor(SMBStateListener::get().setConnectConf(
            SMBConnectConf{smb->host(), smb->userName(), smb->password(), QStringLiteral("share")}));
        if (!SMBStateListener::get().isConnected())
            return fail("no SMB connection");
        const QString auth = local.filePath(QStringLiteral("auth"));
        QFile authFile(auth);
        if (!authFile.open(QIODevice::WriteOnly) ||
            authFile.write(
                QStringLiteral("username = %1\npassword = %2\n").arg(smb->userName(), smb->password()).toUtf8()) < 0)
            return fail("cannot write the credentials");
        authFile.close();
        QFile::setPermissions(auth, QFile::ReadOwner | QFile::WriteOwner);
        peer = QStringLiteral("smbclient");
        peerArgs = {QStringLiteral("//127.0.0.1/share"),
                    QStringLiteral("-p"),
                    QString::number(smb->port()),
                    QStringLiteral("-A"),
                    auth,
                    QStringLiteral("-c"),
                    QStringLiteral("put \"%1\" bench/peer.bin").arg(source)};
        peerTarget = nasRoot.path() + QStringLiteral("/bench/peer.bin");
    } else {
        peer = QStringLiteral("curl");
        // -T streams the file from disk; -X keeps the route's method.
        peerArgs = {QStringLiteral("-sS"), QStringLiteral("-f"), QStringLiteral("-o"), QStringLiteral("/dev/null"),
                    QStringLiteral("-w"), QStringLiteral("%{time_total}"), QStringLiteral("-X"), QStringLiteral("POST"),
                    QStringLiteral("-H"), QStringLiteral("Content-Type: application/octet-stream"),
                    // No 100-continue round trip: the floor is the bytes alone.
                    QStringLiteral("-H"), QStringLiteral("Expect:"), QStringLiteral("-T"), source,
                    op.transfer().url(QStringLiteral("/bench/raw"))};
        peerTarget = raw;
    }
    // UPLOAD_BENCH_TRACE=1 prints the engine's log lines with their time, to see where a run goes.
    QElapsedTimer since;
    since.start();
    if (qEnvironmentVariableIsSet("UPLOAD_BENCH_TRACE")) {
        Log::shared().addRecordListener([&since](const LogRecord &r) {
            std::fprintf(stderr, "%8lld %s\n", since.elapsed(), qPrintable(r.message.left(160)));
        });
    }
    const QByteArray pair = "upload-" + mode.toLatin1();
    std::printf("%lld MiB through the upload manager over %s against %s, %d pairs\n", size / kMiB,
                qPrintable(mode.toUpper()), qPrintable(peer), pairs);
    std::fflush(stdout);

    for (int i = 0; i < pairs; ++i) {
        for (int side = 0; side < 2; ++side) {
            const bool project = (side == 0) == (i % 2 == 0);
            op.transfer().clearRequests();
            const QString name = QStringLiteral("up-%1.bin").arg(i);
            const PeerRun peerRun = project ? PeerRun{} : runPeer(peer, peerArgs, size);
            const ManagerRun managerRun =
                project ? managerUpload(source, size, QStringLiteral("/bench"), name) : ManagerRun{};
            const double seconds = project ? managerRun.seconds : peerRun.seconds;
            if (seconds < 0)
                return fail(project ? "the manager's upload failed" : "the peer failed");
            // Over SMB no piece may have gone to the transfer server.
            if (project && smb && op.transfer().requestCount(FakeTransferUpload::kPath) != 0)
                return fail("the manager uploaded over HTTP");
            const QString target = project ? nasRoot.path() + QStringLiteral("/bench/") + name : peerTarget;
            if (digest(target) != expected)
                return fail("bytes differ");
            QFile::remove(target);
            const QByteArray own =
                peerRun.ownSeconds > 0 ? " own_s=" + QByteArray::number(peerRun.ownSeconds, 'f', 6)
                : managerRun.piecesSeconds > 0
                    ? " pieces_s=" + QByteArray::number(managerRun.piecesSeconds, 'f', 6) +
                          " check_s=" + QByteArray::number(managerRun.seconds - managerRun.piecesSeconds, 'f', 6)
                    : QByteArray();
            std::printf("sample %s %s %.6f%s\n", pair.constData(), project ? "project" : qPrintable(peer), seconds,
                        own.constData());
            std::fflush(stdout);
        }
    }
    UploadManager::clear();
    FileTransferDatabase::closeDatabase();
    if (smb) {
        QCoro::waitFor(SMBStateListener::get().logout());
        engine.reset();
        smb.reset();
    }
    waitUntil([] { return false; }, 50);
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList a = app.arguments();
    if (a.size() == 4 && (a[1] == QLatin1String("http") || a[1] == QLatin1String("smb")))
        return run(a[1], a[2].toLongLong() * kMiB, a[3].toInt());
    std::fprintf(stderr, "usage: bench_upload http|smb <size MiB> <pairs>\n");
    return 2;
}
