#include <core/logger/nas_zone.h>
#include <core/logger/log.h>

#include <platform/app_info.h>
#include <platform/app_paths.h>
#include <redact/redact.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <thread>

namespace {
constexpr qint64 kDay = qint64(86400) * 1000 * 1000;
constexpr qint64 kHour = qint64(3600) * 1000 * 1000;

// 2023-01-05 09:03:07.123456 local time.
qint64 fixedNow()
{
    const QDateTime t(QDate(2023, 1, 5), QTime(9, 3, 7, 123));
    return t.toMSecsSinceEpoch() * 1000 + 456;
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Hands every record logged so far to the writer, waits for their lines and delivers their
// lineWritten signals, so the next case's spy hears only its own lines.
void settleLog()
{
    QCoreApplication::sendPostedEvents(&Log::shared(), QEvent::MetaCall);
    Log::shared().flush();
    QCoreApplication::sendPostedEvents(&Log::shared(), QEvent::MetaCall);
}

void touch(const QString &path, qint64 size = 1)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(int(size), 'x'));
}
}  // namespace

class TestLog : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void recordText_data();
    void recordText();
    void secretsAreMasked_data();
    void secretsAreMasked();
    void bodiesAndAddressesAreMaskedByStructure_data();
    void bodiesAndAddressesAreMaskedByStructure();
    void ordinaryWordsAreKept_data();
    void ordinaryWordsAreKept();
    void repeatedTextsAreMaskedAsTheFirstTime();
    void recordsOfEveryThreadReachListenersMasked();
    void linesWorkedOutLaterKeepTheirTimeAndPlace();
    void controlCharactersCannotForgeRecords();
    void invisibleCharactersAreEscaped_data();
    void invisibleCharactersAreEscaped();
    void visibleTextIsKept();
    void rotatesAfterTheLineThatFindsTheFileTooBig();
    void fileDeletedUnderTheLogIsMadeAgain();
    void sweepKeepsSevenWholeDays();
    void exportTakesFilesYoungerThanThreeDays();
    void failingWriteDoesNotLoop();
    void consoleEchoOnlyInDemoHost();
    void fileWorkIsOffTheLoggingThread();
    void burstIsHandledOverTurnsInOrder();
    void linesSurviveShutdown_data();
    void linesSurviveShutdown();

private:
    QString writeOne(const std::function<void()> &log);

    std::unique_ptr<QTemporaryDir> m_root;
    qint64 m_now = 0;
};

void TestLog::init()
{
    settleLog();
    m_root = std::make_unique<QTemporaryDir>();
    platform::AppPaths::setRoot(m_root->path());
    m_now = fixedNow();
    Log::shared().setClock([this] { return m_now; });
    Log::shared().restartFile();
}

void TestLog::cleanup()
{
    settleLog();
    platform::AppInfo::setDemoHost(false);
    NasZone::setParentPrint({});
    Log::shared().setClock({});
    platform::AppPaths::setRoot(QString());
}

QString TestLog::writeOne(const std::function<void()> &log)
{
    QSignalSpy written(&Log::shared(), &Log::lineWritten);
    log();
    if (!written.wait(5000))
        return QStringLiteral("<nothing written>");
    return written.first().at(1).toString();
}

void TestLog::recordText_data()
{
    QTest::addColumn<int>("call");
    QTest::addColumn<QString>("expected");
    const QString prefix = QStringLiteral("2023-01-05 09:03:07.123456: ");
    QTest::newRow("info text is tagged") << 0
                                         << QStringLiteral("[INFO] ") + prefix + QStringLiteral("【upload】 >>> a\n");
    QTest::newRow("info number has no tag") << 1 << QStringLiteral("[INFO] ") + prefix + QStringLiteral("42\n");
    QTest::newRow("warning number is tagged")
        << 2 << QStringLiteral("[WARNING] ") + prefix + QStringLiteral("【upload】 >>> 42\n");
    QTest::newRow("error without stack adds nothing")
        << 3 << QStringLiteral("[INFO] ") + prefix + QStringLiteral("【upload】 >>> a\n");
    QTest::newRow("error with stack") << 4
                                      << QStringLiteral("[WARNING] ") + prefix +
                                             QStringLiteral(
                                                 "【cipher】 >>> encrypt error\n print error: bad key\n#0 main");
    QTest::newRow("severe") << 5 << QStringLiteral("[SEVERE] ") + prefix + QStringLiteral("【app】 >>> boom\n");
}

void TestLog::recordText()
{
    QFETCH(int, call);
    QFETCH(QString, expected);
    const std::function<void()> calls[] = {
        [] { Log::shared().info(QStringLiteral("upload"), QStringLiteral("a")); },
        [] { Log::shared().info(QStringLiteral("upload"), 42); },
        [] { Log::shared().warning(QStringLiteral("upload"), 42); },
        [] { Log::shared().info(QStringLiteral("upload"), QStringLiteral("a"), QStringLiteral("err")); },
        [] {
            Log::shared().warning(QStringLiteral("cipher"), QStringLiteral("encrypt error"), QStringLiteral("bad key"),
                                  QStringLiteral("#0 main"));
        },
        [] { Log::shared().severe(QStringLiteral("app"), QStringLiteral("boom")); },
    };
    QCOMPARE(writeOne(calls[call]), expected);
    // The file holds exactly what was written.
    const QString file = Log::folderPath() + QLatin1Char('/') + QString::number(m_now / 1000) + QStringLiteral(".log");
    QCOMPARE(QString::fromUtf8(readAll(file)), expected);
}

