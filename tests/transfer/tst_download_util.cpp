// Download folder and names, the network checks, and the cancel handles of transfers.

#include "tests/support/phone_scope.h"
#include "tests/support/test_login.h"

#include <download/downloader/download_path_util.h>
#include <download/internal/downloader/download_name_util.h>
#include <http/cancel_token.h>
#include <platform/app_paths.h>
#include <platform/connectivity.h>
#include <platform/platform_os.h>
#include <transfer_base/download_network_util.h>
#include <transfer_base/task_cancel_proxy.h>

#include <QCoroTask>
#include <QDir>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A loopback port nothing listens on.
quint16 closedPort()
{
    // Port 0 lets the system pick a free port. The number is read before the server object is
    // destroyed on return, and from then on nobody listens there.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

}  // namespace

// Most of what these cases test depends on process-wide state: the current platform, the scripted
// connectivity, the documents root, the cached download folder and an environment variable. A case
// that changes one of them must not let the next depend on it, so they use scope objects, reset
// calls or cleanup().
class TestDownloadUtil : public QObject
{
    Q_OBJECT
private slots:
    void cleanup();
    void localNames_data();
    void localNames();
    void longNamesStayWithinTheLimit_data();
    void longNamesStayWithinTheLimit();
    void downloadFolder();
    void fileNamesStayInTheFolder_data();
    void fileNamesStayInTheFolder();
    void networkStatus();
    void realConnection();
    void cancelProxies();

private:
    nastest::TestLogin m_login;
};

void TestDownloadUtil::cleanup()
{
    m_login.restart();
    // Done here and not at the end of realConnection(), because a failed check leaves that
    // function early and the probe list would stay set for the cases after it.
    qunsetenv("NAS_REAL_INTERNET_PROBES");
}

// The key goes in front of the last dot, so two downloads with the same display name get different
// files and the extension still works. A dot in first place does not start an extension: ".hidden"
// becomes ".hidden_k1". On Android the name is left without a key.
void TestDownloadUtil::localNames_data()
{
    QTest::addColumn<bool>("android");
    QTest::addColumn<QString>("display");
    QTest::addColumn<QString>("downloading");
    QTest::addColumn<QString>("downloaded");
    QTest::newRow("photo") << false << "photo.jpg"
                           << "photo_k1.jpg.nas.downloading"
                           << "photo_k1.jpg";
    QTest::newRow("two dots") << false << "archive.tar.gz"
                              << "archive.tar_k1.gz.nas.downloading"
                              << "archive.tar_k1.gz";
    QTest::newRow("no dot") << false << "README"
                            << "README_k1.nas.downloading"
                            << "README_k1";
    QTest::newRow("leading dot") << false << ".hidden"
                                 << ".hidden_k1.nas.downloading"
                                 << ".hidden_k1";
    QTest::newRow("empty") << false << ""
                           << "_k1.nas.downloading"
                           << "_k1";
    QTest::newRow("android") << true << "photo.jpg"
                             << "photo.jpg.nas.downloading"
                             << "photo.jpg";
}

void TestDownloadUtil::localNames()
{
    QFETCH(bool, android);
    QFETCH(QString, display);
    QFETCH(QString, downloading);
    QFETCH(QString, downloaded);
    // The scope object needs a name: a temporary would be destroyed at the end of this statement,
    // before the two names are built.
    const platform::Platform::Scope os(android ? platform::Platform::OS::Android : platform::Platform::OS::iOS);
    QCOMPARE(DownloadNameUtil::localDownloadingFileName(display, QStringLiteral("k1")), downloading);
    QCOMPARE(DownloadNameUtil::localDownloadedFileName(display, QStringLiteral("k1")), downloaded);
}

// The limit is 255 bytes of UTF-8 for the longer, unfinished name. The key has 36 characters and
// takes 37 bytes with its underscore; ".nas.downloading" takes 16. With a 4-byte extension that
// leaves 255 - 16 - 37 - 4 = 198 bytes for the rest of the name.
void TestDownloadUtil::longNamesStayWithinTheLimit_data()
{
    const QString key = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");
    QTest::addColumn<bool>("android");
    QTest::addColumn<QString>("display");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("extension");  // kept at the end of the finished name
    QTest::addColumn<bool>("shortened");
    // 80 Chinese characters are 240 bytes: the NAS takes the name, the key and suffix overflow.
    QTest::newRow("80 Chinese characters")
        << false << QString(80, QChar(0x6587)) + QStringLiteral(".mp4") << key << QStringLiteral(".mp4") << true;
    // An emoji takes 4 bytes in UTF-8 but two QChars, so cutting by QChar could leave half of one.
    // 49 of them fit into the 198 bytes, giving a name of 196 + 37 + 4 + 16 = 253 bytes.
    QTest::newRow("emoji are never split") << false << QString::fromUtf8("😀").repeated(70) + QStringLiteral(".jpg")
                                           << key << QStringLiteral(".jpg") << true;
    // An extension of 301 bytes cannot fit whatever is cut before it, so it is given up: the name
    // is cut as one piece and ends with the key.
    QTest::newRow("extension too long to keep")
        << false << QStringLiteral("a.") + QString(300, QLatin1Char('e')) << key << QString() << true;
    // 198 letters + 37 + 4 + 16 make exactly 255, which is still allowed. The next row has 199
    // letters, comes to 256 and must be shortened.
    QTest::newRow("just fits") << false << QString(255 - 16 - 37 - 4, QLatin1Char('n')) + QStringLiteral(".txt") << key
                               << QStringLiteral(".txt") << false;
    QTest::newRow("one byte over") << false << QString(255 - 16 - 37 - 4 + 1, QLatin1Char('n')) + QStringLiteral(".txt")
                                   << key << QStringLiteral(".txt") << true;
    // No key is added here, so 255 - 16 - 4 = 235 bytes are left for the name. That is room for 78
    // characters of 3 bytes, and the result has 254.
    QTest::newRow("android long name") << true << QString(90, QChar(0x6587)) + QStringLiteral(".mp4") << key
                                       << QStringLiteral(".mp4") << true;
}

