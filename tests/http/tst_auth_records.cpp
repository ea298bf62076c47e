/*
 * Checks the records that a sign-in leaves behind: how auth, area, forward and user records are
 * decoded from JSON, how AuthRepository keeps, changes and clears them, and which feature flags
 * and password follow from them. The repository, the area manager and the preferences store are
 * shared by the whole process, so cleanup() restarts the login after each case. initTestCase()
 * first moves the store into a temporary folder. Cases that depend on who is signed in write that
 * user with signIn() before they add a UserInfo.
 */
#include "tests/support/test_login.h"

#include <core/config/config.h>
#include <login/feature/feature_manager.h>
#include <login/model/account.h>
#include <login/model/area_config.h>
#include <login/model/auth_info.h>
#include <login/model/forward_info.h>
#include <login/model/user_info.h>
#include <login/repository/area_lbs_manager.h>
#include <login/repository/auth_repository.h>

#include <platform/preferences_store.h>

#include <QCoroTask>
#include <QCryptographicHash>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

namespace {
// A complete area record that decodes without error; the optional avatar is left out. Cases vary
// it through the feature list or by removing a key, so a new required key has to be added here as
// well.
QVariantMap areaJson(const QStringList &features)
{
    return {{QStringLiteral("product_name"), QStringLiteral("家庭云")},
            {QStringLiteral("logo"), QStringLiteral("l")},
            {QStringLiteral("drive_url"), QStringLiteral("https://drive.example/nas")},
            {QStringLiteral("privacy_policy"), QString()},
            {QStringLiteral("license"), QString()},
            {QStringLiteral("service_agreement"), QString()},
            {QStringLiteral("open_nas_prompt"), QStringLiteral("开通")},
            {QStringLiteral("open_nas_tel"), QStringLiteral("10000")},
            {QStringLiteral("open_nas_url"), QString()},
            {QStringLiteral("child_license"), QString()},
            {QStringLiteral("feature_list"), features}};
}

// The area number is fixed at "500000" because featureFlags() expects isChongqing() to hold after
// this sign-in.
AuthInfo signIn(const QString &mobile)
{
    AuthInfo info;
    info.mobile = mobile;
    info.accessToken = QStringLiteral("at");
    info.refreshToken = QStringLiteral("rt");
    info.areaNo = QStringLiteral("500000");
    return info;
}
}  // namespace

class TestAuthRecords : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void authInfoExpire_data();
    void authInfoExpire();
    void areaConfigRequiredKeys();
    void userRecordsAndSubAccountLists();
    void accountsSortAndTag();
    void updateKV();
    void firstLoginAndLogout();
    void featureFlags_data();
    void featureFlags();
    void passwordRoundTrip();

private:
    // Declared before m_login and therefore destroyed after it, so the folder with the preferences
    // file is still there while the login is torn down.
    QTemporaryDir m_dir;
    nastest::TestLogin m_login;
};

void TestAuthRecords::initTestCase()
{
    // This has to come before any case touches the repository, so that saved values land in the
    // temporary folder.
    platform::PreferencesStore::instance().setFilePath(m_dir.filePath(QStringLiteral("prefs.json")));
}

void TestAuthRecords::cleanup()
{
    // QtTest calls this after each data row too, also after a failed one, so no row starts with
    // the login of another.
    m_login.restart();
}

void TestAuthRecords::authInfoExpire_data()
{
    QTest::addColumn<QVariant>("expire");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QVariant>("value");
    QTest::newRow("text") << QVariant(QStringLiteral("3600")) << true << QVariant(qint64(3600));
    QTest::newRow("number") << QVariant(3600) << true << QVariant(qint64(3600));
    // A bool does not fail the record, but it is no number either: the expiry is absent, not 1.
    QTest::newRow("bool") << QVariant(true) << true << QVariant();
    // A double counts only when it is whole: 7200.0 becomes 7200, while 1.5 in the next row gives
    // an absent value and is not rounded.
    QTest::newRow("whole double") << QVariant(7200.0) << true << QVariant(qint64(7200));
    QTest::newRow("fraction") << QVariant(1.5) << true << QVariant();
    // Numbers no 64-bit integer holds are not numbers here (and converting them is undefined).
    QTest::newRow("1e30") << QVariant(1e30) << true << QVariant();
    QTest::newRow("-1e30") << QVariant(-1e30) << true << QVariant();
    // 2^63 is one more than the largest signed 64-bit value and is dropped, while -2^63 is exactly
    // the smallest one and is kept.
    QTest::newRow("2^63") << QVariant(9223372036854775808.0) << true << QVariant();
    QTest::newRow("-2^63") << QVariant(-9223372036854775808.0) << true << QVariant(qint64(INT64_MIN));
    // Among these expiry values only text that is no number makes the whole record fail; an
    // unusable number merely leaves the expiry absent.
    QTest::newRow("not a number") << QVariant(QStringLiteral("abc")) << false << QVariant();
}

