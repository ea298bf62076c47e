// The album-backup settings against the fake control server's sync-config endpoints and the real
// preferences store.

#include "backup_manager_fixture.h"

#include <backup/album_backup_vmodel.h>
#include <core/config/config.h>
#include <login/repository/area_lbs_manager.h>

#include <QSignalSpy>

// Most cases build the model directly on the sign-in repository, without a session or manager that
// could change it meanwhile. QCoro::waitFor runs an event loop until the awaited call is done, so
// the fake server can be asked from plain test code.
class TestBackUpVModel : public QObject
{
    Q_OBJECT

private slots:
    void noRecordLeavesFieldsAndAsksServer();
    void recordWithoutPathSendsDefaultFolder();
    void serverFolderAnswers_data();
    void serverFolderAnswers();
    void sameValueSavesNothing();
    void recordIsPerUserAndResetAtLogout();
    void folderTipAndSmartAlbum_data();
    void folderTipAndSmartAlbum();
    void albumPageModelKeepsToItsSession();
};

void TestBackUpVModel::noRecordLeavesFieldsAndAsksServer()
{
    BackupManagerFixture fx;
    BackUpVModel model(&AuthRepository::instance().current());
    fx.sync.setFolder(std::nullopt);
    bool loaded = false;
    QCoro::waitFor(model.setup([&] { loaded = true; }));
    // The callback reports a loaded record. Without one it is not called and the fields keep their
    // initial values, yet the server is still asked once for a folder.
    QVERIFY(!loaded);
    QVERIFY(!model.switchOn());
    QVERIFY(!model.folder());
    QCOMPARE(fx.sync.getCount(), 1);
}

void TestBackUpVModel::recordWithoutPathSendsDefaultFolder()
{
    BackupManagerFixture fx;
    BackUpVModel model(&AuthRepository::instance().current());
    fx.sync.setFolder(std::nullopt);
    // The record exists, but its path is JSON null, and the server has no folder either. The model
    // has to choose the default itself.
    fx.storeSettings(true, false, QStringLiteral("null"));
    bool loaded = false;
    QCoro::waitFor(model.setup([&] { loaded = true; }));
    QTRY_VERIFY_WITH_TIMEOUT(loaded, 30000);
    // The default has to reach the server as well as the model, or another reader of the server's
    // setting would still find no folder.
    QCOMPARE(fx.sync.folder(), std::optional<QString>(BackUpVModel::kDefaultFolder));
    QCOMPARE(model.folder(), std::optional<QString>(BackUpVModel::kDefaultFolder));
    // Saved with the folder.
    QTRY_COMPARE_WITH_TIMEOUT(QCoro::waitFor(LocalStorage::fetch(model.recordKey())).value_or(QString()),
                              QStringLiteral("{\"switchOn\":true,\"switchNoWifiOn\":false,\"lastBackUpTime\":0,"
                                             "\"path\":\"/相册备份\"}"),
                              30000);
}

void TestBackUpVModel::serverFolderAnswers_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<bool>("adopted");
    // Only a path that is a text replaces the local folder. The number 7 is treated like a missing
    // path and is not turned into text.
    QTest::newRow("a folder") << QByteArray("{\"path\":\"/家庭/照片\"}") << true;
    QTest::newRow("empty data keeps the local folder") << QByteArray("{}") << false;
    QTest::newRow("no path keeps the local folder") << QByteArray("{\"other\":1}") << false;
    QTest::newRow("a path of the wrong type") << QByteArray("{\"path\":7}") << false;
    QTest::newRow("no data") << QByteArray("null") << false;
}

void TestBackUpVModel::serverFolderAnswers()
{
    QFETCH(QByteArray, data);
    QFETCH(bool, adopted);
    BackupManagerFixture fx;
    BackUpVModel model(&AuthRepository::instance().current());
    // A local folder is set first, so that a kept value can be told from one that was never there.
    model.setFolder(QStringLiteral("/本地"));
    fx.sync.setGetData(data);
    // The result tells whether the server's folder was taken over, and the folder itself has to
    // agree with it.
    QCOMPARE(QCoro::waitFor(model.getBackupFolder()), adopted);
    QCOMPARE(model.folder(), std::optional<QString>(adopted ? QStringLiteral("/家庭/照片") : QStringLiteral("/本地")));
}

