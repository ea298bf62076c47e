// The chat-file backup page in a real offscreen window: the mini-program launcher (iOS) hands the
// link to the host as "open_schema_app"; the local controls (Android persona, area "500000") turn
// the backup on with a real click and follow a run to the end through the fake operator.

#include "wechat_backup_fixture.h"

#include <bridge/internal/const/nas_const.h>
#include <kit/screen_util.h>
#include <settings/setting_switch.h>
#include <wechat/internal/widget/wechat_backup_list_item_widget.h>
#include <wechat/internal/widget/wechat_backup_retry_widget.h>
#include <session/session.h>
#include <wechat/page/wechat_backup_page.h>
#include <wechat/page/wechat_backup_screen_hooks.h>
#include <wechat_data/manager/wechat_backup_manager.h>
#include <widget/loading/common_toast.h>

#include <engine/method_channel.h>

#include <QLabel>
#include <QPushButton>

class TestWechatBackupPage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void launcherAsksHostToOpenTheLink();
    void switchOnRunsBackupAndShowsRows();
    void progressUpdatesOnlyTheLine();
    void rowSwitchReportsAfterTheFrameOnce();
    void closingOlderPageKeepsNewerOne();

private:
    WechatBackupPage *show(bool useMiniProgram);

    std::unique_ptr<engine::Engine> m_engine;
    std::unique_ptr<engine::MethodChannel> m_host;
    // Method name and arguments of each call the host received, in order of arrival; emptied
    // before each case.
    QList<QPair<QString, QVariantMap>> m_hostCalls;
    std::unique_ptr<QWidget> m_window;
};

void TestWechatBackupPage::initTestCase()
{
    kit::ScreenUtil::init(kit::ScreenUtil::kDesignSize);
    m_engine = std::make_unique<engine::Engine>();
    m_engine->setAppLibraryPath(QStringLiteral(NAS_TEST_ENTRY_LIB));
    QVERIFY2(m_engine->run(QStringLiteral("nasHttpTestEntry")), qPrintable(m_engine->errorString()));
    // Opened from the native side, so the test takes the host's place at the far end of the
    // channel. The handler records the call and then replies with code 200, so the caller is not
    // left waiting for an answer.
    m_host =
        std::make_unique<engine::MethodChannel>(m_engine->messenger(), NasConst::invokerChannel, engine::Side::Native);
    m_host->setMethodCallHandler([this](engine::MethodCall call, engine::Reply reply) {
        m_hostCalls << qMakePair(call.method, call.arguments.toMap());
        reply(engine::MethodResult::success(QVariantMap{{QStringLiteral("code"), 200}}));
    });
    WechatBackupScreenHooks::install();
}

void TestWechatBackupPage::init()
{
    m_hostCalls.clear();
    // Replacing the window deletes the previous one together with its child widgets, so a case may
    // leave its page behind.
    m_window = std::make_unique<QWidget>();
    m_window->resize(kit::ScreenUtil::kDesignSize);
}

void TestWechatBackupPage::cleanupTestCase()
{
    // Users go before what they use: the window with its pages, then the channel built on the
    // engine's messenger, and the engine last.
    m_window.reset();
    m_host.reset();
    m_engine.reset();
}

WechatBackupPage *TestWechatBackupPage::show(bool useMiniProgram)
{
    Session *session = Session::current();
    // The window owns the page. With no session the page is given a null manager, so a case that
    // needs the model must have its fixture alive before calling this.
    auto *page = new WechatBackupPage(nastest::currentLogin(), session ? &session->wechatBackup() : nullptr,
                                      useMiniProgram, m_window.get());
    page->setGeometry(m_window->rect());
    m_window->show();
    return page;
}

