// The notice controller and the home controller against the fake control server and NAS folder:
// notice paging and failures, the home page's mirror of the notices, the account summary texts,
// banners, the special folders and the album sign-in flow.

#include <home_data/controller/album_sign_in_job.h>
#include "tests/support/test_login.h"
#include <home_data/controller/new_home_controller.h>
#include <home_data/controller/system_notice_controller.h>

#include "home_fixture.h"

#include <account/account_get_service.h>

#include <http/internal/http_transport.h>
#include <kit/ready_task.h>

#include <QAbstractItemModel>
#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QtTest>

using Role = testsupport::FakeOperator::Role;
using Fault = testsupport::FakeNasDisk::Fault;

namespace {
// These are the names that methodLog() records and addFault() is keyed by, so a planted fault and
// an expected call list speak of the same call.
const QString kCreate = QStringLiteral("capacity.nas.cloud.file.dir.create");
const QString kExist = QStringLiteral("capacity.nas.cloud.file.dir.exist");
const QString kOpenAI = QStringLiteral("capacity.nas.cloud.init.open.ai");

// Builds the data part of a scripted /nas/volume/info answer. Both figures are bytes, and each is
// written under two keys (capacity and size, capacityUsed and userSize), so the two pairs can't
// disagree. Nothing is clamped: a test may pass 0 or a negative number.
QByteArray volume(qint64 capacity, qint64 used)
{
    return QJsonDocument(QJsonObject{{QStringLiteral("capacity"), capacity},
                                     {QStringLiteral("capacityUsed"), used},
                                     {QStringLiteral("internalConnect"), QStringLiteral("SMB: smb://127.0.0.1/s")},
                                     {QStringLiteral("status"), QStringLiteral("normal")},
                                     {QStringLiteral("volumeName"), QStringLiteral("v")},
                                     {QStringLiteral("size"), capacity},
                                     {QStringLiteral("userSize"), used}})
        .toJson(QJsonDocument::Compact);
}
}  // namespace

// Every test function builds its own HomeFixture before any controller, so controllers are
// destroyed first and never outlive the servers they talk to. A function ending in _data supplies
// rows, and Qt Test runs its partner once per row with a new fixture each time.
class TestHomeControllers : public QObject
{
    Q_OBJECT
private slots:
    void noticePagesAndFailures();
    void homeReloadsKeepOnFailure();
    void homeMirrorsTheNoticeController();
    void closedHomeEndsItsRequests_data();
    void closedHomeEndsItsRequests();
    void accountSummaryTexts_data();
    void accountSummaryTexts();
    void summaryFollowsAccountChangesWithoutLooping();
    void bannersGetTheirPictures();
    void specialFolders_data();
    void specialFolders();
    void smartAlbumIsSetUpOnce();
    void createDirOutcomes_data();
    void createDirOutcomes();
    void albumSignInOutcomes_data();
    void albumSignInOutcomes();
};

