#include <core/config/config.h>
#include <core/logger/log.h>
#include <login/repository/auth_repository.h>
#include <shell/crash_report/crash_report.h>
#include <shell/internal/crash_report/crash_report_client.h>

#include <platform/app_info.h>
#include <platform/app_paths.h>
#include <tests/support/fake_http_server.h>
#include <tests/support/log_text.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

using testsupport::FakeHttpServer;
using testsupport::FakeResponse;

namespace {
const QString kStore = QStringLiteral("/api/2/store/");
const QString kFeedback = QStringLiteral("/api/2/user-feedback/");

QJsonObject body(const testsupport::RecordedRequest &r)
{
    return QJsonDocument::fromJson(r.body).object();
}

// Everything logged before this call has been handled once it returns.
void drainLog()
{
    QVERIFY(!testsupport::allLogText().isEmpty());
}
}  // namespace

class TestCrashReport : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void uncaughtErrorIsOneSevereLineAndOneEvent();
    void breadcrumbsKeepTheLatest25();
    void feedbackAttachesRecentLogs_data();
    void feedbackAttachesRecentLogs();
    void failedFeedbackIsNotSuccess();
    void userLabels();
    void unusableAddressIsRefused();

private:
    // The whole suite runs in the test environment (reports say "dev").
    const Config::Scope m_testServers{false};
    FakeHttpServer m_server;
    std::unique_ptr<QTemporaryDir> m_root;
};

void TestCrashReport::initTestCase()
{
    m_server.route(QStringLiteral("POST"), kStore, [](const auto &) { return FakeResponse::json("{}"); });
    m_server.route(QStringLiteral("POST"), kFeedback, [](const auto &) { return FakeResponse::json("{}"); });
    qputenv("NAS_CRASH_REPORT_DSN",
            QStringLiteral("http://9e8d7c6b5a4f3e2d1c0b9a8f7e6d5c4b@127.0.0.1:%1/2").arg(m_server.port()).toUtf8());
    auto *root = new QWidget();
    QVERIFY(QCoro::waitFor(CrashReport::init(root)));
    QVERIFY(root->isVisible());  // no engine here: the app runs as its own window
}

void TestCrashReport::init()
{
    m_root = std::make_unique<QTemporaryDir>();
    platform::AppPaths::setRoot(m_root->path());
    drainLog();
    m_server.setStatusForPath(kStore, 0);
    m_server.clearRequests();
}

