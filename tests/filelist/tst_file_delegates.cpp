// The download and upload delegates end to end into the real managers over the fake operator
// (control server on a throwaway NAS folder, transfer server taking pieces), and the re-listing of
// a folder page after uploads into it.

#include "tests/upload/upload_fixture.h"
#include "tests/support/test_login.h"

#include "tests/support/event_barrier.h"
#include <download/download_data_source.h>
#include <download/download_manager.h>
#include <list_kit/file_transfers.h>
#include <list_kit/internal/file_delegate/listenable_flow_controller.h>
#include <vmodel/file_list_vmodel.h>
#include <session/session.h>

#include <kit/ready_task.h>
#include <platform/connectivity.h>
#include <platform/permission/permission_service.h>

#include <QTest>

using platform::NetworkType;
using Kind = MobileDataQuestion::Kind;
using Answer = MobileDataQuestion::Answer;

namespace {
// 1024 × 1024 × 1024 bytes, the size at which the mobile-data question starts. The tables use it
// as it is and one byte below, so both sides of that edge are pinned.
constexpr qint64 kGiB = 1073741824LL;

// Builds an entry in folder /d. The folder and the name are separate fields, and an empty size
// means that the NAS reported none, which is not the same as zero bytes.
NasFile nasFile(const QString &name, std::optional<qint64> size)
{
    NasFile f;
    f.path = QStringLiteral("/d");
    f.name = name;
    f.isFile = true;
    f.size = size;
    return f;
}

// A quiet-interval timer the test fires by hand.
class ManualTimer : public FlowTimer
{
public:
    // The slot belongs to the test and is only borrowed here. It has to outlive the timer, because
    // both start() and stop() write through the pointer.
    explicit ManualTimer(std::function<void()> *fire) : m_fire(fire) {}
    // The interval is ignored: the callback is parked in the slot until the test calls it. A
    // second start() replaces the callback parked by the first.
    void start(std::chrono::milliseconds, std::function<void()> onTimeout) override { *m_fire = std::move(onTimeout); }
    // Emptying the slot lets a test ask whether a window is open by testing the slot itself.
    void stop() override { *m_fire = nullptr; }

private:
    std::function<void()> *m_fire;
};
}  // namespace

// Runs the delegates with a scripted network, permission state and mobile-data question. The
// question is scripted through three members: m_answer is what the user replies, m_whileAsking
// runs before the reply, and m_asked records what was asked. init() resets them, so a test sets
// just what differs from wifi with no question.
class TestFileDelegates : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void downloadOne_data();
    void downloadOne();
    void downloadBatch_data();
    void downloadBatch();
    void uploadChecks_data();
    void uploadChecks();
    void uploadsReachTheNasAndRelistTheFolder();
    void sessionEndsDuringTheQuestion_data();
    void sessionEndsDuringTheQuestion();

private:
    int downloadRows(bool album);

    std::unique_ptr<UploadFixture> m_fx;
    QList<Kind> m_asked;
    // No value stands for a question that was dismissed without a choice, which is a different
    // case from Answer::denied.
    std::optional<Answer> m_answer;
    // Run while the question is up, before it is answered.
    std::function<void()> m_whileAsking;
};

void TestFileDelegates::init()
{
    // QtTest calls init() before each data row as well, so a row starts with a new fixture and
    // sees no downloads or uploads of the row before.
    m_fx = std::make_unique<UploadFixture>(false);
    m_asked.clear();
    m_answer.reset();
    m_whileAsking = nullptr;
    // The kind is recorded before the callback runs, and m_answer is read after it, so a callback
    // could still change the reply. The handler captures this object, which is why cleanup()
    // replaces it.
    MobileDataQuestion::install([this](Kind kind) {
        m_asked << kind;
        if (m_whileAsking)
            m_whileAsking();
        return kit::readyTask(m_answer);
    });
    // Connectivity and the permission service are singletons that outlive the fixture. Without
    // these two resets a row that went mobile or denied photos would change the rows after it.
    platform::Connectivity::instance().setScripted(NetworkType::wifi);
    platform::PermissionService::instance().reset();
    // The result is dropped because the call is made for its effect: the helpers below reach the
    // managers through Session::current().
    m_fx->session.get();
}

