// The proxy end to end on loopback: ranges, the segment cache, shared downloads, the clean-up and
// the index, against a ranged HTTP origin and the fake operator's NAS shard reads.

#include "tests/support/fake_operator.h"
#include "tests/support/test_authority.h"
#include "tests/vistrel/fake_range_origin.h"
#include "tests/vistrel/vistrel_test_support.h"

#include <QZVideoTransformer/qz_video_transformer.h>
#include <QZVideoTransformer/qzvt_data_provider.h>
#include <QZVideoTransformer/qzvt_data_storage.h>
#include <QZVideoTransformer/qzvt_http_server.h>
#include <QZVideoTransformer/qzvt_url_utils.h>
#include <platform/tls_trust.h>

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QMap>
#include <QMutex>
#include <QProcess>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <future>
#include <thread>

#include <httplib.h>
#include <sys/time.h>

using testsupport::FakeOperator;

namespace {

// The type is qint64, so products such as 512 * kMiB in the clean-up test are worked out in 64
// bits.
constexpr qint64 kMiB = 1024 * 1024;

// Files of a folder whose names end so, and their sizes.
QMap<QString, qint64> filesEndingWith(const QString &folder, const QString &ending)
{
    // The folder is listed once per call, so the map is one snapshot of names and sizes. A folder
    // that doesn't exist yet gives an empty map, which lets a caller poll before the writer has
    // made it. QMap sorts its keys, so firstKey() is the lexically smallest name.
    QMap<QString, qint64> files;
    for (const QFileInfo &file : QDir(folder).entryInfoList(QDir::Files))
        if (file.fileName().endsWith(ending))
            files.insert(file.fileName(), file.size());
    return files;
}

// A proxy of its own on a free port, its cache in a temporary folder, and both kinds of origin.
struct ProxyFixture
{
    // Members are destroyed in reverse order, so the folder outlives both origins and the proxy
    // whose cache lies in it.
    QTemporaryDir dir;
    FakeRangeOrigin origin;
    FakeOperator nas;
    std::unique_ptr<QZVideoTransformer> proxy;

    // Port 0 lets the system pick a free port, which is why tests ask port() instead of using a
    // fixed number. A test can pass its own storage configuration; the default applies otherwise.
    explicit ProxyFixture(QZVTDataStorageConfig config = QZVTDataStorageConfig::defaultConfig())
    {
        // The NAS host is shared by the whole process, not held by the fixture. Setting it in each
        // constructor undoes what an earlier test may have set, and a test that wants another host
        // has to set it after building its fixture.
        QZVTURLUtils::setNasHttpHost(QStringLiteral("127.0.0.1"));
        proxy = std::make_unique<QZVideoTransformer>(QZVideoTransformer::Options{0, cacheFolder(), config});
        proxy->setup();
    }
    // The proxy goes first, while the origins it may still be reading from and its cache folder
    // exist.
    ~ProxyFixture() { proxy.reset(); }

    QString cacheFolder() const { return dir.path() + QStringLiteral("/cache"); }
    int port() const { return proxy->httpServer().port(); }
    // When the proxy gives no address, the result is an empty string, so the request that follows
    // fails in the test rather than on an empty optional.
    QString proxyUrl(const QString &source) const { return proxy->proxyUrlFrom(source).value_or(QString()); }

    // The transfer server's shard address of a NAS file, as the app builds it.
    QString nasSource(const QString &path, const QByteArray &content)
    {
        // Putting a second content under the same path replaces the first.
        // changedResourceDropsSegments uses this to get two addresses for one file that differ in
        // their md5.
        nas.putFile(path, content);
        const QString name = path.section(QLatin1Char('/'), -1);
        // Path and name are percent-encoded whole, slashes included: "/v.mkv" becomes "%2Fv.mkv"
        // and "a b%.mkv" becomes "a%20b%25.mkv". The md5 and size come from the content itself, so
        // they agree with what the NAS serves unless a test edits the address afterwards.
        return nas.baseUrl(FakeOperator::Role::Transfer) +
               QStringLiteral("nasforward/file/shard/download?filenamepath=") +
               QString::fromLatin1(QUrl::toPercentEncoding(path)) + QStringLiteral("&fileName=") +
               QString::fromLatin1(QUrl::toPercentEncoding(name)) + QStringLiteral("&md5=") +
               QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Md5).toHex()) +
               QStringLiteral("&size=") + QString::number(content.size()) + QStringLiteral("&uploadToken=") +
               nas.grantFileToken(path);
    }
    // Counts shard downloads by request path alone, over all files of the fake NAS. Tests compare
    // the count before and after a read to see whether the cache answered it.
    int nasReads() { return nas.transfer().requestCount(QStringLiteral("/nasforward/file/shard/download")); }
};

// Back-dates a file or folder so that the clean-up sees it as old. Times are cut to whole seconds.
// A failing QVERIFY leaves just this helper: the test is marked as failed, but its caller runs on.
void setModified(const QString &path, const QDateTime &when)
{
    struct timeval times[2];
    times[0].tv_sec = times[1].tv_sec = when.toSecsSinceEpoch();
    times[0].tv_usec = times[1].tv_usec = 0;
    QVERIFY(::utimes(QFile::encodeName(path).constData(), times) == 0);
}

}  // namespace

