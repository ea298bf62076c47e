// Opening files: a tapped NAS entry of a list by its type, and local files by theirs, through the
// module's route table in a phone-sized window, the host's channel and the video proxy's channel.

#include "nas_fixture.h"
#include "tests/support/test_session.h"
#include "tests/route/route_fixture.h"

#include <transfer_base/db/transfer_databases.h>
#include <transfer_base/db/file_transfer_database.h>
#include <core/logger/log.h>
#include <download/download_data_source.h>
#include <protocol/entity/nas_file_list.h>
#include <protocol/entity/nas_smb_access.h>
#include <list_kit/file_transfers.h>
#include <protocol/http/file_http_client.h>
#include <viewer/internal/error/file_item_build_error_page.h>
#include <list_kit/navigation.h>
#include <bridge/internal/const/nas_const.h>
#include "tests/support/log_text.h"
#include "tests/support/event_barrier.h"

#include <QZVideoTransformer/qz_video_transformer.h>
#include <engine/engine.h>
#include <engine/method_channel.h>
#include <platform/connectivity.h>
#include <platform/permission/permission_service.h>
#include <plugins/vistrel/native/vistrel_plugin.h>

#include <QDeadlineTimer>
#include <QImage>
#include <QLabel>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

namespace {
// Folder and name stay separate fields: "/docs" plus "a.xyz" stands for "/docs/a.xyz", which is
// how errorPage() expects the full path to be joined. The size is a fixed filler that no case
// compares with the bytes it stores.
NasFile entry(const QString &folder, const QString &name)
{
    NasFile f;
    f.path = folder;
    f.name = name;
    f.isFile = true;
    f.size = 10;
    return f;
}

// Wraps each file as a list row with its flag false. The order is kept, because the gallery and
// audio indexes that tapByType() expects follow from the order of the list.
QList<SelectItem<NasFile>> listOf(const QList<NasFile> &files)
{
    QList<SelectItem<NasFile>> out;
    for (const NasFile &f : files) out << SelectItem<NasFile>{false, f};
    return out;
}

QString proxyAddressOf(const QString &source)
{
    return QStringLiteral("http://localhost:8899/video?url=") + QString::fromLatin1(QUrl::toPercentEncoding(source));
}

using testsupport::allLogText;

// Settings for the cases that install SMB access. video() expects the share name as the first
// folder of the SMB path and checks that the password part of such an address is absent from the
// log.
const NasSmbSettings kSmb{QStringLiteral("127.0.0.1"), QStringLiteral("13800000000"), QStringLiteral("pw"),
                          QStringLiteral("nas_share")};
}  // namespace

// Taps list entries or opens local files, then checks the three places an opening can end: the
// navigator's current route, the calls recorded on the two channels, and the last toast. The
// engine and its channels live for the whole run, while the NAS and route fixtures are rebuilt for
// each case and each data row. Qt Test runs the private slots in the order they are declared and
// feeds a slot from the one with the same name plus "_data".
class TestOpenFile : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void tapByType_data();
    void tapByType();
    void galleryResultReloads();
    void suspendedAccountOpensNothing();
    void video_data();
    void video();
    void videoOfflineOrUnlisted();
    void videoWhileTheProxyCannotListen_data();
    void videoWhileTheProxyCannotListen();
    void localFiles_data();
    void localFiles();
    void errorPage();
    void documentsOutsideTheOperatorAppOnAndroid();

private:
    // These helpers are not slots, so Qt Test does not run them as cases.
    void waitForHostCall(const QString &method);
    int storedRows();

    // Declared before the channels, which are built on its messenger: members are destroyed in
    // reverse order, so the channels go first.
    std::unique_ptr<engine::Engine> m_engine;
    std::unique_ptr<engine::MethodChannel> m_vistrel;
    std::unique_ptr<engine::MethodChannel> m_host;
    std::unique_ptr<NasFixture> m_nas;
    std::unique_ptr<RouteFixture> m_routes;
    QStringList m_handedToProxy;
    QList<QPair<QString, QVariantMap>> m_hostCalls;
    // Read when a call arrives, so a case sets it before the tap that leads to the call.
    int m_hostCode = 200;
    // The signed-in user's records, which an opened file's row goes to.
    std::shared_ptr<TransferDatabases> m_records = std::make_shared<TransferDatabases>();
    // The signed-in user's session, for a case whose page the route table makes with that
    // session's records.
    std::unique_ptr<nastest::TestSession> m_session;
};

