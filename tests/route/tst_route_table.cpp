// The route table: gates, redirects and argument forms over the route names.

#include "route_fixture.h"

#include "tests/support/event_barrier.h"
#include "tests/support/fake_demo_operator.h"
#include "tests/support/fake_operator.h"
#include "tests/support/test_session.h"

#include <auth/page/account_manage_widget.h>
#include <core/utils/method_timer.h>
#include <filelist/internal/page/file_list_page.h>
#include <filelist/internal/page/public_space/public_space_child_page.h>
#include <find/file_find_page.h>
#include <find_data/file_find_controller.h>
#include <home/page/ai_account_authorize_page.h>
#include <vmodel/file_list_vmodel.h>
#include <wechat/page/wechat_backup_page.h>

#include <platform/app_paths.h>
#include <platform/connectivity.h>

#include <QJsonDocument>
#include <QTemporaryDir>
#include <QUrl>

namespace {
// The demo's signed-in state: its operator's services over a seeded folder, the module signed in to
// them with the user's session made, as the demo host leaves it once signed in.
struct SignedInDemo
{
    // The two folders come first because members are destroyed in reverse order: the operator and
    // the session that use them are gone before the folders are deleted. The operator also needs
    // the path of nas when it is built.
    QTemporaryDir nas;
    QTemporaryDir docs;
    testsupport::FakeDemoOperator demo{nas.path()};
    nastest::TestSession session;

    // The order counts: storage root, sign-in and network are in place before session.get() makes
    // the session.
    SignedInDemo()
    {
        platform::AppPaths::setRoot(docs.path());
        nastest::signInTo(demo.op());
        // A scripted network keeps the pages from depending on the connection of the machine that
        // runs the test.
        platform::Connectivity::instance().setScripted(platform::NetworkType::wifi);
        session.get();
    }

    // The body runs before the members are destroyed, so the session ends and its queued events
    // are handled while the operator and both folders still exist. The root is cleared last, just
    // before docs is deleted.
    ~SignedInDemo()
    {
        session.end();
        testsupport::settleEvents();
        platform::AppPaths::setRoot({});
    }
};
}  // namespace

// Pushes routes by name and checks what ends up on top. The tests lean on two rules of the
// navigator: pushNamed returns 0 when nothing opens, and a refused push leaves the depth as it
// was. The account that the gates judge is set through RouteFixture::setAccount before the push.
class TestRouteTable : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void gates_data();
    void gates();
    void arguments_data();
    void arguments();
    void accountPages_data();
    void accountPages();
    void subAccountListLeadsTo404();
    void fileFindWithoutDirectoryStepsBack();
    void fileListStartsTheRenderTimer();
    void everyRouteOpens();
    void unknownRouteFails();
    void webPageArgumentOpensOnlyHttp_data();
    void webPageArgumentOpensOnlyHttp();

private:
    // A value the top page was built with; the folder page answers from itself.
    QVariant pageValue(const QString &key) const
    {
        // The folder page is the navigator's current widget itself, while the shared-space and
        // search pages are looked up among its descendants.
        if (auto *page = qobject_cast<FileListPage *>(m_f->navigator->currentWidget())) {
            if (key == QLatin1String("title"))
                return page->title();
            if (key == QLatin1String("initRootPath"))
                return page->vmodel()->rootPath();
            // An unknown key gives an invalid QVariant, so asking for a value the page does not
            // offer fails the comparison in arguments().
            return {};
        }
        QWidget *current = m_f->navigator->currentWidget();
        if (auto *shared = current ? current->findChild<PublicSpaceChildPage *>() : nullptr)
            return key == QLatin1String("initRootPath") ? QVariant(shared->baseVModel()->rootPath()) : QVariant();
        if (auto *page = current ? current->findChild<FileFindPage *>() : nullptr)
            return key == QLatin1String("directory") ? QVariant(page->controller()->directory()) : QVariant();
        return m_f->top() ? m_f->top()->values().value(key) : QVariant();
    }

    // Rebuilt for each test and each data row, so neither pages nor depth carry over.
    std::unique_ptr<RouteFixture> m_f;
};