// Takes the finished name apart into stem and tail instead of comparing it with a fixed text, so
// the checks state the rules that any shortened name has to keep.
void TestDownloadUtil::longNamesStayWithinTheLimit()
{
    QFETCH(bool, android);
    QFETCH(QString, display);
    QFETCH(QString, key);
    QFETCH(QString, extension);
    QFETCH(bool, shortened);
    const platform::Platform::Scope os(android ? platform::Platform::OS::Android : platform::Platform::OS::iOS);
    const QString downloading = DownloadNameUtil::localDownloadingFileName(display, key);
    const QString downloaded = DownloadNameUtil::localDownloadedFileName(display, key);
    QVERIFY2(downloading.toUtf8().size() <= 255, qPrintable(QString::number(downloading.toUtf8().size())));
    // The two names differ by the suffix alone, so the limit checked on the longer one holds for
    // both.
    QCOMPARE(downloading, downloaded + QStringLiteral(".nas.downloading"));
    QCOMPARE(DownloadNameUtil::isShortened(display, key), shortened);
    // Whole characters only, the key kept for uniqueness, the extension kept where it fits.
    QCOMPARE(QString::fromUtf8(downloaded.toUtf8()), downloaded);
    const QString tail = (android ? QString() : QLatin1Char('_') + key) + extension;
    QVERIFY2(downloaded.endsWith(tail), qPrintable(downloaded));
    const QString stem = downloaded.left(downloaded.size() - tail.size());
    QVERIFY(!stem.isEmpty());
    QVERIFY(display.startsWith(stem));
    if (!shortened)
        QCOMPARE(stem + extension, display);
    else
        QVERIFY(downloading.toUtf8().size() > 255 - 4);  // cut no more than a character needs
}

void TestDownloadUtil::downloadFolder()
{
    QTemporaryDir root;
    platform::AppPaths::setRoot(root.path());
    // The folder is cached after its first use. Without the reset, a path computed earlier would
    // hide the root set above.
    DownloadPathUtil::resetForTest();
    const QString folder = QCoro::waitFor(DownloadPathUtil::getDownloadDirPath());
    QCOMPARE(folder, platform::AppPaths::documentsDir() + QStringLiteral("/Download"));
    // Asking for the path does not create the folder; only createPathIfNeeded() does.
    QVERIFY(!QDir(folder).exists());
    QVERIFY(QCoro::waitFor(DownloadPathUtil::createPathIfNeeded()));
    QVERIFY(QDir(folder).exists());
    // A folder that already exists counts as success, so callers need not check first.
    QVERIFY(QCoro::waitFor(DownloadPathUtil::createPathIfNeeded()));
    // Computed once: moving the documents folder does not move downloads.
    platform::AppPaths::setRoot(root.path() + QStringLiteral("/other"));
    QCOMPARE(QCoro::waitFor(DownloadPathUtil::getDownloadDirPath()), folder);
    QCOMPARE(QCoro::waitFor(DownloadPathUtil::getDownloadFilePath(QStringLiteral("a.txt"))),
             folder + QStringLiteral("/a.txt"));
    // The temporary folder is deleted when this function returns, so neither the root nor the
    // cached path may go on pointing into it.
    platform::AppPaths::setRoot({});
    DownloadPathUtil::resetForTest();
}

// A name becomes a single path segment. Each slash, backslash or NUL turns into one underscore,
// and a name that is just "." or ".." is replaced as a whole. Dots inside a longer name stay,
// because without a separator they no longer lead out of the folder.
void TestDownloadUtil::fileNamesStayInTheFolder_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("safe");
    QTest::newRow("plain") << "a b%_.txt"
                           << "a b%_.txt";
    QTest::newRow("parent") << ".."
                            << "_";
    QTest::newRow("dot") << "."
                         << "_";
    QTest::newRow("slashes") << "../../etc/passwd"
                             << ".._.._etc_passwd";
    QTest::newRow("backslash") << "..\\x"
                               << ".._x";
    // Put together from parts because a plain C string literal would end at the NUL.
    QTest::newRow("nul") << QStringLiteral("a") + QChar(0) + QStringLiteral("b") << "a_b";
}

