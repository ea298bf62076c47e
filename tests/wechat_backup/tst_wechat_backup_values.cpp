// The chat-file backup's values headless: stored settings (the text, the key per user and area,
// damaged values), the folder-and-name join, the listing answers of the pelvarin client, and the
// page's status folding and progress text.

#include "tests/support/test_login.h"

#include <core/pelvarin/pelvarin_manager.h>
#include <login/local/local_storage.h>
#include <login/repository/area_lbs_manager.h>
#include <login/repository/auth_repository.h>
#include <platform/preferences_store.h>
#include <wechat_data/internal/entity/wechat_backup_config.h>
#include <wechat_data/internal/manager/wechat_backup_repository.h>
#include <wechat_data/view_model/wechat_backup_view_model.h>

#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

// Checks the rules for the backup's values without a window or an engine. The table-driven cases
// get their rows from the slot with the _data suffix, and the slot of the plain name runs once for
// each row. The settings cases build a repository over the login state and go through the real
// local storage, waiting for its coroutines. Preferences, sign-in and area are shared by the whole
// process, so what one case sets can be seen by a later one; those cases therefore ask the
// repository for its key instead of spelling it out.
class TestWechatBackupValues : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void configText_data();
    void configText();
    void storageKeyNamesUserAndArea();
    void damagedStoredValueKeepsSwitchUsable();
    void completionDateCache();
    void composeFilePath_data();
    void composeFilePath();
    void listingAnswers_data();
    void listingAnswers();
    void fetchArgumentsClampTheStart();
    void pageStatusAndTexts();

private:
    // Holds the preferences file of this run and is removed with the test object.
    QTemporaryDir m_docs;
};

void TestWechatBackupValues::initTestCase()
{
    // The store is pointed at the temporary file before it is cleared; the other way round,
    // clear() would act on whatever file was set before.
    platform::PreferencesStore::instance().setFilePath(m_docs.filePath(QStringLiteral("prefs.json")));
    platform::PreferencesStore::instance().clear();
    setWxPrint([](const QString &, const QString &, const QString &) {});
}

void TestWechatBackupValues::configText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("read");
    // In the order configText compares them: backup switch, switch for going without Wi-Fi, sync
    // time, completion time. Rows that cannot be read leave the list empty, as it is not looked
    // at.
    QTest::addColumn<QList<qint64>>("values");
    // The sync time does not fit in 32 bits, so this row also shows that the fields keep 64-bit
    // values.
    QTest::newRow("all four") << QStringLiteral(
                                     "{\"autoBackupFlag\":1,\"allowBackupWithoutWifiFlag\":0,"
                                     "\"localWechatFileSyncTime\":1765700000000,"
                                     "\"lastBackupCompletionTime\":5}")
                              << true << QList<qint64>{1, 0, 1765700000000, 5};
    QTest::newRow("missing key counts 0")
        << QStringLiteral("{\"autoBackupFlag\":1}") << true << QList<qint64>{1, 0, 0, 0};
    // The text "1" is not converted to a number. The second flag still reads as 1, so one bad
    // field does not spoil its neighbours.
    QTest::newRow("text value counts 0") << QStringLiteral(
                                                "{\"autoBackupFlag\":\"1\",\"allowBackupWithoutWifiFlag\":1}")
                                         << true << QList<qint64>{0, 1, 0, 0};
    // 1.5 is neither cut nor rounded to a whole number; the field falls back to 0.
    QTest::newRow("fraction counts 0") << QStringLiteral("{\"autoBackupFlag\":1.5}") << true
                                       << QList<qint64>{0, 0, 0, 0};
    // Valid JSON of the wrong shape gives no config at all, which is different from a config of
    // zeros.
    QTest::newRow("not an object") << QStringLiteral("[1,0,0,0]") << false << QList<qint64>{};
    QTest::newRow("not JSON") << QStringLiteral("{autoBackupFlag:1") << false << QList<qint64>{};
}

