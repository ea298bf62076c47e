// Ranged reads of the SMB client, the part of it no plug-in call exposes, against a real smbd.

#include "tests/support/samba_fixture.h"

#include <platform/smb/qz_smb_client.h>

#include <QAtomicInt>
#include <QMutex>
#include <QFile>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QThreadPool>

#include <cerrno>
#include <future>
#include <memory>

using platform::QZSMBClient;
using testsupport::SambaFixture;

namespace {
// The chunk size the shared client is set to, and the unit the tests place their offsets in: the
// file under test is ten chunks and 123 bytes long, so it ends in a partial chunk.
constexpr qint64 kChunk = 64 * 1024;
}  // namespace

// Qt Test runs the private slots in the order declared, initTestCase first, and calls a test once
// for each row its _data slot adds. Most tests share one server, one signed-in client and one file
// of known bytes, and check results against m_data or by reading the share through m_smb. A test
// that changes the connection count or disconnects makes a client of its own, so that m_client
// stays connected for the tests after it.
class TestQZSMBClient : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void readRange_data();
    void readRange();
    void readRangeStopsWhenTheSinkSaysSo();
    void concurrentReadsFromManyThreads();
    void concurrentTransfersInBothDirections();
    void keptUploadContinuesOnlyWhereItEnded();
    void progressCountsOnlyBytesInPlace_data();
    void progressCountsOnlyBytesInPlace();
    void callsWithoutConnectionFail();
    void connectsSignInServesTheFirstThreadAfterIt();

private:
    // Declared before m_client and so destroyed after it: the server outlives the client's
    // connections.
    SambaFixture m_smb;
    QZSMBClient m_client;
    // The bytes of "video/clip 1.mp4" on the share. Only initTestCase writes them; the pool tasks
    // later read them from many threads without a lock, so no test may change them.
    QByteArray m_data;
};

void TestQZSMBClient::initTestCase()
{
    QVERIFY2(m_smb.start(), qPrintable(m_smb.errorString()));
    m_data.resize(10 * kChunk + 123);
    // A fixed seed gives the same bytes on every run. Random bytes rather than a repeating pattern
    // make a chunk that lands at the wrong offset show up as a mismatch.
    QRandomGenerator gen(7);
    for (char &c : m_data) c = char(gen.generate() & 0xff);
    QVERIFY(m_smb.putFile(QStringLiteral("video/clip 1.mp4"), m_data));
    // Small chunks so that ranges cross chunk boundaries.
    m_client.setChunkSize(kChunk);
    const auto error =
        m_client.connectWithUrl(QStringLiteral("smb://") + m_smb.host(), m_smb.userName(), m_smb.password());
    // The error converts to true on failure. If this check fails, Qt Test runs none of the tests,
    // which all need the server.
    QVERIFY2(!error, qPrintable(error.description));
}

void TestQZSMBClient::readRange_data()
{
    QTest::addColumn<qint64>("offset");
    QTest::addColumn<qint64>("length");
    QTest::addColumn<qint64>("expectedLength");

    // Has to equal the size initTestCase gives m_data, 655483 bytes: the rows at the end of the
    // file are measured from it.
    const qint64 n = 10 * kChunk + 123;
    QTest::newRow("head") << qint64(0) << qint64(100) << qint64(100);
    // Starts at 65526 and is 131092 bytes long, so it ends at 196618: it crosses three multiples
    // of the chunk size, ten bytes before the first and ten past the last.
    QTest::newRow("across chunk boundaries") << kChunk - 10 << 2 * kChunk + 20 << 2 * kChunk + 20;
    QTest::newRow("whole file") << qint64(0) << n << n;
    QTest::newRow("tail") << n - 50 << qint64(50) << qint64(50);
    // Asks for 100 bytes from 655473, where 10 are left. A short result is a success, not an
    // error.
    QTest::newRow("cut short at the end") << n - 10 << qint64(100) << qint64(10);
    // Reading from beyond the end also succeeds, with no bytes.
    QTest::newRow("offset past the end") << n + 5 << qint64(10) << qint64(0);
    QTest::newRow("empty range") << qint64(5) << qint64(0) << qint64(0);
}

