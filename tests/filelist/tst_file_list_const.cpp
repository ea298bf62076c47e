/*
 * Pins down the helpers behind the file list by calling them with literal input: path, name and
 * size helpers, special folder checks, file access, the offline hint, toasts and the shop link.
 * Cases with a data function run once per row of it. The coroutine helpers are driven to their end
 * by await(), since a test slot is an ordinary function. The network, toast and log cases go
 * through process-wide instances, which they script, spy on or listen to around the call.
 */
#include <protocol/file_list_const/file_list_const.h>

#include <core/config/config.h>
#include <core/logger/log.h>
#include <core/utils/toast_notice.h>

#include <platform/connectivity.h>

#include <QCoroTask>
#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <QtTest>

#include <openssl/evp.h>
#include <unistd.h>

using OptText = std::optional<QString>;
// QTest columns and QFETCH identify their value type through the meta-type system, so the optional
// has to be known there.
Q_DECLARE_METATYPE(OptText)

namespace {
// Gives the empty value the type OptText. QCOMPARE and the data rows go by the static type, and a
// bare std::nullopt is not an optional string.
OptText none()
{
    return std::nullopt;
}

template <typename T>
T await(QCoro::Task<T> task)
{
    // waitFor runs an event loop until the coroutine ends and hands back its result. The task can
    // be moved but not copied, hence the move.
    return QCoro::waitFor(std::move(task));
}
}  // namespace

class TestFileListConst : public QObject
{
    Q_OBJECT
private slots:
    void remotePathJoinsAndSplits();
    void fileNameLegality_data();
    void fileNameLegality();
    void byteLengthLimitCountsUtf8();
    void capacityTexts();
    void safetyParseInt_data();
    void safetyParseInt();
    void specialFolders();
    void canFileRead();
    void checkNetworkShowsHintOnlyWhenOffline();
    void toastLastsItsDuration_data();
    void toastLastsItsDuration();
    void shopLinkCarriesEncryptedDeviceAndStaysOutOfTheLog();
};

void TestFileListConst::remotePathJoinsAndSplits()
{
    // A slash is added where the folder lacks one: "/" and "/x/" already end in it, so "/" with
    // "a" gives "/a" and not "//a".
    QCOMPARE(getFileRemotePath(QStringLiteral("/"), QStringLiteral("a")), OptText(QStringLiteral("/a")));
    QCOMPARE(getFileRemotePath(QStringLiteral("/x"), QStringLiteral("a")), OptText(QStringLiteral("/x/a")));
    QCOMPARE(getFileRemotePath(QStringLiteral("/x/"), QStringLiteral("a")), OptText(QStringLiteral("/x/a")));
    QCOMPARE(getFileRemotePath(none(), QStringLiteral("a")), none());
    QCOMPARE(getFileRemotePath(QStringLiteral("/x"), none()), none());

    // An absent result and an empty one differ here: "/x/" has nothing after its last slash and
    // yields no name, not an empty name.
    QCOMPARE(extractFilename(QStringLiteral("/x/a.jpg")), OptText(QStringLiteral("a.jpg")));
    QCOMPARE(extractFilename(QStringLiteral("/x/")), none());
    QCOMPARE(extractFilename(QStringLiteral("plain")), none());
    QCOMPARE(extractFilepath(QStringLiteral("/x/a.jpg")), OptText(QStringLiteral("/x/")));
    QCOMPARE(extractFilepath(QStringLiteral("plain")), none());
    // Unlike extractFilename, this returns a plain string: text without a slash comes back whole,
    // and the root and an absent path give an empty one.
    QCOMPARE(lastDirSegment(QStringLiteral("/x/y")), QStringLiteral("y"));
    QCOMPARE(lastDirSegment(QStringLiteral("/")), QString());
    QCOMPARE(lastDirSegment(QStringLiteral("plain")), QStringLiteral("plain"));
    QCOMPARE(lastDirSegment(none()), QString());

    // The last dot decides, and the suffix keeps it: "a.tar.gz" gives ".gz".
    QCOMPARE(fileSuffix(QStringLiteral("a.tar.gz")), OptText(QStringLiteral(".gz")));
    QCOMPARE(fileSuffix(QStringLiteral("README")), none());
    QVERIFY(hasSuffix(QStringLiteral("a.b")));
    QVERIFY(!hasSuffix(QStringLiteral("ab")));
    QVERIFY(matchHttp(QStringLiteral("https://x")));
    QVERIFY(!matchHttp(QStringLiteral("ftp://x")));
}

