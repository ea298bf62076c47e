#include "widget_fixture.h"

#include "common/permission/permission_proxy.h"

#include <QLabel>
#include <QPushButton>

using platform::Permission;
using platform::PermissionService;
using platform::PermissionStatus;

class TestPermission : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void checks_data();
    void checks();
    void permanentRefusalLeadsToSettings();
    void noWindowStillAnswersFalse();
};

namespace {

bool await(QCoro::Task<bool> task)
{
    std::optional<bool> out;
    task.then([&](bool v) { out = v; });
    if (!QTest::qWaitFor([&] { return out.has_value(); }))
        qFatal("permission check never completed");
    return *out;
}

}  // namespace

void TestPermission::init()
{
    PermissionService::instance().reset();
}

void TestPermission::checks_data()
{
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
        const bool granted = status == PermissionStatus::granted || status == PermissionStatus::limited;
        QTest::addRow("read, %s", name) << "read" << int(status) << granted << 1;
        QTest::addRow("upload images, %s", name) << "uploadImage" << int(status) << granted << 1;
        QTest::addRow("upload videos, %s", name) << "uploadVideo" << int(status) << granted << 1;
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
    WindowFixture fx;
    PermissionService::instance().setStatus(Permission::photos, PermissionStatus(status));
    PermissionProxy &proxy = PermissionProxy::instance();
    bool result = false;
    if (check == "read")
        result = await(proxy.checkReadPermission());
    else if (check == "uploadImage")
        result = await(proxy.checkUploadPermission(PermissionProxy::PickingType::image));
    else if (check == "uploadVideo")
        result = await(proxy.checkUploadPermission(PermissionProxy::PickingType::video));
    else if (check == "uploadFile")
        result = await(proxy.checkUploadPermission(PermissionProxy::PickingType::any));
    else if (check == "downloadAlbum")
        result = await(proxy.checkDownloadPermission(true));
    else if (check == "downloadFile")
        result = await(proxy.checkDownloadPermission(false));
    else
        result = await(proxy.checkDownloadPermission(std::nullopt));
    QCOMPARE(result, expected);
    QCOMPARE(PermissionService::instance().requestCount(Permission::photos), photoRequests);
    QCOMPARE(PermissionService::instance().requestCount(Permission::storage), 0);
    // Only a permanent refusal of a request that was made shows the alert.
    const bool alert = photoRequests > 0 && PermissionStatus(status) == PermissionStatus::permanentlyDenied;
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
    QCOMPARE(PermissionService::instance().settingsOpenCount(), 0);
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(PermissionService::instance().settingsOpenCount(), 1);
    QTRY_VERIFY(!DialogRoute::top(fx.window.get()));
}

void TestPermission::noWindowStillAnswersFalse()
{
    ModuleWindow::setOverride(nullptr);
    PermissionService::instance().setStatus(Permission::photos, PermissionStatus::permanentlyDenied);
    QVERIFY(!await(PermissionProxy::instance().checkReadPermission()));
    QCOMPARE(PermissionService::instance().settingsOpenCount(), 0);
}

QTEST_MAIN(TestPermission)
#include "tst_permission.moc"
