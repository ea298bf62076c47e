// The online document preview's loading rules against the fake operator: one download per user
// and file version, the announced length enforced, and each failure shown as its own state.

#include "nas_fixture.h"
#include "tests/support/test_login.h"

#include <protocol/entity/nas_file.h>
#include <vmodel/doc_preview_vmodel.h>

#include <platform/connectivity.h>

#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

namespace {
// The account the page would pass: only its mobile names the cache folder.
AccountFlags account(const QString &mobile = QStringLiteral("13800000000"))
{
    AccountFlags flags;
    flags.mobile = mobile;
    return flags;
}

// The modification time has a fixed default, so two calls with the same arguments describe the
// same version of the file; a test passes another time to get a new version.
NasFile document(const QString &folder, const QString &name, qint64 size, qint64 mtime = 1700000000)
{
    NasFile f;
    f.path = folder;
    f.name = name;
    f.isFile = true;
    f.size = size;
    f.mtime = mtime;
    return f;
}

// A file that cannot be opened reads as empty, so this tells a missing file from a present one
// only when the expected content is not empty.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

int closedPort()
{
    // Listening without a port number lets the system pick a free one; the number has to be read
    // while the probe still listens.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();  // closed again when the probe goes
}
}  // namespace

class TestDocPreviewVModel : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void downloadsOncePerVersion();
    void failures_data();
    void failures();
    void retryAfterOffline();
    void emptyDocumentOpens();
    void closingCancelsTheDownload();
    void cacheFolderOfTheAccount_data();
    void cacheFolderOfTheAccount();
    void hostileNameStaysInItsFolder();
    void errorTexts_data();
    void errorTexts();

private:
    // Gives the operator and the fixture the same bytes under the same path. The announced size is
    // not set here: it comes from the NasFile each test builds, which is how a test can make the
    // two disagree.
    void put(const QString &nasPath, const QByteArray &content)
    {
        m_fx->op.putFile(nasPath, content);
        m_fx->write(nasPath, content);
    }
    // Counts the range requests since the fixture was made, over all models of a test, so the
    // expected numbers in a test add up.
    int downloads() const { return m_fx->op.transfer().requestCount(QStringLiteral("/nasforward/getRangeFile")); }
    // Blocks until the coroutine has ended, so state, result and error are final when it returns.
    void load(DocPreviewVModel &model) { QCoro::waitFor(model.startFileLoad()); }

    std::unique_ptr<NasFixture> m_fx;
};

void TestDocPreviewVModel::init()
{
    m_fx = std::make_unique<NasFixture>();
    AuthRepository::instance().setTransferServerUrl(m_fx->op.transfer().baseUrl().toString());
    // Set before each test, because several of them switch the network off and leave it so.
    platform::Connectivity::instance().setScripted(platform::NetworkType::wifi);
}

void TestDocPreviewVModel::cleanup()
{
    m_fx.reset();  // resets the process state
}

void TestDocPreviewVModel::downloadsOncePerVersion()
{
    // The real length goes into the NasFile below, as a download that differs from the announced
    // size by one byte fails.
    const QByteArray content = QByteArray("%PDF-1.4 pretend ") + QByteArray(5000, 'x');
    put(QStringLiteral("/文档/报告 1.pdf"), content);
    const NasFile file = document(QStringLiteral("/文档"), QStringLiteral("报告 1.pdf"), content.size());

    DocPreviewVModel first(file, account(), nastest::currentLogin());
    load(first);
    QCOMPARE(first.state(), DocLoadState::showing);
    // One folder per account and, inside it, one per file version; the document keeps its own name
    // there, which is why two versions of the same name do not collide.
    const QString expectedFolder = platform::AppPaths::documentsDir() + QStringLiteral("/download/nas/doc-tmp/") +
                                   QStringLiteral("13800000000/") + file.toUniqueKey();
    QCOMPARE(first.result()->path, expectedFolder + QStringLiteral("/报告 1.pdf"));
    QVERIFY(readAll(first.result()->path) == content);
    // The temporary path is still known after success, but its file must be gone: only the
    // finished document remains.
    QVERIFY(!QFileInfo::exists(*first.tmpFilePath()));
    QCOMPARE(downloads(), 1);

    // A second opening of the same version, also offline, makes no request.
    platform::Connectivity::instance().setScripted(platform::NetworkType::none);
    // A new model that shares nothing with the first but the arguments, so without a network its
    // result can only come from the copy on disk.
    DocPreviewVModel second(file, account(), nastest::currentLogin());
    load(second);
    QCOMPARE(second.state(), DocLoadState::showing);
    QCOMPARE(second.result()->path, first.result()->path);
    QCOMPARE(downloads(), 1);

    // A new version (another modification time) is a new cache folder and a new download.
    platform::Connectivity::instance().setScripted(platform::NetworkType::wifi);
    // Path, name and size are the same as before; only the time differs, which is enough for
    // another unique key.
    DocPreviewVModel changed(
        document(QStringLiteral("/文档"), QStringLiteral("报告 1.pdf"), content.size(), 1700000999), account(),
        nastest::currentLogin());
    load(changed);
    QCOMPARE(changed.state(), DocLoadState::showing);
    QVERIFY(changed.result()->path != first.result()->path);
    QCOMPARE(downloads(), 2);

    // Another account on the same phone never sees this one's copy.
    DocPreviewVModel other(file, account(QStringLiteral("13900000000")), nastest::currentLogin());
    // The network is back by now, so this model could load its own copy: the third request shows
    // that it did not take the first account's.
    load(other);
    QCOMPARE(other.state(), DocLoadState::showing);
    QVERIFY(other.result()->path != first.result()->path);
    QCOMPARE(downloads(), 3);
}

