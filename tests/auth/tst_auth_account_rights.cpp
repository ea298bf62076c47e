// Sub-accounts' rights on shared-space folders, read and changed through the NAS rights requests
// of the fake operator, for a signed-in main account and for a signed-in sub-account.

#include "auth_fixture.h"
#include "tests/support/test_login.h"

#include "../widgets/widget_fixture.h"

#include "tests/support/event_barrier.h"
#include <auth/page/account_authority_controller.h>
#include <login/repository/area_lbs_manager.h>
#include <protocol/entity/nas_file.h>
#include <vmodel/file_list_vmodel.h>
#include <widget/loading/common_toast.h>
#include <widget/loading/custom_loading.h>

#include <QScopeGuard>
#include <QSignalSpy>

namespace {
// The demo account doubles as the main account in these tests: putSub names it as the master of
// every sub-account it stores.
const QString kMain = QString::fromLatin1(testsupport::FakeAccountService::kDemoMobile);
const QString kSubA = QStringLiteral("13900000001");
const QString kSubB = QStringLiteral("13900000002");
const QString kSubC = QStringLiteral("13900000003");
const QString kFolder = QStringLiteral("/homeshare/家庭照片");
const QString kOther = QStringLiteral("/homeshare/工作");
// init() shows this text before each row. If lastMessage() still returns it at the end, no other
// toast came up in between. The data tables also use it to mean that no refusal text is expected.
const QString kSentinel = QStringLiteral("<no toast>");
// The same text counts entries in the fake disk's log, selects the request that a fault hits and
// is searched for in recorded request bodies.
const QString kListMethod = QStringLiteral("capacity.nas.cloud.dir.user.auth.list");

// Splits at the last slash: "/homeshare/工作" becomes path "/homeshare" and name "工作". With only one
// slash, as in "/docs", the path would be empty.
NasFile nasItem(const QString &path, bool isFile)
{
    NasFile file;
    file.isFile = isFile;
    file.path = path.section(QLatin1Char('/'), 0, -2);
    file.name = path.section(QLatin1Char('/'), -1);
    return file;
}
}  // namespace

// The host connection serves the whole run, while accounts, disk, window and owner are built
// afresh for each data row. Rights set in one row therefore cannot reach the next one.
class TestAccountRights : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void rightsTableMain();
    void rightsTableSub_data();
    void rightsTableSub();
    void updateAnswers_data();
    void updateAnswers();
    void overlayEndsWithoutLoad();
    void subscriptionEndsWithController();
    void listOffers_data();
    void listOffers();

private:
    std::unique_ptr<HostConnection> m_conn;
    std::unique_ptr<SignInFixture> m_fx;
    std::unique_ptr<WindowFixture> m_window;
    // Passed to put() as the owner of the controllers a test asks for. Resetting it plays the part
    // of the page closing: afterwards find() no longer returns them.
    std::unique_ptr<QObject> m_owner;

    // The optional edit changes the stored account before the sign-in starts, so the sign-in
    // already sees the change, for example a removed feature.
    void signIn(const QString &mobile, std::function<void(testsupport::FakeAccount &)> edit = {});
    void putSub(const QString &mobile);
    // Counts the list requests logged so far, including those made earlier in the same row. Tests
    // take the value before an action and compare the difference, not the bare number.
    int listRequests() const { return int(m_fx->disk.methodLog().count(kListMethod)); }
};

void TestAccountRights::initTestCase()
{
    // The texts compared below are Chinese, so the default locale is fixed here and the machine's
    // own setting does not enter the run.
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    // The service areas ask for their toasts through a notice, as at start-up.
    CommonToast::followNotices();
    m_conn = std::make_unique<HostConnection>();
}

// Runs before every data row. The sign-in fixture has to come first, because the folders are made
// inside its NAS folder and the sub-accounts are put into its account store.
void TestAccountRights::init()
{
    m_fx = std::make_unique<SignInFixture>();
    m_window = std::make_unique<WindowFixture>();
    m_owner = std::make_unique<QObject>();
    // All folders that listOffers enters have to exist on disk, since it fails when entering
    // answers notFound. The two folders under "/homeshare" also create that root.
    for (const QString &folder : {kFolder, kOther, QStringLiteral("/docs")})
        QVERIFY(QDir().mkpath(m_fx->nasFolder.path() + folder));
    // Only two sub-accounts are stored here. rightsTableMain adds the third itself, and other
    // tests count on it only through its absence.
    putSub(kSubA);
    putSub(kSubB);
    CommonToast::show(kSentinel);
}