void TestCrashReport::uncaughtErrorIsOneSevereLineAndOneEvent()
{
    CrashReport::handleUncaughtError(QStringLiteral("std::runtime_error: login failed pwd=hunter2"),
                                     QStringLiteral("#0 HomePage::onTimer"));
    QVERIFY(m_server.waitForRequests(1, kStore));
    drainLog();
    QCOMPARE(m_server.requestCount(kStore), 1);

    const QJsonObject event = body(m_server.requests(kStore).constFirst());
    QCOMPARE(event.value("environment").toString(), QStringLiteral("dev"));
    QCOMPARE(event.value("tags").toObject().value("nas_version").toString(), QStringLiteral("1.2.10"));
    const QString expected = QStringLiteral(
        "【app】 >>> runZonedGuarded: Caught error in my root zone with. "
        "std::runtime_error: login failed pwd=*** \nstack: #0 HomePage::onTimer");
    QCOMPARE(event.value("message").toString(), expected);
    QVERIFY(!m_server.requests(kStore).constFirst().body.contains("hunter2"));
    QCOMPARE(m_server.requests(kStore).constFirst().header("x-nas-crash-auth"),
             QByteArray("key=9e8d7c6b5a4f3e2d1c0b9a8f7e6d5c4b, client=nas-crash/1.0"));

    QString logText;
    for (const QFileInfo &f : QDir(Log::folderPath()).entryInfoList(QDir::Files)) {
        QFile file(f.absoluteFilePath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        logText += QString::fromUtf8(file.readAll());
    }
    QCOMPARE(logText.count(QStringLiteral("[SEVERE]")), 1);
    // In the file the record stays one line: its line break is written escaped.
    QVERIFY(logText.contains(QString(expected).replace(QLatin1Char('\n'), QStringLiteral("\\n"))));
    QVERIFY(!logText.contains(QStringLiteral("hunter2")));
}

void TestCrashReport::breadcrumbsKeepTheLatest25()
{
    for (int i = 0; i < 30; ++i) Log::shared().info(QStringLiteral("test"), QStringLiteral("line %1").arg(i));
    Log::shared().severe(QStringLiteral("test"), QStringLiteral("now"));
    QVERIFY(m_server.waitForRequests(1, kStore));
    const QJsonArray crumbs = body(m_server.requests(kStore).constFirst()).value("breadcrumbs").toArray();
    QCOMPARE(crumbs.size(), 25);
    QCOMPARE(crumbs.last().toObject().value("message").toString(), QStringLiteral("【test】 >>> line 29"));
}

void TestCrashReport::feedbackAttachesRecentLogs_data()
{
    QTest::addColumn<int>("recentFiles");
    QTest::newRow("no recent log") << 0;
    QTest::newRow("three recent logs") << 3;
}

void TestCrashReport::feedbackAttachesRecentLogs()
{
    QFETCH(int, recentFiles);
    // A fresh folder holding only crafted files: a stale one never travels.
    platform::AppPaths::setRoot(m_root->path() + QStringLiteral("/feedback"));
    const QString folder = Log::folderPath();
    QDir().mkpath(folder);
    const qint64 nowMs = QDateTime::currentMSecsSinceEpoch();
    for (int i = 0; i < recentFiles; ++i) {
        QFile f(folder + QLatin1Char('/') + QString::number(nowMs - i * 3600000LL * 20) + QStringLiteral(".log"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("[INFO] line\n");
    }
    QFile stale(folder + QLatin1Char('/') + QString::number(nowMs - 4 * 86400000LL) + QStringLiteral(".log"));
    QVERIFY(stale.open(QIODevice::WriteOnly));
    stale.close();

    AuthRepository::instance().setAuthInfo(std::nullopt);
    const bool sent =
        QCoro::waitFor(CrashReport::feedback(QStringLiteral("照片打不开"), &AuthRepository::instance().current()));
    QVERIFY(sent);
    QCOMPARE(m_server.requestCount(kStore), 1);
    QCOMPARE(m_server.requestCount(kFeedback), 1);

    const QJsonObject event = body(m_server.requests(kStore).constFirst());
    const QJsonObject exception = event.value("exception").toObject();
    QVERIFY(exception.value("type").toString().startsWith(QStringLiteral("用户反馈（")));
    QCOMPARE(exception.value("value").toString(), QStringLiteral("照片打不开"));
    const QJsonArray attachments = event.value("attachments").toArray();
    QCOMPARE(attachments.size(), recentFiles);
    for (const auto &a : attachments) {
        QCOMPARE(a.toObject().value("content_type").toString(), QStringLiteral("text/plain"));
        QCOMPARE(a.toObject().value("attachment_type").toString(), QStringLiteral("event.attachment"));
        QCOMPARE(QByteArray::fromBase64(a.toObject().value("data").toString().toLatin1()), QByteArray("[INFO] line\n"));
    }
    const QJsonObject feedback = body(m_server.requests(kFeedback).constFirst());
    QCOMPARE(feedback.value("event_id").toString(), event.value("event_id").toString());
    QCOMPARE(feedback.value("name").toString(), QString());  // nobody signed in
    QCOMPARE(feedback.value("comments").toString(), QStringLiteral("照片打不开"));
}

void TestCrashReport::failedFeedbackIsNotSuccess()
{
    m_server.setStatusForPath(kStore, 500);
    QVERIFY(!QCoro::waitFor(CrashReport::feedback(QStringLiteral("x"), nullptr)));
    QCOMPARE(m_server.requestCount(kFeedback), 0);
}

void TestCrashReport::userLabels()
{
    const platform::AppInfo::Scope demoApp(
        platform::AppInfo{QStringLiteral("和家亲"), QStringLiteral("im.torvik.demo"), {}, {}});
    CrashReport::setUserInfo(std::nullopt, QStringLiteral("13800001111"));
    auto &scope = CrashReport::client().scope();
    QCOMPARE(scope.tags.value(QStringLiteral("area.number")), QString());
    QVERIFY(scope.tags.contains(QStringLiteral("area.number")));
    QCOMPARE(scope.userId.value_or(QString()), QStringLiteral("13800001111"));
    QTRY_COMPARE(scope.tags.value(QStringLiteral("app.pkg")), QStringLiteral("im.torvik.demo"));
    QCOMPARE(scope.tags.value(QStringLiteral("app.name")), QStringLiteral("和家亲"));

    // The platform cannot say: the app labels are left as they are.
    scope.tags.remove(QStringLiteral("app.pkg"));
    const platform::AppInfo::Scope unknownApp(std::nullopt);
    CrashReport::setUserInfo(QStringLiteral("500000"), QStringLiteral("13800001111"));
    QCOMPARE(scope.tags.value(QStringLiteral("area.number")), QStringLiteral("500000"));
    drainLog();
    QVERIFY(!scope.tags.contains(QStringLiteral("app.pkg")));
}

void TestCrashReport::unusableAddressIsRefused()
{
    CrashReportClient client;
    for (const char *dsn : {"", "http://127.0.0.1:9/2", "ftp://k@127.0.0.1/2", "http://k@127.0.0.1:9"}) {
        CrashReportOptions options;
        options.dsn = QString::fromLatin1(dsn);
        QVERIFY2(client.init(options).has_value(), dsn);
        QVERIFY(!client.isEnabled());
    }
    const CaptureResult result = QCoro::waitFor(client.captureMessage(QStringLiteral("m"), QStringLiteral("error")));
    QVERIFY(!result.delivered);
}

QTEST_MAIN(TestCrashReport)
#include "tst_crash_report.moc"
