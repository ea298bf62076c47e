// Downloads through the manager over SMB against a real smbd: two at a time, byte-identical, a
// third waiting for a free slot.

#include "download_fixture.h"

#include "tests/support/event_barrier.h"
#include "tests/support/holding_relay.h"
#include "tests/support/samba_fixture.h"
#include "tests/support/test_login.h"
#include "tests/support/test_session.h"

#include <core/smb/smb_state_listener.h>
#include <download/download_manager.h>
#include <download/downloader/download_path_util.h>
#include <download/internal/downloader/downloader_imp.h>
#include <engine/engine.h>
#include <platform/connectivity.h>
#include <plugins/dunmora/native/dunmora_plugin.h>

#include <QMutex>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>

using testsupport::SambaFixture;

namespace {
constexpr qint64 kMiB = 1024 * 1024;

// What the SMB plug-in's workers have logged, from any thread, while it is installed.
class PluginLog
{
public:
    PluginLog() { s_previous = qInstallMessageHandler(&PluginLog::handle); }
    ~PluginLog() { qInstallMessageHandler(s_previous); }
    static bool contains(const QString &text)
    {
        QMutexLocker lock(&s_mutex);
        return s_lines.join(QLatin1Char('\n')).contains(text);
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        if (context.category && QByteArray(context.category) == "nas.dunmora") {
            QMutexLocker lock(&s_mutex);
            s_lines << message;
        }
        if (s_previous)
            s_previous(type, context, message);
    }
    static inline QMutex s_mutex;
    static inline QStringList s_lines;
    static inline QtMessageHandler s_previous = nullptr;
};
}  // namespace

class TestDownloadSmb : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void twoAtATimeThirdWaits();
    void restartWhileTheStoppedRunCloses();
    void stopAfterTheSettingsChanged();

private:
    // Connects the share for the case's user, whose session is made now from their sign-in.
    bool connectSmb(nastest::TestSession &session);

    QTemporaryDir m_docs;
    std::unique_ptr<SambaFixture> m_smb;
    std::unique_ptr<engine::Engine> m_engine;
};

void TestDownloadSmb::initTestCase()
{
    m_smb = std::make_unique<SambaFixture>();
    QVERIFY2(m_smb->start(), qPrintable(m_smb->errorString()));
    m_engine = std::make_unique<engine::Engine>();
    DunmoraPlugin::registerWith(m_engine->registrarFor(QStringLiteral("dunmora")));
    m_engine->setAppLibraryPath(QStringLiteral(NAS_TEST_ENTRY_LIB));
    QVERIFY2(m_engine->run(QStringLiteral("nasHttpTestEntry")), qPrintable(m_engine->errorString()));
    platform::AppPaths::setRoot(m_docs.path());
    DownloadPathUtil::resetForTest();
    platform::Connectivity::instance().setScripted(platform::NetworkType::wifi);
}

bool TestDownloadSmb::connectSmb(nastest::TestSession &session)
{
    QCoro::waitFor(session.get().smb().setConnectConf(
        SMBConnectConf{m_smb->host(), m_smb->userName(), m_smb->password(), QStringLiteral("share")}));
    return session.get().smb().isConnected();
}

void TestDownloadSmb::cleanupTestCase()
{
    testsupport::settleEvents();
    m_engine.reset();
    m_smb.reset();
}

void TestDownloadSmb::twoAtATimeThirdWaits()
{
    HttpFixture f;
    nastest::TestSession session;
    QVERIFY(connectSmb(session));
    const QList<QByteArray> contents{patternBytes(40 * kMiB, 61), patternBytes(40 * kMiB + 9, 62),
                                     patternBytes(kMiB + 1, 63)};
    QList<DownloadFileInfo> infos;
    for (int i = 0; i < 3; ++i) {
        const QString path = QStringLiteral("dl/%1.bin").arg(i);
        QVERIFY(m_smb->putFile(path, contents[i]));
        infos << DownloadFileInfo{QLatin1Char('/') + path, QStringLiteral("%1.bin").arg(i), contents[i].size()};
    }
    auto &manager = session.get().downloads();
    DownloadDataSource *storage = manager.getDataSource(DownloadType::storage);
    const QList<AddDownloadResult> added = await(manager.addDownloadFiles(infos, false));
    QCOMPARE(added.size(), 3);
    for (const auto &r : added) QVERIFY(r.success);
    // The list is newest first: the third file is at the top and waits while the first two run.
    QPointer<DownloadFileViewModel> third = storage->downloadingList().value(0);
    QCOMPARE(third->fileName(), QStringLiteral("2.bin"));
    QTRY_COMPARE_WITH_TIMEOUT(session.get().downloads().downloader().executingCount(), 2, 30000);
    QTRY_COMPARE(int(third->downloadStatus()), int(DownloadStatus::waiting));
    QTRY_COMPARE_WITH_TIMEOUT(storage->downloadSuccessList().size(), 3, 240000);
    for (DownloadFileViewModel *vm : storage->downloadSuccessList()) {
        const int i = vm->fileName().left(1).toInt();
        QVERIFY2(fileBytes(await(vm->getLocalFilePath())) == contents[i], qPrintable(vm->fileName()));
    }
    // Nothing went over HTTP.
    QCOMPARE(f.op.transfer().requests(QStringLiteral("/nasforward/file/shard/put")).size(), 0);
}

