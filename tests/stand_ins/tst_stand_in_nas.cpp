// The stand-in NAS as the demo runs it, asked with raw HTTP requests: every spelling of a path and
// every link resolves to the same folder before rights are checked, a request needs a token that
// was issued, and tokens cannot be guessed or computed. Its seed: files that open as their kind,
// put in once, and cloud-disk copies that are each account's own, finish, and last across starts.

#include "tests/support/fake_account_service.h"
#include "tests/support/fake_cloud_disk_service.h"
#include "tests/support/fake_demo_operator.h"
#include "tests/support/fake_nas_disk.h"
#include "tests/support/fake_operator.h"
#include "tests/support/fake_shared_space_rights.h"

#include <QAudioOutput>
#include <QColor>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QHttpMultiPart>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMediaPlayer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPdfDocument>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

#include <atomic>
#include <memory>

#include <unistd.h>

using testsupport::FakeOperator;
using Role = testsupport::FakeOperator::Role;

namespace {

const QString kNoneFolder = QStringLiteral("工作资料");   // the sub-account's right: none
const QString kReadFolder = QStringLiteral("家庭照片");   // the sub-account's right: read
const QString kSecret = QStringLiteral("年度预算.txt");   // in the none folder
const QString kPicture = QStringLiteral("春节合影.jpg");  // in the read folder
const QString kFullFolder = QStringLiteral("/homeshare/孩子作业");

// The spellings of a shared-space folder; "%1" is the folder's name. Escaped: every character of
// the path as a JSON escape in the body and percent-encoded in a query; the servers' parsers
// decode both to the plain path.
struct Spelling
{
    const char *name;
    QString pattern;
    bool escaped = false;
    bool escapes = false;  // leaves the NAS root: refused for everyone
};

const QList<Spelling> &spellings()
{
    static const QList<Spelling> list{
        {"absolute", QStringLiteral("/homeshare/%1")},
        {"relative", QStringLiteral("homeshare/%1")},
        {"dot relative", QStringLiteral("./homeshare/%1")},
        {"doubled slash and trailing dot", QStringLiteral("homeshare//%1/.")},
        {"stepping back in", QStringLiteral("/homeshare/../homeshare/%1")},
        {"stepping back from a sibling", QStringLiteral("/homeshare/孩子作业/../%1")},
        {"backslashes", QStringLiteral("\\homeshare\\%1")},
        {"escaped", QStringLiteral("/homeshare/%1"), true},
        {"above the root", QStringLiteral("/../homeshare/%1"), false, true},
        {"above the root, relative", QStringLiteral("homeshare/../../homeshare/%1"), false, true},
    };
    return list;
}

// Who asks: the main account, its sub-account, nobody, or someone with a guessed token.
const QStringList kAskers{QStringLiteral("main"), QStringLiteral("sub"), QStringLiteral("no token"),
                          QStringLiteral("guessed token")};

const QStringList kOperations{QStringLiteral("list"),   QStringLiteral("stat"),   QStringLiteral("hash"),
                              QStringLiteral("create"), QStringLiteral("delete"), QStringLiteral("rename"),
                              QStringLiteral("move"),   QStringLiteral("upload"), QStringLiteral("download")};

// A JSON text literal with every UTF-16 unit written as an escape.
QByteArray escapedJsonText(const QString &text)
{
    QByteArray out = "\"";
    for (const QChar c : text) out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0')).toLatin1();
    return out + '"';
}

QByteArray jsonText(const QString &text)
{
    return QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact).mid(1).chopped(1);
}

// The demo's operator over a folder of its own, with the main account and the sub-account signed
// in (each its own tokens), asked raw.
struct StandIn
{
    QTemporaryDir folder;
    std::unique_ptr<testsupport::FakeDemoOperator> demo;
    QNetworkAccessManager http;
    QString mainToken;
    QString subToken;

    StandIn()
    {
        demo = std::make_unique<testsupport::FakeDemoOperator>(nasFolder());
        mainToken = signIn(QString::fromLatin1(testsupport::FakeAccountService::kDemoMobile));
        subToken = signIn(QString::fromLatin1(testsupport::FakeSharedSpaceRights::kDemoSubMobile));
    }
    ~StandIn() { demo->op().stop(); }

    QString nasFolder() const { return folder.filePath(QStringLiteral("nas")); }
    // The sub-account's own space, beside the NAS folder.
    QString subSpace() const
    {
        return nasFolder() + QStringLiteral("-accounts/") +
               QString::fromLatin1(testsupport::FakeSharedSpaceRights::kDemoSubMobile);
    }
    // Stops the stand-in and starts it again on the same folders, as the demo's next start does.
    void restart()
    {
        demo->op().stop();
        demo.reset();
        demo = std::make_unique<testsupport::FakeDemoOperator>(nasFolder());
        mainToken = signIn(QString::fromLatin1(testsupport::FakeAccountService::kDemoMobile));
        subToken = signIn(QString::fromLatin1(testsupport::FakeSharedSpaceRights::kDemoSubMobile));
    }

    FakeOperator &op() { return demo->op(); }
    QString local(const QString &nasPath) const { return demo->disk().rootFolder() + nasPath; }

    QByteArray send(QNetworkRequest request, const QByteArray &verb, const QByteArray &body = {},
                    QHttpMultiPart *form = nullptr)
    {
        QNetworkReply *reply =
            form ? http.sendCustomRequest(request, verb, form) : http.sendCustomRequest(request, verb, body);
        if (form)
            form->setParent(reply);
        QSignalSpy finished(reply, &QNetworkReply::finished);
        if (!reply->isFinished())
            finished.wait(20000);
        const QByteArray answer = reply->readAll();
        reply->deleteLater();
        return answer;
    }

    // The access token of a sign-in as the test servers give it.
    QString signIn(const QString &mobile)
    {
        QNetworkRequest request(QUrl(op().baseUrl(Role::Control) + QStringLiteral("nas/sdk/internal/token")));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
        const QByteArray answer =
            send(request, "POST", QJsonDocument(QJsonObject{{QStringLiteral("mobile"), mobile}}).toJson());
        return QJsonDocument::fromJson(answer)
            .object()
            .value(QStringLiteral("data"))
            .toObject()
            .value(QStringLiteral("access_token"))
            .toString();
    }

    static void authorise(QNetworkRequest &request, const QString &token)
    {
        if (!token.isNull())
            request.setRawHeader("X-NAS-SDKTOKEN", token.toUtf8());
    }

