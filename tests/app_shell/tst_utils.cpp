/*
 * Checks the program's small shared helpers against fixed expected values: encryption, text
 * formatting, timing records, the JSON readers, configuration, storage and the image cache. Where
 * a case has a table, its _data slot fills the rows and the slot of the same name runs once for
 * each row. The executable also plays its own child process: main looks at the first argument and
 * either performs one storage step and prints the result, or runs the cases. The log, the area
 * configuration and the timing records are process-wide, so the cases that use them first drain,
 * log out or pick an unused group name.
 */
#include "tests/support/test_login.h"

#include <core/config/config.h>
#include <core/json/safety_json.h>
#include <core/logger/log.h>
#include <core/qob/qob_upload_manager.h>
#include <core/utils/common_utils.h>
#include <core/utils/encrypt_util.h>
#include <core/utils/method_timer.h>
#include <core/utils/phone_utils.h>
#include <login/local/local_storage.h>
#include <login/repository/area_lbs_manager.h>
#include <login/repository/auth_repository.h>

#include <kit/image_cache.h>

#include <QApplication>
#include <QCryptographicHash>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <openssl/evp.h>

#include <chrono>
#include <cstdio>

// QTest columns and QFETCH carry values inside QVariant, so both optional types have to be
// registered as metatypes before the reader table can use them.
Q_DECLARE_METATYPE(std::optional<QVariantMap>)
Q_DECLARE_METATYPE(std::optional<QVariantList>)

namespace {
// Reverses the encryption directly through OpenSSL, so a case compares recovered plain text
// instead of a stored cipher text. A 16-byte key selects AES-128 and any other length selects
// AES-256, which reads 32 key bytes; callers must pass one of these two sizes.
QByteArray aesEcbDecrypt(const QByteArray &cipher, const QByteArray &key)
{
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    // OpenSSL asks for room for one block beyond the input while decrypting, hence the 16 extra
    // bytes. The surplus is cut off at the end.
    QByteArray out(cipher.size() + 16, Qt::Uninitialized);
    int len = 0;
    int total = 0;
    EVP_DecryptInit_ex(ctx, key.size() == 16 ? EVP_aes_128_ecb() : EVP_aes_256_ecb(), nullptr,
                       reinterpret_cast<const unsigned char *>(key.constData()), nullptr);
    EVP_DecryptUpdate(ctx, reinterpret_cast<unsigned char *>(out.data()), &len,
                      reinterpret_cast<const unsigned char *>(cipher.constData()), int(cipher.size()));
    total = len;
    // The final call checks and strips the padding of the last block. It overwrites len, which is
    // why the first count was moved to total, and it writes behind the bytes already there.
    const bool ok = EVP_DecryptFinal_ex(ctx, reinterpret_cast<unsigned char *>(out.data()) + total, &len) == 1;
    EVP_CIPHER_CTX_free(ctx);
    // The marker differs from the expected plain texts, so a wrong key or mode shows up as a
    // readable mismatch in the comparison.
    if (!ok)
        return QByteArray("<bad padding>");
    // For a 19-byte text the cipher has 32 bytes and the buffer 48: the update gives 16, the final
    // call 3, and the result is cut to 19.
    out.truncate(total + len);
    return out;
}

// Starts this same executable with the mode as its argument and returns what it printed. A failed
// start, a run of over 20 seconds or a non-zero exit code gives the marker text, which matches no
// expected output.
QString runChild(const QString &mode)
{
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {mode});
    if (!child.waitForFinished(20000) || child.exitCode() != 0)
        return QStringLiteral("<child failed>");
    // Trimming removes the line end that puts adds in the child.
    return QString::fromUtf8(child.readAllStandardOutput()).trimmed();
}
}  // namespace

class TestUtils : public QObject
{
    Q_OBJECT
private slots:
    void aesEncode_data();
    void aesEncode();
    void aesEncrypt();
    void formatBytes_data();
    void formatBytes();
    void desensitization_data();
    void desensitization();
    void methodTimerKeepsTheNewestRecords();
    void uploadLocalAnswersEmpty();
    void tolerantReaders_data();
    void tolerantReaders();
    void decodeFailureLogsOnce();
    void configDefaultsAndAreaValues();
    void localStorageSurvivesRestart();
    void imageCacheEvictsLeastRecentlyUsed();
};