void TestRouteTable::init()
{
    m_f = std::make_unique<RouteFixture>();
    // gates() expects this very text when a route must be refused or opened without a toast.
    CommonToast::show(QStringLiteral("<none>"));
}

void TestRouteTable::cleanup()
{
    m_f.reset();
}

void TestRouteTable::gates_data()
{
    QTest::addColumn<QString>("route");
    QTest::addColumn<QStringList>("features");
    QTest::addColumn<QString>("area");
    QTest::addColumn<bool>("sub");
    QTest::addColumn<QString>("opened");  // the route that opens, empty for none
    QTest::addColumn<QString>("toast");   // empty for none
    QTest::addColumn<QString>("rootPath");

    // The two texts differ in one character, 开放 against 开启, and the rows pin down which route uses
    // which: aiShade, myPicture, sharedSpace and review the first, wechatBackup and smartAlbum the
    // second.
    const QString open = QStringLiteral("暂未开放此功能"), on = QStringLiteral("暂未开启此功能");
    // Of the two areas, "500000" is the one in which some gates refuse even though the feature is
    // on.
    const QString cq = QStringLiteral("500000"), sh = QStringLiteral("310000");
    // Returns the reference from newRow so that the values can be streamed straight into the row.
    auto row = [](const char *name) -> QTestData & { return QTest::newRow(name); };
    row("aiShade off") << "/aiShade" << QStringList{} << sh << false << "" << open << "";
    row("aiShade on") << "/aiShade" << QStringList{"ai_shade"} << sh << false << "/aiShade"
                      << ""
                      << "";
    row("myPicture off") << "/myPicture" << QStringList{} << sh << false << "" << open << "";
    row("myPicture on") << "/myPicture" << QStringList{"my_picture"} << sh << false << "/myPicture"
                        << ""
                        << "";
    // A missing feature is refused without a toast here, and likewise for review, wechatBackup and
    // smartAlbum; aiShade and myPicture do show one. The toast of these four comes from the area
    // check.
    row("sharedSpace off") << "/sharedSpace" << QStringList{} << sh << false << ""
                           << ""
                           << "";
    row("sharedSpace in 500000") << "/sharedSpace" << QStringList{"share_space"} << cq << false << "" << open << "";
    row("sharedSpace on") << "/sharedSpace" << QStringList{"share_space"} << sh << false << "/sharedSpace"
                          << ""
                          << "/homeshare";
    row("review off") << "/review" << QStringList{} << sh << false << ""
                      << ""
                      << "";
    row("review in 500000") << "/review" << QStringList{"cloud_review"} << cq << false << "" << open << "";
    // The gate redirects, so the route on top is "/filelist" with its own root folder, not
    // "/review".
    row("review on") << "/review" << QStringList{"cloud_review"} << sh << false << "/filelist"
                     << ""
                     << "/Halvo";
    row("wechatBackup off") << "/wechatBackup" << QStringList{} << sh << false << ""
                            << ""
                            << "";
    row("wechatBackup in 500000") << "/wechatBackup" << QStringList{"wechat_backup"} << cq << false << "" << on << "";
    row("wechatBackup on") << "/wechatBackup" << QStringList{"wechat_backup"} << sh << false << "/wechatBackup"
                           << ""
                           << "";
    row("smartAlbum off") << "/smartAlbum" << QStringList{} << sh << false << ""
                          << ""
                          << "";
    row("smartAlbum in 500000") << "/smartAlbum" << QStringList{"smart_album"} << cq << false << "" << on << "";
    row("smartAlbum on") << "/smartAlbum" << QStringList{"smart_album"} << sh << false << "/filelist"
                         << ""
                         << "/智能相册";
    // Both the area and the account speak against opening. No toast is expected, though the same
    // area shows one for a main account, so the account check has to win over the area's toast.
    row("smartAlbum sub-account") << "/smartAlbum" << QStringList{"smart_album"} << cq << true << ""
                                  << ""
                                  << "";
    row("account/create main") << "/account/create" << QStringList{} << sh << false << "/account/create"
                               << ""
                               << "";
    row("account/create sub") << "/account/create" << QStringList{} << sh << true << ""
                              << ""
                              << "";
    row("account/subList main") << "/account/subList" << QStringList{} << sh << false << "/account/subList"
                                << ""
                                << "";
    row("account/subList sub") << "/account/subList" << QStringList{} << cq << true << ""
                               << ""
                               << "";
    // Unlike create and subList, the manage page stays open to sub-accounts.
    row("account/manage sub") << "/account/manage" << QStringList{} << sh << true << "/account/manage"
                              << ""
                              << "";
    // Combines what makes other routes refuse (no features, area "500000", a sub-account) to show
    // that none of it touches an ungated route.
    row("settings ungated") << "/settings" << QStringList{} << cq << true << "/settings"
                            << ""
                            << "";
}