void TestLog::secretsAreMasked_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("secret");
    QTest::newRow("query token") << QString("GET /nas/file?access_token=abc123&x=1") << QString("abc123");
    QTest::newRow("json password") << QString(R"({"mobile":"138","pwd":"s3cr3t"})") << QString("s3cr3t");
    QTest::newRow("map form") << QString("{refreshToken: r3fr3sh, mobile: 1}") << QString("r3fr3sh");
    QTest::newRow("bearer header") << QString("Authorization: Bearer eyJhbGciOi.x.y") << QString("eyJhbGciOi");
    QTest::newRow("smb credentials") << QString("connect smb://nas:pa55w0rd@192.168.1.2/share") << QString("pa55w0rd");
    QTest::newRow("quoted with spaces") << QString(R"({"password": "a b c"})") << QString("a b c");
    QTest::newRow("escaped quote in the value") << QString(R"({"password":"ab\"cdLEAKTAIL"})") << QString("LEAKTAIL");
    QTest::newRow("escaped backslash before the end")
        << QString(R"({"pwd":"ab\\","next":"x"} {"token":"t\\\"LEAK"})") << QString("LEAK");
    QTest::newRow("JSON inside a JSON text")
        << QString(R"({"body":"{\"password\":\"in\\\"LEAKNEST\"}"})") << QString("LEAKNEST");
    QTest::newRow("value cut before its quote")
        << QString(R"({"mobile":"138","accessToken":"eyJLEAKCUT)") << QString("eyJLEAKCUT");
    QTest::newRow("cut after an escape") << QString(R"({"refresh_token":"abcLEAK\)") << QString("abcLEAK");
    QTest::newRow("quoted key taken for a value")
        << QString(R"(userToken:"nasToken":"LEAKPAIR")") << QString("LEAKPAIR");
    QTest::newRow("userToken") << QString(R"({"userToken":"ut-LEAK1"})") << QString("ut-LEAK1");
    QTest::newRow("nasToken") << QString("nasToken=nt-LEAK2&x=1") << QString("nt-LEAK2");
    QTest::newRow("tokenCode") << QString(R"({"data":{"tokenCode":"tc-LEAK3"}})") << QString("tc-LEAK3");
    QTest::newRow("ticket") << QString("GET /sso?ticket=ST-LEAK4") << QString("ST-LEAK4");
    QTest::newRow("sessionId") << QString(R"({"sessionId": "sid-LEAK5"})") << QString("sid-LEAK5");
    QTest::newRow("user_password") << QString("user_password: up-LEAK6") << QString("up-LEAK6");
    QTest::newRow("header token") << QString("X-NAS-SDKTOKEN: hdr-LEAK7") << QString("hdr-LEAK7");
    QTest::newRow("crash intake key header")
        << QString("X-Nas-Crash-Auth: key=LEAKCRASHKEY, client=nas-crash/1.0") << QString("LEAKCRASHKEY");
    QTest::newRow("basic credentials") << QString("Authorization: Basic dXNlcjpwYXNz") << QString("dXNlcjpwYXNz");
    QTest::newRow("smb password with a slash")
        << QString("open smb://nas:pa/ss@192.168.1.2/share/a.mp4") << QString("ss@192");
    QTest::newRow("smb password with an at sign")
        << QString("open smb://nas:p@LEAK@192.168.1.2/share") << QString("LEAK");
    QTest::newRow("unquoted value with spaces")
        << QString("{password: two LEAKWORDS, mobile: 1}") << QString("LEAKWORDS");
    QTest::newRow("unquoted at the end of a line") << QString("secret = a b LEAKEND\nnext line") << QString("LEAKEND");
    QTest::newRow("value starting with a star") << QString("password=*LEAKSTAR&x=1") << QString("LEAKSTAR");
    QTest::newRow("star value in a map") << QString("{pwd: **LEAKSTARS, mobile: 1}") << QString("LEAKSTARS");
    QTest::newRow("comma inside an unquoted value") << QString("password=ab,LEAKCOMMA&x=1") << QString("LEAKCOMMA");
    QTest::newRow("semicolon inside an unquoted value") << QString("token: ab;LEAKSEMI") << QString("LEAKSEMI");
    QTest::newRow("ampersand inside an unquoted value") << QString("pwd=ab&LEAKAMP") << QString("LEAKAMP");
    QTest::newRow("comma and space inside a value") << QString("password=ab, LEAKSPACE") << QString("LEAKSPACE");
    QTest::newRow("smb user with a space")
        << QString("open smb://my user:LEAKUSP@10.0.0.2/share") << QString("LEAKUSP");
    QTest::newRow("smb password with a question mark")
        << QString("open smb://nas:p?LEAKQM@10.0.0.2/share") << QString("LEAKQM");
    QTest::newRow("smb user with an at sign") << QString("open smb://138@00:LEAKUAT@10.0.0.2/s") << QString("LEAKUAT");
    QTest::newRow("smb user with a slash") << QString("open smb://a/b:LEAKUSL@10.0.0.2/s") << QString("LEAKUSL");
    QTest::newRow("smb password with a hash") << QString("open smb://nas:p#LEAKHASH@10.0.0.2/s") << QString("LEAKHASH");
    QTest::newRow("escaped key in a cut body") << QString(R"({"pass\u0077ord":"LEAKUESC)") << QString("LEAKUESC");
    QTest::newRow("escaped key, escaped again")
        << QString(R"({"a":"{\"\\u0070wd\":\"LEAKUESC2)") << QString("LEAKUESC2");
    QTest::newRow("escaped slashes in a cut body")
        << QString(R"({"url":"smb:\/\/u:LEAKSLASH@h\/s)") << QString("LEAKSLASH");
    QTest::newRow("token of an encoded nested address")
        << QString("GET http://localhost:8899/video?url=http%3A%2F%2Fh%2Fd%3FuploadToken%3DLEAKNEST1%26x%3D1")
        << QString("LEAKNEST1");
    QTest::newRow("token of a twice encoded address")
        << QString("play http%253A%252F%252Fh%252Fd%253Fsign%253DLEAKNEST2") << QString("LEAKNEST2");
    QTest::newRow("password of an encoded smb address")
        << QString("url=smb%3A%2F%2Fu%3ALEAKNEST3%40h%2Fs") << QString("LEAKNEST3");
    QTest::newRow("second value of a cookie header")
        << QString("Cookie: theme=dark; sid=LEAKCOOKIE2\nHost: h") << QString("LEAKCOOKIE2");
    QTest::newRow("digest response")
        << QString(R"(Authorization: Digest username="u", realm="nas", nonce="n1", uri="/", response="LEAKDIGEST")")
        << QString("LEAKDIGEST");
    QTest::newRow("digest response on its own")
        << QString(R"(retry with Digest nonce="n1", response="LEAKDIG2")") << QString("LEAKDIG2");
    QTest::newRow("apiKey") << QString("GET /v1/find?apiKey=LEAKAPIKEY&q=1") << QString("LEAKAPIKEY");
    QTest::newRow("password without a separator")
        << QString("login with password LEAKNOSEP now") << QString("LEAKNOSEP");
    QTest::newRow("token as the user name of an address")
        << QString("report to http://LEAKUSERTOKEN@crash.example:9000/2") << QString("LEAKUSERTOKEN");
    QTest::newRow("secret named by another member")
        << QString(R"({"params":[{"key":"token","value":"LEAKNAMED"}]})") << QString("LEAKNAMED");
    QTest::newRow("lone surrogate elsewhere in the text")
        << QString("password=LEAKSURR ") + QChar(0xD800) << QString("LEAKSURR");
    QTest::newRow("pass") << QString("login pass=LEAKPASS&x=1") << QString("LEAKPASS");
    QTest::newRow("passphrase") << QString(R"({"passphrase":"LEAKPHRASE"})") << QString("LEAKPHRASE");
    QTest::newRow("signed storage address")
        << QString("GET /b/o.jpg?X-Amz-Date=20240101&X-Amz-Signature=LEAKAMZ") << QString("LEAKAMZ");
    QTest::newRow("sig") << QString("GET /d?e=1&sig=LEAKSIG") << QString("LEAKSIG");
    QTest::newRow("password in Chinese") << QString(R"({"mobile":"138","密码":"LEAKMIMA"})") << QString("LEAKMIMA");
    QString fiveTimes = QString("http://h/d?uploadToken=LEAKFIVE&f=1");
    for (int level = 0; level < 5; ++level) fiveTimes = QString::fromLatin1(QUrl::toPercentEncoding(fiveTimes));
    QTest::newRow("token of an address encoded five times") << QString("play ") + fiveTimes << QString("LEAKFIVE");
    QString tenTimes = QString("http://h/d?sign=LEAKTEN");
    for (int level = 0; level < 10; ++level) tenTimes = QString::fromLatin1(QUrl::toPercentEncoding(tenTimes));
    QTest::newRow("token of an address encoded ten times") << QString("play ") + tenTimes << QString("LEAKTEN");
    QTest::newRow("zero-width space after the key") << QString("token\u200B=LEAKZWSP") << QString("LEAKZWSP");
    QTest::newRow("soft hyphen inside the key") << QString("to\u00ADken=LEAKSHY&x=1") << QString("LEAKSHY");
    QTest::newRow("tag character inside the key")
        << QString("pass") + QString::fromUcs4(U"\U000E0020") + QString("word: LEAKTAG") << QString("LEAKTAG");
    QTest::newRow("encoded invisible character in a nested key")
        << QString("GET /v?url=http%3A%2F%2Fh%2Fd%3Ftoken%E2%80%8B%3DLEAKPCTZW%26x%3D1") << QString("LEAKPCTZW");
    QTest::newRow("escaped invisible character in a cut body")
        << QString(R"({"a":"x","token\u200b":"LEAKESCZW)") << QString("LEAKESCZW");
    QTest::newRow("escaped equals sign in a cut body")
        << QString(R"({"url":"http:\/\/h\/d?uploadToken\u003dLEAKEQ\u0026f\u003d1)") << QString("LEAKEQ");
    // Read as an escape, "\uaccA" takes the key's first letter; as written, the key stands.
    QTest::newRow("escape that takes the first letter of a key")
        << QString(R"({t\uaccAuthorization: LEAKESCKEY)") << QString("LEAKESCKEY");
    // Values far longer than a pattern engine's stack: read by hand, to their end.
    QTest::newRow("long unquoted value") << QString("password=") + QString("ab ").repeated(200000) +
                                                QString("LEAKLONG1")
                                         << QString("LEAKLONG1");
    QTest::newRow("long quoted value") << QString(R"({"token":")") + QString("ab\\\" ").repeated(100000) +
                                              QString(R"(LEAKLONG2"})")
                                       << QString("LEAKLONG2");
}