// One controller goes through the whole sequence, so each step starts from what the last one left:
// 20 rows, then 25, a refused third page, an offline refresh and at last a shorter list. Moving a
// step changes the expected numbers of those after it.
void TestHomeControllers::noticePagesAndFailures()
{
    HomeFixture fx;
    // A page holds 20 notices, so 25 give a full first page and a short second one of 5.
    fx.notices.putNumberedNotices(25);
    SystemNoticeController controller(nastest::currentLogin());
    QSignalSpy updated(&controller, &SystemNoticeController::updated);
    QList<HomeResponseError> errors;
    std::function<void()> unsubscribe =
        controller.addResponseErrorSubscriber([&errors](const HomeResponseError &e) { errors << e; });
    // The spy is already attached, and it has seen a single signal by the end of the first
    // refresh, so loadInit() and that refresh together emit updated() once.
    controller.loadInit();
    QCOMPARE(controller.state(), RefreshState::init);

    // True asks for page 1 and replaces the rows; false asks for the page after the current one
    // and appends to them.
    awaitVoid(controller.doRefresh(true));
    QCOMPARE(controller.state(), RefreshState::finish);
    QCOMPARE(controller.count(), 20);
    QCOMPARE(controller.rows()->rowCount(), 20);
    QCOMPARE(controller.rows()->index(0, 0).data().toString(), QStringLiteral("通知 1"));
    // The valid indexes are 0 to 19. One past the end and a negative index both give an empty
    // result that the caller can test.
    QVERIFY(!controller.at(20));
    QVERIFY(!controller.at(-1));
    QCOMPARE(updated.size(), 1);

    // A next page is appended; a failed one is undone and keeps what is shown.
    awaitVoid(controller.doRefresh(false));
    QCOMPARE(controller.count(), 25);
    QCOMPARE(controller.pageNum(), 2);
    // A scripted envelope replaces the fake's own answer for one request to that path and is then
    // used up, so it has to be queued right before the request it is meant for.
    fx.op.scriptEnvelope(Role::Control, testsupport::FakeNoticeService::kNoticePath, 500, "null",
                         QStringLiteral("服务器维护中"));
    awaitVoid(controller.doRefresh(false));
    // The refused request was for page 3. The number goes back to 2, so that trying again asks for
    // page 3 and skips nothing.
    QCOMPARE(controller.pageNum(), 2);
    QCOMPARE(controller.count(), 25);
    QCOMPARE(controller.state(), RefreshState::fail);
    QCOMPARE(errors.size(), 1);
    // The subscriber gets the server's code and message unchanged.
    QCOMPARE(errors[0], (HomeResponseError{500, QStringLiteral("服务器维护中")}));

    // Offline: the list stays, the state says why.
    fx.op.control().stop();
    // With the server stopped a refresh fails differently from a next page: the 25 rows of two
    // pages stay on show, but pageNum is left at 1.
    awaitVoid(controller.doRefresh(true));
    QCOMPARE(controller.state(), RefreshState::offline);
    QCOMPARE(controller.count(), 25);
    QCOMPARE(controller.pageNum(), 1);
    QCOMPARE(errors.size(), 2);
    // No server answered, so the code is a negative one from the client side and can't be confused
    // with a server code such as 500.
    QCOMPARE(errors[1].code, -6);
    // The server has to be up again before the next refresh, which would otherwise end offline
    // too.
    QVERIFY(fx.op.control().restart());

    // A refresh replaces the whole list with page 1.
    fx.notices.putNumberedNotices(3);
    unsubscribe();
    awaitVoid(controller.doRefresh(true));
    // Appending would have given 28 rows; 3 shows that the old ones were dropped.
    QCOMPARE(controller.count(), 3);
    QCOMPARE(controller.rows()->rowCount(), 3);
    fx.op.scriptEnvelope(Role::Control, testsupport::FakeNoticeService::kNoticePath, 500, "null", QStringLiteral("x"));
    // This refresh fails with the scripted 500 and would be the third error, had the subscriber
    // still been registered.
    awaitVoid(controller.doRefresh(true));
    QCOMPARE(errors.size(), 2);  // unsubscribed
}

// The home page reloads through fetchSystemNotice() and fetchUsingAccount() rather than
// doRefresh(). Both replace what is held only when a usable answer comes, so a failed reload never
// blanks the page.
void TestHomeControllers::homeReloadsKeepOnFailure()
{
    HomeFixture fx;
    fx.notices.putNumberedNotices(2);
    // The bare 7 is not an account object and is dropped in parsing. Three entries therefore yield
    // two accounts, with 13900002222 at index 1.
    fx.notices.setFamilyAccounts(QJsonArray{
        QJsonObject{{QStringLiteral("mobile"), QStringLiteral("13900001111")}, {QStringLiteral("using"), true}}, 7,
        QJsonObject{{QStringLiteral("mobile"), QStringLiteral("13900002222")}, {QStringLiteral("using"), false}}});
    SystemNoticeController controller(nastest::currentLogin());
    awaitVoid(controller.fetchSystemNotice());
    awaitVoid(controller.fetchUsingAccount());
    QCOMPARE(controller.count(), 2);
    QCOMPARE(controller.state(), RefreshState::init);  // the home page's reload leaves the state alone
    QCOMPARE(controller.usingAccounts().size(), 2);
    QCOMPARE(controller.usingAccounts()[1].mobile, QStringLiteral("13900002222"));
    QCOMPARE(controller.usingAccounts()[1].using_, false);

    // Made after the successful loads, so it counts signals from the failing reloads alone.
    QSignalSpy updated(&controller, &SystemNoticeController::updated);
    fx.op.scriptEnvelope(Role::Control, testsupport::FakeNoticeService::kNoticePath, 500);
    fx.op.scriptEnvelope(Role::Control, testsupport::FakeNoticeService::kFamilyPath, 500);
    awaitVoid(controller.fetchSystemNotice());
    // The failed account reload emits nothing, which is why two failures give one signal below.
    awaitVoid(controller.fetchUsingAccount());
    QCOMPARE(controller.count(), 2);
    QCOMPARE(controller.usingAccounts().size(), 2);
    QCOMPARE(updated.size(), 1);  // the notice reload rebuilds in any case
    fx.notices.setFamilyAccounts({});
    awaitVoid(controller.fetchUsingAccount());
    QCOMPARE(controller.usingAccounts().size(), 2);  // an empty answer changes nothing
}