void TestDownloadSmb::restartWhileTheStoppedRunCloses()
{
    HttpFixture f;
    nastest::TestSession session;
    QVERIFY(connectSmb(session));
    const QByteArray content = patternBytes(40 * kMiB + 5, 64);
    QVERIFY(m_smb->putFile(QStringLiteral("dl/r.bin"), content));
    auto &manager = session.get().downloads();
    DownloadDataSource *storage = manager.getDataSource(DownloadType::storage);
    // The rows of the earlier cases are loaded before they are counted.
    QVERIFY(await(storage->initialize()));
    const int before = storage->downloadSuccessList().size();
    // The server holds every answer, so the run cannot end by itself before it is stopped, and the
    // stopped run is certain to be still open on the SMB side when the row starts again.
    QVERIFY(m_smb->pause());
    auto resume = qScopeGuard([this] { m_smb->resume(); });
    QVERIFY(
        await(manager.addDownloadFile({QStringLiteral("/dl/r.bin"), QStringLiteral("r.bin"), content.size()}, false))
            .success);
    QPointer<DownloadFileViewModel> vm = storage->downloadingList().value(0);
    QVERIFY(vm);
    QTRY_COMPARE_WITH_TIMEOUT(int(vm->downloadStatus()), int(DownloadStatus::downloading), 60000);
    // Everything stops at once (as on a network loss) and the row is started again right away.
    session.get().downloads().downloader().stopAllTasks();
    QCOMPARE(int(vm->downloadStatus()), int(DownloadStatus::stopped));
    manager.startDownload(vm);
    QVERIFY(m_smb->resume());
    QTRY_COMPARE_WITH_TIMEOUT(storage->downloadSuccessList().size(), before + 1, 120000);
    QCOMPARE(int(vm->downloadStatus()), int(DownloadStatus::completed));
    QVERIFY(fileBytes(await(vm->getLocalFilePath())) == content);
}

void TestDownloadSmb::stopAfterTheSettingsChanged()
{
    HttpFixture f;
    nastest::TestSession session;
    // The download runs through a relay that holds it once 9 MiB have come (the plug-in reads 4 MiB
    // at a time, so the first of them is in the local file by then): it is certain to be mid-way
    // when the settings change and when the stop comes, however fast the machine.
    testsupport::HoldingRelay relay(m_smb->port(), 9 * kMiB);
    QVERIFY(relay.start());
    const QString direct = m_smb->host();
    const SMBConnectConf original{direct, m_smb->userName(), m_smb->password(), QStringLiteral("share")};
    SMBConnectConf relayed = original;
    relayed.host = QStringLiteral("127.0.0.1:%1/share").arg(relay.port());
    QCoro::waitFor(session.get().smb().setConnectConf(relayed));
    QVERIFY(session.get().smb().isConnected());
    const QByteArray content = patternBytes(60 * kMiB + 3, 65);
    QVERIFY(m_smb->putFile(QStringLiteral("dl/s.bin"), content));
    auto &manager = session.get().downloads();
    DownloadDataSource *storage = manager.getDataSource(DownloadType::storage);
    // The rows of the earlier cases are loaded before they are counted.
    QVERIFY(await(storage->initialize()));
    const int before = storage->downloadSuccessList().size();
    QVERIFY(
        await(manager.addDownloadFile({QStringLiteral("/dl/s.bin"), QStringLiteral("s.bin"), content.size()}, false))
            .success);
    QPointer<DownloadFileViewModel> vm = storage->downloadingList().value(0);
    QTRY_VERIFY_WITH_TIMEOUT(relay.isHolding(), 60000);
    QTRY_VERIFY_WITH_TIMEOUT(vm->downloadSize() > 0, 60000);
    // New settings replace the client the download started on; stopping the row afterwards must
    // reach the current client, never the destroyed one. The new settings reach smbd directly.
    SMBConnectConf renamed = original;
    renamed.host = QString(direct).replace(QStringLiteral("127.0.0.1"), QStringLiteral("localhost"));
    QCoro::waitFor(session.get().smb().setConnectConf(renamed));
    PluginLog pluginLog;
    manager.stopDownload(vm);
    // The stop has reached the plug-in while the transfer is still held; then it may go on.
    QTRY_VERIFY_WITH_TIMEOUT(pluginLog.contains(QStringLiteral("cancel task")), 60000);
    relay.release();
    QTRY_VERIFY_WITH_TIMEOUT(!vm->isInDownload(), 60000);
    // The transfer it was running ended as cancelled.
    const QString cancelled =
        QStringLiteral("download dl/s.bin failed: ") + QString::fromLocal8Bit(std::strerror(ECANCELED));
    QTRY_VERIFY_WITH_TIMEOUT(pluginLog.contains(cancelled), 60000);
    QCoro::waitFor(session.get().smb().setConnectConf(original));
    QVERIFY(session.get().smb().isConnected());
    manager.startDownload(vm);
    QTRY_COMPARE_WITH_TIMEOUT(storage->downloadSuccessList().size(), before + 1, 120000);
    QVERIFY(fileBytes(await(vm->getLocalFilePath())) == content);
}

QTEST_GUILESS_MAIN(TestDownloadSmb)
#include "tst_download_smb.moc"