void TestAuthRecords::authInfoExpire()
{
    QFETCH(QVariant, expire);
    const auto decoded = AuthInfo::fromJson(
        {{QStringLiteral("expire"), expire}, {QStringLiteral("driveUrl"), QStringLiteral("https://d.example/x")}});
    QTEST(decoded.ok(), "ok");
    if (!decoded.ok())
        return;
    QFETCH(QVariant, value);
    // An absent expiry is turned into an invalid QVariant, so a row can state "absent" with an
    // empty QVariant().
    QCOMPARE(decoded.value->expire ? QVariant(*decoded.value->expire) : QVariant(), value);
    // Decoding adds the closing slash to the drive address, so a path can be appended directly.
    QCOMPARE(*decoded.value->driveUrl, QStringLiteral("https://d.example/x/"));
    QVERIFY(!AuthInfo::fromJson({{QStringLiteral("access_token"), 5}}).ok());  // a number where text belongs
}

void TestAuthRecords::areaConfigRequiredKeys()
{
    QVariantMap json = areaJson({});
    const auto ok = AreaConfig::fromJson(json);
    QVERIFY(ok.ok());
    QVERIFY(!ok.value->avatar);
    QCOMPARE(ok.value->driveUrl, QStringLiteral("https://drive.example/nas/"));
    // open_nas_url may be empty, as areaJson() gives it, but the key must be there: without it the
    // whole record is refused.
    json.remove(QStringLiteral("open_nas_url"));
    QVERIFY(!AreaConfig::fromJson(json).ok());
}

void TestAuthRecords::userRecordsAndSubAccountLists()
{
    const QString list = QStringLiteral(R"([
        {"masterMobile":"1","mobile":"2","userNote":"","createTime":"1700000000000"},
        {"masterMobile":"","mobile":"3","createTime":"1700000000000"},
        {"masterMobile":"1","mobile":"4","userNote":"奶奶"}])");
    const QList<UserInfo> users = UserInfo::parseListFromJson(list, true);
    // Three records go in and two come out: the one with an empty masterMobile is not listed.
    QCOMPARE(users.size(), 2);
    QCOMPARE(*users[0].userName, QStringLiteral("2"));  // empty note shows the mobile
    // Despite the name, the value 1 marks a sub-account; the isSub check at the end of this case
    // depends on the same reading.
    QCOMPARE(users[0].isMaster, 1);
    QCOMPARE(*users[1].userName, QStringLiteral("奶奶"));  // no creation time: now, still listed
    QVERIFY(qAbs(*users[1].createTime - QDateTime::currentMSecsSinceEpoch()) < 60000);
    // A single object at the top level is not taken as a list of one; the result is empty.
    QVERIFY(UserInfo::parseListFromJson(QStringLiteral(R"({"mobile":"1"})"), false).isEmpty());
    QCOMPARE(
        UserInfo::parseListFromJson(QStringLiteral(R"([{"mobile":"1","regionCode":23}])"), false).first().regionCode,
        QStringLiteral("23"));

    // A forward address alone is not enough: without the user part the record is refused.
    QVERIFY(!ForwardInfo::fromJson({{QStringLiteral("forwardUrl"), QStringLiteral("http://t")}}).ok());
    const auto forward = ForwardInfo::fromJson(
        {{QStringLiteral("forwardUrl"), QStringLiteral("http://t")},
         {QStringLiteral("user"), QVariantMap{{QStringLiteral("status"), 3}, {QStringLiteral("isMaster"), 1}}}});
    QVERIFY(forward.ok());
    // Starting from 1 shows that setUserInfo() brings the status 3 of the forwarded user into the
    // repository.
    AuthRepository::instance().setUserStatus(1);
    AuthRepository::instance().setUserInfo(forward.value->user);
    QCOMPARE(AuthRepository::instance().userStatus(), 3);
    QVERIFY(AuthRepository::instance().account().isSub);
}

