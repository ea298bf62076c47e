// The mobile-data policy in a real offscreen window: connectivity scripted through the platform
// stand-in, answers stored in the real preferences file, the transfer managers' answers scripted.

#include "tests/network/scripted_transfers.h"
#include "tests/support/event_barrier.h"
#include "tests/upload/upload_fixture.h"
#include "tests/widgets/widget_fixture.h"
#include <core/utils/toast_notice.h>
#include <transfer_ui/network/mobile_prompt_action_store.h>
#include <transfer_ui/network/network_state_listener.h>
#include <transfer_ui/network/network_state_model.h>
#include <widget/loading/custom_loading.h>

#include <upload/upload_manager.h>
#include <session/session.h>

#include <platform/connectivity.h>
#include <platform/preferences_store.h>

#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <limits>

using platform::NetworkType;

namespace {
// The bail-out of a wait for the code's own event: long, since a machine running other suites beside
// this one may take seconds to get there; a passing case never waits for it.
constexpr int kEventMs = 30000;

// Members die in reverse order of declaration after the destructor body has run, so the window
// goes before the temporary preferences directory. The listener is a raw pointer and is deleted by
// hand ahead of both.
struct NetworkFixture
{
    QTemporaryDir prefsDir;
    WindowFixture window;
    std::shared_ptr<ScriptedTransfers> transfers = std::make_shared<ScriptedTransfers>();
    QStringList toasts;
    NetworkStateListener *listener = nullptr;
    QMetaObject::Connection toastConnection;

    // The order matters: the preferences move to the temporary file and are emptied before the
    // prompt store reloads, so no answer from an earlier case survives. The scripted managers and
    // the start kind are in place before the listener exists, so setting the start kind is no
    // change for this listener.
    explicit NetworkFixture(NetworkType start = NetworkType::wifi)
    {
        platform::PreferencesStore::instance().setFilePath(prefsDir.filePath(QStringLiteral("prefs.json")));
        platform::PreferencesStore::instance().clear();
        MobilePromptActionStore::instance().reloadForTest();
        MobileDataTransfers::install(transfers);
        platform::Connectivity::instance().setScripted(start);
        // Connected without a context object, so Qt does not drop the connection when the fixture
        // dies; the lambda captures this, so the destructor has to disconnect it.
        toastConnection = QObject::connect(&ToastNotice::instance(), &ToastNotice::requested,
                                           [this](const QString &message, int) { toasts << message; });
        listener = new NetworkStateListener(nullptr, window.window.get());
    }

    ~NetworkFixture()
    {
        QObject::disconnect(toastConnection);
        delete listener;
        MobileDataTransfers::install(nullptr);
        window.awaitClosedDialogs();  // before the window goes, which resets the process state
    }

    NetworkStateModel *model() const { return listener->model(); }

    // Reads the preference itself, past MobilePromptActionStore, so a case checks what was
    // persisted. The cases below tie the numbers to answers: 0 is resume once, 1 is denied, 2 is
    // resume always.
    static std::optional<qint64> stored()
    {
        return platform::PreferencesStore::instance().getInt(MobilePromptActionStore::kPromptActionKey);
    }

    // The top dialog once it has fully entered and is not closing; null before and after.
    DialogRoute *openDialog() const
    {
        DialogRoute *route = DialogRoute::top(window.window.get());
        return route && route->progress() >= 1.0 && !route->isClosing() ? route : nullptr;
    }

    // The open question's text, or "" while none is open: read at once, so a case waits for it.
    QString questionText() const
    {
        DialogRoute *route = openDialog();
        if (!route)
            return {};
        // The mobile-data question has one label; the resume question has a title and a message,
        // returned as title|message. A dialog with none of these labels gives "|", so a non-empty
        // result tells no more than that a dialog is open.
        if (auto *label = route->findChild<QLabel *>(QStringLiteral("mobilePromptText")))
            return label->text();
        return labelText("promptTitle") + QLatin1Char('|') + labelText("promptMessage");
    }

    QString labelText(const char *name) const
    {
        DialogRoute *route = openDialog();
        auto *label = route ? route->findChild<QLabel *>(QLatin1String(name)) : nullptr;
        return label ? label->text() : QString();
    }

