// The start-up wiring as a signed-in user meets it: the real sign-in and logout through the host
// protocol against the fake operator make and drop the transfer managers, and what the transfer
// layer asks for (permissions, alerts, the mobile-data question, opening and sharing files, the
// system back) shows in the routed app in an offscreen window.

#include "auth_fixture.h"
#include "tests/support/test_login.h"

#include <transfer_base/db/file_assets_database.h>
#include <transfer_base/db/file_transfer_database.h>
#include <ai_shade/internal/ai_http_client.h>
#include <halvo_data/http/remote_http_client.h>
#include <home_data/http/system_http_client.h>
#include <login/repository/area_lbs_manager.h>
#include <login/repository/auth_repository.h>
#include <login/repository/login_account_flags.h>
#include <session/session.h>
#include <session/session_local.h>
#include <transfer_ui/network/mobile_prompt_action_store.h>
#include <core/utils/toast_notice.h>
#include <widget/global.h>
#include <backup/auto_assets_manager.h>
#include <download/download_data_source.h>
#include <download/download_manager.h>
#include <download/internal/downloader/downloader_imp.h>
#include <list_kit/file_transfers.h>
#include <list_kit/file_movement.h>
#include <kit/ready_task.h>
#include <home_data/controller/transport_progress_controller.h>
#include <transport/internal/upload_list_actions.h>
#include <protocol/http/file_http_client.h>
#include <viewer/internal/error/file_item_build_error_page.h>
#include <main/internal/nimvara_inner.h>
#include <main/internal/overlay_react_handler.h>
#include <main/internal/transfer_screen_hooks.h>
#include <transport/transfer_open_hooks.h>
#include <upload/upload_data_source.h>
#include <upload/upload_manager.h>
#include <thumbnail/file_thumbnail_view_model.h>
#include <upload/upload_manager_host.h>
#include <filelist/internal/page/file_list_page.h>
#include <vmodel/file_list_vmodel.h>
#include <vmodel/file_movement_notifier.h>
#include <wechat_data/manager/wechat_backup_manager.h>
#include "tests/support/event_barrier.h"
#include "tests/support/fake_operator.h"
#include "tests/widgets/widget_fixture.h"

#include <platform/connectivity.h>
#include <platform/permission/permission_service.h>
#include <platform/preferences_store.h>

#include <QCoroTimer>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

using Kind = AuthBasicState::Kind;
using platform::NetworkType;

namespace {
const QString kMobile = QString::fromLatin1(testsupport::FakeAccountService::kDemoMobile);
const QString kPassword = QString::fromLatin1(testsupport::FakeAccountService::kDemoPassword);

NasFile nasFile(const QString &name, qint64 size)
{
    NasFile f;
    f.path = QStringLiteral("/d");
    f.name = name;
    f.isFile = true;
    f.size = size;
    return f;
}

QString labelText(QWidget *parent, const char *name)
{
    auto *label = findNamed<QLabel>(parent, name);
    return label ? label->text() : QStringLiteral("<no %1>").arg(QLatin1String(name));
}
}  // namespace

// An object of a higher area kept for the length of the session.
class SessionProbe : public QObject
{
public:
    explicit SessionProbe(Session &session) : made(&session) {}
    Session *made;
};

class TestSessionWiring : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();
    void signInMakesManagersAndLogoutDropsThem();
    void transferQuestionsShowOnScreen();
    void itemErrorPageSharesAndStepsBack();
    void logoutWhileRoutesAreAwaited();
    void logoutLeavesNothingOfTheSession();
    void oldSessionsViewModelsKeepToIt();
    void oldSessionsRequestsCarryNoOtherToken();
    void moveRecordEndsWithTheSession();
    void smartAlbumSetUpKeepsToItsUser();
    void uploadListenersKeepToTheirSession();
    void pageWorkKeepsToItsUser();

private:
    void signIn();
    // The fake transfer server takes uploads into "/up"; answers a phone file of the given bytes.
    QString prepareUpload(const QString &name, const QByteArray &bytes);
    // The dialog on top once it has fully entered; null when none comes.
    DialogRoute *dialog() const { return m_window->openedDialog(); }
    bool press(DialogRoute *route, const char *name);
    bool noDialogLeft() const
    {
        return QTest::qWaitFor([this] { return !DialogRoute::top(m_window->window.get()); }, 10000);
    }

    QTemporaryDir m_prefs;
    std::unique_ptr<HostConnection> m_conn;
    std::unique_ptr<WindowFixture> m_window;
    QPointer<QWidget> m_app;
    std::unique_ptr<SignInFixture> m_fx;
    QStringList m_toasts;
    QMetaObject::Connection m_toastConnection;
};

