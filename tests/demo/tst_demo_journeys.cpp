// The journeys a family meets in the demo, the demo's way: the demo's operator services over a NAS
// folder the demo's seed filled, the module's pages offscreen with real taps, the real video proxy,
// real players and the demo host's own token-code dialog.

#include "demo_locale.h"
#include "demo_nas_seed.h"
#include "demo_step_script.h"
#include "demo_token_code_dialog.h"

#include <core/generated/l10n.h>
#include <transfer_base/db/file_transfer_database.h>
#include <download/download_data_source.h>
#include <download/download_file_view_model.h>
#include <download/download_manager.h>
#include <session/session.h>
#include <http/internal/http_transport.h>
#include <main/internal/route/app_pages.h>
#include <home/page/new_home_widget.h>
#include <widget/global.h>
#include <widget/loading/common_toast.h>
#include <widget/loading/custom_loading.h>
#include <widget/module_window.h>
#include <account/auth_services.h>
#include <login/repository/area_lbs_manager.h>
#include <login/repository/auth_repository.h>
#include <clone/widget/clone_file_widget.h>
#include <protocol/entity/nas_smb_access.h>
#include <protocol/http/file_http_client.h>
#include <filelist/internal/page/file_list_page.h>
#include <filelist/internal/page/mixin/file_item_build_mx.h>
#include <list_kit/list_rows.h>
#include <filelist/internal/page/mixin/file_list_model.h>
#include <viewer/internal/player/audio_play_page.h>
#include <viewer/internal/reader/doc_pdf_view.h>
#include <vmodel/audio_play_vmodel.h>
#include <vmodel/file_list_vmodel.h>
#include <upload/upload_data_source.h>
#include <upload/upload_manager.h>
#include <upload/upload_manager_host.h>
#include <upload/upload_item_vmodel.h>
#include <transport/transport_tab_page.h>
#include <transport/internal/transfer_list_model.h>
#include <transport/internal/upload_tab_widget.h>
#include <bridge/internal/const/nas_const.h>
#include <bridge/nas_event_plugin.h>
#include "tests/support/phone_scope.h"
#include "tests/support/event_barrier.h"
#include "tests/support/fake_cloud_disk_service.h"
#include "tests/support/fake_demo_operator.h"
#include "tests/support/fake_operator.h"
#include "tests/support/fake_nas_disk.h"
#include "tests/support/fake_shared_space_rights.h"
#include "tests/support/test_login.h"
#include "tests/support/log_text.h"
#include "tests/support/scheme_rows.h"
#include "tests/support/test_authority.h"
#include "tests/support/test_session.h"
#include "tests/support/ui_test_reset.h"

#include <QZVideoTransformer/qz_video_transformer.h>
#include <QZVideoTransformer/qzvt_http_server.h>
#include <engine/engine.h>
#include <engine/method_channel.h>
#include <engine/plugin_registrar.h>
#include <kit/navigator.h>
#include <kit/screen_util.h>
#include <platform/app_paths.h>
#include <platform/connectivity.h>
#include <platform/photo_library.h>
#include <platform/tls_trust.h>
#include <plugins/vistrel/native/vistrel_plugin.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QInputDialog>
#include <QJsonDocument>
#include <QListView>
#include <QMediaPlayer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QScrollBar>
#include <QSignalSpy>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTranslator>
#include <QVBoxLayout>
#include <QVideoFrame>
#include <QVideoSink>

namespace {

// Upper bound, in milliseconds, for waits that cross the servers, the engine or a media player.
// The waits poll and go on as soon as their condition holds, so one minute is spent in full only
// when something has failed.
constexpr int kSlowMs = 60000;

// A file that is missing or cannot be read gives the same empty result as an empty file. Two
// missing files would therefore compare equal, which is why tests that rely on a seeded file first
// check that its bytes are not empty.
QByteArray bytesOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The demo's operator over the seeded NAS, and the module signed in to it in a phone-sized
// window with its route table.
struct DemoJourney
{
    // The member order matters, because members are built from top to bottom and destroyed from
    // bottom to top. The folder in docs is there before the operator's servers and goes after
    // them, and the session is the last in and the first out.
    nastest::PhoneScope phone;  // first in, last out: the phone is as before once all else has gone
    QTemporaryDir docs;
    testsupport::FakeDemoOperator demo;
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    ModuleWindow::Scope windowScope{window.get()};
    // A plain pointer, with no owner until the constructor puts it into the window's layout, which
    // makes the window its parent. Resetting the window then deletes it, so it must not be used
    // after that.
    kit::Navigator *navigator = new kit::Navigator();
    // The signed-in user's managers, made once the login state is set.
    nastest::TestSession session;