void TestFileDelegates::cleanup()
{
    MobileDataQuestion::install({});
    // Order matters here: log out, let the queued events run, then destroy the fixture. Events
    // still queued by the logout could otherwise arrive after the objects they refer to are gone.
    m_fx->session.logout();
    testsupport::settleEvents();
    m_fx.reset();
}

// Counts the tasks of one download list, adding up running, failed and finished ones. A task that
// moves on between two calls is therefore still counted once. Gives -1 when the list cannot be
// loaded.
int TestFileDelegates::downloadRows(bool album)
{
    DownloadDataSource *list =
        Session::current()->downloads().getDataSource(album ? DownloadType::album : DownloadType::storage);
    if (!await(list->initialize()))
        return -1;
    return int(list->downloadingList().size() + list->downloadFailedList().size() + list->downloadSuccessList().size());
}

void TestFileDelegates::downloadOne_data()
{
    // Enums travel as int so that -1 can mean "none" in the same column.
    QTest::addColumn<int>("network");
    QTest::addColumn<qint64>("size");  // -1: unknown
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("album");
    QTest::addColumn<int>("answer");  // -1: none, else an Answer
    QTest::addColumn<bool>("photosDenied");
    QTest::addColumn<int>("asked");  // -1: not asked, else the Kind asked
    QTest::addColumn<int>("code");
    const int none = -1;
    const int denied = int(Answer::denied);
    const int once = int(Answer::resumeOnce);
    const int wifi = int(NetworkType::wifi);
    const int mobile = int(NetworkType::mobile);
    QTest::newRow("wifi, large: nobody asked") << wifi << kGiB << "a.mkv" << false << none << false << -1 << 0;
    QTest::newRow("no connection") << int(NetworkType::none) << 10LL << "a.jpg" << false << none << false << -1 << 2;
    QTest::newRow("mobile, exactly 1 GiB, declined: private folder")
        << mobile << kGiB << "a.mkv" << false << denied << false << int(Kind::download) << 16;
    // The album flag changes two things at the same size and answer: the kind of question,
    // saveLocal instead of download, and the code for declining, 17 instead of 16.
    QTest::newRow("mobile, exactly 1 GiB, declined: album")
        << mobile << kGiB << "a.jpg" << true << denied << false << int(Kind::saveLocal) << 17;
    // Dismissing the question counts as declining it: the same 16 comes back and no task is added.
    QTest::newRow("mobile, question dismissed")
        << mobile << kGiB << "a.mkv" << false << none << false << int(Kind::download) << 16;
    QTest::newRow("mobile, 1 GiB, once") << mobile << kGiB << "a.mkv" << false << once << false << int(Kind::download)
                                         << 0;
    // A denial is scripted although no question is expected. If the delegate did ask, the row
    // would fail on the recorded kind and on the code.
    QTest::newRow("mobile, one byte less: not asked")
        << mobile << kGiB - 1 << "a.mkv" << false << denied << false << -1 << 0;
    QTest::newRow("mobile, unknown size: not asked")
        << mobile << -1LL << "a.mkv" << false << denied << false << -1 << 0;
    QTest::newRow("no name: parameters") << wifi << 10LL << "" << false << none << false << -1 << 9;
    QTest::newRow("album refused: permission") << wifi << 10LL << "a.jpg" << true << none << true << -1 << 10;
}

void TestFileDelegates::downloadOne()
{
    QFETCH(int, network);
    QFETCH(qint64, size);
    QFETCH(QString, name);
    QFETCH(bool, album);
    QFETCH(int, answer);
    QFETCH(bool, photosDenied);
    QFETCH(int, asked);
    QFETCH(int, code);
    platform::Connectivity::instance().setScripted(NetworkType(network));
    if (answer >= 0)
        m_answer = Answer(answer);
    if (photosDenied)
        platform::PermissionService::instance().setStatus(platform::Permission::photos,
                                                          platform::PermissionStatus::denied);
    // The table's -1 becomes a missing size here; passing it on as a number would test a negative
    // size instead.
    NasFile file = nasFile(name, size < 0 ? std::nullopt : std::optional<qint64>(size));
    // An empty name in the table means that the entry has no name at all.
    if (name.isEmpty())
        file.name.reset();
    const int before = downloadRows(album);
    QCOMPARE(await(FileDownloadDelegate::instance().submitTask(file, album)), code);
    QCOMPARE(m_asked, asked < 0 ? QList<Kind>{} : QList<Kind>{Kind(asked)});
    // The list must grow by one exactly when the code is 0, so a refusal that still queued the
    // task would show up here.
    QCOMPARE(downloadRows(album), before + (code == 0 ? 1 : 0));
}

