// The SMB plug-in driven through its channels against a real smbd.

#include "tests/support/holding_relay.h"
#include "tests/support/samba_fixture.h"

#include <engine/event_channel.h>
#include <engine/method_channel.h>
#include <plugins/dunmora/native/dunmora_plugin.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QMutex>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <memory>
#include <optional>

using namespace engine;
using testsupport::SambaFixture;

namespace {

// The tests reach the plug-in through these two names alone, so both have to match the names it
// registers under. With a different one, calls would find no handler or the event list would stay
// empty.
const QString kMethods = QStringLiteral("im.torvik.nas.flutter/dunmora");
const QString kEvents = QStringLiteral("im.torvik.nas.flutter/dunmora_event");
constexpr qint64 kMiB = 1024 * 1024;

// The same seed gives the same bytes on each run, so a failure can be repeated. Varied content
// also makes a shifted, swapped or doubled chunk show up in a comparison, which a block of one
// repeated byte would hide.
QByteArray randomBytes(qint64 size, quint32 seed)
{
    // Skipping the fill is fine because the loop below writes each byte before the array is read.
    QByteArray data(size, Qt::Uninitialized);
    QRandomGenerator gen(seed);
    for (qint64 i = 0; i < size; ++i) data[i] = char(gen.generate() & 0xff);
    return data;
}

// True means that the file opened and took the whole of `data`. Truncate matters where rows reuse
// a file name: without it, a longer file from the row before would leave its tail behind the new
// content.
bool writeFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

// A file that is missing or can't be opened reads as empty, the same as an empty file. Comparisons
// against non-empty data therefore fail for a missing file too.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A reply that may still be on its way.
using PendingReply = std::shared_ptr<std::optional<MethodResult>>;

// A Qt message handler runs on whichever thread logs, so appending to the list takes this lock.
QMutex s_logMutex;
QStringList s_logLines;
// Keeps just the text and passes nothing on, so messages logged while this handler is installed
// don't reach the normal output.
void captureLog(QtMsgType, const QMessageLogContext &, const QString &message)
{
    QMutexLocker lock(&s_logMutex);
    s_logLines << message;
}

}  // namespace

// One smbd, one messenger and one method channel are set up once and serve the whole run, so the
// plug-in's connection carries over from test to test. A test that breaks or redirects it has to
// connect again before it ends. Requests leave through send() or call(), replies and progress
// arrive while the event loop turns, and results are checked on the share's own disk folder, not
// just through the plug-in's answers.
class TestDunmoraPlugin : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs initTestCase() once before the first test, init() before each test or data row,
    // and cleanupTestCase() once at the end. The tests themselves run in the order in which they
    // are declared.
    void initTestCase();
    void init();
    void cleanupTestCase();

    // A slot ending in _data fills a table, and Qt Test then runs the slot without that ending
    // once for each row. The names must keep matching, or the QFETCH calls find no data.
    void connectAnswers_data();
    void connectAnswers();
    void checkFileExist_data();
    void checkFileExist();
    void getFileInfo_data();
    void getFileInfo();
    void changeFileName_data();
    void changeFileName();
    void otherMethodsAreNotImplemented();

    void uploadAndDownloadRoundTrip();
    void uploadAtOffsetZeroReplacesExistingFile();
    void remotePathLosesOnlyALeadingSlash_data();
    void remotePathLosesOnlyALeadingSlash();
    void resumedUpload_data();
    void resumedUpload();
    void uploadPastTheRemoteEndIsRefused();
    void renameRightAfterAPieceMidFile();
    void uploadFromMissingLocalFile();
    void resumedDownload_data();
    void resumedDownload();
    void downloadFailures_data();
    void downloadFailures();

    void cancelMidDownload();
    void cancelAfterTheTransferEndedStopsNoLaterRun_data();
    void cancelAfterTheTransferEndedStopsNoLaterRun();
    void serverStoppedMidTransfer();

private:
    PendingReply send(const QString &method, const QVariantMap &args);
    QVariantMap call(const QString &method, const QVariantMap &args);
    // To smbd, or to what listens on `port` in front of it.
    QVariantMap connectGood(quint16 port = 0);
    // Progress events of one task, in arrival order.
    QList<QJsonObject> progressOf(const QString &taskId) const;
    bool waitForProgress(const QString &taskId);

    // Members are destroyed in reverse order of declaration, so the channel goes before its
    // messenger and the messenger before the server. cleanupTestCase() follows the same order.
    std::unique_ptr<SambaFixture> m_smb;
    std::unique_ptr<Messenger> m_messenger;
    std::unique_ptr<MethodChannel> m_channel;
    // One folder for the whole run: files left by one test or row are still there for the next, so
    // tests must choose their names with care or remove what they left.
    QTemporaryDir m_local;
    // Holds the events of different tasks mixed together; progressOf() picks out those of one
    // task.
    QList<QJsonObject> m_events;
    // Counts data events that were not strings. They are not parsed, so without this count a
    // change of the event's type would look like missing progress.
    int m_nonTextEvents = 0;
};

// The server has to be up first and the plug-in registered before the app side calls it or
// listens. QVERIFY2 returns from the function on failure, so nothing is built on a server that did
// not start.
void TestDunmoraPlugin::initTestCase()
{
    m_smb = std::make_unique<SambaFixture>();
    QVERIFY2(m_smb->start(), qPrintable(m_smb->errorString()));
    m_messenger = std::make_unique<Messenger>();
    DunmoraPlugin::registerWith(PluginRegistrar(m_messenger.get(), QStringLiteral("dunmora")));
    m_channel = std::make_unique<MethodChannel>(m_messenger.get(), kMethods, Side::App);
    // The listener goes on filling m_events after this temporary EventChannel object is gone. It
    // captures `this` and uses no lock, so it counts on being run on the test's own thread.
    EventChannel(m_messenger.get(), kEvents).listen({}, [this](StreamEvent event) {
        if (event.kind != StreamEvent::Kind::Data)
            return;
        if (event.value.typeId() != QMetaType::QString) {
            ++m_nonTextEvents;
            return;
        }
        // Text that is not valid JSON gives an empty object here instead of an error. It then has
        // no taskId, so progressOf() does not return it for a named task.
        m_events << QJsonDocument::fromJson(event.value.toString().toUtf8()).object();
    });
    // Most tests below take a standing connection for granted, so a failure here ends the run
    // early with the plug-in's own answer in the message.
    const QVariantMap r = connectGood();
    QVERIFY2(r.value(QStringLiteral("result")).toBool(), qPrintable(QVariant(r).toString()));
}