void TestQZSMBClient::readRange()
{
    QFETCH(qint64, offset);
    QFETCH(qint64, length);
    QFETCH(qint64, expectedLength);
    const auto r = m_client.readRange(QStringLiteral("/video/clip 1.mp4"), offset, length);
    QVERIFY2(r.ok(), qPrintable(r.error.description));
    QCOMPARE(r.value.size(), expectedLength);
    // For an offset past the end mid() gives an empty array, which equals the empty result, so
    // that row needs no case of its own.
    QVERIFY(r.value == m_data.mid(offset, expectedLength));
}

void TestQZSMBClient::readRangeStopsWhenTheSinkSaysSo()
{
    // Counts what reaches the sink although it refuses at its first call. A client that ignored
    // the refusal would deliver a second chunk and push the count past 65536.
    qint64 received = 0;
    const auto error =
        m_client.readRange(QStringLiteral("video/clip 1.mp4"), 0, m_data.size(), [&](const char *, qint64 n) {
            received += n;
            return false;
        });
    QCOMPARE(error.code, ECANCELED);
    QVERIFY(received <= kChunk);
}

void TestQZSMBClient::concurrentReadsFromManyThreads()
{
    // Each thread needs its own context; a shared one garbles or crashes under this load.
    QThreadPool pool;
    // Fewer threads than the 64 tasks, so threads are used again and a context has to serve
    // several reads in a row.
    pool.setMaxThreadCount(8);
    QAtomicInt mismatches;
    QStringList errors;
    QMutex errorsMutex;
    for (int i = 0; i < 64; ++i) {
        pool.start([&, i] {
            // The offsets run from 0 to 63 * 7919 = 498897, and the lengths differ by a byte each.
            // From task 58 on the range passes the end of the file; mid() cuts the expected bytes
            // short in the same way.
            const qint64 offset = (i * 7919) % m_data.size();
            const qint64 length = 3 * kChunk + i;
            const auto r = m_client.readRange(QStringLiteral("/video/clip 1.mp4"), offset, length);
            if (!r.ok()) {
                // Tasks only collect their failures: a QVERIFY here would return from the lambda,
                // not from the test.
                QMutexLocker lock(&errorsMutex);
                errors << r.error.description;
            } else if (r.value != m_data.mid(offset, length)) {
                mismatches.ref();
            }
        });
    }
    // Must come before the results are read, and before the test returns: the tasks hold
    // references to the list and the mutex, which are destroyed before the pool.
    pool.waitForDone();
    QVERIFY2(errors.isEmpty(), qPrintable(errors.join(QLatin1Char('\n'))));
    QCOMPARE(mismatches.loadRelaxed(), 0);
}

