// The phone stand-ins are one per process; a test scripts them inside a scope and finds them as
// they were once it ends, nested scopes included, and a request held by the test is answered.

#include "tests/support/phone_scope.h"

#include <platform/photo_library.h>

#include <QCoroTask>
#include <QTest>

using platform::Connectivity;
using platform::NetworkType;
using platform::Permission;
using platform::PermissionService;
using platform::PermissionStatus;
using platform::PhotoLibrary;
using platform::Platform;

namespace {

QCoro::Task<void> askForPhotos(std::optional<PermissionStatus> *answer)
{
    *answer = co_await PermissionService::instance().request(Permission::photos);
}

}  // namespace

class TestPhoneScope : public QObject
{
    Q_OBJECT
private slots:
    void scopesPutBackWhatTheyFound();
};

void TestPhoneScope::scopesPutBackWhatTheyFound()
{
    PermissionService &permissions = PermissionService::instance();
    const QString defaultFolder = PhotoLibrary::instance().folder();
    std::optional<PermissionStatus> answer;
    {
        nastest::PhoneScope outer(Platform::OS::Android);
        Connectivity::instance().setScripted(NetworkType::mobile);
        permissions.setStatus(Permission::photos, PermissionStatus::denied);
        PhotoLibrary::instance().setFolder(QStringLiteral("/outer"));
        {
            nastest::PhoneScope inner;
            inner.setOS(Platform::OS::iOS);
            Connectivity::instance().setScripted(NetworkType::none);
            permissions.setStatus(Permission::photos, PermissionStatus::limited);
            permissions.setHoldAnswers(true);
            PhotoLibrary::instance().setFolder(QStringLiteral("/inner"));
            // Left pending: the end of the scope answers it.
            auto running = askForPhotos(&answer);
        }
        QVERIFY(Platform::isAndroid());
        QCOMPARE(Connectivity::instance().current(), NetworkType::mobile);
        QCOMPARE(permissions.status(Permission::photos), PermissionStatus::denied);
        QCOMPARE(permissions.requestCount(Permission::photos), 0);
        QCOMPARE(PhotoLibrary::instance().folder(), QStringLiteral("/outer"));
        QTRY_VERIFY(answer.has_value());
    }
    QVERIFY(Platform::isIOS());
    QVERIFY(!Connectivity::instance().scripted());
    QCOMPARE(permissions.status(Permission::photos), PermissionStatus::granted);
    QCOMPARE(PhotoLibrary::instance().folder(), defaultFolder);
}

QTEST_GUILESS_MAIN(TestPhoneScope)
#include "tst_phone_scope.moc"