// Runs before each data row, not just before each test. Rows reuse task ids, such as "res-0" in
// resumedUpload(), and would otherwise see the progress of the row before.
void TestDunmoraPlugin::init()
{
    m_events.clear();
    m_nonTextEvents = 0;
}

// Taken down from the user to the used: first the channel, then the messenger it points to, then
// the server.
void TestDunmoraPlugin::cleanupTestCase()
{
    m_channel.reset();
    m_messenger.reset();
    m_smb.reset();
}

// Returns at once with an empty optional that the reply fills in later. Use it instead of call()
// when the test has to act while the request is still running, or needs more of the reply than its
// value.
PendingReply TestDunmoraPlugin::send(const QString &method, const QVariantMap &args)
{
    auto pending = std::make_shared<std::optional<MethodResult>>();
    // The callback holds its own reference to the result. A reply that comes after the test has
    // given up waiting still writes to live memory.
    m_channel->invokeMethod(method, args, [pending](MethodResult r) { *pending = std::move(r); });
    return pending;
}

// Waits for the reply with the event loop turning, so progress events are collected in the
// meantime. After 60 seconds it returns a map with just "test_error". That map reads as result ==
// false, so a test that expects a failure must also check an error code or the absence of this
// key.
QVariantMap TestDunmoraPlugin::call(const QString &method, const QVariantMap &args)
{
    const PendingReply pending = send(method, args);
    if (!QTest::qWaitFor([&] { return pending->has_value(); }, 60000))
        return {{QStringLiteral("test_error"), QStringLiteral("no reply to ") + method}};
    // A reply whose value is not a map comes out as an empty map, which also reads as result ==
    // false.
    return (*pending)->value.toMap();
}

// Also replaces a connection that runs through a relay or was lost, which is how tests restore the
// normal state for those after them.
QVariantMap TestDunmoraPlugin::connectGood(quint16 port)
{
    const QString host = port ? QStringLiteral("127.0.0.1:%1/share").arg(port) : m_smb->host();
    return call(QStringLiteral("connect"), {{QStringLiteral("host"), host},
                                            {QStringLiteral("userName"), m_smb->userName()},
                                            {QStringLiteral("password"), m_smb->password()}});
}

QList<QJsonObject> TestDunmoraPlugin::progressOf(const QString &taskId) const
{
    QList<QJsonObject> out;
    for (const QJsonObject &e : m_events) {
        // The id is compared as text because a task may be started with a number or a string: the
        // id 77 sent as an integer is found by asking for "77".
        if (e.value(QStringLiteral("taskId")).toVariant().toString() == taskId)
            out << e;
    }
    return out;
}

// A true result means that progressOf() is not empty, so a later call of last() on its list is
// valid. The list is built again on each check, since events arrive while this waits.
bool TestDunmoraPlugin::waitForProgress(const QString &taskId)
{
    return QTest::qWaitFor([&] { return !progressOf(taskId).isEmpty(); }, 60000);
}

void TestDunmoraPlugin::connectAnswers_data()
{
    // An empty host or password means "use the fixture's value", which connectAnswers() fills in.
    // Each row therefore names just the part that differs from a good connect.
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("result");

    QTest::newRow("good credentials") << QString() << QString() << true;
    QTest::newRow("wrong password") << QString() << QStringLiteral("Wrong-Secret-42") << false;
    // The %1 stays in the row and is replaced by smbd's port in the test. The server is thus
    // reached, and the share name is what fails.
    QTest::newRow("unknown share") << QStringLiteral("127.0.0.1:%1/noshare") << QString() << false;
    QTest::newRow("closed port") << QStringLiteral("127.0.0.1:1/share") << QString() << false;
}

void TestDunmoraPlugin::connectAnswers()
{
    QFETCH(QString, host);
    QFETCH(QString, password);
    QFETCH(bool, result);
    if (host.isEmpty())
        host = m_smb->host();
    if (host.contains(QLatin1String("%1")))
        host = host.arg(m_smb->port());
    if (password.isEmpty())
        password = m_smb->password();

    // Every log line of the connect must be free of the credentials.
    QLoggingCategory::setFilterRules(QStringLiteral("nas.*=true"));
    s_logLines.clear();
    // Installed around this one call. The captured lines are those of the connect under test, not
    // those of the reconnect at the end.
    const QtMessageHandler previous = qInstallMessageHandler(captureLog);
    const QVariantMap r = call(QStringLiteral("connect"), {{QStringLiteral("host"), host},
                                                           {QStringLiteral("userName"), m_smb->userName()},
                                                           {QStringLiteral("password"), password}});
    // The handler and the filter rules go back before the first check. A failing check returns
    // from the function and would otherwise leave them in place for the tests that follow.
    qInstallMessageHandler(previous);
    QLoggingCategory::setFilterRules({});

    QCOMPARE(r.value(QStringLiteral("result")).toBool(), result);
    if (!result) {
        // This also tells a real refusal from a timeout in call(), whose map has no error_code.
        QVERIFY(r.value(QStringLiteral("error_code")).toInt() != 0);
        QVERIFY(!r.value(QStringLiteral("error_msg")).toString().isEmpty());
    }
    // With nothing captured, the loop below would pass without having checked a line.
    QVERIFY(!s_logLines.isEmpty());
    // The search is for the row's own password: the wrong one in the "wrong password" row, the
    // real one in the others.
    for (const QString &line : std::as_const(s_logLines)) QVERIFY2(!line.contains(password), qPrintable(line));

    // A failed connect leaves the plug-in disconnected; the next tests need the good setting back.
    QVERIFY(connectGood().value(QStringLiteral("result")).toBool());
}