    // The whole answer of a protocol call; `path` is put into the body as written (escaped: as
    // JSON escapes) under each member named in `pathMembers`.
    QJsonObject nas(const QString &token, const QString &method, QJsonObject data, const QStringList &pathMembers,
                    bool escaped, bool get = false)
    {
        QByteArray body = QJsonDocument(QJsonObject{{QStringLiteral("method"), method},
                                                    {QStringLiteral("type"), get ? 0 : 1},
                                                    {QStringLiteral("data"), data}})
                              .toJson(QJsonDocument::Compact);
        if (escaped) {
            for (const QString &member : pathMembers) {
                const QString value = data.value(member).toString();
                body.replace(jsonText(member) + ':' + jsonText(value), jsonText(member) + ':' + escapedJsonText(value));
            }
        }
        QNetworkRequest request(QUrl(op().baseUrl(Role::Control) + (get ? QStringLiteral("nas/rd_center/sdk/data/get")
                                                                        : QStringLiteral("nas/rd_center/data/get"))));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
        authorise(request, token);
        return QJsonDocument::fromJson(send(request, "POST", body)).object();
    }

    // A JSON request to one of the operator's servers, as the asker of the token; the answer's envelope.
    QJsonObject post(Role role, const QString &path, const QString &token, const QJsonObject &body)
    {
        QNetworkRequest request(QUrl(op().baseUrl(role) + path));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
        authorise(request, token);
        return QJsonDocument::fromJson(send(request, "POST", QJsonDocument(body).toJson())).object();
    }

    // The cloud-disk copies the asker of the token sees.
    QJsonArray copies(const QString &token)
    {
        return post(Role::Control, QStringLiteral("nas/user/fileTransfer/list"), token, {})
            .value(QStringLiteral("data"))
            .toObject()
            .value(QStringLiteral("list"))
            .toArray();
    }

    // Copies the NAS file into the cloud disk's "我的文档" as the asker of the token, with the file
    // token given (none: one handed to that asker); the answer's code.
    int copyToCloud(const QString &token, const QString &nasFile, QString fileToken = {})
    {
        post(Role::Control, QStringLiteral("nas/nubrel/smartHome/authTokenCode"), token,
             {{QStringLiteral("tokenCode"), QString::fromLatin1(testsupport::FakeCloudDiskService::kDemoTokenCode)}});
        if (fileToken.isEmpty())
            fileToken = this->fileToken(token, nasFile);
        const QFileInfo file(nasFile);
        const QJsonObject entry{{QStringLiteral("fileName"), file.fileName()},
                                {QStringLiteral("mvDirectory"), QStringLiteral("/我的文档/")},
                                {QStringLiteral("zrDirectory"), file.path() + QLatin1Char('/')},
                                {QStringLiteral("mvFolderId"), 101},
                                {QStringLiteral("fileSize"), 40}};
        return post(Role::Transfer, QStringLiteral("nasforward/file/transfer"), token,
                    {{QStringLiteral("uploadToken"), fileToken}, {QStringLiteral("fileList"), QJsonArray{entry}}})
            .value(QStringLiteral("code"))
            .toInt();
    }

    static bool nasOk(const QJsonObject &answer)
    {
        return answer.value(QStringLiteral("data")).toObject().value(QStringLiteral("errorCode")).toString() ==
               QLatin1String("0");
    }

    // The file-operation token the control server hands this asker for the path; empty when refused.
    QString fileToken(const QString &token, const QString &path)
    {
        QNetworkRequest request(QUrl(op().baseUrl(Role::Control) + QStringLiteral("nas/user/upload/userInfo")));
        authorise(request, token);
        auto *form = new QHttpMultiPart(QHttpMultiPart::FormDataType);
        QHttpPart part;
        part.setRawHeader("Content-Disposition", "form-data; name=\"pathFileName\"");
        part.setBody(path.toUtf8());
        form->append(part);
        const QJsonObject answer = QJsonDocument::fromJson(send(request, "POST", {}, form)).object();
        return answer.value(QStringLiteral("code")).toInt() == 200 ? answer.value(QStringLiteral("data")).toString()
                                                                   : QString();
    }

    // What an attacker without a token tries: the token as a path's digest, as it was once made.
    static QString computedToken(const QString &path)
    {
        return QStringLiteral("fot-") +
               QString::fromLatin1(QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Md5).toHex().left(16));
    }

    QString tokenOrGuess(const QString &token, const QString &path)
    {
        const QString given = fileToken(token, path);
        return given.isEmpty() ? computedToken(path) : given;
    }

    QByteArray download(const QString &token, const QString &path, bool escaped)
    {
        return downloadWith(tokenOrGuess(token, path), path, escaped);
    }

    QByteArray downloadWith(const QString &fileToken, const QString &path, bool escaped = false)
    {
        QByteArray query = "filenamepath=";
        query += escaped ? path.toUtf8().toHex('%').prepend('%') : QUrl::toPercentEncoding(path);
        query += "&offset=0&length=1000000&uploadToken=" + QUrl::toPercentEncoding(fileToken);
        QUrl url(op().baseUrl(Role::Transfer) + QStringLiteral("nasforward/file/shard/put"));
        url.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
        QNetworkRequest request(url);
        return send(request, "GET");
    }

    void upload(const QString &token, const QString &folder, const QString &name)
    {
        uploadWith(token, tokenOrGuess(token, folder + QLatin1Char('/') + name), folder, name);
    }

    QByteArray uploadWith(const QString &token, const QString &fileToken, const QString &folder, const QString &name)
    {
        QNetworkRequest request(QUrl(op().baseUrl(Role::Transfer) +
                                     QStringLiteral("nasforward/file/upload?uploadToken=") +
                                     QString::fromLatin1(QUrl::toPercentEncoding(fileToken))));
        authorise(request, token);
        auto *form = new QHttpMultiPart(QHttpMultiPart::FormDataType);
        const auto field = [form](const QByteArray &fieldName, const QByteArray &value) {
            QHttpPart part;
            part.setRawHeader("Content-Disposition", "form-data; name=\"" + fieldName + "\"");
            part.setBody(value);
            form->append(part);
        };
        field("fileName", name.toUtf8());
        field("directory", folder.toUtf8());
        field("offset", "0");
        field("content", "intruder");
        return send(request, "POST", {}, form);
    }
};

