// The module's SMB client and SMB connection state, through the engine channel to the real
// dunmora plug-in and a real smbd.

#include "tests/support/event_barrier.h"
#include "tests/support/holding_relay.h"
#include "tests/support/samba_fixture.h"
#include "tests/support/test_login.h"

#include <core/internal/dunmora/dunmora.h>
#include <core/internal/smb/nas_smb_response.h>
#include <core/internal/smb/reachability_probe.h>
#include <core/internal/smb/smb_runtime_exception.h>
#include <core/smb/smb_connect_manager.h>
#include <core/smb/smb_state_listener.h>
#include <engine/engine.h>
#include <login/repository/auth_repository.h>
#include <platform/connectivity.h>
#include <plugins/dunmora/native/dunmora_plugin.h>

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

using testsupport::SambaFixture;

namespace {

// The 64-bit type carries through products such as 1024 * kMiB, so sizes and offsets built from it
// are computed as qint64, the type the transfer calls report their progress in.
constexpr qint64 kMiB = 1024 * 1024;

// The same size and seed give the same bytes again, so a failing transfer can be repeated with the
// same content. Varied bytes also let a piece written at the wrong offset show up when files are
// compared. The array may start uninitialized because the loop writes every index.
QByteArray randomBytes(qint64 size, quint32 seed)
{
    QByteArray data(size, Qt::Uninitialized);
    QRandomGenerator gen(seed);
    for (qint64 i = 0; i < size; ++i) data[i] = char(gen.generate() & 0xff);
    return data;
}

// An existing file is emptied first. A failed open and a short write both give false, so callers
// need only one check.
bool writeFile(const QString &path, const QByteArray &data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

// A file that can't be opened gives the same empty array as an empty file. Callers compare the
// result with content that isn't empty, so both cases fail the comparison.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Port 0 lets the system choose an unused port. The server is local, so it stops listening on
// return and a connection to the returned number then finds no listener.
quint16 closedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// An echo reply as the network would bring it: a request's bytes turned into a reply, then altered.
struct EchoReply
{
    int number = 0;
    // This default and the token below repeat the values echoReplies() gives its IcmpEchoBook.
    // Change them together, or replies meant to be accepted turn into foreign ones.
    quint16 id = 0x5a17;
    QByteArray token = QByteArrayLiteral("own-tokn");
    quint8 type = 0;         // echo reply
    int ipHeaderWords = -1;  // the IP header's length field; -1: no IP header in front
    int ipHeaderBytes = 0;   // what is put in front; 0: what the length field says, at least 20
    // Cuts the ICMP part from its end: 12 leaves the 8 header bytes and 4 bytes of the token, 0
    // leaves nothing.
    int length = IcmpEchoBook::kRequestSize;

    // Builds the ICMP message first: type at byte 0, identifier at 4 and 5, number at 6 and 7,
    // both high byte first, and the token from 8. Code and checksum stay zero even in the replies
    // expected to be accepted. Cutting to `length` comes last, so it can remove fields already
    // written.
    QByteArray bytes() const
    {
        QByteArray icmp(IcmpEchoBook::kRequestSize, '\0');
        icmp[0] = char(type);
        icmp[4] = char(id >> 8);
        icmp[5] = char(id);
        icmp[6] = char(number >> 8);
        icmp[7] = char(number);
        // Padding or cutting the token to exactly kTokenSize keeps the replacement from changing
        // the size of the message.
        icmp.replace(8, IcmpEchoBook::kTokenSize, token.leftJustified(IcmpEchoBook::kTokenSize, '\0', true));
        icmp = icmp.leftJustified(length, '\0', true);
        if (ipHeaderWords < 0)
            return icmp;
        // Normally the bytes put in front match the length field: 5 words give 20 bytes, 6 give
        // 24. Fields of 0 or 4 still get the 20 bytes of a minimal header, so only the field is
        // wrong. Setting ipHeaderBytes separates the two in the other direction.
        QByteArray ip(ipHeaderBytes > 0 ? ipHeaderBytes : qMax(20, ipHeaderWords * 4), '\0');
        // The high half of the first byte is IP version 4 and the low half the header length in
        // 32-bit words, so 5 words give 0x45.
        ip[0] = char(0x40 | (ipHeaderWords & 0x0f));
        return ip + icmp;
    }
};

// Runs the event loop until the task has finished and hands back its result, so a plain test
// function can call coroutines. Other events are delivered meanwhile: progress callbacks and state
// changes may run before this returns. The task is moved in and can't be awaited again.
template <typename T>
T wait(QCoro::Task<T> task)
{
    return QCoro::waitFor(std::move(task));
}

}  // namespace

// QFETCH and addColumn carry QList<EchoReply> through QVariant, which needs the element type
// declared. The macro specializes a Qt template and therefore stands outside the unnamed
// namespace.
Q_DECLARE_METATYPE(EchoReply)

class TestSmbConnection : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls this once before the first test function and cleanupTestCase() once after the
    // last, so the functions between share one server, one engine and one local directory.
    void initTestCase();
    void cleanupTestCase();

