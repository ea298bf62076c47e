// The chat-file backup end to end with the Android persona: chat files in a folder listed by the
// pelvarin stand-in, the engine, the real upload scheduler, the fake transfer server writing into
// a NAS folder, and the rows of the transfer database read back with the sqlite3 tool.

#include "wechat_backup_fixture.h"

#include <core/logger/log.h>
#include <upload/uploader_impl.h>
#include <upload/uploader_task.h>
#include <session/session.h>

#include <QDirIterator>
#include <QJsonDocument>
#include <QScopeGuard>

#include <atomic>
#include <future>

using testsupport::FakeOperator;
using testsupport::FakeResponse;

namespace {

// What the engine told the page.
class RecordingDelegate : public WechatBackupDelegate
{
public:
    void backupStatusChanged(WechatBackupStatus status) override { statuses << status; }
    void backupCountChanged(int current, int total) override { counts << qMakePair(current, total); }
    void backupMessageSend(const QString &message) override { messages << message; }

    QList<WechatBackupStatus> statuses;
    QList<QPair<int, int>> counts;
    QStringList messages;
};

const QString kRoot = QStringLiteral("/来自：手机备份/微信备份");

}  // namespace

class TestWechatBackupManager : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void fullBackupIntoCategoryFolders();
    void listingAgainStoresNoDuplicateRows();
    void namesTakenOnTheNasCountOnlyForTheSameBytes();
    void rowsOfThePassAreSentOnce();
    void mobileDataSuspendsAndWifiResumes();
    void fullNasRaisesOneAlertAndRetryFinishes();
    void failedListingIsAFailure_data();
    void failedListingIsAFailure();
    void namesLeavingTheirFolderAreRecordedAsFailed();
    void noNetworkAndRefusedPermissionFail();
    void iosKeepsStatusAndOpensMiniProgram();

private:
    std::unique_ptr<engine::Engine> m_engine;
};

void TestWechatBackupManager::initTestCase()
{
    m_engine = std::make_unique<engine::Engine>();
    m_engine->setAppLibraryPath(QStringLiteral(NAS_TEST_ENTRY_LIB));
    QVERIFY2(m_engine->run(QStringLiteral("nasHttpTestEntry")), qPrintable(m_engine->errorString()));
}

void TestWechatBackupManager::cleanupTestCase()
{
    m_engine.reset();
}

void TestWechatBackupManager::fullBackupIntoCategoryFolders()
{
    WechatBackupFixture fx(m_engine.get());
    const QString image = fx.makeChat(QStringLiteral("2026-12/a.jpg"), 3000);
    const QString video = fx.makeChat(QStringLiteral("b.mp4"), 2097152 + 11);
    const QString doc = fx.makeChat(QStringLiteral("c.pdf"), 700);
    const QString other = fx.makeChat(QStringLiteral("d.zip"), 900);
    fx.makeChat(QStringLiteral("e.jpg_tmp"), 100);
    fx.makeChat(QStringLiteral("empty.png"), 0);
    fx.storeSwitches(true, false);
    WechatBackupManager &engine = Session::current()->wechatBackup();
    RecordingDelegate delegate;
    engine.setDelegate(&delegate);

    auto running = engine.startBackup().then([] {});
    QVERIFY(fx.waitStatus(WechatBackupStatus::allSuccess));
    QCOMPARE(fx.listing->starts(), QList<qint64>{-1});
    QCOMPARE(fx.up.nasBytes(kRoot + QStringLiteral("/图片/a.jpg")), UploadFixture::fileBytes(image));
    QCOMPARE(fx.up.nasBytes(kRoot + QStringLiteral("/视频/b.mp4")), UploadFixture::fileBytes(video));
    QCOMPARE(fx.up.nasBytes(kRoot + QStringLiteral("/文档/c.pdf")), UploadFixture::fileBytes(doc));
    QCOMPARE(fx.up.nasBytes(kRoot + QStringLiteral("/其他/d.zip")), UploadFixture::fileBytes(other));
    QVERIFY(!QFile::exists(fx.up.nasRoot.path() + kRoot + QStringLiteral("/其他/e.jpg_tmp")));

    fx.flushRows();
    const QStringList rows = fx.sqlite(
        fx.transferDb(), QStringLiteral("SELECT file_name, category, status, remote_path, file_size, local_path = uri, "
                                        "asset_id FROM upload_model ORDER BY file_name"));
    const QStringList expected{
        QStringLiteral("a.jpg|2|7|%1/图片|3000|1|").arg(kRoot),
        QStringLiteral("b.mp4|2|7|%1/视频|2097163|1|").arg(kRoot),
        QStringLiteral("c.pdf|2|7|%1/文档|700|1|").arg(kRoot),
        QStringLiteral("d.zip|2|7|%1/其他|900|1|").arg(kRoot),
    };
    QCOMPARE(rows, expected);
    // The run's progress reached the page, ending at 4 of 4, never past the total.
    QVERIFY(!delegate.counts.isEmpty());
    QCOMPARE(delegate.counts.last(), qMakePair(4, 4));
    for (const auto &count : std::as_const(delegate.counts)) QVERIFY(count.first <= count.second);
    QCOMPARE(toString(delegate.statuses.last()), toString(WechatBackupStatus::allSuccess));
    const std::optional<WechatBackupConfig> stored = fx.storedConfig();
    QVERIFY(stored);
    QVERIFY(stored->localWechatFileSyncTime > 0);
    QVERIFY(stored->lastBackupCompletionTime > 0);
    QVERIFY(delegate.messages.isEmpty());
}