void TestRouteTable::gates()
{
    QFETCH(QString, route);
    QFETCH(QStringList, features);
    QFETCH(QString, area);
    QFETCH(bool, sub);
    QFETCH(QString, opened);
    QFETCH(QString, toast);
    QFETCH(QString, rootPath);

    // Set after the fixture's constructor, which installs an account of its own, and before the
    // push, when the gates read it.
    RouteFixture::setAccount(features, area, sub);
    const int depth = m_f->navigator->depth();
    const int id = m_f->navigator->pushNamed(route);
    // One comparison covers both directions: a row with a page needs a non-zero id, a row without
    // one needs 0.
    QCOMPARE(id != 0, !opened.isEmpty());
    QCOMPARE(CommonToast::lastMessage(), toast.isEmpty() ? QStringLiteral("<none>") : toast);
    if (opened.isEmpty()) {
        // A refusal must leave nothing on the stack, not even an empty page.
        QCOMPARE(m_f->navigator->depth(), depth);
        return;
    }
    // After a redirect this is the name of the target: pushing "/smartAlbum" leaves "/filelist" on
    // top.
    QCOMPARE(m_f->navigator->currentRoute().name, opened);
    if (!rootPath.isEmpty()) {
        QCOMPARE(pageValue("initRootPath").toString(), rootPath);
        // The redirects to the folder page set only its root, so the title stays the default that
        // a "/filelist" push without arguments also gets.
        if (opened == QLatin1String("/filelist"))
            QCOMPARE(pageValue("title").toString(), QStringLiteral("Vantorix"));
    }
    if (route == QLatin1String("/wechatBackup")) {
        // The page is the mini-program launcher everywhere but in the area "500000".
        auto *page = m_f->navigator->currentWidget()->findChild<WechatBackupPage *>();
        QVERIFY(page);
        QCOMPARE(page->useMiniProgram(), area != QLatin1String("500000"));
    }
}

void TestRouteTable::arguments_data()
{
    QTest::addColumn<QString>("route");
    QTest::addColumn<QVariant>("arguments");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("expected");

    const QVariantMap map{{"title", "照片"}, {"initRootPath", "/相册备份"}};
    // The same map as text: a route must give the same result for a map and for its JSON form.
    const QString json = QString::fromUtf8(QJsonDocument::fromVariant(map).toJson());
    QTest::newRow("filelist map") << "/filelist" << QVariant(map) << "initRootPath" << QVariant("/相册备份");
    QTest::newRow("filelist map title") << "/filelist" << QVariant(map) << "title" << QVariant("照片");
    QTest::newRow("filelist json") << "/filelist" << QVariant(json) << "initRootPath" << QVariant("/相册备份");
    QTest::newRow("filelist none") << "/filelist" << QVariant() << "initRootPath" << QVariant("/");
    QTest::newRow("filelist none title") << "/filelist" << QVariant() << "title" << QVariant("Vantorix");
    // Text that is not JSON counts as no arguments: the page still opens, at the default root "/".
    QTest::newRow("filelist garbage") << "/filelist" << QVariant(QStringLiteral("{not json")) << "initRootPath"
                                      << QVariant("/");
    // A list is neither a map nor text, and it too falls back to the default root.
    QTest::newRow("filelist list") << "/filelist" << QVariant(QVariantList{1}) << "initRootPath" << QVariant("/");
    QTest::newRow("sharedSpace json") << "/sharedSpace"
                                      << QVariant(QStringLiteral("{\"initRootPath\":\"/homeshare/a\"}"))
                                      << "initRootPath" << QVariant("/homeshare/a");
    // The shared space has a default root of its own, "/homeshare" in place of "/".
    QTest::newRow("sharedSpace none") << "/sharedSpace" << QVariant() << "initRootPath" << QVariant("/homeshare");
    QTest::newRow("file/find") << "/file/find" << QVariant(QVariantMap{{"directory", "/docs"}}) << "directory"
                               << QVariant("/docs");
}