void TestLog::secretsAreMasked()
{
    QFETCH(QString, input);
    QFETCH(QString, secret);
    const QString masked = Redact::text(input);
    QVERIFY2(!masked.contains(secret), qPrintable(masked));
    QVERIFY2(masked.contains(QStringLiteral("***")), qPrintable(masked));
    const QString line = writeOne([&] { Log::shared().info(QStringLiteral("http"), input, input, input); });
    QVERIFY2(!line.contains(secret), qPrintable(line));
}

void TestLog::bodiesAndAddressesAreMaskedByStructure_data()
{
    QTest::addColumn<QString>("form");
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("secret");
    QTest::addColumn<QString>("kept");

    // A long body whose secret sits right at the cut: masked as JSON first, then cut.
    const QString padding(4070, QLatin1Char('p'));
    QTest::newRow("token at the cut") << "json"
                                      << QString(R"({"a":"%1","refreshToken":"rt-LEAKATCUT-0123456789"})").arg(padding)
                                      << QString("rt-LEAK") << QString("\"a\":\"ppp");
    QTest::newRow("nested and in lists")
        << "json"
        << QString(R"({"data":{"list":[{"nasToken":"n-LEAK1","name":"a.jpg"}],"x":{"user_password":"LEAK2"}}})")
        << QString("LEAK") << QString("a.jpg");
    QTest::newRow("escaped quote") << "json" << QString(R"({"password":"ab\"cdLEAKTAIL","mobile":"138"})")
                                   << QString("LEAKTAIL") << QString("138");
    QTest::newRow("JSON text inside") << "json" << QString(R"({"arguments":"{\"pwd\":\"LEAKIN\"}"})")
                                      << QString("LEAKIN") << QString("arguments");
    QTest::newRow("address inside") << "json" << QString(R"({"url":"http://h/d?uploadToken=LEAKURL&f=1"})")
                                    << QString("LEAKURL") << QString("f=1");
    QTest::newRow("not JSON, address cut before the at sign")
        << "json" << QString("%1 smb://user:pw-LEAKADDR@10.0.0.2/share").arg(QString(4060, QLatin1Char('x')))
        << QString("pw-LEAK") << QString("xxx");
    QTest::newRow("not JSON, cut open") << "json" << QString(R"(oops "password":"LEAKOPEN)") << QString("LEAKOPEN")
                                        << QString("oops");
    QTest::newRow("query token") << "address" << QString("http://h:8/nas/d?filenamepath=%2Fa&uploadToken=LEAKQ&x=1")
                                 << QString("LEAKQ") << QString("filenamepath=%2Fa");
    QTest::newRow("encoded key") << "address" << QString("http://h/d?access%5Ftoken=LEAKENC") << QString("LEAKENC")
                                 << QString("http://h/d");
    QTest::newRow("user info with slash")
        << "address" << QString("smb://u:LE/AK@10.0.0.2/share?x=1") << QString("AK@") << QString("smb://u:***@");
    QTest::newRow("members after a value with a comma")
        << "address" << QString("http://h/d?pwd=a,LEAKC&x=1&y=2") << QString("LEAKC") << QString("&x=1&y=2");
    QTest::newRow("map members after a masked one")
        << "json" << QString("{token: a;LEAKM, mobile: 138") << QString("LEAKM") << QString("mobile: 138");
    QTest::newRow("nested address keeps its other members")
        << "address" << QString("http://l/v?url=http%3A%2F%2Fh%2Fd%3Fticket%3DLEAKN%26f%3Da.mkv") << QString("LEAKN")
        << QString("f=a.mkv");
    // Bodies longer than the line are cut first: a secret the cut splits keeps no part in clear.
    QTest::newRow("not JSON, cut inside a password before its at sign")
        << "json" << QString("%1 smb://user:pw-LEAKCUT-0123456789@10.0.0.2/share").arg(QString(4070, QLatin1Char('x')))
        << QString("pw-LEAK") << QString("smb://user:***");
    QTest::newRow("not JSON, cut inside a user name token")
        << "json" << QString("%1 http://LEAKUSERCUT0123456789@h/2").arg(QString(4080, QLatin1Char('x')))
        << QString("LEAKUSER") << QString("http://***");
    QTest::newRow("JSON, cut inside a quoted value")
        << "json"
        << QString(R"({"list":["%1"],"nasToken":"nt-LEAKJCUT-0123456789"})").arg(QString(4060, QLatin1Char('q')))
        << QString("nt-LEAK") << QString("\"nasToken\":\"***");
    QTest::newRow("JSON, cut inside an encoded address")
        << "json"
        << QString(R"({"a":"%1","url":"http%3A%2F%2Fh%2Fd%3FuploadToken%3DLEAKENCCUT0123456789"})")
               .arg(QString(4040, QLatin1Char('q')))
        << QString("LEAKENC") << QString("uploadToken=***");
    // A list answer longer than the line, from a JSON writer that escapes "=" and "&".
    QString rows;
    for (int row = 0; row < 90; ++row)
        rows += QString(R"({"name":"IMG_%1.jpg","url":"http:\/\/h\/d?f=%1\u0026uploadToken\u003dLEAKLIST%1"},)")
                    .arg(row, 4, 10, QLatin1Char('0'));
    QTest::newRow("escaped equals sign, answer over the line")
        << "json" << QString(R"({"code":200,"data":[%1{}]})").arg(rows) << QString("LEAKLIST")
        << QString("uploadToken=***");
    // Keys that hold separators, blanks or invisible characters still name their secret.
    QTest::newRow("key with a dot") << "json" << QString(R"({"access.token":"LEAKDOT","a":1})") << QString("LEAKDOT")
                                    << QString(R"("a":1)");
    QTest::newRow("key with a space") << "json" << QString(R"({"user token":"LEAKSPACE","a":1})")
                                      << QString("LEAKSPACE") << QString(R"("a":1)");
    QTest::newRow("key with a trailing blank")
        << "json" << QString(R"({"X-Auth-Token ":"LEAKTRAIL","a":1})") << QString("LEAKTRAIL") << QString(R"("a":1)");
    QTest::newRow("key with a NUL") << "json" << QString(R"({"password\u0000":"LEAKNUL","a":1})") << QString("LEAKNUL")
                                    << QString(R"("a":1)");
    QTest::newRow("key with a zero-width space")
        << "json" << QString(R"({"to\u200bken":"LEAKZWJ","a":1})") << QString("LEAKZWJ") << QString(R"("a":1)");
    QTest::newRow("key encoded five times") << "json" << QString(R"({"pass%2525252577ord":"LEAKKEY5","a":1})")
                                            << QString("LEAKKEY5") << QString(R"("a":1)");
    QTest::newRow("encoded address without a secret stays as written")
        << "address" << QString("http://l/v?url=http%3A%2F%2Fh%2Fd%3Ff%3Da.mkv&pwd=LEAKP") << QString("LEAKP")
        << QString("url=http%3A%2F%2Fh%2Fd%3Ff%3Da.mkv&pwd=***");
    // A secret member inside the value of another: the "&" without "name=" after it is the value's.
    QTest::newRow("secret value inside a member with an encoded key")
        << "address" << QString("s?token%=password=a&LEAKINNER") << QString("LEAKINNER") << QString("s?token%=");
}

