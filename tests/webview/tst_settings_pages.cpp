// The permission page and the feedback page in a real offscreen window with real clicks: the
// permission rows' statuses, the explanation layer, and the feedback limit, counter and send
// through the crash-report intake on loopback.

#include "tests/support/phone_scope.h"
#include "tests/support/fake_crash_intake.h"
#include "tests/support/test_login.h"
#include "tests/support/ui_test_reset.h"
#include <core/config/config.h>
#include <settings/internal/permission_widget.h>
#include <settings/internal/feedback_page.h>
#include <settings/internal/permission_manage_widget.h>
#include <login/repository/auth_repository.h>
#include <shell/crash_report/crash_report.h>
#include <vmodel/feedback_vmodel.h>
#include <vmodel/permission_item_vmodel.h>
#include <widget/global.h>
#include <widget/loading/common_toast.h>
#include <widget/module_window.h>

#include <kit/navigator.h>
#include <kit/screen_util.h>
#include <platform/app_paths.h>
#include <platform/permission/permission_service.h>

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

using platform::Permission;
using platform::PermissionService;
using platform::PermissionStatus;

// Pages are built inside a real window with a navigator. Services such as PermissionService and
// CommonToast are shared by the whole process, so init and cleanup have to bring them back to a
// known state around each case and data row.
class TestSettingsPages : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void permissionStatuses_data();
    void permissionStatuses();
    void tapAsksAndShowsTheLayer();
    void settingsLinkAndLayerLifetime();
    void feedbackCounting_data();
    void feedbackCounting();
    void feedbackLimitsPaste();
    void feedbackSendsThroughTheIntake();
    void feedbackFailureKeepsTheText();

private:
    // Shows the page on top of the settings page and hands it back with its own type, so a test
    // can create and push it in one line. The navigator holds it from then on, and popping it ends
    // the test's use of the pointer.
    template <typename Page>
    Page *push(Page *page);

    // The whole suite runs in the test environment.
    const Config::Scope m_testServers{false};
    testsupport::FakeCrashIntake m_intake;
    QTemporaryDir m_root;
    nastest::TestLogin m_login;
    // Owns the navigator and, through it, the pages. Resetting it ends the lives of both.
    std::unique_ptr<QWidget> m_window;
    std::optional<ModuleWindow::Scope> m_windowScope;
    // Each case scripts the phone inside its own scope.
    std::optional<nastest::PhoneScope> m_phone;
    // Not owned here: it belongs to m_window through the layout, so it is valid from init until
    // cleanup and is set afresh for the next case.
    kit::Navigator *m_navigator = nullptr;
};

void TestSettingsPages::initTestCase()
{
    kit::ScreenUtil::init(kit::ScreenUtil::kDesignSize);
    platform::AppPaths::setRoot(m_root.path());
    // The environment variable must be in place before CrashReport::init below, so that reports go
    // to the fake intake on loopback.
    qputenv("NAS_CRASH_REPORT_DSN", m_intake.dsn().toUtf8());
    auto *root = new QWidget();
    QVERIFY(QCoro::waitFor(CrashReport::init(root)));
    root->hide();
}

void TestSettingsPages::init()
{
    m_phone.emplace();
    // Request counts start from zero in each case, which the tests that expect no request at all
    // depend on.
    m_intake.server().clearRequests();
    // Replaces any status forced by an earlier case, such as the 500 of
    // feedbackFailureKeepsTheText, so the result does not depend on the order of the cases.
    m_intake.server().setStatusForPath(QStringLiteral("/api/2/store/"), 0);
    m_window = std::make_unique<QWidget>();
    m_window->resize(kit::ScreenUtil::kDesignSize);
    m_navigator = new kit::Navigator();
    (new QVBoxLayout(m_window.get()))->addWidget(m_navigator);
    m_navigator->setRoutes({kit::GetPage{
        QStringLiteral("/settings"), [](const kit::Route &) { return new QLabel(QStringLiteral("设置")); }, {}, {}}});
    // Shared code reaches the navigator through this key, so it has to point at the new one and
    // not at that of the last case.
    Global::navigatorKey().attach(m_navigator);
    m_windowScope.emplace(m_window.get());
    // The settings page is the bottom of the stack at depth 1. A page under test sits at depth 2,
    // and the feedback tests read the depth to see whether it has closed.
    m_navigator->pushNamed(QStringLiteral("/settings"));
    // isVisible is true only if the window itself is shown, so the checks on the explanation layer
    // need this.
    m_window->show();
}