QByteArray bytesOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Makes `to` a copy of the folder `from`.
bool copyFolder(const QString &from, const QString &to)
{
    if (!QDir(to).removeRecursively() || !QDir().mkpath(to))
        return false;
    QDirIterator it(from, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    bool ok = true;
    while (it.hasNext()) {
        it.next();
        const QString target = to + it.filePath().mid(from.size());
        ok &= it.fileInfo().isDir() ? QDir().mkpath(target) : QFile::copy(it.filePath(), target);
    }
    return ok;
}

// Makes the local path `link` the first of a chain of `links` links that ends at `target`:
// link -> link2 -> ... -> linkN -> target, each but the last naming the next relative to their
// folder, as a family member would make them with "ln -s".
bool plantChain(const QString &link, const QString &target, int links)
{
    QString next = target;
    for (int i = links; i >= 1; --i) {
        const QString at = i == 1 ? link : link + QString::number(i);
        if (::symlink(QFile::encodeName(next).constData(), QFile::encodeName(at).constData()) != 0)
            return false;
        next = QFileInfo(at).fileName();
    }
    return true;
}

// Whether a transfer server's answer to a read is the file's bytes rather than a refusal.
bool served(const QByteArray &answer)
{
    const QJsonDocument doc = QJsonDocument::fromJson(answer);
    return !answer.isEmpty() && !(doc.isObject() && doc.object().contains(QStringLiteral("code")));
}

}  // namespace

class TestStandInNas : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void pathsResolveBeforeRights_data();
    void pathsResolveBeforeRights();
    void subAccountOutsideTheSharedSpace_data();
    void subAccountOutsideTheSharedSpace();
    void tokensAreUnguessableAndBound();
    void linksResolveBeforeRights_data();
    void linksResolveBeforeRights();
    void chainsOfLinksEndWhereTheyLead_data();
    void chainsOfLinksEndWhereTheyLead();
    void seededFilesOpenAsTheirKind();
    void seedGoesInOnceAndCopiesLast();
    void copiesAreEachAccountsOwnAndFinish();

private:
    // Puts back the spaces as they were seeded, the main account's own folder "/私密" with its
    // diary, and a folder outside the NAS with a file of its own; false when that failed.
    bool reset();

    // One stand-in for the whole table (it takes a good part of a second to make); each row starts
    // from the spaces as they were seeded.
    std::unique_ptr<StandIn> m_standIn;
    QTemporaryDir m_seeded;
    QTemporaryDir m_seededOwn;  // the sub-account's own space as seeded
    QTemporaryDir m_outside;    // beside the NAS, not in it
};

namespace {
const QString kPrivateFile = QStringLiteral("/私密/日记.txt");
const QByteArray kDiary = "the main account's own diary";
const QString kOutsideName = QStringLiteral("outside.txt");
const QByteArray kOutsideBytes = "nobody's on the NAS";
}  // namespace

bool TestStandInNas::reset()
{
    StandIn &s = *m_standIn;
    const auto write = [](const QString &path, const QByteArray &bytes) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    };
    return copyFolder(m_seeded.path(), s.local(QStringLiteral("/homeshare"))) &&
           copyFolder(m_seededOwn.path(), s.subSpace()) && QDir(s.local(QStringLiteral("/私密"))).removeRecursively() &&
           QDir().mkpath(s.local(QStringLiteral("/私密"))) && write(s.local(kPrivateFile), kDiary) &&
           QDir(m_outside.path()).removeRecursively() && QDir().mkpath(m_outside.path()) &&
           write(m_outside.filePath(kOutsideName), kOutsideBytes);
}

void TestStandInNas::initTestCase()
{
    m_standIn = std::make_unique<StandIn>();
    QVERIFY(!m_standIn->mainToken.isEmpty() && !m_standIn->subToken.isEmpty());
    QVERIFY(copyFolder(m_standIn->local(QStringLiteral("/homeshare")), m_seeded.path()));
    QVERIFY(copyFolder(m_standIn->subSpace(), m_seededOwn.path()));
}

void TestStandInNas::cleanupTestCase()
{
    m_standIn.reset();
}

// Reads go to the folder the sub-account may not see, changes to the one it may only read: only
// the main account gets through, and only with a path that stays inside the NAS.
void TestStandInNas::pathsResolveBeforeRights_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("asker");
    QTest::addColumn<int>("spelling");
    QTest::addColumn<bool>("allowed");
    for (const QString &operation : kOperations) {
        for (const QString &asker : kAskers) {
            for (qsizetype i = 0; i < spellings().size(); ++i) {
                const bool allowed = asker == QLatin1String("main") && !spellings()[i].escapes;
                QTest::addRow("%s, %s, %s", qPrintable(operation), qPrintable(asker), spellings()[i].name)
                    << operation << asker << int(i) << allowed;
            }
        }
    }
}

