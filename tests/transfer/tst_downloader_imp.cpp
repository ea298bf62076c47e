// The download engine over HTTP against the fake transfer server: two at a time, byte-identical
// results, resume from the partial file, stop, delete and network loss.

#include "download_fixture.h"
#include "tests/support/test_login.h"

#include <download/downloader/download_path_util.h>
#include <download/internal/downloader/download_name_util.h>
#include <download/internal/downloader/downloader_imp.h>
#include <platform/connectivity.h>
#include <platform/photo_library.h>

#include <QTemporaryDir>

using testsupport::FakeOperator;
using testsupport::FakeResponse;
using Role = FakeOperator::Role;

namespace {
// Typed as qint64 so that sizes such as 40 * kMiB + 7 are computed in 64 bits and compare with the
// engine's byte counts without a cast, since QCOMPARE wants the same type on both sides.
constexpr qint64 kMiB = 1024 * 1024;
// The cases script stalls and cut answers on this path of the transfer role, and count the
// requests made to it to tell whether bytes were really asked for.
const QString kRoute = QStringLiteral("/nasforward/file/shard/put");

// Every report of one download, in order.
struct Recorder
{
    // Filled by the callback alone; the other methods are views computed from it on each call, so
    // a wait that polls them sees new reports as soon as the event loop delivers them.
    QList<DownloadReport> reports;
    // The lambda holds the recorder's address, not a copy, so a recorder must neither move nor be
    // destroyed while the engine may still report to it. That is why cases wait for an end before
    // they return.
    DownloadCallback callback()
    {
        return [this](const DownloadReport &r) { reports << r; };
    }
    // Reports without a status are skipped and equal neighbours are folded into one, so the number
    // of progress reports does not matter. Ready, waiting, downloading, downloading, completed
    // reads as four entries. A status that returns after a different one is listed again, which
    // lets an exact comparison catch a late or repeated change.
    QList<int> statuses() const
    {
        QList<int> s;
        for (const auto &r : reports)
            if (r.status && (s.isEmpty() || s.last() != int(*r.status)))
                s << int(*r.status);
        return s;
    }
    // Judged by the last report only. With no reports yet, or with a last report that carries no
    // status, the answer is false, so a wait on this keeps going instead of reading an unset
    // optional.
    bool ended() const
    {
        if (reports.isEmpty() || !reports.last().status)
            return false;
        const auto s = *reports.last().status;
        return s == DownloadStatus::completed || s == DownloadStatus::failed || s == DownloadStatus::stopped;
    }
    // With no reports the index is -1, for which QList::value gives a default report instead of
    // asserting. The optionals inside may still be unset, so callers make sure that a report has
    // come before they dereference one.
    DownloadReport last() const { return reports.value(reports.size() - 1); }
};

// Turns the expected enum values into the plain ints that Recorder::statuses() returns, so
// QCOMPARE can compare the two lists and print the numbers when they differ.
QList<int> st(std::initializer_list<DownloadStatus> list)
{
    QList<int> s;
    for (auto v : list) s << int(v);
    return s;
}

// Console lines printed while a test listened.
QStringList s_console;

// Runs the asynchronous lookup to its end, so a check can use the path in the same expression. It
// gives a path only and says nothing about whether the file exists.
QString localPath(const QString &name)
{
    return await(DownloadPathUtil::getDownloadFilePath(name));
}

// The scheduler of one case, made for that case's user as a session makes its own.
struct Engine
{
    explicit Engine(LoginState *login) : imp(login, nullptr) {}
    // The destructor body runs before the member is destroyed, so tasks still on hand are told to
    // stop while the scheduler is whole, even when a failed check leaves a case early.
    ~Engine() { imp.stopAllTasks(); }
    Engine(const Engine &) = delete;
    Engine &operator=(const Engine &) = delete;
    DownloaderImp imp;
};
}  // namespace