void TestSessionWiring::initTestCase()
{
    // The suite's home folder outlives a run: start without the records of an earlier one.
    QFileInfo(FileTransferDatabase::pathForKey(FileTransferDatabase::safeKey(kMobile))).dir().removeRecursively();
    platform::PreferencesStore::instance().setFilePath(m_prefs.filePath(QStringLiteral("prefs.json")));
    platform::PreferencesStore::instance().clear();
    MobilePromptActionStore::instance().reloadForTest();
    platform::Connectivity::instance().setScripted(NetworkType::wifi);
    m_conn = std::make_unique<HostConnection>();
    m_window = std::make_unique<WindowFixture>();
    m_app = NimvaraInner::buildApp();
    auto *layout = new QVBoxLayout(m_window->window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_app);
    QTRY_VERIFY(m_app->isVisible());
    m_toastConnection = connect(&ToastNotice::instance(), &ToastNotice::requested, this,
                                [this](const QString &message, int) { m_toasts << message; });
}

void TestSessionWiring::init()
{
    m_fx = std::make_unique<SignInFixture>();
    // What start-up installs, in place of the fixture's recorders for the two transfer managers.
    TransferScreenHooks::install();
    m_toasts.clear();
}

void TestSessionWiring::cleanup()
{
    m_fx.reset();  // resets the process state; the suite keeps its window and network type
    platform::Connectivity::instance().setScripted(NetworkType::wifi);
    QVERIFY(noDialogLeft());
}

void TestSessionWiring::cleanupTestCase()
{
    disconnect(m_toastConnection);
    delete m_app.data();
    m_window.reset();
    platform::Connectivity::instance().setScripted(std::nullopt);
}

void TestSessionWiring::signIn()
{
    SignInFixture::rememberMobile(kMobile);
    m_conn->pushAuth(SignInFixture::pwdAuth(kMobile, kPassword));
    QVERIFY(m_fx->waitForState(Kind::Logined));
}

QString TestSessionWiring::prepareUpload(const QString &name, const QByteArray &bytes)
{
    m_fx->op.install([this](testsupport::FakeOperator &o) { o.setNasFolder(m_fx->nasFolder.path()); });
    const QString local = m_prefs.filePath(name);
    QFile file(local);
    if (!QDir().mkpath(m_fx->nasFolder.filePath(QStringLiteral("up"))) || !file.open(QIODevice::WriteOnly) ||
        file.write(bytes) != bytes.size())
        return {};
    return local;
}

bool TestSessionWiring::press(DialogRoute *route, const char *name)
{
    auto *button = findNamed<QAbstractButton>(route, name);
    if (!button || !QTest::qWaitFor([&] { return button->isVisible(); }))
        return false;
    QTest::mouseClick(button, Qt::LeftButton);
    return true;
}

void TestSessionWiring::signInMakesManagersAndLogoutDropsThem()
{
    QVERIFY(!Session::current());
    signIn();
    QTRY_VERIFY(Session::current());
    // The download lists open the signed-in user's database.
    QVERIFY(awaitTask(Session::current()->downloads().getDataSource(DownloadType::storage)->initialize()));

    m_conn->host->push(QVariantMap{{QStringLiteral("method"), QStringLiteral("logout")}});
    QVERIFY(m_fx->waitForState(Kind::UnLogin));
    QTRY_VERIFY(!Session::current());

    // The next sign-in makes new ones.
    signIn();
    QTRY_VERIFY(Session::current());
}