void TestLog::bodiesAndAddressesAreMaskedByStructure()
{
    QFETCH(QString, form);
    QFETCH(QString, input);
    QFETCH(QString, secret);
    QFETCH(QString, kept);
    const QString masked = form == QLatin1String("json") ? Redact::json(input.toUtf8(), 4096) : Redact::address(input);
    QVERIFY2(!masked.contains(secret), qPrintable(masked.right(200)));
    QVERIFY2(masked.contains(kept), qPrintable(masked.left(200)));
    QVERIFY(masked.size() <= 4096);
}

// Words that only look like secret keys, and keys that name no secret, stay as written.
void TestLog::ordinaryWordsAreKept_data()
{
    QTest::addColumn<QString>("input");
    QTest::newRow("words holding pass") << QString("compass=north&bypass=1&passage=3&passCount=2");
    QTest::newRow("words holding sign") << QString("signal=4, design: flat, signIn: yes, assign=b");
    QTest::newRow("status code") << QString(R"({"code":200,"message":"ok","codec":"h264"})");
    QTest::newRow("other members of a signed address") << QString("GET /b/o.jpg?X-Amz-Date=20240101&X-Amz-Expires=60");
    QTest::newRow("key and name members") << QString(R"({"key":"size","value":12,"name":"a.jpg"})");
    QTest::newRow("Chinese text") << QString("文件名=电影.mp4，密码箱: 3");
    QTest::newRow("encoded path") << QString("GET /nas/d?path=%2F%E7%94%B5%E5%BD%B1%2Fa%20b.mp4");
}