void TestFileListConst::fileNameLegality_data()
{
    QTest::addColumn<OptText>("name");
    QTest::addColumn<bool>("legal");
    QTest::newRow("no dot") << OptText(QStringLiteral("photos")) << true;
    QTest::newRow("name and suffix") << OptText(QStringLiteral("a.txt")) << true;
    // Something other than blanks must stand before the dot. The reverse is allowed: "a." has a
    // name and an empty suffix.
    QTest::newRow("only a suffix") << OptText(QStringLiteral(".txt")) << false;
    QTest::newRow("blanks then suffix") << OptText(QStringLiteral("   .txt")) << false;
    QTest::newRow("ends in a dot") << OptText(QStringLiteral("a.")) << true;
    QTest::newRow("empty") << OptText(QString()) << false;
    QTest::newRow("absent") << none() << false;
    QTest::newRow("percent and underscore") << OptText(QStringLiteral("50%_off.jpg")) << true;
    QTest::newRow("slash") << OptText(QStringLiteral("a/b.txt")) << false;
    QTest::newRow("backslash") << OptText(QStringLiteral("a\\b.txt")) << false;
    QTest::newRow("parent folder") << OptText(QStringLiteral("..")) << false;
    QTest::newRow("NUL") << OptText(QStringLiteral("a") + QChar(u'\0') + QStringLiteral("b")) << false;
}

void TestFileListConst::fileNameLegality()
{
    QFETCH(OptText, name);
    QFETCH(bool, legal);
    QCOMPARE(isFileNameLegal(name), legal);
}

void TestFileListConst::byteLengthLimitCountsUtf8()
{
    QCOMPARE(getByteLengthByUtf8(none()), 0);
    QCOMPARE(getByteLengthByUtf8(QStringLiteral("a中")), 4);
    // The limit is 240 UTF-8 bytes, inclusive. This character takes three, so 80 of them make 240
    // and pass while 81 make 243 and fail; plain letters reach the same limit at 240 characters.
    QVERIFY(!isExpandInputMaxLength(QString(80, QChar(u'中'))));
    QVERIFY(isExpandInputMaxLength(QString(81, QChar(u'中'))));
    QVERIFY(!isExpandInputMaxLength(QString(240, QLatin1Char('a'))));
    QVERIFY(isExpandInputMaxLength(QString(241, QLatin1Char('a'))));
}

void TestFileListConst::capacityTexts()
{
    // The LL suffix matters: shifting a 32-bit 1 by 40 places would be undefined.
    const qint64 tib = 1LL << 40;
    // The unit follows the byte count and not the rounded text: one byte short of a TiB is still
    // shown in GB, though it rounds up to 1024.0.
    QCOMPARE(formatCapacity(tib - 1), QStringLiteral("1024.0GB"));
    QCOMPARE(formatCapacity(tib), QStringLiteral("1.0TB"));
    QCOMPARE(formatCapacity(0), QStringLiteral("0.0GB"));
    QCOMPARE(formatCacheSize(1LL << 29), QStringLiteral("0.5GB"));
    // Cache sizes stay in GB however large they get: 3 TiB is 3 * 1024 = 3072 GB.
    QCOMPARE(formatCacheSize(3 * tib), QStringLiteral("3072.0GB"));
}

void TestFileListConst::safetyParseInt_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<bool>("present");
    QTest::addColumn<qint64>("expected");
    QTest::newRow("integer") << QVariant(12) << true << qint64(12);
    QTest::newRow("integer text") << QVariant(QStringLiteral("12")) << true << qint64(12);
    // 8589934592 is 2 to the 33rd, so a parse through a 32-bit int would fail or lose it.
    QTest::newRow("past 32 bits") << QVariant(QStringLiteral("8589934592")) << true << qint64(8589934592LL);
    QTest::newRow("negative text") << QVariant(QStringLiteral("-3")) << true << qint64(-3);
    QTest::newRow("empty text") << QVariant(QString()) << false << qint64(0);
    // A fraction is refused, not cut down to 1, both as text and as a double. A bool is refused
    // too, although QVariant could turn it into 1.
    QTest::newRow("fraction text") << QVariant(QStringLiteral("1.5")) << false << qint64(0);
    QTest::newRow("double") << QVariant(1.5) << false << qint64(0);
    QTest::newRow("bool") << QVariant(true) << false << qint64(0);
    QTest::newRow("absent") << QVariant() << false << qint64(0);
}

