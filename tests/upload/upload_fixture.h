#pragma once

#include "tests/support/phone_scope.h"
#include "tests/support/event_barrier.h"
#include "tests/support/fake_nas_disk.h"
#include "tests/support/fake_operator.h"
#include "tests/support/scheme_rows.h"
#include "tests/support/live_requests.h"
#include "tests/support/test_login.h"
#include "tests/support/test_authority.h"
#include <download/downloader/download_path_util.h>
#include "tests/support/test_session.h"
#include <login/repository/auth_repository.h>
#include <upload/upload_data_source.h>
#include <upload/upload_manager.h>
#include <upload/uploader_impl.h>
#include <upload/uploader_task.h>

#include <http/http_exchange.h>
#include <http/internal/http_transport.h>
#include <platform/app_paths.h>
#include <platform/tls_trust.h>
#include <transfer_base/db/file_transfer_database.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

template <typename T>
T await(QCoro::Task<T> task)
{
    return QCoro::waitFor(std::move(task));
}

// The operator on loopback with the module signed in, its control server relaying the NAS
// protocol and its transfer server taking pieces, both on one throwaway NAS folder; an upload
// list over a real transfer database. Folders are declared first so they outlive the servers.
// Over "https" every server speaks TLS with a leaf of the suite's throw-away authority, the only
// one the module trusts.
struct UploadFixture
{
    nastest::PhoneScope phone;  // first in, last out: the phone is as before once all else has gone
    // The suite's throw-away authority is the only one trusted, on every road, while this lives.
    platform::TlsTrust::Scope trust{testsupport::TestAuthority::shared().pemFile()};
    QTemporaryDir docs;
    QTemporaryDir nasRoot;
    QTemporaryDir local;
    testsupport::FakeNasDisk disk{nasRoot.path()};
    testsupport::SchemeScope scheme;
    testsupport::FakeOperator op;
    std::unique_ptr<UploadDataSource> source;
    // The uploader and the managers, made when a test first asks for them.
    nastest::TestSession session;

    explicit UploadFixture(bool withSource = true, const QString &schemeName = QStringLiteral("http"))
        : scheme(testsupport::schemeNamed(schemeName))
    {
        platform::AppPaths::setRoot(docs.path());
        op.install([this](testsupport::FakeOperator &o) {
            disk.install(o.control());
            o.setNasFolder(nasRoot.path());
        });
        nastest::signInTo(op);
        // The user's records are open before the session, which finds the rows written to them.
        session.databases();
        if (withSource) {
            // A list of the user's rows beside the session's, with no uploader of its own.
            source =
                std::make_unique<UploadDataSource>(&AuthRepository::instance().current(), session.records(), nullptr);
            await(source->initialize());
        }
    }

    ~UploadFixture()
    {
        // The managers close before the records they write to; suites keep their network type.
        session.logout();
        // The next case moves the documents folder.
        DownloadPathUtil::resetForTest();
        source.reset();
        FileTransferDatabase::closeDatabase();
        HttpTransport::closeIdleConnections();
        // Connections and database handles closed above finish through the event loop.
        testsupport::settleEvents();
        // Nothing the module started outlives the test: a stopped task's piece went with it.
        testsupport::expectNoLiveRequests(__FILE__, __LINE__);
        platform::AppPaths::setRoot({});
        // No handler runs once this returns: the members their handlers read go after it.
        op.stop();
    }

    // A local file of random bytes.
    QString makeFile(const QString &name, qint64 size) const
    {
        QByteArray bytes(size, Qt::Uninitialized);
        auto *gen = QRandomGenerator::global();
        for (qint64 i = 0; i + 4 <= size; i += 4) {
            const quint32 v = gen->generate();
            memcpy(bytes.data() + i, &v, 4);
        }
        const QString path = local.path() + QLatin1Char('/') + name;
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return path;
    }

    QByteArray nasBytes(const QString &nasPath) const
    {
        QFile f(nasRoot.path() + nasPath);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

    static QByteArray fileBytes(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    UploadItemVModel *add(const QString &path, const QString &remoteDir = QStringLiteral("/up"))
    {
        QDir().mkpath(nasRoot.path() + remoteDir);
        const QFileInfo info(path);
        return await(source->appendData(QString(), 0, info.fileName(), path, info.size(), remoteDir));
    }

    // The finished row at `index` of the list, once its window has been read.
    static UploadItemVModel *finishedRow(UploadDataSource &list, int index)
    {
        UploadItemVModel *item = nullptr;
        if (!QTest::qWaitFor([&] { return (item = list.rowAt(UploadFileStatus::uploadSuccess, index)) != nullptr; },
                             10000))
            return nullptr;
        return item;
    }

    // Waits until the row reaches `status`; generous, the machine may be busy.
    static bool waitFor(UploadItemVModel *item, UploadStatus status, int timeoutMs = 120000)
    {
        return QTest::qWaitFor([&] { return item->status() == status; }, timeoutMs);
    }
};