void TestWechatBackupValues::configText()
{
    QFETCH(QString, text);
    QFETCH(bool, read);
    QFETCH(QList<qint64>, values);
    const std::optional<WechatBackupConfig> config = WechatBackupConfig::fromJson(text);
    QCOMPARE(config.has_value(), read);
    // An unreadable text has nothing more to compare, and going on would dereference an empty
    // optional.
    if (!config)
        return;
    QCOMPARE((QList<qint64>{config->autoBackupFlag, config->allowBackupWithoutWifiFlag, config->localWechatFileSyncTime,
                            config->lastBackupCompletionTime}),
             values);
    // Written back in the fixed key order, and read back the same.
    QCOMPARE(WechatBackupConfig::fromJson(config->toJson()), config);
    // Looks at the first key only; the full text with all four keys is compared in
    // damagedStoredValueKeepsSwitchUsable.
    QVERIFY(config->toJson().startsWith(QStringLiteral("{\"autoBackupFlag\":")));
}

void TestWechatBackupValues::storageKeyNamesUserAndArea()
{
    // No user and no area yet; the user signs in below and out when the case ends.
    nastest::TestLogin::logout();
    nastest::TestLogin login;
    // One repository is kept through the sign-in and the area change below. Its key is worked out
    // from the current state at each call, not fixed when it is built.
    WechatBackupRepository first(login.state());
    // Missing parts stay empty but keep their separators, hence the two underscores at the end.
    QCOMPARE(first.storageKey(), QStringLiteral("wechat_backup_config__"));
    AuthInfo info;
    info.mobile = QStringLiteral("13800000000");
    AuthRepository::instance().setAuthInfo(info);
    QCOMPARE(first.storageKey(), QStringLiteral("wechat_backup_config_13800000000_"));
    AreaLbsManager::instance().areaNo = QStringLiteral("500000");
    QCOMPARE(first.storageKey(), QStringLiteral("wechat_backup_config_13800000000_500000"));

    // One user's settings are not another's, nor the same user's in another area.
    QCoro::waitFor(first.initialize());
    first.autoBackupEnable(true);
    // The switch does not wait for its save, so storage is polled. This has to finish before the
    // area changes, because the key follows the area.
    QTRY_VERIFY(QCoro::waitFor(LocalStorage::fetch(first.storageKey())).has_value());
    AreaLbsManager::instance().areaNo = QStringLiteral("310000");
    WechatBackupRepository other(login.state());
    QCoro::waitFor(other.initialize());
    // Nothing was stored for area 310000, so the flag is 0 although the same user has it on in
    // 500000.
    QCOMPARE(other.config.autoBackupFlag, qint64(0));
}

void TestWechatBackupValues::damagedStoredValueKeepsSwitchUsable()
{
    WechatBackupRepository repository(&AuthRepository::instance().current());
    // A JSON text cut off after the colon, stored under the very key that initialize() reads.
    QCoro::waitFor(LocalStorage::save(repository.storageKey(), QStringLiteral("{\"autoBackupFlag\":")));
    QCoro::waitFor(repository.initialize());
    // Damaged text must not stop initialization: the repository ends up ready, with default
    // settings.
    QVERIFY(repository.isInitialized());
    QCOMPARE(repository.config, WechatBackupConfig());
    repository.autoBackupEnable(true);
    // The first change replaces the damaged text with a complete one. The exact text also pins the
    // order of the four keys.
    QTRY_COMPARE(QCoro::waitFor(LocalStorage::fetch(repository.storageKey())).value_or(QString()),
                 QStringLiteral("{\"autoBackupFlag\":1,\"allowBackupWithoutWifiFlag\":0,\"localWechatFileSyncTime\":0,"
                                "\"lastBackupCompletionTime\":0}"));
}

