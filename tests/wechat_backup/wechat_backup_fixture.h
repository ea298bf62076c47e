#pragma once

#include "../upload/upload_fixture.h"

#include "tests/support/phone_scope.h"
#include "tests/support/fake_wx_file_listing.h"
#include "tests/support/fake_wxapp_service.h"
#include "tests/support/test_login.h"

#include <core/pelvarin/pelvarin_manager.h>
#include <engine/engine.h>
#include <login/local/local_storage.h>
#include <login/repository/area_lbs_manager.h>
#include <platform/connectivity.h>
#include <platform/platform_os.h>
#include <platform/preferences_store.h>
#include <transfer_base/db/upload_table_operation.h>
#include <upload/upload_manager_host.h>
#include <wechat_data/internal/entity/wechat_backup_config.h>
#include <wechat_data/internal/manager/wechat_backup_repository.h>
#include <wechat_data/manager/wechat_backup_manager.h>
#include <session/session.h>

#include <QProcess>
#include <QSignalSpy>

// Answers the upload permission as the test says and counts the alerts it was asked to show.
class WechatTestHost : public UploadManagerHost
{
public:
    QCoro::Task<bool> checkUploadPermission(std::optional<FileKind>) override { co_return bool(granted); }
    void alert(const QString &title, const QString &text) override { alerts << title + QLatin1Char('|') + text; }

    bool granted = true;
    QStringList alerts;
};

// The upload fixture (fake operator, NAS folder, signed in) with the Android persona in the area
// "500000", a folder of chat files listed by the pelvarin stand-in on the engine's messenger, the
// mini-program link service, Wi-Fi, and settings of this test alone.
struct WechatBackupFixture
{
    nastest::PhoneScope phone;  // first in, last out: the phone is as before once all else has gone
    QTemporaryDir chats;
    UploadFixture up{false};
    WechatTestHost host;
    std::unique_ptr<testsupport::FakeWxFileListing> listing;
    std::unique_ptr<testsupport::FakeWxappService> wxapp;

    explicit WechatBackupFixture(engine::Engine *engine, platform::Platform::OS os = platform::Platform::OS::Android)
    {
        platform::PreferencesStore::instance().setFilePath(up.docs.filePath(QStringLiteral("prefs.json")));
        platform::PreferencesStore::instance().clear();
        phone.setOS(os);
        platform::Connectivity::instance().setScripted(platform::NetworkType::wifi);
        AreaLbsManager::instance().areaNo = QStringLiteral("500000");
        UploadManagerHost::install(&host);
        listing = std::make_unique<testsupport::FakeWxFileListing>(engine->messenger(), chats.path());
        wxapp = std::make_unique<testsupport::FakeWxappService>(up.op);
        PelvarinManager::s_configDelayMs = 0;
        // Signed in: the engine and the uploader it hands rows to.
        up.session.get();
    }

    ~WechatBackupFixture()
    {
        up.session.logout();
        UploadManagerHost::install(nullptr);
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    static void storeConfig(const WechatBackupConfig &config)
    {
        QCoro::waitFor(LocalStorage::save(
            WechatBackupRepository::storageKeyOf(AuthRepository::instance().signedInMobile()), config.toJson()));
    }

    static void storeSwitches(bool on, bool noWifi)
    {
        WechatBackupConfig config;
        config.autoBackupFlag = on ? 1 : 0;
        config.allowBackupWithoutWifiFlag = noWifi ? 1 : 0;
        storeConfig(config);
    }

    static std::optional<WechatBackupConfig> storedConfig()
    {
        const std::optional<QString> text = QCoro::waitFor(
            LocalStorage::fetch(WechatBackupRepository::storageKeyOf(AuthRepository::instance().signedInMobile())));
        return text ? WechatBackupConfig::fromJson(*text) : std::nullopt;
    }

    // A chat file of `size` random bytes below the chat folder.
    QString makeChat(const QString &relative, qint64 size) const
    {
        const QString path = chats.filePath(relative);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        QByteArray bytes(size, Qt::Uninitialized);
        for (qint64 i = 0; i < size; ++i) bytes[i] = char(QRandomGenerator::global()->bounded(256));
        f.write(bytes);
        return path;
    }

    QString transferDb() const
    {
        return FileTransferDatabase::pathForKey(FileTransferDatabase::safeKey(up.op.mobile()));
    }

    // Waits until statements issued so far have reached the file.
    static void flushRows()
    {
        FileTransferDatabase *db = FileTransferDatabase::getInstance(AuthRepository::instance().signedInMobile());
        if (db)
            QCoro::waitFor(UploadTableOperation::queryUnFinishedUploadDatasByCategory(db, 2));
    }

    static QStringList sqlite(const QString &path, const QString &sql)
    {
        QProcess p;
        p.start(QStringLiteral("sqlite3"), {QStringLiteral("-cmd"), QStringLiteral(".timeout 10000"), path, sql});
        if (!p.waitForFinished(60000))
            return {QStringLiteral("<sqlite3 did not finish>")};
        return QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    static bool waitStatus(WechatBackupStatus status, int timeoutMs = 120000)
    {
        const bool reached =
            QTest::qWaitFor([&] { return Session::current()->wechatBackup().status() == status; }, timeoutMs);
        if (!reached)
            qWarning().noquote() << "status is" << toString(Session::current()->wechatBackup().status()) << "not"
                                 << toString(status);
        return reached;
    }
};