// The home controller copies from its own notice controller and emits updated() when the copy
// changed something. The spy's count is a running total, so each step expects the previous number
// plus 0 or 1: 1, 2, 3, 3, 4, 5.
void TestHomeControllers::homeMirrorsTheNoticeController()
{
    HomeFixture fx;
    NewHomeController home(nastest::currentLogin());
    QSignalSpy updated(&home, &NewHomeController::updated);

    // No notice at all: the placeholder, and every notification rebuilds.
    awaitVoid(home.fetchSystemNotices());
    // With nothing to show, notices() holds one placeholder entry instead of being empty, so a
    // card built from it still has an item.
    QCOMPARE(home.notices(), QList<SystemNoticeEntity>{kEmptyNotice()});
    QCOMPARE(updated.size(), 1);
    awaitVoid(home.fetchSystemNotices());
    QCOMPARE(home.notices(), QList<SystemNoticeEntity>{kEmptyNotice()});
    QCOMPARE(updated.size(), 2);

    fx.notices.putNumberedNotices(3);
    awaitVoid(home.fetchSystemNotices());
    QCOMPARE(home.notices().size(), 3);
    QCOMPARE(updated.size(), 3);
    // The same notices again: nothing copied, no rebuild.
    awaitVoid(home.fetchSystemNotices());
    QCOMPARE(updated.size(), 3);

    // An edited notice and new family accounts are mirrored.
    QList<QJsonObject> list = fx.notices.notices();
    // Only a title changes while the list keeps its length of 3, so comparing sizes would miss it;
    // the comparison has to look at the contents.
    list[1].insert(QStringLiteral("title"), QStringLiteral("改过的标题"));
    fx.notices.setNotices(list);
    awaitVoid(home.fetchSystemNotices());
    QCOMPARE(home.notices()[1].title, QStringLiteral("改过的标题"));
    QCOMPARE(updated.size(), 4);
    fx.notices.setFamilyAccounts(QJsonArray{
        QJsonObject{{QStringLiteral("mobile"), QStringLiteral("13900001111")}, {QStringLiteral("using"), true}}});
    awaitVoid(home.fetchUsingAccount());
    QCOMPARE(home.usingAccounts().size(), 1);
    QCOMPARE(updated.size(), 5);
}

// Each path belongs to a request that onInit() starts by itself.
void TestHomeControllers::closedHomeEndsItsRequests_data()
{
    QTest::addColumn<QString>("path");  // the home's request held at the gate
    QTest::newRow("notices") << testsupport::FakeNoticeService::kNoticePath;
    QTest::newRow("family accounts") << testsupport::FakeNoticeService::kFamilyPath;
    // The smart album check is a NAS call, which the control server relays, so the path to hold is
    // that of the relay.
    QTest::newRow("smart album folder") << QStringLiteral("/nas/rd_center/data/get");
}

// Destroys the home controller while one of its requests is still waiting for an answer. The gate
// is never opened, so the request can only end by being given up.
void TestHomeControllers::closedHomeEndsItsRequests()
{
    QFETCH(QString, path);
    HomeFixture fx;
    // Shared between the server, which holds its answer behind it, and this test, which asks it
    // later whether the client went away.
    auto gate = std::make_shared<testsupport::AnswerGate>();
    fx.op.control().holdAnswers(path, gate);
    auto home = std::make_unique<NewHomeController>(nastest::currentLogin());
    // Starts the requests and returns without waiting for their answers. The gate is in place
    // beforehand, so the held answer can't slip through first.
    home->onInit();
    // The request must have reached the server before the controller goes; otherwise nothing would
    // be in flight and the test would prove nothing.
    QVERIFY(fx.op.control().waitForRequests(1, path));

    home.reset();
    // The server sees the client give up: the request ends with the home page, not with its answer.
    QTRY_VERIFY(gate->wasAbandoned());
    // Looks from the client's side and at every path, so the other requests that onInit() started
    // have to be over as well.
    QTRY_VERIFY(HttpTransport::liveRequests().isEmpty());
    // Still one request: giving up does not lead to another try.
    QCOMPARE(fx.op.control().requestCount(path), 1);
}