void TestLog::ordinaryWordsAreKept()
{
    QFETCH(QString, input);
    QCOMPARE(Redact::text(input), input);
}

// The same lines come again and again (each upload piece's answer line): a text masked before is
// masked the same way, and a text of the same length, or the same text under the other rules,
// never gets another's result, also after more texts than are recalled came between.
void TestLog::repeatedTextsAreMaskedAsTheFirstTime()
{
    const QStringList texts = {
        QStringLiteral("GET /u?uploadToken=LEAKAAA1"),
        QStringLiteral("GET /u?uploadTokex=keptAAA1"),  // same length, no secret
        QStringLiteral("http://h/nasforward/file/upload?uploadToken=LEAKBBB2"),
        QStringLiteral("password=LEAKCCC3"),
        QStringLiteral("passage=keptCCC3x"),
        QStringLiteral("【http】 >>> *** Response *** 200 http://h/up?uploadToken=LEAKDDD4"),
        QStringLiteral("{\"token\":\"LEAKEEE5\"}"),
        QStringLiteral("s?token%=password=a&LEAKFFF6"),
        QStringLiteral("plain line 1"),
        QStringLiteral("plain line 2"),
        QStringLiteral("x").repeated(2000) + QStringLiteral(" token=LEAKGGG7"),
    };
    QStringList firstText, firstAddress;
    for (const QString &t : texts) {
        firstText << Redact::text(t);
        firstAddress << Redact::address(t);
    }
    for (int round = 0; round < 3; ++round) {
        for (qsizetype i = texts.size() - 1; i >= 0; --i) {
            const QString &t = texts.at(i);
            const QString text = Redact::text(t);
            const QString address = Redact::address(t);
            QCOMPARE(text, firstText.at(i));
            QCOMPARE(address, firstAddress.at(i));
            for (const QString &masked : {text, address}) {
                QVERIFY2(!masked.contains(QStringLiteral("LEAK")), qPrintable(masked.right(100)));
                if (t.contains(QStringLiteral("kept")))
                    QCOMPARE(masked, t);
            }
        }
    }
    // A text masked by the address rules first is masked by the text rules as they alone do.
    const QString both = QStringLiteral("s?token%=password=a&LEAKFFF6");
    QCOMPARE(Redact::text(both), firstText.at(texts.indexOf(both)));
    // Each thread keeps its own: another thread's results are the same.
    QStringList elsewhere;
    std::thread other([&] {
        for (const QString &t : texts) elsewhere << Redact::text(t) + QLatin1Char('|') + Redact::address(t);
    });
    other.join();
    for (qsizetype i = 0; i < texts.size(); ++i)
        QCOMPARE(elsewhere.at(i), firstText.at(i) + QLatin1Char('|') + firstAddress.at(i));
}

// Records of the UI thread are masked on a later turn, those of other threads on their own thread:
// either way no listener, and no line in the file, ever sees the secret.
void TestLog::recordsOfEveryThreadReachListenersMasked()
{
    QStringList heard;
    const int listener = Log::shared().addRecordListener([&](const LogRecord &r) {
        heard << r.message + QLatin1Char('|') + r.error.value_or(QString()) + QLatin1Char('|') +
                     r.stackTrace.value_or(QString());
    });
    const auto dropListener = qScopeGuard([listener] { Log::shared().removeRecordListener(listener); });
    const QString secret = QStringLiteral("GET /u?uploadToken=LEAKTHREAD");
    Log::shared().info(QStringLiteral("http"), secret, secret, secret);
    std::thread other([&] { Log::shared().warning(QStringLiteral("http"), secret); });
    other.join();
    QTRY_COMPARE(heard.size(), 2);
    for (const QString &record : std::as_const(heard)) {
        QVERIFY2(!record.contains(QStringLiteral("LEAK")), qPrintable(record));
        QVERIFY2(record.contains(QStringLiteral("uploadToken=***")), qPrintable(record));
    }
    const QString line = writeOne([&] { Log::shared().info(QStringLiteral("http"), secret, secret, secret); });
    QVERIFY2(!line.contains(QStringLiteral("LEAK")), qPrintable(line));
}