    // mobile: the account signed in (the demo account when empty).
    explicit DemoJourney(const QString &nas, const QString &mobile = {}) : demo(nas)
    {
        // The module's paths are pointed into this journey's temporary folder before anything
        // below can write, so no state is carried over from one journey to the next. The
        // destructor clears the root again.
        platform::AppPaths::setRoot(docs.path());
        if (!mobile.isEmpty()) {
            // Signed in as another account of the demo: tokens issued to it.
            demo.op().setAccount(mobile, demo.op().areaNo());
            // The account and its tokens have to be set before authInfoJson() is read below,
            // because the sign-in is built from what the operator holds at that moment.
            demo.op().setTokens(testsupport::FakeOperator::newToken(QStringLiteral("at-")),
                                testsupport::FakeOperator::newToken(QStringLiteral("rt-")));
        }
        // The repository is one instance for the whole process, so it is cleared first: otherwise
        // fields that the new answer does not carry could remain from an earlier journey's
        // account.
        AuthRepository &repo = AuthRepository::instance();
        repo.clear();
        repo.setAuthInfo(
            AuthInfo::fromJson(QJsonDocument::fromJson(demo.op().authInfoJson()).toVariant().toMap()).value);
        // The transfer address as the demo account's user information gives it (with its "/"), told
        // to the video proxy as the sign-in tells it.
        const QString transfer = demo.op().baseUrl(testsupport::FakeOperator::Role::Transfer);
        // The address is needed in two places: the repository keeps it for the module's own
        // requests, and updateNasHost, where a handler is set, passes it on. waitFor runs the
        // event loop until that call has ended, so no page can open before the new host has been
        // told.
        repo.setTransferServerUrl(transfer);
        AuthServices &services = AuthServices::instance();
        if (services.updateNasHost)
            QCoro::waitFor(services.updateNasHost(transfer));
        // The host's token code, asked for as the signed-in module asks for it.
        services.requestTokenCode = []() -> QCoro::Task<std::optional<QString>> {
            // A failed call and an answer without a code both come out as nullopt, so the caller
            // has one case of "no code" to handle. The lambda captures nothing, so it can stay in
            // the shared AuthServices after this journey has gone.
            const HostCallResult<std::optional<QString>> answer =
                co_await NasEventPlugin::instance().requestTokenCode();
            co_return answer.failed ? std::nullopt : answer.value;
        };
        // The same design size is given to the window below, so the scaling and the real window
        // agree before the first page is laid out.
        kit::ScreenUtil::init(kit::ScreenUtil::kDesignSize);
        CommonToast::followNotices();
        AreaLbsManager::instance().config = AreaConfig{};
        AreaLbsManager::instance().areaNo = demo.op().areaNo();
        window->resize(kit::ScreenUtil::kDesignSize);
        (new QVBoxLayout(window.get()))->setContentsMargins(0, 0, 0, 0);
        window->layout()->addWidget(navigator);
        // The routes must be known before a journey calls pushNamed(), and the navigator key must
        // be attached before code that finds the navigator through it runs. The blank "/start"
        // page lies under all later pages, so the first real page is not the bottom of the stack.
        navigator->setRoutes(AppPages::routes());
        Global::navigatorKey().attach(navigator);
        navigator->push(new QWidget, QStringLiteral("/start"));
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        // The network state is scripted as wifi, so the uploads and downloads do not depend on how
        // the machine running the tests is connected.
        platform::Connectivity::instance().setScripted(platform::NetworkType::wifi);
        // SMB access is answered with "no" and with default settings. The two functions are
        // installed for the whole process, and the destructor replaces them with empty ones.
        NasSmbAccess::install([] { return false; }, [] { return NasSmbSettings{}; });
        session.get();
    }

    // Teardown runs from the user's side inwards. The window and its pages go while the session's
    // managers still exist, then the session ends, and then the hooks, the database and the idle
    // connections go. The app root is cleared last, so work finishing in settleEvents() still
    // finds the temporary folder. The operator's servers are members and outlast this whole body.
    ~DemoJourney()
    {
        CustomLoading::dismiss();
        window.reset();
        session.end();
        NasSmbAccess::install({}, {});
        nastest::resetUiProcessState();
        FileTransferDatabase::closeDatabase();
        HttpTransport::closeIdleConnections();
        testsupport::settleEvents();
        platform::AppPaths::setRoot({});
    }

    // The NAS folder page at the root, once its first listing is shown.
    FileListPage *openRoot()
    {
        // The pushed page is taken as the current widget at once, and only its listing is waited
        // for, by polling the page's property while the event loop runs. The result is null if the
        // route showed another kind of page or the listing did not arrive in time, so callers
        // verify it before use.
        navigator->pushNamed(QStringLiteral("/filelist"));
        auto *page = qobject_cast<FileListPage *>(navigator->currentWidget());
        if (!page || !QTest::qWaitFor([page] { return page->property("firstListingShown").toBool(); }, kSlowMs))
            return nullptr;
        return page;
    }

    // Searches the items the page holds now and gives the first match, or -1 when there is none.
    // The answer means something only after openRoot() has seen the first listing; the sub-account
    // journey also uses -1 as proof that a name is not listed.
    static int rowOf(FileListPage *page, const QString &name)
    {
        for (int i = 0; i < page->vmodel()->count(); ++i)
            if (page->vmodel()->getItem(i)->name == name)
                return i;
        return -1;
    }

    static void tapRow(FileListPage *page, int row)
    {
        // The row is scrolled into view first, because the rectangle of a row outside the visible
        // part lies outside the viewport and a click there would miss. The click goes to the
        // viewport, which is the widget that receives a list view's mouse events. The row must be
        // a valid one, so callers check rowOf() for -1 first.
        QListView *view = page->items()->listView();
        const QModelIndex index = page->items()->model()->index(row);
        view->scrollTo(index);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(index).center());
    }

    // A copy of the request paths seen so far, in the server's order. It does not grow afterwards,
    // so it has to be taken after the action under test has finished.
    QStringList transferPaths()
    {
        QStringList paths;
        for (const auto &request : demo.op().transfer().requests()) paths << request.path;
        return paths;
    }
};

// The screens' side of uploads: every permission granted, as the demo's phone does.
class GrantingHost : public UploadManagerHost
{
public:
    // The answer is ready at once for every kind of file, so an upload is not held up by a
    // permission question. Alerts are dropped, so none opens over the page under test.
    QCoro::Task<bool> checkUploadPermission(std::optional<FileKind>) override { co_return true; }
    void alert(const QString &, const QString &) override {}
};

// The host's answer to the module's token-code request: what the SDK sends back for the reply.
QVariantMap tokenCodeAnswer(const std::optional<QString> &code)
{
    // The code "12" would give code 200 with tokenCode "12" inside data. No code gives -1 with an
    // empty tokenCode, so the data map has the same shape in both cases and only the outer code
    // tells them apart.
    return {{QStringLiteral("code"), code ? 200 : -1},
            {QStringLiteral("data"), QVariantMap{{QStringLiteral("tokenCode"), code.value_or(QString())}}}};
}

// The button is found by its role and not by its text, so this works whatever language the dialog
// speaks. It gives null when the dialog has no button box or the box has no such button.
QAbstractButton *dialogButton(QInputDialog *dialog, QDialogButtonBox::StandardButton which)
{
    auto *box = dialog->findChild<QDialogButtonBox *>();
    return box ? box->button(which) : nullptr;
}

}  // namespace

// The seeded NAS folder, the engine, the video proxy and the host channel are made once and shared
// by all tests, while each test that needs a signed-in module builds a DemoJourney of its own.
// Since the NAS is not seeded again between tests, a test that adds a file to the main account's
// root must remove it, and a handler set on the shared channel must be cleared.
class TestDemoJourneys : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void videoRowPlaysThroughTheProxy_data();
    void videoRowPlaysThroughTheProxy();
    void videoRowShowsItsCover();
    void audioRowPlays_data();
    void audioRowPlays();
    void demoUploadIsHeldOnlyForThePicture_data();
    void demoUploadIsHeldOnlyForThePicture();
    void editedFileUnderItsOlderNameFailsAndSaysWhy();
    void stepsMoveTheDocumentReader_data();
    void stepsMoveTheDocumentReader();
    void stepThatFindsNothingFailsTheScript_data();
    void stepThatFindsNothingFailsTheScript();
    void pictureDownloadsToItsEnd_data();
    void pictureDownloadsToItsEnd();
    void copyPickerWaitsForTheHostsCode_data();
    void copyPickerWaitsForTheHostsCode();
    void tokenDialogAnswersOnce_data();
    void tokenDialogAnswersOnce();
    void demoReportsThePhonesLanguage_data();
    void demoReportsThePhonesLanguage();
    void qtDialogsSpeakThePhonesLanguage_data();
    void qtDialogsSpeakThePhonesLanguage();
    void subAccountWorksInItsOwnSpace();