void TestWechatBackupPage::launcherAsksHostToOpenTheLink()
{
    WechatBackupFixture fx(m_engine.get(), platform::Platform::OS::iOS);
    WechatBackupPage *page = show(true);
    // In launcher mode the page has no model at all, so nothing here may go through page->model().
    QVERIFY(!page->model());
    auto *go = page->findChild<QPushButton *>(QStringLiteral("wechatBackupGo"));
    QVERIFY(go);
    QTest::mouseClick(go, Qt::LeftButton);
    // The click only starts the work; the host call comes later through the event loop, hence the
    // long wait.
    QTRY_VERIFY_WITH_TIMEOUT(!m_hostCalls.isEmpty(), 30000);
    QCOMPARE(m_hostCalls.first().first, QStringLiteral("open_schema_app"));
    QCOMPARE(m_hostCalls.first().second.value(QStringLiteral("url")).toString(),
             QStringLiteral("weixin://dl/business/?t=abc123&path=pages/backup/index"));
    // The iOS engine lists nothing.
    QVERIFY(fx.listing->starts().isEmpty());
}

void TestWechatBackupPage::switchOnRunsBackupAndShowsRows()
{
    WechatBackupFixture fx(m_engine.get());
    fx.makeChat(QStringLiteral("a.jpg"), 2000);
    fx.makeChat(QStringLiteral("b.docx"), 1000);
    WechatBackupPage *page = show(false);
    // The settings load asynchronously, and the texts and rows checked below are those of a loaded
    // model.
    QTRY_VERIFY_WITH_TIMEOUT(page->model()->loaded(), 30000);
    QCOMPARE(page->findChild<QLabel *>(QStringLiteral("wechatBackupHint"))->text(),
             QStringLiteral("开启后自动备份微信本地文件"));
    QVERIFY(!page->findChild<QWidget *>(QStringLiteral("wechatBackupMobileRow")));
    auto *row = page->findChild<WechatBackupListItemWidget *>(QStringLiteral("wechatBackupAutoRow"));
    QVERIFY(row && row->toggle());
    QTest::mouseClick(row->toggle(), Qt::LeftButton);
    // The switch flips at once, before the backup has done anything.
    QVERIFY(row->toggle()->value());

    // The title is looked up anew on each poll because it may not exist yet; the first lookup
    // guards the second against null.
    QTRY_VERIFY_WITH_TIMEOUT(
        page->findChild<QLabel *>(QStringLiteral("wechatBackupTitle")) &&
            page->findChild<QLabel *>(QStringLiteral("wechatBackupTitle"))->text() == QStringLiteral("备份成功！"),
        120000);
    QTRY_VERIFY(page->findChild<QWidget *>(QStringLiteral("wechatBackupMobileRow")));
    QVERIFY(page->findChild<QWidget *>(QStringLiteral("wechatBackupFolderRow")));
    QCOMPARE(fx.storedConfig()->autoBackupFlag, qint64(1));
    QVERIFY(!page->findChild<QLabel *>(QStringLiteral("wechatBackupSecond"))->text().isEmpty());

    // Off again: the single row with its description comes back.
    auto *on = page->findChild<WechatBackupListItemWidget *>(QStringLiteral("wechatBackupAutoRow"));
    // The row was looked up again for this click, because the page has changed its rows since the
    // first one was found.
    QTest::mouseClick(on->toggle(), Qt::LeftButton);
    QTRY_VERIFY(!page->findChild<QWidget *>(QStringLiteral("wechatBackupMobileRow")));
    QTRY_COMPARE(page->findChild<QLabel *>(QStringLiteral("wechatBackupHint"))->text(),
                 QStringLiteral("开启后自动备份微信本地文件"));
    QCOMPARE(fx.storedConfig()->autoBackupFlag, qint64(0));
}