    void responseDecoding_data();
    void responseDecoding();
    void valueTexts();
    void progressEvents();
    void progressEventsOutOfRange_data();
    void progressEventsOutOfRange();
    // The functions run in the order declared here. This one puts dir/here.txt on the share, and
    // stateFollowsConnectivity() later asks for that file, so it has to stay ahead of it.
    void connectCredentials();
    void resumedUploadAndDownload();
    void cancelMidTransfer();
    void missingFile();
    void reachabilityProbe();
    void echoReplies_data();
    void echoReplies();
    void stateFollowsConnectivity();
    void unreachableHostIsNeverConnected();

private:
    SMBConnectConf conf(const QString &password) const;

    std::unique_ptr<SambaFixture> m_smb;
    std::unique_ptr<engine::Engine> m_engine;
    QTemporaryDir m_local;
    nastest::TestLogin m_login;
};

// Only the password varies between callers; host and user come from the fixture, so m_smb must
// exist. The fields are filled by position: host, user name, password, share.
SMBConnectConf TestSmbConnection::conf(const QString &password) const
{
    return SMBConnectConf{m_smb->host(), m_smb->userName(), password, QStringLiteral("share")};
}

// The server comes up first, then the engine. The plug-in is registered and the library path set
// before run(), so both are in place when the entry point starts. A failed QVERIFY2 here keeps Qt
// Test from running the test functions.
void TestSmbConnection::initTestCase()
{
    m_smb = std::make_unique<SambaFixture>();
    QVERIFY2(m_smb->start(), qPrintable(m_smb->errorString()));
    m_engine = std::make_unique<engine::Engine>();
    DunmoraPlugin::registerWith(m_engine->registrarFor(QStringLiteral("dunmora")));
    m_engine->setAppLibraryPath(QStringLiteral(NAS_TEST_ENTRY_LIB));
    QVERIFY2(m_engine->run(QStringLiteral("nasHttpTestEntry")), qPrintable(m_engine->errorString()));
    // Checks a few milliseconds apart; the time-outs stay generous.
    ReachabilityProbe::defaults().intervalMs = 20;
    // Starting on a mobile network makes the first switch to Wi-Fi in stateFollowsConnectivity() a
    // real change, and gives its new listener a network to report as connected.
    platform::Connectivity::instance().setScripted(platform::NetworkType::mobile);
}

// Takes things down in the reverse order of their use: logout while the engine still exists, then
// the engine, and the server last.
void TestSmbConnection::cleanupTestCase()
{
    m_login.logout();
    m_engine.reset();
    m_smb.reset();
}

// The rows fix three outcomes: success with data, a well-formed failure, and a malformed answer. A
// failure without a code is still well formed and simply has no error. Codes 4000 and 5000 both
// end up as `other`.
void TestSmbConnection::responseDecoding_data()
{
    QTest::addColumn<QVariantMap>("answer");
    QTest::addColumn<bool>("malformed");
    QTest::addColumn<bool>("success");
    QTest::addColumn<int>("error");  // -1: none
    QTest::addColumn<bool>("hasData");
    QTest::newRow("ok") << QVariantMap{{"result", true}, {"exist", true}} << false << true << -1 << true;
    QTest::newRow("4001 cancelled") << QVariantMap{{"result", false}, {"error_code", 4001}} << false << false
                                    << int(SmbResponseError::cancelled) << false;
    QTest::newRow("4002 no space") << QVariantMap{{"result", false}, {"error_code", 4002}} << false << false
                                   << int(SmbResponseError::noDiskSpace) << false;
    QTest::newRow("4003 not found") << QVariantMap{{"result", false}, {"error_code", 4003}} << false << false
                                    << int(SmbResponseError::remoteDirNotExist) << false;
    QTest::newRow("4000 other") << QVariantMap{{"result", false}, {"error_code", 4000}} << false << false
                                << int(SmbResponseError::other) << false;
    QTest::newRow("5000 other") << QVariantMap{{"result", false}, {"error_code", 5000}} << false << false
                                << int(SmbResponseError::other) << false;
    QTest::newRow("failed without code") << QVariantMap{{"result", false}} << false << false << -1 << false;
    // Numbers from JSON may arrive as doubles, so 4002.0 has to count as the integer code 4002.
    // The text "4001" further down is refused instead of being parsed.
    QTest::newRow("code as JSON number") << QVariantMap{{"result", false}, {"error_code", 4002.0}} << false << false
                                         << int(SmbResponseError::noDiskSpace) << false;
    QTest::newRow("result not boolean") << QVariantMap{{"result", 1}} << true << false << -1 << false;
    QTest::newRow("code not integer") << QVariantMap{{"result", false}, {"error_code", "4001"}} << true << false << -1
                                      << false;
}

