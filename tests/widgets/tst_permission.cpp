/*
 * Checks how PermissionProxy turns the system's permission answers into a yes or no, and which
 * banner, alert or prompt it shows along the way. The shared PermissionService is given the
 * answers to return and counts the requests and the visits to the settings. Tests that set no
 * platform expect the photos permission to be asked for, and those under an Android
 * Platform::Scope expect storage. A test waits for a check with await, or leaves it running with
 * start so that the dialog can be examined or answered first.
 */
#include "widget_fixture.h"

#include <widget/dialog/common_alert_widget.h>
#include <widget/internal/dialog/dialog_card.h>
#include <widget/internal/permission/permission_desc_banner.h>
#include <widget/permission/permission_proxy.h>

#include <platform/platform_os.h>

#include <QLabel>
#include <QPushButton>

using platform::Permission;
using platform::PermissionService;
using platform::PermissionStatus;
using platform::Platform;

class TestPermission : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void checks_data();
    void checks();
    void permanentRefusalLeadsToSettings();
    void noWindowStillAnswersFalse();
    void androidChecks_data();
    void androidChecks();
    void androidBannerStaysWhileSystemAsks();
    void androidPermanentRefusalOffersSettings_data();
    void androidPermanentRefusalOffersSettings();
};

namespace {

// The check runs on; its result lands in the returned holder.
std::shared_ptr<std::optional<bool>> start(QCoro::Task<bool> task)
{
    // The holder is shared between the caller and the callback, because the answer may arrive long
    // after this function has returned. Capturing a local by reference would leave the callback
    // writing to a dead variable.
    auto out = std::make_shared<std::optional<bool>>();
    auto running = task.then([out](bool v) { *out = v; });
    return out;
}

// Maps the check names of the data tables to proxy calls. A name not listed here, such as
// "downloadNull", falls through to the download check with no destination set.
QCoro::Task<bool> runCheck(const QString &check)
{
    PermissionProxy &proxy = PermissionProxy::instance();
    if (check == "read")
        return proxy.checkReadPermission();
    if (check == "uploadImage")
        return proxy.checkUploadPermission(PermissionProxy::PickingType::image);
    if (check == "uploadVideo")
        return proxy.checkUploadPermission(PermissionProxy::PickingType::video);
    if (check == "uploadFile")
        return proxy.checkUploadPermission(PermissionProxy::PickingType::any);
    if (check == "downloadAlbum")
        return proxy.checkDownloadPermission(true);
    if (check == "downloadFile")
        return proxy.checkDownloadPermission(false);
    return proxy.checkDownloadPermission(std::nullopt);
}

// Runs the event loop until the check answers. A timeout ends the whole run, as there is no honest
// value to return and the callback still refers to the local variable.
bool await(QCoro::Task<bool> task)
{
    std::optional<bool> out;
    auto running = task.then([&](bool v) { out = v; });
    if (!QTest::qWaitFor([&] { return out.has_value(); }))
        qFatal("permission check never completed");
    return *out;
}

}  // namespace

void TestPermission::init()
{
    // The service is a single instance for the whole process, so a status or count left by one
    // test or data row would otherwise leak into the next.
    PermissionService::instance().reset();
}

void TestPermission::checks_data()
{
    // The status travels as an int and is cast back in the test, so the enum itself does not have
    // to be usable as a column type.
    QTest::addColumn<QString>("check");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("expected");
    QTest::addColumn<int>("photoRequests");

    const QList<std::pair<const char *, PermissionStatus>> statuses = {
        {"granted", PermissionStatus::granted},
        {"denied", PermissionStatus::denied},
        {"permanently denied", PermissionStatus::permanentlyDenied},
        {"limited", PermissionStatus::limited}};
    for (const auto &[name, status] : statuses) {
        // Limited access to photos counts as a grant here, unlike in the Android table, where only
        // a full grant does. Four statuses times seven checks give 28 rows.
        const bool granted = status == PermissionStatus::granted || status == PermissionStatus::limited;
        QTest::addRow("read, %s", name) << "read" << int(status) << granted << 1;
        QTest::addRow("upload images, %s", name) << "uploadImage" << int(status) << granted << 1;
        QTest::addRow("upload videos, %s", name) << "uploadVideo" << int(status) << granted << 1;
        // Picking or saving plain files needs no photo access: the answer is true and the request
        // count 0 even when photos are permanently denied.
        QTest::addRow("upload files, %s", name) << "uploadFile" << int(status) << true << 0;
        QTest::addRow("download to album, %s", name) << "downloadAlbum" << int(status) << granted << 1;
        QTest::addRow("download to files, %s", name) << "downloadFile" << int(status) << true << 0;
        QTest::addRow("download, unset, %s", name) << "downloadNull" << int(status) << true << 0;
    }
}