void TestFileListConst::safetyParseInt()
{
    QFETCH(QVariant, value);
    QFETCH(bool, present);
    QFETCH(qint64, expected);
    // The leading :: is needed because the slot of the same name hides the free function inside
    // the class.
    const std::optional<qint64> got = ::safetyParseInt(value);
    QCOMPARE(got.has_value(), present);
    if (present)
        QCOMPARE(*got, expected);
}

void TestFileListConst::specialFolders()
{
    QVERIFY(isPublicSpaceSubDIR(QStringLiteral("/homeshare")));
    QVERIFY(isPublicSpaceSubDIR(QStringLiteral("/homeshare/a")));
    QVERIFY(!isPublicSpaceSubDIR(QStringLiteral("/home")));
    QVERIFY(!isPublicSpaceSubDIR(none()));
    QVERIFY(isPublicSpaceRootDIR(QStringLiteral("/homeshare")));
    QVERIFY(!isPublicSpaceRootDIR(QStringLiteral("/homeshare/a")));

    // The three checks belong to different depths: the root is not its own subfolder, and a photo
    // directly in the root is not an album's file.
    QVERIFY(isSmartAlbumRootDIR(QStringLiteral("/智能相册")));
    QVERIFY(!isSmartAlbumSubDIR(QStringLiteral("/智能相册")));
    QVERIFY(isSmartAlbumSubDIR(QStringLiteral("/智能相册/人物")));
    QVERIFY(isSmartAlbumSubFile(QStringLiteral("/智能相册/人物/a.jpg")));
    QVERIFY(!isSmartAlbumSubFile(QStringLiteral("/智能相册/a.jpg")));
    QVERIFY(!isSmartAlbumSubFile(QString()));

    QVERIFY(isUnderBackupDIR(QStringLiteral("/来自：手机备份")));
    QVERIFY(isUnderBackupDIR(QStringLiteral("/来自：手机备份/微信备份")));
    // A sibling that merely begins with the same text must not match; a bare prefix comparison
    // would let "手机备份2" through.
    QVERIFY(!isUnderBackupDIR(QStringLiteral("/来自：手机备份2")));
    QVERIFY(isUnderReviewDIR(QStringLiteral("/Halvo")));
    QVERIFY(isUnderReviewDIR(QStringLiteral("/Halvo/2023")));
    QVERIFY(!isUnderReviewDIR(QStringLiteral("/Halvo2")));
}

void TestFileListConst::canFileRead()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("a.bin"));
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("x");
    f.close();
    QVERIFY(await(::canFileRead(file)));
    QVERIFY(!await(::canFileRead(dir.filePath(QStringLiteral("missing")))));
    QVERIFY(!await(::canFileRead(QString())));
    // An empty permission set leaves the file in place but closed to its owner, so existence alone
    // does not make it readable.
    f.setPermissions(QFileDevice::Permissions());
    // root reads any file; the check is only meaningful for an ordinary user
    if (geteuid() != 0)
        QVERIFY(!await(::canFileRead(file)));
}

void TestFileListConst::checkNetworkShowsHintOnlyWhenOffline()
{
    auto &net = platform::Connectivity::instance();
    net.setScripted(platform::NetworkType::wifi);
    QSignalSpy toasts(&ToastNotice::instance(), &ToastNotice::requested);
    QVERIFY(await(checkNetwork(QStringLiteral("无网络"))));
    QCOMPARE(toasts.count(), 0);

    net.setScripted(platform::NetworkType::none);
    // An empty hint still reports the missing network but shows no toast. The spy counts from the
    // start of the case, so the later count of 1 belongs to the call with a text.
    QVERIFY(!await(checkNetwork(QString())));
    QCOMPARE(toasts.count(), 0);
    QVERIFY(!await(checkNetwork(QStringLiteral("无网络"))));
    QCOMPARE(toasts.count(), 1);
    QCOMPARE(toasts.first().first().toString(), QStringLiteral("无网络"));
    // The instance is shared by the process, so the script is taken off again before other cases
    // run.
    net.setScripted(std::nullopt);
}