// The rows sit on the edges of three rules: how a number is masked by its length, where GB turns
// into TB, and how the used share behaves when the figures make no sense.
void TestHomeControllers::accountSummaryTexts_data()
{
    QTest::addColumn<QString>("mobile");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<qint64>("used");
    // The mask keeps the first three characters, puts four stars and adds whatever follows the
    // seventh. Seven characters or fewer have no tail, and with fewer than three the beginning is
    // left out too, so "12" becomes just the stars.
    QTest::addColumn<QString>("masked");
    QTest::addColumn<QString>("totalText");
    QTest::addColumn<QString>("usedText");
    QTest::addColumn<double>("share");

    const qint64 gib = 1LL << 30;
    const qint64 tib = 1LL << 40;
    // Units are binary: 0.3 of 2 TB is 0.6 TB, which is below 1 TB and so is written as 0.6 * 1024
    // = 614.4GB.
    QTest::newRow("11 digits, 2 TB") << "13812345678" << 2 * tib << qint64(0.3 * 2 * tib) << "138****5678"
                                     << "2.0TB"
                                     << "614.4GB" << 0.3;
    QTest::newRow("7 characters") << "1381234" << 10 * gib << 5 * gib << "138****"
                                  << "10.0GB"
                                  << "5.0GB" << 0.5;
    QTest::newRow("6 characters") << "138123" << 10 * gib << 0LL << "138****"
                                  << "10.0GB"
                                  << "0.0GB" << 0.0;
    // One byte short of 2^40 is still written in GB, and rounding to one decimal turns 1023.999…
    // into 1024.0GB. The unit is chosen from the bytes, before rounding.
    QTest::newRow("2 characters") << "12" << tib - 1 << gib << "****"
                                  << "1024.0GB"
                                  << "1.0GB" << double(gib) / double(tib - 1);
    // A total of 0 gives a share of 0 instead of a division by zero, while the used text keeps its
    // real figure.
    QTest::newRow("total 0") << "13812345678" << 0LL << 5 * gib << "138****5678"
                             << "0.0GB"
                             << "5.0GB" << 0.0;
    // The share is not capped: 15 of 10 GB is 1.5, so anything that draws it has to cope with
    // values above 1.
    QTest::newRow("used above total") << "13812345678" << 10 * gib << 15 * gib << "138****5678"
                                      << "10.0GB"
                                      << "15.0GB" << 1.5;
    // A negative use gives a share of 0, yet the text still shows the minus sign.
    QTest::newRow("used below 0") << "13812345678" << 10 * gib << -gib << "138****5678"
                                  << "10.0GB"
                                  << "-1.0GB" << 0.0;
}

void TestHomeControllers::accountSummaryTexts()
{
    QFETCH(QString, mobile);
    QFETCH(qint64, total);
    QFETCH(qint64, used);
    QFETCH(QString, masked);
    QFETCH(QString, totalText);
    QFETCH(QString, usedText);
    QFETCH(double, share);
    HomeFixture fx(mobile);
    // Queued before the controller is made, so that its first volume request gets this row's
    // figures.
    fx.op.scriptEnvelope(Role::Control, QStringLiteral("/nas/volume/info"), 200, volume(total, used));
    NewHomeController home(nastest::currentLogin());
    // The masked number comes from the sign-in and is there before any volume answer has arrived.
    QCOMPARE(home.uiState().mobile, masked);
    QSignalSpy updated(&home, &NewHomeController::updated);
    awaitVoid(home.fetchVolumeInfo());
    QCOMPARE(home.uiState().formatTotal(), totalText);
    QCOMPARE(home.uiState().formatUsed(), usedText);
    // The share is a quotient of doubles, so it is compared within a small tolerance, and the real
    // value is printed when the check fails.
    QVERIFY2(qAbs(home.uiState().usedPercentage() - share) < 1e-9,
             qPrintable(QString::number(home.uiState().usedPercentage())));
    QCOMPARE(updated.size(), 1);
    // The same figures again change nothing.
    fx.op.scriptEnvelope(Role::Control, QStringLiteral("/nas/volume/info"), 200, volume(total, used));
    // The first envelope was used up by the first fetch, so the same figures were queued once
    // more; updated() stays at 1 because nothing differs.
    awaitVoid(home.fetchVolumeInfo());
    QCOMPARE(updated.size(), 1);
    // An empty number stays empty, unlike the two-character one, which is masked with stars.
    QCOMPARE(AccountUiState::maskMobile(QString()), QString());
}