// The problem text must be filled exactly when no response comes back, so the two checks are tied
// to the same column. A malformed row ends there because the later checks dereference the
// optional.
void TestSmbConnection::responseDecoding()
{
    QFETCH(QVariantMap, answer);
    QFETCH(bool, malformed);
    QFETCH(bool, success);
    QFETCH(int, error);
    QFETCH(bool, hasData);
    QString problem;
    const auto r = NasSmbResponse::fromAnswer(answer, &problem);
    QCOMPARE(!r.has_value(), malformed);
    QCOMPARE(problem.isEmpty(), !malformed);
    if (malformed)
        return;
    QCOMPARE(r->success, success);
    QCOMPARE(r->error ? int(*r->error) : -1, error);
    QCOMPARE(r->data.has_value(), hasData);
    // On success the data is the whole answer map, with the "result" key still in it.
    if (hasData)
        QCOMPARE(*r->data, answer);
    // No answer at all: a failure without error or data.
    const auto none = NasSmbResponse::fromAnswer(std::nullopt, &problem);
    // A missing answer isn't malformed: the optional holds a response, and that response is an
    // unsuccessful one.
    QVERIFY(none && !none->success && !none->error && !none->data);
}

void TestSmbConnection::valueTexts()
{
    const SMBConnectConf a{QStringLiteral("192.168.1.2"), QStringLiteral("u"), QStringLiteral("s3cret"),
                           QStringLiteral("share")};
    SMBConnectConf b = a;
    QVERIFY(a == b);
    // Changing a single field of a copy shows that the password takes part in the comparison,
    // although toString() masks it. toJson() is the form that keeps it in full.
    b.pwd = QStringLiteral("other");
    QVERIFY(a != b);  // only the password differs
    QVERIFY(!(a == SMBConnectConf{}));
    QCOMPARE(a.toString(), QStringLiteral("SMBConnectConf(host:192.168.1.2, username:u, pwd:***, sharename:share)"));
    QVERIFY(!a.toString().contains(QStringLiteral("s3cret")));
    QCOMPARE(a.toJson().value(QStringLiteral("pwd")).toString(), QStringLiteral("s3cret"));
    QCOMPARE(SMBRuntimeException{}.toString(), QStringLiteral("SMB Error: null"));
    QCOMPARE(toString(NetworkState::wifi_smb), QStringLiteral("NetworkState.wifi_smb"));
    QCOMPARE(toString(TaskCategory::upload), QStringLiteral("TaskCategory.upload"));
    const NasSmbResponse cancelled{false, SmbResponseError::cancelled, std::nullopt};
    QCOMPARE(cancelled.toString(),
             QStringLiteral("NasSmbResponse(success: false, error: SmbResponseError.cancelled, data: null)"));

    // Sign-in keeps the settings in the login state; logout forgets them with the rest.
    AuthRepository::instance().setSmbConnectConf(a);
    QCOMPARE(AuthRepository::instance().smbConnectConf(), a);
    // The repository instance is shared by the whole process, so the settings stored here must not
    // stay behind for the test functions that follow.
    AuthRepository::instance().clear();
    QVERIFY(!AuthRepository::instance().smbConnectConf());
}

void TestSmbConnection::progressEvents()
{
    QString problem;
    // Without "progress", or with one that is no object: no notification.
    QVERIFY(TaskProgressNotification::fromJson(QVariantMap{{"category", 0}, {"taskId", "t"}}, &problem).isEmpty());
    QVERIFY(TaskProgressNotification::fromJson(QVariantMap{{"category", 0}, {"taskId", "t"}, {"progress", 3}}, &problem)
                .isEmpty());
    // Has to be checked before the malformed call below, which fills the same string. It separates
    // an event that is passed over without complaint from one that is refused with a reason.
    QVERIFY(problem.isEmpty());
    // The JSON numbers are doubles, and 5e9 lies above the 32-bit limit of 4294967295, so the
    // exact result shows that byte counts are kept in 64 bits.
    const auto n = TaskProgressNotification::fromJson(
        QVariantMap{{"category", 1}, {"taskId", "t"}, {"progress", QVariantMap{{"bytes", 5e9}, {"total", 6e9}}}},
        &problem);
    QCOMPARE(n.bytes, 5000000000);
    QCOMPARE(*n.category, 1);
    QVERIFY(TaskProgressNotification::fromJson(
                QVariantMap{{"category", "x"}, {"taskId", "t"}, {"progress", QVariantMap{{"bytes", 1}, {"total", 2}}}},
                &problem)
                .isEmpty());
    QVERIFY(!problem.isEmpty());
}