void TestWechatBackupValues::completionDateCache()
{
    WechatBackupRepository repository(&AuthRepository::instance().current());
    QVERIFY(!repository.completionDate());
    // The time ends in 123 milliseconds, so a conversion that drops to whole seconds would be
    // noticed.
    const QDateTime finished = QDateTime::fromMSecsSinceEpoch(1765700000123);
    repository.setCompletionDate(finished);
    QCOMPARE(repository.config.lastBackupCompletionTime, qint64(1765700000123));
    // None only forgets the cached value; the stored time gives the date again.
    repository.setCompletionDate(std::nullopt);
    QCOMPARE(repository.config.lastBackupCompletionTime, qint64(1765700000123));
    QCOMPARE(repository.completionDate(), std::optional<QDateTime>(finished));
    // clear() has to drop the time as well as the cached date; otherwise the date would be worked
    // out again, as it just was.
    repository.clear();
    QVERIFY(!repository.completionDate());
}

void TestWechatBackupValues::composeFilePath_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("joined");
    // One slash goes from the end of the folder and one from the start of the name, then a single
    // one is put between: "/a", "/", "b.jpg".
    QTest::newRow("both slashes") << "/a/"
                                  << "/b.jpg"
                                  << "/a/b.jpg";
    QTest::newRow("no slashes") << "/a"
                                << "b.jpg"
                                << "/a/b.jpg";
    // The separator is added even to an empty folder, so the result starts at the root.
    QTest::newRow("empty folder") << ""
                                  << "b.jpg"
                                  << "/b.jpg";
    // "/a//" becomes "/a/" and "//b.jpg" becomes "/b.jpg"; with the separator between them three
    // slashes remain. Repeated slashes are not collapsed.
    QTest::newRow("only one dropped each side") << "/a//"
                                                << "//b.jpg"
                                                << "/a///b.jpg";
}

void TestWechatBackupValues::composeFilePath()
{
    QFETCH(QString, folder);
    QFETCH(QString, name);
    QFETCH(QString, joined);
    // The leading colons are needed because this slot has the same name and would hide the free
    // function.
    QCOMPARE(::composeFilePath(folder, name), joined);
}

void TestWechatBackupValues::listingAnswers_data()
{
    QTest::addColumn<QVariant>("answer");
    QTest::addColumn<bool>("notImplemented");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QStringList>("files");
    // Of the five entries only the first and the last survive. The others are skipped for type 4,
    // an empty name and a missing path. The last has no modified time and is still kept, so that
    // field is optional.
    const QVariantList entries{
        QVariantMap{{"path", "/wx/a"}, {"name", "x.jpg"}, {"type", 0}, {"modified", 1}},
        QVariantMap{{"path", "/wx/a"}, {"name", "y.bin"}, {"type", 4}},
        QVariantMap{{"path", "/wx/a"}, {"name", ""}, {"type", 1}},
        QVariantMap{{"name", "z.mp4"}, {"type", 1}, {"modified", 7}},
        QVariantMap{{"path", "/wx/b/"}, {"name", "d.pdf"}, {"type", 2}},
    };
    const QVariantMap map{{"code", "200"}, {"msg", "ok"}, {"data", entries}};
    const QString text = QString::fromUtf8(QJsonDocument::fromVariant(map).toJson(QJsonDocument::Compact));
    // Each file is written as its joined path and its type number. The folder "/wx/b/" brings its
    // own slash, and the join must not double it.
    const QStringList good{QStringLiteral("/wx/a/x.jpg|0"), QStringLiteral("/wx/b/d.pdf|2")};
    QTest::newRow("map") << QVariant(map) << false << true << good;
    QTest::newRow("JSON text") << QVariant(text) << false << true << good;
    // Here the outer answer stays a map and only the list inside it is JSON text, so the two
    // levels are decoded separately.
    QVariantMap dataAsText = map;
    dataAsText["data"] = QString::fromUtf8(QJsonDocument::fromVariant(entries).toJson(QJsonDocument::Compact));
    QTest::newRow("data as text") << QVariant(dataAsText) << false << true << good;
    // No files with a good code is a success, which a caller can tell from a failed listing by
    // ok().
    QTest::newRow("empty listing") << QVariant(QVariantMap{{"code", "200"}, {"data", QVariantList{}}}) << false << true
                                   << QStringList{};
    QTest::newRow("code 500 fails") << QVariant(QVariantMap{{"code", "500"}, {"msg", "busy"}}) << false << false
                                    << QStringList{};
    // The code must be the text "200". The number 200 fails the answer even though its entries are
    // good.
    QTest::newRow("code not a text fails")
        << QVariant(QVariantMap{{"code", 200}, {"data", entries}}) << false << false << QStringList{};
    // The answer column is unused in this row; the flag makes listingAnswers build a
    // not-implemented result instead.
    QTest::newRow("not implemented fails") << QVariant() << true << false << QStringList{};
    QTest::newRow("undecodable text fails")
        << QVariant(QStringLiteral("{\"code\":")) << false << false << QStringList{};
    // A path that is a number fails the whole listing, whereas a missing path only drops its own
    // entry.
    QTest::newRow("entry of wrong kind fails")
        << QVariant(QVariantMap{{"code", "200"},
                                {"data", QVariantList{QVariantMap{{"path", 5}, {"name", "a"}, {"type", 0}}}}})
        << false << false << QStringList{};
}