void TestDunmoraPlugin::checkFileExist_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("exist");

    QVERIFY(m_smb->putFile(QStringLiteral("exist/a.txt"), "a"));
    // A percent sign, a space and non-ASCII letters in one name: percent-decoding, use as a format
    // string or a wrong text encoding on the way would each turn it into a different name.
    QVERIFY(m_smb->putFile(QStringLiteral("exist/100% 完成_1.txt"), "b"));

    QTest::newRow("file") << QStringLiteral("/exist/a.txt") << true;
    QTest::newRow("folder") << QStringLiteral("/exist") << true;
    QTest::newRow("name with percent, space and Han") << QStringLiteral("/exist/100% 完成_1.txt") << true;
    QTest::newRow("missing file") << QStringLiteral("/exist/none.txt") << false;
    // A folder missing on the way must give the same answer as a missing file, not an error of its
    // own.
    QTest::newRow("missing folder on the way") << QStringLiteral("/nowhere/a.txt") << false;
}

void TestDunmoraPlugin::checkFileExist()
{
    QFETCH(QString, path);
    QFETCH(bool, exist);
    const QVariantMap r = call(QStringLiteral("checkFileExist"), {{QStringLiteral("nasFilePath"), path}});
    // `result` follows `exist`: a file that is not there is answered as a failed call with code
    // 4003, not as a successful call that says no.
    QCOMPARE(r.value(QStringLiteral("exist")).toBool(), exist);
    QCOMPARE(r.value(QStringLiteral("result")).toBool(), exist);
    if (!exist) {
        QCOMPARE(r.value(QStringLiteral("error_code")).toInt(), 4003);
        QCOMPARE(r.value(QStringLiteral("error_msg")).toString(), QStringLiteral("directory is deleted"));
    } else {
        QVERIFY(!r.contains(QStringLiteral("error_code")));
    }
}

void TestDunmoraPlugin::getFileInfo_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QVariantMap>("expected");

    QVERIFY(m_smb->putFile(QStringLiteral("info/small.bin"), QByteArray(1234, 'x')));
    // A sparse file past 32 bits checks the size travels as a 64-bit integer.
    QFile big(m_smb->sharePath(QStringLiteral("info/big.bin")));
    QVERIFY(big.open(QIODevice::WriteOnly));
    // resize() sets the length without writing the content. The size is 5368709127 bytes; cut to
    // 32 bits it would arrive as 1073741831, so a narrow integer anywhere on the way fails the
    // comparison.
    QVERIFY(big.resize(5LL * 1024 * kMiB + 7));
    big.close();

    QTest::newRow("file") << QStringLiteral("/info/small.bin")
                          << QVariantMap{{QStringLiteral("result"), true},
                                         {QStringLiteral("size"), 1234},
                                         {QStringLiteral("is_directory"), 0}};
    QTest::newRow("file past 4 GiB") << QStringLiteral("/info/big.bin")
                                     << QVariantMap{{QStringLiteral("result"), true},
                                                    {QStringLiteral("size"), 5LL * 1024 * kMiB + 7},
                                                    {QStringLiteral("is_directory"), 0}};
    // The -1 is a marker for getFileInfo(), not an expected value: for a folder the size just has
    // to be present.
    QTest::newRow("folder") << QStringLiteral("/info")
                            << QVariantMap{{QStringLiteral("result"), true},
                                           {QStringLiteral("size"), -1},
                                           {QStringLiteral("is_directory"), 1}};
    QTest::newRow("missing") << QStringLiteral("/info/none")
                             << QVariantMap{{QStringLiteral("result"), false}, {QStringLiteral("error_code"), 4003}};
}

void TestDunmoraPlugin::getFileInfo()
{
    QFETCH(QString, path);
    QFETCH(QVariantMap, expected);
    const QVariantMap r = call(QStringLiteral("getFileInfo"), {{QStringLiteral("nasFilePath"), path}});
    // Only the keys named in the row are checked, so further keys in the reply do not fail the
    // test.
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        if (it.key() == QLatin1String("size") && it.value().toLongLong() < 0) {
            QVERIFY(r.contains(it.key()));  // a folder's size is whatever the server says
            continue;
        }
        // The presence check is needed because a missing key reads as 0, which would pass for
        // is_directory 0 or for result false.
        QVERIFY2(r.contains(it.key()), qPrintable(it.key()));
        // Comparing as 64-bit integers covers the flags as well: true becomes 1 and false becomes
        // 0.
        QCOMPARE(r.value(it.key()).toLongLong(), it.value().toLongLong());
    }
}

void TestDunmoraPlugin::changeFileName_data()
{
    // An errorCode of 0 marks a rename that has to succeed; another value is the exact code the
    // reply must carry.
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("target");
    QTest::addColumn<int>("errorCode");

    QTest::newRow("absolute paths") << QStringLiteral("/ren/a.txt") << QStringLiteral("/ren/b.txt") << 0;
    QTest::newRow("no leading slash") << QStringLiteral("ren/c.txt") << QStringLiteral("ren/d.txt") << 0;
    QTest::newRow("nested with a space") << QStringLiteral("/ren/sub dir/e.txt") << QStringLiteral("/ren/sub dir/f.txt")
                                         << 0;
    QTest::newRow("crash name to final") << QStringLiteral("/ren/g.jpg.crash") << QStringLiteral("/ren/g.jpg") << 0;
    QTest::newRow("missing source") << QStringLiteral("/ren/none.txt") << QStringLiteral("/ren/x.txt") << 4003;
    QTest::newRow("target taken") << QStringLiteral("/ren/h.jpg.crash") << QStringLiteral("/ren/h.jpg") << EEXIST;
}