void TestSessionWiring::transferQuestionsShowOnScreen()
{
    signIn();
    QTRY_VERIFY(Session::current());

    // A 1 GiB file on mobile data: the network-state widget of the routed app asks.
    platform::Connectivity::instance().setScripted(NetworkType::mobile);
    std::optional<int> code;
    auto running = FileDownloadDelegate::instance()
                       .submitTask(nasFile(QStringLiteral("big.mkv"), 1073741824LL), false)
                       .then([&](int c) { code = c; });
    DialogRoute *question = dialog();
    QVERIFY(question);
    QCOMPARE(labelText(question, "mobilePromptText"),
             QStringLiteral("当前为3G/4G网络，下载将消耗流量，是否继续下载？"));
    QVERIFY(press(question, "mobilePromptDenied"));
    QTRY_COMPARE(code, std::optional<int>(16));
    QVERIFY(!Session::current()->downloads().getDataSource(DownloadType::storage)->hasData());
    QVERIFY(noDialogLeft());
    platform::Connectivity::instance().setScripted(NetworkType::wifi);

    // The album permission refused for good: the download permission check explains it on screen.
    platform::PermissionService::instance().setStatus(platform::Permission::photos,
                                                      platform::PermissionStatus::permanentlyDenied);
    std::optional<AddDownloadResult> added;
    auto running2 = Session::current()
                        ->downloads()
                        .addDownloadFile({QStringLiteral("/d/a.jpg"), QStringLiteral("a.jpg"), 10}, true)
                        .then([&](AddDownloadResult r) { added = r; });
    DialogRoute *denied = dialog();
    QVERIFY(denied);
    QCOMPARE(labelText(denied, "alertTitle"), QStringLiteral("相册权限未开启"));
    QTRY_VERIFY(added.has_value());
    QVERIFY(!added->success);
    QCOMPARE(int(*added->error), int(AddDownloadError::permissionError));
    QVERIFY(press(denied, "alertButton"));
    QTRY_COMPARE(platform::PermissionService::instance().settingsOpenCount(), 1);
    QVERIFY(noDialogLeft());

    // The full-phone alert of the download manager and the upload manager's alert.
    Session::current()->downloads().handleDownloadError(nullptr, DownloadError::noDiskSpace);
    DialogRoute *full = dialog();
    QVERIFY(full);
    QCOMPARE(labelText(full, "alertTitle"), QStringLiteral("手机存储空间不足"));
    QCOMPARE(labelText(full, "alertContent"), QStringLiteral("您的手机空间不足，无法再继续下载未完成文件"));
    QCOMPARE(findNamed<QAbstractButton>(full, "alertButton")->text(), QStringLiteral("知道了"));
    QVERIFY(press(full, "alertButton"));
    QVERIFY(noDialogLeft());
    QVERIFY(UploadManagerHost::installed());
    UploadManagerHost::installed()->alert(QStringLiteral("存储空间不足"), QStringLiteral("空间已满"));
    DialogRoute *uploadAlert = dialog();
    QVERIFY(uploadAlert);
    QCOMPARE(labelText(uploadAlert, "alertTitle"), QStringLiteral("存储空间不足"));
    QCOMPARE(labelText(uploadAlert, "alertContent"), QStringLiteral("空间已满"));
    QVERIFY(press(uploadAlert, "alertButton"));
    QVERIFY(noDialogLeft());

    // A finished file that has gone from the phone: the file-open delegate says so.
    QVERIFY(TransferOpenHooks::instance().openLocalFile);
    TransferOpenHooks::instance().openLocalFile(QStringLiteral("gone.txt"),
                                                m_prefs.filePath(QStringLiteral("gone.txt")));
    QTRY_VERIFY(m_toasts.contains(QStringLiteral("本地文件不存在")));
}

void TestSessionWiring::itemErrorPageSharesAndStepsBack()
{
    signIn();
    kit::Navigator *navigator = Global::currentState();
    QVERIFY(navigator);
    const int depth = navigator->depth();
    QVERIFY(navigator->pushNamed(QStringLiteral("/file/ietm/error"),
                                 QVariant::fromValue(nasFile(QStringLiteral("notes.xyz"), 10))) != 0);
    QPointer<FileItemBuildErrorPage> page = navigator->currentRoute().page->findChild<FileItemBuildErrorPage *>();
    QVERIFY(page);
    QTRY_VERIFY(page->rowLoaded());
    QCOMPARE(page->rowRemotePath(), QStringLiteral("/d/notes.xyz"));

    // The share icon opens the share menu with the row's path: sharing only, no path to copy.
    auto *share = findNamed<QToolButton>(page, "itemErrorShare");
    QVERIFY(share);
    QTRY_VERIFY(share->isVisible());
    QTest::mouseClick(share, Qt::LeftButton);
    DialogRoute *menu = dialog();
    QVERIFY(menu);
    QCOMPARE(labelText(menu, "shareMenuTitle"), QStringLiteral("notes.xyz"));
    QVERIFY(findNamed(menu, "shareMenuShare"));
    QVERIFY(!findNamed(menu, "shareMenuCopyPath"));
    QVERIFY(press(menu, "shareMenuClose"));
    QVERIFY(noDialogLeft());

    // The system back (the phone's back button) closes an overlay entry first and stays; the next
    // one leaves the page.
    QPointer<QWidget> entry = new QLabel(QStringLiteral("overlay"), m_window->window.get());
    entry->show();
    OverlayReactHandler::instance().entries << entry;
    QTest::keyClick(findNamed(page, "itemErrorName"), Qt::Key_Back);
    QTRY_VERIFY(!entry);
    testsupport::settleEvents();
    QCOMPARE(navigator->depth(), depth + 1);
    QVERIFY(page);
    QTest::keyClick(findNamed(page, "itemErrorName"), Qt::Key_Back);
    QTRY_COMPARE(navigator->depth(), depth);
    QVERIFY(navigator->currentRoute().name != QStringLiteral("/file/ietm/error"));
}