void TestSmbConnection::progressEventsOutOfRange_data()
{
    // The event as the plug-in's JSON text arrives, decoded as the module decodes it.
    QTest::addColumn<QByteArray>("event");
    QTest::newRow("bytes past 64 bits") << QByteArray(
        R"({"category":0,"taskId":"t","progress":{"bytes":18446744073709551615,"total":1}})");
    QTest::newRow("bytes 1e30") << QByteArray(R"({"category":0,"taskId":"t","progress":{"bytes":1e30,"total":1}})");
    // 9223372036854775808 is one more than the largest qint64. As a double it is exact, while the
    // largest qint64 itself rounds up to it, so a range check done in doubles with "at most the
    // maximum" would let it through.
    QTest::newRow("total 2^63") << QByteArray(
        R"({"category":0,"taskId":"t","progress":{"bytes":1,"total":9223372036854775808}})");
    QTest::newRow("fraction") << QByteArray(R"({"category":0,"taskId":"t","progress":{"bytes":1.5,"total":2}})");
    QTest::newRow("negative bytes") << QByteArray(R"({"category":0,"taskId":"t","progress":{"bytes":-1,"total":2}})");
    QTest::newRow("negative total") << QByteArray(R"({"category":0,"taskId":"t","progress":{"bytes":1,"total":-2}})");
    // 4294967296 is 2^32, whose low 32 bits are all zero, so cutting it to an int would give
    // category 0.
    QTest::newRow("category past 32 bits")
        << QByteArray(R"({"category":4294967296,"taskId":"t","progress":{"bytes":1,"total":2}})");
    QTest::newRow("category past 64 bits")
        << QByteArray(R"({"category":1e20,"taskId":"t","progress":{"bytes":1,"total":2}})");
}

void TestSmbConnection::progressEventsOutOfRange()
{
    QFETCH(QByteArray, event);
    QString problem;
    const QVariantMap map = QJsonDocument::fromJson(event).object().toVariantMap();
    // Text that isn't valid JSON would decode to an empty map. Stopping here keeps a mistyped row
    // from being mistaken for a refused event.
    QVERIFY(!map.isEmpty());
    const TaskProgressNotification n = TaskProgressNotification::fromJson(map, &problem);
    // Refused, never cut or converted: a category cut to 0 would reach the download listeners.
    QVERIFY2(n.isEmpty(), qPrintable(QStringLiteral("category %1 bytes %2 total %3")
                                         .arg(QString::number(n.category.value_or(-1)), QString::number(n.bytes),
                                              QString::number(n.total))));
    // An event without progress also gives an empty notification, but leaves no problem text. This
    // check proves that the event was refused and not merely passed over.
    QVERIFY(!problem.isEmpty());
}

// The wrong password goes first, so the second connect also shows that a rejected login doesn't
// block a correct one for the same host and user. The file is placed through the fixture, which
// makes the existence test independent of uploading.
void TestSmbConnection::connectCredentials()
{
    SMBConnectManager wrong(Dunmora::instance(), conf(QStringLiteral("wrong-password")));
    QVERIFY(!wait(wrong.connect()));
    SMBConnectManager good(Dunmora::instance(), conf(m_smb->password()));
    QVERIFY(wait(good.connect()));
    QVERIFY(m_smb->putFile(QStringLiteral("dir/here.txt"), "x"));
    const SmbCallResult exists = wait(good.checkFileExistForPath(QStringLiteral("dir/here.txt")));
    QVERIFY2(exists.succeeded(), qPrintable(exists.channelError));
    QCOMPARE(exists.response->data->value(QStringLiteral("exist")).toBool(), true);
}

void TestSmbConnection::resumedUploadAndDownload()
{
    SMBConnectManager smb(Dunmora::instance(), conf(m_smb->password()));
    QVERIFY(wait(smb.connect()));
    // 3 MiB and 123 bytes are 3145851 bytes. With the split at 2097152, the second upload piece is
    // 1048699 bytes, so it doesn't end on a round block size.
    const QByteArray content = randomBytes(3 * kMiB + 123, 7);
    const QString source = m_local.filePath(QStringLiteral("up.bin"));
    QVERIFY(writeFile(source, content));
    // The folder is made directly on the server's disk, so the upload finds its parent directory
    // already there.
    QDir().mkpath(m_smb->sharePath(QStringLiteral("up")));

    // Two pieces, the second resuming at its offset; progress only in the upload category.
    const qint64 first = 2 * kMiB;
    QList<qint64> progress;
    auto onProgress = [&progress](qint64 bytes, qint64) { progress << bytes; };
    SmbCallResult r = wait(smb.startUploadTaskForPath(QStringLiteral("same-id"), QStringLiteral("/up/f.bin.crash"),
                                                      source, 0, first, onProgress));
    QVERIFY2(r.succeeded(), qPrintable(r.response ? r.response->toString() : r.channelError));
    r = wait(smb.startUploadTaskForPath(QStringLiteral("same-id"), QStringLiteral("/up/f.bin.crash"), source, first,
                                        content.size() - first, onProgress));
    QVERIFY(r.succeeded());
    QCOMPARE(m_smb->readFile(QStringLiteral("up/f.bin.crash")), content);
    QTRY_VERIFY(!progress.isEmpty());
    // Category 0 is download and 1 is upload. The same id is used for both directions on purpose:
    // an upload must not show up among the download listeners.
    QVERIFY(!Dunmora::instance().hasListener(0, QStringLiteral("same-id")));

    r = wait(smb.changeFileName(QStringLiteral("/up/f.bin.crash"), QStringLiteral("/up/f.bin")));
    QVERIFY(r.succeeded());

    // A download resuming after the bytes already on disk.
    const QString target = m_local.filePath(QStringLiteral("down.bin"));
    // The target already holds 2097157 correct bytes, five more than the first upload piece, so
    // the resume offset differs from the upload's. The remaining 1048694 bytes are requested, and
    // comparing the whole file catches both a gap and an overwritten start.
    QVERIFY(writeFile(target, content.left(first + 5)));
    QList<qint64> downloadProgress;
    r = wait(smb.startDownloadTask(QStringLiteral("same-id"), QStringLiteral("/up/f.bin"), target, first + 5,
                                   content.size() - first - 5,
                                   [&downloadProgress](qint64 bytes, qint64) { downloadProgress << bytes; }));
    QVERIFY2(r.succeeded(), qPrintable(r.response ? r.response->toString() : r.channelError));
    QCOMPARE(readFile(target), content);
    // Progress travels apart from the call's answer and may arrive after it, so the check keeps
    // the event loop running until something has come.
    QTRY_VERIFY(!downloadProgress.isEmpty());
    // Listeners leave once a transfer reports all its bytes.
    QTRY_VERIFY(!Dunmora::instance().hasListener(0, QStringLiteral("same-id")));
    QTRY_VERIFY(!Dunmora::instance().hasListener(1, QStringLiteral("same-id")));
}