void TestWechatBackupManager::listingAgainStoresNoDuplicateRows()
{
    WechatBackupFixture fx(m_engine.get());
    fx.makeChat(QStringLiteral("a.jpg"), 1200);
    fx.makeChat(QStringLiteral("notes.txt"), 300);
    fx.storeSwitches(true, false);
    auto running = Session::current()->wechatBackup().startBackup().then([] {});
    QVERIFY(fx.waitStatus(WechatBackupStatus::allSuccess));

    // A new login lists every file again (sync time back to 0): the files already backed up into
    // the same folder with the same size are not stored again; only the new one is.
    // Logout and the next sign-in.
    fx.up.session.end();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    fx.up.session.get();
    fx.storeSwitches(true, false);
    fx.makeChat(QStringLiteral("later.jpg"), 500);
    auto running2 = Session::current()->wechatBackup().startBackup().then([] {});
    QVERIFY(fx.waitStatus(WechatBackupStatus::allSuccess));
    fx.flushRows();
    QCOMPARE(fx.sqlite(fx.transferDb(),
                       QStringLiteral("SELECT file_name, file_size, status FROM upload_model ORDER BY file_name")),
             (QStringList{QStringLiteral("a.jpg|1200|7"), QStringLiteral("later.jpg|500|7"),
                          QStringLiteral("notes.txt|300|7")}));
    QCOMPARE(fx.listing->starts(), (QList<qint64>{-1, -1}));
}

void TestWechatBackupManager::namesTakenOnTheNasCountOnlyForTheSameBytes()
{
    WechatBackupFixture fx(m_engine.get());
    const QString same = fx.makeChat(QStringLiteral("same.jpg"), 3000);
    const QString edited = fx.makeChat(QStringLiteral("edited.jpg"), 3000);
    // The NAS already holds both names, one with these bytes and one with others of the same size.
    const QString folder = fx.up.nasRoot.path() + kRoot + QStringLiteral("/图片/");
    QVERIFY(QDir().mkpath(folder));
    QByteArray older = UploadFixture::fileBytes(edited);
    older[10] = char(older.at(10) ^ 0x5a);
    for (const auto &[name, bytes] : {std::pair{QStringLiteral("same.jpg"), UploadFixture::fileBytes(same)},
                                      std::pair{QStringLiteral("edited.jpg"), older}}) {
        QFile f(folder + name);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size());
    }
    fx.storeSwitches(true, false);
    auto running = Session::current()->wechatBackup().startBackup().then([] {});
    QVERIFY(fx.waitStatus(WechatBackupStatus::partSuccess));
    // The same file counts as backed up without a byte sent; the edited one went up, found the
    // name taken and failed, the NAS's file as it was and no hidden copy left.
    QCOMPARE(fx.up.op.transfer().requestCount(FakeOperator::kUploadPath), 1);
    QCOMPARE(fx.up.nasBytes(kRoot + QStringLiteral("/图片/same.jpg")), UploadFixture::fileBytes(same));
    QCOMPARE(fx.up.nasBytes(kRoot + QStringLiteral("/图片/edited.jpg")), older);
    QVERIFY(!QFile::exists(folder + QStringLiteral("edited.jpg.crash")));
    fx.flushRows();
    QCOMPARE(
        fx.sqlite(fx.transferDb(), QStringLiteral("SELECT file_name, status FROM upload_model ORDER BY file_name")),
        (QStringList{QStringLiteral("edited.jpg|5"), QStringLiteral("same.jpg|7")}));
}

