// The in-app web page in a real Qt WebEngine, loading stand-in pages from loopback: the script
// channel's actions answered into the page, hostile names and foreign origins, navigation rules,
// the title, history back, the error view with retry, payment links handed to the host app, and
// the PC introduction page.

#include "../bridge/host_end_fixture.h"

#include <login/repository/login_state.h>
#include <http/file/file_property.h>
#include <jsbridge/javascript_channels_injection.h>
#include <core/logger/log.h>
#include <widget/global.h>
#include <widget/loading/common_toast.h>
#include <widget/loading/custom_loading.h>
#include <widget/module_window.h>
#include <protocol/entity/file_select_bundle.h>
#include <webview/common_web_view.h>
#include <webview/internal/nas_pc_introduce_page.h>
#include <webview/open_web_view.h>
#include <print/cloud_print_manager.h>
#include <print/internal/cloud_print_url_handler.h>
#include <vmodel/web_view_vmodel.h>
#include <bridge/nas_event_plugin.h>
#include "tests/support/phone_scope.h"
#include "tests/support/fake_web_pages.h"
#include "tests/support/ui_test_reset.h"

#include <engine/engine.h>
#include <kit/navigator.h>
#include <kit/screen_util.h>
#include <platform/file_picker/file_picker.h>
#include <platform/permission/permission_service.h>

#include <QDesktopServices>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMutex>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEngineHistory>
#include <QWebEngineScript>
#include <QWebEngineView>

using testsupport::FakeWebPages;

namespace {
constexpr int kLoad = 60000;  // a page load, generous for a loaded machine

// Runs a script in the page's main world and waits for its result.
QVariant js(QWebEngineView *view, const QString &script)
{
    bool done = false;
    QVariant result;
    view->page()->runJavaScript(script, QWebEngineScript::MainWorld, [&](const QVariant &v) {
        result = v;
        done = true;
    });
    if (!QTest::qWaitFor([&] { return done; }, kLoad))
        qWarning() << "script did not answer:" << script;
    return result;
}

// The log lines that contain a text (listeners run on the logger's thread).
class LogLines
{
public:
    explicit LogLines(QString needle) : m_needle(std::move(needle))
    {
        m_id = Log::shared().addRecordListener([this](const LogRecord &r) {
            if (!r.message.contains(m_needle))
                return;
            QMutexLocker lock(&m_mutex);
            m_lines << r.message;
        });
    }
    ~LogLines() { Log::shared().removeRecordListener(m_id); }
    QStringList lines() const
    {
        QMutexLocker lock(&m_mutex);
        return m_lines;
    }

private:
    QString m_needle;
    int m_id = 0;
    mutable QMutex m_mutex;
    QStringList m_lines;
};

// The picker stand-in: closes at once with the scripted result and keeps the bundle it got.
struct PickerScript
{
    QVariant result;
    QList<FileSelectBundle> opened;
};
}  // namespace

// Stands in for the desktop's handlers of other schemes: nothing may ever reach it.
class DesktopHandler : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl &url) { opened << url; }
};

class TestCommonWebView : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void actionsAnswerThePage();
    void hostileNameAndForeignOrigin();
    void navigationTitleAndBack();
    void errorViewAndRetry_data();
    void errorViewAndRetry();
    void payAppLinksGoToTheHost();
    void noOptionsNoChannels();
    void pcIntroducePage();

private:
    // Opens the page through openWebView and waits until it has loaded.
    CommonWebView *open(const QString &url, std::optional<QString> title, std::optional<JavascriptOpts> opts);
    QJsonObject lastReply(QWebEngineView *view, int count);

    engine::Engine m_engine;
    std::shared_ptr<HostEndFixture> m_host;
    std::unique_ptr<QWidget> m_window;
    std::optional<ModuleWindow::Scope> m_windowScope;
    // Each case scripts the phone inside its own scope.
    std::optional<nastest::PhoneScope> m_phone;
    kit::Navigator *m_navigator = nullptr;
    std::unique_ptr<FakeWebPages> m_pages;
    std::unique_ptr<FakeWebPages> m_foreign;
    PickerScript m_picker;
    // The user the print pages are opened for.
    std::unique_ptr<LoginState> m_user;
    std::optional<QVariant> m_closed;
    // Bumped by every test function, so a page of an earlier one that closes late is not counted.
    int m_generation = 0;
};

