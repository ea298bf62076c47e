#pragma once

#include "host_end_fixture.h"

#include "tests/support/phone_scope.h"
#include "tests/support/fake_account_service.h"
#include "tests/support/fake_nas_disk.h"
#include "tests/support/fake_operator.h"
#include "tests/support/live_requests.h"
#include "tests/support/log_text.h"
#include "tests/support/test_login.h"
#include <account/account_get_service.h>
#include <account/auth_manager.h>
#include <account/auth_services.h>
#include <auth/bloc/auth_bloc.h>
#include <bridge/nas_event_plugin.h>
#include <core/config/config.h>
#include <core/logger/log.h>
#include <http/internal/http_servers.h>
#include <http/internal/http_transport.h>
#include <login/local/local_storage.h>
#include <login/model/user_info.h>
#include <login/repository/area_lbs_manager.h>
#include <login/repository/auth_repository.h>

#include <engine/engine.h>
#include <engine/event_channel.h>
#include <kit/ready_task.h>

#include <QCoroTask>
#include <QDeadlineTimer>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <memory>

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

// One engine and scripted host for the whole process: the module's host connection opens once.
struct HostConnection
{
    engine::Engine engine;
    std::shared_ptr<HostEndFixture> host;

    HostConnection()
    {
        engine.setAppLibraryPath(QStringLiteral(EMPTY_APP_LIBRARY));
        if (!engine.run(QStringLiteral("mainNas")))
            qFatal("engine: %s", qPrintable(engine.errorString()));
        host = std::make_shared<HostEndFixture>(engine.messenger());
        engine.messenger()->setStreamHandler(QStringLiteral("im.torvik.nas.sdk/nas-flutter-receiver"), host);
        awaitVoid(putAccountService());
        AuthBloc::get().add(AuthInitEvent{});
        QTRY_VERIFY(NasEventPlugin::instance().isConnected());
        QTRY_VERIFY(host->sink);
    }

    QList<QVariantMap> replies(const QString &method) const
    {
        QList<QVariantMap> out;
        for (const auto &call : host->calls) {
            if (call.method == method)
                out.append(call.arguments.toMap());
        }
        return out;
    }

    void pushAuth(QVariantMap arguments)
    {
        host->push(
            QVariantMap{{QStringLiteral("method"), QStringLiteral("auth")}, {QStringLiteral("arguments"), arguments}});
    }
};

/**
 * The operator's services with the account table on loopback, the NAS volume, the module's fixed
 * addresses pointed at them, and recorders in the slots the later subsystems fill (SMB settings,
 * video proxy, managers). Each test function gets a fresh one; the sign-in state is ended first.
 */
struct SignInFixture
{
    nastest::PhoneScope phone;  // first in, last out: the phone is as before once all else has gone
    Config::Scope production{true};
    QTemporaryDir nasFolder;
    testsupport::FakeNasDisk disk{nasFolder.path()};
    testsupport::FakeOperator op;
    testsupport::FakeAccountService accounts{op};

    // "smb logout", and "session start" / "session end" as the sign-in makes and the logout ends
    // the signed-in session, in order.
    QStringList managerLog;
    int sessionLogListener = 0;
    QList<SignInSmbSettings> smbSettings;
    QStringList nasHosts;
    QList<AuthBasicState> states;
    QMetaObject::Connection stateConnection;

    SignInFixture()
    {
        disk.install(op.control());
        accounts.setPasswordCipher([](const QString &clear, const QString &mobile) {
            return UserInfo::encryptPassword(clear, mobile + Config::passwordKeySuffix());
        });
        HttpServers::setLbsProduction(op.baseUrl(testsupport::FakeOperator::Role::Lbs));
        HttpServers::setLbsTest(op.baseUrl(testsupport::FakeOperator::Role::Lbs));
        HttpServers::setRegionalWeb(op.baseUrl(testsupport::FakeOperator::Role::OAuth));

        AuthServices &services = AuthServices::instance();
        services.smbSetConnectConf = [this](SignInSmbSettings s, QPointer<LoginState>) {
            smbSettings.append(s);
            return kit::readyTask();
        };
        services.smbLogout = [this] {
            managerLog << QStringLiteral("smb logout");
            return kit::readyTask();
        };
        services.updateNasHost = [this](QString host) {
            nasHosts << host;
            return kit::readyTask();
        };
        // The session logs on the UI thread, where the listener runs when the record is handled: a
        // burst of records is handled over several turns, so the last test's records can still
        // come after this fixture is made, and only those logged since count.
        const qint64 since = std::chrono::duration_cast<std::chrono::microseconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count();
        sessionLogListener = Log::shared().addRecordListener([this, since](const LogRecord &r) {
            if (r.timeMicros < since)
                return;
            for (const QString &line : {QStringLiteral("session start"), QStringLiteral("session end")})
                if (r.message.endsWith(line))
                    managerLog << line;
        });
        stateConnection = QObject::connect(&AuthBloc::get(), &AuthBloc::stateChanged,
                                           [this](const AuthBasicState &s) { states.append(s); });
    }

    ~SignInFixture()
    {
        QObject::disconnect(stateConnection);
        // End whatever sign-in is left, so the next test starts from nobody.
        // The bloc takes the event up through the event loop; its unsigned state says it has.
        bool loggedOut = false;
        const auto logoutSeen = QObject::connect(
            &AuthBloc::get(), &AuthBloc::stateChanged,
            [&loggedOut](const AuthBasicState &s) { loggedOut |= s.kind == AuthBasicState::Kind::UnLogin; });
        AuthBloc::get().add(AuthLogoutEvent{false});
        (void)QTest::qWaitFor([&loggedOut] { return loggedOut; }, 20000);
        QObject::disconnect(logoutSeen);
        awaitTask(AuthManager::logout());
        // A restriction the last test's server reported outlives a logout; not a next test.
        nastest::TestLogin::logout();
        AuthServices::instance().reset();
        Log::shared().removeRecordListener(sessionLogListener);
        HttpTransport::closeIdleConnections();
        QCoreApplication::processEvents();
        // Nothing the module started outlives the test: what a page asked goes with the page.
        testsupport::expectNoLiveRequests(__FILE__, __LINE__);
        // No handler runs once this returns: the members their handlers read go after it.
        op.stop();
    }

    // This phone signed in as the mobile before, so its next sign-in is no first login.
    static void rememberMobile(const QString &mobile)
    {
        awaitTask(LocalStorage::save(QStringLiteral("last_login_mobile"), mobile));
        awaitTask(AuthRepository::instance().init());
    }

    bool waitForState(AuthBasicState::Kind kind, int timeoutMs = 20000)
    {
        return QTest::qWaitFor([&] { return !states.isEmpty() && states.last().kind == kind; }, timeoutMs);
    }

    static QVariantMap pwdAuth(const QString &mobile, const QString &pwd,
                               const QString &area = QStringLiteral("110000"))
    {
        return {{QStringLiteral("type"), 3},
                {QStringLiteral("mobile"), mobile},
                {QStringLiteral("pwd"), pwd},
                {QStringLiteral("areaNo"), area}};
    }
    static QVariantMap tokenAuth(const QString &token, int type = 0)
    {
        return {{QStringLiteral("type"), type}, {QStringLiteral("token"), token}};
    }
};

using testsupport::allLogText;