void TestPermission::checks()
{
    QFETCH(QString, check);
    QFETCH(int, status);
    QFETCH(bool, expected);
    QFETCH(int, photoRequests);
    // The window gives the alert a place to open. noWindowStillAnswersFalse covers the case
    // without one.
    WindowFixture fx;
    PermissionService::instance().setStatus(Permission::photos, PermissionStatus(status));
    const bool result = await(runCheck(check));
    QCOMPARE(result, expected);
    QCOMPARE(PermissionService::instance().requestCount(Permission::photos), photoRequests);
    QCOMPARE(PermissionService::instance().requestCount(Permission::storage), 0);
    // Only a permanent refusal of a request that was made shows the alert.
    const bool alert = photoRequests > 0 && PermissionStatus(status) == PermissionStatus::permanentlyDenied;
    // Compares only whether a dialog is there. With photos permanently denied, "read" expects one,
    // while "uploadFile" makes no request and so expects none.
    QCOMPARE(DialogRoute::top(fx.window.get()) != nullptr, alert);
}

void TestPermission::permanentRefusalLeadsToSettings()
{
    WindowFixture fx;
    PermissionService::instance().setStatus(Permission::photos, PermissionStatus::permanentlyDenied);
    // The check answers while the alert is still up: nothing waits for the user.
    QVERIFY(!await(PermissionProxy::instance().checkReadPermission()));
    DialogRoute *route = fx.openedDialog();
    QVERIFY(route);
    QCOMPARE(findNamed<QLabel>(route, "alertTitle")->text(), QStringLiteral("相册权限未开启"));
    QCOMPARE(findNamed<QLabel>(route, "alertContent")->text(),
             QStringLiteral("照片读写需要开启相册权限，是否前往设置？"));
    auto *button = findNamed<QPushButton>(route, "alertButton");
    QCOMPARE(button->text(), QStringLiteral("前往设置"));
    fx.screenshot(QStringLiteral("permission_alert"));
    // The count is taken on both sides of the click, so it is the button that opens the settings
    // and not the appearance of the alert.
    QCOMPARE(PermissionService::instance().settingsOpenCount(), 0);
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(PermissionService::instance().settingsOpenCount(), 1);
    // The route may take a few turns of the event loop to close, so this polls instead of checking
    // once.
    QTRY_VERIFY(!DialogRoute::top(fx.window.get()));
}

void TestPermission::noWindowStillAnswersFalse()
{
    // No WindowFixture is created in this test, so the proxy has nowhere to show a dialog and must
    // still complete with false instead of hanging.
    PermissionService &service = PermissionService::instance();
    service.setStatus(Permission::photos, PermissionStatus::permanentlyDenied);
    QVERIFY(!await(PermissionProxy::instance().checkReadPermission()));
    QCOMPARE(service.settingsOpenCount(), 0);

    // Android: no banner and no settings prompt, but the system is still asked.
    const Platform::Scope os(Platform::OS::Android);
    // The platform scope is a named object, so Android stays in force until the end of the
    // function. The part above ran without it and used the photos permission.
    service.setStatus(Permission::storage, PermissionStatus::permanentlyDenied);
    QVERIFY(!await(PermissionProxy::instance().checkReadPermission()));
    QCOMPARE(service.requestCount(Permission::storage), 1);
    QCOMPARE(service.settingsOpenCount(), 0);
}

