#include "nas_fixture.h"

#include "tests/support/log_text.h"
#include <core/logger/log.h>
#include <protocol/entity/nas_file.h>
#include <protocol/entity/nas_smb_access.h>
#include <protocol/http/file_http_client.h>

#include <engine/engine.h>
#include <engine/method_channel.h>

#include <QDeadlineTimer>
#include <QJsonObject>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTest>
#include <QUrlQuery>

using Role = testsupport::FakeOperator::Role;

namespace {
QString enc(const QString &text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

// The local address form of the video proxy: the source without its user information, escaped
// whole into "url", behind "/video" and the source's extension.
QString proxyAddressOf(const QString &source)
{
    QString reduced = source;
    if (source.startsWith(QStringLiteral("smb://"))) {
        const QString rest = source.mid(6);
        const QString authority = rest.section(QLatin1Char('/'), 0, 0);
        reduced = QStringLiteral("smb://") + authority.mid(authority.lastIndexOf(QLatin1Char('@')) + 1) +
                  rest.mid(authority.size());
    }
    const QString path = reduced.section(QLatin1Char('?'), 0, 0);
    const QString last = path.section(QLatin1Char('/'), -1);
    const QString ext = last.contains(QLatin1Char('.')) ? last.section(QLatin1Char('.'), -1) : QString();
    return QStringLiteral("http://localhost:8899/video") + (ext.isEmpty() ? QString() : QLatin1Char('.') + ext) +
           QStringLiteral("?url=") + enc(reduced);
}

QByteArray fetch(const QString &address)
{
    QNetworkAccessManager nam;
    QNetworkReply *reply = nam.get(QNetworkRequest(QUrl(address, QUrl::StrictMode)));
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    const QByteArray body = reply->error() == QNetworkReply::NoError ? reply->readAll() : QByteArray("<error>");
    reply->deleteLater();
    return body;
}

using testsupport::allLogText;

NasFile entry(const QString &folder, const QString &name)
{
    NasFile f;
    f.path = folder;
    f.name = name;
    f.isFile = true;
    return f;
}

const NasSmbSettings kSmb{QStringLiteral("127.0.0.1"), QStringLiteral("138@00:0"), QStringLiteral("p@ss:w%rd/#?"),
                          QStringLiteral("nas_share")};
}  // namespace

class TestNasFileAddress : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void addresses_data();
    void addresses();
    void smbAddressNamesTheFileOnce_data();
    void smbAddressNamesTheFileOnce();
    void serverValuesStayInTheirParameters();
    void smbAddressNeverLeavesWithoutTheProxy();
    void smbSettingsComeFromTheLoginState();
    void uploadTokenKeepsTheLastGoodAnswer();
    void addressesOfAUserWhoLoggedOutAreRefused();

private:
    std::unique_ptr<engine::Engine> m_engine;
    std::unique_ptr<engine::MethodChannel> m_vistrel;
    // The user the entries' addresses are asked for: the fixture's sign-in.
    LoginState *user() const { return m_fx->login.state(); }

    std::unique_ptr<NasFixture> m_fx;
    QStringList m_handedToProxy;
};

void TestNasFileAddress::initTestCase()
{
    m_engine = std::make_unique<engine::Engine>();
    m_engine->setAppLibraryPath(QStringLiteral(NAS_TEST_ENTRY_LIB));
    QVERIFY2(m_engine->run(QStringLiteral("nasHttpTestEntry")), qPrintable(m_engine->errorString()));
    m_vistrel = std::make_unique<engine::MethodChannel>(
        m_engine->messenger(), QStringLiteral("im.torvik.nas.sdk/vistrel"), engine::Side::Native);
    FileHttpClient::installSizeMd5Source();  // as start-up does: shard addresses carry size and MD5
}

void TestNasFileAddress::init()
{
    m_fx = std::make_unique<NasFixture>();
    AuthRepository::instance().setTransferServerUrl(m_fx->op.transfer().baseUrl().toString());
    m_handedToProxy.clear();
    m_vistrel->setMethodCallHandler([this](engine::MethodCall call, engine::Reply reply) {
        const QString source = call.arguments.toMap().value(QStringLiteral("sourceURL")).toString();
        m_handedToProxy << source;
        reply(engine::MethodResult::success(proxyAddressOf(source)));
    });
}

