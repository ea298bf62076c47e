// The signed-in home page offscreen in a phone-sized window with the module's navigator and route
// table, against the fake operator: every tile opens its route or its refusal toast (feature list
// and area varied), the "+" sheet and its refusals for a suspended account, the transfer card's tap,
// the new-feature guide shown once and stored, the album sign-in in a real Qt WebEngine against
// loopback pages (the real success address and a look-alike), and the state pages of the route.

#include "home_fixture.h"

#include "../bridge/host_end_fixture.h"

#include "../widgets/widget_fixture.h"

#include <core/config/config.h>
#include <login/local/local_storage.h>
#include <main/internal/route/app_pages.h>
#include <widget/dialog/dialog_route.h>
#include <widget/global.h>
#include <widget/loading/common_toast.h>
#include <widget/loading/custom_loading.h>
#include <auth/bloc/auth_bloc.h>
#include <login/model/user_info.h>
#include <auth/page/auth_home_page.h>
#include <webview/common_web_view.h>
#include <home_data/controller/transport_progress_controller.h>
#include <home/internal/page/app_feature_grid.h>
#include <home/internal/page/app_features_guide.h>
#include <home/page/new_home_widget.h>
#include <home/page/system_notice_list_page.h>
#include <home_data/controller/new_home_controller.h>
#include <home_data/controller/system_notice_controller.h>
#include <widget/refresh/common_refresh_widget.h>
#include <home/internal/widget/common_avatar_widget.h>
#include <home/internal/widget/priority_proxy_widget.h>
#include <bridge/nas_event_plugin.h>
#include <upload/upload_data_source.h>
#include <upload/upload_manager.h>
#include "tests/support/event_barrier.h"
#include "tests/support/fake_web_pages.h"

#include <engine/engine.h>
#include <kit/media_query.h>
#include <kit/navigator.h>
#include <kit/screen_util.h>
#include <platform/file_picker/file_picker.h>
#include <platform/mini_program/brivo_component_manager.h>
#include <platform/mini_program/cloud_mini_program_service.h>
#include <platform/platform_os.h>
#include <platform/preferences_store.h>
#include <platform/url_launcher/url_launcher.h>
#include <plugins/pelvarin/native/pelvarin_plugin.h>
#include <plugins/pelvarin/native/pelvarin_settings.h>

#include <QFile>
#include <QScopeGuard>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QLabel>
#include <QListView>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QWebEngineHistory>
#include <QWebEngineView>

using testsupport::FakeWebPages;

namespace {
// The last toast text stays readable after the toast is gone, so a leftover could pass for a new
// one. init() shows this text first; finding it again later means that no toast has come since.
const QString kSentinel = QStringLiteral("<no toast>");
const QString kNotOpen = QStringLiteral("暂未开放此功能");
const QStringList kAll{QStringLiteral("share_space"), QStringLiteral("my_picture"),    QStringLiteral("image_print"),
                       QStringLiteral("ai_shade"),    QStringLiteral("wechat_backup"), QStringLiteral("cloud_review")};
constexpr int kLoad = 60000;  // a page load, generous for a loaded machine

// QVERIFY returns from this helper and not from the test that called it. A null widget is recorded
// as a failure, but the caller runs on to its next line.
void click(QWidget *widget)
{
    QVERIFY(widget);
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
}

// The grid hands out the wrapper around a tile, while the tap has to go to the widget inside it. A
// tile that is not shown gives null here, which click() then reports.
QWidget *tileOf(NewHomeWidget *home, AppFeatureItem item)
{
    auto *proxy = qobject_cast<PriorityProxyWidget *>(home->appGrid()->tile(item));
    return proxy ? proxy->child() : nullptr;
}
}  // namespace

class TestNewHomePage : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void tilesOpenTheirRoutes_data();
    void tilesOpenTheirRoutes();
    void entrancesFollowTheAccount();
    void noticeListShowsItsOwnHomesNotices();
    void sheetItemsAndSuspendedRefusal_data();
    void sheetItemsAndSuspendedRefusal();
    void transferCardCountsAndOpensItsTab();
    void guideShowsOnceAndIsStored();
    void guideNeverStartsWithoutItsTiles();
    void albumSignIn_data();
    void albumSignIn();
    void mobileTapChecksTheAlbumPlugin();
    void capsuleSitsBelowTheStatusBarOnIOS_data();
    void capsuleSitsBelowTheStatusBarOnIOS();
    void loadFailedRetryNeverFakesSuccess();
    void unavailablePageDials();
    void bannersArriveWithoutMovingTheCardsBelow();
    void transferCardArrivesWithoutMovingTheCardsBelow();
    void uploadFromThePlusKeepsTheCardsBelowInPlace();
    void startCheckRefusalShowsNoToast();
    void avatarSitsBesideTheNumber();

private:
    // Builds the page and puts it on the navigator. The feature list counts only when no fixture
    // exists yet; a test that has filled m_fx itself passes an empty list, and its own fixture's
    // features stay in force.
    NewHomeWidget *openHome(const QStringList &features, const QString &area = QStringLiteral("110000"),
                            std::chrono::milliseconds transferRefresh = std::chrono::milliseconds(50),
                            QObject *paintWatch = nullptr);

    std::unique_ptr<HomeFixture> m_fx;
    std::unique_ptr<WindowFixture> m_window;
    // Owned by the window through its layout, so this pointer dangles as soon as the window is
    // gone; cleanup() sets it to null right after.
    kit::Navigator *m_nav = nullptr;
    // The host app's end: its engine with the album mini-program plug-in, and its event channel.
    engine::Engine m_engine;
    std::shared_ptr<HostEndFixture> m_host;
};