private:
    // The sub-account's space lies beside this folder, under the same path with "-accounts" added,
    // so it is inside m_dir too and disappears with it.
    QString nas() const { return m_dir.filePath(QStringLiteral("nas")); }
    // The authority the run's servers speak TLS under, in a file as a host is given it.
    QString authorityFile() const { return m_dir.filePath(QStringLiteral("authority.pem")); }

    // Declared in the order they depend on each other: the proxy keeps its files in the folder,
    // the plugin on the engine refers to the proxy, and the channel uses the engine's messenger.
    // Destruction in reverse therefore respects those links as well.
    QTemporaryDir m_dir;
    std::unique_ptr<engine::Engine> m_engine;
    std::unique_ptr<QZVideoTransformer> m_proxy;
    std::unique_ptr<engine::MethodChannel> m_host;
};

void TestDemoJourneys::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Seeding comes first because every journey reads this folder, and a failure here stops the
    // run before any page is opened on an empty NAS.
    QVERIFY(DemoNasSeed::seedOnce(nas()));
    QFile authority(authorityFile());
    QVERIFY(authority.open(QIODevice::WriteOnly));
    QVERIFY(authority.write(testsupport::TestAuthority::shared().certificatePem()) > 0);
    // Closing writes out what is still buffered. The journeys read the certificate by its path, so
    // it has to be complete on disk before the first of them starts.
    authority.close();
    m_engine = std::make_unique<engine::Engine>();
    // The library has to be named before run(), which looks for the entry point in it.
    m_engine->setAppLibraryPath(QStringLiteral(NAS_TEST_ENTRY_LIB));
    QVERIFY2(m_engine->run(QStringLiteral("nasHttpTestEntry")), qPrintable(m_engine->errorString()));
    m_proxy = std::make_unique<QZVideoTransformer>(
        QZVideoTransformer::Options{0, m_dir.filePath(QStringLiteral("proxy")), {}});
    // The plugin is given a reference to the proxy and not the proxy itself, so m_proxy has to
    // live for as long as calls can reach the plugin.
    VistrelPlugin::registerWith(
        engine::PluginRegistrar(m_engine->messenger(), QString::fromLatin1(VistrelPlugin::pluginKey)), *m_proxy);
    QVERIFY(m_proxy->httpServer().isRunning());
    // This is the host's end of the channel on which the module asks for things such as video play
    // and the token code. Tests set a handler here to play the host's part.
    m_host =
        std::make_unique<engine::MethodChannel>(m_engine->messenger(), NasConst::invokerChannel, engine::Side::Native);
    FileHttpClient::installSizeMd5Source();
}

void TestDemoJourneys::cleanupTestCase()
{
    // The reverse of the order of creation: the channel goes before the engine whose messenger it
    // uses, and the proxy goes while the engine is still there.
    m_host.reset();
    m_proxy.reset();
    m_engine.reset();
}

void TestDemoJourneys::videoRowPlaysThroughTheProxy_data()
{
    // The shared helper adds the "scheme" column, so the video and audio journeys run over the
    // same list of schemes.
    testsupport::schemeRows();
}

void TestDemoJourneys::videoRowPlaysThroughTheProxy()
{
    // Over https the operator's servers speak TLS under the run's own authority, the one the
    // module trusts on every road, as the demo host sets it.
    QFETCH(QString, scheme);
    // The scheme and the trusted authority are set before the journey is built, because its
    // constructor already asks the operator for its address and gives it to the module. Being
    // declared earlier, they also outlast the journey's teardown.
    const testsupport::SchemeScope schemeScope(testsupport::schemeNamed(scheme));
    const platform::TlsTrust::Scope trust(authorityFile());
    QVERIFY(trust.ok());
    DemoJourney j(nas());
    const QString video = QStringLiteral("演示视频.webm");
    const QByteArray bytes = bytesOf(nas() + QLatin1Char('/') + video);
    QVERIFY2(!bytes.isEmpty(), "the demo seeds its video with GStreamer's tools");
    QString address;
    // Each call is answered, also those the test does not look at, so the module is not left
    // waiting for a reply. The handler writes to a local variable through a reference, which is
    // why it has to be removed before this function's variables go.
    m_host->setMethodCallHandler([&address](engine::MethodCall call, engine::Reply reply) {
        if (call.method == NasConst::requestVideoPlay)
            address = call.arguments.toMap().value(QStringLiteral("videoURL")).toString();
        reply(engine::MethodResult::success(QVariantMap{{QStringLiteral("code"), 200}}));
    });
    // The channel belongs to the class and outlives the test. The guard is declared after the
    // journey and the address, so it clears the handler before either is destroyed, also when a
    // check fails and returns early.
    const auto restore = qScopeGuard([this] { m_host->setMethodCallHandler({}); });
    FileListPage *page = j.openRoot();
    QVERIFY(page);
    const int row = DemoJourney::rowOf(page, video);
    QVERIFY(row >= 0);
    DemoJourney::tapRow(page, row);
    QTRY_VERIFY_WITH_TIMEOUT(!address.isEmpty(), kSlowMs);

    // The host plays the proxy's address into a real player with a video sink.
    QMediaPlayer player;
    QVideoSink sink;
    player.setVideoSink(&sink);
    int frames = 0;
    // Invalid frames are not counted, because a sink can also report a change to an empty frame,
    // which would prove nothing about playing.
    connect(&sink, &QVideoSink::videoFrameChanged, this, [&frames](const QVideoFrame &frame) {
        if (frame.isValid())
            ++frames;
    });
    player.setSource(QUrl(address));
    player.play();
    // Either a frame or an error ends the wait, so a broken stream is reported with the player's
    // own message instead of after a full minute.
    QTRY_VERIFY_WITH_TIMEOUT(frames > 0 || player.error() != QMediaPlayer::NoError, kSlowMs);
    QVERIFY2(player.error() == QMediaPlayer::NoError, qPrintable(player.errorString()));
    player.stop();

    // The proxy's bytes are the file's.
    QNetworkAccessManager http;
    // A plain request for the whole file, apart from the player, which may read only parts of it.
    // The reply is declared after the network manager and so is deleted before it.
    std::unique_ptr<QNetworkReply> whole(http.get(QNetworkRequest(QUrl(address))));
    QTRY_VERIFY_WITH_TIMEOUT(whole->isFinished(), kSlowMs);
    QCOMPARE(whole->error(), QNetworkReply::NoError);
    QVERIFY(whole->readAll() == bytes);
    // The proxy read the NAS at the transfer server's own shard address, not at "//nasforward/...".
    const QStringList paths = j.transferPaths();
    // The transfer address ends in "/" and the route begins with one, so simply joining them would
    // request "//nasforward/file/shard/download". The first check shows that the right route was
    // used, the loop that no request had the doubled slash.
    QVERIFY(paths.contains(QStringLiteral("/nasforward/file/shard/download")));
    for (const QString &path : paths) QVERIFY2(!path.startsWith(QStringLiteral("//")), qPrintable(path));
}