void TestNasFileAddress::cleanup()
{
    NasSmbAccess::install({}, {});
    m_fx.reset();
}

void TestNasFileAddress::addresses_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("smbConnected");
    QTest::addColumn<QString>("kind");  // range, shard, smb
    QTest::newRow("photo, query characters in names") << "/x&y=1#z?w%2"
                                                      << "a&uploadToken=b#c?d%25e.jpg" << false << "range";
    QTest::newRow("photo stays on HTTP with SMB up") << "/相册 2024"
                                                     << "a+b=c&d.png" << true << "range";
    QTest::newRow("video over HTTP") << "/v&w=1"
                                     << "clip&fileName=x#1?.mp4" << false << "shard";
    QTest::newRow("video over SMB") << "/电影/a b"
                                    << "片&1#?.mkv" << true << "smb";
}

void TestNasFileAddress::addresses()
{
    QFETCH(QString, folder);
    QFETCH(QString, name);
    QFETCH(bool, smbConnected);
    QFETCH(QString, kind);
    const QByteArray content = QByteArray("bytes of ") + name.toUtf8();
    m_fx->op.putFile(folder + QLatin1Char('/') + name, content);
    m_fx->write(folder + QLatin1Char('/') + name, content);
    NasSmbAccess::install([smbConnected] { return smbConnected; }, [] { return kSmb; });

    const NasFile file = entry(folder, name);
    const QString path = folder + QLatin1Char('/') + name;
    const QString transfer = m_fx->op.transfer().baseUrl().toString();
    const std::optional<QString> address = await(file.getDownloadURL(user()));
    QVERIFY(address);
    const QString token = m_fx->op.handedFileToken(path);

    if (kind == QStringLiteral("range")) {
        QCOMPARE(*address, transfer + QStringLiteral("/nasforward/getRangeFile?filenamepath=") + enc(path) +
                               QStringLiteral("&offset=0&bufsize=0&uploadToken=") + token +
                               QStringLiteral("&fileName=") + enc(name));
        QVERIFY(m_handedToProxy.isEmpty());
        QCOMPARE(fetch(*address), content);  // the server reads back the names it was given
    } else if (kind == QStringLiteral("shard")) {
        QCOMPARE(m_handedToProxy.size(), 1);
        const QString source = m_handedToProxy.first();
        const QString md5 = QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Md5).toHex());
        QCOMPARE(source, transfer + QStringLiteral("/nasforward/file/shard/download?filenamepath=") + enc(path) +
                             QStringLiteral("&fileName=") + enc(name) + QStringLiteral("&md5=") + md5 +
                             QStringLiteral("&size=") + QString::number(content.size()) +
                             QStringLiteral("&uploadToken=") + token);
        QCOMPARE(*address, proxyAddressOf(source));
        QCOMPARE(fetch(source), content);
    } else {
        const QString smb = QStringLiteral(
            "smb://138%4000%3A0:p%40ss%3Aw%25rd%2F%23%3F@127.0.0.1/nas_share/"
            "%E7%94%B5%E5%BD%B1/a%20b/%E7%89%87%261%23%3F.mkv");
        QCOMPARE(file.smbURL(user()).value_or(QString()), smb);
        QCOMPARE(m_handedToProxy, QStringList{smb});
        QCOMPARE(*address, proxyAddressOf(smb));
        QVERIFY(!QUrl::fromPercentEncoding(address->toUtf8()).contains(QStringLiteral("p%40ss")));
    }
}

void TestNasFileAddress::smbAddressNamesTheFileOnce_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("name");
    QTest::newRow("folder named %2e%2e") << "/d/%2e%2e"
                                         << "v.mkv";
    QTest::newRow("file named a%2fb") << "/d"
                                      << "a%2fb.mkv";
    QTest::newRow("query and fragment characters") << "/电影/a b"
                                                   << "片&1#?.mkv";
    QTest::newRow("percent sign") << "/x"
                                  << "100%.mkv";
}