void TestPermission::androidChecks_data()
{
    QTest::addColumn<QString>("check");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("expected");

    // Every check asks for storage, whatever it is for; only a full grant counts.
    const QList<std::pair<const char *, PermissionStatus>> statuses = {
        {"granted", PermissionStatus::granted},
        {"denied", PermissionStatus::denied},
        {"limited", PermissionStatus::limited},
        {"permanently denied, system still explains", PermissionStatus::permanentlyDenied}};
    const QStringList checks = {"read",          "uploadImage",  "uploadVideo", "uploadFile",
                                "downloadAlbum", "downloadFile", "downloadNull"};
    // Each of the seven checks is crossed with each of the four statuses, which makes 28 rows.
    // "limited" expects false here, although the photos table takes it as a grant.
    for (const auto &[name, status] : statuses) {
        for (const QString &check : checks)
            QTest::addRow("%s, %s", qPrintable(check), name)
                << check << int(status) << (status == PermissionStatus::granted);
    }
}

void TestPermission::androidChecks()
{
    QFETCH(QString, check);
    QFETCH(int, status);
    QFETCH(bool, expected);
    WindowFixture fx;
    const Platform::Scope os(Platform::OS::Android);
    PermissionService &service = PermissionService::instance();
    service.setStatus(Permission::storage, PermissionStatus(status));
    // With the rationale flag on, a permanent refusal is answered without a settings prompt.
    // androidPermanentRefusalOffersSettings turns the flag off to get the prompt.
    service.setShouldShowRequestRationale(Permission::storage, true);
    QCOMPARE(await(runCheck(check)), expected);
    QCOMPARE(service.requestCount(Permission::storage), 1);
    QCOMPARE(service.requestCount(Permission::photos), 0);
    // No prompt of any kind, and the banner went with the answer.
    QVERIFY(!DialogRoute::top(fx.window.get()));
    QCOMPARE(service.settingsOpenCount(), 0);
}

void TestPermission::androidBannerStaysWhileSystemAsks()
{
    WindowFixture fx;
    const Platform::Scope os(Platform::OS::Android);
    PermissionService &service = PermissionService::instance();
    // Held answers keep the request pending until releaseAnswers, which gives the test time to
    // look at the banner. For the same reason the check is begun with start: await would time out
    // here.
    service.setHoldAnswers(true);
    const auto result = start(PermissionProxy::instance().checkUploadPermission(PermissionProxy::PickingType::any));

    DialogRoute *route = fx.openedDialog();
    QVERIFY(route);
    // The cast yields null for any other kind of content, so the next line also proves that the
    // open dialog is the banner.
    auto *banner = qobject_cast<PermissionDescBanner *>(route->content());
    QVERIFY(banner);
    QCOMPARE(findNamed<QLabel>(banner, "permissionDescription")->text(), *PermissionIntro::storage.description);
    QCOMPARE(findNamed<QLabel>(banner, "permissionTitle")->text(), QStringLiteral("相册访问权限"));
    QVERIFY(!findNamed<QLabel>(banner, "permissionIcon")->pixmap().isNull());
    // It slides in from above and ends at the top, across the whole width.
    QTRY_COMPARE(banner->cardOffset(), 0);
    QCOMPARE(banner->size(), fx.window->size());
    // The card's shape, inside the room its shadow takes.
    auto *card = findNamed<DialogCard>(banner, "permissionBannerCard");
    // cardRect is in the card's own coordinates, so its corner is mapped into the window before
    // comparing. The position is final only because the slide was waited for above.
    QCOMPARE(card->mapTo(fx.window.get(), card->cardRect().topLeft()), QPoint(13_w, 10_h));
    fx.screenshot(QStringLiteral("permission_banner"));

    // A tap anywhere does not take it away; nothing answers while the system asks.
    fx.tap(QPoint(fx.window->width() / 2, fx.window->height() - 20));
    // Lets anything the tap has queued run first, so that a banner about to close would not pass
    // as still open.
    QCoreApplication::processEvents();
    QCOMPARE(DialogRoute::top(fx.window.get()), route);
    QVERIFY(!result->has_value());

    // A dialog opened over it meanwhile stays when the answer takes the banner away.
    QPointer<DialogRoute> other = DialogRoute::open(
        new CommonAlertWidget(QStringLiteral("t"), QStringLiteral("c"), std::nullopt, {}), DialogRoute::Options{});
    // The route is deleted once the banner has gone, which would leave the raw pointer dangling.
    // The QPointer turns null instead, and that is what the wait below looks for.
    QPointer<DialogRoute> bannerRoute = route;
    service.releaseAnswers();
    QTRY_VERIFY(result->has_value());
    // The first star reaches through the shared holder and the second through the optional, which
    // the line above has shown to be filled.
    QCOMPARE(**result, true);
    QTRY_VERIFY(bannerRoute.isNull());
    QVERIFY(other && !other->isClosing());
}