void TestLog::linesWorkedOutLaterKeepTheirTimeAndPlace()
{
    QStringList heard;
    const int listener = Log::shared().addRecordListener([&](const LogRecord &r) {
        heard << QString::number(r.timeMicros - fixedNow()) + QLatin1Char(' ') + r.message;
    });
    const auto dropListener = qScopeGuard([listener] { Log::shared().removeRecordListener(listener); });
    int worked = 0;
    Log::shared().info(QStringLiteral("a"), QStringLiteral("before"));
    m_now += 1;
    Log::shared().infoLater(QStringLiteral("http"), [&worked] {
        ++worked;
        return QStringLiteral("GET /u?uploadToken=LEAKLATER");
    });
    m_now += 1;
    Log::shared().info(QStringLiteral("a"), QStringLiteral("after"));
    // On the logger's own thread the text waits for the record's handling.
    QCOMPARE(worked, 0);
    QTRY_COMPARE(heard.size(), 3);
    QCOMPARE(worked, 1);
    QCOMPARE(heard, (QStringList{QStringLiteral("0 【a】 >>> before"),
                                 QStringLiteral("1 【http】 >>> GET /u?uploadToken=***"),
                                 QStringLiteral("2 【a】 >>> after")}));

    // Another thread's text is worked out at once, on that thread, and masked there.
    std::thread::id ranOn;
    std::thread other([&] {
        Log::shared().infoLater(QStringLiteral("http"), [&ranOn] {
            ranOn = std::this_thread::get_id();
            return QStringLiteral("token=LEAKOTHER");
        });
    });
    const std::thread::id otherId = other.get_id();
    other.join();
    QCOMPARE(ranOn, otherId);
    QTRY_COMPARE(heard.size(), 4);
    QVERIFY2(!heard.last().contains(QStringLiteral("LEAK")), qPrintable(heard.last()));
}

void TestLog::controlCharactersCannotForgeRecords()
{
    // A name from a server with a line break, a record of its own and terminal escapes.
    const QString name = QStringLiteral("a.mkv\n[SEVERE] 2023-01-05 09:03:07.123456: forged\r\x1b[2J\u2028\x7f.mkv");
    const QString escaped =
        QStringLiteral("a.mkv\\n[SEVERE] 2023-01-05 09:03:07.123456: forged\\r\\x1b[2J\\u2028\\x7f.mkv");
    QStringList printed;
    platform::AppInfo::setDemoHost(true);
    NasZone::create();
    NasZone::setParentPrint([&](const QString &line) { printed << line; });
    const QString line = writeOne([&] {
        Log::shared().warning(QStringLiteral("download"), name, name, QStringLiteral("#0 a\n[SEVERE] x\n#1 b\x1b"));
    });
    const QString prefix = QStringLiteral("[WARNING] 2023-01-05 09:03:07.123456: ");
    QCOMPARE(line, prefix + QStringLiteral("【download】 >>> ") + escaped + QStringLiteral("\n print error: ") +
                       escaped + QStringLiteral("\n#0 a\n\t[SEVERE] x\n\t#1 b\\x1b"));
    QCOMPARE(printed, QStringList{QStringLiteral("Intercepted: ") + line});
    // Every line of the file is a record or an indented part of one.
    const QString file = Log::folderPath() + QLatin1Char('/') + QString::number(m_now / 1000) + QStringLiteral(".log");
    const QStringList lines = QString::fromUtf8(readAll(file)).split(QLatin1Char('\n'));
    QCOMPARE(lines.filter(QRegularExpression(QStringLiteral("^\\[SEVERE\\]"))).size(), 0);
}

// Characters that make a name read as another one in a log viewer.
void TestLog::invisibleCharactersAreEscaped_data()
{
    QTest::addColumn<QString>("hidden");
    QTest::addColumn<QString>("escape");
    QTest::newRow("right-to-left override") << QString(QChar(0x202e)) << QString("\\u202e");
    QTest::newRow("left-to-right embedding") << QString(QChar(0x202a)) << QString("\\u202a");
    QTest::newRow("first strong isolate") << QString(QChar(0x2068)) << QString("\\u2068");
    QTest::newRow("pop directional isolate") << QString(QChar(0x2069)) << QString("\\u2069");
    QTest::newRow("right-to-left mark") << QString(QChar(0x200f)) << QString("\\u200f");
    QTest::newRow("zero-width space") << QString(QChar(0x200b)) << QString("\\u200b");
    QTest::newRow("zero-width joiner") << QString(QChar(0x200d)) << QString("\\u200d");
    QTest::newRow("word joiner") << QString(QChar(0x2060)) << QString("\\u2060");
    QTest::newRow("zero-width no-break space") << QString(QChar(0xfeff)) << QString("\\ufeff");
    QTest::newRow("soft hyphen") << QString(QChar(0x00ad)) << QString("\\xad");
    QTest::newRow("combining grapheme joiner") << QString(QChar(0x034f)) << QString("\\u034f");
    QTest::newRow("hangul choseong filler") << QString(QChar(0x115f)) << QString("\\u115f");
    QTest::newRow("hangul filler") << QString(QChar(0x3164)) << QString("\\u3164");
    QTest::newRow("mongolian vowel separator") << QString(QChar(0x180e)) << QString("\\u180e");
    QTest::newRow("interlinear annotation anchor") << QString(QChar(0xfff9)) << QString("\\ufff9");
    QTest::newRow("tag character") << QString::fromUcs4(U"\U000E0041") << QString("\\U000e0041");
    QTest::newRow("braille blank") << QString(QChar(0x2800)) << QString("\\u2800");
}