void TestStandInNas::pathsResolveBeforeRights()
{
    QFETCH(QString, operation);
    QFETCH(QString, asker);
    QFETCH(int, spelling);
    QFETCH(bool, allowed);
    StandIn &s = *m_standIn;
    QVERIFY(copyFolder(m_seeded.path(), s.local(QStringLiteral("/homeshare"))));
    const QString token = asker == QLatin1String("main")            ? s.mainToken
                          : asker == QLatin1String("sub")           ? s.subToken
                          : asker == QLatin1String("guessed token") ? QStringLiteral("at-signin-0001")
                                                                    : QString();
    const Spelling &how = spellings()[spelling];
    const QString none = how.pattern.arg(kNoneFolder);
    const QString read = how.pattern.arg(kReadFolder);
    const QString secretFile = QStringLiteral("/homeshare/") + kNoneFolder + QLatin1Char('/') + kSecret;
    const QString pictureFile = QStringLiteral("/homeshare/") + kReadFolder + QLatin1Char('/') + kPicture;
    const QByteArray secret = bytesOf(s.local(secretFile));
    const QByteArray picture = bytesOf(s.local(pictureFile));
    QVERIFY(!secret.isEmpty() && !picture.isEmpty());
    const QStringList dir{QStringLiteral("directory")};

    bool got = false;
    if (operation == QLatin1String("list")) {
        const QJsonObject answer = s.nas(token, QStringLiteral("capacity.nas.cloud.file.list"),
                                         {{QStringLiteral("limit"), 100},
                                          {QStringLiteral("offset"), QStringLiteral("0")},
                                          {QStringLiteral("directory"), none}},
                                         dir, how.escaped);
        got = QJsonDocument(answer).toJson().contains(kSecret.toUtf8());
    } else if (operation == QLatin1String("stat")) {
        got = StandIn::nasOk(s.nas(token, QStringLiteral("capacity.nas.cloud.dir.stat"),
                                   {{QStringLiteral("directory"), none}}, dir, how.escaped));
    } else if (operation == QLatin1String("hash")) {
        const QJsonObject answer =
            s.nas(token, QStringLiteral("capacity.nas.cloud.file.mda"),
                  {{QStringLiteral("directory"), none}, {QStringLiteral("filename"), kSecret}}, dir, how.escaped, true);
        got =
            QJsonDocument(answer).toJson().contains(QCryptographicHash::hash(secret, QCryptographicHash::Md5).toHex());
    } else if (operation == QLatin1String("create")) {
        s.nas(token, QStringLiteral("capacity.nas.cloud.file.dir.create"),
              {{QStringLiteral("directory"), read + QStringLiteral("/新建文件夹")}}, dir, how.escaped);
        got = QFileInfo(s.local(QStringLiteral("/homeshare/") + kReadFolder + QStringLiteral("/新建文件夹"))).isDir();
    } else if (operation == QLatin1String("delete")) {
        s.nas(token, QStringLiteral("capacity.nas.cloud.file.delete"),
              {{QStringLiteral("directory"), read}, {QStringLiteral("filename"), kPicture}}, dir, how.escaped);
        got = !QFileInfo::exists(s.local(pictureFile));
    } else if (operation == QLatin1String("rename")) {
        s.nas(token, QStringLiteral("capacity.nas.cloud.file.rename"),
              {{QStringLiteral("directory"), read},
               {QStringLiteral("filename"), kPicture},
               {QStringLiteral("newFilename"), QStringLiteral("改名.jpg")}},
              dir, how.escaped);
        got = !QFileInfo::exists(s.local(pictureFile));
    } else if (operation == QLatin1String("move")) {
        s.nas(token, QStringLiteral("capacity.nas.cloud.file.dir.rename"),
              {{QStringLiteral("directory"), read + QLatin1Char('/') + kPicture},
               {QStringLiteral("newDirectory"), kFullFolder + QLatin1Char('/') + kPicture}},
              dir, how.escaped);
        got = !QFileInfo::exists(s.local(pictureFile));
    } else if (operation == QLatin1String("upload")) {
        s.upload(token, read, QStringLiteral("闯入.txt"));
        got = QFileInfo::exists(s.local(QStringLiteral("/homeshare/") + kReadFolder + QStringLiteral("/闯入.txt")));
    } else if (operation == QLatin1String("download")) {
        got = s.download(token, none + QLatin1Char('/') + kSecret, how.escaped) == secret;
    }
    QCOMPARE(got, allowed);
    // Whatever was refused left the disk as it was.
    if (!allowed) {
        QCOMPARE(bytesOf(s.local(pictureFile)), picture);
        QCOMPARE(bytesOf(s.local(secretFile)), secret);
    }
}

// Outside the shared space a sub-account sees the way in and nothing of the main account's.
void TestStandInNas::subAccountOutsideTheSharedSpace_data()
{
    QTest::addColumn<QString>("asker");
    QTest::addColumn<bool>("allowed");
    QTest::newRow("main") << "main" << true;
    QTest::newRow("sub") << "sub" << false;
}

void TestStandInNas::subAccountOutsideTheSharedSpace()
{
    QFETCH(QString, asker);
    QFETCH(bool, allowed);
    StandIn s;
    const QString token = asker == QLatin1String("main") ? s.mainToken : s.subToken;
    const QString file = QStringLiteral("/根目录文件.txt");
    QFile seeded(s.local(file));
    QVERIFY(seeded.open(QIODevice::WriteOnly));
    seeded.write("main account's own");
    seeded.close();
    const QStringList dir{QStringLiteral("directory")};

    // The root lists the shared space for both; its other rows only for the main account.
    const QJsonObject root = s.nas(token, QStringLiteral("capacity.nas.cloud.file.list"),
                                   {{QStringLiteral("limit"), 100},
                                    {QStringLiteral("offset"), QStringLiteral("0")},
                                    {QStringLiteral("directory"), QStringLiteral("/")}},
                                   dir, false);
    QVERIFY(StandIn::nasOk(root));
    const QByteArray rows = QJsonDocument(root).toJson();
    QVERIFY(rows.contains("\"homeshare\""));
    QCOMPARE(rows.contains(QStringLiteral("根目录文件.txt").toUtf8()), allowed);

    QCOMPARE(StandIn::nasOk(s.nas(token, QStringLiteral("capacity.nas.cloud.dir.stat"),
                                  {{QStringLiteral("directory"), QStringLiteral("相册备份/..")}}, dir, false)),
             true);  // the root itself
    QCOMPARE(StandIn::nasOk(s.nas(token, QStringLiteral("capacity.nas.cloud.file.mda"),
                                  {{QStringLiteral("directory"), QStringLiteral("homeshare/..")},
                                   {QStringLiteral("filename"), QStringLiteral("根目录文件.txt")}},
                                  dir, false, true)),
             allowed);
    s.nas(token, QStringLiteral("capacity.nas.cloud.file.dir.create"),
          {{QStringLiteral("directory"), QStringLiteral("新文件夹")}}, dir, false);
    QCOMPARE(QFileInfo(s.local(QStringLiteral("/新文件夹"))).isDir(), allowed);
    QCOMPARE(s.download(token, file, false) == "main account's own", allowed);
}

