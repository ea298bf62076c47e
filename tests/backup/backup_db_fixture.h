#pragma once

#include "tests/support/test_login.h"

#include <login/model/auth_info.h>
#include <login/repository/auth_repository.h>
#include <platform/app_paths.h>
#include <transfer_base/db/upload_asset_file.h>

#include <QCoroTask>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

template <typename T>
T await(QCoro::Task<T> task)
{
    return QCoro::waitFor(std::move(task));
}
inline void await(QCoro::Task<> task)
{
    QCoro::waitFor(std::move(task));
}

// A documents folder of its own and a signed-in mobile, so the photo-backup database is a real
// file the test can read with the sqlite3 tool.
struct BackupDbFixture
{
    nastest::TestLogin login;
    QTemporaryDir docs;

    explicit BackupDbFixture(const QString &mobile = QStringLiteral("13800000001"))
    {
        platform::AppPaths::setRoot(docs.path());
        signIn(mobile);
    }
    ~BackupDbFixture() { platform::AppPaths::setRoot({}); }

    static void signIn(const QString &mobile)
    {
        AuthInfo info;
        info.mobile = mobile;
        AuthRepository::instance().setAuthInfo(info);
    }

    QString dbPath(const QString &digits = QStringLiteral("13800000001")) const
    {
        return platform::AppPaths::documentsDir() + QStringLiteral("/Database/assets_") + digits +
               QStringLiteral(".sqlite");
    }

    // The sqlite3 tool's answer, one line per row, columns joined by "|".
    static QStringList sqlite(const QString &path, const QString &sql)
    {
        QProcess p;
        // A write of the process under test may hold the file for a moment.
        p.start(QStringLiteral("sqlite3"), {QStringLiteral("-cmd"), QStringLiteral(".timeout 10000"), path, sql});
        if (!p.waitForFinished(60000))
            return {QStringLiteral("<sqlite3 did not finish>")};
        const QByteArray errors = p.readAllStandardError();
        if (!errors.isEmpty())
            qWarning().noquote() << "sqlite3:" << errors;
        return QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    static UploadAssetFile asset(const QString &id, double created = 0,
                                 UploadAssetFileStatus status = UploadAssetFileStatus::idle)
    {
        UploadAssetFile f;
        f.assetId = id;
        f.fileName = id + QStringLiteral(".jpg");
        f.localPath = id + QStringLiteral(".jpg");
        f.fileType = 1;
        f.assetCreateTime = created;
        f.assetModifyedTime = created;
        f.status = status;
        return f;
    }
};
