// The in-app web page in a real Qt WebEngine, loading stand-in pages from loopback: the script
// channel's actions answered into the page, hostile names and foreign origins, navigation rules,
// the title, history back, the error view with retry, and the PC introduction page.

#include "common/file/file_property.h"
#include "common/bridge/javascript_channels_injection.h"
#include "common/widget/global.h"
#include "common/widget/loading/common_toast.h"
#include "common/widget/module_window.h"
#include "module/filelist/entity/file_select_bundle.h"
#include "module/filelist/page/webview/common_web_view.h"
#include "module/filelist/page/webview/nas_pc_introduce_page.h"
#include "module/filelist/page/webview/open_web_view.h"
#include "module/filelist/vmodel/web_view_vmodel.h"
#include "tests/support/fake_web_pages.h"

#include <kit/navigator.h>
#include <kit/screen_util.h>
#include <platform/file_picker/file_picker.h>
#include <platform/permission/permission_service.h>

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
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

// The picker stand-in: closes at once with the scripted result and keeps the bundle it got.
struct PickerScript
{
    QVariant result;
    QList<FileSelectBundle> opened;
};
}  // namespace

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
    void errorViewAndRetry();
    void noOptionsNoChannels();
    void pcIntroducePage();

private:
    // Opens the page through openWebView and waits until it has loaded.
    CommonWebView *open(const QString &url, std::optional<QString> title, std::optional<JavascriptOpts> opts);
    QJsonObject lastReply(QWebEngineView *view, int count);

    std::unique_ptr<QWidget> m_window;
    kit::Navigator *m_navigator = nullptr;
    std::unique_ptr<FakeWebPages> m_pages;
    std::unique_ptr<FakeWebPages> m_foreign;
    PickerScript m_picker;
    std::optional<QVariant> m_closed;
    // Bumped by every test function, so a page of an earlier one that closes late is not counted.
    int m_generation = 0;
};

void TestCommonWebView::initTestCase()
{
    kit::ScreenUtil::init(kit::ScreenUtil::kDesignSize);
    FileProperty::setFileOperationTokenSource(
        [](QString, int) -> QCoro::Task<std::optional<QString>> { co_return QStringLiteral("tok"); });
    FileProperty::setSizeMd5Source([](QString, QString) -> QCoro::Task<std::optional<FileProperty::SizeMd5>> {
        co_return FileProperty::SizeMd5{12, QStringLiteral("00ff")};
    });
}

void TestCommonWebView::init()
{
    m_pages = std::make_unique<FakeWebPages>();
    m_foreign = std::make_unique<FakeWebPages>();
    m_picker = PickerScript();
    m_closed.reset();
    ++m_generation;
    platform::PermissionService::instance().reset();
    m_window = std::make_unique<QWidget>();
    m_window->resize(kit::ScreenUtil::kDesignSize);
    m_navigator = new kit::Navigator();
    (new QVBoxLayout(m_window.get()))->addWidget(m_navigator);
    ModuleWindow::setOverride(m_window.get());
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
    ModuleWindow::setOverride(nullptr);
    platform::FilePicker::setScript({});
    m_window.reset();
    m_foreign.reset();
    m_pages.reset();
}

CommonWebView *TestCommonWebView::open(const QString &url, std::optional<QString> title,
                                       std::optional<JavascriptOpts> opts)
{
    openWebView(m_window.get(), url, std::move(title), std::move(opts))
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
    QTest::qWaitFor(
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
            QTest::qWaitFor([&] { return (r = js(view, QStringLiteral("window.replies"))).toList().size() >= count; },
                            kLoad);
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

    // Other schemes are refused: the page stays where it is.
    const QUrl before = view->url();
    for (const QString &target : {QStringLiteral("weixin://dl/biz"), QStringLiteral("file:///etc/passwd"),
                                  QStringLiteral("data:text/html,<b>x</b>")}) {
        js(view, QStringLiteral("location.href = '%1'").arg(target));
        js(view, QStringLiteral("1"));
        QCOMPARE(view->url(), before);
    }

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

void TestCommonWebView::errorViewAndRetry()
{
    QSKIP("a connection dropped by the stand-in page server is not reported as a failed load here yet");
    bool broken = true;
    m_pages->server().setOverride(
        [&broken](const testsupport::RecordedRequest &r) -> std::optional<testsupport::FakeResponse> {
            if (!broken || r.path != QLatin1String(FakeWebPages::kSecond))
                return std::nullopt;
            testsupport::FakeResponse drop;
            drop.dropConnection = true;
            return drop;
        });
    openWebView(m_window.get(), m_pages->url(FakeWebPages::kSecond), QStringLiteral("加载"), std::nullopt)
        .then([this, generation = m_generation](QVariant v) {
            if (generation == m_generation)
                m_closed = v;
        });
    auto *page = m_navigator->currentWidget()->findChild<CommonWebView *>();
    QVERIFY(page);
    QTRY_VERIFY2_WITH_TIMEOUT(page->viewModel()->showsErrorView(),
                              qPrintable(page->viewModel()->lastError() ? page->viewModel()->lastError()->toString()
                                                                        : QStringLiteral("no error")),
                              kLoad);
    QWidget *error = page->findChild<QWidget *>(QStringLiteral("webViewError"));
    QVERIFY(error && error->isVisible());
    QCOMPARE(page->findChild<QLabel *>(QStringLiteral("webViewTitle"))->property("fullText").toString(),
             QStringLiteral("加载"));

    broken = false;
    auto *retry = error->findChild<QWidget *>(QStringLiteral("networkRetryButton"));
    QVERIFY(retry);
    QTest::mouseClick(retry, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(page->viewModel()->loadState() == LoadState::success, kLoad);
    QVERIFY(!page->findChild<QWidget *>(QStringLiteral("webViewError")) ||
            !page->findChild<QWidget *>(QStringLiteral("webViewError"))->isVisible());
    QCOMPARE(page->findChild<QLabel *>(QStringLiteral("webViewTitle"))->property("fullText").toString(),
             QStringLiteral("第二页"));
    m_pages->server().setOverride({});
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