void TestSmbConnection::cancelMidTransfer()
{
    // Through a relay that holds the download once 9 MiB have come: the cancel is certain to meet
    // the transfer mid-way.
    testsupport::HoldingRelay relay(m_smb->port(), 9 * kMiB);
    QVERIFY(relay.start());
    SMBConnectConf relayed = conf(m_smb->password());
    // The host text may carry a port and a share path. Here it sends the connection through the
    // relay instead of directly to the server.
    relayed.host = QStringLiteral("127.0.0.1:%1/share").arg(relay.port());
    SMBConnectManager smb(Dunmora::instance(), relayed);
    QVERIFY(wait(smb.connect()));
    // A sparse 1 GiB file costs no disk on the share.
    const qint64 size = 1024 * kMiB;
    QDir().mkpath(m_smb->sharePath(QStringLiteral("big")));
    QFile big(m_smb->sharePath(QStringLiteral("big/cancel.bin")));
    QVERIFY(big.open(QIODevice::WriteOnly) && big.resize(size));
    big.close();
    const QString target = m_local.filePath(QStringLiteral("cancel.bin"));

    bool sawProgress = false;
    // The task is kept and not awaited yet, because the cancel has to be sent while it runs. It is
    // awaited before the function ends, since its callback refers to the local sawProgress.
    auto download = smb.startDownloadTask(QStringLiteral("c1"), QStringLiteral("/big/cancel.bin"), target, 0, size,
                                          [&sawProgress](qint64, qint64) { sawProgress = true; });
    // Both conditions are needed before cancelling: the relay has stopped the data after 9 MiB of
    // the 1024 MiB, and the progress callback has been reached.
    QTRY_VERIFY_WITH_TIMEOUT(relay.isHolding(), 60000);
    QTRY_VERIFY_WITH_TIMEOUT(sawProgress, 60000);
    const SmbCallResult cancel = wait(smb.cancelTask(TaskCategory::download, QStringLiteral("c1")));
    QVERIFY(cancel.succeeded());
    QVERIFY(!Dunmora::instance().hasListener(0, QStringLiteral("c1")));
    // The relay must let go before the download is awaited; while it holds, no further data
    // reaches a transfer still waiting for some.
    relay.release();
    const SmbCallResult r = wait(std::move(download));
    // isOk() tells that an answer came back, even one reporting failure; succeeded() is the check
    // used where the operation itself has to work. The order also matters because the next checks
    // dereference the response.
    QVERIFY(r.isOk());
    QVERIFY(!r.response->success);
    QVERIFY(r.response->error == SmbResponseError::cancelled);
    QVERIFY(QFileInfo(target).size() < size);
}