void TestQZSMBClient::concurrentTransfersInBothDirections()
{
    // Uploads, downloads, lookups and ranged reads of many threads at once, each on its own
    // connection; every byte must arrive intact.
    QTemporaryDir local;
    const QString source = local.filePath(QStringLiteral("source.bin"));
    {
        // The inner block closes the file, and so flushes it, before any upload reads it.
        QFile f(source);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(m_data);
    }
    QVERIFY(m_smb.putFile(QStringLiteral("up/.keep"), {}));
    QThreadPool pool;
    pool.setMaxThreadCount(12);
    QStringList errors;
    QMutex errorsMutex;
    auto fail = [&](const QString &what) {
        QMutexLocker lock(&errorsMutex);
        errors << what;
    };
    for (int i = 0; i < 48; ++i) {
        pool.start([&, i] {
            const QString name = QStringLiteral("up/%1.bin").arg(i);
            // Twelve tasks of each kind, interleaved so that the pool runs the kinds side by side.
            switch (i % 4) {
                case 0: {
                    // Every other upload goes in three pieces through the file each thread keeps open.
                    const qint64 piece = i % 8 == 0 ? m_data.size() : 4 * kChunk;
                    // With pieces of 262144 bytes the offsets are 0, 262144 and 524288, and the
                    // last piece is the remaining 131195 bytes.
                    for (qint64 offset = 0; offset < m_data.size(); offset += piece) {
                        const qint64 size = qMin(piece, m_data.size() - offset);
                        if (const auto e = m_client.uploadFile(source, name, offset, size, {}, true)) {
                            fail(QStringLiteral("upload %1 at %2: %3").arg(i).arg(offset).arg(e.description));
                            return;
                        }
                    }
                    // Read back through the fixture, not the client, so that a fault shared by the
                    // client's writing and reading cannot hide itself.
                    if (m_smb.readFile(name) != m_data)
                        fail(QStringLiteral("upload %1 arrived garbled").arg(i));
                    break;
                }
                case 1: {
                    const QString target = local.filePath(QStringLiteral("down%1.bin").arg(i));
                    // Only names the file here; it is opened below, once the download has written
                    // it.
                    QFile out(target);
                    if (const auto e =
                            m_client.downloadFileAppend(QStringLiteral("video/clip 1.mp4"), target, 0, 0, {}))
                        fail(QStringLiteral("download %1: %2").arg(i).arg(e.description));
                    else if (!out.open(QIODevice::ReadOnly) || out.readAll() != m_data)
                        fail(QStringLiteral("download %1 arrived garbled").arg(i));
                    break;
                }
                case 2: {
                    const auto info = m_client.fetchFileInfo(QStringLiteral("video/clip 1.mp4"));
                    if (!info.ok() || info.value.fileSize != m_data.size())
                        fail(QStringLiteral("lookup %1: %2").arg(i).arg(info.error.description));
                    break;
                }
                default: {
                    const qint64 offset = (i * 7919) % m_data.size();
                    const auto r = m_client.readRange(QStringLiteral("video/clip 1.mp4"), offset, kChunk + i);
                    if (!r.ok() || r.value != m_data.mid(offset, kChunk + i))
                        fail(QStringLiteral("read %1: %2").arg(i).arg(r.error.description));
                }
            }
        });
    }
    pool.waitForDone();
    QVERIFY2(errors.isEmpty(), qPrintable(errors.join(QLatin1Char('\n'))));
}

void TestQZSMBClient::keptUploadContinuesOnlyWhereItEnded()
{
    QTemporaryDir local;
    const QString source = local.filePath(QStringLiteral("source.bin"));
    {
        QFile f(source);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(m_data);
    }
    QVERIFY(m_smb.putFile(QStringLiteral("kept/.keep"), {}));
    // The space and the lone percent sign are characters a URL needs escaped; the name has to
    // survive uploads and the rename alike.
    const QString name = QStringLiteral("kept/a b%.bin.crash");
    // 196608 bytes, so the pieces start at 0, 196608, 393216 and 589824, and the last one is 65659
    // bytes long.
    const qint64 piece = 3 * kChunk;
    QVERIFY(!m_client.uploadFile(source, name, 0, piece, {}, true));
    QVERIFY(!m_client.uploadFile(source, name, piece, piece, {}, true));
    // A piece past where the file ends still finds the gap, kept file or not.
    QCOMPARE(m_client.uploadFile(source, name, 3 * piece, piece, {}, true).code, EINVAL);
    // A piece that repeats an earlier range opens the file afresh and overwrites.
    QVERIFY(!m_client.uploadFile(source, name, piece, piece, {}, true));
    // A new setting (another sign-in) drops the kept file; the next piece carries on all the same.
    QVERIFY(!m_client.connectWithUrl(QStringLiteral("smb://") + m_smb.host(), m_smb.userName(), m_smb.password()));
    QVERIFY(!m_client.uploadFile(source, name, 2 * piece, piece, {}, true));
    // The last piece reaches the end of the local file and closes it: the rename goes through.
    QVERIFY(!m_client.uploadFile(source, name, 3 * piece, 0, {}, true));
    QVERIFY(!m_client.changeFileName(name, QStringLiteral("kept/a b%.bin")));
    // One comparison covers all the pieces, including the second, which was written twice, and
    // shows that the refused piece left no trace.
    QCOMPARE(m_smb.readFile(QStringLiteral("kept/a b%.bin")), m_data);

    // A file left open mid-way is closed on request, and then renames.
    QVERIFY(!m_client.uploadFile(source, QStringLiteral("kept/c.crash"), 0, piece, {}, true));
    // The upload stopped at 196608 of 655483 bytes, so no last piece comes to close the file.
    m_client.closeKeptUpload();
    QVERIFY(!m_client.changeFileName(QStringLiteral("kept/c.crash"), QStringLiteral("kept/c")));
    QCOMPARE(m_smb.readFile(QStringLiteral("kept/c")), m_data.left(piece));
}