// Starts the engine once for all cases. A failed check here makes Qt Test skip the test functions,
// so they can rely on the engine running.
void TestOpenFile::initTestCase()
{
    m_engine = std::make_unique<engine::Engine>();
    m_engine->setAppLibraryPath(QStringLiteral(NAS_TEST_ENTRY_LIB));
    QVERIFY2(m_engine->run(QStringLiteral("nasHttpTestEntry")), qPrintable(m_engine->errorString()));
    // Both channels are opened from the native side, so the test itself takes the role of the
    // video proxy and of the host app and can record what they are asked.
    m_vistrel = std::make_unique<engine::MethodChannel>(
        m_engine->messenger(), QStringLiteral("im.torvik.nas.sdk/vistrel"), engine::Side::Native);
    m_host =
        std::make_unique<engine::MethodChannel>(m_engine->messenger(), NasConst::invokerChannel, engine::Side::Native);
    FileHttpClient::installSizeMd5Source();
}

// Runs before each data row as well, so no row sees the calls, host code or toast of the one
// before.
void TestOpenFile::init()
{
    m_nas = std::make_unique<NasFixture>();
    // Must follow the making of the NAS fixture, whose transfer server supplies the address. The
    // source check for videos without SMB compares against the same base address.
    AuthRepository::instance().setTransferServerUrl(m_nas->op.transfer().baseUrl().toString());
    m_routes = std::make_unique<RouteFixture>();
    m_handedToProxy.clear();
    m_hostCalls.clear();
    m_hostCode = 200;
    // Set again for each case, because videoWhileTheProxyCannotListen() registers a real proxy
    // plugin on the same messenger.
    m_vistrel->setMethodCallHandler([this](engine::MethodCall call, engine::Reply reply) {
        const QString source = call.arguments.toMap().value(QStringLiteral("sourceURL")).toString();
        m_handedToProxy << source;
        reply(engine::MethodResult::success(proxyAddressOf(source)));
    });
    // The channel call itself succeeds in each case. A refusal is carried inside the answer, as a
    // code other than 200 with a message, so the caller has to look at the code.
    m_host->setMethodCallHandler([this](engine::MethodCall call, engine::Reply reply) {
        m_hostCalls << qMakePair(call.method, call.arguments.toMap());
        const QVariantMap answer{
            {QStringLiteral("code"), m_hostCode},
            {QStringLiteral("message"), m_hostCode == 200 ? QStringLiteral("ok") : QStringLiteral("没有播放器")}};
        reply(engine::MethodResult::success(answer));
    });
    platform::Connectivity::instance().setScripted(platform::NetworkType::wifi);
    platform::PermissionService::instance().reset();
    // A marker toast. A case that later still finds "before" as the last message knows that no
    // toast was shown since.
    CommonToast::show(QStringLiteral("before"));
}

// Takes things down from the top: first the routes with their pages, then the session whose
// records a page may use, then the SMB callbacks and the database. The NAS fixture comes last
// because it resets the process-wide state.
void TestOpenFile::cleanup()
{
    m_routes.reset();
    m_session.reset();
    NasSmbAccess::install({}, {});
    FileTransferDatabase::closeDatabase();
    m_nas.reset();  // resets the process state
}

// Counts the running, failed and finished downloads together, so a row is found whatever state it
// is in. Gives -1 when the list cannot be loaded, which matches no expected count.
int TestOpenFile::storedRows()
{
    // Uses the records of the session if the case made one, since the page then writes there, and
    // otherwise the fixture's own m_records.
    std::weak_ptr<TransferDatabases> records = m_records;
    if (m_session)
        records = m_session->records();
    // A new data source on each call, so the count comes from loading the list again and not from
    // what a page holds.
    DownloadStorageDataSource list(&AuthRepository::instance().current(), records);
    if (!await(list.initialize()))
        return -1;
    return int(list.downloadingList().size() + list.downloadFailedList().size() + list.downloadSuccessList().size());
}