// Each test builds its own proxy or storage on its own temporary folder, so no cached segment
// carries over from one test or data row to the next. What they do share is process-wide: the NAS
// host, the message handler, the TLS trust and the scheme of the fake servers. A test that changes
// one of these restores it through a scope or by hand, or relies on the next fixture to set it
// again.
class TestVistrelProxy : public QObject
{
    Q_OBJECT
private slots:
    // A slot ending in _data is not run as a test. QTest calls it to fill the rows for the slot of
    // the same name without the ending.
    void rangesAnswered_data();
    void rangesAnswered();
    void cachedSeekMakesNoOriginRequest();
    void gapFetchedOnceForTwoClients();
    void originIgnoringRangeGivesRightBytes();
    void changedResourceDropsSegments();
    void sixteenClients();
    void failuresAnswered();
    void nonPositiveSizeRefused_data();
    void nonPositiveSizeRefused();
    void secretsKeptOutOfIndexAndConsole();
    void listensOnLoopbackOnly();
    void stopsInBackground();
    void pausedVideoResumesAfterBackground();
    void httpsSourceFollowsTheModulesTrust_data();
    void httpsSourceFollowsTheModulesTrust();
    void cleanUpRules();
    void cleanUpSkipsResourceInUse();
    void indexSurvivesRestartAndTornFile();
    void killedWriterLeavesNoTornSegment();
};

void TestVistrelProxy::rangesAnswered_data()
{
    // Values streamed into a row must have exactly the column's type. That is why the positions
    // below are written as 0LL or computed from the qint64 n.
    QTest::addColumn<bool>("nasOrigin");
    QTest::addColumn<QByteArray>("range");
    QTest::addColumn<int>("status");
    QTest::addColumn<qint64>("first");  // expected bytes; -1 for none
    QTest::addColumn<qint64>("last");
    // This must equal the content length in rangesAnswered: 3145728 + 17 = 3145745 bytes, so the
    // last valid position is 3145744. The odd 17 bytes keep the end off a megabyte boundary.
    const qint64 n = 3 * kMiB + 17;
    for (bool nas : {false, true}) {
        const char *kind = nas ? "nas" : "http";
        QTest::addRow("%s first", kind) << nas << QByteArray("bytes=0-99") << 206 << 0LL << 99LL;
        QTest::addRow("%s two bytes", kind) << nas << QByteArray("bytes=0-1") << 206 << 0LL << 1LL;
        QTest::addRow("%s middle", kind) << nas << QByteArray("bytes=1500000-1600000") << 206 << 1500000LL << 1600000LL;
        // Both ends of a byte range are inclusive, so the last hundred bytes are 3145645 to
        // 3145744.
        QTest::addRow("%s last", kind) << nas
                                       << QByteArray("bytes=%1-%2")
                                              .replace("%1", QByteArray::number(n - 100))
                                              .replace("%2", QByteArray::number(n - 1))
                                       << 206 << n - 100 << n - 1;
        QTest::addRow("%s open-ended", kind) << nas << QByteArray("bytes=2000000-") << 206 << 2000000LL << n - 1;
        // A suffix range counts from the end: the last 4096 bytes start at 3145745 - 4096 =
        // 3141649.
        QTest::addRow("%s suffix", kind) << nas << QByteArray("bytes=-4096") << 206 << n - 4096 << n - 1;
        // An end beyond the file is not an error. It is cut to the last byte, and the answer is
        // still 206.
        QTest::addRow("%s past the end", kind)
            << nas << QByteArray("bytes=3000000-99999999") << 206 << 3000000LL << n - 1;
        QTest::addRow("%s whole", kind) << nas << QByteArray() << 200 << 0LL << n - 1;
        // The first position equals the length, one past the last byte, so nothing can be served
        // and 416 is expected. One less would be a valid one-byte range.
        QTest::addRow("%s unsatisfiable", kind)
            << nas << QByteArray("bytes=%1-").replace("%1", QByteArray::number(n)) << 416 << -1LL << -1LL;
        QTest::addRow("%s suffix of nothing", kind) << nas << QByteArray("bytes=-0") << 416 << -1LL << -1LL;
    }
}

void TestVistrelProxy::rangesAnswered()
{
    QFETCH(bool, nasOrigin);
    QFETCH(QByteArray, range);
    QFETCH(int, status);
    QFETCH(qint64, first);
    QFETCH(qint64, last);
    ProxyFixture f;
    // The length repeats n from the data slot; the expected positions of the rows hold just for
    // this size.
    const QByteArray content = randomBytes(3 * kMiB + 17, 7);
    f.origin.put(QStringLiteral("/movies/a.mkv"), content);
    // The NAS name holds non-ASCII letters, a space and a percent sign, so the address has to
    // survive encoding on its way through the proxy and back to the NAS.
    const QString source = nasOrigin ? f.nasSource(QStringLiteral("/相册/a b%.mkv"), content)
                                     : f.origin.url(QStringLiteral("/movies/a.mkv"));
    const QString url = f.proxyUrl(source);

    // Twice: first from the origin, then from the cache, with the same answer.
    for (int pass = 0; pass < 2; ++pass) {
        const ProxyAnswer answer = proxyGet(f.port(), url, range);
        QVERIFY2(answer.ok, qPrintable(QStringLiteral("pass %1").arg(pass)));
        QCOMPARE(answer.status, status);
        if (status == 416) {
            QCOMPARE(answer.header("Content-Range"), QByteArray("bytes */") + QByteArray::number(content.size()));
            continue;
        }
        QCOMPARE(answer.header("Accept-Ranges"), QByteArray("bytes"));
        QVERIFY(answer.header("Content-Type").startsWith("video/"));
        // Inclusive ends again: bytes=0-99 has to announce 99 - 0 + 1 = 100 bytes.
        QCOMPARE(answer.header("Content-Length"), QByteArray::number(last - first + 1));
        if (status == 206)
            QCOMPARE(answer.header("Content-Range"),
                     QStringLiteral("bytes %1-%2/%3").arg(first).arg(last).arg(content.size()).toLatin1());
        QCOMPARE(answer.body.size(), last - first + 1);
        QVERIFY(answer.body == content.mid(first, last - first + 1));
    }
}

