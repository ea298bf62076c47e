#pragma once

#include <login/repository/area_lbs_manager.h>
#include <login/repository/auth_repository.h>
#include "tests/support/phone_scope.h"
#include "tests/support/test_login.h"
#include "tests/support/live_requests.h"
#include "tests/support/fake_camera_review_service.h"
#include "tests/support/fake_nas_disk.h"
#include "tests/support/fake_operator.h"
#include "tests/support/test_login.h"
#include <download/downloader/download_path_util.h>

#include <platform/app_paths.h>
#include <platform/preferences_store.h>

#include <QCoroTask>
#include <QJsonDocument>
#include <QTemporaryDir>

template <typename T>
T awaitReview(QCoro::Task<T> task)
{
    return QCoro::waitFor(std::move(task));
}

/**
 * The operator on loopback with the module signed in, the NAS protocol on a throwaway folder and
 * the recordings service: camera "HV1" ("客厅") with the day folders 20240501 (three recordings and
 * the index "20240501.ps") and 20240502 (empty), and camera "HV2" without a name (its serial
 * stands in) with the folder 20240503 (one recording). Finished copies land on the NAS folder.
 */
struct ReviewFixture
{
    nastest::PhoneScope phone;  // first in, last out: the phone is as before once all else has gone
    QTemporaryDir docs;
    QTemporaryDir nasRoot;
    testsupport::FakeNasDisk disk{nasRoot.path()};
    testsupport::FakeOperator op;
    nastest::TestLogin login;
    testsupport::FakeCameraReviewService review{op};

    ReviewFixture()
    {
        platform::AppPaths::setRoot(docs.path());
        platform::PreferencesStore::instance().setFilePath(docs.filePath(QStringLiteral("prefs.json")));
        op.install([this](testsupport::FakeOperator &o) { disk.install(o.control()); });
        review.setNasRoot(nasRoot.path());
        review.addCamera({QStringLiteral("HV1"), QStringLiteral("00:11:22:33:44:01"), QStringLiteral("客厅"),
                          QStringLiteral("2024-03-01 09:00:00")});
        review.addCamera({QStringLiteral("HV2"), QStringLiteral("00:11:22:33:44:02"), QString(),
                          QStringLiteral("2024-03-02 09:00:00")});
        review.addFolder(
            {QStringLiteral("HV1"), QStringLiteral("20240501"), 3072, QStringLiteral("2024-05-01 00:01:00")});
        review.addFolder({QStringLiteral("HV1"), QStringLiteral("20240502"), 0, QStringLiteral("2024-05-02 00:01:00")});
        review.addFolder(
            {QStringLiteral("HV2"), QStringLiteral("20240503"), 1024, QStringLiteral("2024-05-03 00:01:00")});
        for (int i = 1; i <= 3; ++i)
            addRecording(QStringLiteral("HV1"), QStringLiteral("20240501"), QStringLiteral("clip%1.mp4").arg(i));
        addRecording(QStringLiteral("HV1"), QStringLiteral("20240501"), QStringLiteral("20240501.ps"));
        addRecording(QStringLiteral("HV2"), QStringLiteral("20240503"), QStringLiteral("door.mp4"));
        signIn(QStringLiteral("310000"));
    }

    ~ReviewFixture()
    {
        login.logout();
        // The next case moves the documents folder.
        DownloadPathUtil::resetForTest();
        testsupport::expectNoLiveRequests(__FILE__, __LINE__);
        // No handler runs once this returns: the members their handlers read go after it.
        op.stop();
    }

    void signIn(const QString &area)
    {
        login.restart();
        nastest::signInTo(op);
        AreaLbsManager::instance().areaNo = area;
    }

    void addRecording(const QString &sn, const QString &day, const QString &name)
    {
        review.addFile({sn, day, QStringLiteral("id-") + sn + QLatin1Char('-') + day + QLatin1Char('-') + name, name,
                        QStringLiteral("https://cloud.example/cover/") + name, QStringLiteral("1048576"),
                        QStringLiteral("2024-05-01 08:09:10")});
    }

    int requests(const QString &path) { return op.control().requestCount(path); }
};