// Three kinds of absence give three different results: a remote file to download is
// remoteDirNotExist, an existence test fails without data, and a local upload source is `other`.
void TestSmbConnection::missingFile()
{
    SMBConnectManager smb(Dunmora::instance(), conf(m_smb->password()));
    QVERIFY(wait(smb.connect()));
    const SmbCallResult r = wait(smb.startDownloadTask(QStringLiteral("m1"), QStringLiteral("/nowhere/none.bin"),
                                                       m_local.filePath(QStringLiteral("none.bin")), 0, 10, {}));
    QVERIFY(r.isOk());
    QVERIFY(!r.response->success);
    QVERIFY(r.response->error == SmbResponseError::remoteDirNotExist);
    // A missing file is a failed existence test without data.
    const SmbCallResult exists = wait(smb.checkFileExistForPath(QStringLiteral("nowhere/none.bin")));
    QVERIFY(exists.isOk());
    QVERIFY(!exists.response->success);
    QVERIFY(!exists.response->data);
    // A missing local source of an upload is the plug-in's 5000: other.
    const SmbCallResult up = wait(smb.startUploadTaskForPath(QStringLiteral("m2"), QStringLiteral("/up/x"),
                                                             m_local.filePath(QStringLiteral("absent")), 0, 1, {}));
    QVERIFY(up.response->error == SmbResponseError::other);
}

void TestSmbConnection::reachabilityProbe()
{
    ReachabilityProbe::Settings fast;
    fast.intervalMs = 10;
    // Gives the outcome as text so that a probe that never reports isn't confused with one that
    // reports false, and so that a failed comparison prints which it was. More than one finished
    // signal also counts as failed.
    auto outcome = [&](const QString &host, ReachabilityProbe::Mode mode, QString *method = nullptr) {
        ReachabilityProbe::Settings s = fast;
        s.mode = mode;
        ReachabilityProbe probe(host, s);
        QSignalSpy finished(&probe, &ReachabilityProbe::finished);
        probe.start();
        // QSignalSpy::wait() notices only signals that arrive while it waits. The probe therefore
        // has to report from the event loop and not from inside start(); the same goes for
        // cancel() further down.
        if (!finished.wait(20000))
            return QStringLiteral("no answer");
        if (method)
            *method = probe.method();
        return finished.count() == 1 && finished.first().first().toBool() ? QStringLiteral("passed")
                                                                          : QStringLiteral("failed");
    };
    QCOMPARE(outcome(m_smb->host(), ReachabilityProbe::Mode::Tcp), QStringLiteral("passed"));
    QCOMPARE(outcome(QStringLiteral("127.0.0.1:%1/share").arg(closedPort()), ReachabilityProbe::Mode::Tcp),
             QStringLiteral("failed"));
    QCOMPARE(outcome(QStringLiteral("not-an-address"), ReachabilityProbe::Mode::Auto), QStringLiteral("failed"));
    // Ping where this user may send it (root, or a ping group), else the SMB port: either reaches
    // the running smbd.
    QString method;
    const QString automatic = outcome(m_smb->host(), ReachabilityProbe::Mode::Auto, &method);
    QCOMPARE(automatic, QStringLiteral("passed"));
    // Which check was used depends on the rights of the user running the test, so it is logged and
    // not compared.
    qInfo() << "loopback check used" << method;

    // Cancelled: finished once, with false.
    ReachabilityProbe probe(m_smb->host(), fast);
    QSignalSpy finished(&probe, &ReachabilityProbe::finished);
    probe.start();
    probe.cancel();
    QVERIFY(finished.wait(5000));
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.first().first().toBool(), false);
    // A probe of the same host started after it: once it has ended, the cancelled one's attempts
    // would have ended too.
    ReachabilityProbe later(m_smb->host(), fast);
    QSignalSpy laterFinished(&later, &ReachabilityProbe::finished);
    later.start();
    QVERIFY(laterFinished.wait(20000));
    testsupport::settleEvents();
    QCOMPARE(finished.count(), 1);

    // A wait for the outcome ends when the probe is destroyed first (as a replaced probe is).
    auto *dying = new ReachabilityProbe(QStringLiteral("127.0.0.1:%1").arg(closedPort()), fast);
    // The outer optional tells whether the wait has ended, the inner one whether there was an
    // outcome. A destroyed probe must give an empty inner value, which is different from false,
    // the result of a failed or cancelled check.
    std::optional<std::optional<bool>> waited;
    auto running2 = dying->outcome().then([&waited](std::optional<bool> outcome) { waited = outcome; });
    dying->start();
    // Deleted right after the start, before the event loop gets to run again, so the waiting
    // continuation has to be released by the destruction itself.
    delete dying;
    QTRY_VERIFY(waited.has_value());
    QCOMPARE(*waited, std::optional<bool>());
}