void TestSessionWiring::logoutWhileRoutesAreAwaited()
{
    signIn();
    kit::Navigator *navigator = Global::currentState();
    QVERIFY(navigator);
    const int depth = navigator->depth();
    // Two pages awaited on top of each other; the logout pops both in one turn.
    QList<QVariant> lower;
    QList<QVariant> upper;
    auto running = navigator->pushNamedForResult(QStringLiteral("/transfer")).then([&](QVariant v) { lower << v; });
    auto running2 = navigator->pushNamedForResult(QStringLiteral("/settings")).then([&](QVariant v) { upper << v; });
    QCOMPARE(navigator->depth(), depth + 2);

    m_conn->host->push(QVariantMap{{QStringLiteral("method"), QStringLiteral("logout")}});
    QVERIFY(m_fx->waitForState(Kind::UnLogin));
    QCOMPARE(navigator->depth(), 1);
    QTRY_COMPARE(lower.size(), 1);
    QTRY_COMPARE(upper.size(), 1);
    QCoreApplication::processEvents();
    QCOMPARE(lower.size() + upper.size(), 2);
    QVERIFY(!lower.first().isValid());
    QVERIFY(!upper.first().isValid());
}

void TestSessionWiring::logoutLeavesNothingOfTheSession()
{
    const QString local = prepareUpload(QStringLiteral("l.bin"), QByteArray(90000, 'l'));
    QVERIFY(!local.isEmpty());
    const QByteArray remoteBytes(70000, 'r');
    m_fx->op.putFile(QStringLiteral("/d/r.bin"), remoteBytes);
    signIn();
    Session *session = Session::current();
    QVERIFY(session);

    // A listing, an upload and a download of this user, each to its end.
    const NasFileListResponse listing = awaitTask(FileHttpClient::get().composeFileList(QStringLiteral("/"), 100, 0));
    QVERIFY2(listing.success(), qPrintable(listing.errorCode.value_or(QStringLiteral("null"))));
    UploadFileInfo info;
    info.fileName = QStringLiteral("l.bin");
    info.remotePath = QStringLiteral("/up");
    info.localPath = local;
    info.fileSize = QFileInfo(local).size();
    const QList<UploadTaskResult> added = awaitTask(Session::current()->uploads().addUploadFiles({info}));
    QCOMPARE(added.size(), 1);
    QPointer<UploadItemVModel> row = Session::current()->uploads().uploadDataSource().itemFor(added.first().taskId);
    QVERIFY(row);
    QTRY_VERIFY_WITH_TIMEOUT(row && row->status() == UploadStatus::finish, 60000);
    DownloadDataSource *storage = Session::current()->downloads().getDataSource(DownloadType::storage);
    QVERIFY(awaitTask(storage->initialize()));
    const AddDownloadResult download = awaitTask(Session::current()->downloads().addDownloadFile(
        {QStringLiteral("/d/r.bin"), QStringLiteral("r.bin"), remoteBytes.size()}, false));
    QVERIFY(download.success);
    QTRY_COMPARE_WITH_TIMEOUT(storage->downloadSuccessList().size(), qsizetype(1), 60000);

    // What the session owns, down to the rows and tasks its managers hold.
    QList<QPointer<QObject>> owned;
    owned << &session->uploads() << &session->downloads() << static_cast<QObject *>(&session->photoBackup())
          << &session->wechatBackup() << &session->uploader() << &session->uploads().uploadDataSource() << storage
          << row.data() << &session->smb() << &session->downloads().downloader() << &session->backupSettings()
          << session->databases().transfer(kMobile) << session->databases().assets(kMobile) << &session->login();
    for (UploaderTask *task : session->uploader().tasks()) owned << task;
    // The named request clients answer the session's own while it lasts.
    QCOMPARE(&SystemHttpClient::instance(), &session->system());
    QCOMPARE(&RemoteHttpClient::instance(), &session->recordings());
    AIHttpClient *colouring = &AIHttpClient::instance();
    QCOMPARE(SessionLocal<AIHttpClient>::existing(), colouring);
    owned << &session->system() << &session->recordings() << colouring;
    QVERIFY(!SessionLocal<SessionProbe>::existing());
    SessionProbe *probe = SessionLocal<SessionProbe>::current();
    QCOMPARE(probe->made, session);
    QCOMPARE(SessionLocal<SessionProbe>::current(), probe);
    owned << probe;
    // The upload hand-over of the file pages belongs to the session too.
    owned << &FileUploadDelegate::instance(nullptr);
    // So does the record of its background move.
    QCOMPARE(&requireFileMovement(), &session->fileMovement());
    owned << &session->fileMovement();
    const auto alive = [&owned] {
        return std::count_if(owned.begin(), owned.end(), [](const QPointer<QObject> &o) { return !o.isNull(); });
    };
    QCOMPARE(alive(), owned.size());

    m_conn->host->push(QVariantMap{{QStringLiteral("method"), QStringLiteral("logout")}});
    QVERIFY(m_fx->waitForState(Kind::UnLogin));
    QTRY_VERIFY(!Session::current());
    QTRY_COMPARE(alive(), 0);
    QVERIFY(!SMBStateListener::current());
    QVERIFY(!FileTransferDatabase::getInstance(kMobile));
    QVERIFY(!FileAssetsDatabase::getInstance(kMobile));
    QVERIFY(!SessionLocal<SessionProbe>::current());
    QVERIFY(!SessionLocal<AIHttpClient>::existing());
    // Nothing of the user's login state is answered any more.
    const AuthRepository &repo = AuthRepository::instance();
    QVERIFY(repo.accessToken().isEmpty());
    QVERIFY(!repo.authInfo() && !repo.userInfo() && !repo.smbConnectConf() && !repo.aiAccessToken());
    QVERIFY(!repo.isLogin());
}