// Takes things down in the reverse order of their making. The owner goes first, so the controllers
// end while the account and the fake operator still exist, and the fixture with the accounts goes
// last.
void TestAccountRights::cleanup()
{
    m_owner.reset();
    CustomLoading::dismiss();
    // The account is looked up and checked, because a row can end before its sign-in has produced
    // one.
    if (auto *main = findMainAccount())
        main->resetRequests();
    m_window.reset();
    m_fx.reset();
}

void TestAccountRights::putSub(const QString &mobile)
{
    testsupport::FakeAccount sub;
    sub.mobile = mobile;
    sub.password = QStringLiteral("Sub#Pass2024");
    sub.masterMobile = kMain;
    // The name is built from the last four digits, so 13900000001 becomes "子0001" and each
    // sub-account gets a name of its own.
    sub.userName = QStringLiteral("子") + mobile.right(4);
    m_fx->accounts.putAccount(sub);
}

// Brings the app to a settled signed-in state. The mobile must already be in the account store,
// because the result of the lookup is used directly. For sub-accounts that means putSub has run
// first.
void TestAccountRights::signIn(const QString &mobile, std::function<void(testsupport::FakeAccount &)> edit)
{
    // This is a copy: an edit has no effect on the fake operator until putAccount stores it, which
    // therefore happens before the sign-in data is pushed. The password sent comes from the same
    // copy, so the two agree.
    auto account = *m_fx->accounts.account(mobile);
    if (edit)
        edit(account);
    m_fx->accounts.putAccount(account);
    SignInFixture::rememberMobile(account.mobile);
    m_conn->pushAuth(SignInFixture::pwdAuth(account.mobile, account.password));
    // The state alone does not tell whose account is loaded, so the next line also waits until the
    // current account carries the expected mobile.
    QVERIFY(m_fx->waitForState(AuthBasicState::Kind::Logined));
    QTRY_VERIFY(findMainAccount() && findMainAccount()->current().mobile == account.mobile);
    // The sign-in's own list load must not be the one a test waits for.
    QVERIFY(QTest::qWaitFor([] { return !findMainAccount()->requestStatus().isRequestNow(); }, 20000));
}