void TestRouteTable::arguments()
{
    QFETCH(QString, route);
    QFETCH(QVariant, arguments);
    QFETCH(QString, key);
    QFETCH(QVariant, expected);
    // The sharedSpace rows need this feature to get past their gate; the other routes here do not
    // depend on it.
    RouteFixture::setAccount({QStringLiteral("share_space")}, QStringLiteral("310000"), false);
    QVERIFY(m_f->navigator->pushNamed(route, arguments) != 0);
    const QVariant value = pageValue(key);
    // Validity is compared first because toString() gives "" for an invalid value as well, which
    // would make a missing value look like an empty one.
    QCOMPARE(value.isValid(), expected.isValid());
    if (expected.isValid())
        QCOMPARE(value.toString(), expected.toString());
}

void TestRouteTable::accountPages_data()
{
    QTest::addColumn<QString>("route");
    QTest::addColumn<QString>("page");
    QTest::addColumn<QVariant>("tag");  // of the account page; invalid for none
    QTest::newRow("create") << "/account/create"
                            << "SubAccountCreateWidget" << QVariant();
    QTest::newRow("subList") << "/account/subList"
                             << "SubAccountListWidget" << QVariant();
    // The tag is taken from the query of the route's name and percent-decoded: sub%2F1 arrives as
    // "sub/1".
    QTest::newRow("manage tag") << "/account/manage?tag=sub%2F1"
                                << "AccountManageWidget" << QVariant("sub/1");
    // "?tag=" gives a tag that is present but empty, while the next row, without a query, gives
    // none. The page has to keep the two apart.
    QTest::newRow("manage empty tag") << "/account/manage?tag="
                                      << "AccountManageWidget" << QVariant("");
    QTest::newRow("manage no tag") << "/account/manage"
                                   << "AccountManageWidget" << QVariant();
}

void TestRouteTable::accountPages()
{
    QFETCH(QString, route);
    QFETCH(QString, page);
    QFETCH(QVariant, tag);
    QVERIFY(m_f->navigator->pushNamed(route) != 0);
    QWidget *shown = m_f->navigator->currentWidget();
    QVERIFY(shown);
    QCOMPARE(QString::fromLatin1(shown->metaObject()->className()), page);
    // The cast is null for the create and list pages, which have no tag to check.
    if (auto *manage = qobject_cast<AccountManageWidget *>(shown)) {
        QCOMPARE(manage->tag().has_value(), tag.isValid());
        if (tag.isValid())
            QCOMPARE(*manage->tag(), tag.toString());
    }
}

// Looks at the gate from both sides: first which route its middlewares redirect to, then what a
// push does as a result.
void TestRouteTable::subAccountListLeadsTo404()
{
    // Kept in a local variable because entry is an iterator into this list.
    const auto routes = m_f->navigator->routes();
    const auto entry = std::find_if(routes.begin(), routes.end(),
                                    [](const kit::GetPage &p) { return p.name == QLatin1String("/account/subList"); });
    QVERIFY(entry != routes.end());
    // Asks the middlewares in their order and returns the first redirect's target, or an empty
    // string if all let the route through. They are asked anew on each call, so the lambda can be
    // used again after the account changes.
    const auto redirectOf = [&entry]() -> QString {
        for (const auto &middleware : entry->middlewares) {
            if (const auto to = middleware->redirect(entry->name))
                return to->name;
        }
        return {};
    };
    RouteFixture::setAccount({QStringLiteral("account_manage")}, QStringLiteral("310000"), true);
    QCOMPARE(redirectOf(), QStringLiteral("/404"));
    const int depth = m_f->navigator->depth();
    // The table has no page named "/404", so the redirect ends in a failed push: 0, with the depth
    // unchanged.
    QCOMPARE(m_f->navigator->pushNamed(QStringLiteral("/account/subList")), 0);
    QCOMPARE(m_f->navigator->depth(), depth);
    RouteFixture::setAccount({QStringLiteral("account_manage")}, QStringLiteral("310000"), false);
    QCOMPARE(redirectOf(), QString());
}