void TestAuthRecords::accountsSortAndTag()
{
    QList<Account> accounts;
    for (qint64 t : {1000, 3000, 2000})
        accounts << Account::fromJson(
            {{QStringLiteral("mobile"), QString::number(t)}, {QStringLiteral("createTime"), t}});
    // compareTo works as a "comes before" test and puts the newest first: 1000, 3000, 2000 becomes
    // 3000, 2000, 1000. The mobile repeats the time, so the order can be read from it.
    std::sort(accounts.begin(), accounts.end(), Account::compareTo);
    QCOMPARE(accounts.first().mobile, QStringLiteral("3000"));
    QCOMPARE(accounts.last().mobile, QStringLiteral("1000"));

    Account main = accounts.first();
    QVERIFY(!main.uniqueTag());
    Account sub = main;
    sub.isSub = true;
    // The tag is the MD5 of the mobile followed by "##ControllerTAG", in hexadecimal. Only a
    // sub-account has one; the otherwise equal main account above has none.
    QCOMPARE(*sub.uniqueTag(),
             QString::fromLatin1(QCryptographicHash::hash("3000##ControllerTAG", QCryptographicHash::Md5).toHex()));
}

void TestAuthRecords::updateKV()
{
    AuthRepository &repo = AuthRepository::instance();
    QVERIFY(!repo.updateKV(QStringLiteral("userName"), QStringLiteral("x")));  // no record yet
    repo.setAuthInfo(signIn(QStringLiteral("13900000000")));
    UserInfo user;
    user.userName = QStringLiteral("老王");
    user.createTime = 1700000000123;
    repo.setUserInfo(user);
    // Writing the value already stored returns false, so the result tells whether something
    // changed, not whether the key is known.
    QVERIFY(!repo.updateKV(QStringLiteral("userName"), QStringLiteral("老王")));
    QVERIFY(repo.updateKV(QStringLiteral("userName"), QStringLiteral("小王")));
    QCOMPARE(*repo.userInfo()->userName, QStringLiteral("小王"));
    // `user` was stored without a mobile, so this number has to come from the sign-in record.
    QCOMPARE(*repo.userInfo()->mobile, QStringLiteral("13900000000"));
    QCOMPARE(*repo.userInfo()->createTime, 1700000000123);
}

void TestAuthRecords::firstLoginAndLogout()
{
    AuthRepository &repo = AuthRepository::instance();
    // The last mobile lives in the preferences store and may remain from another case. It must go
    // before init(), or the first sign-in below might not count as a first one.
    platform::PreferencesStore::instance().remove(QStringLiteral("last_login_mobile"));
    QCoro::waitFor(repo.init());
    QCOMPARE(repo.accessToken(), QString());  // never null
    QVERIFY(!repo.controlServerUrl());
    repo.setAuthInfo(signIn(QStringLiteral("13900000000")));
    QVERIFY(repo.isFirstLogin());
    // Saving the mobile is what ends the first login; setAuthInfo() alone leaves isFirstLogin()
    // true.
    QCoro::waitFor(repo.save(repo.signedInMobile()));
    QVERIFY(!repo.isFirstLogin());

    repo.setAiAccessToken(QStringLiteral("ai"));
    repo.setUserStatus(3);
    repo.clear();
    // The next user inherits nothing: no tokens, no status, no area; the phone keeps the mobile.
    QCOMPARE(repo.accessToken(), QString());
    QVERIFY(!repo.aiAccessToken());
    QVERIFY(!repo.userStatus());
    // A restriction the server reported outlives the logout it caused, for the login page.
    for (const int restricted : {5, 6, 7}) {
        // The status 3 set above is wiped by clear(), while 5, 6 and 7 must survive it.
        repo.setUserStatus(restricted);
        repo.clear();
        QCOMPARE(repo.userStatus(), std::optional<int>(restricted));
    }
    // clear() would keep the last restricted status, so it is taken away by hand.
    repo.setUserStatus(std::nullopt);
    QVERIFY(!AreaLbsManager::instance().areaNo);
    QVERIFY(!AreaLbsManager::instance().isChongqing());
    // After a fresh init() the number saved before the logout is still known, so 13900000000 is no
    // first login while 13700000000 is.
    QCoro::waitFor(repo.init());
    repo.setAuthInfo(signIn(QStringLiteral("13900000000")));
    QVERIFY(!repo.isFirstLogin());
    repo.setAuthInfo(signIn(QStringLiteral("13700000000")));
    QVERIFY(repo.isFirstLogin());
}