void TestAccountRights::rightsTableMain()
{
    signIn(kMain);
    // The table covers four cases: A may only read the folder, B has a text that is no known
    // right, C has no entry, and the "none" on the other folder must not leak into the result.
    m_fx->disk.setRights(kFolder, kSubA, QStringLiteral("read"));
    m_fx->disk.setRights(kFolder, kSubB, QStringLiteral("write"));  // any other text counts as full
    m_fx->disk.setRights(kOther, kSubA, QStringLiteral("none"));
    putSub(kSubC);  // no entry at all

    auto *controller = AccountAuthorityController::put(kFolder, m_owner.get(), nastest::currentLogin());
    // A second put() for the same folder returns the existing controller instead of making
    // another. find() looks up by folder too and gives null for one that has none.
    QCOMPARE(AccountAuthorityController::put(kFolder, m_owner.get(), nastest::currentLogin()), controller);
    QCOMPARE(AccountAuthorityController::find(kFolder), controller);
    QVERIFY(!AccountAuthorityController::find(kOther));
    // Both spies are attached before the fetch, because fetching turns true inside the
    // fetchAccounts() call itself and the change would otherwise be missed.
    QSignalSpy fetched(controller, &AccountAuthorityController::authorityFetched);
    QSignalSpy fetching(controller, &AccountAuthorityController::fetchingChanged);
    controller->fetchAccounts();
    QVERIFY(controller->fetching());
    QVERIFY(fetched.wait(20000));
    QVERIFY(!controller->fetching());
    // Exactly two changes: one to true when the fetch starts and one to false when it ends.
    QCOMPARE(fetching.size(), 2);
    QVERIFY(!CustomLoading::isShow());  // the controller shows nothing itself
    QCOMPARE(controller->accounts().size(), 3);

    // Keyed by mobile, so the checks do not depend on the order in which the operator lists the
    // accounts.
    QHash<QString, QString> shown;
    for (const Account &account : controller->accounts())
        shown.insert(account.mobile, controller->textWithAccount(account));
    // The rights are those of the folder the controller was made for, not of another one.
    QCOMPARE(shown.value(kSubA), QStringLiteral("只读"));
    // B has the text "write" and C has no entry, yet both are shown as read and write: only the
    // known restrictions narrow a right.
    QCOMPARE(shown.value(kSubB), QStringLiteral("读写"));
    QCOMPARE(shown.value(kSubC), QStringLiteral("读写"));
    // Finds the index of A and reads the entry with value(). If A were not listed, the distance
    // would equal the list's size and value() would give a default Account instead of reading past
    // the end.
    const Account subA = controller->accounts().value(int(std::distance(
        controller->accounts().begin(), std::find_if(controller->accounts().begin(), controller->accounts().end(),
                                                     [](const Account &a) { return a.mobile == kSubA; }))));
    // selectWithAccount answers whether the given type is the account's present one, so for A it
    // holds for read and not for full.
    QVERIFY(controller->selectWithAccount(subA, AuthoritySettingType::read));
    QVERIFY(!controller->selectWithAccount(subA, AuthoritySettingType::full));
    const auto sent = m_fx->op.control().requests();
    // At least one recorded request must carry both the method name and this folder. The body is
    // decoded from UTF-8 before the search because the folder's name is Chinese.
    QVERIFY(std::any_of(sent.begin(), sent.end(), [](const testsupport::RecordedRequest &r) {
        return r.body.contains(kListMethod.toUtf8()) && QString::fromUtf8(r.body).contains(kFolder);
    }));

    // The main account opens everything without asking.
    const int before = listRequests();
    QVERIFY(controller->hasAuthority());
    QCOMPARE(awaitTask(controller->checkEntryAuthority(nasItem(kFolder, false))), AuthorityCheck::allowed);
    // The unchanged count shows that the answer came without a rights request, although
    // sub-accounts have restrictions on this very folder.
    QCOMPARE(listRequests(), before);
    QCOMPARE(CommonToast::lastMessage(), kSentinel);
}

// "opens" and "hasAuthority" are separate on purpose: with "read" the folder opens, but the
// account does not count as having authority over it. The refusal text depends on whether the item
// is a file or a folder.
void TestAccountRights::rightsTableSub_data()
{
    QTest::addColumn<QString>("mask");  // the sub-account's own entry; empty: none
    QTest::addColumn<bool>("listFails");
    QTest::addColumn<bool>("isFile");
    QTest::addColumn<bool>("opens");
    QTest::addColumn<bool>("hasAuthority");
    QTest::addColumn<QString>("toast");
    const QString file = QStringLiteral("您暂无该文件的权限，无法查看");
    const QString folder = QStringLiteral("您暂无该文件夹的权限，无法查看");
    QTest::newRow("none, file") << "none" << false << true << false << false << file;
    QTest::newRow("none, folder") << "none" << false << false << false << false << folder;
    QTest::newRow("read") << "read" << false << false << true << false << kSentinel;
    QTest::newRow("full") << "full" << false << true << true << true << kSentinel;
    QTest::newRow("other text is full") << "rw" << false << false << true << true << kSentinel;
    QTest::newRow("no entry") << "" << false << false << true << true << kSentinel;
    // Rights that cannot be read refuse, they never let through.
    QTest::newRow("list fails, folder") << "full" << true << false << false << false << folder;
    // The stored right is "full" in both failing rows, so the refusal can only stem from the
    // failed list request.
    QTest::newRow("list fails, file") << "full" << true << true << false << false << file;
}

