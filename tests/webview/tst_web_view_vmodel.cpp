// The in-app web page's rules without a browser: which addresses load, which pages the channels
// answer, when the title follows the document and when the failure view shows.

#include <vmodel/web_view_vmodel.h>

#include <QSignalSpy>
#include <QTest>

Q_DECLARE_METATYPE(StoppedLoad)

class TestWebViewVModel : public QObject
{
    Q_OBJECT
private slots:
    void navigation_data();
    void navigation();
    void origins_data();
    void origins();
    void title_data();
    void title();
    void loadStates();
    void errorView_data();
    void errorView();
    void stoppedLoads_data();
    void stoppedLoads();
};

void TestWebViewVModel::navigation_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("loads");
    QTest::newRow("https") << "https://print.example/a?b=1" << true;
    QTest::newRow("http in capitals") << "HTTP://127.0.0.1:8080/" << true;
    QTest::newRow("custom scheme") << "weixin://dl/biz" << false;
    QTest::newRow("javascript") << "javascript:alert(1)" << false;
    QTest::newRow("file") << "file:///etc/passwd" << false;
    QTest::newRow("data") << "data:text/html,<b>x</b>" << false;
    QTest::newRow("about") << "about:blank" << false;
    QTest::newRow("empty") << "" << false;
}

void TestWebViewVModel::navigation()
{
    QFETCH(QString, url);
    QFETCH(bool, loads);
    QCOMPARE(WebViewVModel::decideNavigation(QUrl(url)) == NavigationDecision::navigate, loads);
}

void TestWebViewVModel::origins_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("answered");
    const QString allowed = QStringLiteral("http://127.0.0.1:8080/h5/print.html");
    QTest::newRow("same page") << allowed << true;
    QTest::newRow("other path, same origin") << "http://127.0.0.1:8080/other?x=1#f" << true;
    QTest::newRow("other port") << "http://127.0.0.1:8081/h5/print.html" << false;
    QTest::newRow("other host") << "http://localhost:8080/h5/print.html" << false;
    QTest::newRow("https") << "https://127.0.0.1:8080/h5/print.html" << false;
    QTest::newRow("user info trick") << "http://127.0.0.1:8080@evil.example/" << false;
    QTest::newRow("file") << "file:///h5/print.html" << false;
    QTest::newRow("default port") << "https://print.example/" << false;
}

void TestWebViewVModel::origins()
{
    QFETCH(QString, url);
    QFETCH(bool, answered);
    const QStringList origins{QStringLiteral("http://127.0.0.1:8080/h5/print.html")};
    QCOMPARE(WebViewVModel::isAllowedOrigin(QUrl(url), origins), answered);
    QVERIFY(WebViewVModel::isAllowedOrigin(QUrl(QStringLiteral("https://print.example:443/x")),
                                           {QStringLiteral("https://PRINT.example")}));
}

void TestWebViewVModel::title_data()
{
    QTest::addColumn<QString>("document");
    QTest::addColumn<QString>("shown");
    QTest::newRow("document title") << "授权协议"
                                    << "授权协议";
    QTest::newRow("an address") << "https://print.example/a"
                                << "开始";
    QTest::newRow("http address") << "http://x"
                                  << "开始";
    QTest::newRow("empty") << ""
                           << "开始";
    QTest::newRow("starts like one") << "https 指南"
                                     << "https 指南";
}

void TestWebViewVModel::title()
{
    QFETCH(QString, document);
    QFETCH(QString, shown);
    WebViewVModel model(QStringLiteral("开始"));
    model.onPageStarted(QUrl(QStringLiteral("https://a.example/")), document);
    QCOMPARE(model.title().value_or(QString()), shown);
}