void TestWechatBackupManager::rowsOfThePassAreSentOnce()
{
    WechatBackupFixture fx(m_engine.get());
    fx.makeChat(QStringLiteral("a.jpg"), 1000);
    fx.makeChat(QStringLiteral("b.pdf"), 1000);
    // The first piece is held until the pass over the waiting rows has ended: a row it handed
    // over is still running then, and the end of the pass must not start it again.
    const auto gate = std::make_shared<testsupport::AnswerGate>();
    fx.up.op.transfer().holdAnswers(FakeOperator::kUploadPath, gate, 1);
    bool passEnded = false;
    const int listener = Log::shared().addRecordListener([&passEnded](const LogRecord &r) {
        passEnded |= r.message.contains(QStringLiteral("finish add upload files"));
    });
    const auto unlisten = qScopeGuard([listener] { Log::shared().removeRecordListener(listener); });
    const auto letGo = qScopeGuard([gate] { gate->open(); });
    fx.storeSwitches(true, false);
    auto running = Session::current()->wechatBackup().startBackup().then([] {});
    QTRY_VERIFY_WITH_TIMEOUT(passEnded, 60000);
    QVERIFY(testsupport::roundTrip(fx.up.op.transfer()));
    QCOMPARE(fx.up.op.transfer().requestCount(FakeOperator::kUploadPath), 1);
    QVERIFY(!gate->wasAbandoned());
    gate->open();
    QVERIFY(fx.waitStatus(WechatBackupStatus::allSuccess));
    QCOMPARE(fx.up.op.transfer().requestCount(FakeOperator::kUploadPath), 2);
}

void TestWechatBackupManager::mobileDataSuspendsAndWifiResumes()
{
    WechatBackupFixture fx(m_engine.get());
    const QString big = fx.makeChat(QStringLiteral("movie.mp4"), 3 * 2097152);
    // The first piece is held, so the upload is running when the phone leaves Wi-Fi.
    FakeResponse held;
    held.gate = std::make_shared<testsupport::AnswerGate>();
    fx.up.op.script(FakeOperator::Role::Transfer, FakeOperator::kUploadPath, {held});
    fx.storeSwitches(true, false);
    WechatBackupManager &engine = Session::current()->wechatBackup();
    RecordingDelegate delegate;
    engine.setDelegate(&delegate);
    auto running2 = engine.startBackup().then([] {});
    QTRY_VERIFY_WITH_TIMEOUT(!fx.up.op.transfer().requests(FakeOperator::kUploadPath).isEmpty(), 60000);
    QCOMPARE(toString(engine.status()), toString(WechatBackupStatus::inProgress));

    platform::Connectivity::instance().setScripted(platform::NetworkType::mobile);
    QCOMPARE(toString(engine.status()), toString(WechatBackupStatus::suspend));
    QCOMPARE(delegate.messages, QStringList{QStringLiteral("非WiFi网络，暂停备份")});
    UploadItemVModel *row = engine.dataSource()->uploadingList().value(0);
    QVERIFY(row);
    QTRY_COMPARE_WITH_TIMEOUT(toString(row->status()), toString(UploadStatus::pauseNetworkLimited), 60000);
    // Nothing more is sent while suspended; the held piece goes unanswered.
    held.gate->open();
    const int sent = fx.up.op.transfer().requests(FakeOperator::kUploadPath).size();

    platform::Connectivity::instance().setScripted(platform::NetworkType::wifi);
    QVERIFY(fx.waitStatus(WechatBackupStatus::allSuccess));
    QVERIFY(fx.up.op.transfer().requests(FakeOperator::kUploadPath).size() > sent);
    QCOMPARE(fx.up.nasBytes(kRoot + QStringLiteral("/视频/movie.mp4")), UploadFixture::fileBytes(big));
    fx.flushRows();
    QCOMPARE(fx.sqlite(fx.transferDb(), QStringLiteral("SELECT count(*) FROM upload_model WHERE status = 7")),
             QStringList{QStringLiteral("1")});
}