void TestLog::invisibleCharactersAreEscaped()
{
    QFETCH(QString, hidden);
    QFETCH(QString, escape);
    // "report" + override + "gpj.exe" shows as "reportexe.jpg".
    const QString name = QStringLiteral("report") + hidden + QStringLiteral("gpj.exe");
    const QString line = writeOne([&] { Log::shared().info(QStringLiteral("download"), name); });
    QVERIFY2(!line.contains(hidden), qPrintable(line));
    QVERIFY2(line.endsWith(QStringLiteral("report") + escape + QStringLiteral("gpj.exe\n")), qPrintable(line));
}

void TestLog::visibleTextIsKept()
{
    // Letters of any script, pictographs beyond the first plane and backslashes print as they are.
    const QString name = QStringLiteral("电影 café \\ \U0001F600 ✓.mkv");
    const QString line = writeOne([&] { Log::shared().info(QStringLiteral("download"), name); });
    QVERIFY2(line.endsWith(QStringLiteral(">>> ") + name + QStringLiteral("\n")), qPrintable(line));
}

void TestLog::rotatesAfterTheLineThatFindsTheFileTooBig()
{
    const QString first = writeOne([] { Log::shared().info(QStringLiteral("t"), QStringLiteral("first")); });
    Q_UNUSED(first)
    const QString oldFile =
        Log::folderPath() + QLatin1Char('/') + QString::number(m_now / 1000) + QStringLiteral(".log");
    {
        QFile f(oldFile);
        QVERIFY(f.resize(Log::kRotateBytes));  // exactly 2 MiB: still current
    }
    m_now += 5 * 1000 * 1000;
    QSignalSpy written(&Log::shared(), &Log::lineWritten);
    Log::shared().info(QStringLiteral("t"), QStringLiteral("a"));
    Log::shared().info(QStringLiteral("t"), QStringLiteral("b"));  // finds 2 MiB + "a": still written here
    Log::shared().info(QStringLiteral("t"), QStringLiteral("c"));  // the new file
    QTRY_COMPARE(written.size(), 3);
    QCOMPARE(written.at(0).at(0).toString(), oldFile);
    QCOMPARE(written.at(1).at(0).toString(), oldFile);
    const QString newFile =
        Log::folderPath() + QLatin1Char('/') + QString::number(m_now / 1000) + QStringLiteral(".log");
    QCOMPARE(written.at(2).at(0).toString(), newFile);
    QVERIFY(readAll(newFile).endsWith("【t】 >>> c\n"));
    QVERIFY(readAll(oldFile).endsWith("【t】 >>> b\n"));
}

void TestLog::fileDeletedUnderTheLogIsMadeAgain()
{
    writeOne([] { Log::shared().info(QStringLiteral("t"), QStringLiteral("first")); });
    const QString file = Log::folderPath() + QLatin1Char('/') + QString::number(m_now / 1000) + QStringLiteral(".log");
    QVERIFY(readAll(file).endsWith("【t】 >>> first\n"));
    // The file, then the whole folder, go while the log keeps writing.
    QVERIFY(QFile::remove(file));
    writeOne([] { Log::shared().info(QStringLiteral("t"), QStringLiteral("second")); });
    QVERIFY(readAll(file).endsWith("【t】 >>> second\n"));
    QVERIFY(QDir(Log::folderPath()).removeRecursively());
    writeOne([] { Log::shared().info(QStringLiteral("t"), QStringLiteral("third")); });
    QCOMPARE(readAll(file).count('\n'), 1);
    QVERIFY(readAll(file).endsWith("【t】 >>> third\n"));
}

void TestLog::sweepKeepsSevenWholeDays()
{
    const QString folder = Log::folderPath();
    QDir().mkpath(folder);
    auto name = [&](qint64 agoMicros) {
        return folder + QLatin1Char('/') + QString::number((m_now - agoMicros) / 1000) + QStringLiteral(".log");
    };
    const QString keep7d23h = name(7 * kDay + 23 * kHour);
    const QString drop8d = name(8 * kDay);
    const QString future = name(-2 * kDay);
    const QString foreign = folder + QStringLiteral("/notes.txt");
    for (const QString &p : {keep7d23h, drop8d, future, foreign}) touch(p);
    Log::shared().sweepOldFiles();
    QVERIFY(QFile::exists(keep7d23h));
    QVERIFY(!QFile::exists(drop8d));
    QVERIFY(QFile::exists(future));
    QVERIFY(QFile::exists(foreign));  // not ours: skipped, and the pass goes on
}

void TestLog::exportTakesFilesYoungerThanThreeDays()
{
    const QString folder = Log::folderPath();
    QDir().mkpath(folder);
    {
        const QList<QFileInfo> none = QCoro::waitFor(Log::shared().exportLog());
        QVERIFY(none.isEmpty());
    }
    QStringList expected;
    for (qint64 ago : {qint64(0), 1 * kDay + kHour, 2 * kDay + 23 * kHour}) {
        const QString p = folder + QLatin1Char('/') + QString::number((m_now - ago) / 1000) + QStringLiteral(".log");
        touch(p);
        expected << QFileInfo(p).fileName();
    }
    touch(folder + QLatin1Char('/') + QString::number((m_now - 3 * kDay) / 1000) + QStringLiteral(".log"));
    touch(folder + QStringLiteral("/x.log"));
    QStringList got;
    for (const QFileInfo &f : QCoro::waitFor(Log::shared().exportLog())) got << f.fileName();
    got.sort();
    expected.sort();
    QCOMPARE(got, expected);
}

void TestLog::failingWriteDoesNotLoop()
{
    // The folder's place is taken by a file: no line can be written.
    const QString folder = Log::folderPath();
    touch(folder);
    int records = 0;
    const int listener = Log::shared().addRecordListener([&](const LogRecord &) { ++records; });
    QSignalSpy failed(&Log::shared(), &Log::writeFailed);
    Log::shared().severe(QStringLiteral("app"), QStringLiteral("one"));
    Log::shared().info(QStringLiteral("app"), QStringLiteral("two"));
    QTRY_COMPARE(failed.size(), 2);
    // A record of our own as a barrier: everything queued before it has been handled.
    Log::shared().info(QStringLiteral("app"), QStringLiteral("barrier"));
    QTRY_COMPARE(failed.size(), 3);
    QCOMPARE(records, 3);  // the failures produced no records of their own
    Log::shared().removeRecordListener(listener);
    // Once the folder can be made again, lines are written again.
    QFile::remove(folder);
    QVERIFY(writeOne([] { Log::shared().info(QStringLiteral("app"), QStringLiteral("back")); }).contains("back"));
}