void TestVistrelProxy::cachedSeekMakesNoOriginRequest()
{
    ProxyFixture f;
    const QByteArray content = randomBytes(6 * kMiB, 11);
    f.origin.put(QStringLiteral("/v.mkv"), content);
    const QString httpSource = f.origin.url(QStringLiteral("/v.mkv"));
    const QString nasSource = f.nasSource(QStringLiteral("/v.mkv"), content);
    const QString httpUrl = f.proxyUrl(httpSource);
    const QString nasUrl = f.proxyUrl(nasSource);

    // Reading each source whole fills the cache. The wait is needed because the client can have
    // all its bytes before the segment is recorded; counting requests earlier could let a seek
    // reach the origin.
    for (const QString &source : {httpSource, nasSource}) {
        const ProxyAnswer whole = proxyGet(f.port(), f.proxyUrl(source));
        QVERIFY(whole.ok && whole.body == content);
        QTRY_VERIFY_WITH_TIMEOUT(segmentsStored(f.proxy->storage(), source, 0, content.size() - 1), 60000);
    }
    const int httpRequests = f.origin.requestCount();
    const int nasRequests = f.nasReads();
    // Without this check the comparison at the end would also pass if the counters never moved.
    QVERIFY(httpRequests > 0 && nasRequests > 0);

    for (const QString &url : {httpUrl, nasUrl}) {
        // Three seeks inside the stored file: one full megabyte from its middle, a range that
        // starts off a boundary and runs to the last byte, and a single byte where both ends are
        // the same.
        for (const auto &[from, to] : {std::pair{3 * kMiB, 4 * kMiB - 1}, std::pair{5 * kMiB + 3, 6 * kMiB - 1},
                                       std::pair{kMiB + 1, kMiB + 1}}) {
            const ProxyAnswer seek =
                proxyGet(f.port(), url, QStringLiteral("bytes=%1-%2").arg(from).arg(to).toLatin1());
            QCOMPARE(seek.status, 206);
            QVERIFY(seek.body == content.mid(from, to - from + 1));
        }
    }
    QCOMPARE(f.origin.requestCount(), httpRequests);
    QCOMPARE(f.nasReads(), nasRequests);
}

void TestVistrelProxy::gapFetchedOnceForTwoClients()
{
    ProxyFixture f;
    const QByteArray content = randomBytes(4 * kMiB, 13);
    const QString path = QStringLiteral("/gap.mkv");
    f.origin.put(path, content);
    const QString url = f.proxyUrl(f.origin.url(path));
    QCOMPARE(proxyGet(f.port(), url, "bytes=0-1").status, 206);  // the player's first look: stores the info
    // Forgets the look at the first two bytes, so that the list compared at the end holds nothing
    // but requests made for the gap.
    f.origin.clearRequests();
    f.origin.holdBodies(true);

    // Both clients get their header once the origin answered, then wait for the held body.
    auto client = [&](QByteArray range, std::promise<void> *headerArrived) {
        httplib::Client c("127.0.0.1", f.port());
        // The target taken from the proxy address is already percent-encoded; encoding it again
        // would change it.
        c.set_url_encode(false);
        // The body is held back on purpose, so the read timeout has to be longer than the waits
        // for the two headers.
        c.set_read_timeout(120);
        std::string body;
        c.Get(
            targetOf(url), {{"Range", range.toStdString()}},
            [&](const httplib::Response &) {
                // httplib calls this handler when the header is in and before the first body byte.
                // That lets the test know the request is under way while the body is still held. A
                // promise can be set once, so each client needs its own.
                headerArrived->set_value();
                return true;
            },
            [&](const char *data, size_t n) {
                body.append(data, n);
                return true;
            });
        return QByteArray::fromStdString(body);
    };
    // The promises are declared before the futures and so are destroyed after them. The future of
    // std::async waits for its thread when destroyed, so neither client can touch a promise that
    // is gone.
    std::promise<void> headerA;
    std::promise<void> headerB;
    // The first client asks for two megabytes, 1048576 to 3145727. Waiting for its header before
    // the second one starts makes sure that its download is the one already running.
    auto a = std::async(std::launch::async, client, QByteArray("bytes=1048576-3145727"), &headerA);
    QVERIFY(headerA.get_future().wait_for(std::chrono::seconds(60)) == std::future_status::ready);
    // The second range is the first half of the running download. Its header has to arrive while
    // the origin still holds the body, which shows that the client joined without waiting for the
    // first to finish.
    auto b = std::async(std::launch::async, client, QByteArray("bytes=1048576-2097151"), &headerB);
    QVERIFY(headerB.get_future().wait_for(std::chrono::seconds(60)) == std::future_status::ready);
    f.origin.holdBodies(false);

    QVERIFY(a.get() == content.mid(kMiB, 2 * kMiB));
    QVERIFY(b.get() == content.mid(kMiB, kMiB));
    // One origin request with the first client's range served both. A second entry here would mean
    // that the shared megabyte was fetched twice.
    QCOMPARE(f.origin.ranges(path), QList<QByteArray>{"bytes=1048576-3145727"});
}