void TestWechatBackupManager::fullNasRaisesOneAlertAndRetryFinishes()
{
    WechatBackupFixture fx(m_engine.get());
    fx.makeChat(QStringLiteral("one.jpg"), 1000);
    fx.makeChat(QStringLiteral("two.jpg"), 2000);
    fx.makeChat(QStringLiteral("three.pdf"), 3000);
    // The full NAS stops the pass over the waiting rows before it reaches the last one: the first
    // piece is answered only once the pass looks for the folder of three.pdf, and that look is
    // answered only once the run has failed.
    FakeResponse full = FakeOperator::deviceFull();
    full.gate = std::make_shared<testsupport::AnswerGate>();
    const std::shared_ptr<testsupport::AnswerGate> fullGate = full.gate;
    fx.up.op.script(FakeOperator::Role::Transfer, FakeOperator::kUploadPath, {full});
    auto release = std::make_shared<std::promise<void>>();
    const std::shared_future<void> released = release->get_future().share();
    bool letGoBefore = false;
    const auto letGo = qScopeGuard([&] {
        if (!letGoBefore)
            release->set_value();
    });
    auto held = std::make_shared<std::atomic_bool>(false);
    fx.up.disk.setGuard([released, held, fullGate](const QString &method, const QJsonObject &data,
                                                   const testsupport::RecordedRequest &) -> std::optional<QByteArray> {
        if (method == QLatin1String("capacity.nas.cloud.file.dir.exist") &&
            QJsonDocument(data).toJson().contains(QStringLiteral("/文档").toUtf8()) && !held->exchange(true)) {
            fullGate->open();
            released.wait();
        }
        return std::nullopt;
    });
    bool passEnded = false;
    const int listener = Log::shared().addRecordListener([&passEnded](const LogRecord &r) {
        passEnded |= r.message.contains(QStringLiteral("finish add upload files"));
    });
    const auto unlisten = qScopeGuard([listener] { Log::shared().removeRecordListener(listener); });
    fx.storeSwitches(true, false);
    WechatBackupManager &engine = Session::current()->wechatBackup();
    auto running = engine.startBackup().then([] {});
    // The run ends instead of waiting for rows the full NAS paused.
    QVERIFY(fx.waitStatus(WechatBackupStatus::allFailed));
    QTRY_COMPARE_WITH_TIMEOUT(fx.host.alerts.size(), 1, 60000);
    QVERIFY(fx.host.alerts.first().startsWith(QStringLiteral("存储空间不足|您的存储空间不足，无法再继续备份文件")));
    QVERIFY(engine.repository().completionDate().has_value());

    release->set_value();
    letGoBefore = true;
    // The stopped pass has seen its answer and ended.
    QTRY_VERIFY_WITH_TIMEOUT(passEnded, 60000);
    auto running2 = engine.retry().then([] {});
    QVERIFY(fx.waitStatus(WechatBackupStatus::allSuccess));
    QCOMPARE(fx.host.alerts.size(), 1);
    QVERIFY(QFile::exists(fx.up.nasRoot.path() + kRoot + QStringLiteral("/文档/three.pdf")));
    fx.flushRows();
    QCOMPARE(fx.sqlite(fx.transferDb(), QStringLiteral("SELECT count(*) FROM upload_model WHERE status = 7")),
             QStringList{QStringLiteral("3")});
}

void TestWechatBackupManager::failedListingIsAFailure_data()
{
    QTest::addColumn<QString>("fault");
    QTest::newRow("not implemented") << QStringLiteral("none");
    QTest::newRow("code 500") << QStringLiteral("code");
    QTest::newRow("undecodable text") << QStringLiteral("text");
    QTest::newRow("code not a text") << QStringLiteral("numeric");
}