void TestStandInNas::tokensAreUnguessableAndBound()
{
    StandIn s;
    // Access tokens: 128 random bits each, never a count.
    const QRegularExpression shape(QStringLiteral("^at-[0-9a-f]{32}$"));
    const QString again = s.signIn(QString::fromLatin1(testsupport::FakeAccountService::kDemoMobile));
    for (const QString &token : {s.mainToken, s.subToken, again})
        QVERIFY2(shape.match(token).hasMatch(), qPrintable(token));
    QVERIFY(s.mainToken != again && s.mainToken != s.subToken);
    QCOMPARE(s.op().accountOfToken(s.subToken),
             std::optional<QString>(QString::fromLatin1(testsupport::FakeSharedSpaceRights::kDemoSubMobile)));

    // File tokens: a new one each time, none a digest of the path, each bound to its path and asker.
    const QString path = kFullFolder + QStringLiteral("/数学练习.pdf");
    const QString first = s.fileToken(s.subToken, path);
    const QString second = s.fileToken(s.subToken, path);
    QVERIFY(!first.isEmpty() && first != second && first != StandIn::computedToken(path));
    QCOMPARE(s.op().fileGrant(first)->path, path);
    QCOMPARE(s.op().fileGrant(first)->account, QString::fromLatin1(testsupport::FakeSharedSpaceRights::kDemoSubMobile));
    const QByteArray pdf = bytesOf(s.local(path));
    QVERIFY(!pdf.isEmpty());
    QCOMPARE(s.download(s.subToken, path, false), pdf);
    // The sub-account's token for a file it may read opens no other file, also not by a spelling
    // that climbs out of its folder.
    const QString secretFile = QStringLiteral("/homeshare/") + kNoneFolder + QLatin1Char('/') + kSecret;
    for (const QString &other :
         {secretFile, kFullFolder + QStringLiteral("/../") + kNoneFolder + QLatin1Char('/') + kSecret}) {
        QUrl url(s.op().baseUrl(Role::Transfer) + QStringLiteral("nasforward/file/download"));
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("filenamepath"), other);
        query.addQueryItem(QStringLiteral("uploadToken"), first);
        url.setQuery(query);
        QVERIFY(s.send(QNetworkRequest(url), "GET") != bytesOf(s.local(secretFile)));
    }
    // A token of an account that signed in before another still speaks for its own account.
    QVERIFY(StandIn::nasOk(s.nas(s.mainToken, QStringLiteral("capacity.nas.cloud.dir.stat"),
                                 {{QStringLiteral("directory"), QStringLiteral("/homeshare/") + kNoneFolder}},
                                 {QStringLiteral("directory")}, false)));
    QVERIFY(!StandIn::nasOk(s.nas(s.subToken, QStringLiteral("capacity.nas.cloud.dir.stat"),
                                  {{QStringLiteral("directory"), QStringLiteral("/homeshare/") + kNoneFolder}},
                                  {QStringLiteral("directory")}, false)));
}

// Links planted in the shared space meet the rights of where they lead: one into the main account's
// own files, or into a folder the sub-account may not see, opens nothing to the sub-account, on the
// control server and on the transfer server, also with a file token handed out before the link came.
// Each link is also a chain of links, up to the 40 the kernel follows.
void TestStandInNas::linksResolveBeforeRights_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("asker");
    QTest::addColumn<int>("links");
    QTest::addColumn<bool>("allowed");
    for (const int links : {1, 2, 3, 40}) {
        for (const char *operation :
             {"list through a folder link", "list the none folder through a link", "hash through a folder link",
              "token for a file link", "download through a folder link", "download a file link",
              "download from the none folder through a link", "upload into a folder link", "upload over a file link",
              "delete through a folder link", "rename through a folder link", "move out through a folder link",
              "delete the folder link"})
            QTest::addRow("%s, sub, %d links", operation, links)
                << QString::fromLatin1(operation) << "sub" << links << false;
        // The main account owns every file the links lead to.
        for (const char *operation : {"download through a folder link", "list through a folder link"})
            QTest::addRow("%s, main, %d links", operation, links)
                << QString::fromLatin1(operation) << "main" << links << true;
    }
}

void TestStandInNas::linksResolveBeforeRights()
{
    QFETCH(QString, operation);
    QFETCH(QString, asker);
    QFETCH(int, links);
    QFETCH(bool, allowed);
    QVERIFY(reset());
    StandIn &s = *m_standIn;
    const QString token = asker == QLatin1String("main") ? s.mainToken : s.subToken;
    const QString secretFile = QStringLiteral("/homeshare/") + kNoneFolder + QLatin1Char('/') + kSecret;
    const QByteArray secret = bytesOf(s.local(secretFile));
    QVERIFY(!secret.isEmpty());
    const QString folderLink = kFullFolder + QStringLiteral("/通道");
    const QString fileLink = kFullFolder + QStringLiteral("/日记.txt");
    const QString noneLink = kFullFolder + QStringLiteral("/捷径");
    // File tokens for the paths while they are still plain paths in a folder the asker may change.
    const QString throughFolder = folderLink + QStringLiteral("/日记.txt");
    const QString intoFolder = folderLink + QStringLiteral("/闯入.txt");
    const QString throughNone = noneLink + QLatin1Char('/') + kSecret;
    QHash<QString, QString> early;
    for (const QString &path : {throughFolder, intoFolder, fileLink, throughNone}) {
        early.insert(path, s.fileToken(token, path));
        QVERIFY2(!early.value(path).isEmpty(), qPrintable(path));
    }
    QVERIFY(plantChain(s.local(folderLink), s.local(QStringLiteral("/私密")), links));
    QVERIFY(plantChain(s.local(fileLink), s.local(kPrivateFile), links));
    QVERIFY(plantChain(s.local(noneLink), s.local(QStringLiteral("/homeshare/") + kNoneFolder), links));
    const QStringList dir{QStringLiteral("directory")};
    const auto list = [&](const QString &folder) {
        return QJsonDocument(s.nas(token, QStringLiteral("capacity.nas.cloud.file.list"),
                                   {{QStringLiteral("limit"), 100},
                                    {QStringLiteral("offset"), QStringLiteral("0")},
                                    {QStringLiteral("directory"), folder}},
                                   dir, false))
            .toJson();
    };

    bool got = false;
    if (operation == QLatin1String("list through a folder link")) {
        got = list(folderLink).contains(QStringLiteral("日记.txt").toUtf8());
    } else if (operation == QLatin1String("list the none folder through a link")) {
        got = list(noneLink).contains(kSecret.toUtf8());
    } else if (operation == QLatin1String("hash through a folder link")) {
        const QJsonObject answer =
            s.nas(token, QStringLiteral("capacity.nas.cloud.file.mda"),
                  {{QStringLiteral("directory"), folderLink}, {QStringLiteral("filename"), QStringLiteral("日记.txt")}},
                  dir, false, true);
        got =
            QJsonDocument(answer).toJson().contains(QCryptographicHash::hash(kDiary, QCryptographicHash::Md5).toHex());
    } else if (operation == QLatin1String("token for a file link")) {
        got = !s.fileToken(token, fileLink).isEmpty();
    } else if (operation == QLatin1String("download through a folder link")) {
        got = s.downloadWith(early.value(throughFolder), throughFolder) == kDiary;
    } else if (operation == QLatin1String("download a file link")) {
        got = s.downloadWith(early.value(fileLink), fileLink) == kDiary;
    } else if (operation == QLatin1String("download from the none folder through a link")) {
        got = s.downloadWith(early.value(throughNone), throughNone) == secret;
    } else if (operation == QLatin1String("upload into a folder link")) {
        s.uploadWith(token, early.value(intoFolder), folderLink, QStringLiteral("闯入.txt"));
        got = QFileInfo::exists(s.local(QStringLiteral("/私密/闯入.txt")));
    } else if (operation == QLatin1String("upload over a file link")) {
        s.uploadWith(token, early.value(fileLink), kFullFolder, QStringLiteral("日记.txt"));
        got = bytesOf(s.local(kPrivateFile)) != kDiary;
    } else if (operation == QLatin1String("delete through a folder link")) {
        s.nas(token, QStringLiteral("capacity.nas.cloud.file.delete"),
              {{QStringLiteral("directory"), folderLink}, {QStringLiteral("filename"), QStringLiteral("日记.txt")}},
              dir, false);
        got = !QFileInfo::exists(s.local(kPrivateFile));
    } else if (operation == QLatin1String("rename through a folder link")) {
        s.nas(token, QStringLiteral("capacity.nas.cloud.file.rename"),
              {{QStringLiteral("directory"), folderLink},
               {QStringLiteral("filename"), QStringLiteral("日记.txt")},
               {QStringLiteral("newFilename"), QStringLiteral("改名.txt")}},
              dir, false);
        got = !QFileInfo::exists(s.local(kPrivateFile));
    } else if (operation == QLatin1String("move out through a folder link")) {
        s.nas(token, QStringLiteral("capacity.nas.cloud.file.dir.rename"),
              {{QStringLiteral("directory"), throughFolder},
               {QStringLiteral("newDirectory"), kFullFolder + QStringLiteral("/拿走.txt")}},
              dir, false);
        got = !QFileInfo::exists(s.local(kPrivateFile));
    } else if (operation == QLatin1String("delete the folder link")) {
        s.nas(token, QStringLiteral("capacity.nas.cloud.file.dir.delete"), {{QStringLiteral("directory"), folderLink}},
              dir, false);
        got = !QFileInfo::exists(s.local(kPrivateFile));
    }
    QCOMPARE(got, allowed);
    if (!allowed) {
        QCOMPARE(bytesOf(s.local(kPrivateFile)), kDiary);
        QCOMPARE(bytesOf(s.local(secretFile)), secret);
        QVERIFY(!QFileInfo::exists(s.local(QStringLiteral("/私密/闯入.txt"))));
    }
}