// What was made for one signed-in user keeps to that user's managers: after a logout and the next
// sign-in it answers nothing and touches nothing rather than reaching the new user's.
void TestSessionWiring::oldSessionsViewModelsKeepToIt()
{
    const QString local = prepareUpload(QStringLiteral("held.bin"), QByteArray(50000, 'h'));
    QVERIFY(!local.isEmpty());
    signIn();
    Session *first = Session::current();
    QVERIFY(first);
    const std::shared_ptr<UploadListActions> firstActions = UploadListActions::forSession(first);
    TransportProgressController firstCounts(&first->downloads(), &first->uploads());
    const std::shared_ptr<FileThumbnailViewModel> firstThumbnail =
        FileThumbnailViewModel::fromNasFile(nasFile(QStringLiteral("p.jpg"), 10), &first->login());
    // A folder view model as the route table makes it for the signed-in user.
    FileListVModel firstFolder(QStringLiteral("/"), &first->login());
    firstFolder.setAccountSource(accountFlagsSourceOf(&first->login()));

    m_conn->host->push(QVariantMap{{QStringLiteral("method"), QStringLiteral("logout")}});
    QVERIFY(m_fx->waitForState(Kind::UnLogin));
    QTRY_VERIFY(!Session::current());
    signIn();
    Session *second = Session::current();
    QVERIFY(second);
    // A thumbnail of the old user's rows asks for no file address with the new user's token.
    QCOMPARE(awaitTask(firstThumbnail->downloadUrl()), QString());
    // The new user is suspended: the old user's folder does not take it for its own account.
    const std::optional<int> status = second->login().userStatus();
    second->login().setUserStatus(5);
    QVERIFY(!firstFolder.accountFlags().suspended);
    FileListVModel secondFolder(QStringLiteral("/"), &second->login());
    secondFolder.setAccountSource(accountFlagsSourceOf(&second->login()));
    QVERIFY(secondFolder.accountFlags().suspended);
    second->login().setUserStatus(status);

    // The new user has an upload running: its pieces are held at the transfer server.
    auto held = std::make_shared<testsupport::AnswerGate>();
    m_fx->op.transfer().holdAnswers(testsupport::FakeOperator::kUploadPath, held, std::numeric_limits<int>::max());
    UploadFileInfo info;
    info.fileName = QStringLiteral("held.bin");
    info.remotePath = QStringLiteral("/up");
    info.localPath = local;
    info.fileSize = QFileInfo(local).size();
    const QList<UploadTaskResult> added = awaitTask(second->uploads().addUploadFiles({info}));
    QCOMPARE(added.size(), 1);
    QPointer<UploadItemVModel> row = second->uploads().uploadDataSource().itemFor(added.first().taskId);
    QVERIFY(row);
    QCOMPARE(second->uploads().uploadDataSource().rowCount(UploadFileStatus::uploading), 1);

    QVERIFY(!firstActions->dataSource());
    firstActions->stopAllUploading();
    QVERIFY(row->status() != UploadStatus::pause);
    awaitVoid(firstCounts.changeText());
    QVERIFY(firstCounts.upAndDownStates().isEmpty());
    // The same counts made for the new user see its upload.
    TransportProgressController secondCounts(&second->downloads(), &second->uploads());
    awaitVoid(secondCounts.changeText());
    const QList<UpAndDownState> lines = secondCounts.upAndDownStates();
    QVERIFY(std::any_of(lines.begin(), lines.end(), [](const UpAndDownState &line) { return line.type == 1; }));

    second->uploads().stopUpload(row);
    held->open();
}