void TestDownloadUtil::fileNamesStayInTheFolder()
{
    QFETCH(QString, name);
    QFETCH(QString, safe);
    QCOMPARE(DownloadPathUtil::safeFileName(name), safe);
}

void TestDownloadUtil::networkStatus()
{
    const nastest::PhoneScope phone;
    auto &connectivity = platform::Connectivity::instance();
    QList<NetworkStatus> seen;
    // Held by pointer so that the listener's context can be destroyed in the middle of the test.
    auto context = std::make_unique<QObject>();
    DownloadNetworkUtil::listenNetworkStatus(context.get(), [&seen](NetworkStatus s) { seen << s; });
    connectivity.setScripted(platform::NetworkType::mobile);
    QCOMPARE(QCoro::waitFor(DownloadNetworkUtil::checkNetworkStatus()), NetworkStatus::WWAN);
    connectivity.setScripted(platform::NetworkType::none);
    QCOMPARE(QCoro::waitFor(DownloadNetworkUtil::checkNetworkStatus()), NetworkStatus::None);
    connectivity.setScripted(platform::NetworkType::wifi);
    QCOMPARE(QCoro::waitFor(DownloadNetworkUtil::checkNetworkStatus()), NetworkStatus::WiFi);
    // One entry for each change, in order. Starting to listen reports nothing by itself, and the
    // checks in between add no entries.
    QCOMPARE(seen, QList<NetworkStatus>({NetworkStatus::WWAN, NetworkStatus::None, NetworkStatus::WiFi}));
    // The listener ends with its context.
    context.reset();
    connectivity.setScripted(platform::NetworkType::mobile);
    QCOMPARE(seen.size(), 3);
    // Takes the scripted type away again, since the Connectivity instance is shared by the whole
    // process.
    connectivity.setScripted(std::nullopt);
}

void TestDownloadUtil::realConnection()
{
    const nastest::PhoneScope phone;
    // Wi-Fi without a route to the probes: the type says Wi-Fi, the real check says no.
    platform::Connectivity::instance().setScripted(platform::NetworkType::wifi);
    const QString closed = QStringLiteral("127.0.0.1:%1").arg(closedPort());
    // The probes are a comma-separated list of host and port. Both entries are the same closed
    // port, so none can answer.
    qputenv("NAS_REAL_INTERNET_PROBES", (closed + QLatin1Char(',') + closed).toUtf8());
    QCOMPARE(QCoro::waitFor(DownloadNetworkUtil::checkNetworkStatus()), NetworkStatus::WiFi);
    QVERIFY(!QCoro::waitFor(DownloadNetworkUtil::checkRealConnected()));

    // One probe answering is enough.
    QTcpServer resolver;
    // Listening is enough: the server never sends a byte, so an accepted connection already counts
    // as an answer.
    QVERIFY(resolver.listen(QHostAddress::LocalHost, 0));
    // The closed port stands first, so one refused probe must not settle the result. The list is
    // changed between two checks, which works only if it is not remembered from the first.
    qputenv("NAS_REAL_INTERNET_PROBES", (closed + QStringLiteral(",127.0.0.1:%1").arg(resolver.serverPort())).toUtf8());
    QVERIFY(QCoro::waitFor(DownloadNetworkUtil::checkRealConnected()));
}

// TaskCancelProxy gives a transfer one cancel handle, whichever kind of proxy is put inside. The
// two kinds differ in one point: the HTTP one hands the reason on to its token, the SMB one drops
// it.
void TestDownloadUtil::cancelProxies()
{
    TaskCancelProxy empty;
    empty.cancel(QStringLiteral("nothing to stop"));  // no inner proxy: nothing happens

    TaskCancelProxy smb;
    auto smbProxy = std::make_shared<SMBTaskProxy>();
    smb.proxy = smbProxy;
    smb.cancel();  // no callback yet: nothing happens
    QStringList reasons;
    smbProxy->cancelCallback = [&reasons](const QString &r) { reasons << r; };
    smb.cancel(QStringLiteral("user"));
    // Exactly one entry also shows that the cancel made before the callback was set is not kept
    // and delivered later.
    QCOMPARE(reasons, QStringList{QString()});  // the reason is not passed on

    CancelToken token;
    TaskCancelProxy http;
    http.proxy = std::make_shared<HttpTaskProxy>(&token);
    http.cancel(QStringLiteral("paused"));
    QVERIFY(token.isCancelled());
    QCOMPARE(token.reason(), QStringLiteral("paused"));
}

QTEST_GUILESS_MAIN(TestDownloadUtil)
#include "tst_download_util.moc"
