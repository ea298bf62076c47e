// Starts the module through the engine on one entry function (the first argument), as a host does.
// Links no App area library: the module's singletons live in libApp.so only.

#include <engine/application.h>
#include <engine/engine.h>
#include <engine/method_channel.h>
#include <engine/view_host.h>
#include <platform/app_paths.h>
#include <tests/support/fake_http_server.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <stdexcept>

using testsupport::FakeHttpServer;
using testsupport::FakeResponse;

namespace {
const QString kStore = QStringLiteral("/api/2/store/");

// Returns the text of the log file with the highest number in its name, or an empty string when
// there is no file or it can't be opened. Callers poll it with QTRY macros, so an empty result
// just means another try.
QString readNewestLog()
{
    const QString folder = platform::AppPaths::documentsDir() + QStringLiteral("/NasLog");
    QFileInfoList files = QDir(folder).entryInfoList(QDir::Files);
    std::sort(files.begin(), files.end(), [](const QFileInfo &a, const QFileInfo &b) {
        // Names are compared as numbers: as text, 1000 would sort before 999. A name that isn't a
        // number converts to 0 and sorts ahead of positive ones.
        return a.baseName().toLongLong() < b.baseName().toLongLong();
    });
    if (files.isEmpty())
        return QString();
    QFile f(files.last().absoluteFilePath());
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}
}  // namespace

// Qt Test runs the private slots in declaration order against one engine started in initTestCase,
// so later slots build on the state left by earlier ones.
class TestStartup : public QObject
{
    Q_OBJECT
public:
    // m_entry is declared before m_production and so is initialised first; the comparison must
    // read the member because the parameter has been moved from.
    explicit TestStartup(QString entry) : m_entry(std::move(entry)), m_production(m_entry == QLatin1String("mainNas"))
    {
    }

private slots:
    void initTestCase();
    void startupLineInTheNewestLog();
    void hostLearnsTheModuleCannotStepBack();
    void escapedExceptionIsOneSevereLineAndOneEvent();
    void oldLogsAreSweptAfterStart();

private:
    QString m_entry;
    bool m_production;
    QTemporaryDir m_root;
    QString m_oldLog;
    QList<bool> m_popStates;
    FakeHttpServer m_server;
    // Declared last so that it is destroyed first, while the server and the temporary folder still
    // exist.
    std::unique_ptr<engine::Engine> m_engine;
};

void TestStartup::initTestCase()
{
    // A failure here, such as an empty entry name, makes Qt Test skip the remaining slots.
    QVERIFY(m_entry == QLatin1String("mainNas") || m_entry == QLatin1String("mainNasOfDev"));
    m_server.route(QStringLiteral("POST"), kStore, [](const auto &) { return FakeResponse::json("{}"); });
    // Set before the engine runs; the port is known only once the fake server exists.
    qputenv("NAS_CRASH_REPORT_DSN",
            QStringLiteral("http://9e8d7c6b5a4f3e2d1c0b9a8f7e6d5c4b@127.0.0.1:%1/2").arg(m_server.port()).toUtf8());
    platform::AppPaths::setRoot(m_root.path());

    // A log file eight days old, left by an earlier run.
    const QString folder = platform::AppPaths::documentsDir() + QStringLiteral("/NasLog");
    QVERIFY(QDir().mkpath(folder));
    // The age is carried by the name alone, since the file itself is created now: 8 * 86400000 is
    // 691200000 ms before the current time.
    m_oldLog = folder + QLatin1Char('/') + QString::number(QDateTime::currentMSecsSinceEpoch() - 8 * 86400000LL) +
               QStringLiteral(".log");
    QFile old(m_oldLog);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.close();

    m_engine = std::make_unique<engine::Engine>();
    engine::MethodChannel host(m_engine->messenger(), QStringLiteral("im.torvik.nas.sdk/nas/navigator/native"),
                               engine::Side::Native);
    // Installed before run() so that a pop state sent during startup is recorded too. Other
    // methods also get a success reply.
    host.setMethodCallHandler([this](engine::MethodCall call, engine::Reply reply) {
        if (call.method == QLatin1String("updatePopState"))
            m_popStates << call.arguments.toBool();
        reply(engine::MethodResult::success());
    });
    QVERIFY2(m_engine->run(m_entry), qPrintable(m_engine->errorString()));
    QTRY_VERIFY(m_engine->viewHost()->rootWidget());
}