// Keeps the event loop running until a call of this method has been recorded, and names the method
// on a timeout. Calls recorded earlier count too, so a caller that waits for a second one must
// clear m_hostCalls first.
void TestOpenFile::waitForHostCall(const QString &method)
{
    QTRY_VERIFY2(
        std::any_of(m_hostCalls.cbegin(), m_hostCalls.cend(), [&](const auto &c) { return c.first == method; }),
        qPrintable(method));
}

void TestOpenFile::tapByType_data()
{
    QTest::addColumn<QString>("tapped");
    QTest::addColumn<QString>("route");
    QTest::addColumn<int>("index");  // among the entries of the same kind; -1: the file itself is the argument
    QTest::addColumn<int>("count");
    // The list: a.jpg, song.mp3, b.png, notes.pdf, c.gif, tune.flac, data.bin, folder-less "noext"
    QTest::newRow("photo: index among photos") << "b.png"
                                               << "/preview/photo/gallery" << 1 << 3;
    // The index counts photos only: c.gif is fifth in the full list, but after a.jpg and b.png it
    // has index 2 of 3.
    QTest::newRow("gif is a photo") << "c.gif"
                                    << "/preview/photo/gallery" << 2 << 3;
    QTest::newRow("audio: index among audio") << "tune.flac"
                                              << "/play/audio/online" << 1 << 2;
    QTest::newRow("document") << "notes.pdf"
                              << "/preview/doc/online" << -1 << 0;
    QTest::newRow("unknown type") << "data.bin"
                                  << "/file/ietm/error" << -1 << 0;
    QTest::newRow("no suffix") << "noext"
                               << "/file/ietm/error" << -1 << 0;
}

// Taps one file of a mixed list and checks the page that opens and the argument it gets. Photos
// and audio get a NasFileList cut down to their own kind; the others get the bare file.
void TestOpenFile::tapByType()
{
    QFETCH(QString, tapped);
    QFETCH(QString, route);
    QFETCH(int, index);
    QFETCH(int, count);
    QList<NasFile> files;
    for (const char *name : {"a.jpg", "song.mp3", "b.png", "notes.pdf", "c.gif", "tune.flac", "data.bin", "noext"})
        files << entry(QStringLiteral("/x"), QString::fromUtf8(name));
    // The result is dereferenced unchecked, so each name in the data rows must also be in the list
    // above.
    const NasFile file =
        *std::find_if(files.cbegin(), files.cend(), [&](const NasFile &f) { return f.name == tapped; });
    // Offline on purpose: only videos need the network.
    platform::Connectivity::instance().setScripted(platform::NetworkType::none);

    int reloads = 0;
    auto running = handleItemClick(nastest::currentLogin(), file, listOf(files), [&] { ++reloads; });
    QTRY_COMPARE(m_routes->navigator->currentRoute().name, route);
    const QVariant argument = m_routes->navigator->currentRoute().arguments;
    // For b.png the list must hold the three photos with index 1, although b.png is third in the
    // full list. Comparing the file at that index ties the index and the filtered list together.
    if (index >= 0) {
        const auto list = argument.value<NasFileList>();
        QCOMPARE(list.index, index);
        QCOMPARE(list.files.size(), count);
        QCOMPARE(list.files.at(index), file);
    } else {
        QCOMPARE(argument.value<NasFile>(), file);
    }
    // The page is still open here: the reload callback depends on the result a page closes with,
    // and these types do not involve the host.
    QCOMPARE(reloads, 0);
    QVERIFY(m_hostCalls.isEmpty());
}

