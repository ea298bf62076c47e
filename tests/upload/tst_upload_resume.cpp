// An upload survives its process being killed: a child process runs the upload manager and is
// killed with SIGKILL while a piece is in flight; a new process resumes the row from the pieces
// the transfer database recorded. The same executable is the child when NAS_UPLOAD_CHILD is set.

#include "upload_fixture.h"

#include <login/model/auth_info.h>
#include <platform/connectivity.h>

#include <QProcess>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <csignal>

using testsupport::FakeOperator;
using testsupport::FakeResponse;
using testsupport::RecordedRequest;

namespace {

constexpr qint64 kPiece = 2097152;

// The child: signs in as the parent says, creates the upload manager (which resumes what an
// earlier process left running) and, in "add" mode, adds the file; exits 0 once the row is
// finished, 2 when it failed.
int runChild(int argc, char **argv, const QByteArray &mode)
{
    QCoreApplication app(argc, argv);
    platform::AppPaths::setRoot(qEnvironmentVariable("NAS_CHILD_DOCS"));
    platform::Connectivity::instance().setScripted(platform::NetworkType::wifi);
    AuthRepository &repo = AuthRepository::instance();
    repo.setAuthInfo(AuthInfo::fromJson(QJsonDocument::fromJson(qgetenv("NAS_CHILD_AUTH")).toVariant().toMap()).value);
    repo.setTransferServerUrl(qEnvironmentVariable("NAS_CHILD_TRANSFER"));
    nastest::TestSession session;
    UploadManager &manager = session.get().uploads();
    if (mode == "add") {
        UploadFileInfo info;
        info.localPath = qEnvironmentVariable("NAS_CHILD_FILE");
        info.fileName = QFileInfo(*info.localPath).fileName();
        info.fileSize = QFileInfo(*info.localPath).size();
        info.remotePath = QStringLiteral("/up");
        auto running = manager.addUploadFiles({info}).then([](const QList<UploadTaskResult> &) {});
    }
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &app, [&] {
        const UploadDataSource &list = manager.uploadDataSource();
        if (!list.uploadFailedList().isEmpty())
            app.exit(2);
        else if (!list.uploadSuccessList().isEmpty() && !list.hasUploadingData())
            app.exit(0);
    });
    poll.start(50);
    return app.exec();
}

// Pieces string of the one row, read with the sqlite3 tool while the child writes.
QString storedPieces(const QString &dbPath)
{
    QProcess sqlite;
    sqlite.start(QStringLiteral("sqlite3"), {dbPath, QStringLiteral("SELECT pieces FROM upload_model;")});
    if (!sqlite.waitForFinished(30000) || sqlite.exitCode() != 0)
        return {};
    return QString::fromUtf8(sqlite.readAllStandardOutput()).trimmed();
}

}  // namespace

class TestUploadResume : public QObject
{
    Q_OBJECT
private slots:
    void killedMidPieceResumesInNewProcess();
};

void TestUploadResume::killedMidPieceResumesInNewProcess()
{
    UploadFixture fx(false);
    QDir().mkpath(fx.nasRoot.path() + QStringLiteral("/up"));
    const qint64 size = 5 * kPiece + 777;  // six pieces
    const QString path = fx.makeFile(QStringLiteral("resume me.bin"), size);
    // The third piece request never gets an answer: the child is killed while it waits.
    auto seen = std::make_shared<std::atomic<int>>(0);
    fx.op.setOverride(FakeOperator::Role::Transfer, [seen](const RecordedRequest &r) -> std::optional<FakeResponse> {
        if (r.path != FakeOperator::kUploadPath || ++*seen != 3)
            return std::nullopt;
        FakeResponse hang;
        hang.hang = true;
        return hang;
    });

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("NAS_CHILD_DOCS"), fx.docs.path());
    env.insert(QStringLiteral("NAS_CHILD_AUTH"), QString::fromUtf8(fx.op.authInfoJson()));
    env.insert(QStringLiteral("NAS_CHILD_TRANSFER"), fx.op.transfer().baseUrl().toString());
    env.insert(QStringLiteral("NAS_CHILD_FILE"), path);
    auto child = [&](const QString &mode) {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment e = env;
        e.insert(QStringLiteral("NAS_UPLOAD_CHILD"), mode);
        process->setProcessEnvironment(e);
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->start(QCoreApplication::applicationFilePath(), {});
        return process;
    };

    const QString db = FileTransferDatabase::pathForKey(FileTransferDatabase::safeKey(fx.op.mobile()));
    std::unique_ptr<QProcess> first = child(QStringLiteral("add"));
    QVERIFY(first->waitForStarted(30000));
    // Two pieces recorded and the third one in flight.
    QVERIFY2(QTest::qWaitFor([&] { return *seen >= 3 && storedPieces(db) == QStringLiteral("110000"); }, 120000),
             qPrintable(storedPieces(db)));
    QCOMPARE(first->state(), QProcess::Running);
    ::kill(pid_t(first->processId()), SIGKILL);
    QVERIFY(first->waitForFinished(30000));
    QCOMPARE(first->exitStatus(), QProcess::CrashExit);

    std::unique_ptr<QProcess> second = child(QStringLiteral("resume"));
    QVERIFY(second->waitForStarted(30000));
    QVERIFY(second->waitForFinished(240000));
    QCOMPARE(second->exitStatus(), QProcess::NormalExit);
    QCOMPARE(second->exitCode(), 0);

    QVERIFY(fx.nasBytes(QStringLiteral("/up/resume me.bin")) == UploadFixture::fileBytes(path));
    QVERIFY(!QFileInfo::exists(fx.nasRoot.path() + QStringLiteral("/up/resume me.bin.crash")));
    // Every piece was sent once, except the one the kill interrupted.
    QList<qint64> offsets;
    for (const auto &r : fx.op.transfer().requests(FakeOperator::kUploadPath)) {
        for (const auto &part : r.parts) {
            if (part.name == QLatin1String("offset"))
                offsets << part.content.toLongLong();
        }
    }
    QCOMPARE(offsets, (QList<qint64>{0, kPiece, 2 * kPiece, 2 * kPiece, 3 * kPiece, 4 * kPiece, 5 * kPiece}));
}

int main(int argc, char **argv)
{
    const QByteArray mode = qgetenv("NAS_UPLOAD_CHILD");
    if (!mode.isEmpty())
        return runChild(argc, argv, mode);
    QCoreApplication app(argc, argv);
    TestUploadResume test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_upload_resume.moc"