void TestDunmoraPlugin::changeFileName()
{
    QFETCH(QString, source);
    QFETCH(QString, target);
    QFETCH(int, errorCode);
    const bool taken = errorCode == EEXIST;
    // The source is created for the rows that need one. For the missing source just the folder is
    // made, so that the file is what is missing and not the folder around it.
    if (errorCode == 0 || taken)
        QVERIFY(m_smb->putFile(source, "content of " + source.toUtf8()));
    else
        QDir().mkpath(m_smb->sharePath(QStringLiteral("ren")));
    // A file already under the target name is never replaced.
    if (taken)
        QVERIFY(m_smb->putFile(target, "standing"));

    const QVariantMap r = call(QStringLiteral("changeFileName"),
                               {{QStringLiteral("sourcePath"), source}, {QStringLiteral("targetPath"), target}});
    QCOMPARE(r.value(QStringLiteral("result")).toBool(), errorCode == 0);
    if (errorCode != 0) {
        QCOMPARE(r.value(QStringLiteral("error_code")).toInt(), errorCode);
        // After a failed rename the target exists only if it stood there before, so a missing
        // source must not leave an empty target behind.
        QCOMPARE(QFile::exists(m_smb->sharePath(target)), taken);
        if (taken) {
            // Both files must come through a refused rename unchanged. Each source holds its own
            // path as text, so its content shows which file it is.
            QCOMPARE(m_smb->readFile(target), QByteArray("standing"));
            QCOMPARE(m_smb->readFile(source), "content of " + source.toUtf8());
        }
        return;
    }
    // A rename and not a copy: the old name must be gone and the content must be found under the
    // new one.
    QVERIFY(!QFile::exists(m_smb->sharePath(source)));
    QCOMPARE(m_smb->readFile(target), "content of " + source.toUtf8());
}

void TestDunmoraPlugin::otherMethodsAreNotImplemented()
{
    // Uses send() because call() returns just the value of the reply and would lose the "not
    // implemented" mark.
    const PendingReply pending = send(QStringLiteral("listFiles"), {});
    QTRY_VERIFY(pending->has_value());
    QVERIFY((*pending)->isNotImplemented());
}

// Uploads a file, downloads the same file again, and then checks the progress events of both
// transfers together. The events are still in m_events because init() does not run in the middle
// of a test.
void TestDunmoraPlugin::uploadAndDownloadRoundTrip()
{
    // Several chunks, so that progress has to rise.
    const qint64 size = 9 * kMiB + 4321;
    const QByteArray data = randomBytes(size, 1);
    const QString source = m_local.filePath(QStringLiteral("rt/source.bin"));
    QVERIFY(writeFile(source, data));
    QDir().mkpath(m_smb->sharePath(QStringLiteral("rt")));

    QVariantMap r =
        call(QStringLiteral("startUploadTask"), {{QStringLiteral("taskId"), QStringLiteral("up-1")},
                                                 {QStringLiteral("nasFilePath"), QStringLiteral("/rt/new.bin")},
                                                 {QStringLiteral("path"), source},
                                                 {QStringLiteral("offset"), 0},
                                                 {QStringLiteral("size"), size}});
    QVERIFY2(r.value(QStringLiteral("result")).toBool(), qPrintable(QVariant(r).toString()));
    // Read from the share's disk folder and not through the plug-in, so an upload fault can't be
    // hidden by a matching download fault.
    QVERIFY(m_smb->readFile(QStringLiteral("rt/new.bin")) == data);

    const QString target = m_local.filePath(QStringLiteral("rt/back.bin.nas.downloading"));
    // This task id is an integer while the upload used a string, so both kinds are covered.
    r = call(QStringLiteral("startDownloadTask"), {{QStringLiteral("taskId"), 77},
                                                   {QStringLiteral("nasFilePath"), QStringLiteral("/rt/new.bin")},
                                                   {QStringLiteral("path"), target},
                                                   {QStringLiteral("offset"), 0},
                                                   {QStringLiteral("size"), size}});
    QVERIFY2(r.value(QStringLiteral("result")).toBool(), qPrintable(QVariant(r).toString()));
    QVERIFY(readFile(target) == data);

    QCOMPARE(m_nonTextEvents, 0);
    // Category 1 marks an upload and 0 a download, the same numbers that cancelTask takes.
    const struct
    {
        QString taskId;
        int category;
    } tasks[] = {{QStringLiteral("up-1"), 1}, {QStringLiteral("77"), 0}};
    for (const auto &task : tasks) {
        const QList<QJsonObject> events = progressOf(task.taskId);
        QVERIFY2(events.size() >= 2, qPrintable(task.taskId));
        qint64 last = 0;
        for (const QJsonObject &e : events) {
            // keys() returns the names sorted, so the expected list has to be in alphabetical
            // order. The match is exact: an added or renamed field fails here.
            QCOMPARE(e.keys(), (QStringList{"category", "progress", "taskId"}));
            QCOMPARE(e.value(QStringLiteral("category")).toInt(), task.category);
            const QJsonObject p = e.value(QStringLiteral("progress")).toObject();
            QCOMPARE(p.keys(), (QStringList{"bytes", "total"}));
            const qint64 bytes = p.value(QStringLiteral("bytes")).toInteger();
            // Starting from 0, each event must report more than the one before. A first event with
            // 0 bytes or a repeated count fails too.
            QVERIFY(bytes > last);
            QCOMPARE(p.value(QStringLiteral("total")).toInteger(), size);
            last = bytes;
        }
        // The last event must report the full size, or a progress display would stop short of the
        // end.
        QCOMPARE(last, size);
    }
}

void TestDunmoraPlugin::uploadAtOffsetZeroReplacesExistingFile()
{
    // The old file is larger than the new one on purpose: 5 MiB against 1 MiB + 3 bytes. Writing
    // over it without cutting it would leave a tail of 'x' and a size of 5242880 instead of
    // 1048579.
    QVERIFY(m_smb->putFile(QStringLiteral("rep/photo.jpg.crash"), QByteArray(5 * kMiB, 'x')));
    const QByteArray data = randomBytes(kMiB + 3, 2);
    const QString source = m_local.filePath(QStringLiteral("rep.bin"));
    QVERIFY(writeFile(source, data));

    const QVariantMap r = call(QStringLiteral("startUploadTask"),
                               {{QStringLiteral("taskId"), QStringLiteral("rep")},
                                {QStringLiteral("nasFilePath"), QStringLiteral("/rep/photo.jpg.crash")},
                                {QStringLiteral("path"), source},
                                {QStringLiteral("offset"), 0},
                                {QStringLiteral("size"), data.size()}});
    QVERIFY2(r.value(QStringLiteral("result")).toBool(), qPrintable(QVariant(r).toString()));
    // The sizes are compared first because a failure then shows two plain numbers, while the check
    // below just says that the contents differ.
    QCOMPARE(m_smb->readFile(QStringLiteral("rep/photo.jpg.crash")).size(), data.size());
    QVERIFY(m_smb->readFile(QStringLiteral("rep/photo.jpg.crash")) == data);
}