void TestBackUpVModel::sameValueSavesNothing()
{
    BackupManagerFixture fx;
    BackUpVModel model(&AuthRepository::instance().current());
    QSignalSpy changed(&model, &BackUpVModel::changed);
    // False and nullopt are what a new model already holds, so neither setter has anything to
    // announce or save.
    model.setSwitchOn(false);
    model.setFolder(std::nullopt);
    // Gives a queued signal or save the chance to run, so that a count of 0 is not merely too
    // early.
    QCoreApplication::processEvents();
    QCOMPARE(changed.count(), 0);
    QVERIFY(!QCoro::waitFor(LocalStorage::fetch(model.recordKey())));
    model.setSwitchNoWifiOn(true);
    QTRY_COMPARE_WITH_TIMEOUT(changed.count(), 1, 10000);
    // A refused new folder leaves the old one.
    fx.sync.setEditRefusal(500);
    // The server has to accept a folder before the model takes it. None was set before, so the
    // folder is still empty after the refusal.
    QVERIFY(!QCoro::waitFor(model.setBackupFolder(QStringLiteral("/新"))));
    QVERIFY(!model.folder());
}

void TestBackUpVModel::recordIsPerUserAndResetAtLogout()
{
    BackupManagerFixture fx;
    BackUpVModel model(&AuthRepository::instance().current());
    fx.storeSettings(true, true);
    QCoro::waitFor(model.setup({}));
    QTRY_VERIFY_WITH_TIMEOUT(model.switchOn(), 30000);
    // The mobile at the end of the key is what keeps the records of two users apart.
    QVERIFY(model.recordKey().endsWith(fx.up.op.mobile()));
    model.reset();
    QVERIFY(!model.switchOn());
    QVERIFY(!model.switchNoWifiOn());
    QVERIFY(!model.folder());
    // The next user has no record of their own: nothing of the first one shows.
    AuthInfo other = *AuthRepository::instance().authInfo();
    other.mobile = QStringLiteral("13900000009");
    // The same model is used on, and only the sign-in changes. setup() therefore has to look under
    // the new user's key, where nothing is stored.
    AuthRepository::instance().setAuthInfo(other);
    fx.sync.setFolder(std::nullopt);
    QCoro::waitFor(model.setup({}));
    QVERIFY(!model.switchOn());
    QVERIFY(!model.folder());
}

void TestBackUpVModel::folderTipAndSmartAlbum_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QStringList>("features");
    QTest::addColumn<QString>("area");
    QTest::addColumn<QString>("tip");
    QTest::addColumn<bool>("smart");
    // A tip is the product name followed by the path with each slash shown as >. The shared
    // space's own name appears only for exactly /homeshare, with share_space listed and outside
    // area 500000.
    const QString p = Config::productName();
    const QStringList all{QStringLiteral("share_space"), QStringLiteral("smart_album")};
    QTest::newRow("default folder") << "/相册备份" << all << "310000" << p + ">相册备份" << false;
    QTest::newRow("sub-folder") << "/homeshare/相册" << all << "310000" << p + ">homeshare>相册" << false;
    QTest::newRow("shared space") << "/homeshare" << all << "310000" << p + ">公共空间" << false;
    QTest::newRow("shared space in 500000") << "/homeshare" << all << "500000" << p + ">homeshare" << false;
    QTest::newRow("shared space off") << "/homeshare" << QStringList{} << "310000" << p + ">homeshare" << false;
    // The smart album has matching rules: the exact path, the feature listed and an area other
    // than 500000. A folder inside it is an ordinary one.
    QTest::newRow("smart album") << "/智能相册" << all << "310000" << p + ">智能相册" << true;
    QTest::newRow("smart album in 500000") << "/智能相册" << all << "500000" << p + ">智能相册" << false;
    QTest::newRow("inside the smart album") << "/智能相册/a" << all << "310000" << p + ">智能相册>a" << false;
}