namespace {
QCoro::Task<> heldSmbLogout(std::shared_ptr<bool> release)
{
    while (!*release) co_await QCoro::sleepFor(std::chrono::milliseconds(10));
}
}  // namespace

// A user's session lives on after the logout until its SMB connection has closed. Its request
// clients keep to that user meanwhile: nothing they send carries the token of the user signing in
// next.
void TestSessionWiring::oldSessionsRequestsCarryNoOtherToken()
{
    const auto smbClosed = std::make_shared<bool>(false);
    const auto closeSmb = qScopeGuard([smbClosed] { *smbClosed = true; });
    AuthServices::instance().smbLogout = [smbClosed] { return heldSmbLogout(smbClosed); };
    signIn();
    Session *first = Session::current();
    QVERIFY(first);
    const QString firstToken = first->login().accessToken();
    QVERIFY(awaitTask(first->files().composeFileList(QStringLiteral("/"), 20, 0)).success());

    m_conn->host->push(QVariantMap{{QStringLiteral("method"), QStringLiteral("logout")}});
    QVERIFY(m_fx->waitForState(Kind::UnLogin));
    QCOMPARE(Session::current(), first);  // still closing

    // The next sign-in, with a token of its own, waits at the server once its login state is made.
    const auto gate = std::make_shared<testsupport::AnswerGate>();
    m_fx->op.control().holdAnswers(QStringLiteral("/nas/user/status"), gate);
    const int statusBefore = m_fx->op.control().requestCount(QStringLiteral("/nas/user/status"));
    m_conn->pushAuth(SignInFixture::pwdAuth(kMobile, kPassword));
    QVERIFY(m_fx->op.control().waitForRequests(statusBefore + 1, QStringLiteral("/nas/user/status")));
    m_fx->op.control().clearRequests();

    // The old user's listing, home, recordings and album-token requests go nowhere.
    const NasFileListResponse listing = awaitTask(first->files().composeFileList(QStringLiteral("/"), 20, 0));
    QCOMPARE(listing.errorCode, std::optional<QString>(QStringLiteral("-4")));
    QCOMPARE(awaitTask(first->system().fetchUsingAccount()).code, -4);
    QCOMPARE(awaitTask(first->system().fetchAiToken()).response.code, -4);
    QCOMPARE(awaitTask(first->recordings().fetchDevices(nullptr)).code, -4);
    QVERIFY(testsupport::roundTrip(m_fx->op.control()));
    for (const auto &request : m_fx->op.control().requests()) QCOMPARE(request.path, testsupport::kBarrierPath);
    QVERIFY(!AuthRepository::instance().aiAccessToken());

    gate->open();
    QVERIFY(m_fx->waitForState(Kind::Logined));
    QVERIFY(Session::current()->login().accessToken() != firstToken);
}

