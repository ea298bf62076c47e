// The download task's reports and speed, and the HTTP download transport against the fake
// transfer server: the ranged address, appending, and every way a transfer can end.

#include "download_fixture.h"

#include <download/internal/downloader/download_task.h>
#include <download/internal/downloader/download_transport_http.h>
#include <http/cancel_token.h>

#include <QCryptographicHash>
#include <QTemporaryDir>

using testsupport::FakeOperator;
using testsupport::FakeResponse;
using Role = FakeOperator::Role;

namespace {
// Chinese characters, a space and a subfolder in one path, so each request made with it also
// depends on correct UTF-8 percent-encoding and on cutting the last segment, "a b.jpg", out of the
// whole.
const QString kPath = QStringLiteral("/相册备份/a b.jpg");
}

// Each HTTP case points the transport at the fake server of its own HttpFixture and checks three
// things against each other: the response, the bytes in the local file and the requests the server
// recorded. The two DownloadTask cases need no server; they feed the task's callbacks by hand.
// What the cases share is the documents folder and the task clock, which is static and therefore
// has to be put back after a case.
class TestDownloadTransport : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { platform::AppPaths::setRoot(m_docs.path()); }
    void taskReports();
    void speedSample();
    void requestAddress();
    void outcomes_data();
    void outcomes();
    void missingHostOrToken();
    void cancelWhileStalled_data() { schemeRows(); }
    void cancelWhileStalled();
    void noSpaceLeft_data() { schemeRows(); }
    void noSpaceLeft();
    // Qt Test runs this after each test function and data row, also when a check failed and
    // returned early. speedSample() installs a clock that refers to one of its local variables, so
    // that clock must not outlive the case.
    void cleanup() { DownloadTask::setClockForTest({}); }

private:
    QTemporaryDir m_docs;
};

// Drives one task through its states by hand and reads what it reported. Each report carries
// optional fields, so a check dereferences just those that the step before it must have filled.
void TestDownloadTransport::taskReports()
{
    QList<DownloadReport> reports;
    // The numbers that matter below are the total of 10000 bytes and the 4000 bytes that an
    // earlier run already left on disk.
    DownloadTask task([&reports](const DownloadReport &r) { reports << r; }, QStringLiteral("a.jpg"), 10000,
                      QStringLiteral("u1"), QStringLiteral("tmp"), QStringLiteral("/tmp/tmp"), 4000,
                      QStringLiteral("photos/IMG_1.JPG"), false, false, QStringLiteral("13800000000"));
    task.setStatus(DownloadTaskStatus::waiting);
    // Setting the status the task already has must stay silent, so two calls give one report.
    task.setStatus(DownloadTaskStatus::waiting);
    QCOMPARE(reports.size(), 1);
    QCOMPARE(int(*reports.last().status), int(DownloadStatus::waiting));
    task.setStatus(DownloadTaskStatus::executing);
    QCOMPARE(int(*reports.last().status), int(DownloadStatus::downloading));
    // The transport counts just the bytes of its own run. The task adds the 4000 it started with,
    // so 1000 received is reported as 5000 of 10000, a progress of 0.5. The total of -1 means the
    // transport does not know it, and the task then relies on its own size.
    task.transportCallback(1000, -1);
    QCOMPARE(*reports.last().downloadSize, 5000);
    QCOMPARE(*reports.last().progress, 0.5);
    // The local name is absent from progress reports and comes with the finished status, once it
    // has been set on the task.
    QVERIFY(!reports.last().localFileName);
    task.localFileName = QStringLiteral("final.jpg");
    task.setStatus(DownloadTaskStatus::finished);
    QCOMPARE(int(*reports.last().status), int(DownloadStatus::completed));
    QCOMPARE(*reports.last().localFileName, QStringLiteral("final.jpg"));

    QVERIFY(task.fileIsImage());
    // Named after the user the task was made for, whoever is signed in when it is asked.
    const QString owner = QString::fromLatin1(QCryptographicHash::hash("13800000000", QCryptographicHash::Md5).toHex());
    // The sign-in is cleared before the id is asked for, so an id built from the current user
    // instead of the task's own last constructor argument would fail the comparison.
    AuthRepository::instance().clear();
    QCOMPARE(task.taskUUId(), QStringLiteral("download_") + owner + QStringLiteral("_DownloadTask_u1"));
    DownloadTask noExtension({}, {}, 1, QStringLiteral("u2"), {}, {}, 0, QStringLiteral("photos/README"), false, false,
                             QString());
    QVERIFY(!noExtension.fileIsImage());
    QCOMPARE(toString(DownloadError::noDiskSpace), QStringLiteral("DownloadError.noDiskSpace"));
    QCOMPARE(toString(DownloadTaskStatus::executing), QStringLiteral("DownloadTaskStatus.executing"));
}