void TestAccountRights::rightsTableSub()
{
    QFETCH(QString, mask);
    QFETCH(bool, listFails);
    QFETCH(bool, isFile);
    QFETCH(bool, opens);
    QFETCH(bool, hasAuthority);
    QFETCH(QString, toast);
    signIn(kSubA);
    QVERIFY(findMainAccount()->isSub());
    // An empty mask stores nothing at all, which is the "no entry" case.
    if (!mask.isEmpty())
        m_fx->disk.setRights(kFolder, kSubA, mask);
    // A refusal on the neighbouring folder acts as a trap: if the controller mixed up the folders,
    // the rows that should open would be refused.
    m_fx->disk.setRights(kOther, kSubA, QStringLiteral("none"));
    if (listFails) {
        testsupport::FakeNasDisk::Fault fault;
        fault.errorCode = QStringLiteral("500");
        fault.errorMsg = QStringLiteral("busy");
        // The fault is added after the sign-in, so it meets the controller's own request.
        m_fx->disk.addFault(kListMethod, fault);
    }
    auto *controller = AccountAuthorityController::put(kFolder, m_owner.get(), nastest::currentLogin());
    QVERIFY(controller->hasAuthority());  // nothing read yet
    const int before = listRequests();
    // For a file the item lies inside the controller's folder, such as "a.jpg" in kFolder, and the
    // right on that folder decides.
    const QString path = isFile ? kFolder + QStringLiteral("/a.jpg") : kFolder;
    const AuthorityCheck check = awaitTask(controller->checkEntryAuthority(nasItem(path, isFile)));
    QCOMPARE(check == AuthorityCheck::allowed, opens);
    // One check costs exactly one list request, also when that request fails: it is not repeated.
    QCOMPARE(listRequests(), before + 1);
    // The result itself tells a refused file from a refused folder, and authorityDeniedText turns
    // it into the text. In rows that open, both sides are the sentinel and only refusals are
    // really compared here.
    QCOMPARE(opens ? kSentinel : authorityDeniedText(check), toast);
    QCOMPARE(CommonToast::lastMessage(), kSentinel);  // the page shows it, not the controller
    // The check leaves its result in the controller. In the failing rows hasAuthority was true
    // before anything was read and is false now, even though the stored right is "full".
    QCOMPARE(controller->hasAuthority(), hasAuthority);
}

void TestAccountRights::updateAnswers_data()
{
    QTest::addColumn<QString>("answer");  // "0", "12051" (folder a sub-account made) or another code
    QTest::addColumn<QString>("toast");
    QTest::newRow("done") << "0" << kSentinel;
    QTest::newRow("12051") << "12051"
                           << "暂不支持主账号对子账号创建的文件夹进行权限设置";
    QTest::newRow("other") << "500"
                           << "设置失败，请重试";
}

// Each row starts from "read" and asks for "none". A successful answer must change both the
// controller's table and the operator's, and a refused one must leave both at "read".
void TestAccountRights::updateAnswers()
{
    QFETCH(QString, answer);
    QFETCH(QString, toast);
    signIn(kMain);
    m_fx->disk.setRights(kFolder, kSubA, QStringLiteral("read"));
    if (answer == QLatin1String("12051")) {
        // This answer is brought about by locking the folder in the fake disk, the other error by
        // a fault put on the update request.
        m_fx->disk.setRightsLocked(kFolder, true);
    } else if (answer != QLatin1String("0")) {
        testsupport::FakeNasDisk::Fault fault;
        fault.errorCode = answer;
        // The fault is tied to the update method alone, so the list read that the test needs first
        // still succeeds.
        m_fx->disk.addFault(QStringLiteral("capacity.nas.cloud.dir.user.auth.update"), fault);
    }
    auto *controller = AccountAuthorityController::put(kFolder, m_owner.get(), nastest::currentLogin());
    QSignalSpy fetched(controller, &AccountAuthorityController::authorityFetched);
    controller->fetchAccounts();
    QVERIFY(fetched.wait(20000));
    Account subA;
    for (const Account &a : controller->accounts()) {
        if (a.mobile == kSubA)
            subA = a;
    }
    // If the loop found nothing, subA would still be a default Account, and this line stops the
    // test before the rights are compared.
    QCOMPARE(subA.mobile, kSubA);
    QCOMPARE(controller->typeWithAccount(subA), AuthoritySettingType::read);

    const AuthorityUpdate update = awaitTask(controller->updateAccountAuthorityType(subA, AuthoritySettingType::none));
    QVERIFY(!CustomLoading::isShow());
    QCOMPARE(CommonToast::lastMessage(), kSentinel);
    const bool done = answer == QLatin1String("0");
    QCOMPARE(update == AuthorityUpdate::updated, done);
    // authorityUpdateText gives code 12051 its own explanation, while another code such as 500
    // ends in the general request to try again.
    QCOMPARE(done ? kSentinel : authorityUpdateText(update), toast);
    // The controller's table is checked apart from the disk in the next line, so a change shown
    // locally but refused by the operator would be noticed.
    QCOMPARE(controller->typeWithAccount(subA), done ? AuthoritySettingType::none : AuthoritySettingType::read);
    QCOMPARE(m_fx->disk.rights(kFolder).value(kSubA), done ? QStringLiteral("none") : QStringLiteral("read"));
    // Only the folder the controller stands for changed.
    QVERIFY(m_fx->disk.rights(kOther).isEmpty());
}