// handleItemClick() completes only after the gallery has closed, and the result of the pop decides
// whether the list is reloaded. The three taps share one reload counter.
void TestOpenFile::galleryResultReloads()
{
    const QList<NasFile> files{entry("/p", "1.jpg"), entry("/p", "2.jpg")};
    const int depth = m_routes->navigator->depth();
    int reloads = 0;
    bool done = false;
    auto running = handleItemClick(nastest::currentLogin(), files.at(1), listOf(files), [&] { ++reloads; }).then([&] {
        done = true;
    });
    QTRY_COMPARE(m_routes->navigator->depth(), depth + 1);
    // A QVariant with this text would convert to true through toBool(), so this step tells a real
    // bool from a value that merely converts to one.
    m_routes->navigator->maybePop(QStringLiteral("true"));  // anything but true keeps the list
    QTRY_VERIFY(done);
    QCOMPARE(reloads, 0);

    done = false;
    auto running2 = handleItemClick(nastest::currentLogin(), files.at(0), listOf(files), [&] { ++reloads; }).then([&] {
        done = true;
    });
    QTRY_COMPARE(m_routes->navigator->depth(), depth + 1);
    m_routes->navigator->maybePop(true);
    QTRY_VERIFY(done);
    // The first gallery added nothing, so this 1 comes from the bool result alone.
    QCOMPARE(reloads, 1);

    // A photo that is not among the entries opens nothing and completes at once.
    done = false;
    auto running3 = handleItemClick(nastest::currentLogin(), entry("/p", "3.jpg"), listOf(files), [&] {
                        ++reloads;
                    }).then([&] { done = true; });
    QTRY_VERIFY(done);
    QCOMPARE(m_routes->navigator->depth(), depth);
    // Still the 1 from the second gallery.
    QCOMPARE(reloads, 1);
}

// One name for each kind of opening: photo, video, document and unknown type. With user status 5
// all four must stop at the same toast, before a page, the proxy or the host is involved.
void TestOpenFile::suspendedAccountOpensNothing()
{
    AuthRepository::instance().setUserStatus(5);
    const int depth = m_routes->navigator->depth();
    for (const char *name : {"a.jpg", "v.mp4", "x.doc", "y.bin"}) {
        const NasFile file = entry("/s", QString::fromUtf8(name));
        bool done = false;
        auto running = handleItemClick(nastest::currentLogin(), file, listOf({file}), [] {}).then([&] { done = true; });
        QTRY_VERIFY(done);
        QCOMPARE(CommonToast::lastMessage(), QStringLiteral("停机中，不支持文件预览"));
        // Puts the marker back, so the next file has to show the toast itself and cannot pass on
        // this one's.
        CommonToast::show(QStringLiteral("before"));
    }
    QCOMPARE(m_routes->navigator->depth(), depth);
    QVERIFY(m_hostCalls.isEmpty());
    QVERIFY(m_handedToProxy.isEmpty());
    AuthRepository::instance().setUserStatus(std::nullopt);
}

void TestOpenFile::video_data()
{
    QTest::addColumn<bool>("smbConnected");
    QTest::addColumn<int>("hostCode");
    QTest::newRow("SMB connected: proxy of the SMB source") << true << 200;
    QTest::newRow("no SMB: proxy of the ranged transfer address") << false << 200;
    QTest::newRow("host refuses: its message as a toast") << false << 403;
}