// Keys of 16 and 32 bytes encrypt. The 10-byte and the empty key stand for unusable lengths, where
// the text is expected back as it was.
void TestUtils::aesEncode_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("encrypted");
    QTest::newRow("16-byte key") << QStringLiteral("0123456789abcdef") << true;
    QTest::newRow("32-byte key") << QStringLiteral("0123456789abcdef0123456789abcdef") << true;
    QTest::newRow("10-byte key") << QStringLiteral("0123456789") << false;
    QTest::newRow("empty key") << QString() << false;
}

void TestUtils::aesEncode()
{
    QFETCH(QString, key);
    QFETCH(bool, encrypted);
    // Six characters but ten bytes in UTF-8, so an encoder that confuses the two lengths would not
    // give the same text back.
    const QString plain = QStringLiteral("密码Pa55");
    const QString out = ZvEncryptUtils::aesEncode(plain, key);
    // An unusable key is not reported as an error: the caller gets the plain text, which must be
    // compared before any Base64 decoding.
    if (!encrypted) {
        QCOMPARE(out, plain);
        return;
    }
    const QByteArray cipher = QByteArray::fromBase64(out.toLatin1());
    QCOMPARE(cipher.size() % 16, 0);
    QCOMPARE(aesEcbDecrypt(cipher, key.toUtf8()), plain.toUtf8());
}

// Here the key is not passed in: it is the MD5 digest of the configured key text, 16 bytes long,
// so the decryption helper takes AES-128. Empty input gives no value at all rather than an
// encrypted empty text.
void TestUtils::aesEncrypt()
{
    QVERIFY(!ZvEncryptUtils::aesEncrypt(QString()).has_value());
    const auto out = ZvEncryptUtils::aesEncrypt(QStringLiteral("account=13800001111"));
    QVERIFY(out.has_value());
    const QByteArray cipher = out->toLatin1();  // one character per byte
    // The text has 19 bytes, and padding fills it up to the next multiple of 16, which is 32.
    QCOMPARE(cipher.size(), 32);
    const QByteArray key = QCryptographicHash::hash(Config::cipherKeyText().toUtf8(), QCryptographicHash::Md5);
    QCOMPARE(aesEcbDecrypt(cipher, key), QByteArray("account=13800001111"));
}

// Units are decimal with one digit after the point, and the unit is chosen before rounding:
// 999,999 is still below a million, so it reads 1000.0KB and not 1.0MB. There is no unit below KB,
// so 999 rounds to 1.0KB.
void TestUtils::formatBytes_data()
{
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("999") << qint64(999) << QStringLiteral("1.0KB");
    QTest::newRow("0") << qint64(0) << QStringLiteral("0.0KB");
    QTest::newRow("999,999") << qint64(999999) << QStringLiteral("1000.0KB");
    QTest::newRow("1,000,000") << qint64(1000000) << QStringLiteral("1.0MB");
    QTest::newRow("1,500,000") << qint64(1500000) << QStringLiteral("1.5MB");
    // This is more than 2^32 (4,294,967,296), so a size squeezed into 32 bits would give another
    // figure. It also shows that large sizes stay in MB.
    QTest::newRow("past 32 bits") << qint64(5000000000) << QStringLiteral("5000.0MB");
}

void TestUtils::formatBytes()
{
    QFETCH(qint64, bytes);
    QFETCH(QString, text);
    QCOMPARE(CommonUtils::formatBytes(bytes), text);
}

// An 11-digit number keeps its first three and last four digits. Other lengths come back
// unchanged, as the 10-digit and the empty row show.
void TestUtils::desensitization_data()
{
    QTest::addColumn<QString>("phone");
    QTest::addColumn<QString>("masked");
    QTest::newRow("11 digits") << QStringLiteral("13812345678") << QStringLiteral("138****5678");
    QTest::newRow("10 digits") << QStringLiteral("1381234567") << QStringLiteral("1381234567");
    QTest::newRow("empty") << QString() << QString();
}