void TestAccountRights::overlayEndsWithoutLoad()
{
    // Without the account-management feature no list load starts, so no rights answer comes.
    signIn(kMain, [](testsupport::FakeAccount &a) { a.features.removeAll(QStringLiteral("account_manage")); });
    // The feature was taken from the stored account before the sign-in, so the controller meets an
    // account that never had it.
    auto *controller = AccountAuthorityController::put(kFolder, m_owner.get(), nastest::currentLogin());
    const int before = m_fx->op.control().requestCount(QStringLiteral("/nas/account/getSubAccount"));
    controller->fetchAccounts();
    // Checked straight after the call: where no load starts, nothing would come later to end the
    // fetching state, so it must not be left on.
    QVERIFY(!controller->fetching());
    // The round trip to the fake operator is a barrier. A request sent by fetchAccounts would have
    // been counted by the time it returns, so the equal count below is not merely a look taken too
    // early.
    QVERIFY(testsupport::roundTrip(m_fx->op.control()));
    QCOMPARE(m_fx->op.control().requestCount(QStringLiteral("/nas/account/getSubAccount")), before);
    QVERIFY(!controller->fetching());
}

// Checks both ends of the controller's subscription to the account list: asking twice must not
// double the reads, and after the owner is gone there must be none.
void TestAccountRights::subscriptionEndsWithController()
{
    signIn(kMain);
    auto *controller = AccountAuthorityController::put(kFolder, m_owner.get(), nastest::currentLogin());
    QSignalSpy fetched(controller, &AccountAuthorityController::authorityFetched);
    controller->fetchAccounts();
    QVERIFY(fetched.wait(20000));
    // Asking again replaces the subscription: one list load gives two changes, so two reads.
    controller->fetchAccounts();
    QTRY_COMPARE_WITH_TIMEOUT(fetched.size(), 2, 20000);
    int reads = listRequests();
    // This load is started on the account directly, not through the controller, so the reads that
    // follow come from its subscription. A leftover first subscription would add reads of its own.
    awaitVoid(findMainAccount()->fetchSubAccounts(nastest::currentLogin()));
    QTRY_COMPARE_WITH_TIMEOUT(listRequests(), reads + 2, 20000);
    QVERIFY(testsupport::roundTrip(m_fx->op.control()));
    // The wait above stops as soon as the count fits. After the barrier it is compared again, so
    // that a surplus read arriving late is caught too.
    QCOMPARE(listRequests(), reads + 2);

    // Once its page is gone the controller reads nothing more and is no longer found.
    m_owner.reset();
    // From here on the controller pointer is not used again; the test asks by folder and counts
    // requests instead.
    QVERIFY(!AccountAuthorityController::find(kFolder));
    reads = listRequests();
    awaitVoid(findMainAccount()->fetchSubAccounts(nastest::currentLogin()));
    QVERIFY(testsupport::roundTrip(m_fx->op.control()));
    QCOMPARE(listRequests(), reads);
}