void TestPermission::androidPermanentRefusalOffersSettings_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<int>("settingsOpened");
    QTest::newRow("go to settings") << "confirm" << 1;
    QTest::newRow("cancel") << "cancel" << 0;
    QTest::newRow("tap outside") << "barrier" << 0;
}

void TestPermission::androidPermanentRefusalOffersSettings()
{
    QFETCH(QString, answer);
    QFETCH(int, settingsOpened);
    WindowFixture fx;
    const Platform::Scope os(Platform::OS::Android);
    PermissionService &service = PermissionService::instance();
    service.setStatus(Permission::storage, PermissionStatus::permanentlyDenied);
    // This flag, together with the permanent refusal, is what makes the check offer the settings.
    service.setShouldShowRequestRationale(Permission::storage, false);
    const auto result = start(PermissionProxy::instance().checkDownloadPermission(false));

    DialogRoute *route = nullptr;
    // The top route is fetched again on each poll, because the banner may be on top before the
    // prompt. A route without a "promptTitle" label does not end the wait.
    QTRY_VERIFY((route = DialogRoute::top(fx.window.get())) && findNamed<QLabel>(route, "promptTitle"));
    // Waits for the opening animation to finish, so that the clicks and the screenshot meet the
    // prompt in its final place.
    QTRY_COMPARE(route->progress(), 1.0);
    QCOMPARE(findNamed<QLabel>(route, "promptTitle")->text(), QStringLiteral("权限设置"));
    QCOMPARE(findNamed<QLabel>(route, "promptMessage")->text(),
             QStringLiteral("还未设置权限，无法上传图片/文件。需您手动设置，是否现在前往设置？"));
    QCOMPARE(findNamed<QPushButton>(route, "promptConfirm")->text(), QStringLiteral("前往"));
    QCOMPARE(findNamed<QPushButton>(route, "promptCancel")->text(), QStringLiteral("取消"));
    if (answer == "confirm")
        fx.screenshot(QStringLiteral("permission_settings_prompt"));
    QVERIFY(!result->has_value());  // the check waits for the user

    // The last branch taps near the window's corner, outside the prompt, and has to count as a
    // refusal just like the cancel button.
    if (answer == "confirm")
        QTest::mouseClick(findNamed<QPushButton>(route, "promptConfirm"), Qt::LeftButton);
    else if (answer == "cancel")
        QTest::mouseClick(findNamed<QPushButton>(route, "promptCancel"), Qt::LeftButton);
    else
        fx.tap(QPoint(5, 5));
    QTRY_VERIFY(result->has_value());
    QCOMPARE(**result, false);  // even on the way to the settings: the caller asks again later
    // Only "confirm" expects 1. The two ways of declining share the answer false with it, so this
    // count is what tells them apart.
    QCOMPARE(service.settingsOpenCount(), settingsOpened);
}

QTEST_MAIN(TestPermission)
#include "tst_permission.moc"