void TestDocPreviewVModel::cacheFolderOfTheAccount_data()
{
    QTest::addColumn<QString>("mobile");
    QTest::addColumn<QString>("segment");
    QTest::newRow("signed in") << "13800000000"
                               << "13800000000";
    // An empty mobile still needs a segment of its own, or the account level would vanish from the
    // path.
    QTest::newRow("no mobile known") << ""
                                     << "_";
    // The literal is ../138\00: slash and backslash each become an underscore, while the dots
    // stay, being harmless once they are only part of a longer name.
    QTest::newRow("separators in the mobile") << "../138\\00"
                                              << ".._138_00";
    // As a whole segment, ".." would lead out of the doc-tmp folder, so it is replaced entirely.
    QTest::newRow("dot-dot alone") << ".."
                                   << "_";
}

void TestDocPreviewVModel::cacheFolderOfTheAccount()
{
    QFETCH(QString, mobile);
    QFETCH(QString, segment);
    const NasFile file = document(QStringLiteral("/m"), QStringLiteral("a.txt"), 1);
    DocPreviewVModel model(file, account(mobile), nastest::currentLogin());
    // The cache path is worked out even when the load fails, so going offline checks the folder
    // without a file on the operator.
    platform::Connectivity::instance().setScripted(platform::NetworkType::none);
    load(model);
    QVERIFY(model.cacheFilePath());
    QCOMPARE(QFileInfo(*model.cacheFilePath()).absolutePath(),
             QDir::cleanPath(platform::AppPaths::documentsDir() + QStringLiteral("/download/nas/doc-tmp/") + segment +
                             QLatin1Char('/') + file.toUniqueKey()));
}

void TestDocPreviewVModel::failures_data()
{
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<DocLoadState>("state");
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("responseCode");
    // How many range requests the operator must have recorded; -1 leaves it unchecked.
    QTest::addColumn<int>("requests");
    // Refused by the download itself as it grows past the listed size: nothing past it is written.
    QTest::newRow("one byte longer than announced") << "long" << DocLoadState::failed << 1002 << -1 << 1;
    // The server answers normally, so the response code is 200, yet the 4096 bytes miss the
    // announced 4097 and the load fails.
    QTest::newRow("one byte shorter than announced") << "short" << DocLoadState::failed << 1002 << 200 << 1;
    QTest::newRow("server error 500") << "500" << DocLoadState::failed << 1002 << 500 << 1;
    QTest::newRow("stalled body") << "stall" << DocLoadState::timeout << 1002 << -5 << -1;
    // The scripted network is wifi here; it is the failed connection, response code -6, that shows
    // as offline. The request goes to another port, so the operator counts none.
    QTest::newRow("refused port") << "refused" << DocLoadState::offline << 1002 << -6 << 0;
    // Given up before any request, hence a code of its own, 1003. The 0 in the response column
    // means that no response code is checked.
    QTest::newRow("no network") << "offline" << DocLoadState::offline << 1003 << 0 << 0;
}