void TestFileDelegates::downloadBatch_data()
{
    QTest::addColumn<QStringList>("names");  // "-" for a file without a name
    QTest::addColumn<bool>("uploadAi");
    QTest::addColumn<int>("answer");
    QTest::addColumn<int>("asked");
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("added");
    QTest::newRow("all accepted") << QStringList{"a.jpg", "b.jpg"} << false << -1 << -1 << 0 << 2;
    QTest::newRow("empty list") << QStringList{} << false << -1 << -1 << 0 << 0;
    // One usable file is enough for code 0. The file without a name is left out, so two files in
    // give one task.
    QTest::newRow("some accepted") << QStringList{"a.jpg", "-"} << false << -1 << -1 << 0 << 1;
    // Code 4 needs a list with files of which none was taken; the empty list above gives 0.
    QTest::newRow("none accepted") << QStringList{"-", "-"} << false << -1 << -1 << 4 << 0;
    // The question covers the whole batch: declining it also drops the 10-byte a.jpg, so nothing
    // is added.
    QTest::newRow("large on mobile, declined")
        << QStringList{"big.mkv", "a.jpg"} << false << int(Answer::denied) << int(Kind::download) << 16 << 0;
    QTest::newRow("AI album: asks for the private folder")
        << QStringList{"big.mkv"} << true << int(Answer::denied) << int(Kind::download) << 16 << 0;
}

void TestFileDelegates::downloadBatch()
{
    QFETCH(QStringList, names);
    QFETCH(bool, uploadAi);
    QFETCH(int, answer);
    QFETCH(int, asked);
    QFETCH(int, code);
    QFETCH(int, added);
    // Rows that script an answer are the ones that need the question, so they alone switch to
    // mobile; the others stay on the wifi set by init().
    if (answer >= 0) {
        platform::Connectivity::instance().setScripted(NetworkType::mobile);
        m_answer = Answer(answer);
    }
    QList<NasFile> files;
    for (const QString &name : names) {
        NasFile f = nasFile(name, name.startsWith(QStringLiteral("big")) ? kGiB : 10);
        if (name == QStringLiteral("-"))
            f.name.reset();
        files << f;
    }
    const int before = downloadRows(false);
    const int result = uploadAi ? await(FileDownloadDelegate::instance().submitTasksAndUploadAi(files))
                                : await(FileDownloadDelegate::instance().submitTasks(files, false));
    QCOMPARE(result, code);
    QCOMPARE(m_asked, asked < 0 ? QList<Kind>{} : QList<Kind>{Kind(asked)});
    QCOMPARE(downloadRows(false), before + added);
}

void TestFileDelegates::uploadChecks_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<qint64>("eachSize");
    QTest::addColumn<qint64>("freeDelta");  // free space minus the total; none: no volume record
    QTest::addColumn<bool>("volumeKnown");
    QTest::addColumn<int>("network");
    QTest::addColumn<int>("answer");
    QTest::addColumn<UploadSubmitResult>("result");
    const int wifi = int(NetworkType::wifi);
    using R = UploadSubmitResult;
    QTest::newRow("501 files") << 501 << 1LL << 0LL << true << wifi << -1 << R::tooMany;
    // Being one byte short of space is what stops this row. Getting noSpace rather than tooMany
    // proves that 500 files passed the count check.
    QTest::newRow("500 files pass the count") << 500 << 1LL << -1LL << true << wifi << -1 << R::noSpace;
    QTest::newRow("no connection") << 1 << 1LL << 0LL << true << int(NetworkType::none) << -1 << R::offline;
    QTest::newRow("one byte short of space") << 2 << 10LL << -1LL << true << wifi << -1 << R::noSpace;
    // The volume request fails here, so the space is unknown. Reaching the mobile-data question
    // shows that the space check let the upload through.
    QTest::newRow("unknown free space never blocks: large on mobile, declined")
        << 1 << kGiB << 0LL << false << int(NetworkType::mobile) << int(Answer::denied) << R::mobileDataDeclined;
    QTest::newRow("1 GiB on mobile, dismissed")
        << 1 << kGiB << 0LL << true << int(NetworkType::mobile) << -1 << R::mobileDataDeclined;
}

