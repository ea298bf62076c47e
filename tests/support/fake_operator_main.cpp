// The fake operator as a program, for the demo: starts the four services on loopback, prints the
// settings that point the module at them (one KEY=value per line, then "NAS_FAKE_READY=1") and
// serves until it is stopped.

#include "tests/support/fake_account_service.h"
#include "tests/support/fake_camera_review_service.h"
#include "tests/support/fake_ai_shade_service.h"
#include "tests/support/fake_cloud_disk_service.h"
#include "tests/support/fake_crash_intake.h"
#include "tests/support/fake_nas_disk.h"
#include "tests/support/fake_notice_service.h"
#include "tests/support/fake_wxapp_service.h"
#include "tests/support/fake_operator.h"
#include "tests/support/fake_shared_space_rights.h"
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
        // Full pictures and downloads of the disk's files.
        o.setOverride(testsupport::FakeOperator::Role::Transfer,
                      [&disk](const testsupport::RecordedRequest &r) { return disk.transferFile(r); });
    });
    // Uploads land on the stand-in disk; the demo's own upload ("演示上传视频.mp4" at the root) is
    // held open, so the home page has a transfer that keeps running.
    testsupport::FakeTransferUpload::install(op, disk.rootFolder());
    // Its pieces travel under the temporary ".crash" name until the file is complete.
    const QStringList heldTokens{
        testsupport::FakeOperator::fileOperationTokenFor(QStringLiteral("/演示上传视频.mp4")),
        testsupport::FakeOperator::fileOperationTokenFor(QStringLiteral("/演示上传视频.mp4.crash"))};
    // One override per server: it keeps serving the disk's files (documents, audio, full pictures).
    op.setOverride(
        testsupport::FakeOperator::Role::Transfer,
        [heldTokens, &disk](const testsupport::RecordedRequest &r) -> std::optional<testsupport::FakeResponse> {
            if (r.path != testsupport::FakeTransferUpload::kPath ||
                !heldTokens.contains(r.queryValue(QStringLiteral("uploadToken")))) {
                // The demo account's transfer address ends in "/", so the module asks for "//nasforward/...".
                testsupport::RecordedRequest file = r;
                while (file.path.startsWith(QStringLiteral("//"))) file.path.remove(0, 1);
                return disk.transferFile(file);
            }
            testsupport::FakeResponse held;
            held.hang = true;
            return held;
        });
    // A roomy volume, so the demo does not depend on how full this machine's disk is.
    testsupport::FakeNasDisk::Volume volume;
    volume.capacity = 2LL * 1024 * 1024 * 1024 * 1024;
    volume.capacityUsed = volume.capacity * 3 / 10;
    disk.setVolume(volume);

    testsupport::FakeAccountService accounts(op);
    // The demo account may copy to the cloud disk, so its folder page offers the copy and its records.
    if (std::optional<testsupport::FakeAccount> demo =
            accounts.account(QString::fromLatin1(testsupport::FakeAccountService::kDemoMobile))) {
        demo->features << QStringLiteral("clone");
        // The home camera's cloud recordings: the add menu's "云回看转存" and the copy records.
        demo->features << QStringLiteral("cloud_review");
        accounts.putAccount(*demo);
    }
    // The user record carries the password as the account service keeps it.
    accounts.setPasswordCipher([](const QString &clear, const QString &mobile) {
        return UserInfo::encryptPassword(clear, mobile + Config::passwordKeySuffix());
    });
    // The outside web pages and the crash-report intake, on loopback too.
    testsupport::FakeWebPages pages;
    testsupport::FakeCrashIntake crashIntake;
    const QMap<QString, QString> agreements = pages.agreementConfig();
    for (auto it = agreements.cbegin(); it != agreements.cend(); ++it) accounts.setConfigText(it.key(), it.value());

    // Photo colouring answers with a tinted copy of the picture it gets.
    testsupport::FakeAiShadeService aiShade(op);
    testsupport::FakeNoticeService notices(op);
    notices.seedDemo();
    // The area's own picture, which a notice without a cover shows.
    accounts.setConfigText(QStringLiteral("avatar"), notices.areaAvatarUrl());
    // The chat-file backup page's mini-program link.
    testsupport::FakeWxappService wxapp(op);
    // The shared space with a sub-account of the demo account and rights per folder.
    testsupport::FakeSharedSpaceRights sharedSpace(op, accounts, disk);
    sharedSpace.seedDemo();
    // The cloud disk: a few folders to copy into and records in both sections. The host's token
    // code the service accepts is printed below.
    testsupport::FakeCloudDiskService cloudDisk(op);
    const QList<testsupport::FakeCloudFolder> folders = {
        {QStringLiteral("101"), QStringLiteral("0"), QStringLiteral("我的文档"), QStringLiteral("2024-05-01 10:00:00")},
        {QStringLiteral("102"), QStringLiteral("0"), QStringLiteral("照片备份"), QStringLiteral("2024-05-03 18:20:00")},
        {QStringLiteral("103"), QStringLiteral("0"), QStringLiteral("工作资料"), QStringLiteral("2024-04-28 09:15:00")},
        {QStringLiteral("201"), QStringLiteral("101"), QStringLiteral("合同"), QStringLiteral("2024-05-02 14:30:00")},
        {QStringLiteral("202"), QStringLiteral("101"), QStringLiteral("发票"), QStringLiteral("2024-05-02 15:00:00")}};
    for (const auto &folder : folders) cloudDisk.addFolder(folder);
    cloudDisk.addRecord({0, QStringLiteral("年度报告 2024.pdf"), QStringLiteral("/文档/"),
                         QStringLiteral("/我的文档/年度报告 2024.pdf"), 2450000, 2, 1714528800});
    cloudDisk.addRecord({0, QStringLiteral("旅行照片.jpg"), QStringLiteral("/照片/"),
                         QStringLiteral("/照片备份/旅行照片.jpg"), 3200000, 3, 1714442400});
    cloudDisk.addRecord({0, QStringLiteral("会议录音.mp3"), QStringLiteral("/音频/"),
                         QStringLiteral("/我的文档/会议录音.mp3"), 18500000, 4, 1714356000});
    // Two cameras with a few days of recordings; finished copies land on the stand-in disk.
    testsupport::FakeCameraReviewService cameraReview(op);
    cameraReview.setNasRoot(disk.rootFolder());
    cameraReview.seedDemo();
    notices.setAlbumLoginUrl(pages.url(testsupport::FakeWebPages::kAlbumAuthorize));
    QTextStream out(stdout);
    for (const QString &line : op.environment()) out << line << '\n';
    for (const QString &line : pages.environment()) out << line << '\n';
    out << "NAS_CRASH_REPORT_DSN=" << crashIntake.dsn() << '\n';
    out << "NAS_FAKE_MOBILE=" << testsupport::FakeAccountService::kDemoMobile << '\n';
    out << "NAS_FAKE_AREA=" << op.areaNo() << '\n';
    out << "NAS_FAKE_DISK=" << disk.rootFolder() << '\n';
    out << "NAS_FAKE_TOKEN_CODE=" << testsupport::FakeCloudDiskService::kDemoTokenCode << '\n';
    out << "NAS_FAKE_READY=1" << '\n';
    out.flush();
    return app.exec();
}