void TestNewHomePage::initTestCase()
{
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    CommonToast::followNotices();
    m_engine.setAppLibraryPath(QStringLiteral(EMPTY_APP_LIBRARY));
    QVERIFY2(m_engine.run(QStringLiteral("mainNas")), qPrintable(m_engine.errorString()));
    PelvarinPlugin::registerWith(m_engine.registrarFor(QString::fromLatin1(PelvarinPlugin::pluginKey)));
    m_host = std::make_shared<HostEndFixture>(m_engine.messenger());
    // The handler has to be in place before startConnect() opens the channel. The wait at the end
    // makes sure the host's end is listening before the first test runs, since the Android sign-in
    // case reads the calls recorded there.
    m_engine.messenger()->setStreamHandler(QStringLiteral("im.torvik.nas.sdk/nas-flutter-receiver"), m_host);
    NasEventPlugin::instance().startConnect();
    QTRY_COMPARE(m_host->listens, 1);
}

void TestNewHomePage::init()
{
    // A new window and navigator for each test, with the global key pointed at this navigator, so
    // that no route or dialog of the test before is still on the stack.
    m_window = std::make_unique<WindowFixture>();
    auto *layout = new QVBoxLayout(m_window->window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    m_nav = new kit::Navigator();
    layout->addWidget(m_nav);
    m_nav->setRoutes(AppPages::routes());
    Global::navigatorKey().attach(m_nav);
    // Marks the guide as already seen. Otherwise its overlay could cover the tiles in tests about
    // other things; the guide tests set it back to false before they open the page.
    platform::PreferencesStore::instance().setBool(AppFeaturesGuide::kPreferenceKey, true);
    CommonToast::show(kSentinel);
}

void TestNewHomePage::cleanup()
{
    CustomLoading::dismiss();
    // The window goes before the fixture: the page and its controllers work with the session the
    // fixture holds, so they have to be destroyed while it still exists.
    m_window.reset();
    m_nav = nullptr;
    m_fx.reset();  // resets the process state
    platform::UrlLauncher::setScript({});
    qunsetenv("NAS_ALBUM_SUCCESS_URL");
    platform::BrivoComponentManager::sharedInstance().reset();
    // The host end lives for the whole run, unlike the window and the fixture, so its recorded
    // calls have to be emptied by hand or the next test would count them too.
    m_host->calls.clear();
}

NewHomeWidget *TestNewHomePage::openHome(const QStringList &features, const QString &area,
                                         std::chrono::milliseconds transferRefresh, QObject *paintWatch)
{
    if (!m_fx)
        m_fx = std::make_unique<HomeFixture>(QStringLiteral("13812345678"), features);
    m_fx->session.get();
    // Set before the page is built, so that the area already holds when the page first works out
    // what it shows.
    AreaLbsManager::instance().areaNo = area;
    NewHomeWidget::Timing timing;
    // Short intervals keep the tests quick. A test that needs the first count to come clearly
    // after the first paint passes a longer transferRefresh.
    timing.guideSample = std::chrono::milliseconds(50);
    timing.transferRefresh = transferRefresh;
    auto *home = new NewHomeWidget(AppPages::homeLinks(), timing);
    // Watches the cards from the first paint on.
    if (paintWatch) {
        // The pattern picks the cards by object name, such as homeTransferCard and homeAppCard,
        // along with homeEntrances. The filter goes on before the push, because the very first
        // paint has to be seen as well; a card created later would not be watched.
        for (QWidget *card :
             home->findChildren<QWidget *>(QRegularExpression(QStringLiteral("^home.*Card$|^homeEntrances$"))))
            card->installEventFilter(paintWatch);
    }
    m_nav->push(home, QStringLiteral("/home"));
    (void)QTest::qWaitForWindowExposed(m_window->window.get());
    return home;
}

void TestNewHomePage::tilesOpenTheirRoutes_data()
{
    QTest::addColumn<QStringList>("features");
    QTest::addColumn<QString>("area");
    QTest::addColumn<int>("item");
    QTest::addColumn<QString>("route");  // the route on top afterwards, or empty for "stays home"
    QTest::addColumn<QString>("toast");
    // Without a toast argument a row expects the sentinel, which means that the tap must show
    // none. The item travels as an int, since that is a type the test data knows without
    // registration.
    const auto row = [](const char *name, QStringList features, const char *area, AppFeatureItem item,
                        const char *route, QString toast = kSentinel) {
        QTest::newRow(name) << features << QString::fromLatin1(area) << int(item) << QString::fromLatin1(route)
                            << toast;
    };
    row("my pictures", kAll, "110000", AppFeatureItem::MyPicture, "/myPicture");
    row("album backup", kAll, "110000", AppFeatureItem::AlbumBackup, "/albumBackup");
    row("photo colouring", kAll, "110000", AppFeatureItem::AIShade, "/aiShade");
    row("chat backup", kAll, "110000", AppFeatureItem::WxBackup, "/wechatBackup");
    row("shared space", kAll, "110000", AppFeatureItem::HomeShare, "/sharedSpace");
    row("shared space, area 500000", kAll, "500000", AppFeatureItem::HomeShare, "/home", kNotOpen);
    row("recordings", kAll, "110000", AppFeatureItem::CloudReview, "/filelist");
    row("recordings, area 500000", kAll, "500000", AppFeatureItem::CloudReview, "/home", kNotOpen);
    row("print, area 500000", kAll, "500000", AppFeatureItem::CloudPrint, "/home", kNotOpen);
    // The feature list is empty on purpose: this tile does not depend on a feature name.
    row("smart album opens its sign-in page", QStringList(), "110000", AppFeatureItem::SmartAlbum,
        "/AiAccountAuthorize");
}

void TestNewHomePage::tilesOpenTheirRoutes()
{
    QFETCH(QStringList, features);
    QFETCH(QString, area);
    QFETCH(int, item);
    QFETCH(QString, route);
    QFETCH(QString, toast);
    NewHomeWidget *home = openHome(features, area);
    // Created before the tap, as a spy records nothing that was emitted earlier.
    QSignalSpy album(home, &NewHomeWidget::albumFlowEnded);
    click(tileOf(home, AppFeatureItem(item)));
    if (route != QLatin1String("/home")) {
        QTRY_COMPARE_WITH_TIMEOUT(m_nav->currentRoute().name, route, 20000);
    } else if (toast != kSentinel) {
        // The route is "/home" before the tap as well, so waiting for it would prove nothing. The
        // toast is the sign that the tap has been dealt with.
        QTRY_COMPARE(CommonToast::lastMessage(), toast);
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(album.size(), 1, 20000);
        QCOMPARE(album.first().first().toString(), QStringLiteral("no address"));
    }
    // Checked for routed tiles too: a page that opens but also shows a refusal fails here.
    QCOMPARE(CommonToast::lastMessage(), toast);
    if (route == QLatin1String("/home"))
        QCOMPARE(m_nav->currentRoute().name, route);
    // The refused area asks the NAS for none of the special folders.
    if (area == QLatin1String("500000")) {
        // The refusal has to come before any folder is created on the NAS, not after the request
        // has already gone out.
        QVERIFY(!m_fx->methods().contains(QStringLiteral("capacity.nas.cloud.file.dir.create")));
    }
}

void TestNewHomePage::entrancesFollowTheAccount()
{
    // Built here instead of in openHome(), because the account has to be changed between the
    // creation of the fixture and that of the page.
    m_fx = std::make_unique<HomeFixture>(QStringLiteral("13812345678"), QStringList{QStringLiteral("expand_volume")});
    UserInfo legacy;
    legacy.isOldFamilyAccount = 1;
    AuthRepository::instance().setUserInfo(legacy);
    // The main account is filled from the repository, so it is initialised again after the user
    // info was replaced; without this step the page would open with the account as it was.
    findMainAccount()->initAccount(&AuthRepository::instance(), true);
    NewHomeWidget *home = openHome({});
    QTRY_VERIFY(home->isVisible());
    // The page sets this property once its first transfer count is in. Tests wait for it before
    // they judge what is shown or missing.
    QTRY_VERIFY(home->property("transferCounted").toBool());
    QCOMPARE(home->findChild<QLabel *>(QStringLiteral("homeAccountEntryTitle"))->text(), QStringLiteral("账号管理"));
    QCOMPARE(home->findChild<QLabel *>(QStringLiteral("homeExpandTip"))->text(), QStringLiteral("去升级"));
    QVERIFY(home->findChild<QLabel *>(QStringLiteral("homeSpaceArrow"))->isVisibleTo(home));
    click(home->findChild<QWidget *>(QStringLiteral("homeTransferEntry")));
    QTRY_COMPARE(m_nav->currentRoute().name, QStringLiteral("/transfer"));
    m_nav->maybePop();
    // The account page of the own account; the volume is asked for again once it closes.
    click(home->findChild<QWidget *>(QStringLiteral("homeAccountEntry")));
    QTRY_COMPARE(m_nav->currentRoute().name, QStringLiteral("/account/manage"));
    // Counted while the account page is still open, so the requests made at the start are already
    // included. Just a request sent after the page closes can raise the number.
    const int before = m_fx->op.control().requestCount(QStringLiteral("/nas/volume/info"));
    m_nav->maybePop();
    QTRY_VERIFY(m_fx->op.control().requestCount(QStringLiteral("/nas/volume/info")) > before);
}

void TestNewHomePage::noticeListShowsItsOwnHomesNotices()
{
    NewHomeWidget *home = openHome(kAll, QStringLiteral("110000"));
    // Another home page opens over it and closes again: the first keeps its own notices.
    QPointer<NewHomeWidget> other = openHome(kAll, QStringLiteral("110000"));
    m_nav->maybePop();
    // The QPointer turns null when the second page is really destroyed, not merely hidden. Its
    // destructor has then run, and anything it took down with it would show in the checks that
    // follow.
    QTRY_VERIFY(!other);
    QTRY_COMPARE(m_nav->currentWidget(), home);
    click(home->findChild<QWidget *>(QStringLiteral("homeNoticeMore")));
    SystemNoticeListPage *page = nullptr;
    // The list page may be the route's widget itself or sit somewhere inside it, so both are tried
    // until one is found.
    QTRY_VERIFY((page = m_nav->currentWidget()->findChild<SystemNoticeListPage *>()) ||
                (page = qobject_cast<SystemNoticeListPage *>(m_nav->currentWidget())));
    // Compares the model's address and not its rows: two homes can hold the same notices, and
    // equal content would not show whose they are.
    QCOMPARE(page->list()->listView()->model(), home->homeController()->noticeController()->rows());
}

void TestNewHomePage::sheetItemsAndSuspendedRefusal_data()
{
    QTest::addColumn<QStringList>("features");
    QTest::addColumn<QString>("area");
    QTest::addColumn<int>("items");
    // The fourth item needs both the cloud_review feature and an area other than 500000; the two
    // rows below take one of these away in turn.
    QTest::newRow("recordings on") << QStringList{QStringLiteral("cloud_review")} << "110000" << 4;
    QTest::newRow("recordings off") << QStringList() << "110000" << 3;
    QTest::newRow("area 500000") << QStringList{QStringLiteral("cloud_review")} << "500000" << 3;
}

void TestNewHomePage::sheetItemsAndSuspendedRefusal()
{
    QFETCH(QStringList, features);
    QFETCH(QString, area);
    QFETCH(int, items);
    NewHomeWidget *home = openHome(features, area);
    // The status changes after the page has opened, so the refusal has to come from the status at
    // the time of the tap and not from one remembered at the start.
    AuthRepository::instance().setUserStatus(5);
    click(home->findChild<QWidget *>(QStringLiteral("homeFloatingAdd")));
    DialogRoute *sheet = m_window->openedDialog();
    QVERIFY(sheet);
    QList<QWidget *> tiles;
    // The sheet's items are named by their action number. The loop tries the numbers up to the
    // last action and skips those without a widget, so the count is that of the items really
    // built.
    for (int action = 0; action <= int(BottomAction::halvoKeep); ++action)
        if (QWidget *tile = sheet->findChild<QWidget *>(QStringLiteral("homeSheetItem%1").arg(action)))
            tiles << tile;
    QCOMPARE(tiles.size(), items);
    // Suspended: each item answers with its refusal and the sheet stays open.
    for (QWidget *tile : tiles) {
        // Several items answer with the same text. Without a fresh sentinel, an item that shows
        // nothing would pass on the toast of the one before it.
        CommonToast::show(kSentinel);
        click(tile);
        const bool recordings = tile->objectName() == QStringLiteral("homeSheetItem4");
        QCOMPARE(CommonToast::lastMessage(),
                 recordings ? QStringLiteral("已停机，无法转存") : QStringLiteral("已停机，无法上传"));
        QVERIFY(!sheet->isClosing());
    }
    QCOMPARE(m_nav->currentRoute().name, QStringLiteral("/home"));
    // Back to normal, a pick goes to the file selector with the NAS root as target.
    AuthRepository::instance().setUserStatus(3);
    QTemporaryDir phone;
    QFile picked(phone.path() + QStringLiteral("/a.txt"));
    QVERIFY(picked.open(QIODevice::WriteOnly));
    picked.write("x");
    picked.close();
    // Stands in for the system's file dialog and returns the one-byte file written above, with
    // path, name and size. The file has to exist, because its folder is removed when the test
    // ends.
    platform::FilePicker::setScript([&](const platform::FilePicker::Request &) {
        return std::optional<QList<platform::PlatformFile>>(
            QList<platform::PlatformFile>{{picked.fileName(), QStringLiteral("a.txt"), 1}});
    });
    QSignalSpy pushed(home, &NewHomeWidget::pickedFilesPushed);
    click(sheet->findChild<QWidget *>(QStringLiteral("homeSheetItem2")));
    QTRY_COMPARE(pushed.size(), 1);
    QTRY_COMPARE(m_nav->currentRoute().name, QStringLiteral("/file/selector"));
    // The script holds a reference to a local of this test, so it is taken out before that local
    // goes away.
    platform::FilePicker::setScript({});
}

void TestNewHomePage::transferCardCountsAndOpensItsTab()
{
    NewHomeWidget *home = openHome({});
    QWidget *card = home->findChild<QWidget *>(QStringLiteral("homeTransferCard"));
    QTRY_VERIFY(home->property("transferCounted").toBool());
    QVERIFY(!card->isVisible());
    // Nothing runs: every counter is set back to 0.
    QTRY_COMPARE(await(LocalStorage::fetchInt(UploadDataSource::kUploadCountKey)).value_or(-1), 0);
    // Three tasks of ten bytes remain and the stored counter says 5, so 5 - 3 = 2 are done and the
    // card reads "2/5".
    for (int i = 0; i < 3; ++i) {
        UploadFileInfo file;
        file.fileName = QStringLiteral("f%1.bin").arg(i);
        file.remotePath = QStringLiteral("/");
        file.fileSize = 10;
        QVERIFY(await(m_fx->session.get().uploads().addUploadFile(file)).success);
    }
    await(LocalStorage::saveInt(UploadDataSource::kUploadCountKey, 5));
    QTRY_VERIFY(card->isVisible());
    TransportProgressController *transport = home->transportController();
    // One line for the uploads and none for a direction in which nothing runs.
    QCOMPARE(transport->upAndDownStates().size(), 1);
    QTRY_COMPARE(transport->upAndDownStates().first().scheduleText, QStringLiteral("2/5"));
    click(card);
    QTRY_COMPARE(m_nav->currentRoute().name, QStringLiteral("/transfer"));
    // The tap hands over which tab the transfer page should start with; 1 is also the number that
    // lineFor() takes for the upload line.
    QCOMPARE(m_nav->currentRoute().arguments.toInt(), 1);
}

void TestNewHomePage::guideShowsOnceAndIsStored()
{
    // Undoes what init() stored, and has to come before openHome(), which builds the page that
    // reads it.
    platform::PreferencesStore::instance().setBool(AppFeaturesGuide::kPreferenceKey, false);
    NewHomeWidget *home = openHome(kAll);
    QWidget *overlay = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((overlay = home->findChild<QWidget *>(QStringLiteral("featureGuideOverlay"))), 20000);
    // Once the overlay stands the tiles' places are settled, so the sampling timer must have
    // stopped.
    QVERIFY(!home->guide()->isSampling());
    // A system back hides it for now, without storing anything.
    QVERIFY(!await(home->handleWillPop()));
    QTRY_VERIFY(!home->findChild<QWidget *>(QStringLiteral("featureGuideOverlay")));
    // Hiding is not confirming: the preference is still unset, which is why the next home page has
    // to show the guide again.
    QVERIFY(!platform::PreferencesStore::instance().getBool(AppFeaturesGuide::kPreferenceKey).value_or(false));
    m_nav->maybePop();

    home = openHome(kAll);
    QTRY_VERIFY_WITH_TIMEOUT((overlay = home->findChild<QWidget *>(QStringLiteral("featureGuideOverlay"))), 20000);
    click(overlay->findChild<QWidget *>(QStringLiteral("featureGuideConfirm")));
    QTRY_VERIFY(!home->findChild<QWidget *>(QStringLiteral("featureGuideOverlay")));
    // Stored in the preferences file itself.
    QFile file(platform::PreferencesStore::instance().filePath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The file is read from disk past the store's own memory, so a value that was set but never
    // written would be noticed here.
    const QVariantMap stored = QJsonDocument::fromJson(file.readAll()).toVariant().toMap();
    QCOMPARE(stored.value(AppFeaturesGuide::kPreferenceKey).toBool(), true);
    m_nav->maybePop();

    home = openHome(kAll);
    // The spy misses a change made while the page was opening; the state check two lines on covers
    // that. Waiting for the first count gives a guide that would wrongly start the time to do so.
    QSignalSpy states(home->guide(), &AppFeaturesGuide::stateChanged);
    QTRY_VERIFY(home->property("transferCounted").toBool());
    QCOMPARE(home->guide()->state(), AppFeaturesGuide::State::idle);
    QVERIFY(states.isEmpty());
}

void TestNewHomePage::guideNeverStartsWithoutItsTiles()
{
    platform::PreferencesStore::instance().setBool(AppFeaturesGuide::kPreferenceKey, false);
    // Neither my_picture nor ai_shade is in this list. Without a tile to point at, the guide has
    // to stay idle and must not go on sampling for one that will not come.
    NewHomeWidget *home = openHome({QStringLiteral("share_space"), QStringLiteral("wechat_backup")});
    QTRY_VERIFY(home->property("transferCounted").toBool());
    QCOMPARE(home->guide()->state(), AppFeaturesGuide::State::idle);
    QVERIFY(!home->guide()->isSampling());
}

void TestNewHomePage::albumSignIn_data()
{
    QTest::addColumn<bool>("lookAlike");
    QTest::addColumn<bool>("android");
    QTest::newRow("redirected to the album's mobile page") << false << false;
    QTest::newRow("redirected to the album's mobile page, Android host") << false << true;
    QTest::newRow("redirected to a look-alike address") << true << false;
}

void TestNewHomePage::albumSignIn()
{
    QFETCH(bool, lookAlike);
    QFETCH(bool, android);
    // Switches the platform for the length of this test; the previous one returns when the guard
    // leaves its scope.
    const platform::Platform::Scope os(android ? platform::Platform::OS::Android : platform::Platform::OS::iOS);
    FakeWebPages pages;
    // Points the success check at the loopback page. It is set before the page opens, and
    // cleanup() removes it again so that later tests do not inherit it.
    qputenv("NAS_ALBUM_SUCCESS_URL", pages.albumSuccessUrl().toUtf8());
    NewHomeWidget *home = openHome({});
    // The look-alike carries the success address whole, as text a substring test would accept.
    const QString target = lookAlike
                               ? pages.url(FakeWebPages::kSecond) + QStringLiteral("?next=") + pages.albumSuccessUrl()
                               : pages.albumSuccessUrl();
    // The target is encoded because it may carry a '?' of its own; unencoded, its parts could be
    // read as parts of the redirect address. The call comes after openHome(), which creates the
    // fixture it is made on.
    m_fx->notices.setAlbumLoginUrl(pages.url(FakeWebPages::kRedirect) + QStringLiteral("?to=") +
                                   QString::fromUtf8(QUrl::toPercentEncoding(target)));
    QSignalSpy ended(home, &NewHomeWidget::albumFlowEnded);
    click(tileOf(home, AppFeatureItem::SmartAlbum));
    if (!lookAlike) {
        QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, kLoad);
        QCOMPARE(ended.first().first().toString(), QStringLiteral("opened"));
        QCOMPARE(m_nav->currentRoute().name, QStringLiteral("/home"));
        // The fake operator builds the album token from the access token, so this text shows that
        // the token was asked for with the signed-in account.
        const QString albumToken = QStringLiteral("album-") + m_fx->op.accessToken();
        QCOMPARE(AuthRepository::instance().aiAccessToken().value_or(QString()), albumToken);
        // The album itself opens where the platform keeps it: the host app on Android, the
        // mini-program container on iOS, with the album token and the signed-in number.
        auto &container = platform::BrivoComponentManager::sharedInstance();
        // The host end records other calls as well, so those that open the album are picked out
        // before they are counted.
        const auto albumCalls = [this] {
            QList<HostEndFixture::Call> found;
            for (const HostEndFixture::Call &call : m_host->calls) {
                if (call.method == QLatin1String("open_h5_app"))
                    found.append(call);
            }
            return found;
        };
        if (android) {
            QTRY_COMPARE(albumCalls().size(), 1);
            const QVariantMap expected{{QStringLiteral("token"), albumToken},
                                       {QStringLiteral("phone"), QStringLiteral("13812345678")}};
            QCOMPARE(albumCalls().first().arguments.toMap(), expected);
            // The other way of opening must stay untouched, or the album would come up twice. The
            // iOS branch ends with the same check the other way round.
            QVERIFY(container.appRouter().openCalls().isEmpty());
            return;
        }
        QTRY_COMPARE(container.appRouter().openCalls().size(), 1);
        QCOMPARE(container.appRouter().openCalls().first().url, QStringLiteral("brivoMNP://openMiniProgram"));
        QCOMPARE(container.appRouter().openCalls().first().params.value(QStringLiteral("name")).toString(),
                 QStringLiteral("相册"));
        QCOMPARE(container.miniProgramService().config()->accessToken, albumToken);
        QCOMPARE(container.miniProgramService().config()->phoneNumber, QStringLiteral("13812345678"));
        QWidget *album = container.appRouter().lastWindow();
        QVERIFY(album && album->isVisible());
        QVERIFY(albumCalls().isEmpty());
        return;
    }
    CommonWebView *web = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((web = m_nav->currentWidget()->findChild<CommonWebView *>()), kLoad);
    // The page has to be fully loaded before the checks that nothing happened: before that, the
    // redirect may not have arrived and an empty spy would mean nothing.
    QTRY_VERIFY_WITH_TIMEOUT(web->property("pageLoaded").toBool(), kLoad);
    QCOMPARE(m_nav->currentRoute().name, QStringLiteral("/AiAccountAuthorize"));
    QVERIFY(ended.isEmpty());
    // Leaving by the back control with no history: the caller gets true and asks for no token.
    web->webView()->history()->clear();
    click(web->findChild<QWidget *>(QStringLiteral("webViewBack")));
    QTRY_COMPARE(ended.size(), 1);
    QCOMPARE(ended.first().first().toString(), QStringLiteral("not signed in"));
    // No request at all for a token: leaving the page is not a sign-in, even though the flow has
    // ended.
    QCOMPARE(m_fx->op.control().requestCount(QStringLiteral("/nas/nubrel/album/getAlbumClassifyToken")), 0);
}

void TestNewHomePage::mobileTapChecksTheAlbumPlugin()
{
    // In test mode the plug-in's "test" opens the album with its test account, which shows the call
    // went out after the platform question was answered; the home page itself shows nothing.
    PelvarinSettings::current().testMode = true;
    NewHomeWidget *home = openHome(kAll);
    QWidget *mobile = home->findChild<QWidget *>(QStringLiteral("homeMobile"));
    QTRY_VERIFY(mobile && mobile->isVisible());
    const QString route = m_nav->currentRoute().name;
    click(mobile);
    auto &container = platform::BrivoComponentManager::sharedInstance();
    QTRY_COMPARE(container.appRouter().openCalls().size(), 1);
    // The number is that of the test settings and not the signed-in one, which tells this path
    // apart from an album opened through the tile.
    QCOMPARE(container.miniProgramService().config()->phoneNumber, PelvarinSettings::current().testPhoneNumber);
    QCOMPARE(m_nav->currentRoute().name, route);
    QCOMPARE(CommonToast::lastMessage(), kSentinel);
    // The settings are shared by the whole process, so the mode is put back for the tests that
    // follow.
    PelvarinSettings::current().testMode = false;
}

void TestNewHomePage::capsuleSitsBelowTheStatusBarOnIOS_data()
{
    QTest::addColumn<bool>("android");
    QTest::addColumn<int>("inset");
    QTest::newRow("iOS, no inset") << false << 0;
    QTest::newRow("iOS under a status bar") << false << 47;
    // The same inset as in the row above but with no shift expected, so the platform decides and
    // not the inset alone.
    QTest::newRow("Android under a status bar") << true << 47;
}

void TestNewHomePage::capsuleSitsBelowTheStatusBarOnIOS()
{
    QFETCH(bool, android);
    QFETCH(int, inset);
    const platform::Platform::Scope os(android ? platform::Platform::OS::Android : platform::Platform::OS::iOS);
    // The screen's inset reaches the page the way the module's root hands it down.
    QLayout *layout = m_window->window->layout();
    // The navigator leaves the layout first, as it is about to get a new parent: the MediaQuery
    // that takes its place there and hands the inset down to the page.
    layout->removeWidget(m_nav);
    kit::MediaQueryData screen;
    screen.topInset = inset;
    layout->addWidget(new kit::MediaQuery(screen, m_nav));
    NewHomeWidget *home = openHome(kAll);
    QWidget *capsule = home->findChild<QWidget *>(QStringLiteral("homeCapsule"));
    QVERIFY(capsule);
    // On iOS the inset is added to the scaled margin, so 47 moves the capsule down by 47; on
    // Android the margin stands alone. The wait allows for the layout to run.
    QTRY_COMPARE(capsule->y(), int(16_h) + (android ? 0 : inset));
}

void TestNewHomePage::loadFailedRetryNeverFakesSuccess()
{
    m_fx = std::make_unique<HomeFixture>();
    // A stored login, but no request of the host this run to repeat: it says so.
    auto *page = new AuthHomePage({});
    m_nav->push(page, QStringLiteral("/state"));
    AuthBloc::get().add(AuthLoadFailedEvent{});
    // The event is handled by the bloc and the page follows its state, so the change is waited for
    // and not expected at once.
    QTRY_COMPARE(page->currentPage()->objectName(), QStringLiteral("authLoadFailedPage"));
    QCOMPARE(page->currentPage()->findChild<QLabel *>(QStringLiteral("authStateText"))->text(),
             QStringLiteral("加载失败，点击下方按钮重试"));
    QSignalSpy finished(page, &AuthHomePage::retryFinished);
    click(page->currentPage()->findChild<QWidget *>(QStringLiteral("authRetryButton")));
    QTRY_COMPARE(finished.size(), 1);
    QCOMPARE(finished.first().first().toString(), QStringLiteral("加载失败"));
    QCOMPARE(CommonToast::lastMessage(), QStringLiteral("加载失败"));
    // The retry must also close its loading overlay, or the page would stay blocked behind it, and
    // the failed page has to remain so that another try is possible.
    QVERIFY(!CustomLoading::isShow());
    QCOMPARE(page->currentPage()->objectName(), QStringLiteral("authLoadFailedPage"));
}

void TestNewHomePage::unavailablePageDials()
{
    // Code 1 has no text of its own and gives an empty string, while 0 gives the configured
    // prompt.
    QCOMPARE(AuthHomePage::displayMessage(1), QString());
    QCOMPARE(AuthHomePage::displayMessage(0), Config::openNasPrompt());
    QUrl dialled;
    // Takes the place of the system's dialler: it notes the address and answers false, which is a
    // failed launch and leads to the toast checked below.
    platform::UrlLauncher::setScript([&](const QUrl &url) {
        dialled = url;
        return false;
    });
    AuthHomePage::launchTel();
    QVERIFY(dialled.toString().startsWith(QStringLiteral("tel:")));
    QCOMPARE(CommonToast::lastMessage(), QStringLiteral("拨号失败"));
}

void TestNewHomePage::bannersArriveWithoutMovingTheCardsBelow()
{
    NewHomeWidget *home = openHome({});
    auto *entrances = home->findChild<QWidget *>(QStringLiteral("homeEntrances"));
    auto *apps = home->findChild<QWidget *>(QStringLiteral("homeAppCard"));
    auto *banners = home->findChild<QWidget *>(QStringLiteral("homeBannerCard"));
    QVERIFY(entrances && apps && banners);
    // The banners come at least 300 ms after the page; their place is kept from the first paint.
    const auto gap = [&] { return apps->geometry().top() - entrances->geometry().top(); };
    // The distance between two cards is compared and not their absolute places, so something
    // arriving above both does not count, while banners pushing the lower card down would.
    const int first = gap();
    QTRY_VERIFY(banners->isVisible());
    QCOMPARE(gap(), first);
}

namespace {
// Where each card was whenever it was painted.
class PaintedPlaces : public QObject
{
public:
    // A set keeps each different top once. If it holds a single value at the end, the card was
    // never painted anywhere else, not even for one frame.
    QHash<QString, QSet<int>> tops;
    QHash<QString, int> paints;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            // The place is relative to the parent. The cast is good because the filter is
            // installed on widgets alone.
            tops[watched->objectName()] << static_cast<QWidget *>(watched)->y();
            ++paints[watched->objectName()];
        }
        // False lets the event go on to the card, which still has to paint itself.
        return false;
    }
};
}  // namespace

