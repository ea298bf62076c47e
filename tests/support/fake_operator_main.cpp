// The fake operator as a program, for the demo: starts the four services on loopback, prints the
// settings that point the module at them (one KEY=value per line, then "NAS_FAKE_READY=1") and
// serves until it is stopped.

#include "tests/support/fake_account_service.h"
#include "tests/support/fake_crash_intake.h"
#include "tests/support/fake_nas_disk.h"
#include "tests/support/fake_notice_service.h"
#include "tests/support/fake_operator.h"
#include "tests/support/fake_photo_sync_config.h"
#include "tests/support/fake_transfer_upload.h"
#include "tests/support/fake_web_pages.h"

#include "common/config/config.h"
#include "module/auth/model/user_info.h"

#include <QBuffer>
#include <QCommandLineParser>
#include <QImage>
#include <QImageReader>
#include <QCoreApplication>
#include <QDir>
#include <QTextStream>

namespace {

// The transfer server's thumbnail of a picture on the stand-in disk: a JPEG of at most 240 px.
testsupport::FakeResponse thumbnail(const testsupport::FakeNasDisk &disk, const testsupport::RecordedRequest &request)
{
    const std::optional<QString> local = disk.localPath(request.queryValue(QStringLiteral("filenamepath")));
    QImageReader reader(local.value_or(QString()));
    if (!local || !reader.canRead())
        return testsupport::FakeResponse{404, {}};
    const QSize size = reader.size();
    if (size.isValid())
        reader.setScaledSize(size.scaled(240, 240, Qt::KeepAspectRatio));
    const QImage image = reader.read();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (image.isNull() || !image.save(&buffer, "JPG", 85))
        return testsupport::FakeResponse{404, {}};
    testsupport::FakeResponse answer;
    answer.body = bytes;
    answer.contentType = "image/jpeg";
    return answer;
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Fake operator services on loopback."));
    parser.addHelpOption();
    QCommandLineOption tokenCheck(QStringLiteral("token-check"),
                                  QStringLiteral("Answer 1010 to control requests with a stale token."));
    parser.addOption(tokenCheck);
    QCommandLineOption nasFolder(QStringLiteral("nas-folder"),
                                 QStringLiteral("The folder that stands in for the NAS disk."), QStringLiteral("path"),
                                 QDir::tempPath() + QStringLiteral("/nas-fake-disk"));
    parser.addOption(nasFolder);
    parser.process(app);

    // The disk outlives the servers whose handlers use it.
    testsupport::FakeNasDisk disk(parser.value(nasFolder));
    testsupport::FakePhotoSyncConfig syncConfig;
    // The NAS already names a folder for the album backup.
    syncConfig.setFolder(QStringLiteral("/相册备份"));
    testsupport::FakeOperator op;
    op.setTokenCheck(parser.isSet(tokenCheck));
    op.install([&disk, &syncConfig](testsupport::FakeOperator &o) {
        disk.install(o.control());
        syncConfig.install(o.control());
        // Uploads (the album backup among them) land on the stand-in disk.
        testsupport::FakeTransferUpload::install(o, disk.rootFolder());
        o.transfer().route(QStringLiteral("GET"), QStringLiteral("/nasforward/getThumbnail"),
                           [&disk](const testsupport::RecordedRequest &r) { return thumbnail(disk, r); });
    });
    // A roomy volume, so the demo does not depend on how full this machine's disk is.
    testsupport::FakeNasDisk::Volume volume;
    volume.capacity = 2LL * 1024 * 1024 * 1024 * 1024;
    volume.capacityUsed = volume.capacity * 3 / 10;
    disk.setVolume(volume);

    testsupport::FakeAccountService accounts(op);
    // The user record carries the password as the account service keeps it.
    accounts.setPasswordCipher([](const QString &clear, const QString &mobile) {
        return UserInfo::encryptPassword(clear, mobile + Config::passwordKeySuffix());
    });
    // The outside web pages and the crash-report intake, on loopback too.
    testsupport::FakeWebPages pages;
    testsupport::FakeCrashIntake crashIntake;
    const QMap<QString, QString> agreements = pages.agreementConfig();
    for (auto it = agreements.cbegin(); it != agreements.cend(); ++it) accounts.setConfigText(it.key(), it.value());

    testsupport::FakeNoticeService notices(op);
    notices.seedDemo();
    QTextStream out(stdout);
    for (const QString &line : op.environment()) out << line << '\n';
    for (const QString &line : pages.environment()) out << line << '\n';
    out << "NAS_CRASH_REPORT_DSN=" << crashIntake.dsn() << '\n';
    out << "NAS_FAKE_MOBILE=" << testsupport::FakeAccountService::kDemoMobile << '\n';
    out << "NAS_FAKE_AREA=" << op.areaNo() << '\n';
    out << "NAS_FAKE_DISK=" << disk.rootFolder() << '\n';
    out << "NAS_FAKE_READY=1" << '\n';
    out.flush();
    return app.exec();
}