void TestWebViewVModel::loadStates()
{
    WebViewVModel model(std::nullopt);
    QSignalSpy changed(&model, &WebViewVModel::changed);
    QCOMPARE(model.loadState(), LoadState::idle);
    QVERIFY(!model.pageStarted());
    const QUrl url(QStringLiteral("https://a.example/"));
    model.onPageStarted(url, {});
    QCOMPARE(model.loadState(), LoadState::loading);
    QVERIFY(model.pageStarted());
    model.onLoadError({-324, QStringLiteral("empty response"), WebErrorType::io, true});
    QCOMPARE(model.loadState(), LoadState::error);
    model.onPageFinished(url, {});
    QCOMPARE(model.loadState(), LoadState::error);  // the error stands until a new start
    QVERIFY(model.showsErrorView());
    model.onPageStarted(url, {});
    QVERIFY(!model.lastError());
    QVERIFY(!model.showsErrorView());
    model.onPageFinished(url, {});
    QCOMPARE(model.loadState(), LoadState::success);
    QVERIFY(changed.count() >= 5);
}

void TestWebViewVModel::errorView_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("shown");
    // Whatever failed, the page says so and offers a retry.
    QTest::newRow("no type") << int(WebErrorType::none) << -1 << true;
    QTest::newRow("io") << int(WebErrorType::io) << -324 << true;
    QTest::newRow("host lookup") << int(WebErrorType::hostLookup) << -105 << true;
    QTest::newRow("timeout") << int(WebErrorType::timeout) << -118 << true;
    QTest::newRow("connection refused") << int(WebErrorType::connect) << -102 << true;
    QTest::newRow("unknown") << int(WebErrorType::unknown) << -2 << true;
}

void TestWebViewVModel::errorView()
{
    QFETCH(int, type);
    QFETCH(int, code);
    QFETCH(bool, shown);
    WebViewVModel model(std::nullopt);
    model.onPageStarted(QUrl(QStringLiteral("https://a.example/")), {});
    model.onLoadError({code, QString(), WebErrorType(type), true});
    QCOMPARE(model.showsErrorView(), shown);
}

void TestWebViewVModel::stoppedLoads_data()
{
    QTest::addColumn<QString>("refused");
    QTest::addColumn<QString>("stopped");
    QTest::addColumn<StoppedLoad>("outcome");
    const QString page = QStringLiteral("https://shop.example/buy");
    const QString payApp = QStringLiteral("weixin://wap/pay?prepayid=wx1");
    QTest::newRow("navigation the page refused") << payApp << payApp << StoppedLoad::refused;
    // The engine reports a connection dropped after the answer began as a stop, not a failure.
    QTest::newRow("nothing refused") << QString() << page << StoppedLoad::lost;
    QTest::newRow("another address refused") << payApp << page << StoppedLoad::lost;
}

// A stop shows the error view unless the page itself refused that navigation.
void TestWebViewVModel::stoppedLoads()
{
    QFETCH(QString, refused);
    QFETCH(QString, stopped);
    QFETCH(StoppedLoad, outcome);
    const WebResourceError aborted{-3, QStringLiteral("net::ERR_ABORTED"), WebErrorType::unknown, true};
    WebViewVModel model(QStringLiteral("容量购买"));
    const QUrl shown(QStringLiteral("https://shop.example/"));
    model.onPageStarted(shown, {});
    model.onPageFinished(shown, {});
    model.onPageStarted(QUrl(stopped), {});
    if (!refused.isEmpty())
        model.onNavigationRefused(QUrl(refused));
    QSignalSpy changed(&model, &WebViewVModel::changed);
    QCOMPARE(model.onLoadStopped(QUrl(stopped), {}, aborted), outcome);
    QVERIFY(changed.count() >= 1);
    const bool lost = outcome == StoppedLoad::lost;
    QCOMPARE(model.showsErrorView(), lost);
    QCOMPARE(model.loadState(), lost ? LoadState::error : LoadState::success);
    QCOMPARE(model.lastError().has_value(), lost);
    // A refusal counts for its own stop only: the same address stopped again is lost.
    if (!lost)
        QCOMPARE(model.onLoadStopped(QUrl(stopped), {}, aborted), StoppedLoad::lost);
}

QTEST_GUILESS_MAIN(TestWebViewVModel)
#include "tst_web_view_vmodel.moc"