// An upload runs as the page opens: the transfer card comes with the first count, a few hundred ms
// after the first paint, and the notice card with the notices' answer; each into the place kept for
// it. Nothing below them is ever painted anywhere else.
void TestNewHomePage::transferCardArrivesWithoutMovingTheCardsBelow()
{
    // The fixture is built here so that the upload is already waiting when the page opens;
    // openHome() would create it too late for that.
    m_fx = std::make_unique<HomeFixture>(QStringLiteral("13812345678"), QStringList{});
    UploadFileInfo file;
    file.fileName = QStringLiteral("running.bin");
    file.remotePath = QStringLiteral("/");
    file.fileSize = 10;
    QVERIFY(await(m_fx->session.get().uploads().addUploadFile(file)).success);
    // Qt drops an event filter when the filter object is destroyed, so the page may outlive this
    // local until cleanup() removes the window.
    PaintedPlaces places;
    // With 400 ms to the first count, the page has been painted without the card by the time it
    // arrives. That earlier frame is the one in which a missing gap would show.
    NewHomeWidget *home = openHome({}, QStringLiteral("110000"), std::chrono::milliseconds(400), &places);
    QWidget *card = home->findChild<QWidget *>(QStringLiteral("homeTransferCard"));
    QWidget *entrances = home->findChild<QWidget *>(QStringLiteral("homeEntrances"));
    QWidget *apps = home->findChild<QWidget *>(QStringLiteral("homeAppCard"));
    QVERIFY(card && entrances && apps);
    QWidget *notices = home->findChild<QWidget *>(QStringLiteral("homeNoticeCard"));
    QVERIFY(notices);
    QTRY_VERIFY(places.tops.contains(entrances->objectName()));
    QTRY_VERIFY(card->isVisible() && notices->isVisible());
    // Painted once more where they stand with the card.
    const int before = places.paints.value(apps->objectName());
    // Forces a paint at the final place. If the cards had moved without being painted again, the
    // sets would hold the old top alone and say nothing about the new one.
    apps->update();
    entrances->update();
    QTRY_VERIFY(places.paints.value(apps->objectName()) > before);
    QCOMPARE(places.tops.value(entrances->objectName()), QSet<int>{entrances->y()});
    QCOMPARE(places.tops.value(apps->objectName()), QSet<int>{apps->y()});
}