void TestFileDelegates::uploadChecks()
{
    QFETCH(int, count);
    QFETCH(qint64, eachSize);
    QFETCH(qint64, freeDelta);
    QFETCH(bool, volumeKnown);
    QFETCH(int, network);
    QFETCH(int, answer);
    QFETCH(UploadSubmitResult, result);
    platform::Connectivity::instance().setScripted(NetworkType(network));
    if (answer >= 0)
        m_answer = Answer(answer);
    // The used part is fixed at 1000, so the free space is the total plus freeDelta. Two files of
    // 10 bytes with -1 give a capacity of 1019 and 19 bytes free for 20.
    if (volumeKnown)
        m_fx->disk.setVolume({count * eachSize + freeDelta + 1000, 1000});
    else
        m_fx->op.scriptEnvelope(testsupport::FakeOperator::Role::Control, QStringLiteral("/nas/volume/info"), 500,
                                "null");
    // Nothing is created at these paths. The rows all end in a refusal, so no upload should get as
    // far as opening a file.
    QList<platform::PlatformFile> files;
    for (int i = 0; i < count; ++i)
        files << platform::PlatformFile{QStringLiteral("/phone/f%1.bin").arg(i), QStringLiteral("f%1.bin").arg(i),
                                        eachSize};
    FileListVModel vm(QStringLiteral("/"), nastest::currentLogin());
    QCOMPARE(await(FileUploadDelegate::instance(&vm).submitTasks(files, QStringLiteral("/up"))), result);
    QCOMPARE(m_asked.size(), result == UploadSubmitResult::mobileDataDeclined ? 1 : 0);
    // Too many files are refused before the NAS is asked for its free space.
    if (result == UploadSubmitResult::tooMany)
        QVERIFY(m_fx->op.control().requests(QStringLiteral("/nas/volume/info")).isEmpty());
    // The round trip gives a request that was sent by mistake time to arrive before the upload
    // list is checked.
    QVERIFY(testsupport::roundTrip(m_fx->op.control()));
    QVERIFY(!Session::current() || Session::current()->uploads().uploadDataSource().hasUploadingData() == false);
}