void TestDocPreviewVModel::failures()
{
    QFETCH(QString, scenario);
    QFETCH(DocLoadState, state);
    QFETCH(int, code);
    QFETCH(int, responseCode);
    QFETCH(int, requests);
    const QByteArray content(4096, 'd');
    put(QStringLiteral("/d/a.txt"), content);
    // The content is 4096 bytes in each scenario; only the announced size moves, to 4095 for
    // "long" and 4097 for "short".
    qint64 announced = content.size();
    if (scenario == QStringLiteral("long"))
        announced = content.size() - 1;
    else if (scenario == QStringLiteral("short"))
        announced = content.size() + 1;
    else if (scenario == QStringLiteral("500") || scenario == QStringLiteral("stall"))
        m_fx->op.setOverride(
            testsupport::FakeOperator::Role::Transfer,
            [scenario](const testsupport::RecordedRequest &r) -> std::optional<testsupport::FakeResponse> {
                // Only the download is answered here; for other paths the override gives no answer
                // of its own.
                if (r.path != QStringLiteral("/nasforward/getRangeFile"))
                    return std::nullopt;
                testsupport::FakeResponse answer;
                if (scenario == QStringLiteral("500")) {
                    answer.status = 500;
                    answer.body = "oops";
                } else {
                    answer.body = QByteArray(4096, 'd');
                    answer.contentType = "application/octet-stream";
                    // The body stops after 100 of its 4096 bytes, so the receive time-out has to
                    // end the load.
                    answer.hangAfter = 100;
                }
                return answer;
            });
    else if (scenario == QStringLiteral("refused"))
        AuthRepository::instance().setTransferServerUrl(QStringLiteral("http://127.0.0.1:%1").arg(closedPort()));
    else if (scenario == QStringLiteral("offline"))
        platform::Connectivity::instance().setScripted(platform::NetworkType::none);

    DocPreviewVModel model(document(QStringLiteral("/d"), QStringLiteral("a.txt"), announced), account(),
                           nastest::currentLogin());
    // A stalled body ends as a time-out; the answer that never comes keeps the short limit honest.
    // The other cases keep the default, so a slow machine cannot turn them into time-outs.
    if (scenario == QStringLiteral("stall"))
        model.setReceiveTimeoutMs(300);
    load(model);
    QCOMPARE(model.state(), state);
    QVERIFY(model.error());
    QCOMPARE(model.error()->code, code);
    // The response is read only in the cases that expect one; offline there is none to rely on.
    if (responseCode)
        QCOMPARE(model.error()->response->code, responseCode);
    if (requests >= 0)  // a hung answer is recorded only when the server stops
        QCOMPARE(downloads(), requests);
    QVERIFY(!model.result());
    // Nothing that is not the document stays behind to be shown later.
    QVERIFY(!QFileInfo::exists(*model.cacheFilePath()));
    // Both paths are dereferenced in each scenario, so the model must have set them even where no
    // download began.
    QVERIFY(!QFileInfo::exists(*model.tmpFilePath()));
}

void TestDocPreviewVModel::emptyDocumentOpens()
{
    // A size of 0 is a valid announced length: the document is still requested once and ends as an
    // empty file.
    put(QStringLiteral("/d/空白.txt"), QByteArray());
    DocPreviewVModel model(document(QStringLiteral("/d"), QStringLiteral("空白.txt"), 0), account(),
                           nastest::currentLogin());
    load(model);
    QCOMPARE(model.state(), DocLoadState::showing);
    QVERIFY(!model.error());
    // Checked apart from the size, since a missing file would also report a size of 0.
    QVERIFY(QFileInfo(model.result()->path).isFile());
    QCOMPARE(QFileInfo(model.result()->path).size(), qint64(0));
    QCOMPARE(downloads(), 1);
}

void TestDocPreviewVModel::retryAfterOffline()
{
    const QByteArray content("plain text body\n");
    put(QStringLiteral("/t/readme.txt"), content);
    platform::Connectivity::instance().setScripted(platform::NetworkType::none);
    DocPreviewVModel model(document(QStringLiteral("/t"), QStringLiteral("readme.txt"), content.size()), account(),
                           nastest::currentLogin());
    load(model);
    QCOMPARE(model.state(), DocLoadState::offline);
    QCOMPARE(model.error()->message(), QStringLiteral("当前网络状态不可用，请检查后重试"));

    platform::Connectivity::instance().setScripted(platform::NetworkType::wifi);
    // The spy starts after the failed load, so its first entry belongs to rebuild(), which must go
    // back to loading before it shows the document.
    QSignalSpy states(&model, &DocPreviewVModel::stateChanged);
    QCoro::waitFor(model.rebuild());
    QCOMPARE(states.first().first().value<DocLoadState>(), DocLoadState::loading);
    QCOMPARE(model.state(), DocLoadState::showing);
    QVERIFY(readAll(model.result()->path) == content);
}