// Nothing runs and the card has been counted away; an upload started from the home page's "+" goes
// through the picker and the target page, and the page comes back with the card in its place: the
// cards below are never painted where they stood without it.
void TestNewHomePage::uploadFromThePlusKeepsTheCardsBelowInPlace()
{
    m_fx = std::make_unique<HomeFixture>(QStringLiteral("13812345678"), QStringList{});
    // The upload keeps running: the answer to its token request is held until the case ends.
    auto gate = std::make_shared<testsupport::AnswerGate>();
    // Has to be in place before the upload starts. With its token request unanswered the upload
    // cannot finish, so the card has a reason to stay for as long as the test looks at it.
    m_fx->op.control().holdAnswers(QStringLiteral("/nas/user/upload/userInfo"), gate);
    PaintedPlaces places;
    // A full second between counts, so a page that waited for the next one before showing the card
    // would be painted without it and be caught.
    NewHomeWidget *home = openHome({}, QStringLiteral("110000"), std::chrono::milliseconds(1000), &places);
    QWidget *card = home->findChild<QWidget *>(QStringLiteral("homeTransferCard"));
    QWidget *entrances = home->findChild<QWidget *>(QStringLiteral("homeEntrances"));
    QWidget *apps = home->findChild<QWidget *>(QStringLiteral("homeAppCard"));
    QVERIFY(card && entrances && apps);
    QTRY_VERIFY(home->property("transferCounted").toBool());
    QVERIFY(!card->isVisible());
    // The place without the card, kept to show at the end that the card really takes up room.
    const int without = entrances->y();

    QTemporaryDir phone;
    QFile picked(phone.path() + QStringLiteral("/a.bin"));
    QVERIFY(picked.open(QIODevice::WriteOnly));
    picked.write(QByteArray(64 * 1024, 'x'));
    picked.close();
    platform::FilePicker::setScript([&](const platform::FilePicker::Request &) {
        return std::optional<QList<platform::PlatformFile>>(
            QList<platform::PlatformFile>{{picked.fileName(), QStringLiteral("a.bin"), picked.size()}});
    });
    // Any failing check below returns from the test at once, so the script is removed by a guard.
    // The guard is declared after the file and is therefore destroyed before it, while the
    // script's reference still holds.
    const auto noScript = qScopeGuard([] { platform::FilePicker::setScript({}); });
    click(home->findChild<QWidget *>(QStringLiteral("homeFloatingAdd")));
    DialogRoute *sheet = m_window->openedDialog();
    QVERIFY(sheet);
    click(sheet->findChild<QWidget *>(QStringLiteral("homeSheetItem2")));
    QTRY_COMPARE(m_nav->currentRoute().name, QStringLiteral("/file/selector"));
    QWidget *confirm = nullptr;
    // The button can exist before it may be used, so the wait also asks for it to be visible and
    // enabled; an earlier tap would be lost.
    QTRY_VERIFY((confirm = m_nav->currentWidget()->findChild<QWidget *>(QStringLiteral("selectConfirmButton"))) &&
                confirm->isVisible() && confirm->isEnabled());
    // From here on: where the page is painted once it is back.
    places.tops.clear();
    click(confirm);
    QTRY_COMPARE(m_nav->currentRoute().name, QStringLiteral("/home"));
    QTRY_VERIFY(card->isVisible());
    const int before = places.paints.value(apps->objectName());
    apps->update();
    entrances->update();
    QTRY_VERIFY(places.paints.value(apps->objectName()) > before);
    // Without this the comparison below could pass for a card that is visible but takes no room:
    // the entrances would simply have stayed where they were.
    QVERIFY(entrances->y() > without);
    QCOMPARE(places.tops.value(entrances->objectName()), QSet<int>{entrances->y()});
    QCOMPARE(places.tops.value(apps->objectName()), QSet<int>{apps->y()});
    // Let go, the upload ends (this fixture has no transfer server) and sends nothing more.
    gate->open();
    // Waits for the upload to end before cleanup() takes the session away, so that no running
    // transfer reaches into the next test.
    QTRY_VERIFY(m_fx->session.get().uploads().uploadDataSource().hasUploadingData() == false);
}