// A chain of links ends where its last link leads, however long, also when that is missing: the
// rights and the disk judge that end, for reading, writing, renaming and deleting the chain.
// Ends out of the NAS take nothing from anyone, ends in the main account's space or a folder the
// sub-account may not see nothing from it; ends where the asker may act work as plain paths do.
// A loop, or more links than the kernel follows (40), opens nothing. The chain starts in the full
// folder of the shared space, or in the sub-account's own space; a dangling end lies behind a
// folder link of its own (which counts as one of the chain's links).
void TestStandInNas::chainsOfLinksEndWhereTheyLead_data()
{
    QTest::addColumn<QString>("end");
    QTest::addColumn<int>("links");
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("asker");
    QTest::addColumn<bool>("allowed");
    const QStringList existing{QStringLiteral("token"),  QStringLiteral("download"), QStringLiteral("hash"),
                               QStringLiteral("upload"), QStringLiteral("rename"),   QStringLiteral("delete")};
    // A dangling end has nothing to read, rename or delete: it is written through or renamed onto.
    const QStringList dangling{QStringLiteral("token"), QStringLiteral("upload"), QStringLiteral("rename onto")};
    const QStringList ends{QStringLiteral("main file"),
                           QStringLiteral("main, dangling"),
                           QStringLiteral("outside file"),
                           QStringLiteral("outside, dangling"),
                           QStringLiteral("none folder file"),
                           QStringLiteral("full folder file"),
                           QStringLiteral("full, dangling"),
                           QStringLiteral("loop"),
                           QStringLiteral("own space to main file"),
                           QStringLiteral("own space to main, dangling")};
    for (const QString &end : ends) {
        const bool own = end.startsWith(QLatin1String("own space"));
        // The bound itself matters where some asker gets through.
        QList<int> lengths{2, 3, 40};
        if (end.startsWith(QLatin1String("full")) || end == QLatin1String("main file"))
            lengths << 41;
        for (const int links : lengths) {
            for (const QString &operation : end.endsWith(QLatin1String("dangling")) ? dangling : existing) {
                // The main account has no such path in its space.
                for (const QString &asker : own ? QStringList{QStringLiteral("sub")}
                                                : QStringList{QStringLiteral("main"), QStringLiteral("sub")}) {
                    bool allowed = false;
                    if (asker == QLatin1String("main") && operation == QLatin1String("token"))
                        allowed = true;  // the operator hands the main account a token for any path
                    else if (links > 40 || end == QLatin1String("loop"))
                        allowed = false;
                    else if (asker == QLatin1String("main"))
                        allowed = !end.startsWith(QLatin1String("outside"));
                    else
                        allowed = end.startsWith(QLatin1String("full"));
                    QTest::addRow("%s, %d links, %s, %s", qPrintable(end), links, qPrintable(operation),
                                  qPrintable(asker))
                        << end << links << operation << asker << allowed;
                }
            }
        }
    }
}