void TestDemoJourneys::videoRowShowsItsCover()
{
    DemoJourney j(nas());
    FileListPage *page = j.openRoot();
    QVERIFY(page);
    const int row = DemoJourney::rowOf(page, QStringLiteral("演示视频.webm"));
    QVERIFY(row >= 0);
    page->items()->listView()->scrollTo(page->items()->model()->index(row));
    const std::optional<NasFile> file = page->vmodel()->getItem(row);
    QVERIFY(file);
    // The row paints a picture once the transfer server's thumbnail is in; an icon until then.
    QImage canvas(64, 64, QImage::Format_ARGB32_Premultiplied);
    // paint() tells whether it drew a picture. The wait below calls this again and again and lets
    // events run in between, so a thumbnail that arrives later is seen on a later try. Drawing
    // goes to an image in memory, so the result does not depend on when the window repaints.
    const auto covered = [&] {
        QPainter painter(&canvas);
        return page->items()->delegate()->thumbnails()->paint(&painter, canvas.rect(), *file, row);
    };
    QTRY_VERIFY_WITH_TIMEOUT(covered(), kSlowMs);
}

void TestDemoJourneys::audioRowPlays_data()
{
    testsupport::schemeRows();
}

void TestDemoJourneys::audioRowPlays()
{
    QFETCH(QString, scheme);
    const testsupport::SchemeScope schemeScope(testsupport::schemeNamed(scheme));
    const platform::TlsTrust::Scope trust(authorityFile());
    QVERIFY(trust.ok());
    DemoJourney j(nas());
    FileListPage *page = j.openRoot();
    QVERIFY(page);
    const int row = DemoJourney::rowOf(page, QStringLiteral("会议录音.wav"));
    QVERIFY(row >= 0);
    DemoJourney::tapRow(page, row);
    AudioPlayPage *player = nullptr;
    // The cast is repeated on each try and its result kept, so player stays null until the audio
    // page is on top and points to it afterwards.
    QTRY_VERIFY_WITH_TIMEOUT((player = qobject_cast<AudioPlayPage *>(j.navigator->currentWidget())), kSlowMs);
    QCOMPARE(j.navigator->currentRoute().name, QStringLiteral("/play/audio/online"));
    // It plays through the real player; a seek, as the seek bar asks for it, reads on from there;
    // it plays to its end, and no toast says it cannot.
    QTRY_COMPARE_WITH_TIMEOUT(player->model()->playState(), PlayState::playing, kSlowMs);
    // The seek is sent only once the player is playing, so that it tests reading on from a new
    // place and not a start position. The wait for completed then shows that reading went on to
    // the end.
    player->model()->seek2Position(600);
    QTRY_COMPARE_WITH_TIMEOUT(player->model()->playState(), PlayState::completed, kSlowMs);
    QVERIFY2(!testsupport::allLogText().contains(QStringLiteral("audio play throw error")),
             qPrintable(testsupport::allLogText().right(600)));
    QVERIFY2(!CommonToast::lastMessage().contains(QStringLiteral("暂不支持")), qPrintable(CommonToast::lastMessage()));
    // Over https the player read it through the proxy, which read the NAS's shard address.
    if (scheme == QLatin1String("https"))
        QVERIFY(j.transferPaths().contains(QStringLiteral("/nasforward/file/shard/download")));
}

void TestDemoJourneys::demoUploadIsHeldOnlyForThePicture_data()
{
    QTest::addColumn<bool>("hold");
    QTest::newRow("held while the home picture is taken") << true;
    QTest::newRow("any other start lets it land") << false;
}

