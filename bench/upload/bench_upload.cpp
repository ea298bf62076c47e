// bench_upload http|smb <size MiB> <pairs>
// Uploads one file through the upload manager (2 MiB pieces, the NAS's MD5 check, the rename)
// alternately with the floor on the same server:
// - HTTP: curl posting the whole file as one piece of the same form (fields, then the file part,
//   streamed from disk), timed by curl itself (its process start left out: the manager has none).
//   Both send to one receiver here that writes each part to disk as it arrives (StreamingReceiver),
//   so neither waits on a body held in memory; both rates are printed (mb_s).
// - SMB: smbclient put into the same smbd share the manager writes to, timed by its own transfer
//   (its "average" rate over open, write and close; process start and sign-in left out).
// Each mode has a second pair (upload-http-checked, upload-smb-checked) against the peer's upload
// followed by the whole-file MD5 the NAS does after an upload, so the check's cost is compared too.
// Prints "sample <pair> <side> <seconds>" lines for bench/lib/report.py. Every upload is compared
// with the source.

#include "tests/support/fake_nas_disk.h"
#include "tests/support/fake_operator.h"
#include "tests/support/fake_operator.h"
#include "tests/support/samba_fixture.h"

#include <core/logger/log.h>
#include <core/smb/smb_state_listener.h>
#include <engine/engine.h>
#include <login/model/auth_info.h>
#include <login/repository/auth_repository.h>
#include <platform/app_paths.h>
#include <platform/connectivity.h>
#include <plugins/dunmora/native/dunmora_plugin.h>
#include <session/session.h>
#include <transfer_base/db/file_transfer_database.h>
#include <upload/upload_data_source.h>
#include <upload/upload_item_vmodel.h>
#include <upload/upload_manager.h>

#include <QCoreApplication>
#include <QCoroTask>
#include <QCryptographicHash>
#include <QDateTime>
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
#include <thread>

#include <fcntl.h>
#include <httplib.h>
#include <unistd.h>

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

/**
 * The one receiver both HTTP sides send to: the transfer server's piece upload (form fields
 * "fileName", "directory", "offset", then the part "content"), each part written to the NAS folder
 * at its offset as its bytes arrive, so neither side waits on a body held in memory. Answers as the
 * transfer server does. Tokens are not checked: the control server that hands them out is not
 * what is measured.
 */
class StreamingReceiver
{
public:
    explicit StreamingReceiver(QString nasRoot) : m_root(std::move(nasRoot))
    {
        m_server.Post(FakeOperator::kUploadPath.toStdString(),
                      [this](const httplib::Request &request, httplib::Response &response,
                             const httplib::ContentReader &reader) { receive(request, response, reader); });
        // As the fake operator's servers: no small-segment delay, connections kept.
        m_server.set_tcp_nodelay(true);
        m_server.set_keep_alive_max_count(100);
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        while (!m_server.is_running()) std::this_thread::yield();
    }
    ~StreamingReceiver()
    {
        m_server.stop();
        m_thread.join();
    }
    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }

private:
    void receive(const httplib::Request &request, httplib::Response &response, const httplib::ContentReader &reader)
    {
        std::map<std::string, std::string> fields;
        std::string current;
        int fd = -1;
        bool ok = request.is_multipart_form_data();
        if (ok) {
            reader(
                [&](const httplib::MultipartFormData &part) {
                    current = part.name;
                    if (current != "content")
                        return true;
                    const QString name = QString::fromStdString(fields["fileName"]);
                    const QString local =
                        QDir::cleanPath(m_root + QLatin1Char('/') + QString::fromStdString(fields["directory"]) +
                                        QLatin1Char('/') + name);
                    if (name.isEmpty() || name.contains(QLatin1Char('/')) ||
                        !local.startsWith(QDir::cleanPath(m_root) + QLatin1Char('/')))
                        return ok = false;
                    QDir().mkpath(QFileInfo(local).absolutePath());
                    fd = ::open(QFile::encodeName(local).constData(), O_WRONLY | O_CREAT, 0644);
                    const off_t offset = std::stoll(fields["offset"].empty() ? "0" : fields["offset"]);
                    return ok = fd >= 0 && ::lseek(fd, offset, SEEK_SET) == offset;
                },
                [&](const char *data, size_t length) {
                    if (current != "content") {
                        fields[current].append(data, length);
                        return true;
                    }
                    for (size_t done = 0; done < length;) {
                        const ssize_t n = ::write(fd, data + done, length - done);
                        if (n <= 0)
                            return ok = false;
                        done += size_t(n);
                    }
                    return true;
                });
        }
        if (fd >= 0 && ::close(fd) != 0)
            ok = false;
        response.set_content(ok && fd >= 0 ? R"({"code":200,"msg":"ok","data":{"result":"successful"}})"
                                           : R"({"code":500,"msg":"bad request","data":null})",
                             "application/json; charset=utf-8");
    }

    QString m_root;
    httplib::Server m_server;
    int m_port = 0;
    std::thread m_thread;
};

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
    if (qEnvironmentVariableIsSet("UPLOAD_BENCH_TRACE"))
        Log::shared().info(QStringLiteral("bench"), QStringLiteral("the manager's upload starts"));
    QElapsedTimer clock;
    clock.start();
    const QList<UploadTaskResult> results = QCoro::waitFor(UploadManager::getInstance().addUploadFiles({info}));
    if (results.isEmpty() || !results.first().item)
        return {};
    QPointer<UploadItemVModel> item = results.first().item;
    ManagerRun run;
    // The end is taken when the row reports it, not when the polling loop below next looks: the
    // peer's clock stops at its own end too.
    double endSeconds = -1;
    QObject::connect(item, &UploadItemVModel::changed, item, [&run, &endSeconds, &clock, item] {
        if (!item)
            return;
        const UploadStatus status = item->status();
        if (run.piecesSeconds < 0 && (status == UploadStatus::upload_finish || status == UploadStatus::finish))
            run.piecesSeconds = clock.nsecsElapsed() / 1e9;
        if (endSeconds < 0 && status == UploadStatus::finish)
            endSeconds = clock.nsecsElapsed() / 1e9;
    });
    const bool ended = waitUntil(
        [&] { return !item || item->status() == UploadStatus::finish || item->status() == UploadStatus::fail; },
        1800000);
    if (!ended || !item || item->status() != UploadStatus::finish || endSeconds < 0)
        return {};
    run.seconds = endSeconds;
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
        // smbclient's own transfer time: its start and sign-in are not the upload's.
        run.ownSeconds = smbclientOwnSeconds(output, size);
        if (run.ownSeconds <= 0) {
            std::fprintf(stderr, "smbclient gave no rate of its own: %s\n", output.constData());
            return {};
        }
        run.seconds = run.ownSeconds;
    }
    return run;
}