void TestDocPreviewVModel::closingCancelsTheDownload()
{
    put(QStringLiteral("/c/big.pdf"), QByteArray(8192, 'p'));
    m_fx->op.setOverride(testsupport::FakeOperator::Role::Transfer,
                         [](const testsupport::RecordedRequest &r) -> std::optional<testsupport::FakeResponse> {
                             if (r.path != QStringLiteral("/nasforward/getRangeFile"))
                                 return std::nullopt;
                             testsupport::FakeResponse answer;
                             answer.body = QByteArray(8192, 'p');
                             answer.contentType = "application/octet-stream";
                             // The answer stops after 1000 of 8192 bytes, which keeps the download
                             // running until the model goes.
                             answer.hangAfter = 1000;
                             return answer;
                         });
    auto model = std::make_unique<DocPreviewVModel>(document(QStringLiteral("/c"), QStringLiteral("big.pdf"), 8192),
                                                    account(), nastest::currentLogin());
    // Started without waiting, because load() would not return while the answer hangs. The task is
    // held in a variable, as the download has to go on during the steps below.
    auto running = model->startFileLoad().then([] {});
    // Waits until exactly the 1000 bytes sent are on disk, so the model is closed with a partial
    // file really there to be removed. The path is tested first, since it may not be set yet.
    QTRY_VERIFY_WITH_TIMEOUT(model->tmpFilePath() && QFileInfo(*model->tmpFilePath()).size() == 1000, 20000);
    // Copied now, because the paths belong to the model and are needed after it is gone.
    const QString tmp = *model->tmpFilePath();
    const QString cache = *model->cacheFilePath();
    model.reset();
    // The cancelled download leaves neither the partial body nor a document.
    QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(tmp), 20000);
    QVERIFY(!QFileInfo::exists(cache));
}

void TestDocPreviewVModel::hostileNameStaysInItsFolder()
{
    // A name that is itself the parent folder, one with backslashes, and one that climbs several
    // levels by slashes.
    for (const QString &name :
         {QStringLiteral(".."), QStringLiteral("a\\..\\b.txt"), QStringLiteral("../../../evil.txt")}) {
        DocPreviewVModel model(document(QStringLiteral("/h"), name, 1), account(), nastest::currentLogin());
        platform::Connectivity::instance().setScripted(platform::NetworkType::none);
        load(model);
        QVERIFY2(model.cacheFilePath(), qPrintable(name));
        const QString folder = platform::AppPaths::documentsDir() + QStringLiteral("/download/nas/doc-tmp/");
        // The path is cleaned before the comparison: uncleaned, one that starts with the folder
        // and then climbs out by ".." would pass.
        QVERIFY2(QDir::cleanPath(*model.cacheFilePath()).startsWith(folder), qPrintable(*model.cacheFilePath()));
        QCOMPARE(QFileInfo(*model.cacheFilePath()).absolutePath(),
                 QFileInfo(QFileInfo(*model.cacheFilePath()).absolutePath()).absoluteFilePath());
        // The parent must be the folder of this version itself, so a separator in the name may not
        // open a subfolder either.
        QVERIFY2(QFileInfo(*model.cacheFilePath()).absolutePath().endsWith(model.file().toUniqueKey()),
                 qPrintable(*model.cacheFilePath()));
    }
}

void TestDocPreviewVModel::errorTexts_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("responseCode");  // 0: no response
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("offline");
    QTest::addColumn<bool>("timeout");
    QTest::newRow("no address") << 1000 << 0 << "文件下载失败" << false << false;
    QTest::newRow("no save path") << 1001 << 0 << "文件下载失败" << false << false;
    QTest::newRow("offline") << 1003 << 0 << "当前网络状态不可用，请检查后重试" << true << false;
    // A connection lost during the download reads the same to the user as having no network from
    // the start, although the codes differ.
    QTest::newRow("lost connection") << 1002 << -6 << "当前网络状态不可用，请检查后重试" << true << false;
    QTest::newRow("time-out") << 1002 << -5 << "网络超时，请稍后再试" << false << true;
    QTest::newRow("server error") << 1002 << 500 << "文件下载失败" << false << false;
    // A download error without a response has no text at all, and counts neither as offline nor as
    // a time-out.
    QTest::newRow("failure without answer") << 1002 << 0 << "" << false << false;
}

void TestDocPreviewVModel::errorTexts()
{
    QFETCH(int, code);
    QFETCH(int, responseCode);
    QFETCH(QString, message);
    QFETCH(bool, offline);
    QFETCH(bool, timeout);
    DocError error{code, QString(), {}};
    // The response stays unset for 0, so the error is also tried without one; message(), offline()
    // and timeout() must cope with both.
    if (responseCode)
        error.response = HttpResponse(responseCode, QString());
    QCOMPARE(error.message(), message);
    QCOMPARE(error.offline(), offline);
    QCOMPARE(error.timeout(), timeout);
}

QTEST_GUILESS_MAIN(TestDocPreviewVModel)
#include "tst_doc_preview_vmodel.moc"