void TestLog::consoleEchoOnlyInDemoHost()
{
    QStringList printed;
    NasZone::setParentPrint([&](const QString &line) { printed << line; });
    writeOne([] { Log::shared().info(QStringLiteral("t"), QStringLiteral("quiet")); });
    QVERIFY(printed.isEmpty());

    platform::AppInfo::setDemoHost(true);
    NasZone::create();
    const QString line = writeOne([] { Log::shared().info(QStringLiteral("t"), QStringLiteral("loud")); });
    QCOMPARE(printed, QStringList{QStringLiteral("Intercepted: ") + line});
}

void TestLog::fileWorkIsOffTheLoggingThread()
{
    const QString file = Log::folderPath() + QLatin1Char('/') + QString::number(m_now / 1000) + QStringLiteral(".log");
    QStringList handled;
    const int listener = Log::shared().addRecordListener([&](const LogRecord &r) { handled << r.message; });
    QSignalSpy written(&Log::shared(), &Log::lineWritten);
    Log::shared().holdWriter(true);
    for (int i = 0; i < 200; ++i) Log::shared().info(QStringLiteral("t"), QString::number(i));
    // Every record is handled here while the writer waits: nothing of it has reached the disk.
    QTRY_COMPARE(handled.size(), 200);
    Log::shared().removeRecordListener(listener);
    QVERIFY(readAll(file).isEmpty());
    QVERIFY(written.isEmpty());
    Log::shared().holdWriter(false);
    QTRY_COMPARE(written.size(), 200);
    const QList<QByteArray> lines = readAll(file).split('\n');
    QCOMPARE(lines.size(), 201);
    for (int i = 0; i < 200; ++i) {
        QVERIFY2(lines.at(i).endsWith("【t】 >>> " + QByteArray::number(i)), lines.at(i).constData());
        QVERIFY(written.at(i).at(1).toString().endsWith(QStringLiteral(" >>> %1\n").arg(i)));
    }
}

void TestLog::burstIsHandledOverTurnsInOrder()
{
    // A pick of thousands of files logs a line or two for each: handled a slice per turn, so the
    // loop keeps turning meanwhile, and nothing is lost or reordered.
    constexpr int kRecords = 20000;
    const QString file = Log::folderPath() + QLatin1Char('/') + QString::number(m_now / 1000) + QStringLiteral(".log");
    QStringList handled;
    const int listener = Log::shared().addRecordListener([&](const LogRecord &r) { handled << r.message; });
    const auto dropListener = qScopeGuard([listener] { Log::shared().removeRecordListener(listener); });
    for (int i = 0; i < kRecords; ++i) Log::shared().info(QStringLiteral("burst"), QString::number(i));
    QCoreApplication::sendPostedEvents(&Log::shared(), QEvent::MetaCall);
    QVERIFY(!handled.isEmpty());
    QVERIFY2(handled.size() < kRecords, "the whole burst was handled in one turn");
    QTRY_COMPARE(handled.size(), kRecords);
    for (int i = 0; i < kRecords; ++i) QCOMPARE(handled.at(i), QStringLiteral("【burst】 >>> %1").arg(i));
    Log::shared().flush();
    const QList<QByteArray> lines = readAll(file).split('\n');
    QCOMPARE(lines.size(), kRecords + 1);
    for (int i = 0; i < kRecords; ++i)
        QVERIFY2(lines.at(i).endsWith("【burst】 >>> " + QByteArray::number(i)), lines.at(i).constData());
}

void TestLog::linesSurviveShutdown_data()
{
    QTest::addColumn<QString>("how");
    // Logged just before the application object goes: the records are still queued for its
    // loop, and their lines for the writer.
    QTest::newRow("application object destroyed") << QStringLiteral("destroy");
    QTest::newRow("exit() without destroying it") << QStringLiteral("exit");
}

void TestLog::linesSurviveShutdown()
{
    QFETCH(QString, how);
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("NAS_LOG_CHILD"), how);
    env.insert(QStringLiteral("NAS_LOG_CHILD_ROOT"), m_root->path());
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(child.waitForFinished(60000));
    QCOMPARE(child.exitCode(), 0);
    const QDir dir(Log::folderPath());
    const QStringList files = dir.entryList(QDir::Files);
    QCOMPARE(files.size(), 1);
    const QList<QByteArray> lines = readAll(dir.filePath(files.first())).split('\n');
    QCOMPARE(lines.size(), 5001);
    for (int i = 0; i < 5000; ++i)
        QVERIFY2(lines.at(i).endsWith("【child】 >>> " + QByteArray::number(i)), lines.at(i).constData());
}

// The child of linesSurviveShutdown: logs and leaves at once.
int logAndLeave(const QString &how, const QString &root)
{
    auto *app = new QCoreApplication(
        *new int(1), new char *[1] { const_cast<char *>("child") });
    platform::AppPaths::setRoot(root);
    for (int i = 0; i < 5000; ++i) Log::shared().info(QStringLiteral("child"), QString::number(i));
    if (how == QLatin1String("exit"))
        std::exit(0);
    delete app;
    return 0;
}

int main(int argc, char **argv)
{
    if (const QString how = qEnvironmentVariable("NAS_LOG_CHILD"); !how.isEmpty())
        return logAndLeave(how, qEnvironmentVariable("NAS_LOG_CHILD_ROOT"));
    QCoreApplication app(argc, argv);
    TestLog test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_log.moc"
