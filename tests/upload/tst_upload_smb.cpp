// Uploads over SMB through the engine channel to the real dunmora plug-in and a real smbd whose
// share is the fake NAS folder, so the NAS relay checks what SMB wrote.

#include "upload_fixture.h"

#include "tests/support/holding_relay.h"
#include "tests/support/samba_fixture.h"
#include "tests/support/test_login.h"

#include <core/internal/smb/reachability_probe.h>
#include <core/logger/log.h>
#include <core/smb/smb_state_listener.h>
#include <engine/engine.h>
#include <platform/connectivity.h>
#include <plugins/dunmora/native/dunmora_plugin.h>

#include <QTest>
#include <QTimer>
using testsupport::SambaFixture;

// Each test builds its own UploadFixture and an smbd over that fixture's NAS folder, connects the
// session, runs a row through the uploader and then compares the bytes on disk with the local file
// or with what stood there before. Only the engine is shared: it is started once before the first
// test and torn down after the last. The tests cover a plain upload, a server stopped halfway
// followed by a retry of the same row, and a final name that is already taken.
class TestUploadSmb : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void smbUploadArrivesWholeUnderFinalName();
    void smbdStoppedMidUploadThenRetried();
    void takenNameEndsDoneOnlyForTheSameBytes_data();
    void takenNameEndsDoneOnlyForTheSameBytes();

private:
    bool connectSmb(UploadFixture &fx, SambaFixture &smb);

    std::unique_ptr<engine::Engine> m_engine;
    nastest::TestLogin m_login;
};

// The plug-in is registered and the library path set before run(), so both are in place when the
// entry point starts. The probe interval and the scripted network type are process-wide and hold
// for every test that follows.
void TestUploadSmb::initTestCase()
{
    m_engine = std::make_unique<engine::Engine>();
    DunmoraPlugin::registerWith(m_engine->registrarFor(QStringLiteral("dunmora")));
    m_engine->setAppLibraryPath(QStringLiteral(NAS_TEST_ENTRY_LIB));
    QVERIFY2(m_engine->run(QStringLiteral("nasHttpTestEntry")), qPrintable(m_engine->errorString()));
    ReachabilityProbe::defaults().intervalMs = 20;
    platform::Connectivity::instance().setScripted(platform::NetworkType::wifi);
}

// Logs out while the engine still exists, then destroys it.
void TestUploadSmb::cleanupTestCase()
{
    m_login.logout();
    m_engine.reset();
}

// Returns false when smbd does not start or the session is not connected once the awaited call
// ends. It reports through its result because QVERIFY's bare return cannot be used in a bool
// function; callers wrap it in QVERIFY.
bool TestUploadSmb::connectSmb(UploadFixture &fx, SambaFixture &smb)
{
    if (!smb.start()) {
        qWarning() << smb.errorString();
        return false;
    }
    const SMBConnectConf conf{smb.host(), smb.userName(), smb.password(), QStringLiteral("share")};
    QCoro::waitFor(fx.session.get().smb().setConnectConf(conf));
    return fx.session.get().smb().isConnected();
}

void TestUploadSmb::smbUploadArrivesWholeUnderFinalName()
{
    UploadFixture fx;
    // Declared after fx, so it is destroyed first, while the folder it shares still exists.
    SambaFixture smb(fx.nasRoot.path());
    QVERIFY(connectSmb(fx, smb));
    const qint64 size = 37LL * 1024 * 1024 + 321;
    const QString path = fx.makeFile(QStringLiteral("over smb 100%.bin"), size);
    UploadItemVModel *item = fx.add(path);
    QVERIFY(item);
    qint64 lastProgress = 0;
    // Keeps the highest size seen, so the check at the end needs at least one change signal that
    // reported the whole file.
    connect(item, &UploadItemVModel::changed, item, [&] { lastProgress = qMax(lastProgress, item->uploadedSize()); });

    fx.session.get().uploader().upload(item);
    QVERIFY(UploadFixture::waitFor(item, UploadStatus::finish));

    QVERIFY(fx.nasBytes(QStringLiteral("/up/over smb 100%.bin")) == UploadFixture::fileBytes(path));
    QVERIFY(!QFileInfo::exists(fx.nasRoot.path() + QStringLiteral("/up/over smb 100%.bin.crash")));
    // Nothing went through the transfer server; the NAS relay checked the MD5 of the temporary file.
    QCOMPARE(fx.op.transfer().requestCount(testsupport::FakeOperator::kUploadPath), 0);
    QVERIFY(fx.disk.methodLog().contains(QStringLiteral("capacity.nas.cloud.file.mda")));
    // With 2 MiB pieces, 37 MiB + 321 bytes makes 18 full pieces (36 MiB) and a last one of 1 MiB
    // + 321 bytes, 19 in all, each marked 1.
    QCOMPARE(item->taskPieces(), QString(19, QLatin1Char('1')));
    QVERIFY(lastProgress >= size);
    smb.stop();
    QCoro::waitFor(fx.session.get().smb().logout());
}