// The volume answer itself notifies the account controller, whose changes the home controller
// follows. If every notification asked for the volume, each answer would cause the next request
// without end; counting the requests catches that.
void TestHomeControllers::summaryFollowsAccountChangesWithoutLooping()
{
    HomeFixture fx;
    const QString volumePath = QStringLiteral("/nas/volume/info");
    NewHomeController home(nastest::currentLogin());
    home.onInit();
    // onInit() returns before the answers are in; capacityTotal has no value until the volume
    // answer has been taken over.
    QTRY_VERIFY(home.uiState().capacityTotal.has_value());
    // The volume answer notifies the account controller too; that alone asks nothing more, also
    // after a further round trip through the loop.
    awaitVoid(home.fetchSystemNotices());
    QCOMPARE(fx.op.control().requestCount(volumePath), 1);

    // A changed account record asks for the volume again.
    fx.op.scriptEnvelope(Role::Control, volumePath, 200, volume(1LL << 40, 1LL << 39));
    // Differs from the blank record that the fixture stored, so the account controller's next
    // notification counts as a real change.
    UserInfo renamed;
    renamed.userName = QStringLiteral("改名");
    AuthRepository::instance().setUserInfo(renamed);
    // The record has to be stored before this signal goes out, because a notification with an
    // unchanged record asks for nothing.
    emit findMainAccount()->changed();
    // 1LL << 40 bytes is exactly 1.0TB, so this text can only come from the second, scripted
    // answer.
    QTRY_COMPARE(home.uiState().formatTotal(), QStringLiteral("1.0TB"));
    awaitVoid(home.fetchSystemNotices());
    // One request from onInit() and one for the renamed account; the second answer's own
    // notification added none.
    QCOMPARE(fx.op.control().requestCount(volumePath), 2);
}

void TestHomeControllers::bannersGetTheirPictures()
{
    HomeFixture fx;
    NewHomeController home(nastest::currentLogin());
    QSignalSpy updated(&home, &NewHomeController::updated);
    // Until the banners have been answered the slot is reserved, so the three states a caller sees
    // must not be reduced to shown or not shown.
    QCOMPARE(home.bannerSlot(), NewHomeController::BannerSlot::reserved);
    awaitVoid(home.fetchSystemBanners());
    QCOMPARE(home.bannerSlot(), NewHomeController::BannerSlot::shown);
    QStringList images;
    // A banner without a picture becomes an empty string here, so it shows up as a difference in
    // the comparison below.
    for (const SystemBannerEntity &banner : home.banners()) images << banner.localImage.value_or(QString());
    // Three bundled pictures are dealt out by position and start over: the fifth banner has index
    // 4, and 4 % 3 = 1 gives ic_banner_02.
    QCOMPARE(images, (QStringList{QStringLiteral("assets/images/new_home/ic_banner_01.png"),
                                  QStringLiteral("assets/images/new_home/ic_banner_02.png"),
                                  QStringLiteral("assets/images/new_home/ic_banner_03.png"),
                                  QStringLiteral("assets/images/new_home/ic_banner_01.png"),
                                  QStringLiteral("assets/images/new_home/ic_banner_02.png")}));
    // All pictures are assigned before the one signal goes out, so the page is not rebuilt for
    // each banner.
    QCOMPARE(updated.size(), 1);
}