void TestNasFileAddress::smbAddressNamesTheFileOnce()
{
    // Decoded once, as any reader of the address decodes it, each part is exactly what it names.
    QFETCH(QString, folder);
    QFETCH(QString, name);
    NasSmbAccess::install([] { return true; }, [] { return kSmb; });
    const QString smb = entry(folder, name).smbURL(user()).value_or(QString());
    const QUrl url(smb, QUrl::StrictMode);
    QVERIFY2(url.isValid(), qPrintable(smb));
    QCOMPARE(url.userName(QUrl::FullyDecoded), kSmb.username);
    QCOMPARE(url.password(QUrl::FullyDecoded), kSmb.pwd);
    QCOMPARE(url.host(), kSmb.host);
    QCOMPARE(url.path(QUrl::FullyDecoded), QLatin1Char('/') + kSmb.sharename + folder + QLatin1Char('/') + name);
    QVERIFY(!url.hasQuery());
    QVERIFY(!url.hasFragment());
}

void TestNasFileAddress::serverValuesStayInTheirParameters()
{
    // A NAS that answers an MD5 holding a whole address, and a token holding parameters of its own.
    const QString path = QStringLiteral("/v/a.mp4");
    const QByteArray content("video bytes");
    m_fx->op.putFile(path, content);
    m_fx->write(path, content);
    testsupport::FakeNasDisk::Fault md5;
    md5.rawBody = testsupport::FakeNasDisk::envelope(
        QStringLiteral("0"), QString(),
        QJsonObject{{QStringLiteral("size"), content.size()},
                    {QStringLiteral("md5"), QStringLiteral("0&fileName=a.mp4?url=http://2130706433:P/steal")}});
    m_fx->disk.addFault(QStringLiteral("capacity.nas.cloud.file.mda"), md5);
    const QString token = QStringLiteral("t&size=1#f?url=http://2130706433/%41");
    m_fx->op.scriptEnvelope(Role::Control, QStringLiteral("/nas/user/upload/userInfo"), 200, '"' + token.toUtf8() + '"',
                            QStringLiteral("ok"));
    NasSmbAccess::install([] { return false; }, {});

    QVERIFY(await(entry(QStringLiteral("/v"), QStringLiteral("a.mp4")).getDownloadURL(user())));
    QCOMPARE(m_handedToProxy.size(), 1);
    const QUrl source(m_handedToProxy.first(), QUrl::StrictMode);
    QVERIFY2(source.isValid() && !source.hasFragment(), qPrintable(m_handedToProxy.first()));
    QStringList names;
    const QUrlQuery query(source);
    for (const auto &[name, value] : query.queryItems(QUrl::FullyDecoded)) names << name;
    QCOMPARE(names, (QStringList{"filenamepath", "fileName", "md5", "size", "uploadToken"}));
    QCOMPARE(query.queryItemValue(QStringLiteral("md5")), QString());  // not 32 hexadecimal digits: none
    QCOMPARE(query.queryItemValue(QStringLiteral("size")), QString::number(content.size()));
    QCOMPARE(query.queryItemValue(QStringLiteral("uploadToken"), QUrl::FullyDecoded), token);
}

void TestNasFileAddress::smbAddressNeverLeavesWithoutTheProxy()
{
    const NasFile video = entry(QStringLiteral("/v"), QStringLiteral("a.mp4"));
    // Connected, but the login state holds no SMB settings.
    NasSmbAccess::install([] { return true; }, [] { return std::nullopt; });
    QCOMPARE(await(video.getDownloadURL(user())), std::nullopt);
    QVERIFY(m_handedToProxy.isEmpty());

    // Settings, but the proxy does not answer: the credentials' address is not handed out.
    NasSmbAccess::install([] { return true; }, [] { return kSmb; });
    m_vistrel->setMethodCallHandler(
        [](engine::MethodCall, engine::Reply reply) { reply(engine::MethodResult::error("0", "proxy down")); });
    QCOMPARE(await(video.getDownloadURL(user())), std::nullopt);
    const QString log = allLogText();
    QVERIFY(!log.isEmpty());
    for (const QString &line : log.split(QLatin1Char('\n')))
        QVERIFY2(!line.contains(QStringLiteral("p%40ss")), qPrintable(line));
}