void TestVistrelProxy::originIgnoringRangeGivesRightBytes()
{
    ProxyFixture f;
    const QByteArray content = randomBytes(2 * kMiB + 5, 17);
    f.origin.put(QStringLiteral("/whole.mkv"), content);
    // Switched on before the first request, so the proxy's first look at the resource meets an
    // origin without ranges too.
    f.origin.setIgnoreRange(true);
    const QString url = f.proxyUrl(f.origin.url(QStringLiteral("/whole.mkv")));
    QCOMPARE(proxyGet(f.port(), url, "bytes=0-1").body, content.left(2));
    const ProxyAnswer seek = proxyGet(f.port(), url, "bytes=1000000-1999999");
    // The player still gets a proper 206 with the bytes it asked for, although the origin did not
    // answer by range.
    QCOMPARE(seek.status, 206);
    QVERIFY(seek.body == content.mid(1000000, 1000000));
    // What went into the cache is right as well: served again without the origin, once the
    // segment the seek was written to is recorded (the player's answer can end first).
    QTRY_VERIFY_WITH_TIMEOUT(
        segmentsStored(f.proxy->storage(), f.origin.url(QStringLiteral("/whole.mkv")), 1000000, 1999999), 60000);
    // The range asked next, 1500000 to 1999999, lies inside the stored 1000000 to 1999999. An
    // unchanged request count proves that its bytes came from disk.
    f.origin.setIgnoreRange(false);
    const int before = f.origin.requestCount();
    QVERIFY(proxyGet(f.port(), url, "bytes=1500000-1999999").body == content.mid(1500000, 500000));
    QCOMPARE(f.origin.requestCount(), before);
}

void TestVistrelProxy::changedResourceDropsSegments()
{
    ProxyFixture f;
    // Both versions have the same length, so the size can't give the change away; the proxy has to
    // notice it by the validator.
    const QByteArray v1 = randomBytes(kMiB, 19);
    const QByteArray v2 = randomBytes(kMiB, 23);
    f.origin.put(QStringLiteral("/c.mkv"), v1, "\"v1\"");
    const QString url = f.proxyUrl(f.origin.url(QStringLiteral("/c.mkv")));
    QVERIFY(proxyGet(f.port(), url).body == v1);
    QTRY_VERIFY_WITH_TIMEOUT(segmentsStored(f.proxy->storage(), f.origin.url(QStringLiteral("/c.mkv")), 0, kMiB - 1),
                             60000);
    // Same ETag: the cached segments stay and a seek needs no origin.
    QVERIFY(proxyGet(f.port(), url, "bytes=0-1").body == v1.left(2));
    // Counted after the request for the first two bytes, because that one may go to the origin to
    // check the ETag. The seek that follows must not.
    int before = f.origin.requestCount();
    QVERIFY(proxyGet(f.port(), url, "bytes=500000-").body == v1.mid(500000));
    QCOMPARE(f.origin.requestCount(), before);

    f.origin.put(QStringLiteral("/c.mkv"), v2, "\"v2\"");
    // The first two bytes are in the cache from v1, yet the answer has to be v2. So a request from
    // the start is checked against the origin even when it is stored, and the seek after it must
    // not find old segments.
    QVERIFY(proxyGet(f.port(), url, "bytes=0-1").body == v2.left(2));
    QVERIFY(proxyGet(f.port(), url, "bytes=500000-").body == v2.mid(500000));

    // NAS: the md5 in the address is the validator.
    const QString nasV1 = f.nasSource(QStringLiteral("/n.mkv"), v1);
    QVERIFY(proxyGet(f.port(), f.proxyUrl(nasV1)).body == v1);
    const QString nasV2 = f.nasSource(QStringLiteral("/n.mkv"), v2);
    // Both addresses name the same resource and therefore the same place in the cache, even though
    // the md5 differs. Without a comparison of the md5, the second read would get the bytes of v1.
    QCOMPARE(QZVTURLUtils::resourceIdWithUrl(QZVTURLUtils::normalizeUrl(nasV1)),
             QZVTURLUtils::resourceIdWithUrl(QZVTURLUtils::normalizeUrl(nasV2)));
    QVERIFY(proxyGet(f.port(), f.proxyUrl(nasV2)).body == v2);
    QTRY_VERIFY_WITH_TIMEOUT(segmentsStored(f.proxy->storage(), nasV2, 0, kMiB - 1), 60000);
    before = f.nasReads();
    QVERIFY(proxyGet(f.port(), f.proxyUrl(nasV2), "bytes=100-200").body == v2.mid(100, 101));
    QCOMPARE(f.nasReads(), before);
}

void TestVistrelProxy::sixteenClients()
{
    ProxyFixture f;
    const QByteArray cached = randomBytes(8 * kMiB, 29);
    const QByteArray fresh = randomBytes(8 * kMiB + 333, 31);
    f.origin.put(QStringLiteral("/cached.mkv"), cached);
    f.origin.put(QStringLiteral("/fresh.mkv"), fresh);
    const QString cachedUrl = f.proxyUrl(f.origin.url(QStringLiteral("/cached.mkv")));
    const QString freshUrl = f.proxyUrl(f.nasSource(QStringLiteral("/fresh.mkv"), fresh));
    // One file is read in advance, the other is not. Half of the clients then work mostly from the
    // cache while the other half fill it at the same time.
    QVERIFY(proxyGet(f.port(), cachedUrl).body == cached);

    std::atomic_int wrong{0};
    std::vector<std::thread> clients;
    for (int i = 0; i < 16; ++i) {
        // The loop counter is captured by value because it changes while the threads run. The rest
        // is captured by reference, which is fine as long as the threads are joined before this
        // function ends.
        clients.emplace_back([&, i] {
            const bool useCached = i % 2 == 0;
            const QByteArray &content = useCached ? cached : fresh;
            const QString &url = useCached ? cachedUrl : freshUrl;
            // A fixed seed per client asks for the same ranges in each run, though the
            // interleaving of the threads still varies.
            QRandomGenerator gen(quint32(100 + i));
            for (int round = 0; round < 4; ++round) {
                const qint64 from = gen.bounded(int(content.size() - 1));
                // The range is at most 2 MiB long and is cut at the last byte. For the cached file
                // of 8388608 bytes, a start of 8000000 plus 1000000 ends at 8388607.
                const qint64 to = qMin<qint64>(content.size() - 1, from + gen.bounded(int(2 * kMiB)));
                const ProxyAnswer a =
                    proxyGet(f.port(), url, QStringLiteral("bytes=%1-%2").arg(from).arg(to).toLatin1());
                // Mismatches are counted rather than checked with QCOMPARE, which would merely
                // return from this lambda and not from the test.
                if (a.status != 206 || a.body != content.mid(from, to - from + 1))
                    ++wrong;
            }
        });
    }
    for (auto &t : clients) t.join();
    QCOMPARE(wrong.load(), 0);
}