void TestCommonWebView::initTestCase()
{
    m_engine.setAppLibraryPath(QStringLiteral(EMPTY_APP_LIBRARY));
    QVERIFY2(m_engine.run(QStringLiteral("mainNas")), qPrintable(m_engine.errorString()));
    m_host = std::make_shared<HostEndFixture>(m_engine.messenger());
    NasEventPlugin::instance();  // the widgets' host from here on
    kit::ScreenUtil::init(kit::ScreenUtil::kDesignSize);
    FileProperty::setFileOperationTokenSource(
        [](QString, int, QPointer<LoginState>) -> QCoro::Task<std::optional<QString>> {
            co_return QStringLiteral("tok");
        });
    FileProperty::setSizeMd5Source(
        [](QString, QString, QPointer<LoginState>) -> QCoro::Task<std::optional<FileProperty::SizeMd5>> {
            co_return FileProperty::SizeMd5{12, QStringLiteral("00ff")};
        });
}

void TestCommonWebView::init()
{
    m_phone.emplace();
    m_pages = std::make_unique<FakeWebPages>();
    m_foreign = std::make_unique<FakeWebPages>();
    m_picker = PickerScript();
    m_user = std::make_unique<LoginState>();
    m_closed.reset();
    ++m_generation;
    m_window = std::make_unique<QWidget>();
    m_window->resize(kit::ScreenUtil::kDesignSize);
    m_navigator = new kit::Navigator();
    (new QVBoxLayout(m_window.get()))->addWidget(m_navigator);
    m_windowScope.emplace(m_window.get());
    kit::GetPage home{
        QStringLiteral("/home"), [](const kit::Route &) { return new QLabel(QStringLiteral("home")); }, {}, {}};
    kit::GetPage picker{QStringLiteral("/file/selector"),
                        [this](const kit::Route &route) {
                            m_picker.opened << route.arguments.value<FileSelectBundle>();
                            auto *page = new QLabel(QStringLiteral("picker"));
                            const QVariant result = m_picker.result;
                            QTimer::singleShot(0, page, [this, result] { m_navigator->pop(result); });
                            return page;
                        },
                        {},
                        {}};
    m_navigator->setRoutes({home, picker});
    Global::navigatorKey().attach(m_navigator);
    m_navigator->pushNamed(QStringLiteral("/home"));
    m_window->show();
}

void TestCommonWebView::cleanup()
{
    m_windowScope.reset();
    m_phone.reset();
    nastest::resetUiProcessState();
    platform::FilePicker::setScript({});
    m_window.reset();
    m_foreign.reset();
    m_pages.reset();
}

CommonWebView *TestCommonWebView::open(const QString &url, std::optional<QString> title,
                                       std::optional<JavascriptOpts> opts)
{
    auto running = openWebView(m_window.get(), url, std::move(title), std::move(opts))
                       .then([this, generation = m_generation](QVariant v) {
                           if (generation == m_generation)
                               m_closed = v;
                       });
    auto *page = m_navigator->currentWidget() ? m_navigator->currentWidget()->findChild<CommonWebView *>() : nullptr;
    if (!page)
        return nullptr;
    if (!QTest::qWaitFor([page] { return page->viewModel()->loadState() == LoadState::success; }, kLoad))
        return nullptr;
    return page;
}

QJsonObject TestCommonWebView::lastReply(QWebEngineView *view, int count)
{
    QVariant replies;
    (void)QTest::qWaitFor(
        [&] {
            replies = js(view, QStringLiteral("window.replies"));
            return replies.toList().size() >= count;
        },
        kLoad);
    const QVariantList list = replies.toList();
    if (list.size() < count)
        return {};
    return QJsonDocument::fromJson(list.at(count - 1).toString().toUtf8()).object();
}