void TestQZSMBClient::progressCountsOnlyBytesInPlace_data()
{
    QTest::addColumn<bool>("upload");
    QTest::addColumn<qint64>("offset");
    QTest::addColumn<int>("stopAtCall");  // 0: never

    for (const bool upload : {false, true}) {
        const char *way = upload ? "upload" : "download";
        QTest::addRow("%s whole", way) << upload << qint64(0) << 0;
        // Resumes at 131077, five bytes into a chunk, so the transfer's steps do not line up with
        // multiples of the chunk size.
        QTest::addRow("%s resumed mid-chunk", way) << upload << 2 * kChunk + 5 << 0;
        QTest::addRow("%s stopped at the first chunk", way) << upload << qint64(0) << 1;
        QTest::addRow("%s stopped later", way) << upload << kChunk + 7 << 3;
    }
}

void TestQZSMBClient::progressCountsOnlyBytesInPlace()
{
    // Whenever progress reports a count, that many bytes are already in the target, and a stop
    // leaves the target holding what was reported: a resume continues from that count.
    QFETCH(bool, upload);
    QFETCH(qint64, offset);
    QFETCH(int, stopAtCall);
    QTemporaryDir local;
    const QString localPath = local.filePath(QStringLiteral("file.bin"));
    // The row's name makes the remote file its own, so no row finds what another left.
    const QString remote = QStringLiteral("progress/%1.bin").arg(QTest::currentDataTag());
    {
        QFile f(localPath);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // An upload needs the whole source here. For a download this file is the target, and holds
        // the part an earlier transfer would have left.
        f.write(upload ? m_data : m_data.left(offset));
    }
    if (upload)
        QVERIFY(m_smb.putFile(remote, m_data.left(offset)));
    // Reads the side being written, also from within progress while the transfer is still under
    // way. A file that cannot be opened counts as empty and so as a fault.
    auto target = [&] {
        if (upload)
            return m_smb.readFile(remote);
        QFile f(localPath);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };

    int calls = 0;
    // Starts at the offset, so a first call that counted only this transfer's bytes is caught:
    // 65536 reported after a start at 131077 is a fault.
    qint64 reported = offset;
    QStringList faults;
    const QZSMBClient::Progress progress = [&](qint64 bytes, qint64) {
        ++calls;
        // An upload counts from the piece's start too, as a download does.
        if (bytes <= reported)
            faults << QStringLiteral("call %1: %2 after %3").arg(calls).arg(bytes).arg(reported);
        reported = bytes;
        if (target().left(bytes) != m_data.left(bytes))
            faults << QStringLiteral("call %1: %2 bytes reported before they were in place").arg(calls).arg(bytes);
        // Returning false asks for the stop. The count is at least 1 by now, so a stopAtCall of 0
        // never matches.
        return calls != stopAtCall;
    };
    const auto error =
        upload ? m_client.uploadFile(localPath, remote, offset, 0, progress)
               : m_client.downloadFileAppend(QStringLiteral("video/clip 1.mp4"), localPath, offset, 0, progress);
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    if (stopAtCall == 0) {
        QVERIFY2(!error, qPrintable(error.description));
        QCOMPARE(reported, m_data.size());
        QCOMPARE(target(), m_data);
        return;
    }
    QCOMPARE(error.code, ECANCELED);
    QCOMPARE(calls, stopAtCall);
    const QByteArray left = target();
    // An upload may leave more than was last reported, as long as the reported part is right. A
    // download has to end exactly at the count, because the resume continues from there.
    QVERIFY(left.size() >= reported);
    QVERIFY(left.left(reported) == m_data.left(reported));
    if (!upload)
        QCOMPARE(left.size(), reported);
}