void TestWechatBackupPage::progressUpdatesOnlyTheLine()
{
    WechatBackupFixture fx(m_engine.get());
    WechatBackupPage *page = show(false);
    QTRY_VERIFY_WITH_TIMEOUT(page->model()->loaded(), 30000);
    WechatBackupViewModel *model = page->model();
    // The model is driven by hand here, with no backup run behind it, so the statuses and counts
    // are exactly those given.
    model->backupStatusChanged(WechatBackupStatus::preparing);
    QLabel *line = nullptr;
    // The assignment inside the condition keeps the label whose text matched, for the checks after
    // the wait.
    QTRY_VERIFY((line = page->findChild<QLabel *>(QStringLiteral("wechatBackupHint"))) &&
                line->text() == QStringLiteral("文件备份中"));
    // The spy starts after the preparing step. Preparing and inProgress fold into the same page
    // status, so moving between them must not signal a rebuild.
    QSignalSpy rebuilt(model, &WechatBackupViewModel::changed);
    model->backupStatusChanged(WechatBackupStatus::inProgress);
    model->backupCountChanged(3, 10);
    // Compared without a wait and through the label found earlier: the count has to reach the
    // existing line directly.
    QCOMPARE(line->text(), QStringLiteral("文件备份中（3/10）"));
    QCOMPARE(rebuilt.count(), 0);
    // Outside a run the count is dropped; the failed panel has its retry and an empty time line.
    model->backupStatusChanged(WechatBackupStatus::allFailed);
    model->backupCountChanged(4, 10);
    QTRY_VERIFY(page->findChild<WechatBackupRetryWidget *>());
    QTRY_COMPARE(page->findChild<QLabel *>(QStringLiteral("wechatBackupSecond"))->text(), QString());
    // Still the count from the run: 4 of 10 came after the failure and left 3 of 10 in place.
    QCOMPARE(model->currentProgress(), QStringLiteral("（3/10）"));
}

void TestWechatBackupPage::closingOlderPageKeepsNewerOne()
{
    WechatBackupFixture fx(m_engine.get());
    WechatBackupPage *older = show(false);
    QTRY_VERIFY_WITH_TIMEOUT(older->model()->loaded(), 30000);
    WechatBackupPage *newer = show(false);
    QTRY_VERIFY_WITH_TIMEOUT(newer->model()->loaded(), 30000);
    // The manager has a single delegate, and the page opened last has taken it over.
    QVERIFY(fx.up.session.get().wechatBackup().delegate() == newer->model());
    // Deleted directly rather than later, so the check that follows sees the effect of the
    // destructor. A closing page may give up the delegate only if it is its own.
    delete older;
    // The newer page still hears the engine.
    QVERIFY(fx.up.session.get().wechatBackup().delegate() == newer->model());
    delete newer;
    // The page that does hold the delegate must clear it on closing, or the manager would keep a
    // pointer to a deleted model.
    QVERIFY(!fx.up.session.get().wechatBackup().delegate());
}

void TestWechatBackupPage::rowSwitchReportsAfterTheFrameOnce()
{
    // Needs no fixture: the row stands alone and reports into this list.
    QList<bool> told;
    WechatBackupListItemWidget::Options options;
    options.title = QStringLiteral("微信文件自动备份");
    options.onSwitch = [&told](bool on) { told << on; };
    auto *row = new WechatBackupListItemWidget(options, m_window.get());
    m_window->show();
    QTest::mouseClick(row->toggle(), Qt::LeftButton);
    QVERIFY(row->toggle()->value());
    // The switch already shows the new value, but the callback has not run yet; it is delivered
    // once the event loop turns.
    QVERIFY(told.isEmpty());
    QTRY_COMPARE(told, QList<bool>{true});
    QTest::mouseClick(row->toggle(), Qt::LeftButton);
    // The whole list is compared, so a doubled first report would give true, true, false and fail.
    QTRY_COMPARE(told, (QList<bool>{true, false}));
    // No subtitle was set in the options, so the row must not create an empty label for it.
    QVERIFY(!row->findChild<QLabel *>(QStringLiteral("wechatBackupRowSubtitle")));
}

QTEST_MAIN(TestWechatBackupPage)
#include "tst_wechat_backup_page.moc"