void TestVistrelProxy::failuresAnswered()
{
    ProxyFixture f;
    // An error of the origin reaches the player as 502, while the two addresses below that name no
    // known resource give 404. The second of them has an id whose bytes are not valid UTF-8.
    QCOMPARE(proxyGet(f.port(), f.proxyUrl(f.origin.url(QStringLiteral("/missing.mkv")))).status, 502);
    QCOMPARE(proxyGet(f.port(), QStringLiteral("http://127.0.0.1/video.mkv")).status, 404);
    QCOMPARE(proxyGet(f.port(), QStringLiteral("http://127.0.0.1/video.mkv?id=%FF%FE")).status, 404);
    // Nothing stored and the source gone: still an answer, not a hang.
    QCOMPARE(proxyGet(f.port(), f.proxyUrl(f.origin.url(QStringLiteral("/missing.mkv"))), "bytes=500-").status, 502);
}

void TestVistrelProxy::nonPositiveSizeRefused_data()
{
    QTest::addColumn<QString>("size");
    QTest::addColumn<QByteArray>("range");
    QTest::newRow("-1, whole") << QStringLiteral("-1") << QByteArray();
    QTest::newRow("-1, from the start") << QStringLiteral("-1") << QByteArray("bytes=0-");
    QTest::newRow("0") << QStringLiteral("0") << QByteArray();
    // The lowest 64-bit number is the risky case for a suffix: subtracting 5 from it would
    // overflow and could wrap round to a large positive length.
    QTest::newRow("lowest, suffix") << QStringLiteral("-9223372036854775808") << QByteArray("bytes=-5");
    QTest::newRow("lowest, whole") << QStringLiteral("-9223372036854775808") << QByteArray();
    // This is 2^64 - 1, too large for a signed 64-bit size; cut to 64 bits it would read as -1.
    QTest::newRow("past 64 bits") << QStringLiteral("18446744073709551615") << QByteArray();
    QTest::newRow("no number") << QStringLiteral("x") << QByteArray("bytes=0-1");
}

void TestVistrelProxy::nonPositiveSizeRefused()
{
    // The NAS's size is the length of every answer: without a positive one nothing is served or asked.
    QFETCH(QString, size);
    QFETCH(QByteArray, range);
    ProxyFixture f;
    const QByteArray content = randomBytes(1000, 3);
    QString source = f.nasSource(QStringLiteral("/v/a.mkv"), content);
    // Swaps the size that nasSource took from the 1000 bytes of content. The "&" on both sides
    // makes the match cover the whole parameter, and if the content length changes, this text has
    // to change with it.
    source.replace(QStringLiteral("&size=1000&"), QStringLiteral("&size=") + size + QLatin1Char('&'));
    const ProxyAnswer answer = proxyGet(f.port(), f.proxyUrl(source), range);
    QVERIFY(answer.ok);
    QCOMPARE(answer.status, 502);
    QVERIFY(answer.body.isEmpty());
    // The refusal comes before any read, so a bad size costs the NAS no request.
    QCOMPARE(f.nasReads(), 0);
}

namespace {
// What the proxy printed while a test listened; lines arrive from the server's threads.
QMutex s_printedMutex;
// Kept outside the test because a Qt message handler is a plain function pointer: the lambda
// installed below can't capture a local list. Guarded by s_printedMutex.
QStringList s_printed;
}  // namespace

void TestVistrelProxy::secretsKeptOutOfIndexAndConsole()
{
    s_printed.clear();
    // Installed before the fixture is built, so what the proxy prints while starting is caught as
    // well.
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &m) {
            QMutexLocker lock(&s_printedMutex);
            s_printed << m;
        });
    ProxyFixture f;
    const QByteArray content = randomBytes(100000, 5);
    f.origin.put(QStringLiteral("/a.mkv"), content);
    // The origin ignores user and query; every value in them is a secret of some kind.
    QString source = f.origin.url(QStringLiteral("/a.mkv"));
    source.replace(QStringLiteral("://"), QStringLiteral("://u:LEAK1@"));
    source += QStringLiteral("?password=LEAK2&sign=LEAK3&ticket=LEAK4&access_token=LEAK5&n=a,b");
    const ProxyAnswer answer = proxyGet(f.port(), f.proxyUrl(source));
    // The proxy is destroyed while the handler is still in place, so lines printed during shutdown
    // are collected too. The folder stays, since the fixture itself lives on and the index is read
    // below.
    f.proxy.reset();
    // Put back before the first check, because a failing check returns at once and would leave the
    // handler installed for the tests that follow.
    qInstallMessageHandler(previous);
    QVERIFY(answer.ok);
    QCOMPARE(answer.status, 200);
    QVERIFY(answer.body == content);
    QMutexLocker lock(&s_printedMutex);
    // With no lines at all, the loop below would pass without having looked at anything. The count
    // of index files at the end does the same for the search on disk.
    QVERIFY(!s_printed.isEmpty());
    for (const QString &line : std::as_const(s_printed))
        QVERIFY2(!line.contains(QLatin1String("LEAK")), qPrintable(line));
    QDirIterator files(f.cacheFolder(), QDir::Files, QDirIterator::Subdirectories);
    int indexes = 0;
    while (files.hasNext()) {
        const QString path = files.next();
        if (path.endsWith(QLatin1String(".archiver"))) {
            ++indexes;
            QVERIFY2(!readFile(path).contains("LEAK"), qPrintable(path));
        }
    }
    QCOMPARE(indexes, 1);
}