// Each row sets up one way that making sure of a folder can go, and gives the answer, the NAS
// calls in order and the error code passed to subscribers.
void TestHomeControllers::specialFolders_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<bool>("featureOn");
    QTest::addColumn<bool>("exists");
    QTest::addColumn<QString>("existFault");
    QTest::addColumn<QString>("createFault");
    QTest::addColumn<bool>("answer");
    QTest::addColumn<QStringList>("methods");
    QTest::addColumn<int>("reported");  // -1: nothing reported

    // The call list when the work ends after the existence check; the next one is for rows where
    // creation is tried too.
    const QStringList check{kExist};
    const QStringList make{kExist, kCreate};
    // Both folders follow the same rules, so every row is made once for each, with the folder in
    // its name to tell them apart.
    for (const QString folder : {QStringLiteral("/homeshare"), QStringLiteral("/Halvo")}) {
        const QByteArray tag = folder.toUtf8();
        QTest::newRow(tag + ": feature off asks nothing") << folder << false << false << ""
                                                          << "" << false << QStringList() << -1;
        QTest::newRow(tag + ": present") << folder << true << true << ""
                                         << "" << true << check << -1;
        QTest::newRow(tag + ": made") << folder << true << false << ""
                                      << "" << true << make << -1;
        // A creation refused with 12051 still counts as success: the answer is true and no error
        // is reported, since the folder is there after all.
        QTest::newRow(tag + ": made meanwhile (12051)") << folder << true << false << ""
                                                        << "12051" << true << make << -1;
        // When the check itself fails, no creation is tried, because it is not known whether the
        // folder exists.
        QTest::newRow(tag + ": check fails") << folder << true << false << "12099"
                                             << "" << false << check << 12099;
        QTest::newRow(tag + ": creation fails") << folder << true << false << ""
                                                << "12050" << false << make << 12050;
        // "E1" can't be turned into a number, so the error is reported without a code; -2 stands
        // for that in the reported column.
        QTest::newRow(tag + ": code of no number") << folder << true << false << "E1"
                                                   << "" << false << check << -2;
    }
}

void TestHomeControllers::specialFolders()
{
    QFETCH(QString, folder);
    QFETCH(bool, featureOn);
    QFETCH(bool, exists);
    QFETCH(QString, existFault);
    QFETCH(QString, createFault);
    QFETCH(bool, answer);
    QFETCH(QStringList, methods);
    QFETCH(int, reported);
    // Each folder hangs on its own feature name in the area configuration; without it the method
    // answers false before it asks the NAS anything.
    const QString feature =
        folder == QLatin1String("/Halvo") ? QStringLiteral("cloud_review") : QStringLiteral("share_space");
    HomeFixture fx(QStringLiteral("13812345678"), featureOn ? QStringList{feature} : QStringList());
    // The fake NAS serves this folder on disk, so making the directory here is what lets the
    // existence check find it.
    if (exists)
        QDir().mkpath(fx.local(folder));
    // An empty fault column means that the fake answers this method normally.
    if (!existFault.isEmpty())
        fx.disk.addFault(kExist, Fault{existFault, QStringLiteral("失败")});
    if (!createFault.isEmpty())
        fx.disk.addFault(kCreate, Fault{createFault, QStringLiteral("失败")});
    NewHomeController home(nastest::currentLogin());
    QList<HomeResponseError> errors;
    const auto unsubscribe = home.addResponseErrorSubscriber([&errors](const HomeResponseError &e) { errors << e; });
    const bool result = await(folder == QLatin1String("/Halvo") ? home.ensureReviewDIR() : home.ensureShareSpaceDIR());
    QCOMPARE(result, answer);
    // The list is compared whole and in order, so an extra call, such as a creation after a failed
    // check, fails the test too.
    QCOMPARE(fx.methods(), methods);
    if (reported == -1) {
        QVERIFY(errors.isEmpty());
    } else {
        QCOMPARE(errors.size(), 1);
        // Turns the column's -2 back into an error with no code; any other value is the code
        // itself.
        QCOMPARE(errors[0].code, reported == -2 ? std::nullopt : std::optional<int>(reported));
    }
    // In the 12051 row the answer is true, although the fake refused the creation and left no
    // directory behind. The disk is therefore only decisive when no creation fault was planted.
    if (answer)
        QVERIFY(QFileInfo(fx.local(folder)).isDir() || !createFault.isEmpty());
    unsubscribe();
}