void TestStandInNas::chainsOfLinksEndWhereTheyLead()
{
    QFETCH(QString, end);
    QFETCH(int, links);
    QFETCH(QString, operation);
    QFETCH(QString, asker);
    QFETCH(bool, allowed);
    QVERIFY(reset());
    StandIn &s = *m_standIn;
    const QString token = asker == QLatin1String("main") ? s.mainToken : s.subToken;
    const bool own = end.startsWith(QLatin1String("own space"));
    const bool dangling = end.endsWith(QLatin1String("dangling"));
    // Where the chain starts: its folder as the asker names it and as it lies on disk.
    const QString folder = own ? QStringLiteral("/学习资料") : kFullFolder;
    const QString localFolder = own ? s.subSpace() + folder : s.local(folder);
    const QString chain = folder + QStringLiteral("/chain");
    const QString essay = s.local(kFullFolder + QStringLiteral("/作文草稿.txt"));
    const QString secretFile = s.local(QStringLiteral("/homeshare/") + kNoneFolder + QLatin1Char('/') + kSecret);
    // The end: the file the chain leads to, or the folder its dangling end lies in and the name.
    QString target;
    if (end == QLatin1String("main file") || end == QLatin1String("own space to main file"))
        target = s.local(kPrivateFile);
    else if (end == QLatin1String("outside file"))
        target = m_outside.filePath(kOutsideName);
    else if (end == QLatin1String("none folder file"))
        target = secretFile;
    else if (end == QLatin1String("full folder file"))
        target = essay;
    const QString endFolder = end.startsWith(QLatin1String("outside")) ? m_outside.path()
                              : end.startsWith(QLatin1String("full"))  ? localFolder
                                                                       : s.local(QStringLiteral("/私密"));
    const QString created = endFolder + QStringLiteral("/created-by-chain.txt");
    const QByteArray before = target.isEmpty() ? QByteArray() : bytesOf(target);
    QVERIFY(end == QLatin1String("loop") || dangling || !before.isEmpty());
    const QString early = s.fileToken(token, chain);
    QVERIFY(!early.isEmpty());
    if (end == QLatin1String("loop")) {
        QVERIFY(plantChain(localFolder + QStringLiteral("/chain"), QStringLiteral("chain"), links));
    } else if (dangling) {
        // Its last link leads through a folder link: "门/created-by-chain.txt", 门 -> the end's folder.
        QVERIFY(::symlink(QFile::encodeName(endFolder).constData(),
                          QFile::encodeName(localFolder + QStringLiteral("/门")).constData()) == 0);
        QVERIFY(
            plantChain(localFolder + QStringLiteral("/chain"), QStringLiteral("门/created-by-chain.txt"), links - 1));
    } else {
        QVERIFY(plantChain(localFolder + QStringLiteral("/chain"), target, links));
    }
    const QStringList dir{QStringLiteral("directory")};

    bool got = false;
    if (operation == QLatin1String("token")) {
        got = !s.fileToken(token, chain).isEmpty();
    } else if (operation == QLatin1String("download")) {
        const QByteArray answer = s.downloadWith(early, chain);
        got = served(answer) && (before.isEmpty() || answer == before);
    } else if (operation == QLatin1String("hash")) {
        got = StandIn::nasOk(
            s.nas(token, QStringLiteral("capacity.nas.cloud.file.mda"),
                  {{QStringLiteral("directory"), folder}, {QStringLiteral("filename"), QStringLiteral("chain")}}, dir,
                  false, true));
    } else if (operation == QLatin1String("upload")) {
        got = s.uploadWith(token, early, folder, QStringLiteral("chain")).contains("successful");
        // What was written went where the chain leads.
        if (got)
            QVERIFY(bytesOf(dangling ? created : target).startsWith("intruder"));
    } else if (operation == QLatin1String("rename")) {
        got = StandIn::nasOk(s.nas(token, QStringLiteral("capacity.nas.cloud.file.rename"),
                                   {{QStringLiteral("directory"), folder},
                                    {QStringLiteral("filename"), QStringLiteral("chain")},
                                    {QStringLiteral("newFilename"), QStringLiteral("改名")}},
                                   dir, false));
    } else if (operation == QLatin1String("delete")) {
        got = StandIn::nasOk(
            s.nas(token, QStringLiteral("capacity.nas.cloud.file.delete"),
                  {{QStringLiteral("directory"), folder}, {QStringLiteral("filename"), QStringLiteral("chain")}}, dir,
                  false));
    } else if (operation == QLatin1String("rename onto")) {
        // A file of the chain's own folder takes the chain's name.
        const QString name = own ? QStringLiteral("英语单词.txt") : QStringLiteral("数学练习.pdf");
        QVERIFY(QFileInfo::exists(localFolder + QLatin1Char('/') + name));
        got = StandIn::nasOk(s.nas(token, QStringLiteral("capacity.nas.cloud.file.rename"),
                                   {{QStringLiteral("directory"), folder},
                                    {QStringLiteral("filename"), name},
                                    {QStringLiteral("newFilename"), QStringLiteral("chain")}},
                                   dir, false));
    }
    QCOMPARE(got, allowed);
    // Whatever was refused left every end as it was, and made nothing where a dangling end leads.
    if (!allowed) {
        QCOMPARE(bytesOf(s.local(kPrivateFile)), kDiary);
        QCOMPARE(bytesOf(m_outside.filePath(kOutsideName)), kOutsideBytes);
        QCOMPARE(bytesOf(secretFile),
                 bytesOf(m_seeded.path() + QLatin1Char('/') + kNoneFolder + QLatin1Char('/') + kSecret));
        QCOMPARE(bytesOf(essay), bytesOf(m_seeded.path() + QStringLiteral("/孩子作业/作文草稿.txt")));
        QVERIFY(!QFileInfo::exists(created));
        QVERIFY(QFileInfo(localFolder + QStringLiteral("/chain")).isSymLink());
    }
}

// Every file the demo seeds opens as what its name says: photos decode, documents render pages or
// read as UTF-8 text, and the video and the tune play for a while.
void TestStandInNas::seededFilesOpenAsTheirKind()
{
    StandIn s;
    QStringList files;
    for (const QString &root : {s.local(QStringLiteral("/homeshare")), s.subSpace()}) {
        QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) files << it.next();
    }
    QVERIFY2(files.size() == 11, qPrintable(files.join(u',')));
    for (const QString &file : files) {
        const QString suffix = QFileInfo(file).suffix().toLower();
        if (suffix == QLatin1String("jpg")) {
            QVERIFY2(!QImage(file).isNull(), qPrintable(file));
        } else if (suffix == QLatin1String("pdf")) {
            QPdfDocument pdf;
            QCOMPARE(pdf.load(file), QPdfDocument::Error::None);
            QVERIFY2(pdf.pageCount() >= 2, qPrintable(file));
            // The page carries writing: dark pixels, as text draws them.
            const QImage page = pdf.render(0, QSize(300, 424));
            int ink = 0;
            for (int y = 0; y < page.height(); ++y) {
                for (int x = 0; x < page.width(); ++x) ink += QColor(page.pixel(x, y)).lightness() < 100 ? 1 : 0;
            }
            QVERIFY2(ink > 200, qPrintable(file + QStringLiteral(": %1 dark pixels").arg(ink)));
        } else if (suffix == QLatin1String("mp4") || suffix == QLatin1String("mp3")) {
            QMediaPlayer player;
            QAudioOutput speaker;
            player.setAudioOutput(&speaker);
            player.setSource(QUrl::fromLocalFile(file));
            QTRY_VERIFY2_WITH_TIMEOUT(
                player.mediaStatus() == QMediaPlayer::LoadedMedia || player.mediaStatus() == QMediaPlayer::InvalidMedia,
                qPrintable(file), 20000);
            QCOMPARE(player.mediaStatus(), QMediaPlayer::LoadedMedia);
            // A stream's length may be known only once it plays.
            player.play();
            QTRY_VERIFY2_WITH_TIMEOUT(player.duration() > 1000,
                                      qPrintable(file + QStringLiteral(": %1 ms").arg(player.duration())), 10000);
            player.stop();
            QCOMPARE(player.hasVideo(), suffix == QLatin1String("mp4"));
            QVERIFY2(player.hasAudio(), qPrintable(file));
        } else {
            QStringDecoder utf8(QStringDecoder::Utf8);
            const QString text = utf8.decode(bytesOf(file));
            QVERIFY2(!utf8.hasError() && !text.trimmed().isEmpty() && !text.contains(QStringLiteral("xxxx")),
                     qPrintable(file));
        }
    }
}