void TestNasFileAddress::smbSettingsComeFromTheLoginState()
{
    // Connected, settings from the login state as sign-in leaves them.
    NasSmbAccess::install([] { return true; }, {});
    AuthRepository &repo = AuthRepository::instance();
    repo.setSmbConnectConf(SMBConnectConf{kSmb.host, kSmb.username, kSmb.pwd, kSmb.sharename});
    const QString smb = QStringLiteral("smb://138%4000%3A0:p%40ss%3Aw%25rd%2F%23%3F@127.0.0.1/nas_share/v/a.mp4");
    QCOMPARE(await(entry(QStringLiteral("/v"), QStringLiteral("a.mp4")).getDownloadURL(user())),
             std::optional<QString>(proxyAddressOf(smb)));
    QCOMPARE(m_handedToProxy, QStringList{smb});

    // Logout ends the user's state: no SMB address for it any more.
    const QPointer<LoginState> signedOut = user();
    repo.clear();
    QVERIFY(!NasSmbAccess::settings(signedOut));
    QVERIFY(!NasSmbAccess::isConnected(signedOut));
    QCOMPARE(entry(QStringLiteral("/v"), QStringLiteral("a.mp4")).smbURL(signedOut), std::nullopt);
    QCOMPARE(await(entry(QStringLiteral("/v"), QStringLiteral("a.mp4")).getDownloadURL(signedOut)).value_or(QString()),
             QString());
    QCOMPARE(m_handedToProxy.size(), 1);
}

void TestNasFileAddress::uploadTokenKeepsTheLastGoodAnswer()
{
    const NasFile file = entry(QStringLiteral("/d"), QStringLiteral("a.txt"));
    const std::optional<QString> first = await(file.uploadToken(user()));
    const QString token = m_fx->op.handedFileToken(QStringLiteral("/d/a.txt"));
    QVERIFY(!token.isEmpty());
    QCOMPARE(first, std::optional<QString>(token));
    const auto asked = [this] {
        int n = 0;
        for (const auto &r : m_fx->op.control().requests())
            n += r.path.endsWith(QStringLiteral("nas/user/upload/userInfo")) ? 1 : 0;
        return n;
    };
    QCOMPARE(asked(), 1);
    m_fx->op.scriptEnvelope(Role::Control, QStringLiteral("/nas/user/upload/userInfo"), 500);
    const NasFile copy = file;  // copies share what was learnt
    QCOMPARE(await(copy.uploadToken(user())).value_or(QStringLiteral("<none>")), token);
    QCOMPARE(asked(), 2);
}

void TestNasFileAddress::addressesOfAUserWhoLoggedOutAreRefused()
{
    const NasFile file = entry(QStringLiteral("/d"), QStringLiteral("a.jpg"));
    m_fx->op.putFile(QStringLiteral("/d/a.jpg"), QByteArray("picture"));
    // An entry held by an object made for the first user, who leaves a live state behind (a
    // session still closing) and one that is gone.
    LoginState closing;
    nastest::copyLoginState(*user(), closing);
    const QPointer<LoginState> first = user();
    QVERIFY(!await(file.getHttpDownloadURL(first)).isEmpty());
    QVERIFY(await(file.uploadToken(&closing)));
    const auto asked = [this] {
        int n = 0;
        for (const auto &r : m_fx->op.control().requests())
            n += r.path.endsWith(QStringLiteral("nas/user/upload/userInfo")) ? 1 : 0;
        return n;
    };
    const int before = asked();

    // The first user logs out and the next one signs in.
    m_fx->login.restart();
    closing.end();
    nastest::signInTo(m_fx->op);
    QVERIFY(user() && user() != first);

    // Nothing is asked or answered for the first user, not even what the entry learnt for them.
    QCOMPARE(await(file.uploadToken(first)), std::nullopt);
    QCOMPARE(await(file.uploadToken(&closing)), std::nullopt);
    QCOMPARE(await(file.getHttpDownloadURL(&closing)), QString());
    QCOMPARE(await(file.getDownloadURL(&closing)).value_or(QString()), QString());
    QCOMPARE(asked(), before);

    // The next user gets their own token, never the one kept for the first.
    m_fx->op.scriptEnvelope(Role::Control, QStringLiteral("/nas/user/upload/userInfo"), 500);
    QCOMPARE(await(file.uploadToken(user())), std::nullopt);
    QCOMPARE(asked(), before + 1);
}

QTEST_MAIN(TestNasFileAddress)
#include "tst_nas_file_address.moc"