void TestWechatBackupManager::failedListingIsAFailure()
{
    QFETCH(QString, fault);
    WechatBackupFixture fx(m_engine.get());
    fx.makeChat(QStringLiteral("a.jpg"), 1000);
    if (fault == QLatin1String("none"))
        fx.listing.reset();
    else if (fault == QLatin1String("code"))
        fx.listing->setCode(QStringLiteral("500"));
    else if (fault == QLatin1String("text"))
        fx.listing->setRawAnswer(QVariant(QStringLiteral("{\"code\":\"200\",")));
    else
        fx.listing->setRawAnswer(QVariantMap{{QStringLiteral("code"), 200}, {QStringLiteral("data"), QVariantList{}}});
    fx.storeSwitches(true, false);
    WechatBackupManager &engine = Session::current()->wechatBackup();
    auto running = engine.startBackup().then([] {});
    QVERIFY(fx.waitStatus(WechatBackupStatus::allFailed));
    QVERIFY(!engine.localFilesSynced());
    QCOMPARE(fx.storedConfig()->localWechatFileSyncTime, qint64(0));

    // The next run lists again from the start and backs the file up.
    if (!fx.listing)
        fx.listing = std::make_unique<testsupport::FakeWxFileListing>(m_engine->messenger(), fx.chats.path());
    fx.listing->setCode(QStringLiteral("200"));
    fx.listing->setRawAnswer(std::nullopt);
    auto running2 = engine.startBackup().then([] {});
    QVERIFY(fx.waitStatus(WechatBackupStatus::allSuccess));
    QCOMPARE(fx.listing->starts().last(), qint64(-1));
    QVERIFY(QFile::exists(fx.up.nasRoot.path() + kRoot + QStringLiteral("/图片/a.jpg")));
}