// Follows a video from the tap to the host: a source address is chosen, the proxy turns it into a
// local one, and the host is asked to play that. No page of the module opens, whether the host
// agrees or refuses.
void TestOpenFile::video()
{
    QFETCH(bool, smbConnected);
    QFETCH(int, hostCode);
    m_hostCode = hostCode;
    // The space, the "&" and the non-ASCII folder would each show a mistake in encoding the path.
    const QString path = QStringLiteral("/影片/a b&c.mp4");
    // The file is put in both places the fixture offers, so either kind of source has it.
    m_nas->op.putFile(path, QByteArray("video bytes"));
    m_nas->write(path, QByteArray("video bytes"));
    NasSmbAccess::install([smbConnected] { return smbConnected; }, [] { return kSmb; });
    const NasFile video = entry(QStringLiteral("/影片"), QStringLiteral("a b&c.mp4"));
    const QList<NasFile> files{entry("/影片", "z.jpg"), video};

    const int depth = m_routes->navigator->depth();
    auto running = handleItemClick(nastest::currentLogin(), video, listOf(files), [] {});
    waitForHostCall(NasConst::requestVideoPlay);
    // One tap must lead to exactly one proxy request and one host call.
    QCOMPARE(m_hostCalls.size(), 1);
    QCOMPARE(m_handedToProxy.size(), 1);
    const QString source = m_handedToProxy.first();
    // Decoding once must give the path back. A space encoded twice would be "%2520", decode to
    // "%20" and fail the comparison of the ending.
    if (smbConnected) {
        // Each name of the path is encoded once in the SMB address.
        QVERIFY2(source.startsWith(QStringLiteral("smb://")) &&
                     QUrl::fromPercentEncoding(source.toUtf8()).endsWith(QStringLiteral("/nas_share") + path),
                 qPrintable(source));
        QVERIFY2(!source.contains(QLatin1Char(' ')) && !source.contains(QLatin1Char('&')), qPrintable(source));
    } else {
        QVERIFY2(source.startsWith(m_nas->op.transfer().baseUrl().toString() +
                                   QStringLiteral("/nasforward/file/shard/download?")),
                 qPrintable(source));
    }
    const QVariantMap args = m_hostCalls.first().second;
    // The host must get the proxy's answer, not the source. The expected value is worked out from
    // the source the proxy recorded.
    QCOMPARE(args.value(QStringLiteral("videoURL")).toString(), proxyAddressOf(source));
    // Over HTTP the address carries the file's token; the log line does not.
    const QString token = m_nas->op.handedFileToken(path);
    // A file token is handed out only for the transfer address, so it is empty exactly when SMB is
    // connected.
    QCOMPARE(token.isEmpty(), smbConnected);
    const QString logged = allLogText();
    // Shows that the conversion was logged at all; without this line the checks for absent text
    // below would prove little.
    QVERIFY(logged.contains(QStringLiteral("return convertURL: ")));
    // The empty case is let through first, because contains() is true for an empty string.
    QVERIFY2(token.isEmpty() || !logged.contains(token), "the file token reached the log");
    QVERIFY(!logged.contains(QStringLiteral(":pw@")));
    QCOMPARE(args.value(QStringLiteral("videoName")).toString(), QStringLiteral("a b&c.mp4"));
    if (hostCode == 200) {
        // A later request proves the answer has been handled without a toast.
        m_hostCalls.clear();
        auto running2 = handleItemClick(nastest::currentLogin(), video, listOf(files), [] {});
        // The calls were cleared above, as otherwise the first tap's call would end this wait at
        // once.
        waitForHostCall(NasConst::requestVideoPlay);
        testsupport::settleEvents();
        QCOMPARE(CommonToast::lastMessage(), QStringLiteral("before"));
    } else {
        QTRY_COMPARE(CommonToast::lastMessage(), QStringLiteral("没有播放器"));
    }
    QCOMPARE(m_routes->navigator->depth(), depth);
}

// Two ways for a video to stop before the proxy. SMB is connected throughout, so a lacking source
// is not the cause.
void TestOpenFile::videoOfflineOrUnlisted()
{
    NasSmbAccess::install([] { return true; }, [] { return kSmb; });
    const NasFile video = entry("/v", "a.mp4");
    platform::Connectivity::instance().setScripted(platform::NetworkType::none);
    bool done = false;
    auto running = handleItemClick(nastest::currentLogin(), video, listOf({video}), [] {}).then([&] { done = true; });
    QTRY_VERIFY(done);
    QCOMPARE(CommonToast::lastMessage(), QStringLiteral("网络不给力，请重试"));

    platform::Connectivity::instance().setScripted(platform::NetworkType::wifi);
    done = false;
    // The network is back, but the list holds only b.mp4 while a.mp4 is tapped, so the click
    // completes with nothing opened.
    auto running2 = handleItemClick(nastest::currentLogin(), video, listOf({entry("/v", "b.mp4")}), [] {}).then([&] {
        done = true;
    });
    QTRY_VERIFY(done);
    // Nothing is cleared between the two taps, so these checks cover both.
    QVERIFY(m_handedToProxy.isEmpty());
    QVERIFY(m_hostCalls.isEmpty());
}

