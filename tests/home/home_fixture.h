#pragma once

#include <account/account_get_service.h>
#include <login/model/area_config.h>
#include <login/model/auth_info.h>
#include <login/repository/area_lbs_manager.h>
#include <login/repository/auth_repository.h>
#include "tests/support/phone_scope.h"
#include "tests/support/live_requests.h"
#include "tests/support/fake_account_service.h"
#include "tests/support/fake_nas_disk.h"
#include "tests/support/fake_notice_service.h"
#include "tests/support/fake_operator.h"
#include "tests/support/test_login.h"
#include <download/downloader/download_path_util.h>
#include "tests/support/test_session.h"

#include <platform/app_paths.h>

#include <QCoroTask>
#include <QDir>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

template <typename T>
T await(QCoro::Task<T> task)
{
    return QCoro::waitFor(std::move(task));
}

inline void awaitVoid(QCoro::Task<void> task)
{
    QCoro::waitFor(std::move(task));
}

/**
 * The operator on loopback with the module signed in to it as `mobile`: the control server relays
 * the NAS protocol onto a throwaway folder and answers the home requests. The folders are declared
 * first so they outlive the servers.
 */
struct HomeFixture
{
    nastest::PhoneScope phone;  // first in, last out: the phone is as before once all else has gone
    QTemporaryDir docs;
    QTemporaryDir nasRoot;
    testsupport::FakeNasDisk disk{nasRoot.path()};
    testsupport::FakeOperator op;
    testsupport::FakeNoticeService notices{op};
    testsupport::FakeAccountService accounts{op};
    // The signed-in user's managers, which the home page counts from.
    nastest::TestSession session;

    explicit HomeFixture(const QString &mobile = QStringLiteral("13812345678"), const QStringList &features = {})
    {
        platform::AppPaths::setRoot(docs.path());
        op.install([this](testsupport::FakeOperator &o) { disk.install(o.control()); });
        op.setAccount(mobile, QStringLiteral("110000"));
        AreaConfig config;
        config.featureList = features;
        AreaLbsManager::instance().config = config;
        AreaLbsManager::instance().areaNo = QStringLiteral("110000");
        signInTo(op);
        AuthRepository::instance().setUserInfo(UserInfo());
        AuthRepository::instance().setUserStatus(3);
        awaitVoid(putAccountService());
        findMainAccount()->initAccount(&AuthRepository::instance(), true);
    }

    ~HomeFixture()
    {
        // As the app's logout does: the next case must not start from this user's volume figures.
        if (AccountGetController *main = findMainAccount())
            main->clearSession();
        session.logout();
        // The next case moves the documents folder.
        DownloadPathUtil::resetForTest();
        testsupport::expectNoLiveRequests(__FILE__, __LINE__);
        // No handler runs once this returns: the members their handlers read go after it.
        op.stop();
    }

    // Points the module's control client at that operator.
    static void signInTo(testsupport::FakeOperator &server) { nastest::signInTo(server, false); }

    QString local(const QString &nasPath) const { return nasRoot.path() + nasPath; }

    // The protocol methods the NAS received, in order.
    QStringList methods() const { return disk.methodLog(); }
};