void TestDunmoraPlugin::remotePathLosesOnlyALeadingSlash_data()
{
    QTest::addColumn<QString>("nasFilePath");
    QTest::addColumn<QString>("onShare");
    QTest::newRow("leading slash") << "/lead/a.bin"
                                   << "lead/a.bin";
    QTest::newRow("no leading slash") << "lead/b.bin"
                                      << "lead/b.bin";
}

void TestDunmoraPlugin::remotePathLosesOnlyALeadingSlash()
{
    QFETCH(QString, nasFilePath);
    QFETCH(QString, onShare);
    QDir().mkpath(m_smb->sharePath(QStringLiteral("lead")));
    const QByteArray data = randomBytes(1000, 5);
    const QString source = m_local.filePath(QStringLiteral("lead.bin"));
    QVERIFY(writeFile(source, data));
    QVariantMap r = call(QStringLiteral("startUploadTask"), {{QStringLiteral("taskId"), QStringLiteral("lead")},
                                                             {QStringLiteral("nasFilePath"), nasFilePath},
                                                             {QStringLiteral("path"), source},
                                                             {QStringLiteral("offset"), 0},
                                                             {QStringLiteral("size"), data.size()}});
    QVERIFY2(r.value(QStringLiteral("result")).toBool(), qPrintable(QVariant(r).toString()));
    // Looks for the file at its expected place on the share. The round trip alone would also pass
    // if upload and download both changed the path in the same wrong way.
    QVERIFY(m_smb->readFile(onShare) == data);

    const QString target = m_local.filePath(QStringLiteral("lead-back.bin"));
    r = call(QStringLiteral("startDownloadTask"), {{QStringLiteral("taskId"), QStringLiteral("lead-back")},
                                                   {QStringLiteral("nasFilePath"), nasFilePath},
                                                   {QStringLiteral("path"), target},
                                                   {QStringLiteral("offset"), 0},
                                                   {QStringLiteral("size"), data.size()}});
    QVERIFY2(r.value(QStringLiteral("result")).toBool(), qPrintable(QVariant(r).toString()));
    QVERIFY(readFile(target) == data);
    // Both rows use the same content and the same local name. A file left here could make the next
    // row's comparison pass even if its download wrote nothing.
    QFile::remove(target);
}

void TestDunmoraPlugin::resumedUpload_data()
{
    QTest::addColumn<qint64>("prefix");         // bytes of the file already on the share
    QTest::addColumn<QByteArray>("tornTail");   // junk after the prefix, from a broken earlier attempt
    QTest::addColumn<QList<qint64>>("pieces");  // offsets of the calls; each runs to the next piece

    const qint64 piece = 2 * kMiB;
    QTest::newRow("resume at 1000") << qint64(1000) << QByteArray() << QList<qint64>{1000};
    // The remote file starts as 3 MiB of good data followed by 777 bytes of junk. The resumed part
    // is 2 MiB + 17 bytes long, so it has to cover the junk completely.
    QTest::newRow("resume in the middle over a torn tail")
        << 3 * kMiB << QByteArray(777, '#') << QList<qint64>{3 * kMiB};
    // Sending one piece twice stands for a repeat after a lost answer: the second call starts
    // before the current end of the remote file and must write over it, not append.
    QTest::newRow("2 MiB pieces, one sent twice")
        << qint64(0) << QByteArray() << QList<qint64>{0, piece, piece, 2 * piece};
}

void TestDunmoraPlugin::resumedUpload()
{
    QFETCH(qint64, prefix);
    QFETCH(QByteArray, tornTail);
    QFETCH(QList<qint64>, pieces);
    const qint64 size = 5 * kMiB + 17;
    const QByteArray data = randomBytes(size, 3);
    const QString source = m_local.filePath(QStringLiteral("resume.bin"));
    QVERIFY(writeFile(source, data));
    // The row's name is part of the file name, so each row works on a remote file of its own.
    const QString remote = QStringLiteral("res/%1.crash").arg(QTest::currentDataTag());
    QVERIFY(m_smb->putFile(remote, data.left(prefix) + tornTail));

    for (int i = 0; i < pieces.size(); ++i) {
        const qint64 offset = pieces[i];
        qint64 end = size;
        // Takes the first later offset that is greater, so a repeated piece gets the same end both
        // times. For 0, 2, 2 and 4 MiB the ends are 2 MiB, 4 MiB, 4 MiB and the file's size, which
        // makes the last piece 1 MiB + 17 bytes long.
        for (qint64 later : pieces.mid(i + 1)) {
            if (later > offset) {
                end = later;
                break;
            }
        }
        // Each call has its own id, so the two sendings of the same piece do not mix their
        // progress.
        const QString taskId = QStringLiteral("res-%1").arg(i);
        const QVariantMap r = call(QStringLiteral("startUploadTask"), {{QStringLiteral("taskId"), taskId},
                                                                       {QStringLiteral("nasFilePath"), "/" + remote},
                                                                       {QStringLiteral("path"), source},
                                                                       {QStringLiteral("offset"), offset},
                                                                       {QStringLiteral("size"), end - offset}});
        QVERIFY2(r.value(QStringLiteral("result")).toBool(), qPrintable(QVariant(r).toString()));
        // Progress counts from the piece's own start.
        const QList<QJsonObject> events = progressOf(taskId);
        QVERIFY(!events.isEmpty());
        const QJsonObject p = events.last().value(QStringLiteral("progress")).toObject();
        // For the last 2 MiB piece row this is 1048593 and not the 5242897 bytes of the whole
        // file.
        QCOMPARE(p.value(QStringLiteral("bytes")).toInteger(), end - offset);
        QCOMPARE(p.value(QStringLiteral("total")).toInteger(), end - offset);
    }
    const QByteArray result = m_smb->readFile(remote);
    QCOMPARE(result.size(), data.size());
    QVERIFY(result == data);
}