void TestOpenFile::videoWhileTheProxyCannotListen_data()
{
    QTest::addColumn<bool>("smbConnected");
    QTest::newRow("no SMB") << false;
    QTest::newRow("SMB connected") << true;
}

void TestOpenFile::videoWhileTheProxyCannotListen()
{
    QFETCH(bool, smbConnected);
    // The real proxy, whose port another process holds.
    QTcpServer holder;
    // No port is given, so the system picks a free one, and the holder keeps it until the case
    // ends.
    QVERIFY(holder.listen(QHostAddress::LocalHost));
    QTemporaryDir cache;
    QZVideoTransformer proxy(QZVideoTransformer::Options{holder.serverPort(), cache.path(), {}});
    QVERIFY(!VistrelPlugin::registerWith(
        engine::PluginRegistrar(m_engine->messenger(), QString::fromLatin1(VistrelPlugin::pluginKey)), proxy));
    const QString path = QStringLiteral("/影片/v.mp4");
    m_nas->op.putFile(path, QByteArray("video bytes"));
    m_nas->write(path, QByteArray("video bytes"));
    NasSmbAccess::install([smbConnected] { return smbConnected; }, [] { return kSmb; });
    const NasFile video = entry(QStringLiteral("/影片"), QStringLiteral("v.mp4"));

    bool done = false;
    auto running = handleItemClick(nastest::currentLogin(), video, listOf({video}), [] {}).then([&] { done = true; });
    QTRY_VERIFY(done);
    QCOMPARE(CommonToast::lastMessage(), QStringLiteral("暂不支持播放"));
    QVERIFY(m_hostCalls.isEmpty());
    // A zero timeout only looks for a waiting connection: the video must not have been sent to
    // whatever holds the port.
    QVERIFY(!holder.waitForNewConnection(0));
}

void TestOpenFile::localFiles_data()
{
    QTest::addColumn<QString>("name");  // created in a temporary folder unless "missing"
    QTest::addColumn<bool>("create");
    QTest::addColumn<bool>("photosDenied");
    QTest::addColumn<int>("code");       // -1: no result
    QTest::addColumn<QString>("route");  // pushed, or empty
    QTest::newRow("empty path") << "" << false << false << 1003 << "";
    QTest::newRow("missing file") << "gone.jpg" << false << false << 1000 << "";
    // The file exists and its type is supported, so only the denied permission can lead to 1001.
    QTest::newRow("no permission") << "a.jpg" << true << true << 1001 << "";
    QTest::newRow("unsupported type") << "a.bin" << true << false << 1002 << "";
    QTest::newRow("no suffix") << "README" << true << false << 1002 << "";
    QTest::newRow("image") << "a.jpg" << true << false << 0 << "/preview/photo/local";
    QTest::newRow("audio") << "a.mp3" << true << false << 0 << "/play/audio/local";
    QTest::newRow("document") << "a.docx" << true << false << 0 << "/preview/doc/local";
    QTest::newRow("video") << "a.mp4" << true << false << -1 << "";
}