void TestCommonWebView::actionsAnswerThePage()
{
    JavascriptOpts opts;
    opts.channels = QStringList{QStringLiteral("nasPrintChannel"), QStringLiteral("noSuchChannel")};
    opts.login = m_user.get();
    CommonWebView *page = open(m_pages->url(FakeWebPages::kBridgePage), QStringLiteral("云冲印"), opts);
    QVERIFY(page);
    QCOMPARE(int(page->injection()->channels().size()), 1);
    QWebEngineView *view = page->webView();

    QTemporaryDir dir;
    QImage image(30, 20, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QVERIFY(image.save(dir.filePath(QStringLiteral("a.jpeg")), "JPG"));
    QVERIFY(image.save(dir.filePath(QStringLiteral("b.png")), "PNG"));
    platform::FilePicker::setScript([&dir](const platform::FilePicker::Request &request) {
        return std::optional<QList<platform::PlatformFile>>(QList<platform::PlatformFile>{
            {dir.filePath(QStringLiteral("a.jpeg")), QStringLiteral("a.jpeg"), 1},
            {dir.filePath(QStringLiteral("b.png")), QStringLiteral("b.png"), 2},
            {dir.filePath(QStringLiteral("c.png")), QStringLiteral("c.png"),
             3}}.mid(0, request.type == platform::FilePicker::Type::image ? 3 : 0));
    });

    struct Case
    {
        const char *name;
        QString message;
        QByteArray reply;  // the exact JSON the page receives; empty: checked below
        std::function<void()> before;
    };
    NasFile photo;
    photo.name = QStringLiteral("海边.jpg");
    photo.path = QStringLiteral("/照片");
    photo.isFile = true;
    photo.size = 2048;
    const QList<Case> cases = {
        {"toast",
         R"({"method":"nativeToast","data":{"msg":"hi","gravity":"ToastGravity.TOP"},"callback":"onReply"})",
         R"({"code":200,"message":"Success","data":true})",
         {}},
        {"unknown method",
         R"({"method":"nope","callback":"onReply"})",
         R"({"code":404,"message":"UnImplement method","data":null})",
         {}},
        {"bad data",
         R"({"method":"nativeToast","data":{"msg":1},"callback":"onReply"})",
         R"({"code":400,"message":"Illegal args","data":null})",
         {}},
        {"picker cancelled", R"({"method":"openImageSelector","data":{"maxLimit":9},"callback":"onReply"})",
         R"({"code":404,"message":"User cancel","data":null})", [this] { m_picker.result = QVariant(); }},
        {"picker",
         R"({"method":"openImageSelector","callback":"onReply"})",
         {},
         [this, photo] { m_picker.result = QVariant::fromValue(QList<NasFile>{photo}); }},
        {"local, limit 2", R"({"method":"openLocalImageSelector","data":{"maxLimit":2},"callback":"onReply"})", {}, {}},
        {"local, refused", R"({"method":"openLocalImageSelector","callback":"onReply"})",
         R"({"code":200,"message":"Success","data":[]})",
         [] {
             platform::PermissionService::instance().setStatus(platform::Permission::photos,
                                                               platform::PermissionStatus::denied);
         }},
    };
    int count = 0;
    for (const Case &c : cases) {
        if (c.before)
            c.before();
        js(view, QStringLiteral("send(%1)")
                     .arg(QString::fromUtf8(QJsonDocument(QJsonObject{{"m", c.message}}).toJson(QJsonDocument::Compact))
                              .mid(5)
                              .chopped(1)));
        ++count;
        const QVariantList replies = [&] {
            QVariant r;
            (void)QTest::qWaitFor(
                [&] { return (r = js(view, QStringLiteral("window.replies"))).toList().size() >= count; }, kLoad);
            return r.toList();
        }();
        QVERIFY2(replies.size() == count, c.name);
        const QString text = replies.last().toString();
        if (!c.reply.isEmpty()) {
            QVERIFY2(text == QString::fromUtf8(c.reply), qPrintable(QString::fromLatin1(c.name) + ": " + text));
            continue;
        }
        const QJsonObject reply = QJsonDocument::fromJson(text.toUtf8()).object();
        QVERIFY2(reply.value("code").toInt() == 200, qPrintable(QString::fromLatin1(c.name) + ": " + text));
        const QJsonArray items = reply.value("data").toArray();
        if (QByteArray(c.name) == "picker") {
            QCOMPARE(items.size(), 1);
            QCOMPARE(items[0].toObject().value("name").toString(), QStringLiteral("海边.jpg"));
            QCOMPARE(items[0].toObject().value("path").toString(), QStringLiteral("/照片/海边.jpg"));
            const QString url = items[0].toObject().value("url").toString();
            QVERIFY2(url.contains(QStringLiteral("fileName=") +
                                  QString::fromUtf8(QUrl::toPercentEncoding(QStringLiteral("海边.jpg")))),
                     qPrintable(url));
            QCOMPARE(m_picker.opened.last().action, FileSelectAction::imageSelect);
            QCOMPARE(m_picker.opened.last().data.value<ImageSelectOpts>().maxLimit, -1);
            QCOMPARE(m_picker.opened.last().directory, QStringLiteral("/"));
        } else {
            QCOMPARE(items.size(), 2);
            QCOMPARE(items[0].toObject().value("name").toString(), QStringLiteral("a.jpeg"));
            QVERIFY(items[0].toObject().value("url").isNull());
            QVERIFY(
                items[0].toObject().value("base64").toString().startsWith(QStringLiteral("data:image/jpeg;base64,")));
            QVERIFY(
                items[1].toObject().value("base64").toString().startsWith(QStringLiteral("data:image/png;base64,")));
        }
    }
    QCOMPARE(CommonToast::lastMessage(), QStringLiteral("hi"));
    QCOMPARE(m_picker.opened.first().data.value<ImageSelectOpts>().maxLimit, 9);
}

void TestCommonWebView::hostileNameAndForeignOrigin()
{
    JavascriptOpts opts;
    opts.channels = QStringList{QStringLiteral("nasPrintChannel")};
    opts.login = m_user.get();
    CommonWebView *page = open(m_pages->url(FakeWebPages::kBridgePage), std::nullopt, opts);
    QVERIFY(page);
    QWebEngineView *view = page->webView();

    const QString hostile = QStringLiteral("x');alert(1);//.jpg");
    NasFile file;
    file.name = hostile;
    file.path = QStringLiteral("/");
    file.isFile = true;
    file.size = 1;
    m_picker.result = QVariant::fromValue(QList<NasFile>{file});
    js(view, QStringLiteral("send({method:'openImageSelector',callback:'onReply'})"));
    const QJsonObject reply = lastReply(view, 1);
    QCOMPARE(reply.value("data").toArray().at(0).toObject().value("name").toString(), hostile);
    QCOMPARE(js(view, QStringLiteral("window.injected")).toBool(), false);
    // An odd callback name gets nothing, and nothing runs.
    js(view, QStringLiteral("send({method:'nativeToast',data:{msg:'x'},callback:\"onReply');alert(1);//\"})"));
    js(view, QStringLiteral("send({method:'nope',callback:'onReply'})"));
    QCOMPARE(lastReply(view, 2).value("code").toInt(), 404);
    QCOMPARE(js(view, QStringLiteral("window.replies.length")).toInt(), 2);
    QCOMPARE(js(view, QStringLiteral("window.injected")).toBool(), false);

    // Sent elsewhere through a redirect: the same page of another origin posts and gets nothing.
    QSignalSpy refused(page, &CommonWebView::channelMessageRefused);
    const QString foreign = m_foreign->url(FakeWebPages::kBridgePage);
    js(view, QStringLiteral("location.href = '%1?to=' + encodeURIComponent('%2')")
                 .arg(m_pages->url(FakeWebPages::kRedirect), foreign));
    QTRY_COMPARE_WITH_TIMEOUT(view->url().toString(), foreign, kLoad);
    QTRY_VERIFY_WITH_TIMEOUT(page->viewModel()->loadState() == LoadState::success, kLoad);
    const int toasts = m_picker.opened.size();
    js(view, QStringLiteral("send({method:'openImageSelector',callback:'onReply'})"));
    QTRY_COMPARE_WITH_TIMEOUT(refused.count(), 1, kLoad);
    js(view, QStringLiteral("send({method:'nope',callback:'onReply'})"));
    QTRY_COMPARE_WITH_TIMEOUT(refused.count(), 2, kLoad);
    QCOMPARE(js(view, QStringLiteral("window.replies.length")).toInt(), 0);
    QCOMPARE(m_picker.opened.size(), toasts);
}

void TestCommonWebView::navigationTitleAndBack()
{
    CommonWebView *page = open(m_pages->url(FakeWebPages::kLicense), QStringLiteral("授权协议"), std::nullopt);
    QVERIFY(page);
    QWebEngineView *view = page->webView();
    auto *title = page->findChild<QLabel *>(QStringLiteral("webViewTitle"));
    QCOMPARE(title->property("fullText").toString(), QStringLiteral("Vantorix授权协议"));
    QVERIFY(!page->findChild<QWidget *>(QStringLiteral("webViewCover"))->isVisible());
    // The back arrow stands at the left of its area, as on the module's other pages.
    QCOMPARE(page->findChild<QWidget *>(QStringLiteral("webViewBackArrow"))->mapTo(page, QPoint()).x(), 17_w);

    // Other schemes are refused: the page stays where it is, and the stop the engine reports for
    // a refused navigation is no failure.
    LogLines finished(QStringLiteral("onPageFinish url: "));
    const QUrl before = view->url();
    for (const QString &target : {QStringLiteral("weixin://dl/biz"), QStringLiteral("file:///etc/passwd"),
                                  QStringLiteral("data:text/html,<b>x</b>")}) {
        js(view, QStringLiteral("location.href = '%1'").arg(target));
        js(view, QStringLiteral("1"));
        QCOMPARE(view->url(), before);
    }
    QTRY_VERIFY_WITH_TIMEOUT(finished.lines().join('\n').contains(QStringLiteral("weixin://dl/biz")), kLoad);
    QVERIFY(!page->viewModel()->showsErrorView());
    QCOMPARE(page->viewModel()->loadState(), LoadState::success);

    // A title that is an address leaves the bar as it was.
    js(view, QStringLiteral("location.href = '%1'").arg(m_pages->url(FakeWebPages::kTitledByUrl)));
    QTRY_VERIFY_WITH_TIMEOUT(view->url().path() == QLatin1String(FakeWebPages::kTitledByUrl) &&
                                 page->viewModel()->loadState() == LoadState::success,
                             kLoad);
    QCOMPARE(title->property("fullText").toString(), QStringLiteral("Vantorix授权协议"));

    // Back steps through the history first, then closes the page with true. The history reaches
    // this process a little after the address does, so each step waits for it.
    QTRY_VERIFY_WITH_TIMEOUT(view->history()->canGoBack(), kLoad);
    page->goBack();
    QTRY_VERIFY_WITH_TIMEOUT(view->url().path() == QLatin1String(FakeWebPages::kLicense), kLoad);
    QVERIFY(!m_closed);
    QTRY_VERIFY_WITH_TIMEOUT(page->viewModel()->loadState() == LoadState::success, kLoad);
    QTRY_VERIFY_WITH_TIMEOUT(!view->history()->canGoBack(), kLoad);
    page->goBack();
    QTRY_VERIFY_WITH_TIMEOUT(m_closed.has_value(), kLoad);
    QCOMPARE(*m_closed, QVariant(true));
}

enum class PageFault { refused, cutMidRequest, dropped };
Q_DECLARE_METATYPE(PageFault)

void TestCommonWebView::errorViewAndRetry_data()
{
    QTest::addColumn<PageFault>("fault");
    QTest::newRow("connection refused") << PageFault::refused;
    QTest::newRow("server gone mid-request") << PageFault::cutMidRequest;
    // Headers come, then the connection closes: the engine calls it a stopped load, not a failed one.
    QTest::newRow("connection dropped") << PageFault::dropped;
}

void TestCommonWebView::errorViewAndRetry()
{
    QFETCH(PageFault, fault);
    testsupport::FakeHttpServer &server = m_pages->server();
    auto held = std::make_shared<testsupport::AnswerGate>();
    if (fault == PageFault::refused)
        server.stop();
    else if (fault == PageFault::cutMidRequest)
        server.holdAnswers(QString::fromLatin1(FakeWebPages::kSecond), held);
    const char *path = fault == PageFault::dropped ? FakeWebPages::kDrop : FakeWebPages::kSecond;
    auto running = openWebView(m_window.get(), m_pages->url(path), QStringLiteral("加载"), std::nullopt)
                       .then([this, generation = m_generation](QVariant v) {
                           if (generation == m_generation)
                               m_closed = v;
                       });
    auto *page = m_navigator->currentWidget()->findChild<CommonWebView *>();
    QVERIFY(page);
    if (fault == PageFault::cutMidRequest) {
        // The server goes away while the page waits for its answer.
        QVERIFY(server.waitForRequests(1, QString::fromLatin1(FakeWebPages::kSecond), kLoad));
        server.stop();
    }
    QTRY_VERIFY2_WITH_TIMEOUT(page->viewModel()->showsErrorView(),
                              qPrintable(page->viewModel()->lastError() ? page->viewModel()->lastError()->toString()
                                                                        : QStringLiteral("no error")),
                              kLoad);
    QWidget *error = page->findChild<QWidget *>(QStringLiteral("webViewError"));
    QVERIFY(error && error->isVisible());
    auto *message = error->findChild<QLabel *>(QStringLiteral("networkTitle"));
    QVERIFY(message && message->isVisible());
    QCOMPARE(message->text(), QStringLiteral("您的网络走丢了~"));
    QVERIFY(!CustomLoading::isShow());
    QCOMPARE(page->findChild<QLabel *>(QStringLiteral("webViewTitle"))->property("fullText").toString(),
             QStringLiteral("加载"));

    // Back on its feet, the same page loads through retry.
    if (fault == PageFault::dropped)
        m_pages->setDropping(false);
    else
        QVERIFY(server.restart());
    auto *retry = error->findChild<QWidget *>(QStringLiteral("networkRetryButton"));
    QVERIFY(retry && retry->isVisible());
    QTest::mouseClick(retry, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(page->viewModel()->loadState() == LoadState::success, kLoad);
    QVERIFY(!page->findChild<QWidget *>(QStringLiteral("webViewError")) ||
            !page->findChild<QWidget *>(QStringLiteral("webViewError"))->isVisible());
    QCOMPARE(page->findChild<QLabel *>(QStringLiteral("webViewTitle"))->property("fullText").toString(),
             fault == PageFault::dropped ? QStringLiteral("网页已恢复") : QStringLiteral("第二页"));
}

void TestCommonWebView::payAppLinksGoToTheHost()
{
    // The host opens WeChat; Alipay is not installed.
    m_host->calls.clear();
    m_host->answer = [](const HostEndFixture::Call &call) {
        const bool weChat = call.arguments.toMap().value(QStringLiteral("url")).toString().startsWith("weixin://");
        return engine::MethodResult::success(QVariantMap{{QStringLiteral("code"), weChat ? 200 : 4000}});
    };
    DesktopHandler desktop;
    const QStringList schemes{QStringLiteral("weixin"), QStringLiteral("alipays"), QStringLiteral("alipayqr"),
                              QStringLiteral("foo"), QStringLiteral("mailto")};
    for (const QString &scheme : schemes) QDesktopServices::setUrlHandler(scheme, &desktop, "open");
    const auto unset = qScopeGuard([&] {
        for (const QString &scheme : schemes) QDesktopServices::unsetUrlHandler(scheme);
        m_host->answer = nullptr;
    });
    LogLines refusals(QStringLiteral("navigation refused"));

    auto running = openWebView(m_window.get(), m_pages->url(FakeWebPages::kSecond), QStringLiteral("云冲印"),
                               std::nullopt, &CloudPrintManager::handleNavigation)
                       .then([](QVariant) {});
    auto *page = m_navigator->currentWidget()->findChild<CommonWebView *>();
    QVERIFY(page);
    QTRY_VERIFY_WITH_TIMEOUT(page->viewModel()->loadState() == LoadState::success, kLoad);
    QWebEngineView *view = page->webView();
    const QUrl before = view->url();

    // Payment addresses, as a payment page sends the user on by script, go to the host (Alipay's
    // rewritten to come back to the host app).
    const QStringList payLinks{QStringLiteral("weixin://wap/pay?prepayid=wx1&package=2"),
                               QStringLiteral("alipays://platformapi/startapp?appId=20000067&url=a%3Fb"),
                               QStringLiteral("alipayqr://platformapi/startapp?saId=10000007")};
    LogLines finished(QStringLiteral("onPageFinish url: "));
    for (const QString &link : payLinks) js(view, QStringLiteral("location.href = '%1'").arg(link));
    QTRY_COMPARE_WITH_TIMEOUT(m_host->calls.size(), payLinks.size(), kLoad);
    // Handed to the host, they stop in the engine without failing the page.
    QTRY_VERIFY_WITH_TIMEOUT(finished.lines().join('\n').contains(QStringLiteral("alipayqr://")), kLoad);
    QVERIFY(!page->viewModel()->showsErrorView());
    for (int i = 0; i < payLinks.size(); ++i) {
        QCOMPARE(m_host->calls.at(i).method, QStringLiteral("open_schema_app"));
        const QString &link = payLinks.at(i);
        const QString handed =
            CloudPrintUrlHandler::isAlipayUrl(link) ? CloudPrintUrlHandler::handleAlipaySchemaUrl(link) : link;
        QCOMPARE(m_host->calls.at(i).arguments.toMap(), (QVariantMap{{QStringLiteral("url"), handed}}));
    }
    // The host could not open Alipay: an alert names the missing app.
    const QString noAlipay = QStringLiteral("该手机没有安装支付宝客户端，请安装后重新完成支付，或换用微信进行支付");
    const auto alerts = [this, &noAlipay] {
        int n = 0;
        for (QLabel *label : m_window->findChildren<QLabel *>()) n += label->text() == noAlipay && label->isVisible();
        return n;
    };
    QTRY_COMPARE_WITH_TIMEOUT(alerts(), 2, kLoad);

    // Every other scheme is refused and logged; nothing reaches the host or the desktop.
    for (const QString &link : {QStringLiteral("foo://bar/baz"), QStringLiteral("mailto:someone@example.com")}) {
        js(view, QStringLiteral("location.href = '%1'").arg(link));
        const QString scheme = QUrl(link).scheme();
        QTRY_VERIFY2_WITH_TIMEOUT(refusals.lines().join('\n').contains(scheme), qPrintable(link), kLoad);
    }
    QCOMPARE(m_host->calls.size(), payLinks.size());
    QCOMPARE(view->url(), before);

    // A page opened without the hook refuses payment addresses like any other scheme.
    CommonWebView *plain = open(m_pages->url(FakeWebPages::kLicense), std::nullopt, std::nullopt);
    QVERIFY(plain);
    const int refusedBefore = int(refusals.lines().size());
    js(plain->webView(), QStringLiteral("location.href = '%1'").arg(payLinks.first()));
    QTRY_COMPARE_WITH_TIMEOUT(int(refusals.lines().size()), refusedBefore + 1, kLoad);
    QCOMPARE(m_host->calls.size(), payLinks.size());
    QVERIFY(desktop.opened.isEmpty());
}

void TestCommonWebView::noOptionsNoChannels()
{
    CommonWebView *page = open(m_pages->url(FakeWebPages::kBridgePage), std::nullopt, std::nullopt);
    QVERIFY(page);
    QCOMPARE(js(page->webView(), QStringLiteral("1 + 1")).toInt(), 2);
    QCOMPARE(js(page->webView(), QStringLiteral("typeof nasPrintChannel")).toString(), QStringLiteral("undefined"));
    QVERIFY(!page->injection());
}

void TestCommonWebView::pcIntroducePage()
{
    qputenv("NAS_PC_INTRODUCE_URL", (m_pages->url(FakeWebPages::kQuickUse) + QStringLiteral("#/quickUse")).toUtf8());
    openPcIntroducePage();
    auto *page = m_navigator->findChild<NasPCIntroducePage *>();
    QVERIFY(page);
    QCOMPARE(page->findChild<QLabel *>(QStringLiteral("pcIntroduceTitle"))->text(), QStringLiteral("Vantorix极速使用"));
    QTRY_COMPARE_WITH_TIMEOUT(page->webView()->title(), QStringLiteral("极速使用"), kLoad);
    QCOMPARE(page->webView()->url().fragment(), QStringLiteral("/quickUse"));
    QTest::mouseClick(page->findChild<QWidget *>(QStringLiteral("pcIntroduceBack")), Qt::LeftButton);
    QTRY_COMPARE(m_navigator->depth(), 1);
    qunsetenv("NAS_PC_INTRODUCE_URL");
}

QTEST_MAIN(TestCommonWebView)
#include "tst_common_web_view.moc"