// At the shared root only the main account may create and sees the setting, and a sub-account gets
// no "more" button. Below the root a sub-account's own right decides about creating. Elsewhere
// both may create, and the setting is not shown.
void TestAccountRights::listOffers_data()
{
    QTest::addColumn<bool>("sub");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("ownMask");  // the sub-account's right on the folder shown; empty: none
    QTest::addColumn<bool>("canCreate");
    QTest::addColumn<bool>("showSetting");
    QTest::addColumn<bool>("showMore");
    QTest::addColumn<bool>("recordings");  // the camera recordings feature is on
    QTest::newRow("main, root") << false << "/homeshare"
                                << "" << true << true << true << false;
    QTest::newRow("sub, root") << true << "/homeshare"
                               << "" << false << false << false << false;
    QTest::newRow("main, below root") << false << kFolder << "" << true << false << true << false;
    QTest::newRow("sub, below root, full") << true << kFolder << "full" << true << false << true << false;
    QTest::newRow("sub, below root, read") << true << kFolder << "read" << false << false << true << false;
    QTest::newRow("main, elsewhere") << false << "/docs"
                                     << "" << true << false << true << false;
    QTest::newRow("sub, elsewhere") << true << "/docs"
                                    << "" << true << false << true << false;
    // The last two rows repeat earlier ones with the recordings switched on. Their other
    // expectations are the same, so the feature may add its own offer and nothing else.
    QTest::newRow("sub, root, camera recordings") << true << "/homeshare"
                                                  << "" << false << false << false << true;
    QTest::newRow("sub, below root, read, camera recordings")
        << true << kFolder << "read" << false << false << true << true;
}

void TestAccountRights::listOffers()
{
    QFETCH(bool, sub);
    QFETCH(QString, folder);
    QFETCH(QString, ownMask);
    QFETCH(bool, canCreate);
    QFETCH(bool, showSetting);
    QFETCH(bool, showMore);
    QFETCH(bool, recordings);
    signIn(sub ? kSubA : kMain);
    FileListVModel vmodel(folder, nastest::currentLogin());
    QCOMPARE(awaitTask(vmodel.enter2Directory(folder)).code != DirEnterCode::notFound, true);
    // The offers are worked out from the directory the model is in, so the test first makes sure
    // that entering really moved it there.
    QCOMPARE(vmodel.currentDirectory(), std::optional<QString>(folder));
    // The static calls below receive only the model, so a sub-account's right has to be in the
    // controller put for the same folder. The check makes it read the table; a controller that has
    // read nothing yet counts as having authority.
    if (!ownMask.isEmpty()) {
        m_fx->disk.setRights(folder, kSubA, ownMask);
        auto *controller = AccountAuthorityController::put(folder, m_owner.get(), nastest::currentLogin());
        awaitTask(controller->checkEntryAuthority(nasItem(folder, false)));
    }
    QCOMPARE(AccountAuthorityController::canCreateFolder(vmodel), canCreate);
    QCOMPARE(AccountAuthorityController::shouldShowAuthoritySetting(vmodel), showSetting);
    QCOMPARE(AccountAuthorityController::shouldShowMoreBtn(vmodel), showMore);
    // The "+" offers uploads and a new folder only where the account may write; the recordings are
    // copied elsewhere. Nothing offered: no "+".
    const std::optional<AreaConfig> before = AreaLbsManager::instance().config;
    // The area configuration belongs to the whole process. The guard puts it back on every way
    // out, including a failed comparison, and an unset configuration becomes unset again.
    const auto restore = qScopeGuard([before] { AreaLbsManager::instance().config = before; });
    AreaConfig config = before.value_or(AreaConfig());
    // The feature list is replaced and not extended, so features that were on before do not
    // influence the row.
    config.featureList = recordings ? QStringList{QStringLiteral("cloud_review")} : QStringList{};
    AreaLbsManager::instance().config = config;
    const FolderAdditions adds = AccountAuthorityController::folderAdditions(vmodel);
    QCOMPARE(adds.uploads, canCreate);
    QCOMPARE(adds.newFolder, canCreate);
    QCOMPARE(adds.cloudReview, recordings);
    // A sub-account that may only read gets nothing and so no "+". With the recordings on, the
    // same account still gets one, for that single offer.
    QCOMPARE(adds.none(), !canCreate && !recordings);
}

QTEST_MAIN(TestAccountRights)
#include "tst_auth_account_rights.moc"