// Also runs after a failed case. The window goes last: the window scope was given a pointer to it
// and must end while that pointer is still valid.
void TestSettingsPages::cleanup()
{
    m_windowScope.reset();
    m_phone.reset();
    nastest::resetUiProcessState();
    m_login.restart();
    m_window.reset();
}

template <typename Page>
Page *TestSettingsPages::push(Page *page)
{
    m_navigator->push(page, QStringLiteral("page"));
    return page;
}

void TestSettingsPages::permissionStatuses_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<quint32>("colour");
    // Colours are opaque ARGB values. Restricted and permanently denied share one grey, so the
    // colour alone does not tell those two apart.
    QTest::newRow("granted: green") << int(PermissionStatus::granted) << quint32(0xFF4CAF50);
    QTest::newRow("denied: red") << int(PermissionStatus::denied) << quint32(0xFFF44336);
    QTest::newRow("limited: orange") << int(PermissionStatus::limited) << quint32(0xFFFF9800);
    QTest::newRow("restricted: grey") << int(PermissionStatus::restricted) << quint32(0xFF9E9E9E);
    QTest::newRow("permanently denied: grey") << int(PermissionStatus::permanentlyDenied) << quint32(0xFF9E9E9E);
}

void TestSettingsPages::permissionStatuses()
{
    QFETCH(int, status);
    QFETCH(quint32, colour);
    // Set before the page is made, so the row shows this status from the start.
    PermissionService::instance().setCurrentStatus(Permission::photos, PermissionStatus(status));
    auto *page = push(new PermissionManageWidget());
    auto *subtitle = page->findChild<QLabel *>(QStringLiteral("permissionSubtitle"));
    QVERIFY(subtitle);
    QCOMPARE(subtitle->text(), QStringLiteral("读取、写入SD卡中的内容"));
    // The text is the same for each status, and the colour carries the difference.
    QCOMPARE(subtitle->palette().color(QPalette::WindowText).rgba(), colour);
    // Reading the status never asks.
    QCOMPARE(PermissionService::instance().requestCount(Permission::photos), 0);
}

void TestSettingsPages::tapAsksAndShowsTheLayer()
{
    // The row starts as denied and the request is answered with limited. Setting denied once more
    // at the end makes sure that it is the starting status, so the later change can come only from
    // the tap.
    PermissionService::instance().setCurrentStatus(Permission::photos, PermissionStatus::denied);
    PermissionService::instance().setStatus(Permission::photos, PermissionStatus::limited);
    PermissionService::instance().setCurrentStatus(Permission::photos, PermissionStatus::denied);
    auto *page = push(new PermissionManageWidget());
    auto *row = page->findChild<PermissionWidget *>(QStringLiteral("permissionRow"));
    // Watches before the click, so a status change during the click itself is not missed.
    QSignalSpy changed(row, &PermissionWidget::statusChanged);
    // Clicks near the left edge at half height to hit the row itself. The permissionSettings child
    // inside the row has an action of its own and would open the settings instead.
    QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(40, row->height() / 2));
    QWidget *layer = m_window->findChild<QWidget *>(QStringLiteral("permissionDetail"));
    // Checked without waiting: the explanation has to be up as soon as the row is tapped, while
    // the answer may come later.
    QVERIFY(layer && layer->isVisible());
    // The explanation shows whole: its card is as tall as its wrapped text needs.
    auto *text = layer->findChild<QLabel *>(QStringLiteral("permissionDetailText"));
    QTRY_VERIFY(text->isVisible());
    QVERIFY(text->width() > layer->width() / 2);
    // heightForWidth gives the height the wrapped text needs at its present width. A label lower
    // than that would cut off lines.
    QVERIFY(text->height() >= text->heightForWidth(text->width()));
    QTRY_COMPARE(changed.count(), 1);
    QCOMPARE(row->status(), PermissionStatus::limited);
    QCOMPARE(
        row->findChild<QLabel *>(QStringLiteral("permissionSubtitle"))->palette().color(QPalette::WindowText).rgba(),
        0xFFFF9800u);
    QCOMPARE(PermissionService::instance().requestCount(Permission::photos), 1);
    // The layer stays after the answer, until tapped.
    QVERIFY(row->detailLayer() && row->detailLayer()->isVisible());
    QTest::mouseClick(row->detailLayer(), Qt::LeftButton);
    // Waited for, because the layer may go away after the click has returned.
    QTRY_VERIFY(!row->detailLayer());
}