void TestDemoJourneys::demoUploadIsHeldOnlyForThePicture()
{
    QFETCH(bool, hold);
    DemoJourney j(nas());
    // The choice has to be made before the upload is added, as the server may receive it straight
    // away.
    j.demo.holdDemoUpload(hold);
    const QString landed = nas() + testsupport::FakeDemoOperator::kHeldUpload;
    // Both rows use the same NAS folder, so a file that landed would still be there for the next
    // row or test. Removing it does nothing when the upload was held and no file exists.
    const auto tidy = qScopeGuard([landed] { QFile::remove(landed); });
    GrantingHost host;
    UploadManagerHost::install(&host);
    // The host is a local object and only its address is installed. Declared after it, this guard
    // takes the address out before the object is destroyed.
    const auto uninstall = qScopeGuard([] { UploadManagerHost::install(nullptr); });
    // The demo's phone file, picked as the home page's "+" picks it, to the NAS root.
    const QString phone = j.docs.filePath(testsupport::FakeDemoOperator::kHeldUpload.mid(1));
    {
        QFile file(phone);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // 256 * 1024 is 262144 bytes. The surrounding block closes the file and so writes it out
        // before its size is read for the upload; a size read earlier could be too small.
        file.write(QByteArray(256 * 1024, 'v'));
    }
    UploadFileInfo info;
    info.fileName = QFileInfo(phone).fileName();
    info.remotePath = QStringLiteral("/");
    info.localPath = phone;
    info.fileSize = QFileInfo(phone).size();
    // This waits only until the task has been added, not until the bytes are sent. The item is
    // then looked up by its task id, and its status is what the rest of the test follows.
    QList<UploadTaskResult> added = QCoro::waitFor(Session::current()->uploads().addUploadFiles({info}));
    QCOMPARE(added.size(), 1);
    added.first().item = Session::current()->uploads().uploadDataSource().itemFor(added.first().taskId);
    QVERIFY(added.first().success && added.first().item);
    // The transfer server holds it: the upload names the root file once, with the token of "/name".
    const QStringList held{testsupport::FakeDemoOperator::kHeldUpload,
                           testsupport::FakeDemoOperator::kHeldUpload + QStringLiteral(".crash")};
    // The requests are asked for afresh on each call, since the list grows while the upload runs.
    const auto uploadsSent = [&j] { return j.demo.op().transfer().requests(testsupport::FakeOperator::kUploadPath); };
    QTRY_VERIFY_WITH_TIMEOUT(!uploadsSent().isEmpty(), kSlowMs);
    // The upload token leads back to the path it was granted for, which may be the plain name or
    // the name with ".crash". Any other path would be one that the server does not hold, and the
    // held row would then pass only by luck of timing.
    for (const auto &request : uploadsSent()) {
        const auto grant = j.demo.op().fileGrant(request.queryValue(QStringLiteral("uploadToken")));
        QVERIFY2(grant && held.contains(grant->path), "an upload the server finishes");
    }
    if (hold) {
        // The upload is still running when the held row ends here, so the guards and the journey's
        // destructor take everything down around an unfinished transfer.
        QVERIFY(added.first().item->status() == UploadStatus::uploading);
        QVERIFY(!QFileInfo::exists(landed));
        return;
    }
    // Not held, it finishes and frees the one-at-a-time queue for the family's own uploads.
    QTRY_VERIFY_WITH_TIMEOUT(added.first().item->status() == UploadStatus::finish, kSlowMs);
    QCOMPARE(bytesOf(landed), bytesOf(phone));
}

// The demo's NAS holds "读我.txt": an edited copy uploaded into the same folder keeps the NAS's file
// and says so on the transfer page, with no hidden copy left behind.
void TestDemoJourneys::editedFileUnderItsOlderNameFailsAndSaysWhy()
{
    DemoJourney j(nas());
    const QString older = nas() + QStringLiteral("/读我.txt");
    const QByteArray before = bytesOf(older);
    // Without this check a missing seed file would make the later comparison of the old and new
    // bytes an empty one.
    QVERIFY(!before.isEmpty());
    GrantingHost host;
    UploadManagerHost::install(&host);
    const auto uninstall = qScopeGuard([] { UploadManagerHost::install(nullptr); });
    const QString phone = j.docs.filePath(QStringLiteral("读我.txt"));
    {
        QFile file(phone);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The copy starts with the NAS file's own bytes and adds a line, so it has the same name
        // but a different size and content. An identical file would not show which of the two was
        // kept.
        file.write(before + QStringLiteral("又加了一行。\n").toUtf8());
    }
    UploadFileInfo info;
    info.fileName = QFileInfo(phone).fileName();
    info.remotePath = QStringLiteral("/");
    info.localPath = phone;
    info.fileSize = QFileInfo(phone).size();
    QList<UploadTaskResult> added = QCoro::waitFor(Session::current()->uploads().addUploadFiles({info}));
    QCOMPARE(added.size(), 1);
    added.first().item = Session::current()->uploads().uploadDataSource().itemFor(added.first().taskId);
    QVERIFY(added.first().success && added.first().item);
    UploadItemVModel *item = added.first().item;
    QTRY_VERIFY_WITH_TIMEOUT(item->status() == UploadStatus::fail, kSlowMs);
    QVERIFY(item->error() == UploadError::nameTaken);
    QCOMPARE(bytesOf(older), before);
    QVERIFY(!QFileInfo::exists(older + QStringLiteral(".crash")));

    // The argument 1 is the same index as tab(1) below, the upload tab. The tab page may be the
    // routed widget itself or lie inside it, so both places are tried.
    j.navigator->pushNamed(QStringLiteral("/transfer"), 1);
    QWidget *shown = j.navigator->currentWidget();
    auto *tabs = qobject_cast<TransportTabPage *>(shown);
    if (!tabs && shown)
        tabs = shown->findChild<TransportTabPage *>();
    QVERIFY(tabs);
    // The static cast relies on tab 1 being the upload tab. If the order of the tabs changes, this
    // index and the route's argument have to change with it.
    auto *uploads = static_cast<UploadTabWidget *>(tabs->tab(1));
    // The row may come into the list only after the page has loaded its records, so it is waited
    // for. Its position is then asked for again instead of being remembered, as the list may have
    // moved in between.
    QTRY_VERIFY(uploads->listModel()->rowOf(item) >= 0);
    QCOMPARE(uploads->listModel()->rowData(uploads->listModel()->rowOf(item)).failText,
             QStringLiteral("上传失败，已有相同名字的文件"));
}

void TestDemoJourneys::stepsMoveTheDocumentReader_data()
{
    QTest::addColumn<QString>("step");
    QTest::addColumn<bool>("toEnd");
    QTest::newRow("wheel") << "wheel 3" << false;
    QTest::newRow("drag by pixels") << "scroll 300" << false;
    QTest::newRow("drag to the end") << "scroll end" << true;
}

// The demo's scroll and wheel steps reach the document reader, which is no list.
void TestDemoJourneys::stepsMoveTheDocumentReader()
{
    QFETCH(QString, step);
    QFETCH(bool, toEnd);
    DemoJourney j(nas());
    FileListPage *page = j.openRoot();
    QVERIFY(page);
    // Runs one script to its end on the journey's window and gives its success. The spy is
    // connected before start(), so an early finish is not missed. Text that cannot be parsed
    // counts as failure. Each call makes a new script but the window stays, so one call can open
    // the reader and the next can move it.
    const auto run = [&j](const QString &text) {
        const std::optional<QList<DemoStepScript::Step>> steps = DemoStepScript::parse(text, nullptr);
        if (!steps)
            return false;
        DemoStepScript script(j.window.get(), *steps);
        QSignalSpy finished(&script, &DemoStepScript::finished);
        script.start();
        return finished.wait(kSlowMs) && finished.first().first().toBool();
    };
    QVERIFY(run(
        QStringLiteral("wait-listing; tap-row 文档; wait-listing; tap-row 年度报告 2024.pdf; wait docReaderPages")));
    auto *reader = j.window->findChild<DocPdfView *>(QStringLiteral("docReaderPages"));
    QVERIFY(reader);
    QScrollBar *bar = reader->verticalScrollBar();
    // A maximum above 0 means the pages are laid out and there is something to scroll. Together
    // with the start value of 0, this makes any later value above 0 proof that the step moved the
    // reader.
    QTRY_VERIFY_WITH_TIMEOUT(bar->maximum() > 0, kSlowMs);
    QCOMPARE(bar->value(), 0);
    QVERIFY(run(step));
    QVERIFY2(bar->value() > 0, "the reader did not move");
    if (toEnd)
        QCOMPARE(bar->value(), bar->maximum());
}