    // Waits until the open dialog shows the button, then taps it.
    bool press(const char *name) const
    {
        QPushButton *button = nullptr;
        const bool shown = QTest::qWaitFor(
            [&] {
                // Looked up again on each poll, since the dialog may not exist yet when the wait
                // starts. The click directly follows the successful poll, so the raw button
                // pointer is still good.
                DialogRoute *route = openDialog();
                button = route ? route->findChild<QPushButton *>(QLatin1String(name)) : nullptr;
                return button && button->isVisible();
            },
            kEventMs);
        if (!shown)
            return false;
        QTest::mouseClick(button, Qt::LeftButton);
        return true;
    }
};

// Asks whether to go on uploading over 3G/4G at the cost of mobile data. This is the text for
// uploads alone; mixedQuestion expects another when a download is large as well.
const QString kUploadQuestion = QStringLiteral("当前为3G/4G网络，上传将消耗流量，是否继续上传？");
}  // namespace

// Each test function builds its own NetworkFixture, because the preferences, the connectivity and
// the installed managers are process-wide and would otherwise carry over into the next case.
class TestNetworkState : public QObject
{
    Q_OBJECT
private slots:
    void freshInstallStoresDenied();
    void sameKindDoesNothing();
    void largeUploadOnMobileAsks_data();
    void largeUploadOnMobileAsks();
    void mixedQuestion();
    void resumeAlwaysNeverAsksAgain();
    void networkLostClosesQuestion();
    void backFromNoneOffersResume_data();
    void backFromNoneOffersResume();
    void resumeConfirmedOffline();
    void mobileToWifiAsksNothing();
    void alertMobileWhileOpenAnswersNone();
    void storageFullAlert();
    void realUploadManagerOnMobile_data() { testsupport::schemeRows(); }
    void realUploadManagerOnMobile();
};

void TestNetworkState::freshInstallStoresDenied()
{
    NetworkFixture f;
    QCOMPARE(NetworkFixture::stored(), std::optional<qint64>(1));
    QVERIFY(MobilePromptActionStore::instance().current() == PromptAction::denied);
    // A number that is no answer reads as denied.
    platform::PreferencesStore::instance().setInt(MobilePromptActionStore::kPromptActionKey, 7);
    MobilePromptActionStore::instance().reloadForTest();
    QVERIFY(MobilePromptActionStore::instance().current() == PromptAction::denied);
}

void TestNetworkState::sameKindDoesNothing()
{
    NetworkFixture f(NetworkType::mobile);
    f.transfers->largeUpload = true;
    // Emitted by hand with the kind the listener started with, to deliver a notification without a
    // change. The large upload is set so that a policy treating this as a switch would ask and
    // pause.
    emit platform::Connectivity::instance().changed(NetworkType::mobile);
    testsupport::settleEvents();
    QVERIFY(!DialogRoute::top(f.window.window.get()));
    QVERIFY(f.transfers->calls.isEmpty());
}

// One row for each way out of the question. A tap outside counts as a refusal. Both refusing rows
// expect 1, which the fresh store already holds, so there the resumed column carries the check.
void TestNetworkState::largeUploadOnMobileAsks_data()
{
    QTest::addColumn<QString>("button");  // "" taps outside the question
    QTest::addColumn<qint64>("stored");
    QTest::addColumn<bool>("resumed");
    QTest::newRow("本次继续") << "mobilePromptOnce" << qint64(0) << true;
    QTest::newRow("都继续，不再询问") << "mobilePromptAlways" << qint64(2) << true;
    QTest::newRow("不继续") << "mobilePromptDenied" << qint64(1) << false;
    QTest::newRow("tap outside") << "" << qint64(1) << false;
}

void TestNetworkState::largeUploadOnMobileAsks()
{
    QFETCH(QString, button);
    QFETCH(qint64, stored);
    QFETCH(bool, resumed);
    NetworkFixture f;
    f.transfers->largeUpload = true;  // a 2 GiB upload running
    platform::Connectivity::instance().setScripted(NetworkType::mobile);
    QTRY_COMPARE_WITH_TIMEOUT(f.questionText(), kUploadQuestion, kEventMs);
    // Paused and interrupted before the question, uploads first.
    QCOMPARE(f.transfers->calls, QStringList({"pauseUploads", "interruptDownloads"}));
    // While the question is open the model still reports Wi-Fi; it moves to mobile after the
    // answer, which the wait below relies on.
    QCOMPARE(f.model()->lastResult(), std::optional<NetworkType>(NetworkType::wifi));
    if (button.isEmpty())
        f.window.tap(QPoint(5, 5));
    else
        QVERIFY(f.press(button.toLatin1().constData()));
    QTRY_COMPARE(f.model()->lastResult(), std::optional<NetworkType>(NetworkType::mobile));
    QTRY_COMPARE(NetworkFixture::stored(), std::optional<qint64>(stored));
    // Skips the two calls compared above, leaving what the answer itself caused.
    const QStringList after = f.transfers->calls.mid(2);
    QCOMPARE(after, resumed ? QStringList({"resumeLimitedUploads"}) : QStringList());
    QCOMPARE(f.toasts.contains(QStringLiteral("继续执行阻塞的传输任务 ~")), resumed);
}

