#pragma once

#include "../upload/upload_fixture.h"

#include "tests/support/event_barrier.h"
#include "tests/support/fake_photo_sync_config.h"
#include "tests/support/test_login.h"

#include <backup/auto_assets_manager.h>
#include <backup/back_up_vmodel.h>
#include <login/local/local_storage.h>
#include <platform/connectivity.h>
#include <platform/permission/permission_service.h>
#include <platform/photo_library.h>
#include <platform/preferences_store.h>
#include <transfer_base/db/asset_table_operation.h>
#include <transfer_base/db/file_assets_database.h>
#include <session/session.h>

#include <QProcess>

// The upload fixture (fake operator, NAS folder, signed in) plus the NAS-side backup folder
// setting and a photo library folder of real files. The settings are the signed-in user's record.
struct BackupManagerFixture
{
    QTemporaryDir album;
    testsupport::FakePhotoSyncConfig sync;
    UploadFixture up{false};

    BackupManagerFixture()
    {
        up.op.install([this](testsupport::FakeOperator &o) { sync.install(o.control()); });
        // The stored settings are this test's alone.
        platform::PreferencesStore::instance().setFilePath(prefsPath());
        platform::PreferencesStore::instance().clear();
        platform::PhotoLibrary::instance().setFolder(album.path());
        platform::Connectivity::instance().setScripted(platform::NetworkType::wifi);
        platform::PermissionService::instance().reset();
        sync.setFolder(BackUpVModel::kDefaultFolder);
    }

    ~BackupManagerFixture()
    {
        up.session.logout();
        FileAssetsDatabase::closeDatabase();
        // The records' queue closes once its statements have run, then goes with its deferred delete.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    QString prefsPath() const { return up.docs.filePath(QStringLiteral("prefs.json")); }

    static void storeSettings(bool on, bool noWifi, const QString &pathJson = QStringLiteral("\"/相册备份\""))
    {
        const QString text = QStringLiteral("{\"switchOn\":%1,\"switchNoWifiOn\":%2,\"lastBackUpTime\":0,\"path\":%3}")
                                 .arg(on ? QStringLiteral("true") : QStringLiteral("false"),
                                      noWifi ? QStringLiteral("true") : QStringLiteral("false"), pathJson);
        QCoro::waitFor(
            LocalStorage::save(BackUpVModel::nasBackupConfig(AuthRepository::instance().signedInMobile()), text));
    }

    // Photos IMG_<n>.jpg (every tenth a video), of distinct sizes, taken one second apart.
    QStringList makePhotos(int count, int first = 1) const
    {
        QStringList names;
        const QDateTime base = QDateTime::fromSecsSinceEpoch(1600000000);
        for (int i = first; i < first + count; ++i) {
            const QString name =
                QStringLiteral("IMG_%1.%2").arg(i, 4, 10, QLatin1Char('0')).arg(i % 10 ? "jpg" : "mp4");
            writePhoto(name, 1000 + i * 37, base.addSecs(i));
            names << name;
        }
        return names;
    }

    void writePhoto(const QString &name, qint64 size, const QDateTime &taken) const
    {
        QByteArray bytes(size, Qt::Uninitialized);
        for (qint64 i = 0; i < size; ++i) bytes[i] = char(QRandomGenerator::global()->bounded(256));
        QFile f(album.filePath(name));
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        f.setFileTime(taken, QFileDevice::FileModificationTime);
    }

    QString nasFolder() const { return up.nasRoot.path() + BackUpVModel::kDefaultFolder; }

    // Every photo is on the NAS with its bytes, and the folder holds nothing else.
    QString nasMismatch(const QStringList &names) const
    {
        const QStringList onNas = QDir(nasFolder()).entryList(QDir::Files, QDir::Name);
        if (onNas.size() != names.size())
            return QStringLiteral("%1 files on the NAS for %2 photos").arg(onNas.size()).arg(names.size());
        for (const QString &name : names)
            if (UploadFixture::fileBytes(nasFolder() + QLatin1Char('/') + name) !=
                UploadFixture::fileBytes(album.filePath(name)))
                return name + QStringLiteral(" differs");
        return {};
    }

    QString assetsDb() const
    {
        return platform::AppPaths::documentsDir() + QStringLiteral("/Database/assets_") + up.op.mobile() +
               QStringLiteral(".sqlite");
    }

    // Waits until every record write issued so far has reached the file: the database answers a
    // statement only after those issued before it have run.
    static void flushRecords()
    {
        FileAssetsDatabase *db = FileAssetsDatabase::getInstance(AuthRepository::instance().signedInMobile());
        if (db)
            QCoro::waitFor(AssetTableOperation::queryAllAssets(db));
    }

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

    static bool waitSynced(int count, int timeoutMs = 240000)
    {
        const bool reached = testsupport::waitUntil(
            [&] { return Session::current() && Session::current()->photoBackup().progress().synced == count; },
            timeoutMs);
        if (!reached && Session::current()) {
            const BackupProgress p = Session::current()->photoBackup().progress();
            qWarning("progress: total %d synced %d uploading %d waiting %d failed %d", p.total, p.synced, p.uploading,
                     p.waiting, p.failed);
        }
        return reached;
    }
};