// Setting up the smart album is an existence check followed, if the folder is missing, by the call
// that opens the AI feature. The steps share one fixture, so the method log keeps growing through
// them.
void TestHomeControllers::smartAlbumIsSetUpOnce()
{
    HomeFixture fx;
    NewHomeController home(nastest::currentLogin());
    QVERIFY(await(home.initSmartAlbumIfNeed()));
    QCOMPARE(fx.methods(), (QStringList{kExist, kOpenAI}));
    // Made by hand, so that the next call finds the album present.
    QDir().mkpath(fx.local(QStringLiteral("/智能相册")));
    QVERIFY(await(home.initSmartAlbumIfNeed()));
    QCOMPARE(fx.methods().size(), 3);  // present: only the check

    QList<HomeResponseError> errors;
    home.addResponseErrorSubscriber([&errors](const HomeResponseError &e) { errors << e; });
    // Takes the folder away again; otherwise the work would end at the check and the fault planted
    // on the second call would never be met.
    QDir(fx.local(QStringLiteral("/智能相册"))).removeRecursively();
    // The NAS's own refusals are answers, not faults: logged, not reported.
    fx.disk.addFault(kOpenAI, Fault{QStringLiteral("12099"), QStringLiteral("失败")});
    QVERIFY(!await(home.initSmartAlbumIfNeed()));
    // This fault hits the check, so the call ends one step earlier than the one before.
    fx.disk.addFault(kExist, Fault{QStringLiteral("12053"), QStringLiteral("无权限")});
    QVERIFY(!await(home.initSmartAlbumIfNeed()));
    // This differs from the shared and review folders, where a failing check with code 12099 does
    // reach the subscribers.
    QVERIFY(errors.isEmpty());
    // An answer that cannot be read is reported.
    Fault garbled;
    // This body is sent as it stands in place of a proper NAS answer.
    garbled.rawBody = QByteArrayLiteral("not json");
    fx.disk.addFault(kExist, garbled);
    QVERIFY(!await(home.initSmartAlbumIfNeed()));
    QCOMPARE(errors.size(), 1);
    // A failure found on the client side has a negative code. The fallback of 0 makes a missing
    // code fail this check as well.
    QVERIFY(errors[0].code.value_or(0) < 0);
}

// The creations column counts the create calls that reached the NAS, which separates a result the
// NAS gave from one that was settled earlier.
void TestHomeControllers::createDirOutcomes_data()
{
    QTest::addColumn<bool>("exists");
    QTest::addColumn<QString>("createFault");
    QTest::addColumn<bool>("offline");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("creations");

    QTest::newRow("made") << false << "" << false << "0"
                          << "" << 1;
    // Code "5" is settled by the existence check alone, so no creation is sent.
    QTest::newRow("already there") << true << "" << false << "5"
                                   << "" << 0;
    // The 12051 refusal is turned into "0" with no message, so the caller sees an ordinary
    // success.
    QTest::newRow("made meanwhile") << false << "12051" << false << "0"
                                    << "" << 1;
    // Any other refusal comes back with the NAS's own code and text.
    QTest::newRow("refused") << false << "12050" << false << "12050"
                             << "非法路径" << 1;
    QTest::newRow("offline") << false << "" << true << "2"
                             << "" << 0;
}

void TestHomeControllers::createDirOutcomes()
{
    QFETCH(bool, exists);
    QFETCH(QString, createFault);
    QFETCH(bool, offline);
    QFETCH(QString, code);
    QFETCH(QString, message);
    QFETCH(int, creations);
    HomeFixture fx;
    const QString path = QStringLiteral("/新建文件夹");
    if (exists)
        QDir().mkpath(fx.local(path));
    // The message column serves twice: as the text of the planted fault and as the text expected
    // in the result.
    if (!createFault.isEmpty())
        fx.disk.addFault(kCreate, Fault{createFault, message});
    if (offline)
        fx.op.control().stop();
    NewHomeController home(nastest::currentLogin());
    QList<HomeResponseError> errors;
    home.addResponseErrorSubscriber([&errors](const HomeResponseError &e) { errors << e; });
    const NasResult result = await(home.handleCreateDir(path));
    QCOMPARE(result.code, code);
    QCOMPARE(result.message, message);
    QCOMPARE(int(fx.methods().count(kCreate)), creations);
    // Here failures travel in the returned result and not through the subscribers, so the caller
    // has to look at the result or the failure goes unseen.
    QVERIFY(errors.isEmpty());
    // Brings the server back, so the fixture's teardown finds it running as in the other rows.
    if (offline)
        QVERIFY(fx.op.control().restart());
}