void TestVistrelProxy::listensOnLoopbackOnly()
{
    ProxyFixture f;
    QString found;
    // The leading :: picks the helper from the test support; without it the name would mean this
    // slot itself.
    QVERIFY2(::listensOnLoopbackOnly(f.port(), &found), qPrintable(found));
}

void TestVistrelProxy::stopsInBackground()
{
    ProxyFixture f;
    const QByteArray content = randomBytes(1000, 37);
    f.origin.put(QStringLiteral("/bg.mkv"), content);
    const QString url = f.proxyUrl(f.origin.url(QStringLiteral("/bg.mkv")));
    // Taken while the server runs, so that the request made in the background goes to the port
    // that was open a moment ago.
    const int port = f.port();
    QCOMPARE(proxyGet(port, url).body, content);
    f.proxy->appDidEnterBackground();
    QVERIFY(!f.proxy->httpServer().isRunning());
    QVERIFY(!proxyGet(port, url).ok);
    // While the server is stopped there is no proxy address either: the optional comes back empty
    // instead of naming a port on which nobody listens.
    QVERIFY(!f.proxy->proxyUrlFrom(f.origin.url(QStringLiteral("/bg.mkv"))));
    f.proxy->appWillEnterForeground();
    QVERIFY(f.proxy->httpServer().isRunning());
    QCOMPARE(proxyGet(f.port(), f.proxyUrl(f.origin.url(QStringLiteral("/bg.mkv")))).body, content);
}

void TestVistrelProxy::pausedVideoResumesAfterBackground()
{
    ProxyFixture f;
    // A real clip instead of random bytes, since GStreamer has to play it at the end. It must be
    // longer than 1000 bytes for the resume below to have anything left to read.
    const QByteArray clip = makeVideo(f.dir.path() + QStringLiteral("/paused.mkv"), 30, 160, 120);
    QVERIFY(!clip.isEmpty());
    const QString source = f.nasSource(QStringLiteral("/视频/paused.mkv"), clip);
    const QString address = f.proxyUrl(source);
    const int port = f.port();
    // Played up to a point, then the app goes to the background and comes back.
    QVERIFY(proxyGet(port, address, "bytes=0-999").body == clip.left(1000));
    f.proxy->appDidEnterBackground();
    QVERIFY(f.proxy->appWillEnterForeground());
    // The player resumes on the address it had: same port, same handle, the rest of the bytes.
    QCOMPARE(f.port(), port);
    const ProxyAnswer rest = proxyGet(port, address, "bytes=1000-");
    QCOMPARE(rest.status, 206);
    QVERIFY(rest.body == clip.mid(1000));
    QString output;
    QVERIFY2(playWithGstreamer(address, &output), qPrintable(output));
    // The source converted again names the same address.
    QCOMPARE(f.proxyUrl(source), address);
}

void TestVistrelProxy::httpsSourceFollowsTheModulesTrust_data()
{
    // A NAS shard address is read through libcurl alone; any other address is first measured
    // through cpp-httplib.
    QTest::addColumn<bool>("nas");
    QTest::newRow("NAS shard read") << true;
    QTest::newRow("other https address") << false;
}

void TestVistrelProxy::httpsSourceFollowsTheModulesTrust()
{
    QFETCH(bool, nas);
    QTemporaryDir dir;
    // Returns the path of the written file, or an empty string if opening or writing failed. The
    // file is closed, and so flushed, when the lambda ends, before anything loads it.
    const auto pemFile = [&dir](const QString &name, const QByteArray &pem) {
        QFile file(dir.filePath(name));
        return file.open(QIODevice::WriteOnly) && file.write(pem) == pem.size() ? file.fileName() : QString();
    };
    const QString ours = pemFile(QStringLiteral("ours.pem"), testsupport::TestAuthority::shared().certificatePem());
    // A second authority made just for this file. It has signed nothing the fake servers present,
    // so trusting it must not be enough.
    const QString other = pemFile(QStringLiteral("other.pem"), testsupport::TestAuthority().certificatePem());
    QVERIFY(!ours.isEmpty() && !other.isEmpty());
    const testsupport::SchemeScope https(testsupport::FakeHttpServer::Scheme::https);
    ProxyFixture f;
    if (!nas)
        QZVTURLUtils::setNasHttpHost(QStringLiteral("nas.invalid"));
    const QByteArray content = randomBytes(300000, 43);
    const QString source = f.nasSource(QStringLiteral("/视频/tls.mkv"), content);
    QVERIFY(source.startsWith(QLatin1String("https://")));
    {
        // The module trusts another authority: the source's certificate is refused.
        const platform::TlsTrust::Scope trust(other);
        QVERIFY(trust.ok());
        // The proxy itself still answers; it is the fetch behind it that fails, so the player sees
        // a 502 and not a broken connection.
        const ProxyAnswer refused = proxyGet(f.port(), f.proxyUrl(source));
        QVERIFY(refused.ok);
        QCOMPARE(refused.status, 502);
    }
    // The module trusts the authority the source's certificate chains to: the proxy does too.
    const platform::TlsTrust::Scope trust(ours);
    QVERIFY(trust.ok());
    // The same address as in the refused request. Its success also shows that the earlier refusal
    // is not remembered for the source.
    const ProxyAnswer served = proxyGet(f.port(), f.proxyUrl(source));
    QCOMPARE(served.status, 200);
    QVERIFY(served.body == content);
    const ProxyAnswer seek = proxyGet(f.port(), f.proxyUrl(source), "bytes=200000-");
    QCOMPARE(seek.status, 206);
    QVERIFY(seek.body == content.mid(200000));
}