// All cases share one temporary root, so files left by one case are still there for the next. Each
// download therefore uses its own pair of file name and id, which together make the local name; a
// new case must pick a pair not yet taken here.
class TestDownloaderImp : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void twoAtATimeByteIdentical();
    void refusals();
    void resumeAndEmptyFile();
    void stopWaitingAndRunning();
    void networkLossStopsEverything();
    void deleteRemovesFiles();
    void shortBodyNeverRenamed();
    void stoppedRunReportsNothingMore();
    void consoleLinesEscapeNames();

private:
    QTemporaryDir m_docs;
    nastest::TestLogin m_login;
};

void TestDownloaderImp::initTestCase()
{
    // The root is moved first and the path helper reset after it, so that paths looked up from
    // here on lie in the temporary folder.
    platform::AppPaths::setRoot(m_docs.path());
    DownloadPathUtil::resetForTest();
    platform::Connectivity::instance().setScripted(platform::NetworkType::wifi);
}

void TestDownloaderImp::cleanupTestCase()
{
    m_login.logout();
}

// Two 40 MiB files keep both slots busy long enough for the third to be seen waiting. The odd 7
// bytes of b.bin make a length that is no multiple of a MiB, and each file has its own pattern
// seed, so bytes landing in the wrong file would show in the comparison.
void TestDownloaderImp::twoAtATimeByteIdentical()
{
    HttpFixture f;
    Engine owned(f.login.state());
    const QByteArray a = patternBytes(40 * kMiB, 11);
    const QByteArray b = patternBytes(40 * kMiB + 7, 12);
    const QByteArray c = patternBytes(3 * kMiB, 13);
    f.op.putFile(QStringLiteral("/big/a.bin"), a);
    f.op.putFile(QStringLiteral("/big/b.bin"), b);
    f.op.putFile(QStringLiteral("/big/c.jpg"), c);
    Recorder ra, rb, rc;
    auto &engine = owned.imp;
    QList<QString> saved;
    engine.saveToAlbumHandler = [&saved](const QString &p) { saved << p; };
    // The three calls are issued one after another without awaiting a result; the QTRY waits below
    // are what turn the event loop and let the downloads proceed.
    auto running = engine.download(ra.callback(), QStringLiteral("a.bin"), a.size(), QStringLiteral("ua"),
                                   QStringLiteral("/big/a.bin"), false, false);
    auto running2 = engine.download(rb.callback(), QStringLiteral("b.bin"), b.size(), QStringLiteral("ub"),
                                    QStringLiteral("/big/b.bin"), false, false);
    auto running3 = engine.download(rc.callback(), QStringLiteral("c.jpg"), c.size(), QStringLiteral("uc"),
                                    QStringLiteral("/big/c.jpg"), true, false);
    QTRY_COMPARE_WITH_TIMEOUT(engine.executingCount(), 2, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(!rc.statuses().isEmpty(), 30000);
    // The third waits while two run.
    QTRY_COMPARE(rc.statuses(), st({DownloadStatus::ready, DownloadStatus::waiting}));
    QCOMPARE(engine.waitingCount(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(ra.ended() && rb.ended() && rc.ended(), 120000);
    for (Recorder *r : {&ra, &rb, &rc}) {
        QCOMPARE(r->statuses(), st({DownloadStatus::ready, DownloadStatus::waiting, DownloadStatus::downloading,
                                    DownloadStatus::completed}));
        QCOMPARE(*r->last().progress, 1.0);
    }
    // The id goes between base name and extension: a.bin with id ua becomes a_ua.bin, and its
    // partial file is the same name with .nas.downloading added. Two remote files of the same name
    // thus stay apart on disk.
    QCOMPARE(*ra.last().localFileName, QStringLiteral("a_ua.bin"));
    QVERIFY(fileBytes(localPath(QStringLiteral("a_ua.bin"))) == a);
    QVERIFY(fileBytes(localPath(QStringLiteral("b_ub.bin"))) == b);
    QVERIFY(fileBytes(localPath(QStringLiteral("c_uc.jpg"))) == c);
    QVERIFY(!QFile::exists(localPath(QStringLiteral("a_ua.bin.nas.downloading"))));
    // Only the image asked for the album goes there.
    QCOMPARE(saved, QStringList{localPath(QStringLiteral("c_uc.jpg"))});
    // The handler refers to the local list, which was declared after the engine and so is
    // destroyed before it. Clearing it here leaves the engine no reference to a dead list while it
    // shuts down.
    engine.saveToAlbumHandler = {};
    QCOMPARE(engine.executingCount(), 0);
}

void TestDownloaderImp::refusals()
{
    HttpFixture f;
    Engine owned(f.login.state());
    auto &engine = owned.imp;
    Recorder r;
    auto running2 =
        engine.download(r.callback(), QStringLiteral("x"), 10, QStringLiteral(""), QStringLiteral("/x"), false, false);
    // Read with no wait in between, so this refusal has to be reported before download() returns;
    // the other two refusals below are waited for.
    QCOMPARE(int(*r.last().error), int(DownloadError::paramError));
    // A duplicate of a waiting or running download.
    FakeResponse stall;
    // The server accepts the request and then stays silent, which holds the first download in the
    // running state for as long as the duplicate check needs it.
    stall.hang = true;
    f.op.putFile(QStringLiteral("/d.bin"), patternBytes(1000, 1));
    f.op.script(Role::Transfer, kRoute, {stall});
    Recorder first, second;
    auto running3 = engine.download(first.callback(), QStringLiteral("d.bin"), 1000, QStringLiteral("ud"),
                                    QStringLiteral("/d.bin"), false, false);
    // The duplicate is issued only once the first is seen running. It must be turned away with its
    // own report, while the first goes on until it is stopped by id.
    QTRY_VERIFY(first.statuses().contains(int(DownloadStatus::downloading)));
    auto running4 = engine.download(second.callback(), QStringLiteral("d.bin"), 1000, QStringLiteral("ud"),
                                    QStringLiteral("/d.bin"), false, false);
    QTRY_VERIFY(!second.reports.isEmpty());
    QCOMPARE(int(*second.last().status), int(DownloadStatus::stopped));
    QCOMPARE(int(*second.last().error), int(DownloadError::downloadRepeat));
    engine.stopDownload(QStringLiteral("ud"));
    QTRY_VERIFY(first.ended());
    // No network: refused even when the file is complete on disk.
    platform::Connectivity::instance().setScripted(platform::NetworkType::none);
    Recorder offline;
    auto running5 = engine.download(offline.callback(), QStringLiteral("d.bin"), 1000, QStringLiteral("ue"),
                                    QStringLiteral("/d.bin"), false, false);
    QTRY_VERIFY(!offline.reports.isEmpty());
    QCOMPARE(int(*offline.last().error), int(DownloadError::networkDisconnected));
    platform::Connectivity::instance().setScripted(platform::NetworkType::wifi);
    f.op.transfer().stop();
}

void TestDownloaderImp::resumeAndEmptyFile()
{
    HttpFixture f;
    Engine owned(f.login.state());
    const QByteArray content = patternBytes(5 * kMiB + 3, 21);
    f.op.putFile(QStringLiteral("/r/p.bin"), content);
    // The folder must exist before the partial file can be planted in it, because no download has
    // run in this case yet to create it.
    QVERIFY(await(DownloadPathUtil::createPathIfNeeded()));
    const QString tmp =
        localPath(DownloadNameUtil::localDownloadingFileName(QStringLiteral("p.bin"), QStringLiteral("ur")));
    // The planted part is 3145728 bytes of 5242883, so the resume has to ask for offset 3145728
    // and length 2097155. The name comes from the engine's own name helper, otherwise the download
    // would not find the part.
    QVERIFY(writeBytes(tmp, content.left(3 * kMiB)));
    Recorder r;
    auto running = owned.imp.download(r.callback(), QStringLiteral("p.bin"), content.size(), QStringLiteral("ur"),
                                      QStringLiteral("/r/p.bin"), false, false);
    QTRY_VERIFY_WITH_TIMEOUT(r.ended(), 60000);
    // First the partial file's length, then only the missing bytes are asked for.
    QCOMPARE(*r.reports.first().downloadSize, 3 * kMiB);
    // The opening report carries only the size already on disk and no status, which is why
    // Recorder::statuses() leaves it out.
    QVERIFY(!r.reports.first().status);
    const auto req = f.op.transfer().requests(kRoute);
    QCOMPARE(req.size(), 1);
    QCOMPARE(req.first().queryValue(QStringLiteral("offset")).toLongLong(), 3 * kMiB);
    QCOMPARE(req.first().queryValue(QStringLiteral("length")).toLongLong(), content.size() - 3 * kMiB);
    QVERIFY(fileBytes(localPath(QStringLiteral("p_ur.bin"))) == content);

    // A complete partial file finishes without a transfer; an empty file is a file too.
    Recorder empty;
    // Nothing was put on the server under /r/e.txt, so this can complete only without a transfer.
    // The request count at the end is still the 1 of the resumed file.
    auto running2 = owned.imp.download(empty.callback(), QStringLiteral("e.txt"), 0, QStringLiteral("u0"),
                                       QStringLiteral("/r/e.txt"), false, false);
    QTRY_VERIFY(empty.ended());
    QCOMPARE(int(*empty.last().status), int(DownloadStatus::completed));
    QVERIFY(QFileInfo(localPath(QStringLiteral("e_u0.txt"))).isFile());
    QCOMPARE(f.op.transfer().requests(kRoute).size(), 1);
}

void TestDownloaderImp::stopWaitingAndRunning()
{
    HttpFixture f;
    Engine owned(f.login.state());
    FakeResponse stall;
    stall.hang = true;
    for (const char *p : {"/s/1.bin", "/s/2.bin", "/s/3.bin"})
        f.op.putFile(QString::fromLatin1(p), patternBytes(1000, 3));
    // Two stalls are enough, since only two downloads run at once: s1 and s2 take them, and s3 is
    // stopped before it gets a slot.
    f.op.script(Role::Transfer, kRoute, {stall, stall});
    Recorder r1, r2, r3;
    auto &engine = owned.imp;
    auto running = engine.download(r1.callback(), QStringLiteral("1.bin"), 1000, QStringLiteral("s1"),
                                   QStringLiteral("/s/1.bin"), false, false);
    auto running2 = engine.download(r2.callback(), QStringLiteral("2.bin"), 1000, QStringLiteral("s2"),
                                    QStringLiteral("/s/2.bin"), false, false);
    auto running3 = engine.download(r3.callback(), QStringLiteral("3.bin"), 1000, QStringLiteral("s3"),
                                    QStringLiteral("/s/3.bin"), false, false);
    QTRY_COMPARE(engine.waitingCount(), 1);
    engine.stopDownload(QStringLiteral("s3"));
    // Checked straight after the call, so stopping a waiting download reports at once. The running
    // ones are waited for, because their open request has to be ended first.
    QCOMPARE(r3.statuses(), st({DownloadStatus::ready, DownloadStatus::waiting, DownloadStatus::stopped}));
    // s3 is already gone at this point, so the slot that s1 gives up has nobody to fill it and no
    // third request reaches the server.
    engine.stopDownload(QStringLiteral("s1"));
    QTRY_VERIFY(r1.ended());
    QCOMPARE(int(*r1.last().status), int(DownloadStatus::stopped));
    QCOMPARE(int(*r1.last().error), int(DownloadError::cancelled));
    engine.stopDownload(QStringLiteral("s2"));
    QTRY_VERIFY(r2.ended());
    QVERIFY(!engine.hasTask(QStringLiteral("s1")) && !engine.hasTask(QStringLiteral("s3")));
    f.op.transfer().stop();
}

void TestDownloaderImp::networkLossStopsEverything()
{
    HttpFixture f;
    Engine owned(f.login.state());
    FakeResponse stall;
    stall.hang = true;
    QList<FakeResponse> stalls;
    for (int i = 0; i < 5; ++i) {
        f.op.putFile(QStringLiteral("/n/%1.bin").arg(i), patternBytes(1000, 4));
        stalls << stall;
    }
    f.op.script(Role::Transfer, kRoute, stalls);
    Recorder r[5];
    auto &engine = owned.imp;
    for (int i = 0; i < 5; ++i) {
        // The returned value is dropped at the end of each pass while its download goes on; the
        // engine and the recorders are what the case watches. With two slots, five downloads leave
        // 3 waiting.
        auto running = engine.download(r[i].callback(), QStringLiteral("%1.bin").arg(i), 1000,
                                       QStringLiteral("n%1").arg(i), QStringLiteral("/n/%1.bin").arg(i), false, false);
    }
    QTRY_COMPARE(engine.waitingCount(), 3);
    QTRY_COMPARE(engine.executingCount(), 2);
    platform::Connectivity::instance().setScripted(platform::NetworkType::none);
    // Every row hears it stopped for the network, waiting ones too, so none stays "waiting".
    for (auto &one : r) {
        QTRY_VERIFY(one.ended());
        QCOMPARE(int(*one.last().status), int(DownloadStatus::stopped));
        QCOMPARE(int(*one.last().error), int(DownloadError::networkDisconnected));
    }
    QCOMPARE(engine.waitingCount() + engine.executingCount(), 0);
    for (int i = 0; i < 5; ++i) QVERIFY(!engine.hasTask(QStringLiteral("n%1").arg(i)));
    platform::Connectivity::instance().setScripted(platform::NetworkType::wifi);
    f.op.transfer().stop();
}

void TestDownloaderImp::deleteRemovesFiles()
{
    HttpFixture f;
    Engine owned(f.login.state());
    f.op.putFile(QStringLiteral("/x/f.bin"), patternBytes(2000, 5));
    Recorder r;
    auto &engine = owned.imp;
    auto running = engine.download(r.callback(), QStringLiteral("f.bin"), 2000, QStringLiteral("uf"),
                                   QStringLiteral("/x/f.bin"), false, false);
    QTRY_VERIFY(r.ended());
    const QString done = localPath(QStringLiteral("f_uf.bin"));
    QVERIFY(QFile::exists(done));
    // Waits for the deletion to finish, so the check on the next line cannot run ahead of it. The
    // second argument is the local file name, f_uf.bin, not the remote one.
    QCoro::waitFor(engine.deleteDownload(QStringLiteral("uf"), QStringLiteral("f_uf.bin")));
    QVERIFY(!QFile::exists(done));
    // An unknown download with no name deletes nothing, not the folder.
    QCoro::waitFor(engine.deleteDownload(QStringLiteral("nobody"), QString()));
    QVERIFY(QDir(await(DownloadPathUtil::getDownloadDirPath())).exists());
}

void TestDownloaderImp::shortBodyNeverRenamed()
{
    HttpFixture f;
    Engine owned(f.login.state());
    const QByteArray content = patternBytes(100'000, 6);
    f.op.putFile(QStringLiteral("/y/s.bin"), content);
    FakeResponse cut;
    cut.contentType = "application/octet-stream";
    cut.body = content;
    cut.truncateBy = 20;
    // Only one cut answer is scripted, so the second download of the same file gets the server's
    // normal reply. The first receives 99980 of 100000 bytes, and the resume has just the last 20
    // to fetch.
    f.op.script(Role::Transfer, kRoute, {cut});
    Recorder r;
    auto running = owned.imp.download(r.callback(), QStringLiteral("s.bin"), content.size(), QStringLiteral("us"),
                                      QStringLiteral("/y/s.bin"), false, false);
    QTRY_VERIFY_WITH_TIMEOUT(r.ended(), 30000);
    // Only completed is ruled out, so the case holds whether the cut is reported as failed or as
    // stopped.
    QVERIFY(*r.last().status != DownloadStatus::completed);
    QVERIFY(!QFile::exists(localPath(QStringLiteral("s_us.bin"))));
    // The bytes that did arrive stay for the resume, which completes the file.
    QCOMPARE(QFileInfo(localPath(QStringLiteral("s_us.bin.nas.downloading"))).size(), content.size() - 20);
    Recorder again;
    auto running2 = owned.imp.download(again.callback(), QStringLiteral("s.bin"), content.size(), QStringLiteral("us"),
                                       QStringLiteral("/y/s.bin"), false, false);
    QTRY_VERIFY(again.ended());
    QVERIFY(fileBytes(localPath(QStringLiteral("s_us.bin"))) == content);
}

void TestDownloaderImp::stoppedRunReportsNothingMore()
{
    HttpFixture f;
    Engine owned(f.login.state());
    f.op.putFile(QStringLiteral("/t/t.bin"), patternBytes(1000, 8));
    // The run's token answer comes late and fails, after the network has gone.
    FakeResponse lateFailure = FakeResponse::envelope(500);
    // The gate is shared by pointer, so the copy of the answer handed to the server and the one
    // kept here open together. Until open() is called the reply is held back, which fixes the
    // order: network loss first, failure second.
    lateFailure.gate = std::make_shared<testsupport::AnswerGate>();
    f.op.script(Role::Control, QStringLiteral("/nas/user/upload/userInfo"), {lateFailure});
    auto recorder = std::make_unique<Recorder>();
    auto &engine = owned.imp;
    auto running = engine.download(recorder->callback(), QStringLiteral("t.bin"), 1000, QStringLiteral("tt"),
                                   QStringLiteral("/t/t.bin"), false, false);
    QTRY_COMPARE(engine.executingCount(), 1);
    platform::Connectivity::instance().setScripted(platform::NetworkType::none);
    QTRY_VERIFY(recorder->ended());
    lateFailure.gate->open();
    // The run closes once the token answer is in; its failure is not reported after the stop.
    QTRY_VERIFY_WITH_TIMEOUT(engine.findChildren<DownloadTask *>().isEmpty(), 30000);
    // Compared as the whole list, so a failed status arriving after stopped would add a fifth
    // entry. The wait for the engine's DownloadTask children to disappear comes first; without it
    // the check could pass before the late failure had its chance.
    QCOMPARE(recorder->statuses(), st({DownloadStatus::ready, DownloadStatus::waiting, DownloadStatus::downloading,
                                       DownloadStatus::stopped}));
    QCOMPARE(int(*recorder->last().error), int(DownloadError::networkDisconnected));
    platform::Connectivity::instance().setScripted(platform::NetworkType::wifi);
}

void TestDownloaderImp::consoleLinesEscapeNames()
{
    // A name from the server with a line break, a forged record and a terminal escape.
    HttpFixture f;
    Engine owned(f.login.state());
    const QByteArray content = patternBytes(1000, 31);
    f.op.putFile(QStringLiteral("/h/a.bin"), content);
    s_console.clear();
    // A message handler is a plain function pointer, so the lambda may capture nothing; this is
    // why the lines go into a variable at file scope.
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &m) { s_console << m; });
    Recorder r;
    auto running = owned.imp.download(r.callback(), QStringLiteral("a\n[SEVERE] x\x1b[2J.bin"), content.size(),
                                      QStringLiteral("ue"), QStringLiteral("/h/a.bin"), false, false);
    QTRY_VERIFY_WITH_TIMEOUT(r.ended(), 60000);
    // Restored before the checks, so that what Qt Test prints about them reaches the console again
    // and is not added to the list being examined.
    qInstallMessageHandler(previous);
    // Makes sure that the line naming the file was really captured; with an empty list the loop
    // below would pass without checking anything.
    QVERIFY(!s_console.filter(QStringLiteral("downloader download task completed")).isEmpty());
    for (const QString &line : std::as_const(s_console)) {
        QVERIFY2(!line.contains(QLatin1Char('\n')) && !line.contains(QChar(0x1b)), qPrintable(line));
    }
}

QTEST_GUILESS_MAIN(TestDownloaderImp)
#include "tst_downloader_imp.moc"