void TestNetworkState::mixedQuestion()
{
    NetworkFixture f;
    f.transfers->largeUpload = true;
    // Storage stays false; a large album download is enough to turn the upload question into the
    // one covering both directions.
    f.transfers->largeAlbum = true;
    platform::Connectivity::instance().setScripted(NetworkType::mobile);
    QTRY_COMPARE_WITH_TIMEOUT(
        f.questionText(), QStringLiteral("恢复了3G/4G网络，是否继续断网前进行中的传输，继续将消耗流量？"), kEventMs);
    QVERIFY(f.press("mobilePromptOnce"));
    // Album downloads resume through the download manager, the paused uploads after.
    QTRY_COMPARE(f.transfers->calls.mid(2), QStringList({"resumeDownloads", "resumeLimitedUploads"}));
}

void TestNetworkState::resumeAlwaysNeverAsksAgain()
{
    NetworkFixture f;
    f.transfers->largeUpload = true;
    platform::Connectivity::instance().setScripted(NetworkType::mobile);
    QVERIFY(f.press("mobilePromptAlways"));
    QTRY_COMPARE(NetworkFixture::stored(), std::optional<qint64>(2));
    // The first question has to be gone before top() can show that no second one appears.
    QTRY_VERIFY(!DialogRoute::top(f.window.window.get()));
    // The first switch recorded pauseUploads, which would fail the check below if it stayed in the
    // list.
    f.transfers->calls.clear();

    // Back to Wi-Fi and out to mobile again: nothing paused, nothing asked.
    platform::Connectivity::instance().setScripted(NetworkType::wifi);
    platform::Connectivity::instance().setScripted(NetworkType::mobile);
    testsupport::settleEvents();
    QVERIFY(!DialogRoute::top(f.window.window.get()));
    QVERIFY(!f.transfers->calls.contains(QStringLiteral("pauseUploads")));

    // Blocked transfers resume without a question on the next change.
    f.transfers->uploadInterrupted = {true, false};
    // The stored "always" makes the difference: mobileToWifiAsksNothing makes the same switch with
    // a stored refusal, and there nothing resumes.
    platform::Connectivity::instance().setScripted(NetworkType::wifi);
    QTRY_VERIFY(f.transfers->calls.contains(QStringLiteral("resumeInterruptedUploads")));
    QVERIFY(!DialogRoute::top(f.window.window.get()));

    // alertMobile answers at once and leaves the loading overlay alone.
    CustomLoading::show();
    // waitFor blocks until the task ends and nobody presses a button here, so a question would
    // hang the case. The overlay stays because no dialog is shown; alertMobileWhileOpenAnswersNone
    // sees it dismissed when one is.
    const auto answer = QCoro::waitFor(f.model()->alertMobile(TaskType::upload));
    QCOMPARE(answer, std::optional<PromptAction>(PromptAction::resumeAlways));
    QVERIFY(CustomLoading::isShow());
    CustomLoading::dismiss();
}

void TestNetworkState::networkLostClosesQuestion()
{
    NetworkFixture f;
    f.transfers->largeUpload = true;
    platform::Connectivity::instance().setScripted(NetworkType::mobile);
    QTRY_COMPARE_WITH_TIMEOUT(f.questionText(), kUploadQuestion, kEventMs);
    // Nobody answers here: going to none must close the question by itself, and the outcome is
    // that of a refusal.
    platform::Connectivity::instance().setScripted(NetworkType::none);
    QTRY_VERIFY(!DialogRoute::top(f.window.window.get()));
    QTRY_COMPARE(NetworkFixture::stored(), std::optional<qint64>(1));
    QTRY_COMPARE(f.model()->lastResult(), std::optional<NetworkType>(NetworkType::none));
    // Compared as a whole after the model has reached none, so a resume made while the question
    // was closing would show up as a third entry.
    QCOMPARE(f.transfers->calls, QStringList({"pauseUploads", "interruptDownloads"}));
}