void TestBackUpVModel::folderTipAndSmartAlbum()
{
    QFETCH(QString, folder);
    QFETCH(QStringList, features);
    QFETCH(QString, area);
    QFETCH(QString, tip);
    QFETCH(bool, smart);
    BackupManagerFixture fx;
    BackUpVModel model(&AuthRepository::instance().current());
    AreaConfig config;
    config.featureList = features;
    AreaLbsManager::instance().config = config;
    AreaLbsManager::instance().areaNo = area;
    model.setFolder(folder);
    QCOMPARE(model.folderTip(), tip);
    QCOMPARE(model.isSmartAlbumPath(folder), smart);
    // The area configuration is process-wide and would otherwise still be set for the next case.
    AreaLbsManager::instance().config.reset();
}

// The album-backup page's model was made in one user's session: once that has ended it shows and
// changes nothing, also when the next user's settings are there to be found.
void TestBackUpVModel::albumPageModelKeepsToItsSession()
{
    BackupManagerFixture fx;
    Session &first = fx.up.session.get();
    first.backupSettings().setFolder(QStringLiteral("/甲的照片"));
    first.backupSettings().setSwitchOn(true);
    // The model is given the settings and the manager of this session, and both end with it.
    AlbumBackupVModel model(&first.backupSettings(), &first.photoBackup());
    QCOMPARE(model.folderName(), QStringLiteral("甲的照片"));
    QVERIFY(model.isOn());

    // The session ends with nobody after it: the model answers without a session to ask.
    fx.up.session.end();
    // Objects handed to deleteLater() go only when an event loop gets to them. Sending these
    // events now makes the checks below run after such objects are really gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(model.folderText(), AlbumBackupVModel::kNoFolderText);
    QVERIFY(!model.isOn());

    // Another user signs in, with settings of their own.
    AuthInfo other = *AuthRepository::instance().authInfo();
    other.mobile = QStringLiteral("13900000009");
    AuthRepository::instance().setAuthInfo(other);
    BackUpVModel &next = fx.up.session.get().backupSettings();
    // The three values differ from what an ended model should answer, so a model that turned to
    // the current session would give itself away.
    next.setFolder(QStringLiteral("/乙的照片"));
    next.setSwitchOn(true);
    next.setSwitchNoWifiOn(true);
    QCOMPARE(model.folderText(), AlbumBackupVModel::kNoFolderText);
    QCOMPARE(model.folderName(), QString());
    QVERIFY(!model.isOn());
    QVERIFY(!model.mobileDataAllowed());
    QCOMPARE(model.progressText(), QString());
    // The next user's suspension is theirs: the old page does not hide its switch for it.
    AuthRepository::instance().setUserStatus(5);
    QVERIFY(!model.stopService());
    // Switching on reports the ended session as an outcome of its own, while choosing a folder
    // just counts as refused.
    QCOMPARE(QCoro::waitFor(model.switchOn()), AlbumBackupVModel::SwitchOnOutcome::sessionEnded);
    QCOMPARE(QCoro::waitFor(model.chooseFolder(QStringLiteral("/丙"), true)).outcome,
             AlbumBackupVModel::FolderOutcome::refused);
    // These two return nothing, so their lack of effect can be seen only in the next user's
    // settings, which must keep the three values set above.
    model.switchOff();
    model.setMobileData(false);
    QCOMPARE(next.folder(), std::optional<QString>(QStringLiteral("/乙的照片")));
    QVERIFY(next.switchOn());
    QVERIFY(next.switchNoWifiOn());
}

// Makes a main() with a QCoreApplication only, so the test needs no display.
QTEST_GUILESS_MAIN(TestBackUpVModel)
#include "tst_back_up_vmodel.moc"