void TestSettingsPages::settingsLinkAndLayerLifetime()
{
    auto *page = push(new PermissionManageWidget());
    auto *row = page->findChild<PermissionWidget *>(QStringLiteral("permissionRow"));
    QWidget *settings = row->findChild<QWidget *>(QStringLiteral("permissionSettings"));
    // The link lies inside the row, so its click must be handled there and not passed on as a tap
    // on the row.
    QTest::mouseClick(settings, Qt::LeftButton);
    QCOMPARE(PermissionService::instance().settingsOpenCount(), 1);
    QCOMPARE(PermissionService::instance().requestCount(Permission::photos), 0);  // the row was not tapped

    // Leaving the page with the layer up removes it.
    QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(40, row->height() / 2));
    // A QPointer turns null when its widget is destroyed, so the wait below proves that the layer
    // is gone and not just hidden.
    QPointer<QWidget> layer = row->detailLayer();
    QVERIFY(layer);
    m_navigator->pop();
    QTRY_VERIFY(!layer);
}

void TestSettingsPages::feedbackCounting_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("count");
    QTest::newRow("empty") << "" << 0;
    // Counts what a reader sees as one character. These three take 4, 8 and 4 UTF-16 units: a
    // thumb with a skin tone, three people held together by two joiners, and a flag made of two
    // letters. That is 16 units but a count of 3.
    QTest::newRow("three emoji") << QStringLiteral("👍🏽👨‍👩‍👧🇨🇳") << 3;
    QTest::newRow("CJK") << QStringLiteral("照片打不开") << 5;
    QTest::newRow("combining mark") << QStringLiteral("e\u0301") << 1;
    // Spaces count like other characters, so a text of three spaces also makes the submit button
    // ready.
    QTest::newRow("spaces") << "   " << 3;
}

void TestSettingsPages::feedbackCounting()
{
    QFETCH(QString, text);
    QFETCH(int, count);
    // Checks the counting function on its own first, then the same number through the page's
    // counter and button.
    QCOMPARE(FeedbackVModel::characterCount(text), count);
    auto *page = push(new FeedbackPage([](QString) -> QCoro::Task<bool> { co_return true; }));
    page->input()->setPlainText(text);
    QCOMPARE(page->findChild<QLabel *>(QStringLiteral("feedbackCounter"))->text(), QStringLiteral("%1/100").arg(count));
    QCOMPARE(page->findChild<QPushButton *>(QStringLiteral("feedbackSubmit"))->property("ready").toBool(), count > 0);
}

void TestSettingsPages::feedbackLimitsPaste()
{
    auto *page = push(new FeedbackPage([](QString) -> QCoro::Task<bool> { co_return true; }));
    // 150 characters, emoji and CJK mixed, pasted at once: the first 100 stay, none split.
    QString pasted;
    // One family emoji and one CJK character: two counted characters in 8 + 1 = 9 UTF-16 units.
    const QString pair = QStringLiteral("👨‍👩‍👧网");
    for (int i = 0; i < 75; ++i) pasted += pair;
    QCOMPARE(FeedbackVModel::characterCount(pasted), 150);
    page->input()->insertPlainText(pasted);
    // The limit of 100 characters is 50 pairs, or 450 units. A limit counted in units would stop
    // at 100, which is 11 pairs and the first half of a surrogate pair.
    QCOMPARE(page->input()->toPlainText(), pasted.left(50 * pair.size()));
    QVERIFY(page->input()->toPlainText().endsWith(QStringLiteral("网")));
    QCOMPARE(page->findChild<QLabel *>(QStringLiteral("feedbackCounter"))->text(), QStringLiteral("100/100"));
    // Typing past the limit adds nothing.
    QTest::keyClicks(page->input(), QStringLiteral("abc"));
    QCOMPARE(FeedbackVModel::characterCount(page->input()->toPlainText()), 100);
}