// Signing in has three stages: ask for the address, show the page, ask for the token. The last two
// columns tell how far a row gets, and a stage that fails keeps the later ones from starting.
void TestHomeControllers::albumSignInOutcomes_data()
{
    using Auth = AlbumSignInJob::Authorization;
    using Outcome = AlbumSignInJob::Outcome;
    QTest::addColumn<int>("addressCode");  // the sign-in address answer's code
    QTest::addColumn<QByteArray>("address");
    QTest::addColumn<Auth>("authorization");
    QTest::addColumn<int>("tokenCode");
    QTest::addColumn<QByteArray>("token");
    QTest::addColumn<Outcome>("outcome");
    QTest::addColumn<bool>("pageShown");
    QTest::addColumn<bool>("tokenAsked");

    // Both values are raw JSON for the data part of an answer, hence the quotation marks inside
    // the address.
    const QByteArray url = R"("https://album.example/login?x=1")";
    const QByteArray token = R"({"accessToken":"tk-1"})";
    QTest::newRow("signed in") << 200 << url << Auth::signedIn << 200 << token << Outcome::signedIn << true << true;
    QTest::newRow("address refused") << 500 << url << Auth::signedIn << 200 << token << Outcome::noAddress << false
                                     << false;
    // A successful answer with an empty address counts as no address, so no blank page is shown.
    QTest::newRow("empty address") << 200 << QByteArray(R"("")") << Auth::signedIn << 200 << token << Outcome::noAddress
                                   << false << false;
    // The address was handed over, so pageShown is true, but with nowhere to show it the outcome
    // is the same as having none.
    QTest::newRow("nowhere to show the page")
        << 200 << url << Auth::unavailable << 200 << token << Outcome::noAddress << true << false;
    QTest::newRow("page closed without signing in")
        << 200 << url << Auth::declined << 200 << token << Outcome::notSignedIn << true << false;
    QTest::newRow("token refused") << 200 << url << Auth::signedIn << 500 << token << Outcome::noToken << true << true;
    // The answer succeeds but holds no accessToken, which ends like a refusal.
    QTest::newRow("token empty") << 200 << url << Auth::signedIn << 200 << QByteArray("{}") << Outcome::noToken << true
                                 << true;
}

void TestHomeControllers::albumSignInOutcomes()
{
    QFETCH(int, addressCode);
    QFETCH(QByteArray, address);
    QFETCH(AlbumSignInJob::Authorization, authorization);
    QFETCH(int, tokenCode);
    QFETCH(QByteArray, token);
    QFETCH(AlbumSignInJob::Outcome, outcome);
    QFETCH(bool, pageShown);
    QFETCH(bool, tokenAsked);
    HomeFixture fx;
    const QString addressPath = testsupport::FakeNoticeService::kAlbumLoginPath;
    const QString tokenPath = QStringLiteral("/nas/nubrel/album/getAlbumClassifyToken");
    fx.op.scriptEnvelope(Role::Control, addressPath, addressCode, address, QStringLiteral("失败"));
    // The token answer is queued in every row, also where it should not be asked for; the request
    // count at the end tells whether it was.
    fx.op.scriptEnvelope(Role::Control, tokenPath, tokenCode, token, QStringLiteral("失败"));
    QStringList shown;
    // Stands in for the web page: it notes the address and finishes at once with the row's result.
    // It refers to the local list, which is valid because run() is awaited inside this function.
    const AlbumSignInJob::Authorize authorize = [&shown, authorization](QString url) {
        shown << url;
        return kit::readyTask(authorization);
    };
    QCOMPARE(await(AlbumSignInJob::run(nastest::currentLogin(), authorize)), outcome);
    // The page receives the decoded address, without the JSON quotation marks.
    QCOMPARE(shown, pageShown ? QStringList{QStringLiteral("https://album.example/login?x=1")} : QStringList());
    QCOMPARE(fx.op.control().requestCount(tokenPath), tokenAsked ? 1 : 0);
    // A successful sign-in also leaves the token in the repository, where later code reads it.
    if (outcome == AlbumSignInJob::Outcome::signedIn)
        QCOMPARE(AuthRepository::instance().aiAccessToken().value_or(QString()), QStringLiteral("tk-1"));
}

// Runs the tests on a QCoreApplication, which gives the event loop the requests need without any
// window system. The moc include that follows is required because the Q_OBJECT class is declared
// in a .cpp file.
QTEST_GUILESS_MAIN(TestHomeControllers)
#include "tst_home_controllers.moc"