void TestUploadSmb::smbdStoppedMidUploadThenRetried()
{
    UploadFixture fx;
    SambaFixture smb(fx.nasRoot.path());
    QVERIFY(smb.start());
    // Through a relay that holds the upload once 7 MiB have gone: three 2 MiB pieces are stored
    // and the fourth is on its way when the server stops, however fast the machine.
    testsupport::HoldingRelay relay(smb.port(), 7 * 1024 * 1024);
    QVERIFY(relay.start());
    const SMBConnectConf relayed{QStringLiteral("127.0.0.1:%1/share").arg(relay.port()), smb.userName(), smb.password(),
                                 QStringLiteral("share")};
    QCoro::waitFor(fx.session.get().smb().setConnectConf(relayed));
    QVERIFY(fx.session.get().smb().isConnected());
    const qint64 size = 37LL * 1024 * 1024;
    const QString path = fx.makeFile(QStringLiteral("cut.bin"), size);
    UploadItemVModel *item = fx.add(path);
    fx.session.get().uploader().upload(item);
    // Both waits are needed before the stop: the relay may already hold bytes of the fourth piece,
    // which spans 6 to 8 MiB, before the third is recorded in the row.
    QTRY_VERIFY_WITH_TIMEOUT(relay.isHolding(), 120000);
    QTRY_COMPARE_WITH_TIMEOUT(item->taskPieces().count(QLatin1Char('1')), 3, 120000);
    smb.stop();
    QVERIFY(UploadFixture::waitFor(item, UploadStatus::fail));
    QCOMPARE(int(*item->error()), int(UploadError::other));
    // The loop still turns while the row sits failed.
    bool ticked = false;
    // A zero timer fires only from the event loop, so a blocked loop would leave ticked false
    // until the wait times out.
    QTimer::singleShot(0, [&] { ticked = true; });
    QTRY_VERIFY(ticked);

    QVERIFY(smb.restart());
    // Points straight at smbd, so the retry no longer passes through the relay.
    const SMBConnectConf conf{smb.host(), smb.userName(), smb.password(), QStringLiteral("share")};
    QCoro::waitFor(fx.session.get().smb().logout());
    // The file addresses read the connection from the user's login state, kept in step.
    QVERIFY(!fx.session.get().login().smbConnected());
    QCoro::waitFor(fx.session.get().smb().setConnectConf(conf));
    QVERIFY(fx.session.get().smb().isConnected());
    QVERIFY(fx.session.get().login().smbConnected());
    QStringList lines;
    const int listener = Log::shared().addRecordListener([&](const LogRecord &r) { lines << r.message; });
    fx.session.get().uploader().upload(item);
    // The result is kept in a variable instead of being checked here: a failing QVERIFY returns at
    // once and would leave a listener that refers to the destroyed lines.
    const bool done = UploadFixture::waitFor(item, UploadStatus::finish);
    Log::shared().removeRecordListener(listener);
    QVERIFY2(done, qPrintable(toString(item->status()) + QLatin1Char('\n') +
                              lines.filter(QStringLiteral("接受片段数据")).mid(0, 3).join(QLatin1Char('\n'))));
    // Comparing the whole file also covers the seam between the pieces sent before the stop and
    // those sent after it.
    QVERIFY(fx.nasBytes(QStringLiteral("/up/cut.bin")) == UploadFixture::fileBytes(path));
    smb.stop();
    QCoro::waitFor(fx.session.get().smb().logout());
}