void TestDemoJourneys::stepThatFindsNothingFailsTheScript_data()
{
    QTest::addColumn<QString>("steps");
    // The screenshot after the failing tap shows whether the script stops there: if it went on,
    // never.png would be written.
    QTest::newRow("tap") << "tap noSuchWidget; screenshot never.png";
    QTest::newRow("wait") << "wait noSuchWidget";
    QTest::newRow("row") << "tap-row no such row";
}

void TestDemoJourneys::stepThatFindsNothingFailsTheScript()
{
    QFETCH(QString, steps);
    QWidget window;
    window.resize(kit::ScreenUtil::kDesignSize);
    window.show();
    // The parse result is used without a check, so every row must hold a script that parses; what
    // is tested is a step that fails while running. The short timeout of 300 ms keeps each failure
    // quick, while the wait for the signal stays generous.
    DemoStepScript script(&window, *DemoStepScript::parse(steps, nullptr));
    script.setStepTimeout(300);
    QSignalSpy finished(&script, &DemoStepScript::finished);
    script.start();
    QVERIFY(finished.wait(kSlowMs));
    QCOMPARE(finished.first().first().toBool(), false);
    QVERIFY(!QFileInfo::exists(QStringLiteral("never.png")));
}

void TestDemoJourneys::pictureDownloadsToItsEnd_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<bool>("album");
    QTest::newRow("保存到相册") << "saveToAlbumOption" << true;
    QTest::newRow("下载到默认文件夹") << "downloadDefaultOption" << false;
}