// Tries no arguments, a map without "directory", and JSON text that does hold one. The last also
// steps back: unlike "/filelist", this route takes its directory from a map only.
void TestRouteTable::fileFindWithoutDirectoryStepsBack()
{
    const int depth = m_f->navigator->depth();
    for (const QVariant &arguments :
         {QVariant(), QVariant(QVariantMap{{"other", 1}}), QVariant(QStringLiteral("{\"directory\":\"/a\"}"))}) {
        // The push itself succeeds. The empty page goes away later through the event loop, hence
        // the waiting check on the depth, which also puts the stack back for the next round.
        QVERIFY(m_f->navigator->pushNamed(QStringLiteral("/file/find"), arguments) != 0);
        QVERIFY(!m_f->top());  // an empty page, not the search page
        QTRY_COMPARE(m_f->navigator->depth(), depth);
    }
}

void TestRouteTable::fileListStartsTheRenderTimer()
{
    // Told apart from earlier records by a marker started just before.
    MethodTimer::startTimer(QStringLiteral("fileRender"), QStringLiteral("marker"));
    m_f->navigator->pushNamed(QStringLiteral("/filelist"));
    m_f->navigator->pushNamed(QStringLiteral("/filelist"), QVariantMap{{"initRootPath", "/a"}});
    const auto records = MethodTimer::records(QStringLiteral("fileRender"));
    // Guards the indexes below, which reach three records back from the end.
    QVERIFY(records.size() >= 3);
    // With the marker third from last, the two pushes have added exactly one record each. Counting
    // from the end keeps records of earlier tests out of it.
    QCOMPARE(records.at(records.size() - 3).label, QStringLiteral("marker"));
    QCOMPARE(records.at(records.size() - 2).label, QStringLiteral("文件列表页首次渲染"));
    QCOMPARE(records.last().label, QStringLiteral("文件列表页首次渲染"));
}

void TestRouteTable::everyRouteOpens()
{
    // A local object, so it is torn down when the test returns, while the opened pages stay on the
    // stack until cleanup destroys the fixture.
    SignedInDemo demo;
    // A main account with these features, outside area "500000", gets past every gate in the
    // table.
    RouteFixture::setAccount({"share_space", "my_picture", "ai_shade", "wechat_backup", "cloud_review", "smart_album"},
                             QStringLiteral("310000"), false);
    // Passed to nearly all routes, though only some read it. "/file/find" needs it, or its page
    // would step back at once.
    const QVariantMap folder{{"directory", "/"}};
    // Each route of the table and the page it shows (by the page's object name): the two whose
    // gates redirect show the folder page; the recordings show their agreement first.
    const QList<std::tuple<QString, QVariant, QString>> pages{
        {"/home", folder, "authHomePage"},
        {"/LoginPage", folder, "loginPage"},
        {"/preview/photo/gallery", folder, "photoGalleryPage"},
        {"/play/audio/online", folder, "audioPlayPage"},
        {"/play/audio/local", folder, "localAudioPlayPage"},
        {"/preview/doc/online", folder, "docPreviewPage"},
        {"/preview/doc/local", folder, "localDocPreviewPage"},
        {"/preview/photo/local", folder, "localPhotoViewPage"},
        {"/file/ietm/error", folder, "fileItemBuildErrorPage"},
        {"/account/create", folder, "subAccountCreateWidget"},
        {"/account/manage", folder, "accountManageWidget"},
        {"/account/subList", folder, "subAccountListWidget"},
        {"/filelist", folder, "fileListPage"},
        {"/settings", folder, "settingsPage"},
        {"/transfer", folder, "transportTabPage"},
        {"/smartAlbum", folder, "fileListPage"},
        {"/wechatBackup", folder, "wechatBackupPage"},
        {"/albumBackup", folder, "albumBackupPage"},
        {"/review", folder, "fileListPage"},
        {"/sharedSpace", folder, "publicSpacePage"},
        {"/file/selector", folder, "fileSelectPage"},
        {"/file/find", folder, "fileFindPage"},
        {"/myPicture", folder, "myPicturePage"},
        {"/aiShade", folder, "aiShadeIntroPage"},
        {"/AiAccountAuthorize", QVariantMap{{"url", "https://album.example/auth"}}, "aiAccountAuthorizePage"},
        {"/cloudReviewList", folder, "userAuthorizePage"},
        {"/settings/permission", folder, "permissionManagePage"},
        {"/settings/feedback", folder, "feedbackPage"},
    };
    QStringList tableNames, listed;
    for (const kit::GetPage &route : m_f->navigator->routes()) tableNames << route.name;
    for (const auto &[name, arguments, page] : pages) listed << name;
    tableNames.sort();
    listed.sort();
    // Both lists are sorted because the order of the table does not matter. A missing, extra or
    // doubled name on either side fails the comparison.
    QCOMPARE(listed, tableNames);  // a route added to the table gets its row here

    for (const auto &[name, arguments, pageName] : pages) {
        const int depth = m_f->navigator->depth();
        QVERIFY2(m_f->navigator->pushNamed(name, arguments) != 0, qPrintable(name));
        // Nothing is popped between rounds, so the stack grows by one page per route and each page
        // opens on top of the earlier ones.
        QCOMPARE(m_f->navigator->depth(), depth + 1);
        QWidget *top = m_f->navigator->currentWidget();
        QVERIFY2(top, qPrintable(name));
        // The named page may be the top widget or sit inside it. The top is tested separately
        // because findChild looks only at descendants.
        QWidget *page = top->objectName() == pageName ? top : top->findChild<QWidget *>(pageName);
        QVERIFY2(page, qPrintable(name + QStringLiteral(" shows ") + top->metaObject()->className() + QLatin1Char('#') +
                                  top->objectName()));
        // Waits, since a page may become visible only after the push has returned.
        QTRY_VERIFY2(page->isVisible(), qPrintable(name));
        QVERIFY2(!qobject_cast<RoutePlaceholderPage *>(top), qPrintable(name));
    }
}