// Calls the delegate directly with a name and a path. Code 0 means a page was pushed, a positive
// code means a toast and no page, and an empty result means the file went to the host.
void TestOpenFile::localFiles()
{
    QFETCH(QString, name);
    QFETCH(bool, create);
    QFETCH(bool, photosDenied);
    QFETCH(int, code);
    QFETCH(QString, route);
    QTemporaryDir dir;
    // For an empty name filePath() would give the folder's own path, so the empty path has to be
    // made explicitly.
    const QString path = name.isEmpty() ? QString() : dir.filePath(name);
    if (create) {
        // The file object ends with this block, so the content is written out before the file is
        // opened below.
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        if (route == QLatin1String("/preview/photo/local")) {
            // The photo page shows it: a real picture.
            QImage picture(8, 8, QImage::Format_RGB32);
            picture.fill(Qt::red);
            QVERIFY(picture.save(&f, "JPG"));
        } else {
            f.write("content");
        }
    }
    if (photosDenied)
        platform::PermissionService::instance().setStatus(platform::Permission::photos,
                                                          platform::PermissionStatus::denied);
    const int depth = m_routes->navigator->depth();
    // Returns while the pushed page is still open, unlike a gallery tap, which completes when its
    // page closes.
    const std::optional<FileOpenResult> result = await(FileOpenDelegate::instance().openLocalFile(name, path));
    if (code < 0) {
        QVERIFY(!result);
        waitForHostCall(NasConst::requestVideoPlay);
        // The host gets the plain path of a local video, not a proxy address.
        QCOMPARE(m_hostCalls.first().second.value(QStringLiteral("videoURL")).toString(), path);
        QCOMPARE(CommonToast::lastMessage(), QStringLiteral("before"));
        return;
    }
    QVERIFY(result);
    QCOMPARE(result->code, code);
    if (code != 0) {
        // The caller and the user must be given the same text.
        QCOMPARE(CommonToast::lastMessage(), result->message);
        QCOMPARE(m_routes->navigator->depth(), depth);
        return;
    }
    QCOMPARE(result->message, QStringLiteral("文件打开成功"));
    QCOMPARE(CommonToast::lastMessage(), QStringLiteral("before"));
    QCOMPARE(m_routes->navigator->currentRoute().name, route);
    // Local pages take a map with name and path, where pages for NAS entries take a NasFile or a
    // NasFileList.
    const QVariantMap args = m_routes->navigator->currentRoute().arguments.toMap();
    QCOMPARE(args.value(QStringLiteral("filename")).toString(), name);
    QCOMPARE(args.value(QStringLiteral("filePath")).toString(), path);
}

// Follows the error page through showing, sharing, being covered, closing and opening again, and
// counts the rows it stores on the way.
void TestOpenFile::errorPage()
{
    // Made before the tap, because the page is built with this session's records. storedRows()
    // then reads the same ones.
    m_session = std::make_unique<nastest::TestSession>();
    m_session->get();
    const NasFile file = entry(QStringLiteral("/docs"), QStringLiteral("报表 2024.xyz"));
    auto running = handleItemClick(nastest::currentLogin(), file, listOf({file}), [] {});
    QTRY_COMPARE(m_routes->navigator->currentRoute().name, QStringLiteral("/file/ietm/error"));
    auto *page = m_routes->navigator->currentWidget()->findChild<FileItemBuildErrorPage *>();
    QVERIFY(page);
    // The label adds a space after the name, which is why the nameless file below shows a single
    // space.
    QCOMPARE(page->findChild<QLabel *>(QStringLiteral("itemErrorName"))->text(), QStringLiteral("报表 2024.xyz "));
    QCOMPARE(page->findChild<QLabel *>(QStringLiteral("itemErrorNote"))->text(),
             QStringLiteral("此文件暂不支持预览，您可以使用其他应用打开井预览。"));
    QSignalSpy shares(page, &FileItemBuildErrorPage::shareRequested);
    auto *shareButton = page->findChild<QWidget *>(QStringLiteral("itemErrorShare"));
    QTRY_VERIFY(shareButton->isVisible());
    // The row is stored asynchronously, so the click and the row count wait until the page reports
    // it loaded.
    QTRY_VERIFY(page->rowLoaded());
    QTest::mouseClick(shareButton, Qt::LeftButton);
    QCOMPARE(shares.count(), 1);
    QCOMPARE(shares.first().at(0).toString(), QStringLiteral("报表 2024.xyz"));
    // The second argument is the full path: folder, slash and name.
    QCOMPARE(shares.first().at(1).toString(), QStringLiteral("/docs/报表 2024.xyz"));
    QCOMPARE(storedRows(), 1);

    // Shown again after a page above it closed: no second row.
    m_routes->navigator->pushNamed(QStringLiteral("/settings"));
    m_routes->navigator->maybePop();
    QTRY_VERIFY(page->isVisible());
    // Gives a wrongly added second row time to be stored before counting.
    testsupport::settleEvents();
    QCOMPARE(storedRows(), 1);
    QTest::mouseClick(page->findChild<QWidget *>(QStringLiteral("itemErrorBack")), Qt::LeftButton);
    QTRY_VERIFY(m_routes->navigator->currentRoute().name != QStringLiteral("/file/ietm/error"));

    // Each opening adds its own row.
    auto running2 = handleItemClick(nastest::currentLogin(), file, listOf({file}), [] {});
    QTRY_COMPARE(m_routes->navigator->currentRoute().name, QStringLiteral("/file/ietm/error"));
    // The page is looked up again, since this opening made a new one.
    page = m_routes->navigator->currentWidget()->findChild<FileItemBuildErrorPage *>();
    QTRY_VERIFY(page->rowLoaded());
    QCOMPARE(storedRows(), 2);
    m_routes->navigator->maybePop();

    // Without a name: a single space, and the share icon opens nothing.
    NasFile nameless;
    nameless.path = QStringLiteral("/docs");
    nameless.isFile = true;
    auto running3 = handleItemClick(nastest::currentLogin(), nameless, listOf({nameless}), [] {});
    QTRY_COMPARE(m_routes->navigator->currentRoute().name, QStringLiteral("/file/ietm/error"));
    page = m_routes->navigator->currentWidget()->findChild<FileItemBuildErrorPage *>();
    QCOMPARE(page->findChild<QLabel *>(QStringLiteral("itemErrorName"))->text(), QStringLiteral(" "));
    QSignalSpy none(page, &FileItemBuildErrorPage::shareRequested);
    shareButton = page->findChild<QWidget *>(QStringLiteral("itemErrorShare"));
    QTRY_VERIFY(shareButton->isVisible());
    QTest::mouseClick(shareButton, Qt::LeftButton);
    // The click is delivered synchronously, so the spy can be read at once.
    QCOMPARE(none.count(), 0);
}