void TestFileListConst::toastLastsItsDuration_data()
{
    QTest::addColumn<int>("duration");  // seconds; 0 for the default
    QTest::addColumn<int>("shownMs");
    QTest::newRow("default") << 0 << 1000;
    QTest::newRow("one second") << 1 << 1000;
    QTest::newRow("long") << 3 << 3000;
}

void TestFileListConst::toastLastsItsDuration()
{
    QFETCH(int, duration);
    QSignalSpy toasts(&ToastNotice::instance(), &ToastNotice::requested);
    // A 0 in the data row means leaving the argument out, which tests the default value; 0 itself
    // is not passed.
    if (duration == 0)
        showToast(QStringLiteral("m"));
    else
        showToast(QStringLiteral("m"), duration);
    QCOMPARE(toasts.count(), 1);
    QCOMPARE(toasts.first().at(0).toString(), QStringLiteral("m"));
    QTEST(toasts.first().at(1).toInt(), "shownMs");
}

void TestFileListConst::shopLinkCarriesEncryptedDeviceAndStaysOutOfTheLog()
{
    QStringList lines;
    // The listener goes in before the link is built so that it sees that call's records. It writes
    // into a local list, so it has to be removed before the list goes.
    const int listener = Log::shared().addRecordListener([&](const LogRecord &r) { lines << r.message; });
    const std::optional<QString> link = buildExpandCapacityURL(QStringLiteral("DEV-1"));
    // Waiting for this record also gives the last check something to look at; with no lines
    // captured it would pass without proving anything.
    QTRY_VERIFY(!lines.filter(QStringLiteral("weshopURL")).isEmpty());
    Log::shared().removeRecordListener(listener);
    QVERIFY(link);
    const QUrl url(*link);
    QVERIFY(link->startsWith(Config::expandCapacityShopLoginUrl() + QLatin1Char('?')));
    const QUrlQuery query(url);
    QCOMPARE(query.queryItemValue(QStringLiteral("target")), Config::expandCapacityTargetCode());
    // The link carries the cipher as hex. AES works in blocks of 16 bytes, so the decoded length
    // must be a multiple of 16.
    const QByteArray cipher = QByteArray::fromHex(query.queryItemValue(QStringLiteral("body")).toLatin1());
    QVERIFY(!cipher.isEmpty() && cipher.size() % 16 == 0);

    // The body is the JSON text encrypted with AES-128-ECB under the MD5 of the configured key.
    const QByteArray key = QCryptographicHash::hash(Config::cipherKeyText().toUtf8(), QCryptographicHash::Md5);
    // EVP may write up to one block more than its input, hence the 16 spare bytes.
    QByteArray plain(cipher.size() + 16, '\0');
    int n = 0, tail = 0;
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    // The MD5 digest is 16 bytes, just the key length of AES-128. ECB takes no initialisation
    // vector, so that argument is null.
    QVERIFY(
        EVP_DecryptInit_ex(ctx, EVP_aes_128_ecb(), nullptr, reinterpret_cast<const uchar *>(key.constData()), nullptr));
    QVERIFY(EVP_DecryptUpdate(ctx, reinterpret_cast<uchar *>(plain.data()), &n,
                              reinterpret_cast<const uchar *>(cipher.constData()), int(cipher.size())));
    // The final call writes behind the first n bytes and checks the padding, so a wrong key
    // usually fails here. A 43-byte text, for example, is padded to 48 bytes of cipher, and n +
    // tail brings it back to 43.
    QVERIFY(EVP_DecryptFinal_ex(ctx, reinterpret_cast<uchar *>(plain.data()) + n, &tail));
    EVP_CIPHER_CTX_free(ctx);
    plain.truncate(n + tail);
    QVERIFY2(plain.startsWith("{\"deviceno\":\"DEV-1\",\"time\":\""), plain.constData());
    // The time is a JSON string, not a number; reading it as a number would give 0. It counts
    // milliseconds, and the check below allows one minute either way.
    const qint64 time = QJsonDocument::fromJson(plain).object().value(QStringLiteral("time")).toString().toLongLong();
    QVERIFY(qAbs(QDateTime::currentMSecsSinceEpoch() - time) < 60000);

    const QString body = query.queryItemValue(QStringLiteral("body"));
    // The hex body is looked for exactly as the link carries it, in each captured line.
    for (const QString &line : lines) QVERIFY2(!line.contains(body), qPrintable(line));
}

QTEST_MAIN(TestFileListConst)
#include "tst_file_list_const.moc"