// "/404" is among the unknown names on purpose: gates redirect to it to refuse a route, which
// works only as long as no page has that name.
void TestRouteTable::unknownRouteFails()
{
    const int depth = m_f->navigator->depth();
    QCOMPARE(m_f->navigator->pushNamed(QStringLiteral("/404")), 0);
    QCOMPARE(m_f->navigator->pushNamed(QStringLiteral("/nothing")), 0);
    QCOMPARE(m_f->navigator->depth(), depth);
}

// Only http and https addresses are kept. The last row passes an empty string under "url", which
// is refused like a wrong scheme.
void TestRouteTable::webPageArgumentOpensOnlyHttp_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("kept");
    QTest::newRow("https") << "https://album.example/auth?x=1" << true;
    QTest::newRow("http") << "http://album.example/" << true;
    QTest::newRow("javascript") << "javascript:alert(1)" << false;
    QTest::newRow("file") << "file:///etc/passwd" << false;
    QTest::newRow("missing") << "" << false;
}

void TestRouteTable::webPageArgumentOpensOnlyHttp()
{
    QFETCH(QString, url);
    QFETCH(bool, kept);
    // A kept address opens the sign-in page on it; a refused one only the stand-in page.
    const auto opened = [this] {
        QWidget *page = m_f->navigator->currentWidget();
        return page && (qobject_cast<AiAccountAuthorizePage *>(page) || page->findChild<AiAccountAuthorizePage *>());
    };
    // The push succeeds for a refused address too; the refusal shows only in which page opens.
    QVERIFY(m_f->navigator->pushNamed(QStringLiteral("/AiAccountAuthorize"), QVariantMap{{"url", url}}) != 0);
    QCOMPARE(opened(), kept);
    if (!kept)
        QVERIFY(!m_f->top()->values().value("url").isValid());
    // A link gives the address as the query of the route's name.
    QVERIFY(m_f->navigator->pushNamed(QStringLiteral("/AiAccountAuthorize?url=") +
                                      QString::fromUtf8(QUrl::toPercentEncoding(url))) != 0);
    QCOMPARE(opened(), kept);
}

QTEST_MAIN(TestRouteTable)
#include "tst_route_table.moc"