// The smart album's start check refused by the NAS (no right there) is a known answer: no
// server-error toast at the start; an answer that never came is still told.
void TestNewHomePage::startCheckRefusalShowsNoToast()
{
    m_fx = std::make_unique<HomeFixture>(QStringLiteral("13812345678"), QStringList{});
    testsupport::FakeNasDisk::Fault refused;
    refused.errorCode = QStringLiteral("12053");
    refused.errorMsg = QStringLiteral("无权限");
    // Added before the page opens, because the check is one of the page's first requests.
    m_fx->disk.addFault(QStringLiteral("capacity.nas.cloud.file.dir.exist"), refused);
    openHome({});
    // This shows that the request has reached the NAS, not that its answer is back at the page.
    // The events are settled afterwards for that reason; otherwise a late toast would be missed.
    QTRY_VERIFY(m_fx->disk.methodLog().contains(QStringLiteral("capacity.nas.cloud.file.dir.exist")));
    // The other start loads have answered too.
    QTRY_VERIFY(m_fx->op.control().requestCount(testsupport::FakeNoticeService::kFamilyPath) > 0);
    testsupport::settleEvents();
    QCOMPARE(CommonToast::lastMessage(), kSentinel);
}

void TestNewHomePage::avatarSitsBesideTheNumber()
{
    NewHomeWidget *home = openHome({});
    auto *avatar = home->findChild<CommonAvatarWidget *>(QStringLiteral("homeAvatar"));
    auto *mobile = home->findChild<QWidget *>(QStringLiteral("homeMobile"));
    QVERIFY(avatar && mobile);
    // The picture (not the widget with its shadow's room) is 20 in from the bar's left, 12 before the number.
    const QRect picture = avatar->box().translated(avatar->pos());
    QCOMPARE(picture.left(), 20_w);
    // QRect::right() is the last column inside the picture, so the gap is counted from one further
    // on.
    QCOMPARE(mobile->x() - (picture.right() + 1), 12_w);
}

// A full QApplication is needed here, as these tests create widgets and web views.
QTEST_MAIN(TestNewHomePage)
#include "tst_new_home_page.moc"