// The standing column chooses what already lies under the name. The edited row keeps the size at
// 4096 bytes, so only the content can tell the two files apart; the last row sets 18 bytes against
// 3 MiB + 9.
void TestUploadSmb::takenNameEndsDoneOnlyForTheSameBytes_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QString>("standing");
    QTest::newRow("the same file again") << QStringLiteral("taken 100%.bin") << 3LL * 1024 * 1024 + 9
                                         << QStringLiteral("same");
    QTest::newRow("an edited file of the same size")
        << QStringLiteral("读我.txt") << 4096LL << QStringLiteral("edited");
    QTest::newRow("a larger file over a smaller one")
        << QStringLiteral("taken 100%.bin") << 3LL * 1024 * 1024 + 9 << QStringLiteral("other");
}

void TestUploadSmb::takenNameEndsDoneOnlyForTheSameBytes()
{
    QFETCH(QString, name);
    QFETCH(qint64, size);
    QFETCH(QString, standing);
    UploadFixture fx;
    SambaFixture smb(fx.nasRoot.path());
    QVERIFY(connectSmb(fx, smb));
    const QString path = fx.makeFile(name, size);
    const QByteArray local = UploadFixture::fileBytes(path);
    const QString nasPath = QStringLiteral("/up/") + name;
    // The row is added while the name is still free; the file that takes it is written below,
    // before the upload starts.
    UploadItemVModel *item = fx.add(path);
    QByteArray before = local;
    // XOR with a non-zero value always changes the byte, and the length stays the same.
    if (standing == QLatin1String("edited"))
        before[7] = char(before.at(7) ^ 0x5a);
    if (standing == QLatin1String("other"))
        before = QByteArray("the NAS's own file");
    QFile nas(fx.nasRoot.path() + nasPath);
    QVERIFY(nas.open(QIODevice::WriteOnly) && nas.write(before) == before.size());
    // Closing flushes QFile's buffer, so smbd sees the full content before the upload begins.
    nas.close();
    QStringList lines;
    const int listener = Log::shared().addRecordListener([&](const LogRecord &r) { lines << r.message; });

    fx.session.get().uploader().upload(item);
    // Waits for either end, as the right one depends on the data row; the listener is removed
    // before any check can return.
    const bool ended = QTest::qWaitFor(
        [&] { return item->status() == UploadStatus::finish || item->status() == UploadStatus::fail; }, 120000);
    Log::shared().removeRecordListener(listener);
    QVERIFY(ended);
    const QString end =
        toString(item->status()) + QLatin1Char(' ') + (item->error() ? toString(*item->error()) : QString());
    // SMB refused the rename once; the file standing there is kept and no hidden copy is left.
    QCOMPARE(lines.filter(QStringLiteral("重命名远端文件")).size(), 1);
    // Holds for all three rows: even when the upload ends as finished, the standing file keeps its
    // bytes.
    QVERIFY(fx.nasBytes(nasPath) == before);
    QVERIFY(!QFileInfo::exists(fx.nasRoot.path() + nasPath + QStringLiteral(".crash")));
    QCOMPARE(fx.op.transfer().requestCount(testsupport::FakeOperator::kUploadPath), 0);
    // Identical bytes count as a finished upload without an error; different bytes fail with
    // nameTaken, whether or not the sizes match.
    if (standing == QLatin1String("same"))
        QVERIFY2(item->status() == UploadStatus::finish && !item->error(), qPrintable(end));
    else
        QVERIFY2(item->status() == UploadStatus::fail && item->error() == UploadError::nameTaken, qPrintable(end));
    smb.stop();
    QCoro::waitFor(fx.session.get().smb().logout());
}

QTEST_GUILESS_MAIN(TestUploadSmb)
#include "tst_upload_smb.moc"