void TestNetworkState::backFromNoneOffersResume_data()
{
    QTest::addColumn<bool>("albumOnly");
    QTest::addColumn<bool>("confirm");
    QTest::newRow("album, continue") << true << true;
    QTest::newRow("album, do not continue") << true << false;
    QTest::newRow("upload, continue") << false << true;
}

void TestNetworkState::backFromNoneOffersResume()
{
    QFETCH(bool, albumOnly);
    QFETCH(bool, confirm);
    // Starting at none makes the switch to Wi-Fi a recovery, which brings up the resume question;
    // from mobile the same switch asks nothing.
    NetworkFixture f(NetworkType::none);
    if (albumOnly)
        f.transfers->albumInterrupted = {true, false};
    else
        f.transfers->uploadInterrupted = {false, true};
    platform::Connectivity::instance().setScripted(NetworkType::wifi);
    QTRY_COMPARE_WITH_TIMEOUT(
        f.questionText(),
        albumOnly ? QStringLiteral("网络恢复，是否继续保存？|由于网络中断，您之前有未完成的保存文件，现在是否继续？")
                  : QStringLiteral("网络恢复，是否继续上传？|由于网络中断，您之前有未完成的上传文件，现在是否继续？"),
        kEventMs);
    QVERIFY(f.press(confirm ? "promptConfirm" : "promptCancel"));
    QTRY_VERIFY(f.model()->lastResult() == NetworkType::wifi);
    const QStringList expected = !confirm    ? QStringList()
                                 : albumOnly ? QStringList({"resumeDownloads"})
                                             : QStringList({"resumeInterruptedUploads"});
    QCOMPARE(f.transfers->calls, expected);
    // The resume question stores nothing.
    QCOMPARE(NetworkFixture::stored(), std::optional<qint64>(1));
}

void TestNetworkState::resumeConfirmedOffline()
{
    // The network went again before the answer: the connectivity test refuses, the flags stay.
    NetworkFixture f(NetworkType::none);
    f.transfers->uploadInterrupted = {true, false};
    platform::Connectivity::instance().setScripted(NetworkType::wifi);
    QTRY_VERIFY_WITH_TIMEOUT(!f.questionText().isEmpty(), kEventMs);
    // This first question is refused only to get it out of the way before the second is requested.
    QVERIFY(f.press("promptCancel"));
    QTRY_VERIFY(!f.model()->resumeDialog());
    // Null signal and slot act as wildcards, cutting every connection from Connectivity to the
    // model. The model then does not hear of the switch to none, which would close the question,
    // as networkLostClosesQuestion shows.
    QObject::disconnect(&platform::Connectivity::instance(), nullptr, f.model(), nullptr);
    platform::Connectivity::instance().setScripted(NetworkType::none);
    // Not awaited here, because the task needs the press on the next line to end.
    auto running = f.model()->alertTaskResume(BlockedType::only_upload).then([] {});
    QVERIFY(f.press("promptConfirm"));
    QTRY_VERIFY(f.toasts.contains(QStringLiteral("网络连接失败，无法下载 ~")));
    QVERIFY(f.transfers->calls.isEmpty());
}

void TestNetworkState::mobileToWifiAsksNothing()
{
    NetworkFixture f(NetworkType::mobile);
    f.transfers->uploadInterrupted = {true, true};
    platform::Connectivity::instance().setScripted(NetworkType::wifi);
    testsupport::settleEvents();
    QVERIFY(!DialogRoute::top(f.window.window.get()));
    QVERIFY(f.transfers->calls.isEmpty());
}