void TestDunmoraPlugin::renameRightAfterAPieceMidFile()
{
    // The piece leaves the remote file open for the next one; a rename right after must still work.
    const QByteArray data = randomBytes(5 * kMiB, 5);
    const QString source = m_local.filePath(QStringLiteral("mid.bin"));
    QVERIFY(writeFile(source, data));
    // The small file is there to create the folder on the share; its content is never looked at.
    QVERIFY(m_smb->putFile(QStringLiteral("mid/.keep"), {}));
    // Asks for 2 MiB of a 5 MiB source, so the call ends successfully in the middle of the file.
    const QVariantMap piece =
        call(QStringLiteral("startUploadTask"), {{QStringLiteral("taskId"), QStringLiteral("mid")},
                                                 {QStringLiteral("nasFilePath"), QStringLiteral("/mid/m.bin.crash")},
                                                 {QStringLiteral("path"), source},
                                                 {QStringLiteral("offset"), 0},
                                                 {QStringLiteral("size"), 2 * kMiB}});
    QVERIFY2(piece.value(QStringLiteral("result")).toBool(), qPrintable(QVariant(piece).toString()));
    const QVariantMap renamed =
        call(QStringLiteral("changeFileName"), {{QStringLiteral("sourcePath"), QStringLiteral("/mid/m.bin.crash")},
                                                {QStringLiteral("targetPath"), QStringLiteral("/mid/m.bin")}});
    QVERIFY2(renamed.value(QStringLiteral("result")).toBool(), qPrintable(QVariant(renamed).toString()));
    // The renamed file must hold the whole piece: nothing of it may still be waiting to be written
    // when the rename is done.
    QCOMPARE(m_smb->readFile(QStringLiteral("mid/m.bin")), data.left(2 * kMiB));
}

void TestDunmoraPlugin::uploadPastTheRemoteEndIsRefused()
{
    // Writing at 2000 into a 1000-byte file would leave 1000 zero bytes in the middle.
    const QByteArray data = randomBytes(4000, 4);
    const QString source = m_local.filePath(QStringLiteral("gap.bin"));
    QVERIFY(writeFile(source, data));
    QVERIFY(m_smb->putFile(QStringLiteral("gap/file.crash"), data.left(1000)));

    const QVariantMap r =
        call(QStringLiteral("startUploadTask"), {{QStringLiteral("taskId"), QStringLiteral("gap")},
                                                 {QStringLiteral("nasFilePath"), QStringLiteral("/gap/file.crash")},
                                                 {QStringLiteral("path"), source},
                                                 {QStringLiteral("offset"), 2000},
                                                 {QStringLiteral("size"), 2000}});
    QCOMPARE(r.value(QStringLiteral("result")).toBool(), false);
    // Asking for a code as well as result == false keeps a missing reply from passing as a
    // refusal.
    QVERIFY(r.value(QStringLiteral("error_code")).toInt() != 0);
    // The refusal must come before anything is written: the remote file still has its 1000 bytes
    // and no gap.
    QVERIFY(m_smb->readFile(QStringLiteral("gap/file.crash")) == data.left(1000));
}

void TestDunmoraPlugin::uploadFromMissingLocalFile()
{
    int replies = 0;
    QVariantMap reply;
    // Calls the channel directly, not through call(), because the number of replies matters here.
    // The callback refers to local variables, so it counts on running before this function
    // returns.
    m_channel->invokeMethod(QStringLiteral("startUploadTask"),
                            QVariantMap{{QStringLiteral("taskId"), QStringLiteral("ghost")},
                                        {QStringLiteral("nasFilePath"), QStringLiteral("/ghost.bin")},
                                        {QStringLiteral("path"), m_local.filePath(QStringLiteral("no-such-file"))},
                                        {QStringLiteral("offset"), 0},
                                        {QStringLiteral("size"), 10}},
                            [&](MethodResult r) {
                                ++replies;
                                reply = r.value.toMap();
                            });
    QTRY_COMPARE(replies, 1);
    QCOMPARE(reply.value(QStringLiteral("result")).toBool(), false);
    QCOMPARE(reply.value(QStringLiteral("error_code")).toInt(), 5000);
    QCOMPARE(reply.value(QStringLiteral("error_msg")).toString(), QStringLiteral("源文件不存在"));
    // Nothing was started: no remote file, no progress.
    QCOMPARE(call(QStringLiteral("checkFileExist"), {{QStringLiteral("nasFilePath"), QStringLiteral("/ghost.bin")}})
                 .value(QStringLiteral("exist"))
                 .toBool(),
             false);
    // Checked again after the extra round trip above, which gave a second reply to the same
    // request the time to arrive.
    QCOMPARE(replies, 1);
    QVERIFY(progressOf(QStringLiteral("ghost")).isEmpty());
}

void TestDunmoraPlugin::resumedDownload_data()
{
    QTest::addColumn<qint64>("offset");
    QTest::addColumn<QByteArray>("tornTail");

    QTest::newRow("continue at 1 MiB + 5") << kMiB + 5 << QByteArray();
    // The local file holds 2 MiB of good data and 4096 bytes of junk. A download that appended
    // instead of writing at the offset would keep the junk and end up too long.
    QTest::newRow("continue over a torn local tail") << 2 * kMiB << QByteArray(4096, '#');
}

void TestDunmoraPlugin::resumedDownload()
{
    QFETCH(qint64, offset);
    QFETCH(QByteArray, tornTail);
    const qint64 size = 4 * kMiB + 11;
    const QByteArray data = randomBytes(size, 5);
    QVERIFY(m_smb->putFile(QStringLiteral("dl/movie.mp4"), data));
    const QString target = m_local.filePath(QStringLiteral("dl/movie.mp4.nas.downloading"));
    QVERIFY(writeFile(target, data.left(offset) + tornTail));

    const QVariantMap r =
        call(QStringLiteral("startDownloadTask"), {{QStringLiteral("taskId"), QStringLiteral("dl")},
                                                   {QStringLiteral("nasFilePath"), QStringLiteral("/dl/movie.mp4")},
                                                   {QStringLiteral("path"), target},
                                                   {QStringLiteral("offset"), offset},
                                                   {QStringLiteral("size"), size - offset}});
    QVERIFY2(r.value(QStringLiteral("result")).toBool(), qPrintable(QVariant(r).toString()));
    const QByteArray result = readFile(target);
    QCOMPARE(result.size(), data.size());
    QVERIFY(result == data);
    const QList<QJsonObject> events = progressOf(QStringLiteral("dl"));
    QVERIFY(!events.isEmpty());
    const QJsonObject first = events.first().value(QStringLiteral("progress")).toObject();
    // A download counts from the start of the file, unlike an upload piece, which counts from its
    // own start. With the offset 1048581 the first event must be above that number, and the total
    // is 4194315, not the 3145734 bytes still to come.
    QVERIFY(first.value(QStringLiteral("bytes")).toInteger() > offset);
    QCOMPARE(first.value(QStringLiteral("total")).toInteger(), size);
}