void TestFileDelegates::uploadsReachTheNasAndRelistTheFolder()
{
    QDir().mkpath(m_fx->nasRoot.path() + QStringLiteral("/up"));
    const QString a = m_fx->makeFile(QStringLiteral("a.bin"), 3000);
    const QString b = m_fx->makeFile(QStringLiteral("b.bin"), 5000);
    // Free space exactly the total.
    m_fx->disk.setVolume({8000 + 1000, 1000});

    FileListVModel vm(QStringLiteral("/"), nastest::currentLogin());
    QVERIFY(await(vm.enter2Directory(QStringLiteral("/up"))).success());
    await(vm.doRefresh(true));
    // Counts the listing requests for /up in the server's log. Both the method name and the quoted
    // folder must appear in the body, so listings of other folders do not count.
    const auto listings = [&] {
        int n = 0;
        for (const auto &r : m_fx->op.control().requests()) {
            if (r.body.contains("capacity.nas.cloud.file.list") && r.body.contains("\"/up\""))
                ++n;
        }
        return n;
    };
    const int listedBefore = listings();
    // Declared before the listener, whose timer writes into it until the listener is gone.
    std::function<void()> windowEnd;
    FileUploadListenMixin listen(&m_fx->session.get().uploads(), FileUploadListenMixin::hostOf(&vm));
    listen.listenUpload();
    // With the manual timer the quiet window ends when the test says so, which makes the number of
    // listings independent of the machine's speed.
    listen.wrap()->flowController().setTimer(std::make_unique<ManualTimer>(&windowEnd));

    // The first display name carries a folder part, yet the file is expected at /up/a.bin: just
    // the last part of the name reaches the NAS.
    const QList<platform::PlatformFile> files{{a, QStringLiteral("picked/a.bin"), 3000},
                                              {b, QStringLiteral("b.bin"), 5000}};
    QCOMPARE(await(FileUploadDelegate::instance(&vm).submitTasks(files, QStringLiteral("/up"))),
             UploadSubmitResult::queued);
    // Waits for the second file; the plain compare of a.bin below relies on the first upload being
    // complete by then.
    QTRY_COMPARE_WITH_TIMEOUT(m_fx->nasBytes(QStringLiteral("/up/b.bin")), UploadFixture::fileBytes(b), 120000);
    QCOMPARE(m_fx->nasBytes(QStringLiteral("/up/a.bin")), UploadFixture::fileBytes(a));
    // The first finished upload re-listed the folder at once; the second waits for the window.
    QTRY_COMPARE(listings(), listedBefore + 1);
    QTRY_VERIFY(listen.wrap()->flowController().pending().has_value());
    // After a full round trip a listing sent too early would already be in the log, so the
    // unchanged count means that the second one is really being held back.
    QVERIFY(testsupport::roundTrip(m_fx->op.control()));
    QCOMPARE(listings(), listedBefore + 1);
    // A filled slot shows that the flow controller started its timer. Calling it ends the window
    // and releases the held listing.
    QVERIFY(windowEnd);
    windowEnd();
    QTRY_COMPARE(listings(), listedBefore + 2);
    // The fake records the listing when it is asked; its answer reaches the view model a turn later.
    QTRY_COMPARE(vm.count(), 2);
    listen.cancelListenUpload();
}

void TestFileDelegates::sessionEndsDuringTheQuestion_data()
{
    QTest::addColumn<QString>("submit");
    QTest::newRow("one download") << "one";
    QTest::newRow("download batch") << "batch";
    QTest::newRow("upload") << "upload";
}

// The user logs out while the mobile-data question is up and someone signs in again: the answer
// then hands nothing to the new session's managers.
void TestFileDelegates::sessionEndsDuringTheQuestion()
{
    QFETCH(QString, submit);
    platform::Connectivity::instance().setScripted(NetworkType::mobile);
    m_answer = Answer::resumeOnce;
    // Nearly 10 GiB free for a 1 GiB file, so the upload cannot stop at the space check before the
    // question comes up.
    m_fx->disk.setVolume({10 * kGiB, 1000});
    const int before = downloadRows(false);
    // Ends the session and opens a new one inside the question, so the delegate resumes with a
    // positive answer while the session it started in no longer exists.
    m_whileAsking = [this] {
        m_fx->session.end();
        // The ended session's objects go now, as they would before the user answered.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        m_fx->session.get();
    };
    FileListVModel vm(QStringLiteral("/"), nastest::currentLogin());
    const QList<NasFile> big{nasFile(QStringLiteral("big.mkv"), kGiB)};
    if (submit == QStringLiteral("upload")) {
        QCOMPARE(await(FileUploadDelegate::instance(&vm).submitTasks(
                     {platform::PlatformFile{QStringLiteral("/phone/big.mkv"), QStringLiteral("big.mkv"), kGiB}},
                     QStringLiteral("/up"))),
                 UploadSubmitResult::sessionEnded);
    } else {
        const int code = submit == QStringLiteral("one")
                             ? await(FileDownloadDelegate::instance().submitTask(big.first(), false))
                             : await(FileDownloadDelegate::instance().submitTasks(big, false));
        // The download side reports the ended session as 14, the counterpart of sessionEnded for
        // uploads.
        QCOMPARE(code, 14);
    }
    QCOMPARE(m_asked.size(), 1);
    QVERIFY(testsupport::roundTrip(m_fx->op.control()));
    // The first count came from the old session and this one comes from the new, so equal numbers
    // mean that the answer queued nothing in either list.
    QCOMPARE(downloadRows(false), before);
    QVERIFY(Session::current()->uploads().uploadDataSource().hasUploadingData() == false);
}

QTEST_MAIN(TestFileDelegates)
#include "tst_file_delegates.moc"