void TestUtils::desensitization()
{
    QFETCH(QString, phone);
    QFETCH(QString, masked);
    QCOMPARE(LoginUtils::toDesensitization(phone), masked);
}

// Records are kept by group name, and starting the same label twice adds a second record instead
// of replacing the first.
void TestUtils::methodTimerKeepsTheNewestRecords()
{
    MethodTimer::startTimer(QStringLiteral("fileRender"), QStringLiteral("文件列表页首次渲染"));
    MethodTimer::startTimer(QStringLiteral("fileRender"), QStringLiteral("文件列表页首次渲染"));
    const auto records = MethodTimer::records(QStringLiteral("fileRender"));
    QCOMPARE(records.size(), 2);
    QVERIFY(MethodTimer::records(QStringLiteral("selectRender")).isEmpty());
    // Whole milliseconds, truncated.
    QCOMPARE(records.first() - (records.first().startMicros + 2999), qint64(2));

    // A page opened all day long: the group keeps its newest records and no more.
    const int starts = MethodTimer::kMaxRecords + 5;
    // The group name is new, so the records made above do not count towards its limit. The labels
    // are the running numbers, which makes it visible which records were dropped.
    for (int i = 0; i < starts; ++i) MethodTimer::startTimer(QStringLiteral("opened"), QString::number(i));
    const auto kept = MethodTimer::records(QStringLiteral("opened"));
    QCOMPARE(kept.size(), MethodTimer::kMaxRecords);
    // Five starts over the limit drop the labels 0 to 4, so the oldest record left is 5 and the
    // order stays oldest first.
    QCOMPARE(kept.first().label, QString::number(starts - MethodTimer::kMaxRecords));
    QCOMPARE(kept.last().label, QString::number(starts - 1));
}

// waitFor keeps the event loop turning until the coroutine has finished. A null and an empty
// string compare equal here, so either would pass.
void TestUtils::uploadLocalAnswersEmpty()
{
    const QString answer = QCoro::waitFor(QobUploadManager::shared().uploadLocal(QStringLiteral("/tmp/a.jpg")));
    QCOMPARE(answer, QString());
}