// Speed is bytes per second between two samples. The scripted clock makes the elapsed time exact,
// so the result can be compared for equality.
void TestDownloadTransport::speedSample()
{
    qint64 now = 1'000'000;
    DownloadTask::setClockForTest([&now] { return now; });
    DownloadTask task({}, {}, 10'000'000, QStringLiteral("s"), {}, {}, 0, QStringLiteral("x.bin"), false, false,
                      QString());
    task.transportTimeCallback(QDateTime::fromMSecsSinceEpoch(now));
    now += 1500;
    // 3,000,000 bytes over 1500 ms give 2,000,000 bytes per second.
    task.transportCallback(3'000'000, -1);
    QCOMPARE(task.downloadSpeed, 2'000'000);
    // A sample over no time keeps the speed it had.
    task.receivedSize = 4'000'000;
    // The clock has not moved since the last sample, so the elapsed time is 0 ms. Dividing by it
    // has to be avoided, even though another 1,000,000 bytes have come in.
    task.calculateSpeed();
    QCOMPARE(task.downloadSpeed, 2'000'000);
}

// Compares the whole address as text, which fixes the order of the parameters as well as their
// encoding. Mind the argument order: the length comes first and the offset third, so 500 and 1000
// become offset=1000 and length=500. A space must become %20, not a plus sign.
void TestDownloadTransport::requestAddress()
{
    // The token is a value like any other: its own "&", "=" or "#" never add to the address.
    QCOMPARE(
        DownloadTransportHttp::buildRequestUrl(500, kPath, 1000, QStringLiteral("H"),
                                               QStringLiteral("T+/=&length=9#x")),
        QStringLiteral("H/nasforward/file/shard/put?filenamepath=%2F%E7%9B%B8%E5%86%8C%E5%A4%87%E4%BB%BD%2Fa%20b.jpg"
                       "&fileName=a%20b.jpg&offset=1000&length=500&uploadToken=T%2B%2F%3D%26length%3D9%23x"));
    // The marks in this name stay as they are, while the slashes of the path still become %2F.
    QCOMPARE(DownloadTransportHttp::buildRequestUrl(1, QStringLiteral("/d/x!~*'()_-.y"), 0, QStringLiteral("H"),
                                                    QStringLiteral("t")),
             QStringLiteral("H/nasforward/file/shard/put?filenamepath=%2Fd%2Fx!~*'()_-.y&fileName=x!~*'()_-.y"
                            "&offset=0&length=1&uploadToken=t"));
}