// A page is made for the user signed in when its route opened. A deletion that user confirmed goes
// on after the logout has closed the page; once the next user has signed in, what is left of it
// goes nowhere rather than out with that user's token.
void TestSessionWiring::pageWorkKeepsToItsUser()
{
    m_fx->op.install([this](testsupport::FakeOperator &o) { o.setNasFolder(m_fx->nasFolder.path()); });
    QVERIFY(QDir().mkpath(m_fx->nasFolder.filePath(QStringLiteral("m"))));
    for (const QString &name : {QStringLiteral("a.txt"), QStringLiteral("b.txt")}) {
        QFile file(m_fx->nasFolder.filePath(QStringLiteral("m/") + name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("x");
    }
    signIn();
    kit::Navigator *navigator = Global::currentState();
    QVERIFY(navigator);
    QVERIFY(navigator->pushNamed(QStringLiteral("/filelist"),
                                 QVariantMap{{QStringLiteral("title"), QStringLiteral("m")},
                                             {QStringLiteral("initRootPath"), QStringLiteral("/m")}}) != 0);
    QWidget *top = navigator->currentRoute().page;
    QPointer<FileListPage> page = qobject_cast<FileListPage *>(top);
    if (!page)
        page = top->findChild<FileListPage *>();
    QVERIFY(page);
    QTRY_COMPARE(page->vmodel()->fileItems().size(), qsizetype(2));
    const QList<SelectItem<NasFile>> items = page->vmodel()->fileItems();
    const QByteArray first = items.at(0).item.name.value_or(QString()).toUtf8();
    const QByteArray second = items.at(1).item.name.value_or(QString()).toUtf8();

    // The first deletion waits at the NAS while the user logs out; what the page asked before has
    // been answered.
    QVERIFY(testsupport::roundTrip(m_fx->op.control()));
    testsupport::settleEvents();
    const auto gate = std::make_shared<testsupport::AnswerGate>();
    m_fx->op.control().holdAnswers(QStringLiteral("/nas/rd_center/data/get"), gate);
    m_fx->op.control().clearRequests();
    const auto asked = [this](const QByteArray &name) {
        const QList<testsupport::RecordedRequest> requests = m_fx->op.control().requests();
        return std::any_of(requests.begin(), requests.end(), [&name](const testsupport::RecordedRequest &r) {
            return r.path.startsWith(QStringLiteral("/nas/rd_center/")) && r.body.contains(name);
        });
    };
    bool done = false;
    auto running = page->vmodel()->batchDeleteFiles(items).then([&done](BatchOpResult) { done = true; });
    QTRY_VERIFY(asked(first));
    m_conn->host->push(QVariantMap{{QStringLiteral("method"), QStringLiteral("logout")}});
    QVERIFY(m_fx->waitForState(Kind::UnLogin));
    QTRY_VERIFY(!page);
    QTRY_VERIFY(!Session::current());
    QVERIFY(!asked(second));
    signIn();
    QVERIFY(Session::current());
    m_fx->op.control().clearRequests();

    gate->open();
    QTRY_VERIFY(done);
    QVERIFY(QFileInfo::exists(m_fx->nasFolder.filePath(QStringLiteral("m/") + QString::fromUtf8(second))));
    QVERIFY(testsupport::roundTrip(m_fx->op.control()));
    QVERIFY(!asked(second));
}

QTEST_MAIN(TestSessionWiring)
#include "tst_session_wiring.moc"

// The move header's record is the user's: after a logout and the next sign-in it shows neither the
// result of the old user's move nor the end of a move the old session started.
void TestSessionWiring::moveRecordEndsWithTheSession()
{
    for (const QString &name : {QStringLiteral("a.txt"), QStringLiteral("b.txt"), QStringLiteral("c.txt")}) {
        QVERIFY(QDir().mkpath(m_fx->nasFolder.filePath(QStringLiteral("m"))));
        QFile file(m_fx->nasFolder.filePath(QStringLiteral("m/") + name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("x");
    }
    QVERIFY(QDir().mkpath(m_fx->nasFolder.filePath(QStringLiteral("to"))));
    signIn();
    QPointer<FileMovementNotifier> first(&Session::current()->fileMovement());
    first->setTimings(std::numeric_limits<int>::max(), 0);  // a result stays shown until the logout
    FileListVModel vm(QStringLiteral("/m"), nastest::currentLogin(), first);
    vm.setMovePauseMs(0);
    QCoro::waitFor(vm.doRefresh(true));
    QList<NasFile> files;
    for (const auto &entry : vm.fileItems()) files << entry.item;
    QCOMPARE(files.size(), qsizetype(3));

    QVERIFY(awaitTask(vm.batchMoveFiles(files.mid(0, 1), QStringLiteral("/to"))));
    QCOMPARE(first->status(), 2);
    std::unique_ptr<QWidget> header(buildFileMovementHeader(first));
    QVERIFY(!header->isHidden());
    // A second move is still running when the user logs out.
    QCoro::Task<bool> running = vm.batchMoveFiles(files.mid(1), QStringLiteral("/to"));
    QCOMPARE(first->status(), 1);
    QVERIFY(isFileMoving());
    m_conn->host->push(QVariantMap{{QStringLiteral("method"), QStringLiteral("logout")}});
    QVERIFY(m_fx->waitForState(Kind::UnLogin));
    QTRY_VERIFY(!first);
    QVERIFY(header->isHidden());

    signIn();
    awaitTask(std::move(running));
    const FileMovementNotifier &next = requireFileMovement();
    QCOMPARE(&next, &Session::current()->fileMovement());
    QCOMPARE(next.status(), 0);
    QVERIFY(!isFileMoving());
    QCOMPARE(next.headerText(), QString());
    // The view model made for the first user has no record left to show a move in.
    QVERIFY(!vm.fileMovement());
    QVERIFY(!vm.isMoving());
}

namespace {
const QString kOpenAiMethod = QStringLiteral("capacity.nas.cloud.init.open.ai");

// The signed-in master account of an area whose features include the smart album.
void enableSmartAlbum()
{
    AreaConfig config;
    config.featureList = QStringList{QStringLiteral("smart_album")};
    AreaLbsManager::instance().config = config;
    UserInfo user = AuthRepository::instance().userInfo().value_or(UserInfo());
    user.isMaster = 0;
    AuthRepository::instance().setUserInfo(user);
}

int openAiAsks(const testsupport::FakeHttpServer &control)
{
    const QList<testsupport::RecordedRequest> requests = control.requests();
    return int(std::count_if(requests.begin(), requests.end(), [](const testsupport::RecordedRequest &r) {
        return QJsonDocument::fromJson(r.body).object().value(QStringLiteral("method")).toString() == kOpenAiMethod;
    }));
}
}  // namespace

// Whether the NAS set up the smart album is the signed-in user's: the root listing asks once per
// user, and the next user's session neither sees the last one's answer nor skips its own request.
void TestSessionWiring::smartAlbumSetUpKeepsToItsUser()
{
    QVERIFY(QDir().mkpath(m_fx->nasFolder.filePath(QStringLiteral("智能相册"))));
    signIn();
    enableSmartAlbum();
    m_fx->op.control().clearRequests();
    {
        FileListVModel root(QStringLiteral("/"), nastest::currentLogin());
        awaitVoid(root.doRefresh(true));
        awaitVoid(root.doRefresh(true));
    }
    QCOMPARE(openAiAsks(m_fx->op.control()), 1);
    QPointer<LoginState> first(&Session::current()->login());
    QVERIFY(first->smartAlbumReady());

    m_conn->host->push(QVariantMap{{QStringLiteral("method"), QStringLiteral("logout")}});
    QVERIFY(m_fx->waitForState(Kind::UnLogin));
    QVERIFY(!nastest::currentLogin()->smartAlbumReady());
    signIn();
    QVERIFY(Session::current() && &Session::current()->login() != first.data());
    QVERIFY(!nastest::currentLogin()->smartAlbumReady());
    enableSmartAlbum();
    FileListVModel root(QStringLiteral("/"), nastest::currentLogin());
    awaitVoid(root.doRefresh(true));
    QCOMPARE(openAiAsks(m_fx->op.control()), 2);
    QVERIFY(Session::current()->login().smartAlbumReady());
}

// A page's upload listener hears the uploads of the session it was made in: once that user has
// logged out, the next user's finished uploads reach the next user's listeners and never it.
void TestSessionWiring::uploadListenersKeepToTheirSession()
{
    const QString local = prepareUpload(QStringLiteral("next.bin"), QByteArray(40000, 'n'));
    QVERIFY(!local.isEmpty());
    const auto listen = [](Session &session, QStringList &heard) {
        auto wrap = std::make_unique<UploadFlowControllerWrap>(
            &session.uploads(), [](const UploadFinishNotification &) { return true; },
            [&heard](UploadFinishNotification n) {
                heard << n.filePath;
                return kit::readyTask(true);
            });
        wrap->start();
        return wrap;
    };
    signIn();
    QStringList firstHeard;
    const std::unique_ptr<UploadFlowControllerWrap> first = listen(*Session::current(), firstHeard);

    m_conn->host->push(QVariantMap{{QStringLiteral("method"), QStringLiteral("logout")}});
    QVERIFY(m_fx->waitForState(Kind::UnLogin));
    QTRY_VERIFY(!Session::current());
    signIn();
    Session *second = Session::current();
    QVERIFY(second);
    QStringList secondHeard;
    const std::unique_ptr<UploadFlowControllerWrap> mine = listen(*second, secondHeard);

    UploadFileInfo info;
    info.fileName = QStringLiteral("next.bin");
    info.remotePath = QStringLiteral("/up");
    info.localPath = local;
    info.fileSize = QFileInfo(local).size();
    const QList<UploadTaskResult> added = awaitTask(second->uploads().addUploadFiles({info}));
    QCOMPARE(added.size(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(secondHeard, QStringList{local}, 60000);
    QVERIFY(firstHeard.isEmpty());
}