void TestVistrelProxy::cleanUpRules()
{
    QTemporaryDir dir;
    QZVTDataStorage storage(dir.path());
    // The same instant dates the folders and is passed to the clean-up, so the ages are exact
    // however long the test takes.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    auto makeFolder = [&](const QString &id, qint64 bytes, double daysOld) {
        const QString path = storage.dataFilePathWithResourceId(id, 0);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.resize(bytes));  // sparse: counts its length, takes no disk
        file.close();
        // Dated last, because creating a file in a folder renews the folder's own modification
        // time. An age of 6.8 days becomes 587520 seconds.
        setModified(storage.resourceFolderPathWithId(id), now.addSecs(-qint64(daysOld * 86400)));
    };
    // Expiry: 8 days old goes, 6 days old stays.
    makeFolder(QStringLiteral("a8"), 1000, 8);
    makeFolder(QStringLiteral("a6"), 1000, 6);
    // Size: 1.5 GiB in three folders of 512 MiB (older than a6, younger than 7 days), oldest first
    // out until under 536870912 bytes.
    makeFolder(QStringLiteral("b5"), 512 * kMiB, 6.8);
    makeFolder(QStringLiteral("b4"), 512 * kMiB, 6.6);
    // The 4096 bytes less leave room for a6. After expiry the total is 1610609640 bytes; without
    // b5 it is 1073738728 and without b4 it is 536867816, which is under 536870912, so b3 stays.
    makeFolder(QStringLiteral("b3"), 512 * kMiB - 4096, 6.4);
    std::promise<void> done;
    storage.cleanOldCacheWithCompletion([&] { done.set_value(); }, now);
    // The clean-up reports through its completion, so the folders may be listed once this returns.
    done.get_future().wait();

    const QStringList left = QDir(dir.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    QCOMPARE(left, (QStringList{QStringLiteral("a6"), QStringLiteral("b3")}));
    QVERIFY(storage.cacheSize() < 536870912);
}

void TestVistrelProxy::cleanUpSkipsResourceInUse()
{
    QTemporaryDir dir;
    QZVTDataStorage storage(dir.path());
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QVERIFY(writeFile(storage.dataFilePathWithResourceId(QStringLiteral("busy"), 0), "x"));
    QVERIFY(writeFile(storage.dataFilePathWithResourceId(QStringLiteral("idle"), 0), "x"));
    // Both folders are far past the seven days, so the lease is the one thing that can tell them
    // apart.
    setModified(storage.resourceFolderPathWithId(QStringLiteral("busy")), now.addDays(-30));
    setModified(storage.resourceFolderPathWithId(QStringLiteral("idle")), now.addDays(-30));
    {
        // While this object lives, neither the clean-up by age nor cleanAllCache may remove the
        // folder. It ends with the block, and the same cleanAllCache after it then empties the
        // cache.
        const QZVTDataStorage::Lease lease = storage.acquire(QStringLiteral("busy"));
        storage.cleanOldCacheWithCompletion({}, now);
        // No completion was given this time, so flush() is what waits for the clean-up to finish
        // before the disk is looked at.
        storage.flush();
        QVERIFY(QFile::exists(storage.dataFilePathWithResourceId(QStringLiteral("busy"), 0)));
        QVERIFY(!QDir(dir.path() + QStringLiteral("/idle")).exists());
        storage.cleanAllCache();
        storage.flush();
        QVERIFY(QFile::exists(storage.dataFilePathWithResourceId(QStringLiteral("busy"), 0)));
    }
    storage.cleanAllCache();
    storage.flush();
    QCOMPARE(storage.cacheSize(), 0);
}

void TestVistrelProxy::indexSurvivesRestartAndTornFile()
{
    QTemporaryDir dir;
    QZVTResourceInfo info = QZVTResourceInfo::make(
        QZVTSourceKind::NAS, QStringLiteral("http://127.0.0.1/f?filenamepath=%2Fa&uploadToken=SECRET&md5=m&size=5"),
        QStringLiteral("0123456789abcdef0123456789abcdef"));
    // 6 GiB is 6442450944, more than 32 bits can hold, so a length narrowed on its way to or from
    // the index would show up.
    info.fileLength = 6LL * 1024 * 1024 * 1024;
    info.fileMD5 = QStringLiteral("m");
    {
        QZVTDataStorage storage(dir.path());
        storage.addResourceInfo(info);
    }
    const QByteArray written = readFile(dir.path() + QStringLiteral("/resourceInfo.archiver"));
    QVERIFY(!written.isEmpty());
    QVERIFY2(!written.contains("SECRET"), written.constData());
    {
        QZVTDataStorage storage(dir.path());
        const auto back = storage.queryResourceInfoById(info.resourceId);
        QVERIFY(back);
        QCOMPARE(back->fileLength, info.fileLength);
        // Equality holds although the token was left out of the file, so a restored entry still
        // matches the one made from the full address.
        QVERIFY(back->isEqual(info));
    }
    // A torn file: the index starts empty and the next write replaces it whole.
    QVERIFY(writeFile(dir.path() + QStringLiteral("/resourceInfo.archiver"), written.left(written.size() / 2)));
    {
        QZVTDataStorage storage(dir.path());
        QVERIFY(!storage.queryResourceInfoById(info.resourceId));
        storage.addResourceInfo(info);
    }
    QZVTDataStorage storage(dir.path());
    QVERIFY(storage.queryResourceInfoById(info.resourceId));
}