void TestStartup::startupLineInTheNewestLog()
{
    const QString expected = QStringLiteral("[INFO] ");
    // The trailing newline is part of the match, so a half-written line doesn't count.
    const QString line = QStringLiteral("【app】 >>> nim vara run with model : release ,env : %1 ,version : 1.2.10\n")
                             .arg(m_production ? QStringLiteral("production") : QStringLiteral("test"));
    QTRY_VERIFY2(readNewestLog().contains(line), qPrintable(readNewestLog()));
    QVERIFY(readNewestLog().startsWith(QStringLiteral("[INFO] ")));
}

void TestStartup::hostLearnsTheModuleCannotStepBack()
{
    // The whole list is compared: a single false passes, while an extra value or a true does not.
    QTRY_COMPARE(m_popStates, QList<bool>{false});
}

void TestStartup::escapedExceptionIsOneSevereLineAndOneEvent()
{
    // Drops earlier requests, so the count at the end covers this exception only.
    m_server.clearRequests();
    // The zero timer throws from the event loop, not from the test function, where Qt Test's own
    // caller would receive the exception.
    QTimer::singleShot(0, this, [] { throw std::runtime_error("slot failed access_token=abc123"); });
    QVERIFY(m_server.waitForRequests(1, kStore, 10000));

    // The module still answers the next channel message.
    engine::MethodChannel host(m_engine->messenger(), QStringLiteral("im.torvik.nas.sdk/nas/navigator/flutter"),
                               engine::Side::Native);
    std::optional<engine::MethodResult> answer;
    host.invokeMethod(QStringLiteral("popPageRoute"), {}, [&](engine::MethodResult r) { answer = r; });
    QTRY_VERIFY(answer.has_value());
    QVERIFY(answer->isSuccess());

    const QJsonObject event = QJsonDocument::fromJson(m_server.requests(kStore).constFirst().body).object();
    // The event says dev where the startup log line says test for the same entry.
    QCOMPARE(event.value("environment").toString(),
             m_production ? QStringLiteral("production") : QStringLiteral("dev"));
    const QString message = event.value("message").toString();
    // The token value abc123 must arrive masked as three asterisks.
    QVERIFY2(
        message.startsWith(QStringLiteral(
            "【app】 >>> runZonedGuarded: Caught error in my root zone with. slot failed access_token=*** \nstack: ")),
        qPrintable(message));

    QTRY_VERIFY(readNewestLog().contains(QStringLiteral("runZonedGuarded")));
    const QString log = readNewestLog();
    QCOMPARE(log.count(QStringLiteral("[SEVERE]")), 1);
    QVERIFY(!log.contains(QStringLiteral("abc123")));
    // Checked last, after the log wait has given a duplicate event time to arrive.
    QCOMPARE(m_server.requestCount(kStore), 1);
}

void TestStartup::oldLogsAreSweptAfterStart()
{
    QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(m_oldLog), 10000);
}

int main(int argc, char **argv)
{
    engine::Application app(argc, argv);
    QStringList args = app.arguments();
    // takeAt removes the entry name, because Qt Test would otherwise read it as the name of a test
    // function to run. For example, "tst mainNas -v2" passes on "tst -v2".
    const QString entry = args.size() > 1 ? args.takeAt(1) : QString();
    TestStartup test(entry);
    return QTest::qExec(&test, args);
}

#include "tst_startup.moc"