// Names from the listing that are not one path segment are refused as the listing is read: no
// file is read or sent for them, and each is a failed row, also after a retry.
void TestWechatBackupManager::namesLeavingTheirFolderAreRecordedAsFailed()
{
    WechatBackupFixture fx(m_engine.get());
    fx.makeChat(QStringLiteral("ok.jpg"), 1000);
    fx.makeChat(QStringLiteral("evil.jpg"), 1100);
    fx.makeChat(QStringLiteral("a/b.jpg"), 1200);
    QVariantList entries;
    const auto entry = [&](const QString &folder, const QString &name) {
        entries << QVariantMap{{QStringLiteral("path"), folder},
                               {QStringLiteral("name"), name},
                               {QStringLiteral("type"), 0},
                               {QStringLiteral("modified"), 1700000000}};
    };
    entry(fx.chats.path(), QStringLiteral("ok.jpg"));
    entry(fx.chats.filePath(QStringLiteral("inner")), QStringLiteral("../evil.jpg"));
    entry(fx.chats.path(), QStringLiteral("a/b.jpg"));
    entry(fx.chats.path(), QStringLiteral("a\\b.jpg"));
    entry(fx.chats.path(), QStringLiteral(".."));
    entry(fx.chats.path(), QStringLiteral("nul") + QChar(u'\0') + QStringLiteral(".jpg"));
    fx.listing->setRawAnswer(QVariantMap{{QStringLiteral("code"), QStringLiteral("200")},
                                         {QStringLiteral("msg"), QStringLiteral("ok")},
                                         {QStringLiteral("data"), entries}});
    fx.storeSwitches(true, false);
    WechatBackupManager &engine = Session::current()->wechatBackup();
    auto running = engine.startBackup().then([] {});
    QVERIFY(fx.waitStatus(WechatBackupStatus::partSuccess));
    auto running2 = engine.retry().then([] {});
    QVERIFY(fx.waitStatus(WechatBackupStatus::partSuccess));

    // Only the plain name reached the NAS, and only its path was asked a token for.
    QStringList onNas;
    QDirIterator it(fx.up.nasRoot.path(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) onNas << it.next().mid(fx.up.nasRoot.path().size());
    QCOMPARE(onNas, QStringList{kRoot + QStringLiteral("/图片/ok.jpg")});
    QStringList tokenPaths;
    for (const auto &request : fx.up.op.control().requests(QStringLiteral("/nas/user/upload/userInfo"))) {
        for (const auto &part : request.parts) {
            if (part.name == QLatin1String("pathFileName"))
                tokenPaths << QString::fromUtf8(part.content);
        }
    }
    tokenPaths.removeDuplicates();
    QCOMPARE(tokenPaths, QStringList{kRoot + QStringLiteral("/图片/ok.jpg")});
    fx.flushRows();
    QCOMPARE(fx.sqlite(fx.transferDb(), QStringLiteral("SELECT status, fail_reason, count(*) FROM upload_model "
                                                       "GROUP BY status, fail_reason ORDER BY status")),
             (QStringList{QStringLiteral("5|UploadError.fileNameIllegal|5"), QStringLiteral("7||1")}));
}

void TestWechatBackupManager::noNetworkAndRefusedPermissionFail()
{
    WechatBackupFixture fx(m_engine.get());
    fx.storeSwitches(true, false);
    WechatBackupManager &engine = Session::current()->wechatBackup();
    RecordingDelegate delegate;
    engine.setDelegate(&delegate);
    platform::Connectivity::instance().setScripted(platform::NetworkType::none);
    QCoro::waitFor(engine.startBackup());
    QCOMPARE(toString(engine.status()), toString(WechatBackupStatus::allFailed));
    QCOMPARE(delegate.messages.value(0), QStringLiteral("备份失败，请检查网络后再试！"));

    fx.host.granted = false;
    QCoro::waitFor(engine.startBackup());
    QCOMPARE(toString(engine.status()), toString(WechatBackupStatus::allFailed));
    QCOMPARE(delegate.messages.value(1), QStringLiteral("备份失败，没有相关目录访问权限！"));
    QVERIFY(fx.listing->starts().isEmpty());

    // Mobile data without the switch waits for Wi-Fi without a message.
    fx.host.granted = true;
    // Logout and the next sign-in.
    fx.up.session.end();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    fx.up.session.get();
    platform::Connectivity::instance().setScripted(platform::NetworkType::mobile);
    QCoro::waitFor(Session::current()->wechatBackup().startBackup());
    QCOMPARE(toString(Session::current()->wechatBackup().status()), toString(WechatBackupStatus::suspend));
    QVERIFY(fx.listing->starts().isEmpty());
}

void TestWechatBackupManager::iosKeepsStatusAndOpensMiniProgram()
{
    WechatBackupFixture fx(m_engine.get(), platform::Platform::OS::iOS);
    fx.makeChat(QStringLiteral("a.jpg"), 1000);
    fx.storeSwitches(true, false);
    QStringList opened;
    WechatBackupManager::setSchemeOpener([&opened](const QString &url) { opened << url; });
    WechatBackupManager &engine = Session::current()->wechatBackup();
    QCoro::waitFor(engine.startBackup());
    QCOMPARE(toString(engine.status()), toString(WechatBackupStatus::undefined));
    QCoro::waitFor(engine.initialize());
    QCOMPARE(toString(engine.status()), toString(WechatBackupStatus::idle));
    QVERIFY(fx.listing->starts().isEmpty());

    fx.wxapp->setLink(QStringLiteral("weixin://dl/business/?t=码1&p=a b"));
    QVERIFY(QCoro::waitFor(engine.openWXMiniProgram()));
    QVERIFY(QCoro::waitFor(engine.openWXMiniProgram()));
    QCOMPARE(fx.wxapp->requests(), 1);
    QCOMPARE(opened.size(), 2);
    QCOMPARE(opened.first(), QStringLiteral("weixin://dl/business/?t=%E7%A0%811&p=a%20b"));

    // No link: false, and asked again next time.
    // Logout and the next sign-in.
    fx.up.session.end();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    fx.up.session.get();
    fx.wxapp->setRefused(true);
    QVERIFY(!QCoro::waitFor(Session::current()->wechatBackup().openWXMiniProgram()));
    QVERIFY(!QCoro::waitFor(Session::current()->wechatBackup().openWXMiniProgram()));
    QCOMPARE(fx.wxapp->requests(), 3);
    WechatBackupManager::setSchemeOpener(nullptr);
}

QTEST_GUILESS_MAIN(TestWechatBackupManager)
#include "tst_wechat_backup_manager.moc"