void TestAuthRecords::featureFlags_data()
{
    QTest::addColumn<QStringList>("features");
    QTest::addColumn<bool>("sub");
    QTest::addColumn<QString>("expected");  // the flags that are on, in table order
    const QStringList all{QStringLiteral("ai_shade"),      QStringLiteral("my_picture"),
                          QStringLiteral("cloud_review"),  QStringLiteral("account_manage"),
                          QStringLiteral("wechat_backup"), QStringLiteral("expand_volume"),
                          QStringLiteral("smart_album"),   QStringLiteral("image_print"),
                          QStringLiteral("clone"),         QStringLiteral("active_dialog")};
    QTest::newRow("no configuration") << QStringList() << false << "";
    QTest::newRow("main account, all") << all << false << "ai,pic,review,manage,wechat,expand,smart,print,clone,active";
    // With the same ten features configured, a sub-account loses "expand" and "smart" and keeps
    // the other eight.
    QTest::newRow("sub-account, all") << all << true << "ai,pic,review,manage,wechat,print,clone,active";
    QTest::newRow("main account, two") << QStringList{QStringLiteral("smart_album"), QStringLiteral("expand_volume")}
                                       << false << "expand,smart";
}

void TestAuthRecords::featureFlags()
{
    QFETCH(QStringList, features);
    QFETCH(bool, sub);
    AuthRepository &repo = AuthRepository::instance();
    repo.setAuthInfo(signIn(QStringLiteral("13900000000")));
    // The empty row sets no configuration at all, rather than one with an empty feature list, so
    // the flags must also cope with a missing one.
    if (!features.isEmpty())
        AreaLbsManager::instance().config = AreaConfig::fromJson(areaJson(features)).value;
    UserInfo user;
    user.isMaster = sub ? 1 : 0;
    repo.setUserInfo(user);
    QVERIFY(AreaLbsManager::instance().isChongqing());  // area "500000" from the sign-in

    QStringList on;
    // The order of this list fixes the order of the names in "expected". The features
    // "smart_album, expand_volume" therefore still give "expand,smart".
    const QList<QPair<const char *, bool>> flags{
        {"ai", FeatureManager::isAIShadeEnable()},
        {"pic", FeatureManager::isMyPictureEnable()},
        {"review", FeatureManager::isCloudReviewEnable()},
        {"manage", FeatureManager::accountManageIsEnable()},
        {"wechat", FeatureManager::wechatBackupIsEnable()},
        {"expand", FeatureManager::expandVolumeIsEnable(&AuthRepository::instance().current())},
        {"smart", FeatureManager::isSmartAlbumIsEnable(&AuthRepository::instance().current())},
        {"print", FeatureManager::imagePrintIsEnable()},
        {"clone", FeatureManager::fileCloneIsEnable()},
        {"active", FeatureManager::activeSuccessDialogIsEnable()}};
    for (const auto &[name, value] : flags) {
        if (value)
            on << QString::fromLatin1(name);
    }
    QTEST(on.join(QLatin1Char(',')), "expected");
    QCOMPARE(FeatureManager::featureList(), features);
}

void TestAuthRecords::passwordRoundTrip()
{
    AuthRepository::instance().setAuthInfo(signIn(QStringLiteral("13900000000")));
    UserInfo user;
    // The key is the mobile joined with the suffix. decryptedPwd() gets the two parts separately
    // and has to join them in the same order.
    user.password = UserInfo::encryptPassword(QStringLiteral("p@ss 密码"),
                                              QStringLiteral("13900000000") + Config::passwordKeySuffix());
    // Later reads answer from the cache, which a read must not use up.
    for (int read = 0; read < 3; ++read)
        QCOMPARE(QCoro::waitFor(user.decryptedPwd(QStringLiteral("13900000000"), Config::passwordKeySuffix())),
                 QStringLiteral("p@ss 密码"));
    // A user without a password reads as an empty text, not as an error.
    UserInfo none;
    QCOMPARE(QCoro::waitFor(none.decryptedPwd(QStringLiteral("13900000000"), Config::passwordKeySuffix())), QString());
    // A record as the account service writes it: the setting keeps the key the service uses.
    UserInfo fromService;
    fromService.password = QStringLiteral("gyRTgOX+Olq82xGYFKwGgu==");
    QCOMPARE(QCoro::waitFor(fromService.decryptedPwd(QStringLiteral("13900000000"), Config::passwordKeySuffix())),
             QStringLiteral("p@ss 密码"));
}

QTEST_MAIN(TestAuthRecords)
#include "tst_auth_records.moc"