void TestSmbConnection::echoReplies_data()
{
    // Three requests may go out; two have. Each row's replies arrive in turn; -1 is "not an answer".
    QTest::addColumn<QList<EchoReply>>("replies");
    QTest::addColumn<bool>("rawSocket");
    QTest::addColumn<QList<int>>("accepted");
    auto reply = [](int number) { return EchoReply{.number = number}; };
    auto raw = [](EchoReply r, int words = 5) {
        r.ipHeaderWords = words;
        return r;
    };
    QTest::newRow("both sent, in any order") << QList{reply(1), reply(0)} << false << QList{1, 0};
    QTest::newRow("behind an IP header") << QList{raw(reply(0)), raw(reply(1), 6)} << true << QList{0, 1};
    // Each number counts once: the second reply to 0 and the second to 1 are refused.
    QTest::newRow("repeated") << QList{reply(0), reply(0), reply(1), reply(1)} << false << QList{0, -1, 1, -1};
    // Number 2 is within the book's three requests, but only 0 and 1 have been sent when the
    // replies arrive.
    QTest::newRow("number not sent yet") << QList{reply(2)} << false << QList{-1};
    // 3 is the first number past the count. 256 has a zero low byte and would pass for request 0
    // if only eight bits were compared.
    QTest::newRow("numbers past the count")
        << QList{reply(3), reply(255), reply(256), reply(0xffff)} << false << QList{-1, -1, -1, -1};
    EchoReply foreignId = raw(reply(0));
    foreignId.id = 0x5a18;
    QTest::newRow("foreign identifier, raw socket") << QList{foreignId} << true << QList{-1};
    // A ping socket sets the identifier itself and hands this socket only its own replies.
    foreignId.ipHeaderWords = -1;
    QTest::newRow("any identifier, ping socket") << QList{foreignId} << false << QList{0};
    EchoReply foreignToken = reply(0);
    foreignToken.token = QByteArrayLiteral("nasprobe");
    // The proper reply with the same number follows the foreign one and is still accepted, so a
    // refused reply must not use up its number.
    QTest::newRow("foreign token") << QList{foreignToken, reply(0)} << false << QList{-1, 0};
    EchoReply request = reply(0);
    // Type 8 is an ICMP echo request; everything else in the message matches, so the type alone
    // has to lead to the refusal.
    request.type = 8;
    QTest::newRow("an echo request, not a reply") << QList{request} << false << QList{-1};
    EchoReply shortReply = reply(0);
    shortReply.length = 12;
    QTest::newRow("token cut short") << QList{shortReply, raw(shortReply)} << true << QList{-1, -1};
    EchoReply bare = reply(0);
    bare.length = 0;
    QTest::newRow("IP header alone") << QList{raw(bare)} << true << QList{-1};
    // The field claims 15 words, or 60 bytes, but 20 are put in front of a 16-byte message.
    // Following the field would read beyond the 36 bytes received.
    EchoReply past = raw(reply(0), 15);
    past.ipHeaderBytes = 20;
    QTest::newRow("IP header length past the datagram") << QList{past} << true << QList{-1};
    // A header has at least 5 words. A field of 4 would place the ICMP message at byte 16, inside
    // the 20 bytes actually there.
    QTest::newRow("IP header length below its least")
        << QList{raw(reply(0), 0), raw(reply(0), 4)} << true << QList{-1, -1};
    QTest::newRow("IP header expected, none there") << QList{reply(0)} << true << QList{-1};
}

void TestSmbConnection::echoReplies()
{
    QFETCH(QList<EchoReply>, replies);
    QFETCH(bool, rawSocket);
    QFETCH(QList<int>, accepted);
    // The book is set up for three requests, and two are taken before any reply is handed in. That
    // leaves number 2 valid but unsent, which the rows rely on.
    IcmpEchoBook book(3, 0x5a17, QByteArrayLiteral("own-tokn"), rawSocket);
    const QByteArray first = book.nextRequest();
    QCOMPARE(first.size(), IcmpEchoBook::kRequestSize);
    QCOMPARE(first.mid(8), QByteArrayLiteral("own-tokn"));
    QVERIFY(!book.nextRequest().isEmpty());
    QCOMPARE(book.sent(), 2);
    QList<int> got;
    for (const EchoReply &r : replies) got << book.takeReply(r.bytes(), rawSocket).value_or(-1);
    QCOMPARE(got, accepted);
    // The last request goes out and the book has no more.
    QVERIFY(!book.nextRequest().isEmpty());
    // An empty array is how the book says it has run out, and asking again doesn't raise the sent
    // count.
    QVERIFY(book.nextRequest().isEmpty());
    QCOMPARE(book.sent(), 3);
}