// Each row names what both readers should make of the same input, and an empty optional means
// refused. In no row do both readers accept.
void TestUtils::tolerantReaders_data()
{
    QTest::addColumn<QVariant>("input");
    QTest::addColumn<std::optional<QVariantMap>>("map");
    QTest::addColumn<std::optional<QVariantList>>("list");
    const QVariantMap a1{{QStringLiteral("a"), 1}};
    QTest::newRow("absent") << QVariant() << std::optional<QVariantMap>() << std::optional<QVariantList>();
    QTest::newRow("map value") << QVariant(a1) << std::optional(a1) << std::optional<QVariantList>();
    QTest::newRow("list value") << QVariant(QVariantList{1, 2}) << std::optional<QVariantMap>()
                                << std::optional(QVariantList{1, 2});
    QTest::newRow("map text") << QVariant(QStringLiteral(R"({"a":1})")) << std::optional(a1)
                              << std::optional<QVariantList>();
    QTest::newRow("list text") << QVariant(QStringLiteral("[1,2]")) << std::optional<QVariantMap>()
                               << std::optional(QVariantList{1, 2});
    // The text is a JSON string whose content is JSON again, so it takes two decoding rounds to
    // reach the map.
    QTest::newRow("json text holding map text")
        << QVariant(QStringLiteral(R"("{\"a\":1}")")) << std::optional(a1) << std::optional<QVariantList>();
    QTest::newRow("broken text") << QVariant(QStringLiteral("{bad")) << std::optional<QVariantMap>()
                                 << std::optional<QVariantList>();
    QTest::newRow("empty text") << QVariant(QString()) << std::optional<QVariantMap>() << std::optional<QVariantList>();
    // Put between brackets this would read [1],[2], which is still two values, so a reader that
    // wraps its input must refuse it too.
    QTest::newRow("two values") << QVariant(QStringLiteral("1],[2")) << std::optional<QVariantMap>()
                                << std::optional<QVariantList>();
    QTest::newRow("number") << QVariant(42) << std::optional<QVariantMap>() << std::optional<QVariantList>();
    QTest::newRow("number text") << QVariant(QStringLiteral("42")) << std::optional<QVariantMap>()
                                 << std::optional<QVariantList>();
    QTest::newRow("null text") << QVariant(QStringLiteral("null")) << std::optional<QVariantMap>()
                               << std::optional<QVariantList>();
    QTest::newRow("bytes of map") << QVariant(QByteArray(R"({"a":1})")) << std::optional(a1)
                                  << std::optional<QVariantList>();
    QTest::newRow("bool") << QVariant(true) << std::optional<QVariantMap>() << std::optional<QVariantList>();
}

void TestUtils::tolerantReaders()
{
    QFETCH(QVariant, input);
    QFETCH(std::optional<QVariantMap>, map);
    QFETCH(std::optional<QVariantList>, list);
    const auto gotMap = safetyParseMap(input);
    const auto gotList = safetyParseList(input);
    // Presence is compared first: a failed QCOMPARE leaves the function, so the dereference below
    // is reached only when both sides hold a value.
    QCOMPARE(gotMap.has_value(), map.has_value());
    if (map)
        QCOMPARE(*gotMap, *map);
    QCOMPARE(gotList.has_value(), list.has_value());
    if (list)
        QCOMPARE(*gotList, *list);
}

// A failed decode must write one log line and a successful one none. Lines arrive through the
// event loop, so the case brackets the two calls with marker lines instead of counting at once.
void TestUtils::decodeFailureLogsOnce()
{
    {
        // Lines of earlier cases are handled before counting starts.
        QSignalSpy drained(&Log::shared(), &Log::lineWritten);
        Log::shared().info(QStringLiteral("test"), QStringLiteral("drain"));
        QTRY_VERIFY(!drained.isEmpty() && drained.last().at(1).toString().contains(QStringLiteral("drain")));
    }
    QSignalSpy written(&Log::shared(), &Log::lineWritten);
    QVERIFY(!safetyParseMap(QStringLiteral("{bad")).has_value());
    QVERIFY(safetyParseMap(QStringLiteral(R"({"ok":true})")).has_value());
    // This line is logged after both decodes. Together with the one failure line it makes two, so
    // once it has arrived nothing from the decodes is still on its way.
    Log::shared().info(QStringLiteral("test"), QStringLiteral("barrier"));
    QTRY_COMPARE(written.size(), 2);
    const QString line = written.first().at(1).toString();
    QVERIFY2(line.contains(QStringLiteral("【nasJsBridge】 >>> Decode {bad failed for the reason")), qPrintable(line));
    // A separate copy: changing it leaves the source alone.
    QVariantMap source{{QStringLiteral("k"), 1}};
    auto copy = safetyParseMap(source);
    copy->insert(QStringLiteral("k"), 2);
    QCOMPARE(source.value(QStringLiteral("k")).toInt(), 1);
}

void TestUtils::configDefaultsAndAreaValues()
{
    // No user and no area; what the case sets goes with its logout.
    nastest::TestLogin::logout();
    nastest::TestLogin login;
    // Without an area the product name and the prompt have built-in texts, while the addresses and
    // the telephone number are empty.
    QCOMPARE(Config::productName(), QStringLiteral("Vantorix"));
    QCOMPARE(Config::openNasPrompt(), QStringLiteral("未开通服务"));
    QCOMPARE(Config::licenseUrl(), QString());
    QCOMPARE(Config::privacyPolicyUrl(), QString());
    QCOMPARE(Config::childPolicyUrl(), QString());
    QCOMPARE(Config::openNasTel(), QString());
    QCOMPARE(Config::controlHttpServer(*login.state()), QString());
    QVERIFY(Config::cloudPrintURL().contains(QStringLiteral("channel=")));

    AreaConfig area;
    area.values = {{QStringLiteral("product_name"), QStringLiteral("和家云")},
                   {QStringLiteral("open_nas_prompt"), QString()},  // present without a value
                   {QStringLiteral("license"), QStringLiteral("https://a.example/license")},
                   {QStringLiteral("drive_url"), QStringLiteral("https://drive.example/")}};
    // The address stands both in the map and in this field, so the case does not tell which of
    // them controlHttpServer reads.
    area.driveUrl = QStringLiteral("https://drive.example/");
    AreaLbsManager::instance().config = area;
    QCOMPARE(Config::productName(), QStringLiteral("和家云"));
    // A key that is present with an empty value counts like a missing one, so the built-in prompt
    // stays.
    QCOMPARE(Config::openNasPrompt(), QStringLiteral("未开通服务"));
    QCOMPARE(Config::licenseUrl(), QStringLiteral("https://a.example/license"));
    QCOMPARE(Config::controlHttpServer(*login.state()), QStringLiteral("https://drive.example/"));

    area.values.insert(QStringLiteral("product_name"), QStringLiteral("新名字"));
    AreaLbsManager::instance().config = area;
    QCOMPARE(Config::productName(), QStringLiteral("新名字"));  // no restart needed
}

// Writing and reading happen in two separate processes, so the values can only come from what was
// stored and not from memory. The write has to come first.
void TestUtils::localStorageSurvivesRestart()
{
    QCOMPARE(runChild(QStringLiteral("--write-storage")), QStringLiteral("written"));
    QCOMPARE(runChild(QStringLiteral("--read-storage")), QStringLiteral("值 5000000000 none none"));
}

// Covers both limits, by number and by bytes, with images of equal size so that only the order of
// use decides which one goes.
void TestUtils::imageCacheEvictsLeastRecentlyUsed()
{
    kit::ImageCache cache;
    cache.setMaximumSize(3);
    QImage small(4, 4, QImage::Format_ARGB32);  // 64 bytes
    for (const char *k : {"a", "b", "c"}) cache.put(QString::fromLatin1(k), small);
    // Reading counts as use. The order from oldest to newest becomes b, c, a, so adding d pushes
    // out b.
    QVERIFY(!cache.get(QStringLiteral("a")).isNull());  // a is now the most recent
    cache.put(QStringLiteral("d"), small);
    QVERIFY(cache.contains(QStringLiteral("a")));
    QVERIFY(!cache.contains(QStringLiteral("b")));
    // The new limit is 128 bytes, room for two images of 64. It takes effect at once: of c, a and
    // d the oldest, c, is dropped.
    cache.setMaximumSizeBytes(2 * small.sizeInBytes());
    QCOMPARE(cache.count(), 2);
    QVERIFY(cache.contains(QStringLiteral("d")) && cache.contains(QStringLiteral("a")));
}

// The child modes return before any test runs, so their standard output holds nothing but the one
// line the parent compares.
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (mode == QLatin1String("--write-storage")) {
        const bool a = QCoro::waitFor(LocalStorage::save(QStringLiteral("key_text"), QStringLiteral("值")));
        const bool b = QCoro::waitFor(LocalStorage::saveInt(QStringLiteral("key_int"), 5000000000));
        // A failed save still exits with 0, so the parent sees the word "failed" in its comparison
        // instead of the child-failed marker.
        std::puts(a && b ? "written" : "failed");
        return 0;
    }
    if (mode == QLatin1String("--read-storage")) {
        const auto text = QCoro::waitFor(LocalStorage::fetch(QStringLiteral("key_text")));
        const auto number = QCoro::waitFor(LocalStorage::fetchInt(QStringLiteral("key_int")));
        // A key that was never written must be told apart from a stored value, so both fetches
        // should come back empty and print "none".
        const auto missing = QCoro::waitFor(LocalStorage::fetch(QStringLiteral("never_written")));
        const auto missingInt = QCoro::waitFor(LocalStorage::fetchInt(QStringLiteral("never_written")));
        const QString out = text.value_or(QStringLiteral("none")) + QLatin1Char(' ') +
                            (number ? QString::number(*number) : QStringLiteral("none")) + QLatin1Char(' ') +
                            missing.value_or(QStringLiteral("none")) + QLatin1Char(' ') +
                            (missingInt ? QString::number(*missingInt) : QStringLiteral("none"));
        // The parent decodes the output as UTF-8, so the text is converted explicitly and does not
        // depend on the locale.
        std::puts(out.toUtf8().constData());
        return 0;
    }
    TestUtils test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_utils.moc"