int run(const QString &mode, qint64 size, int pairs)
{
    QTemporaryDir docs, nasRoot, local;
    FakeNasDisk disk(nasRoot.path());
    FakeOperator op;
    op.install([&](FakeOperator &o) {
        disk.install(o.control());
        o.setNasFolder(nasRoot.path());
    });
    // Over HTTP both sides send to this receiver in place of the fake transfer server.
    std::unique_ptr<StreamingReceiver> receiver;
    if (mode == QLatin1String("http"))
        receiver = std::make_unique<StreamingReceiver>(nasRoot.path());
    platform::AppPaths::setRoot(docs.path());
    platform::Connectivity::instance().setScripted(platform::NetworkType::wifi);
    // Signed in as the app does: the sign-in's login state moves into the session.
    AuthRepository &repo = AuthRepository::instance();
    LoginState &login = repo.beginSignIn();
    login.setAuthInfo(AuthInfo::fromJson(QJsonDocument::fromJson(op.authInfoJson()).toVariant().toMap()).value);
    login.setTransferServerUrl(receiver ? receiver->baseUrl() : op.transfer().baseUrl().toString());
    QDir().mkpath(nasRoot.path() + QStringLiteral("/bench"));
    // Signed in: the upload manager of the rounds.
    auto session = std::make_unique<Session>(repo.takeSignIn(&login));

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
        QCoro::waitFor(session->smb().setConnectConf(
            SMBConnectConf{smb->host(), smb->userName(), smb->password(), QStringLiteral("share")}));
        if (!session->smb().isConnected())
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
        peerArgs = {QStringLiteral("//127.0.0.1/share"), QStringLiteral("-p"), QString::number(smb->port()),
                    QStringLiteral("-A"), auth,
                    // The module's SMB client writes in pieces of this size (QzSmbClient's chunk).
                    QStringLiteral("-b"), QString::number(4 * kMiB), QStringLiteral("-c"),
                    QStringLiteral("put \"%1\" bench/peer.bin").arg(source)};
        peerTarget = nasRoot.path() + QStringLiteral("/bench/peer.bin");
    } else {
        peer = QStringLiteral("curl");
        // The whole file as one piece of the same form, streamed from disk by curl.
        peerArgs = {QStringLiteral("-sS"), QStringLiteral("-f"), QStringLiteral("-o"), QStringLiteral("/dev/null"),
                    QStringLiteral("-w"), QStringLiteral("%{time_total}"),
                    // No 100-continue round trip: the floor is the bytes alone.
                    QStringLiteral("-H"), QStringLiteral("Expect:"), QStringLiteral("-F"),
                    QStringLiteral("fileName=peer.bin"), QStringLiteral("-F"), QStringLiteral("directory=/bench"),
                    QStringLiteral("-F"), QStringLiteral("offset=0"), QStringLiteral("-F"),
                    QStringLiteral("content=@%1;type=application/octet-stream").arg(source),
                    receiver->baseUrl() + FakeOperator::kUploadPath + QStringLiteral("?uploadToken=bench")};
        peerTarget = nasRoot.path() + QStringLiteral("/bench/peer.bin");
    }
    // UPLOAD_BENCH_TRACE=1 prints the engine's log lines with their time, to see where a run goes.
    // Each line's own time: the listener hears of it only once the loop turns again.
    const qint64 since = QDateTime::currentMSecsSinceEpoch();
    if (qEnvironmentVariableIsSet("UPLOAD_BENCH_TRACE")) {
        Log::shared().addRecordListener([since](const LogRecord &r) {
            std::fprintf(stderr, "%10.3f %s\n", (r.timeMicros - since * 1000) / 1e3, qPrintable(r.message.left(160)));
        });
    }
    const QByteArray pair = "upload-" + mode.toLatin1();
    std::printf("%lld MiB through the upload manager over %s against %s, %d pairs\n", size / kMiB,
                qPrintable(mode.toUpper()), qPrintable(peer), pairs);
    std::printf("upload-%s compares different work: %s only moves the bytes, while the project also waits for "
                "the NAS's whole-file MD5 after the last piece and the rename. upload-%s-checked gives %s the same "
                "MD5 of the stored file: that line is the like-for-like one.\n",
                qPrintable(mode), qPrintable(peer), qPrintable(mode), qPrintable(peer));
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
            if (project && smb && op.transfer().requestCount(FakeOperator::kUploadPath) != 0)
                return fail("the manager uploaded over HTTP");
            const QString target = project ? nasRoot.path() + QStringLiteral("/bench/") + name : peerTarget;
            // The NAS's check of a finished upload: the whole file's MD5, timed for the peer's
            // second line (the manager's time already holds the NAS's own).
            QElapsedTimer md5Clock;
            md5Clock.start();
            QFile stored(target);
            QCryptographicHash md5(QCryptographicHash::Md5);
            if (!stored.open(QIODevice::ReadOnly) || !md5.addData(&stored))
                return fail("cannot read the uploaded file");
            const double md5Seconds = md5Clock.nsecsElapsed() / 1e9;
            stored.close();
            if (digest(target) != expected)
                return fail("bytes differ");
            QFile::remove(target);
            const QByteArray rate = " mb_s=" + QByteArray::number(size / 1e6 / seconds, 'f', 1);
            const QByteArray own =
                managerRun.piecesSeconds > 0
                    ? " pieces_s=" + QByteArray::number(managerRun.piecesSeconds, 'f', 6) +
                          " check_s=" + QByteArray::number(managerRun.seconds - managerRun.piecesSeconds, 'f', 6)
                    : QByteArray();
            std::printf("sample %s %s %.6f%s%s\n", pair.constData(), project ? "project" : qPrintable(peer), seconds,
                        rate.constData(), own.constData());
            // Also against the peer's upload followed by the NAS's MD5 check.
            const QByteArray checkedPeer = peer.toLatin1() + "+md5";
            std::printf("sample %s-checked %s %.6f\n", pair.constData(), project ? "project" : checkedPeer.constData(),
                        project ? seconds : seconds + md5Seconds);
            std::fflush(stdout);
        }
    }
    if (smb)
        QCoro::waitFor(session->smb().logout());
    session.reset();
    FileTransferDatabase::closeDatabase();
    if (smb) {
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