void TestSettingsPages::feedbackSendsThroughTheIntake()
{
    // Clears the sign-in data, so the case also shows that feedback can be sent without it.
    AuthRepository::instance().setAuthInfo(std::nullopt);
    auto *page = push(new FeedbackPage(
        [](QString text) { return CrashReport::feedback(text, &AuthRepository::instance().current()); }));
    auto *submit = page->findChild<QPushButton *>(QStringLiteral("feedbackSubmit"));
    // Empty: nothing is sent and nothing is shown.
    QTest::mouseClick(submit, Qt::LeftButton);
    QCoreApplication::processEvents();
    QCOMPARE(m_intake.server().requestCount(), 0);

    // Spaces at both ends and an emoji with a skin tone show that the text arrives exactly as
    // typed.
    const QString text = QStringLiteral("  照片打不开👍🏽 ");
    page->input()->setPlainText(text);
    QSignalSpy submitted(page, &FeedbackPage::submitted);
    QTest::mouseClick(submit, Qt::LeftButton);
    // The report travels over a real loopback connection, so the wait allows 20 seconds instead of
    // the usual 5.
    QTRY_COMPARE_WITH_TIMEOUT(submitted.count(), 1, 20000);
    QCOMPARE(submitted.first().first().value<FeedbackSubmitResult>(), FeedbackSubmitResult::sent);
    QCOMPARE(m_intake.feedback().size(), 1);
    QCOMPARE(m_intake.feedback().first().value("comments").toString(), text);  // not trimmed
    // The same text arrives twice: as the comment of the feedback and as the exception value of
    // the event it goes with.
    QCOMPARE(m_intake.events().first().value("exception").toObject().value("value").toString(), text);
    QCOMPARE(CommonToast::lastMessage(), QStringLiteral("提交成功"));
    QTRY_COMPARE(m_navigator->depth(), 1);  // back on the settings page
}

void TestSettingsPages::feedbackFailureKeepsTheText()
{
    // Fails the event, which is the first of the two requests a feedback makes.
    m_intake.server().setStatusForPath(QStringLiteral("/api/2/store/"), 500);
    // Leaves a known message behind. If it is still the last one at the end, the failure has shown
    // no toast of its own.
    CommonToast::show(QStringLiteral("before"));
    auto *page = push(new FeedbackPage(
        [](QString text) { return CrashReport::feedback(text, &AuthRepository::instance().current()); }));
    page->input()->setPlainText(QStringLiteral("上传失败"));
    QSignalSpy submitted(page, &FeedbackPage::submitted);
    QTest::mouseClick(page->findChild<QPushButton *>(QStringLiteral("feedbackSubmit")), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(submitted.count(), 1, 20000);
    QCOMPARE(submitted.first().first().value<FeedbackSubmitResult>(), FeedbackSubmitResult::failed);
    QCOMPARE(CommonToast::lastMessage(), QStringLiteral("before"));
    QCOMPARE(page->input()->toPlainText(), QStringLiteral("上传失败"));
    // The settings page and the feedback page are both still there, so the user can try again with
    // the text kept.
    QCOMPARE(m_navigator->depth(), 2);
    // The comment is not sent once its event has been refused, so no feedback arrives without an
    // event to belong to.
    QCOMPARE(m_intake.server().requestCount(QStringLiteral("/api/2/user-feedback/")), 0);
}

QTEST_MAIN(TestSettingsPages)
#include "tst_settings_pages.moc"