void TestNetworkState::alertMobileWhileOpenAnswersNone()
{
    NetworkFixture f;
    CustomLoading::show();
    // The outer optional tells whether the task has ended, the inner one whether it ended with an
    // answer.
    std::optional<std::optional<PromptAction>> first;
    // The platform is still scripted as Wi-Fi: alertMobile asks regardless of the current kind.
    auto running = f.model()->alertMobile(TaskType::download).then([&](std::optional<PromptAction> a) { first = a; });
    QVERIFY(!CustomLoading::isShow());
    QTRY_COMPARE_WITH_TIMEOUT(f.questionText(), QStringLiteral("当前为3G/4G网络，下载将消耗流量，是否继续下载？"),
                              kEventMs);
    // Even for another task type the call ends at once without an answer while a question is open.
    // The first question stays up and is answered afterwards.
    const auto second = QCoro::waitFor(f.model()->alertMobile(TaskType::saveLocal));
    QCOMPARE(second, std::optional<PromptAction>());
    QVERIFY(f.press("mobilePromptOnce"));
    QTRY_VERIFY(first.has_value());
    QCOMPARE(*first, std::optional<PromptAction>(PromptAction::resumeOnce));
    QTRY_COMPARE(NetworkFixture::stored(), std::optional<qint64>(0));
}

void TestNetworkState::storageFullAlert()
{
    NetworkFixture f;
    bool closed = false;
    // The message comes first and the title second; the wait below checks the title.
    auto running = NetworkStateListener::alert(QStringLiteral("您的手机空间不足，无法再继续下载未完成文件"),
                                               QStringLiteral("手机存储空间不足"))
                       .then([&] { closed = true; });
    QTRY_COMPARE_WITH_TIMEOUT(f.labelText("alertTitle"), QStringLiteral("手机存储空间不足"), kEventMs);
    QVERIFY(f.press("alertButton"));
    QTRY_VERIFY(closed);
}

void TestNetworkState::realUploadManagerOnMobile()
{
    QFETCH(QString, scheme);
    UploadFixture up(true, scheme);
    NetworkFixture f;
    MobileDataTransfers::install(nullptr);  // the real managers answer
    // The transfer server holds the pieces, so the 2 GiB upload is still running at the switch.
    auto held = std::make_shared<testsupport::AnswerGate>();
    // The count is the largest int, so in practice no piece is answered until the gate opens at
    // the end.
    up.op.transfer().holdAnswers(testsupport::FakeOperator::kUploadPath, held, std::numeric_limits<int>::max());
    const QString path = up.local.filePath(QStringLiteral("big.mp4"));
    QFile sparse(path);
    QVERIFY(sparse.open(QIODevice::WriteOnly));
    // resize() sets the length without writing data. The size is 2147483649 bytes; the LL matters,
    // as 2 * 1024 * 1024 * 1024 is 2147483648, one more than a 32-bit int holds.
    QVERIFY(sparse.resize(2LL * 1024 * 1024 * 1024 + 1));
    sparse.close();
    QDir().mkpath(up.nasRoot.path() + QStringLiteral("/up"));
    UploadFileInfo info{QStringLiteral("big.mp4"), QStringLiteral("/up"), path, QFileInfo(path).size(), {},
                        UploadCategory::manual};
    const QList<UploadTaskResult> added = await(up.session.get().uploads().addUploadFiles({info}));
    QCOMPARE(added.size(), 1);
    QPointer<UploadItemVModel> item = up.session.get().uploads().uploadDataSource().itemFor(added.first().taskId);
    QVERIFY(item);
    // The upload has to be running before the switch, or there would be nothing to pause.
    QVERIFY(UploadFixture::waitFor(item, UploadStatus::uploading));

    platform::Connectivity::instance().setScripted(NetworkType::mobile);
    QTRY_COMPARE_WITH_TIMEOUT(f.questionText(), kUploadQuestion, kEventMs);
    QTRY_VERIFY_WITH_TIMEOUT(item->status() == UploadStatus::pauseNetworkLimited, kEventMs);
    QVERIFY(f.press("mobilePromptOnce"));
    QTRY_COMPARE(NetworkFixture::stored(), std::optional<qint64>(0));
    // A resumed upload may still be queued, so waiting counts as resumed too.
    QTRY_VERIFY_WITH_TIMEOUT(item->status() == UploadStatus::uploading || item->status() == UploadStatus::waiting,
                             kEventMs);
    QVERIFY(f.toasts.contains(QStringLiteral("继续执行阻塞的传输任务 ~")));
    // The upload is stopped and the session ended before the gate opens, so the held answers are
    // released when nothing is left to continue with them.
    Session::current()->uploads().stopUpload(item);
    up.session.end();
    held->open();
}

QTEST_MAIN(TestNetworkState)
#include "tst_network_state.moc"
