#pragma once

#include <account/auth_services.h>
#include <login/repository/auth_repository.h>
#include <clone_data/internal/entity/mv_disk_directory.h>
#include "tests/support/phone_scope.h"
#include "tests/support/test_login.h"
#include "tests/support/live_requests.h"
#include "tests/support/fake_cloud_disk_service.h"
#include "tests/support/fake_nas_disk.h"
#include "tests/support/fake_operator.h"
#include "tests/support/test_login.h"
#include <download/downloader/download_path_util.h>

#include <platform/app_paths.h>

#include <QCoroTask>
#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

template <class T>
T awaitTask(QCoro::Task<T> task)
{
    std::optional<T> result;
    auto waiter = task.then([&result](T value) { result = std::move(value); });
    QDeadlineTimer deadline(60000);
    while (!result && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
    if (!result)
        qFatal("task did not finish within a minute");
    return std::move(*result);
}

inline void awaitVoid(QCoro::Task<void> task)
{
    bool done = false;
    auto waiter = task.then([&done] { done = true; });
    QDeadlineTimer deadline(60000);
    while (!done && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
    if (!done)
        qFatal("task did not finish within a minute");
}

/**
 * The operator on loopback with the module signed in to it and its cloud-disk service: two root
 * folders ("文档" 11 with the sub-folder "合同" 21, and "照片" 12). The host answers the token-code
 * request with `hostCode` (none: the host gives no code) and counts how often it was asked.
 */
struct CloneFixture
{
    nastest::PhoneScope phone;  // first in, last out: the phone is as before once all else has gone
    QTemporaryDir docs;
    QTemporaryDir nasRoot;
    testsupport::FakeNasDisk disk{nasRoot.path()};
    testsupport::FakeOperator op;
    nastest::TestLogin login;
    testsupport::FakeCloudDiskService cloud{op};
    std::optional<QString> hostCode = QString::fromLatin1(testsupport::FakeCloudDiskService::kDemoTokenCode);
    int codeAsked = 0;

    CloneFixture()
    {
        platform::AppPaths::setRoot(docs.path());
        op.install([this](testsupport::FakeOperator &o) { disk.install(o.control()); });
        cloud.addFolder({QStringLiteral("11"), QStringLiteral("0"), QStringLiteral("文档")});
        cloud.addFolder({QStringLiteral("12"), QStringLiteral("0"), QStringLiteral("照片")});
        cloud.addFolder({QStringLiteral("21"), QStringLiteral("11"), QStringLiteral("合同")});
        nastest::signInTo(op);
        AuthServices::instance().requestTokenCode = [this] {
            ++codeAsked;
            return answer(hostCode);
        };
    }

    ~CloneFixture()
    {
        AuthServices::instance().requestTokenCode = nullptr;
        login.logout();
        // The next case moves the documents folder.
        DownloadPathUtil::resetForTest();
        testsupport::expectNoLiveRequests(__FILE__, __LINE__);
        // No handler runs once this returns: the members their handlers read go after it.
        op.stop();
    }

    static QCoro::Task<std::optional<QString>> answer(std::optional<QString> code) { co_return code; }

    // Requests to a path on the control or transfer server.
    int control(const QString &path) { return op.control().requestCount(path); }
    int transfer(const QString &path) { return op.transfer().requestCount(path); }
};