void TestQZSMBClient::callsWithoutConnectionFail()
{
    QZSMBClient client;
    QCOMPARE(client.readRange(QStringLiteral("/video/clip 1.mp4"), 0, 10).error.code, ENOTCONN);
    QCOMPARE(client.fetchFileInfo(QStringLiteral("/video")).error.code, ENOTCONN);
    QVERIFY(!client.connectWithUrl(QStringLiteral("smb://") + m_smb.host(), m_smb.userName(), m_smb.password()));
    QCOMPARE(client.fetchFileInfo(QStringLiteral("/video/clip 1.mp4")).value.fileSize, m_data.size());
    // After a disconnect the client must answer as it did before it ever connected.
    QVERIFY(!client.disconnect());
    QCOMPARE(client.fetchFileInfo(QStringLiteral("/video/clip 1.mp4")).error.code, ENOTCONN);
}

void TestQZSMBClient::connectsSignInServesTheFirstThreadAfterIt()
{
    // Each signed-in context holds a connection of its own to smbd.
    QZSMBClient client;
    // Other clients, m_client among them, may already hold connections, so only the difference
    // from this count is checked.
    const int before = m_smb.connectionsFromHere();
    QVERIFY(!client.connectWithUrl(QStringLiteral("smb://") + m_smb.host(), m_smb.userName(), m_smb.password()));
    QCOMPARE(m_smb.connectionsFromHere(), before + 1);
    // A call on another thread, as the plug-in's workers make them, goes on the connect's
    // connection. The thread stays until the counts are taken: its connection ends with it.
    std::promise<qint64> fetched;
    std::promise<void> release;
    // The lambda stays blocked on release after its lookup, which keeps the thread and its
    // connection alive while the test counts.
    std::unique_ptr<QThread> worker(QThread::create([&] {
        fetched.set_value(client.fetchFileInfo(QStringLiteral("/video/clip 1.mp4")).value.fileSize);
        release.get_future().wait();
    }));
    worker->start();
    // Declared after worker, so it runs first on every way out, a failed QCOMPARE included: it
    // lets the thread go and waits for it before the QThread is deleted, which must not happen
    // while it runs.
    const auto end = qScopeGuard([&] {
        release.set_value();
        worker->wait();
    });
    // Blocks until the worker's lookup is done, so the count below includes whatever connection it
    // used. A second sign-in would make that before + 2.
    QCOMPARE(fetched.get_future().get(), m_data.size());
    QCOMPARE(m_smb.connectionsFromHere(), before + 1);
    // It is that thread's now: the connecting thread signs in on its own.
    QCOMPARE(client.fetchFileInfo(QStringLiteral("/video/clip 1.mp4")).value.fileSize, m_data.size());
    QCOMPARE(m_smb.connectionsFromHere(), before + 2);
}

// Runs the slots under a QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(TestQZSMBClient)
#include "tst_qz_smb_client.moc"