namespace {

// The child of killedWriterLeavesNoTornSegment: a proxy that stores a first megabyte of the
// source, then writes the rest into its cache until it is killed.
int runSegmentWriter(const QString &cache, const QString &source)
{
    // Return codes 2 and 3 tell a failed start from a failed first request. In the test the
    // process is killed inside the last request and doesn't get to return 0.
    QZVideoTransformer proxy(QZVideoTransformer::Options{0, cache, {}, {}});
    if (!proxy.setup())
        return 2;
    const QString url = proxy.proxyUrlFrom(source).value_or(QString());
    if (proxyGet(proxy.httpServer().port(), url, "bytes=0-1048575").status != 206)
        return 3;
    proxyGet(proxy.httpServer().port(), url, "bytes=1048576-");
    return 0;
}

}  // namespace

void TestVistrelProxy::killedWriterLeavesNoTornSegment()
{
    QTemporaryDir dir;
    const QString cache = dir.path() + QStringLiteral("/cache");
    FakeRangeOrigin origin;
    const QString path = QStringLiteral("/k.mkv");
    const QByteArray content = randomBytes(4 * kMiB, 61);
    origin.put(path, content);
    const QString source = origin.url(path);
    // The folder is worked out from the address alone, since the proxy that fills it runs in
    // another process.
    const QString folder =
        cache + QLatin1Char('/') + QZVTURLUtils::resourceIdWithUrl(QZVTURLUtils::normalizeUrl(source));

    // Each answer of the origin stops one and a half megabytes in: the first request of the child
    // completes, the second is being written when the child is killed.
    origin.holdBodies(true, 1536 * 1024);
    QProcess writer;
    writer.setProcessChannelMode(QProcess::ForwardedChannels);
    // Starts this same test program again; main() sees the flag and runs runSegmentWriter instead
    // of the tests.
    writer.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--segment-writer"), cache, source});
    QVERIFY(writer.waitForStarted());
    // One listing a look: the first segment's part file is renamed between two.
    const auto secondPartHeld = [&] {
        const QMap<QString, qint64> parts = filesEndingWith(folder, QStringLiteral(".part"));
        // The first segment's part file never grows beyond 1048576 bytes, so a size of 1572864 or
        // more can only belong to the second.
        return std::any_of(parts.cbegin(), parts.cend(), [](qint64 size) { return size >= 1536 * 1024; });
    };
    QTRY_VERIFY_WITH_TIMEOUT(secondPartHeld(), 120000);
    // kill() gives the child no chance to run destructors or finish files, so the cache stays
    // exactly as the write left it.
    writer.kill();
    QVERIFY(writer.waitForFinished());
    // The name of a finished segment ends in its length. One match means that the first megabyte
    // was recorded under its final name.
    QCOMPARE(filesEndingWith(folder, QStringLiteral("_1048576")).size(), 1);
    origin.holdBodies(false);
    origin.clearRequests();

    // A proxy on the same cache serves every byte right: the recorded megabyte from disk, what
    // the killed writer left unrecorded from the origin again.
    {
        QZVideoTransformer proxy(QZVideoTransformer::Options{0, cache, {}, {}});
        QVERIFY(proxy.setup());
        const QString url = proxy.proxyUrlFrom(source).value_or(QString());
        const ProxyAnswer whole = proxyGet(proxy.httpServer().port(), url);
        QCOMPARE(whole.status, 200);
        QVERIFY(whole.body == content);
        // The first entry is the look at the start of the resource, the second the missing rest up
        // to 4194304 - 1. The first megabyte is not asked for again, and the half-written part is
        // not used.
        QCOMPARE(origin.ranges(path), (QList<QByteArray>{"bytes=0-1", "bytes=1048576-4194303"}));
        // The segment is recorded once the answer is out, perhaps a moment after the player has it.
        QTRY_VERIFY_WITH_TIMEOUT(segmentsStored(proxy.storage(), source, 0, content.size() - 1), 60000);

        // A recorded segment that holds fewer bytes than its name says (what a power cut can leave
        // behind) is fetched again, never served short.
        const QString first =
            folder + QLatin1Char('/') + filesEndingWith(folder, QStringLiteral("_1048576")).firstKey();
        // Cut while the proxy is running and has the segment on record, so it is the file's real
        // size that must be checked, not the index alone.
        QVERIFY(QFile::resize(first, 1000));
        origin.clearRequests();
        const ProxyAnswer seek = proxyGet(proxy.httpServer().port(), url, "bytes=500-2999");
        QCOMPARE(seek.status, 206);
        QVERIFY(seek.body == content.mid(500, 2500));
        // The range starts before the cut at 1000 and ends after it. All 2500 bytes are fetched
        // again, including 500 to 999, which the shortened file still holds.
        QCOMPARE(origin.ranges(path), QList<QByteArray>{"bytes=500-2999"});
    }
}

int main(int argc, char **argv)
{
    // Four arguments: the program, the flag, the cache folder and the source address. This comes
    // before the test's own application object because a process may have just one, and the child
    // needs its own.
    if (argc == 4 && qstrcmp(argv[1], "--segment-writer") == 0) {
        QCoreApplication app(argc, argv);
        return runSegmentWriter(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    }
    QCoreApplication app(argc, argv);
    TestVistrelProxy test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_vistrel_proxy.moc"
