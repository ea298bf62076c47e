#pragma once

#include <core/config/config.h>
#include <http/internal/http_servers.h>
#include <http/http_exchange.h>
#include <http/internal/http_transport.h>
#include <core/logger/log.h>
#include <login/repository/area_lbs_manager.h>
#include <login/repository/auth_repository.h>
#include "tests/support/phone_scope.h"
#include "tests/support/test_login.h"
#include "tests/support/live_requests.h"
#include "tests/support/fake_operator.h"
#include "tests/support/scheme_rows.h"
#include "tests/support/test_authority.h"
#include "tests/support/log_text.h"
#include "tests/support/test_login.h"
#include <download/downloader/download_path_util.h>

#include <engine/engine.h>
#include <platform/app_paths.h>
#include <platform/tls_trust.h>

#include <QCoroTask>
#include <QDeadlineTimer>
#include <QDir>
#include <QJsonDocument>
#include <QFile>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

#include <memory>

// Runs a task to its end on the event loop.
template <class T>
T await(QCoro::Task<T> task)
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

// The operator on loopback with the module signed in to it: its tokens, its control server as the
// drive address, its transfer server, and the fixed addresses pointed at its location and
// regional servers. Over "https" every server speaks TLS with a leaf of the suite's throw-away
// authority, the only one the module trusts.
struct HttpFixture
{
    nastest::PhoneScope phone;  // first in, last out: the phone is as before once all else has gone
    // The suite's throw-away authority is the only one trusted, on every road, while this lives.
    platform::TlsTrust::Scope trust{testsupport::TestAuthority::shared().pemFile()};
    nastest::TestLogin login;
    testsupport::SchemeScope scheme;
    testsupport::FakeOperator op;

    explicit HttpFixture(const QString &schemeName = QStringLiteral("http"))
        : scheme(testsupport::schemeNamed(schemeName))
    {
        HttpServers::setLbsProduction(op.baseUrl(testsupport::FakeOperator::Role::Lbs));
        HttpServers::setLbsTest(op.baseUrl(testsupport::FakeOperator::Role::Lbs));
        HttpServers::setRegionalWeb(op.baseUrl(testsupport::FakeOperator::Role::OAuth));
        signIn();
    }

    ~HttpFixture()
    {
        // Transfer suites keep their network type and managers across cases.
        login.logout();
        // The next case moves the documents folder.
        DownloadPathUtil::resetForTest();
        // Our kept-alive connections would hold the servers' workers until their idle time-out.
        HttpTransport::closeIdleConnections();
        QCoreApplication::processEvents();
        testsupport::expectNoLiveRequests(__FILE__, __LINE__);
        // No handler runs once this returns: the members their handlers read go after it.
        op.stop();
    }

    void signIn()
    {
        login.restart();
        nastest::signInTo(op);  // the transfer server as the user information gives it
    }
};

using testsupport::kSchemes;
using testsupport::schemeRows;

// A loopback port nothing listens on.
inline int closedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const int port = probe.serverPort();
    probe.close();
    return port;
}

// Makes a stand-in engine current, so channel calls of the module reach native handlers set on it.
inline std::unique_ptr<engine::Engine> currentTestEngine()
{
    auto engine = std::make_unique<engine::Engine>();
    engine->setAppLibraryPath(QStringLiteral(NAS_TEST_ENTRY_LIB));
    if (!engine->run(QStringLiteral("nasHttpTestEntry")))
        qFatal("cannot load the test entry: %s", qPrintable(engine->errorString()));
    return engine;
}

using testsupport::allLogText;