void TestDunmoraPlugin::downloadFailures_data()
{
    QTest::addColumn<QString>("remote");
    QTest::addColumn<QString>("local");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<int>("errorCode");

    QVERIFY(m_smb->putFile(QStringLiteral("dlf/short.bin"), QByteArray(1000, 's')));
    QTest::newRow("missing remote file") << QStringLiteral("/dlf/none.bin") << QStringLiteral("a.bin") << qint64(10)
                                         << 4003;
    // The local folder "no/dir" is never created, and the download has to report that instead of
    // making it. The code is the same as for a missing remote file.
    QTest::newRow("missing local folder")
        << QStringLiteral("/dlf/short.bin") << QStringLiteral("no/dir/a.bin") << qint64(1000) << 4003;
    // The file has 1000 bytes and 2000 are asked for. Reaching the end early must count as an
    // error, or a cut file would pass as complete.
    QTest::newRow("remote shorter than asked")
        << QStringLiteral("/dlf/short.bin") << QStringLiteral("b.bin") << qint64(2000) << int(EIO);
}

void TestDunmoraPlugin::downloadFailures()
{
    QFETCH(QString, remote);
    QFETCH(QString, local);
    QFETCH(qint64, size);
    QFETCH(int, errorCode);
    const QVariantMap r = call(QStringLiteral("startDownloadTask"), {{QStringLiteral("taskId"), QStringLiteral("dlf")},
                                                                     {QStringLiteral("nasFilePath"), remote},
                                                                     {QStringLiteral("path"), m_local.filePath(local)},
                                                                     {QStringLiteral("offset"), 0},
                                                                     {QStringLiteral("size"), size}});
    QCOMPARE(r.value(QStringLiteral("result")).toBool(), false);
    QCOMPARE(r.value(QStringLiteral("error_code")).toInt(), errorCode);
    // Each failure must also carry a text, whatever the code is.
    QVERIFY(!r.value(QStringLiteral("error_msg")).toString().isEmpty());
}

void TestDunmoraPlugin::cancelMidDownload()
{
    // Through a relay that holds the download once 9 MiB have come: the cancel is certain to meet
    // the transfer mid-way.
    testsupport::HoldingRelay relay(m_smb->port(), 9 * kMiB);
    QVERIFY(relay.start());
    // Connects straight to smbd again on leaving, also when a check fails and returns early. It is
    // declared after the relay, so it runs while the relay still exists; without it, later tests
    // would be left with a connection through a relay that is gone.
    const auto direct = qScopeGuard([this] { connectGood(); });
    QVERIFY(connectGood(relay.port()).value(QStringLiteral("result")).toBool());
    // A sparse 1 GiB file costs no disk on the share.
    const qint64 size = 1024 * kMiB;
    QFile big(m_smb->sharePath(QStringLiteral("big/cancel.bin")));
    QDir().mkpath(m_smb->sharePath(QStringLiteral("big")));
    QVERIFY(big.open(QIODevice::WriteOnly));
    QVERIFY(big.resize(size));
    big.close();
    const QString target = m_local.filePath(QStringLiteral("cancel.bin"));

    // send() and not call(): the test has to go on while the download is still running.
    const PendingReply download =
        send(QStringLiteral("startDownloadTask"), {{QStringLiteral("taskId"), QStringLiteral("c1")},
                                                   {QStringLiteral("nasFilePath"), QStringLiteral("/big/cancel.bin")},
                                                   {QStringLiteral("path"), target},
                                                   {QStringLiteral("offset"), 0},
                                                   {QStringLiteral("size"), size}});
    QTRY_VERIFY_WITH_TIMEOUT(relay.isHolding(), 60000);
    // The relay's count says nothing about events delivered here. Waiting for one also makes the
    // last() near the end valid.
    QVERIFY(waitForProgress(QStringLiteral("c1")));
    const PendingReply cancel = send(QStringLiteral("cancelTask"), {{QStringLiteral("category"), 0},
                                                                    {QStringLiteral("taskId"), QStringLiteral("c1")}});
    QTRY_VERIFY(cancel->has_value());
    QCOMPARE((*cancel)->value.toMap(), (QVariantMap{{QStringLiteral("result"), true}}));
    // The cancel is answered while the download's own reply is still open, so it must not wait for
    // the transfer to end.
    QVERIFY(!download->has_value());
    // Lets the held data flow again. The transfer then has to end because of the cancel and not
    // for want of data.
    relay.release();

    QTRY_VERIFY_WITH_TIMEOUT(download->has_value(), 60000);
    const QVariantMap r = (*download)->value.toMap();
    QCOMPARE(r.value(QStringLiteral("result")).toBool(), false);
    QCOMPARE(r.value(QStringLiteral("error_code")).toInt(), 4001);
    QCOMPARE(r.value(QStringLiteral("error_msg")).toString(), QStringLiteral("canceled"));

    const qint64 stoppedAt = QFileInfo(target).size();
    QVERIFY(stoppedAt < size);
    // Another round trip through the workers; the cancelled transfer must not have moved on.
    QVERIFY(call(QStringLiteral("checkFileExist"), {{QStringLiteral("nasFilePath"), QStringLiteral("/big/cancel.bin")}})
                .value(QStringLiteral("exist"))
                .toBool());
    // An unchanged size after the round trip shows that no late chunk was written after the
    // "canceled" reply.
    QCOMPARE(QFileInfo(target).size(), stoppedAt);
    const qint64 lastReported =
        progressOf(QStringLiteral("c1")).last().value(QStringLiteral("progress")).toObject().value("bytes").toInteger();
    // The file ends exactly where the last progress event says, so that number can be used as the
    // offset for continuing, as in resumedDownload().
    QCOMPARE(stoppedAt, lastReported);
}