void TestOpenFile::documentsOutsideTheOperatorAppOnAndroid()
{
    // Not the regional operator's host app: no in-app previewer for documents.
    const platform::Platform::Scope os(platform::Platform::OS::Android);
    const int depth = m_routes->navigator->depth();
    const NasFile doc = entry(QStringLiteral("/d"), QStringLiteral("a.pdf"));
    bool done = false;
    // The document stops at a toast that asks for a download, so the click completes without a
    // page to close.
    auto running = handleItemClick(nastest::currentLogin(), doc, listOf({doc}), [] {}).then([&] { done = true; });
    QTRY_VERIFY(done);
    QCOMPARE(CommonToast::lastMessage(), QStringLiteral("暂不支持文档在线预览，请先下载到本地后打开"));
    QCOMPARE(m_routes->navigator->depth(), depth);

    // A local document goes to another app through the host; a refusal says so.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("b.docx"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("doc");
    // Closed before the opening, so the content is on disk and not in the buffer.
    f.close();
    for (const int hostCode : {200, 500}) {
        m_hostCode = hostCode;
        m_hostCalls.clear();
        CommonToast::show(QStringLiteral("before"));
        const auto result = await(FileOpenDelegate::instance().openLocalFile(QStringLiteral("b.docx"), path));
        // The result is code 0 even when the host answers 500. The refusal reaches the user only
        // as a toast, which is why the host call and the toast are checked separately.
        QVERIFY(result && result->code == 0);
        waitForHostCall(QStringLiteral("open_local_file"));
        QCOMPARE(m_hostCalls.first().second.value(QStringLiteral("filePath")).toString(), path);
        QCOMPARE(m_hostCalls.first().second.value(QStringLiteral("filename")).toString(), QStringLiteral("b.docx"));
        if (hostCode == 200) {
            // A missing toast cannot be waited for, so pending events are run before checking that
            // the marker is still there.
            testsupport::settleEvents();
            QCOMPARE(CommonToast::lastMessage(), QStringLiteral("before"));
        } else {
            QTRY_COMPARE(CommonToast::lastMessage(), QStringLiteral("打开文件失败，请安装第三方文件阅读器"));
        }
    }
    QCOMPARE(m_routes->navigator->depth(), depth);
}

// Makes the application object that the pages' widgets need and runs the slots of the class.
QTEST_MAIN(TestOpenFile)
#include "tst_open_file.moc"