void TestSmbConnection::stateFollowsConnectivity()
{
    auto &connectivity = platform::Connectivity::instance();
    SMBStateListener state;
    QList<bool> announced;
    QObject context;
    state.connectChanged.listen(&context, [&announced](const bool &c) { announced << c; });
    QVERIFY2(announced.isEmpty(), "nothing is replayed before the first announcement");
    QVERIFY(state.networkConnected());

    // Wi-Fi before any settings: only recorded.
    connectivity.setScripted(platform::NetworkType::wifi);
    QVERIFY(state.networkState() == NetworkState::wifi);
    QVERIFY(!state.connectManager());

    // The check, the connect and the announcement are all done when this task ends, so the results
    // are compared at once. After a plain network change they come later, and the test has to poll
    // for them.
    wait(state.setConnectConf(conf(m_smb->password())));
    QVERIFY(state.isConnected());
    QCOMPARE(announced, QList<bool>({true}));
    QVERIFY(state.networkState() == NetworkState::wifi_smb);
    // The same settings again: no disconnect, no check, no announcement.
    wait(state.setConnectConf(conf(m_smb->password())));
    QCOMPARE(announced, QList<bool>({true}));
    // Settings without a share are ignored.
    wait(state.setConnectConf(SMBConnectConf{m_smb->host(), QStringLiteral("u"), QStringLiteral("p"), std::nullopt}));
    // The earlier complete settings stay in force, so an incomplete set neither replaces nor
    // clears them.
    QCOMPARE(state.connectConf(), conf(m_smb->password()));

    connectivity.setScripted(platform::NetworkType::mobile);
    // Leaving Wi-Fi is announced within setScripted() itself, without waiting for events. Going on
    // from mobile to no network adds no second false.
    QCOMPARE(announced, QList<bool>({true, false}));
    QVERIFY(state.networkState() == NetworkState::mobile);
    connectivity.setScripted(platform::NetworkType::none);
    QCOMPARE(announced, QList<bool>({true, false}));
    QVERIFY(!state.networkConnected());

    connectivity.setScripted(platform::NetworkType::wifi);
    // Coming back to Wi-Fi reconnects with the remembered settings, with no new call to
    // setConnectConf().
    QTRY_COMPARE_WITH_TIMEOUT(announced, QList<bool>({true, false, true}), 20000);
    QVERIFY(state.isConnected());
    // The connection is real: the plug-in answers for the share.
    QVERIFY(wait(state.connectManager()->checkFileExistForPath(QStringLiteral("dir/here.txt"))).succeeded());

    // A late listener gets the current state at once.
    bool late = false;
    state.connectChanged.listen(&context, [&late](const bool &c) { late = c; });
    QVERIFY(late);

    // Logout disconnects and forgets the settings; a later Wi-Fi change checks nothing.
    wait(state.logout());
    QCOMPARE(announced, QList<bool>({true, false, true, false}));
    QVERIFY(!state.connectConf());
    // Logging out takes away only the SMB part of the state: wifi_smb falls back to wifi, as the
    // network itself hasn't changed.
    QVERIFY(state.networkState() == NetworkState::wifi);
    connectivity.setScripted(platform::NetworkType::mobile);
    connectivity.setScripted(platform::NetworkType::wifi);
    // A check, had one started, runs to its end before the state is read.
    testsupport::settleEvents();
    // Relies on the listener's probes being its child objects. With none present the condition
    // below holds at once; otherwise each must have finished before the announcements are
    // compared.
    const QList<ReachabilityProbe *> probes = state.findChildren<ReachabilityProbe *>();
    QTRY_VERIFY_WITH_TIMEOUT(
        std::all_of(probes.cbegin(), probes.cend(), [](const ReachabilityProbe *p) { return p->isFinished(); }), 20000);
    testsupport::settleEvents();
    QCOMPARE(announced, QList<bool>({true, false, true, false}));
    QVERIFY(!state.isConnected());
}

void TestSmbConnection::unreachableHostIsNeverConnected()
{
    SMBStateListener state;
    ReachabilityProbe::defaults().mode = ReachabilityProbe::Mode::Tcp;
    QList<bool> announced;
    QObject context;
    state.connectChanged.listen(&context, [&announced](const bool &c) { announced << c; });
    // Drops whatever listening itself may have delivered, so the list holds only what the steps
    // below cause.
    announced.clear();

    // Nothing answers at the named address: the credentials are not sent anywhere.
    const SMBConnectConf silent{QStringLiteral("127.0.0.1:%1/share").arg(closedPort()), m_smb->userName(),
                                m_smb->password(), QStringLiteral("share")};
    wait(state.setConnectConf(silent));
    QVERIFY(!state.isConnected());
    QVERIFY(announced.isEmpty());

    // Reachable host, wrong password: the check passes, the connect fails, nothing is announced.
    wait(state.setConnectConf(conf(QStringLiteral("wrong"))));
    QVERIFY(!state.isConnected());
    QVERIFY(announced.isEmpty());

    // A Wi-Fi change still runs the check and, connect failing, announces false.
    platform::Connectivity::instance().setScripted(platform::NetworkType::mobile);
    platform::Connectivity::instance().setScripted(platform::NetworkType::wifi);
    // The switch to mobile comes first so that Wi-Fi is a change again. The list must hold exactly
    // one false, which covers both steps: leaving Wi-Fi without a connection announces nothing.
    QTRY_COMPARE_WITH_TIMEOUT(announced, QList<bool>({false}), 20000);
    wait(state.logout());
    // The defaults are shared by the whole process, so the mode set at the start is put back.
    ReachabilityProbe::defaults().mode = ReachabilityProbe::Mode::Auto;
}

// Provides a QCoreApplication without a GUI, whose event loop the sockets, signals and awaited
// tasks need. The moc file is included below because the Q_OBJECT class is defined in this source
// file.
QTEST_GUILESS_MAIN(TestSmbConnection)
#include "tst_smb_connection.moc"