// Each row asks for the last 200,000 bytes of a 300,000-byte file whose first 100,000 are already
// on disk. The error and the appended count are separate columns because a failed run may still
// leave good bytes behind for the next one.
void TestDownloadTransport::outcomes_data()
{
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<QList<FakeResponse>>("script");  // empty: the fake's own range answer
    QTest::addColumn<int>("error");                   // -1: success
    QTest::addColumn<qint64>("appended");             // bytes the file gained
    QTest::addColumn<bool>("totalUnknown");
    for (const QString &scheme : kSchemes) {
        const QByteArray content = patternBytes(300'000, 3);
        const QByteArray range = content.mid(100'000, 200'000);
        QTest::addRow("%s: %s", qPrintable(scheme), "200 with the range")
            << scheme << QList<FakeResponse>{} << -1 << qint64(200'000) << false;
        // The body is the right range, so the status alone makes this run fail. The later rows
        // copy this answer and change one thing at a time.
        FakeResponse partial;
        partial.status = 206;
        partial.contentType = "application/octet-stream";
        partial.body = range;
        QTest::addRow("%s: %s", qPrintable(scheme), "206 with the right range: kept, not success")
            << scheme << QList<FakeResponse>{partial} << int(DownloadError::httpError) << qint64(200'000) << false;
        // The HTTP status says success and the failure is told only inside the JSON. None of that
        // text may end up in the local file, or a later resume would continue after garbage.
        QTest::addRow("%s: %s", qPrintable(scheme), "200 with a JSON error body")
            << scheme
            << QList<FakeResponse>{FakeResponse::envelope(1010, "null", QStringLiteral("upload token invalid"))}
            << int(DownloadError::httpError) << qint64(0) << false;
        FakeResponse shortBody = partial;
        shortBody.status = 200;
        // The answer stops 20 bytes early: 199,980 bytes are appended and kept, and the run still
        // counts as failed.
        shortBody.truncateBy = 20;
        QTest::addRow("%s: %s", qPrintable(scheme), "short body")
            << scheme << QList<FakeResponse>{shortBody} << int(DownloadError::httpError) << qint64(200'000 - 20)
            << false;
        FakeResponse dropped;
        dropped.dropConnection = true;
        QTest::addRow("%s: %s", qPrintable(scheme), "dropped connection")
            << scheme << QList<FakeResponse>{dropped} << int(DownloadError::httpError) << qint64(0) << false;
        FakeResponse notFound = FakeResponse::envelope(404, "null", QStringLiteral("no such file"));
        // The 404 given to envelope() is the code inside the JSON body; the HTTP status has to be
        // set separately.
        notFound.status = 404;
        QTest::addRow("%s: %s", qPrintable(scheme), "404")
            << scheme << QList<FakeResponse>{notFound} << int(DownloadError::httpError) << qint64(0) << false;
        FakeResponse gzip = partial;
        gzip.status = 200;
        // What counts is the decoded size: 200,000 bytes are reported and written, however small
        // the compressed body is. The total is reported as unknown, -1.
        gzip.body = gzipBytes(range);
        gzip.headers.append(qMakePair(QByteArray("Content-Encoding"), QByteArray("gzip")));
        QTest::addRow("%s: %s", qPrintable(scheme), "gzip")
            << scheme << QList<FakeResponse>{gzip} << -1 << qint64(200'000) << true;
    }
}

// Runs one row: the file is put on the server, its first third on disk, and a single download has
// to continue from there.
void TestDownloadTransport::outcomes()
{
    QFETCH(QString, scheme);
    QFETCH(QList<FakeResponse>, script);
    QFETCH(int, error);
    QFETCH(qint64, appended);
    QFETCH(bool, totalUnknown);
    HttpFixture f(scheme);
    const QByteArray content = patternBytes(300'000, 3);
    f.op.putFile(kPath, content);
    // A scripted answer takes the place of the fake's own. Without a script the server cuts the
    // range out of the file put above.
    if (!script.isEmpty())
        f.op.script(Role::Transfer, QStringLiteral("/nasforward/file/shard/put"), script);
    // The row's name is the file name, so no row starts from bytes that another one wrote.
    const QString local = m_docs.filePath(QStringLiteral("out/") + QString::fromLatin1(QTest::currentDataTag()));
    QDir().mkpath(QFileInfo(local).absolutePath());
    QVERIFY(writeBytes(local, content.left(100'000)));

    DownloadTransportHttp transport(nastest::currentLogin());
    QList<qint64> totals;
    qint64 lastReceived = 0;
    bool started = false;
    const DownloadResponse r = await(transport.download(
        QStringLiteral("id"), 200'000,
        [&](qint64 received, qint64 total) {
            // Only the last received count is kept, while the totals are collected in a list that
            // stays empty when no progress is reported.
            lastReceived = received;
            totals << total;
        },
        kPath, 100'000, local, nullptr, [&started](const std::optional<QDateTime> &t) { started = t.has_value(); }));
    QCOMPARE(r.success, error < 0);
    QCOMPARE(r.error ? int(*r.error) : -1, error);
    // Holds for the failing rows too, the dropped connection included: a start time is handed over
    // even if no answer ever comes.
    QVERIFY(started);
    const QByteArray onDisk = fileBytes(local);
    QCOMPARE(onDisk.size(), 100'000 + appended);
    // Whatever arrived is the right bytes at the right place, ready for a resume.
    QVERIFY(onDisk == content.left(onDisk.size()));
    // The received count starts at zero for each run and leaves out the 100,000 bytes that were
    // there before; DownloadTask adds those itself.
    QCOMPARE(lastReceived, appended);
    // Rows that append nothing may have reported no progress at all, and last() must not be called
    // on an empty list.
    if (appended > 0)
        QCOMPARE(totals.last(), totalUnknown ? -1 : 200'000);

    const auto requests = f.op.transfer().requests(QStringLiteral("/nasforward/file/shard/put"));
    // The transport does not try again by itself after a failure; one call makes one request.
    QCOMPARE(requests.size(), 1);
    QStringList keys;
    for (const auto &[k, v] : requests.first().query) keys << k;
    QCOMPARE(keys, QStringList({"filenamepath", "fileName", "offset", "length", "uploadToken"}));
    QCOMPARE(requests.first().queryValue(QStringLiteral("offset")), QStringLiteral("100000"));
    QCOMPARE(requests.first().queryValue(QStringLiteral("length")), QStringLiteral("200000"));
    QCOMPARE(requests.first().queryValue(QStringLiteral("fileName")), QStringLiteral("a b.jpg"));
    // The range travels in the offset and length parameters alone, never in a Range header.
    QVERIFY(requests.first().header("range").isEmpty());
}

// Both failures must be found before the transfer server is contacted and before the local file is
// created. The host is checked first: without it not even the token is asked for, which the
// control server's count of 0 shows.
void TestDownloadTransport::missingHostOrToken()
{
    HttpFixture f;
    DownloadTransportHttp transport(nastest::currentLogin());
    const QString local = m_docs.filePath(QStringLiteral("never"));
    AuthRepository::instance().setTransferServerUrl(QString());
    DownloadResponse r = await(transport.download({}, 10, {}, kPath, 0, local, nullptr, {}));
    QCOMPARE(int(*r.error), int(DownloadError::hostNull));
    QCOMPARE(f.op.control().requestCount(), 0);

    f.signIn();
    // The call that should bring the upload token succeeds but carries no data, so the host is
    // known and the token is not.
    f.op.scriptEnvelope(Role::Control, QStringLiteral("/nas/user/upload/userInfo"), 200, "null");
    // A transport of the new sign-in: the first one keeps to its ended user.
    DownloadTransportHttp signedIn(nastest::currentLogin());
    r = await(signedIn.download({}, 10, {}, kPath, 0, local, nullptr, {}));
    QCOMPARE(int(*r.error), int(DownloadError::tokenNull));
    QCOMPARE(f.op.transfer().requestCount(), 0);
    QVERIFY(!QFile::exists(local));
}

void TestDownloadTransport::cancelWhileStalled()
{
    QFETCH(QString, scheme);
    HttpFixture f(scheme);
    f.op.putFile(kPath, patternBytes(1000, 1));
    FakeResponse stall;
    stall.hang = true;
    f.op.script(Role::Transfer, QStringLiteral("/nasforward/file/shard/put"), {stall});
    CancelToken token;
    // The proxy holds just a pointer to the token, so the token has to stay alive as long as the
    // proxy can be used.
    auto proxy = std::make_shared<HttpTaskProxy>(&token);
    DownloadTransportHttp transport(nastest::currentLogin());
    auto run = transport.download({}, 1000, {}, kPath, 0, m_docs.filePath(QStringLiteral("stall")), proxy, {});
    // Cancelling waits until the server has the request. Otherwise the token could be cancelled
    // before anything was sent, which is the separate case further down.
    QVERIFY(f.op.transfer().waitForRequests(1, QStringLiteral("/nasforward/file/shard/put"), 30000));
    proxy->cancel(QStringLiteral("user"));
    const DownloadResponse r = await(std::move(run));
    QCOMPARE(int(*r.error), int(DownloadError::cancelled));

    // A token cancelled before the request starts still ends the run as cancelled.
    CancelToken early;
    early.cancel();
    const DownloadResponse r2 = await(transport.download({}, 1000, {}, kPath, 0, m_docs.filePath(QStringLiteral("e")),
                                                         std::make_shared<HttpTaskProxy>(&early), {}));
    QCOMPARE(int(*r2.error), int(DownloadError::cancelled));
    f.op.transfer().stop();
}

// The server's answer is complete and correct here, so the failed write alone decides the result.
// It must come out as noDiskSpace and not as the general httpError.
void TestDownloadTransport::noSpaceLeft()
{
    QFETCH(QString, scheme);
    // /dev/full answers every write with ENOSPC, as a full phone does.
    HttpFixture f(scheme);
    f.op.putFile(kPath, patternBytes(100'000, 2));
    DownloadTransportHttp transport(nastest::currentLogin());
    const DownloadResponse r =
        await(transport.download({}, 100'000, {}, kPath, 0, QStringLiteral("/dev/full"), nullptr, {}));
    QCOMPARE(int(*r.error), int(DownloadError::noDiskSpace));
}

QTEST_GUILESS_MAIN(TestDownloadTransport)
#include "tst_download_transport.moc"