// A picture at the root, picked and downloaded as a family does it from the folder page: the
// transfer server the demo runs answers the download engine's reads to the last byte.
void TestDemoJourneys::pictureDownloadsToItsEnd()
{
    QFETCH(QString, option);
    QFETCH(bool, album);
    DemoJourney j(nas());
    QTemporaryDir albumFolder;
    // Pictures saved to the album go to a temporary folder, where the test can read them back. The
    // library is shared by the process, so the guard below has to set its folder back.
    platform::PhotoLibrary::instance().setFolder(albumFolder.path());
    const auto restore = qScopeGuard([] {
        platform::PhotoLibrary::instance().setFolder(QString());
        FileTransferDatabase::closeDatabase();
        QCoreApplication::sendPostedEvents();
        // Deferred deletions are not carried out by the plain call above, so they are asked for by
        // type. This runs before the journey's own teardown, because the guard was declared after
        // it.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    });
    const QString name = QStringLiteral("海边日落.jpg");
    const QByteArray bytes = bytesOf(nas() + QLatin1Char('/') + name);
    QVERIFY(!bytes.isEmpty());
    FileListPage *page = j.openRoot();
    QVERIFY(page);
    const int row = DemoJourney::rowOf(page, name);
    QVERIFY(row >= 0);
    // A long press picks the row; the bar's download asks where a picture goes.
    QListView *view = page->items()->listView();
    view->scrollTo(page->items()->model()->index(row));
    const QPoint at = view->visualRect(page->items()->model()->index(row)).center();
    // The press is held until the page enters select mode and released only then. A press and
    // release in one go would be a tap, which opens the picture instead of picking it.
    QTest::mousePress(view->viewport(), Qt::LeftButton, {}, at);
    QTRY_VERIFY(page->vmodel()->selectMode());
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, at);
    // Looks through all top-level windows, because a sheet may be a window of its own. Hidden
    // widgets are passed over, so a button that exists but is not yet shown does not count.
    const auto visible = [](const QString &objectName) -> QWidget * {
        for (QWidget *top : QApplication::topLevelWidgets()) {
            auto *w = top->findChild<QWidget *>(objectName);
            if (w && w->isVisible())
                return w;
        }
        return nullptr;
    };
    QTRY_VERIFY(visible(QStringLiteral("bottomDownload")));
    QTest::mouseClick(visible(QStringLiteral("bottomDownload")), Qt::LeftButton);
    QTRY_VERIFY(visible(option));
    QTest::mouseClick(visible(option), Qt::LeftButton);

    DownloadDataSource *list =
        j.session.get().downloads().getDataSource(album ? DownloadType::album : DownloadType::storage);
    // Success and failure both end the wait. The failed list is then checked first, so that
    // first() below is not called on an empty success list.
    QTRY_VERIFY_WITH_TIMEOUT(!list->downloadSuccessList().isEmpty() || !list->downloadFailedList().isEmpty(), kSlowMs);
    QVERIFY2(list->downloadFailedList().isEmpty(), "the list shows 下载失败");
    DownloadFileViewModel *done = list->downloadSuccessList().first();
    QCOMPARE(done->fileName(), name);
    // The album copy may be recorded a little after the download is marked done, so it is waited
    // for, and its name is looked up in the temporary folder. A download to the default folder
    // gives its own path.
    if (album) {
        QTRY_COMPARE(platform::PhotoLibrary::instance().savedFiles().size(), 1);
        QVERIFY(bytesOf(albumFolder.filePath(platform::PhotoLibrary::instance().savedFiles().first())) == bytes);
    } else {
        QVERIFY(bytesOf(QCoro::waitFor(done->getLocalFilePath())) == bytes);
    }
    // The engine's own route: the one the demo's stand-in once did not serve.
    QVERIFY(j.transferPaths().contains(QStringLiteral("/nasforward/file/shard/put")));
}

void TestDemoJourneys::copyPickerWaitsForTheHostsCode_data()
{
    QTest::addColumn<bool>("ok");
    QTest::newRow("OK with the filled code lists the cloud disk") << true;
    QTest::newRow("cancel shows the refusal, not an empty folder") << false;
}

void TestDemoJourneys::copyPickerWaitsForTheHostsCode()
{
    QFETCH(bool, ok);
    DemoJourney j(nas());
    QPointer<QInputDialog> dialog;
    // For the token code the reply is copied into the dialog's callback and sent only when the
    // user answers, so the module really waits. Other calls are answered with 200 at once. The
    // handler refers to local variables and is cleared by the guard below.
    m_host->setMethodCallHandler([&dialog, &j](engine::MethodCall call, engine::Reply reply) {
        if (call.method != NasConst::requestTokenCode) {
            reply(engine::MethodResult::success(QVariantMap{{QStringLiteral("code"), 200}}));
            return;
        }
        dialog = DemoTokenCodeDialog::ask(
            j.window.get(), QString::fromLatin1(testsupport::FakeCloudDiskService::kDemoTokenCode),
            [reply](std::optional<QString> code) { reply(engine::MethodResult::success(tokenCodeAnswer(code))); });
    });
    const auto restore = qScopeGuard([this] { m_host->setMethodCallHandler({}); });
    NasFile file;
    file.name = QStringLiteral("读我.txt");
    file.path = QStringLiteral("/");
    file.size = bytesOf(nas() + QStringLiteral("/读我.txt")).size();
    file.isFile = true;
    // The picker's task is kept but not awaited: waiting for it here would block the test before
    // it could press a button in the code dialog.
    auto running = CloneFileWidget::openTransferSelector(j.window.get(), {file}, nastest::currentLogin());
    QTRY_VERIFY_WITH_TIMEOUT(dialog, kSlowMs);
    // While the host asks for the code the picker waits visibly, and lists nothing yet.
    auto *sheet = j.window->findChild<CloneFileWidget *>();
    QVERIFY(sheet);
    QTRY_VERIFY(sheet->findChild<QWidget *>(QStringLiteral("cloneListingWaiting")) &&
                sheet->findChild<QWidget *>(QStringLiteral("cloneListingWaiting"))->isVisible());
    auto *list = sheet->findChild<QListView *>(QStringLiteral("commonRefreshList"));
    QVERIFY(list);

    dialogButton(dialog, ok ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel)->click();
    if (ok) {
        // The three folders are checked by name and order, so a listing of the wrong folder with
        // the same number of rows would not pass.
        QTRY_COMPARE_WITH_TIMEOUT(list->model()->rowCount(), 3, kSlowMs);
        QStringList names;
        for (int i = 0; i < 3; ++i) names << list->model()->index(i, 0).data().toString();
        QCOMPARE(names,
                 (QStringList{QStringLiteral("我的文档"), QStringLiteral("照片备份"), QStringLiteral("工作资料")}));
        return;
    }
    QTRY_VERIFY_WITH_TIMEOUT(sheet->findChild<QWidget *>(QStringLiteral("cloneTokenRefused")) &&
                                 sheet->findChild<QWidget *>(QStringLiteral("cloneTokenRefused"))->isVisible(),
                             kSlowMs);
    // An empty-state title fails the test only if it is visible and has the "no more folders"
    // text. Hidden titles, and visible ones that say something else, are allowed.
    for (auto *title : sheet->findChildren<QLabel *>(QStringLiteral("emptyTitle")))
        QVERIFY2(!title->isVisible() || title->text() != QStringLiteral("这里没有更多文件夹了哦～"),
                 "the empty picture");
    // Nothing was asked of the cloud disk without a code.
    QVERIFY(j.demo.op().control().requests(QStringLiteral("/nas/nubrel/listFolder")).isEmpty());
}

void TestDemoJourneys::tokenDialogAnswersOnce_data()
{
    QTest::addColumn<QString>("way");
    QTest::addColumn<QString>("filled");
    // An invalid QVariant stands for "no code". OK on an empty field expects that too, so an empty
    // string is not passed on as a code.
    QTest::addColumn<QVariant>("expected");
    const QString code = QString::fromLatin1(testsupport::FakeCloudDiskService::kDemoTokenCode);
    QTest::newRow("OK on the filled code") << "ok" << code << QVariant(code);
    QTest::newRow("OK on an empty field") << "ok" << QString() << QVariant();
    QTest::newRow("cancel") << "cancel" << code << QVariant();
    QTest::newRow("closed") << "close" << code << QVariant();
    QTest::newRow("gone with its parent") << "parent" << code << QVariant();
}

void TestDemoJourneys::tokenDialogAnswersOnce()
{
    QFETCH(QString, way);
    QFETCH(QString, filled);
    QFETCH(QVariant, expected);
    auto parent = std::make_unique<QWidget>();
    parent->show();
    QList<std::optional<QString>> answers;
    // The answers go into a list and not a single variable, so a second answer shows as a size of
    // 2. The QPointer turns null when the dialog is deleted, which the end of the test waits for.
    QPointer<QInputDialog> dialog =
        DemoTokenCodeDialog::ask(parent.get(), filled, [&answers](std::optional<QString> code) { answers << code; });
    QVERIFY(dialog);
    if (way == QLatin1String("ok"))
        dialogButton(dialog, QDialogButtonBox::Ok)->click();
    else if (way == QLatin1String("cancel"))
        dialogButton(dialog, QDialogButtonBox::Cancel)->click();
    else if (way == QLatin1String("close"))
        dialog->close();
    else
        parent.reset();
    QTRY_COMPARE(answers.size(), 1);
    QCOMPARE(answers.first(), expected.isValid() ? std::optional<QString>(expected.toString()) : std::nullopt);
    // The dialog goes (with its parent, or by itself once closed), and never answers again.
    parent.reset();
    // The deletion may be deferred, so it is waited for. Settling the events afterwards gives a
    // late second answer the chance to arrive before the count is checked again.
    QTRY_VERIFY(!dialog);
    testsupport::settleEvents();
    QCOMPARE(answers.size(), 1);
}

void TestDemoJourneys::demoReportsThePhonesLanguage_data()
{
    QTest::addColumn<QByteArray>("option");
    QTest::addColumn<QByteArray>("language");
    QTest::addColumn<QString>("texts");
    QTest::newRow("none: Chinese") << QByteArray() << QByteArray("zh_CN") << "没有更多数据了";
    QTest::newRow("a bare name") << QByteArray("zh_CN") << QByteArray("zh_CN") << "没有更多数据了";
    QTest::newRow("another bare name") << QByteArray("en_US") << QByteArray("en_US") << "No more";
    // The encoding after "." and the modifier after "@" are cut off: "en_GB.UTF-8" gives "en_GB"
    // and "zh_TW@stroke" gives "zh_TW". An empty option gives "zh_CN".
    QTest::newRow("with its encoding") << QByteArray("en_GB.UTF-8") << QByteArray("en_GB") << "No more";
    QTest::newRow("with a modifier") << QByteArray("zh_TW@stroke") << QByteArray("zh_TW") << "没有更多数据了";
}

// The language the demo puts in the environment is one Qt reads, and the module's texts follow it.
void TestDemoJourneys::demoReportsThePhonesLanguage()
{
    QFETCH(QByteArray, option);
    QFETCH(QByteArray, language);
    QFETCH(QString, texts);
    QCOMPARE(DemoLocale::language(option), language);
    const QLocale reported(QString::fromLatin1(language));
    // QLocale falls back to the C locale for a name it cannot read, so this catches a name that is
    // passed on in a wrong form.
    QVERIFY(reported.language() != QLocale::C);
    QCOMPARE(S(AppLocalizationDelegate::resolve({reported})).nomore_text(), texts);
}

void TestDemoJourneys::qtDialogsSpeakThePhonesLanguage_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("cancel");
    QTest::newRow("Chinese") << "zh_CN"
                             << "取消";
    QTest::newRow("English") << "en_US"
                             << "Cancel";
}

