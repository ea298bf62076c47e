#pragma once

#include <login/repository/auth_repository.h>
#include "tests/support/phone_scope.h"
#include "tests/support/test_login.h"
#include "tests/support/live_requests.h"
#include "tests/support/fake_nas_disk.h"
#include "tests/support/fake_operator.h"
#include "tests/support/test_login.h"
#include <download/downloader/download_path_util.h>

#include <platform/app_paths.h>

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <memory>

template <typename T>
T await(QCoro::Task<T> task)
{
    return QCoro::waitFor(std::move(task));
}

// The operator on loopback with the module signed in to it, and its control server relaying the
// NAS protocol onto a throwaway folder. The folders are declared first so they outlive the servers.
struct NasFixture
{
    nastest::PhoneScope phone;  // first in, last out: the phone is as before once all else has gone
    QTemporaryDir docs;
    QTemporaryDir nasRoot;
    testsupport::FakeNasDisk disk{nasRoot.path()};
    testsupport::FakeOperator op;
    nastest::TestLogin login;

    NasFixture()
    {
        platform::AppPaths::setRoot(docs.path());
        op.install([this](testsupport::FakeOperator &o) { disk.install(o.control()); });
        nastest::signInTo(op, false);
    }

    ~NasFixture()
    {
        login.logout();
        // The next case moves the documents folder.
        DownloadPathUtil::resetForTest();
        testsupport::expectNoLiveRequests(__FILE__, __LINE__);
        // No handler runs once this returns: the members their handlers read go after it.
        op.stop();
    }

    QString local(const QString &nasPath) const { return nasRoot.path() + nasPath; }

    void write(const QString &nasPath, const QByteArray &content) const
    {
        QDir().mkpath(QFileInfo(local(nasPath)).absolutePath());
        QFile f(local(nasPath));
        if (f.open(QIODevice::WriteOnly))
            f.write(content);
    }

    // Bodies of the protocol requests the control server received, in order.
    QList<QByteArray> bodies()
    {
        QList<QByteArray> out;
        for (const auto &r : op.control().requests()) {
            if (r.path.startsWith(QStringLiteral("/nas/rd_center/")))
                out << r.body;
        }
        return out;
    }
};