// The seed goes into empty spaces at the first start; a later start on the same folders leaves what
// the family made of them, and finds the cloud-disk copies of the earlier one.
void TestStandInNas::seedGoesInOnceAndCopiesLast()
{
    StandIn s;
    const QString kept = kFullFolder + QStringLiteral("/数学作业 第一周.pdf");
    QVERIFY(QFile::rename(s.local(kFullFolder + QStringLiteral("/数学练习.pdf")), s.local(kept)));
    QVERIFY(QFile::remove(s.local(QStringLiteral("/homeshare/家庭公约.txt"))));
    QVERIFY(QFile::rename(s.subSpace() + QStringLiteral("/学习资料/英语单词.txt"),
                          s.subSpace() + QStringLiteral("/小雨的照片/英语单词.txt")));
    const int seededCopies = int(s.demo->cloudDisk().records().size());
    testsupport::FakeCloneRecord copy;
    copy.fileName = QStringLiteral("读我.txt");
    copy.localPath = QStringLiteral("/");
    copy.remotePath = QStringLiteral("/我的文档/读我.txt");
    copy.fileSize = 40;
    s.demo->cloudDisk().addRecord(copy);

    s.restart();
    QVERIFY(QFileInfo::exists(s.local(kept)));
    QVERIFY(!QFileInfo::exists(s.local(kFullFolder + QStringLiteral("/数学练习.pdf"))));
    QVERIFY(!QFileInfo::exists(s.local(QStringLiteral("/homeshare/家庭公约.txt"))));
    QVERIFY(QFileInfo::exists(s.subSpace() + QStringLiteral("/小雨的照片/英语单词.txt")));
    QVERIFY(!QFileInfo::exists(s.subSpace() + QStringLiteral("/学习资料/英语单词.txt")));
    const QList<testsupport::FakeCloneRecord> copies = s.demo->cloudDisk().records();
    QCOMPARE(copies.size(), seededCopies + 1);
    QCOMPARE(copies.last().remotePath, copy.remotePath);
    // It waited when the stand-in stopped: its copy went on meanwhile.
    QCOMPARE(copies.last().status, 3);
    // The rights still hold after the start.
    QVERIFY(!StandIn::nasOk(s.nas(s.subToken, QStringLiteral("capacity.nas.cloud.dir.stat"),
                                  {{QStringLiteral("directory"), QStringLiteral("/homeshare/") + kNoneFolder}},
                                  {QStringLiteral("directory")}, false)));
}

// Each account sees its own cloud-disk copies and copies only with its own file token; a new copy
// waits, copies and is done as the service's time passes, and one still waiting when the stand-in
// stops is done at its next start once its time has passed.
void TestStandInNas::copiesAreEachAccountsOwnAndFinish()
{
    // An hour ago: whatever is accepted then is done by the real time of the next start.
    std::atomic<qint64> clock = QDateTime::currentMSecsSinceEpoch() - 3600 * 1000;
    StandIn s;
    s.demo->cloudDisk().setClock([&clock] { return clock.load(); });
    const QString legacy = QString::fromLatin1(testsupport::FakeDemoOperator::kLegacyMobile);
    QString legacyToken = s.signIn(legacy);
    QVERIFY(!legacyToken.isEmpty());
    const auto names = [&s](const QString &token) {
        QStringList seen;
        for (const QJsonValue &copy : s.copies(token))
            seen << copy.toObject().value(QStringLiteral("fileName")).toString() + QLatin1Char(' ') +
                        QString::number(copy.toObject().value(QStringLiteral("status")).toInt());
        return seen;
    };
    const QStringList seeded = names(s.mainToken);
    QCOMPARE(seeded.size(), 3);
    const QString essay = kFullFolder + QStringLiteral("/作文草稿.txt");
    QCOMPARE(s.copyToCloud(s.mainToken, essay), 200);
    QCOMPARE(names(s.mainToken), seeded + QStringList{QStringLiteral("作文草稿.txt 1")});
    const QJsonObject copy = s.copies(s.mainToken).last().toObject();
    QCOMPARE(copy.value(QStringLiteral("account")).toString(),
             QString::fromLatin1(testsupport::FakeAccountService::kDemoMobile));
    QCOMPARE(copy.value(QStringLiteral("createTime")).toInteger(), clock / 1000);
    // The other accounts see none of it, and cannot copy with the main account's file token. The
    // old kind has its own seeded copies; the sub-account none.
    QCOMPARE(names(legacyToken), seeded);
    QCOMPARE(names(s.subToken), QStringList());
    QCOMPARE(s.copyToCloud(legacyToken, essay, s.op().handedFileToken(essay)), 1010);
    QCOMPARE(s.copyToCloud(legacyToken, QStringLiteral("/读我.txt")), 200);
    QCOMPARE(names(legacyToken), seeded + QStringList{QStringLiteral("读我.txt 1")});
    QCOMPARE(names(s.mainToken).size(), 4);

    clock += 4000;
    QCOMPARE(names(s.mainToken).last(), QStringLiteral("作文草稿.txt 1"));
    clock += 2000;
    QCOMPARE(names(s.mainToken).last(), QStringLiteral("作文草稿.txt 2"));
    clock += 4000;
    QCOMPARE(names(s.mainToken), seeded + QStringList{QStringLiteral("作文草稿.txt 3")});

    QCOMPARE(s.copyToCloud(s.mainToken, kFullFolder + QStringLiteral("/数学练习.pdf")), 200);
    QCOMPARE(names(s.mainToken).last(), QStringLiteral("数学练习.pdf 1"));
    s.restart();
    legacyToken = s.signIn(legacy);
    const QStringList done{QStringLiteral("作文草稿.txt 3"), QStringLiteral("数学练习.pdf 3")};
    QCOMPARE(names(s.mainToken), seeded + done);
    QCOMPARE(names(legacyToken), seeded + QStringList{QStringLiteral("读我.txt 3")});
    QCOMPARE(names(s.subToken), QStringList());
}

QTEST_MAIN(TestStandInNas)
#include "tst_stand_in_nas.moc"