// Qt's own dialogs (the host's code dialog, the stand-in file picker) speak the phone's language.
void TestDemoJourneys::qtDialogsSpeakThePhonesLanguage()
{
    QFETCH(QString, language);
    QFETCH(QString, cancel);
    // A default-made QLocale takes the current default, so this has to be read before the next
    // line changes it.
    const QLocale before;
    QLocale::setDefault(QLocale(language));
    std::unique_ptr<QTranslator> texts(DemoLocale::loadQtTexts(*qApp));
    // The translator is destroyed first, which also removes it from the application, and then the
    // locale is set back. The dialog's parent is declared later and so goes before both, and later
    // tests find the earlier language again.
    const auto restore = qScopeGuard([&] {
        texts.reset();
        QLocale::setDefault(before);
    });
    auto parent = std::make_unique<QWidget>();
    parent->show();
    QPointer<QInputDialog> dialog = DemoTokenCodeDialog::ask(parent.get(), QString(), [](std::optional<QString>) {});
    QVERIFY(dialog);
    QAbstractButton *button = dialogButton(dialog, QDialogButtonBox::Cancel);
    QVERIFY(button);
    QCOMPARE(button->text(), cancel);
    // Qt has no English texts to load: its own are English.
    QCOMPARE(texts != nullptr, language.startsWith(QLatin1String("zh")));
}

// The demo's sub-account in a space of its own: its home page starts without a server-error toast
// (the smart-album check finds or makes its own folder), its folder page lists its own folders and
// the way into the shared space, and an upload to its root lands in its own space, while the main
// account's files stay out of its reach and untouched.
void TestDemoJourneys::subAccountWorksInItsOwnSpace()
{
    const QString sub = QString::fromLatin1(testsupport::FakeSharedSpaceRights::kDemoSubMobile);
    DemoJourney j(nas(), sub);
    const QString own = nas() + QStringLiteral("-accounts/") + sub;
    // The last toast is kept for the whole process and could come from an earlier test. Showing a
    // known text first makes any later toast visible as a change of lastMessage().
    const QString sentinel = QStringLiteral("<no toast>");
    CommonToast::show(sentinel);
    NewHomeWidget::Timing timing;
    timing.guideSample = std::chrono::milliseconds(50);
    auto *home = new NewHomeWidget(AppPages::homeLinks(), timing);
    j.navigator->push(home, QStringLiteral("/home"));
    const auto checked = [&j] {
        return j.demo.disk().methodLog().contains(QStringLiteral("capacity.nas.cloud.file.dir.exist"));
    };
    QTRY_VERIFY_WITH_TIMEOUT(checked(), kSlowMs);
    // The check ends in its own smart-album folder, or in a toast.
    const auto ended = [&] {
        return QFileInfo(own + QStringLiteral("/智能相册")).isDir() || CommonToast::lastMessage() != sentinel;
    };
    QTRY_VERIFY_WITH_TIMEOUT(ended(), kSlowMs);
    testsupport::settleEvents();
    QCOMPARE(CommonToast::lastMessage(), sentinel);
    QVERIFY(QFileInfo(own + QStringLiteral("/智能相册")).isDir());
    // The sub-account's folder must not appear in the main account's NAS. This catches a server
    // that maps both accounts to the same root.
    QVERIFY(!QFileInfo::exists(nas() + QStringLiteral("/学习资料")));

    FileListPage *page = j.openRoot();
    QVERIFY(page);
    // Both directions are checked: the account's own folder and the shared entry are listed, and a
    // folder of the main account is not.
    QVERIFY(DemoJourney::rowOf(page, QStringLiteral("学习资料")) >= 0);
    QVERIFY(DemoJourney::rowOf(page, QStringLiteral("homeshare")) >= 0);
    QCOMPARE(DemoJourney::rowOf(page, QStringLiteral("照片")), -1);

    GrantingHost host;
    UploadManagerHost::install(&host);
    const auto uninstall = qScopeGuard([] { UploadManagerHost::install(nullptr); });
    const QString phone = j.docs.filePath(QStringLiteral("小雨的作业.txt"));
    {
        QFile file(phone);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(32 * 1024, 'h'));
    }
    UploadFileInfo info;
    info.fileName = QFileInfo(phone).fileName();
    info.remotePath = QStringLiteral("/");
    info.localPath = phone;
    info.fileSize = QFileInfo(phone).size();
    QList<UploadTaskResult> added = QCoro::waitFor(Session::current()->uploads().addUploadFiles({info}));
    QCOMPARE(added.size(), 1);
    added.first().item = Session::current()->uploads().uploadDataSource().itemFor(added.first().taskId);
    QVERIFY(added.first().success && added.first().item);
    QTRY_VERIFY_WITH_TIMEOUT(added.first().item->status() == UploadStatus::finish, kSlowMs);
    // The file must be in the sub-account's space with the same bytes and also be absent from the
    // main root, as an upload written to both places would pass the first check alone.
    QCOMPARE(bytesOf(own + QStringLiteral("/小雨的作业.txt")), bytesOf(phone));
    QVERIFY(!QFileInfo::exists(nas() + QStringLiteral("/小雨的作业.txt")));
}

// These journeys show real widgets and so need the QApplication that this macro makes. The two
// process-running suites need none and use the version without a GUI.
QTEST_MAIN(TestDemoJourneys)
#include "tst_demo_journeys.moc"