void TestWechatBackupValues::listingAnswers()
{
    QFETCH(QVariant, answer);
    QFETCH(bool, notImplemented);
    QFETCH(bool, ok);
    QFETCH(QStringList, files);
    const engine::MethodResult result =
        notImplemented ? engine::MethodResult::notImplemented() : engine::MethodResult::success(answer);
    // Reading takes just the method result, so these rows need no engine or channel.
    const WXFileListing listing = PelvarinManager::readListing(result);
    QCOMPARE(listing.ok(), ok);
    QStringList read;
    // The order of the files is compared too, so the listing must keep the order of the answer.
    for (const WXFileEntity &file : listing.files)
        read << file.intactPath() + QLatin1Char('|') + QString::number(int(file.type()));
    QCOMPARE(read, files);
}

void TestWechatBackupValues::fetchArgumentsClampTheStart()
{
    // A start of -5 must give the same arguments as -1, while a real time in milliseconds passes
    // through in full 64 bits.
    const QVariantMap expected{{"type", -1}, {"start", qint64(-1)}, {"end", -1}};
    QCOMPARE(PelvarinManager::fetchArguments(-1), expected);
    QCOMPARE(PelvarinManager::fetchArguments(-5), expected);
    QCOMPARE(PelvarinManager::fetchArguments(1765700000000).value("start").toLongLong(), qint64(1765700000000));
}

void TestWechatBackupValues::pageStatusAndTexts()
{
    using S = WechatBackupStatus;
    using P = WechatBackupViewModelStatus;
    // Idle, preparing and inProgress all become the page's inProgress, so the page does not change
    // state as a run moves between them. The other six map to the status of the same name.
    const QList<QPair<S, P>> table{
        {S::undefined, P::undefined},  {S::switchOff, P::switchOff},     {S::idle, P::inProgress},
        {S::preparing, P::inProgress}, {S::inProgress, P::inProgress},   {S::allSuccess, P::allSuccess},
        {S::allFailed, P::allFailed},  {S::partSuccess, P::partSuccess}, {S::suspend, P::suspend}};
    // The status name is printed on failure, because a plain comparison in a loop would not tell
    // which pair was wrong.
    for (const auto &[engineStatus, page] : table)
        QVERIFY2(WechatBackupViewModel::convertStatus(engineStatus) == page, qPrintable(toString(engineStatus)));
    // The parentheses are the full-width ones, the same text the page appends to its progress
    // line.
    QCOMPARE(WechatBackupViewModel::progressText(3, 10), QStringLiteral("（3/10）"));
}

// A core application is enough: the coroutine waits and polling need an event loop but no display.
QTEST_GUILESS_MAIN(TestWechatBackupValues)
#include "tst_wechat_backup_values.moc"