// A stop that reaches the plug-in just after the transfer ended (the last chunk and the user's
// tap crossing) has nothing left to stop; the next run of the same task must still go through.
void TestDunmoraPlugin::cancelAfterTheTransferEndedStopsNoLaterRun_data()
{
    QTest::addColumn<int>("category");
    QTest::newRow("download") << 0;
    QTest::newRow("upload") << 1;
}

void TestDunmoraPlugin::cancelAfterTheTransferEndedStopsNoLaterRun()
{
    QFETCH(int, category);
    const bool upload = category == 1;
    const QByteArray content = randomBytes(3000, 71);
    const QString local = m_local.filePath(QStringLiteral("late.bin"));
    const QString remote = upload ? QStringLiteral("late/up.bin") : QStringLiteral("late/a.bin");
    // Puts the content on the side the transfer reads from: the local folder for an upload, the
    // share for a download.
    QVERIFY(upload ? writeFile(local, content) : m_smb->putFile(remote, content));
    const QString method = upload ? QStringLiteral("startUploadTask") : QStringLiteral("startDownloadTask");
    const QVariantMap args{{QStringLiteral("taskId"), QStringLiteral("late")},
                           {QStringLiteral("nasFilePath"), QLatin1Char('/') + remote},
                           {QStringLiteral("path"), local},
                           {QStringLiteral("offset"), 0},
                           {QStringLiteral("size"), content.size()}};
    QVariantMap r = call(method, args);
    QVERIFY2(r.value(QStringLiteral("result")).toBool(), qPrintable(QVariant(r).toString()));
    r = call(QStringLiteral("cancelTask"),
             {{QStringLiteral("category"), category}, {QStringLiteral("taskId"), QStringLiteral("late")}});
    // Cancelling a task that has already ended is answered with success, the same as stopping a
    // running one.
    QCOMPARE(r.value(QStringLiteral("result")).toBool(), true);

    // The same task runs again, as a resumed row does: the stale cancel must not stop it.
    QVERIFY(QFile::remove(upload ? m_smb->sharePath(remote) : local));
    r = call(method, args);
    QVERIFY2(r.value(QStringLiteral("result")).toBool(), qPrintable(QVariant(r).toString()));
    QCOMPARE(upload ? m_smb->readFile(remote) : readFile(local), content);
}

void TestDunmoraPlugin::serverStoppedMidTransfer()
{
    // Through a relay that holds the download once 9 MiB have come: the server is certain to go
    // away mid-way.
    testsupport::HoldingRelay relay(m_smb->port(), 9 * kMiB);
    QVERIFY(relay.start());
    QVERIFY(connectGood(relay.port()).value(QStringLiteral("result")).toBool());
    const qint64 size = 1024 * kMiB;
    QFile big(m_smb->sharePath(QStringLiteral("big/stop.bin")));
    QDir().mkpath(m_smb->sharePath(QStringLiteral("big")));
    QVERIFY(big.open(QIODevice::WriteOnly));
    QVERIFY(big.resize(size));
    big.close();
    // Put on the share before the server stops, so that both checks after the break ask for a file
    // that exists.
    QVERIFY(m_smb->putFile(QStringLiteral("after/ok.txt"), "ok"));

    const PendingReply download = send(QStringLiteral("startDownloadTask"),
                                       {{QStringLiteral("taskId"), QStringLiteral("s1")},
                                        {QStringLiteral("nasFilePath"), QStringLiteral("/big/stop.bin")},
                                        {QStringLiteral("path"), m_local.filePath(QStringLiteral("stop.bin"))},
                                        {QStringLiteral("offset"), 0},
                                        {QStringLiteral("size"), size}});
    QTRY_VERIFY_WITH_TIMEOUT(relay.isHolding(), 60000);
    QVERIFY(waitForProgress(QStringLiteral("s1")));
    // Stopped while the relay holds the data, so the download can't have finished before the
    // server is gone.
    m_smb->stop();
    // What smbd had sent before it went still reaches the plug-in, then the connection closes.
    relay.release();

    // Given more time than the other waits, since the plug-in first has to notice that the
    // connection is lost.
    QTRY_VERIFY_WITH_TIMEOUT(download->has_value(), 90000);
    QVariantMap r = (*download)->value.toMap();
    QCOMPARE(r.value(QStringLiteral("result")).toBool(), false);
    // Any non-zero code will do, because the test does not fix the form in which the loss shows
    // up.
    QVERIFY(r.value(QStringLiteral("error_code")).toInt() != 0);

    // The plug-in still answers while the server is away.
    r = call(QStringLiteral("checkFileExist"), {{QStringLiteral("nasFilePath"), QStringLiteral("/after/ok.txt")}});
    // A timeout in call() would also read as result == false. This check is what proves that the
    // plug-in really answered.
    QVERIFY(!r.contains(QStringLiteral("test_error")));
    QCOMPARE(r.value(QStringLiteral("result")).toBool(), false);

    QVERIFY2(m_smb->restart(), qPrintable(m_smb->errorString()));
    // Connects straight to smbd, so the tests do not depend on the relay, which ends with this
    // function.
    r = connectGood();
    QVERIFY2(r.value(QStringLiteral("result")).toBool(), qPrintable(QVariant(r).toString()));
    r = call(QStringLiteral("checkFileExist"), {{QStringLiteral("nasFilePath"), QStringLiteral("/after/ok.txt")}});
    // The same question that failed while the server was away now succeeds: one new connect is
    // enough to recover, without registering the plug-in again.
    QCOMPARE(r.value(QStringLiteral("exist")).toBool(), true);
}

// Runs with a QCoreApplication: the event loop that delivers replies and events is there, but no
// display is needed.
QTEST_GUILESS_MAIN(TestDunmoraPlugin)
#include "tst_dunmora_plugin.moc"
