#include "tests/support/fake_demo_operator.h"

#include "tests/support/demo_seed_content.h"
#include "tests/support/fake_account_service.h"
#include "tests/support/fake_ai_shade_service.h"
#include "tests/support/fake_camera_review_service.h"
#include "tests/support/fake_cloud_disk_service.h"
#include "tests/support/fake_crash_intake.h"
#include "tests/support/fake_nas_disk.h"
#include "tests/support/fake_notice_service.h"
#include "tests/support/fake_operator.h"
#include "tests/support/fake_photo_sync_config.h"
#include "tests/support/fake_shared_space_rights.h"
#include "tests/support/fake_web_pages.h"
#include "tests/support/fake_wxapp_service.h"

#include <core/config/config.h>
#include <login/model/user_info.h>

#include <atomic>

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QImageReader>
#include <QMutex>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace testsupport {

namespace {

constexpr int kThumbnailSide = 240;
// The videos the transfer server makes thumbnails of.
const QStringList kVideoSuffixes{
    QStringLiteral("mov"),  QStringLiteral("mp4"), QStringLiteral("m4v"), QStringLiteral("3gp"), QStringLiteral("mkv"),
    QStringLiteral("flv"),  QStringLiteral("mpg"), QStringLiteral("rm"),  QStringLiteral("vob"), QStringLiteral("wmv"),
    QStringLiteral("mpeg"), QStringLiteral("avi"), QStringLiteral("webm")};

// A video's first frame as an image, through GStreamer's command-line tool (which the demo also
// makes its videos with); a null image when the tool or the frame is missing.
QImage firstFrame(const QString &video)
{
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("gst-launch-1.0"));
    QTemporaryDir dir;
    if (tool.isEmpty() || !dir.isValid())
        return {};
    const QString frame = dir.filePath(QStringLiteral("frame.jpg"));
    QProcess gst;
    gst.start(tool,
              {QStringLiteral("-q"), QStringLiteral("filesrc"), QStringLiteral("location=") + video,
               QStringLiteral("!"), QStringLiteral("decodebin"), QStringLiteral("!"), QStringLiteral("videoconvert"),
               QStringLiteral("!"), QStringLiteral("jpegenc"), QStringLiteral("snapshot=true"), QStringLiteral("!"),
               QStringLiteral("filesink"), QStringLiteral("location=") + frame});
    if (!gst.waitForFinished(30000) || gst.exitCode() != 0) {
        gst.kill();
        gst.waitForFinished();
        return {};
    }
    return QImage(frame);
}

// Video frames are made once per file version: the tool takes a good part of a second.
QImage cachedFirstFrame(const QFileInfo &video)
{
    static QMutex mutex;
    static QHash<QString, QImage> frames;
    const QString key = video.absoluteFilePath() + QLatin1Char('|') + QString::number(video.size()) + QLatin1Char('|') +
                        QString::number(video.lastModified().toMSecsSinceEpoch());
    {
        QMutexLocker lock(&mutex);
        if (frames.contains(key))
            return frames.value(key);
    }
    const QImage frame = firstFrame(video.absoluteFilePath());
    QMutexLocker lock(&mutex);
    frames.insert(key, frame);
    return frame;
}

}  // namespace

struct FakeDemoOperator::Private
{
    // The disk outlives the servers whose handlers use it.
    FakeNasDisk disk;
    FakePhotoSyncConfig syncConfig;
    FakeOperator op;
    FakeAccountService accounts{op};
    FakeWebPages pages;
    FakeCrashIntake crashIntake;
    FakeAiShadeService aiShade{op};
    FakeNoticeService notices{op};
    FakeWxappService wxapp{op};
    // The sub-accounts' own spaces lie beside the NAS folder ("<folder>-accounts").
    FakeSharedSpaceRights sharedSpace;
    FakeCloudDiskService cloudDisk{op};
    FakeCameraReviewService cameraReview{op};
    std::atomic<bool> holdDemoUpload{true};

    explicit Private(const QString &nasFolder)
        : disk(nasFolder), sharedSpace(op, accounts, disk, QDir(nasFolder).absolutePath() + QStringLiteral("-accounts"))
    {
    }
};

FakeDemoOperator::FakeDemoOperator(const QString &nasFolder, bool tokenCheck) : d(std::make_unique<Private>(nasFolder))
{
    FakeNasDisk &disk = d->disk;
    // The NAS already names a folder for the album backup.
    d->syncConfig.setFolder(QStringLiteral("/相册备份"));
    d->op.setTokenCheck(tokenCheck);
    d->op.install([this](FakeOperator &o) {
        d->disk.install(o.control());
        d->syncConfig.install(o.control());
    });
    // The transfer server is the operator's own, over the stand-in disk: the suites' and the
    // demo's are one. Thumbnails of the disk's pictures and videos are made on demand.
    d->op.setNasFolder(disk.rootFolder());
    d->op.setThumbnailMaker([](const QString &localFile) { return thumbnail(localFile); });
    // The demo's own upload is held open while the demo asks for it, so the home page has a
    // transfer that keeps running. Its pieces travel under the temporary ".crash" name until the
    // file is complete.
    FakeOperator &op = d->op;
    d->op.setOverride(FakeOperator::Role::Transfer,
                      [&op, &hold = d->holdDemoUpload](const RecordedRequest &r) -> std::optional<FakeResponse> {
                          const std::optional<FakeOperator::FileGrant> grant =
                              op.fileGrant(r.queryValue(QStringLiteral("uploadToken")));
                          if (!hold || r.path != FakeOperator::kUploadPath || !grant ||
                              (grant->path != kHeldUpload && grant->path != kHeldUpload + QStringLiteral(".crash")))
                              return std::nullopt;
                          FakeResponse held;
                          held.hang = true;
                          return held;
                      });
    // The demo account may copy to the cloud disk, so its folder page offers the copy and its records.
    if (std::optional<FakeAccount> demo = d->accounts.account(QString::fromLatin1(FakeAccountService::kDemoMobile))) {
        demo->features << QStringLiteral("clone");
        // The home camera's cloud recordings: the add menu's "云回看转存" and the copy records.
        demo->features << QStringLiteral("cloud_review");
        d->accounts.putAccount(*demo);
        // A family account of the old kind, whose account page offers the capacity shop.
        FakeAccount legacy = *demo;
        legacy.mobile = QString::fromLatin1(kLegacyMobile);
        legacy.password = QString::fromLatin1(kLegacyPassword);
        legacy.userName = QStringLiteral("老用户");
        legacy.oldFamily = 1;
        legacy.features << QStringLiteral("expand_volume");
        // Without the camera recordings, its folder page's records icon opens the cloud-disk copies.
        legacy.features.removeAll(QStringLiteral("cloud_review"));
        d->accounts.putAccount(legacy);
    }
    FakeAccount waiting;
    waiting.mobile = QString::fromLatin1(kActivationMobile);
    waiting.areaNo = d->op.areaNo();
    waiting.status = 1;
    waiting.userName = QStringLiteral("待激活用户");
    waiting.features = {QStringLiteral("active_dialog")};
    d->accounts.putAccount(waiting);
    d->accounts.addAuthCode(QString::fromLatin1(kActivationToken), waiting.mobile);
    // The user record carries the password as the account service keeps it.
    d->accounts.setPasswordCipher([](const QString &clear, const QString &mobile) {
        return UserInfo::encryptPassword(clear, mobile + Config::passwordKeySuffix());
    });
    const QMap<QString, QString> agreements = d->pages.agreementConfig();
    for (auto it = agreements.cbegin(); it != agreements.cend(); ++it) d->accounts.setConfigText(it.key(), it.value());
    d->notices.seedDemo();
    // The area's own picture, which a notice without a cover shows.
    d->accounts.setConfigText(QStringLiteral("avatar"), d->notices.areaAvatarUrl());
    // The shared space with a sub-account of the demo account and rights per folder.
    // Each file of real content of its kind, so every one opens.
    d->sharedSpace.seedDemo(&demoSeedContent);
    // The cloud disk: a few folders to copy into and records in both sections.
    const QList<FakeCloudFolder> folders = {
        {QStringLiteral("101"), QStringLiteral("0"), QStringLiteral("我的文档"), QStringLiteral("2024-05-01 10:00:00")},
        {QStringLiteral("102"), QStringLiteral("0"), QStringLiteral("照片备份"), QStringLiteral("2024-05-03 18:20:00")},
        {QStringLiteral("103"), QStringLiteral("0"), QStringLiteral("工作资料"), QStringLiteral("2024-04-28 09:15:00")},
        {QStringLiteral("201"), QStringLiteral("101"), QStringLiteral("合同"), QStringLiteral("2024-05-02 14:30:00")},
        {QStringLiteral("202"), QStringLiteral("101"), QStringLiteral("发票"), QStringLiteral("2024-05-02 15:00:00")}};
    for (const auto &folder : folders) d->cloudDisk.addFolder(folder);
    // A new copy waits, copies and is done within a few of the records page's polls.
    d->cloudDisk.setCopyTime(std::chrono::seconds(10));
    // The copies ("我的转存") are kept beside the NAS folder, so they last across the demo's starts;
    // the demo's own records go in at the first, for each account that copies (the old kind's
    // records page shows them).
    if (!d->cloudDisk.keepRecordsIn(QDir(nasFolder).absolutePath() + QStringLiteral("-cloud-copies.json"))) {
        for (const char *mobile : {FakeAccountService::kDemoMobile, kLegacyMobile}) {
            const QString account = QString::fromLatin1(mobile);
            d->cloudDisk.addRecord({0, QStringLiteral("年度报告 2024.pdf"), QStringLiteral("/文档/"),
                                    QStringLiteral("/我的文档/年度报告 2024.pdf"), 2450000, 2, 1714528800, account});
            d->cloudDisk.addRecord({0, QStringLiteral("旅行照片.jpg"), QStringLiteral("/照片/"),
                                    QStringLiteral("/照片备份/旅行照片.jpg"), 3200000, 3, 1714442400, account});
            d->cloudDisk.addRecord({0, QStringLiteral("会议录音.mp3"), QStringLiteral("/音频/"),
                                    QStringLiteral("/我的文档/会议录音.mp3"), 18500000, 4, 1714356000, account});
        }
    }
    // Two cameras with a few days of recordings; finished copies land on the stand-in disk.
    d->cameraReview.setNasRoot(disk.rootFolder());
    d->cameraReview.seedDemo();
    d->notices.setAlbumLoginUrl(d->pages.url(FakeWebPages::kAlbumAuthorize));
}

FakeDemoOperator::~FakeDemoOperator() = default;

FakeOperator &FakeDemoOperator::op()
{
    return d->op;
}

FakeNasDisk &FakeDemoOperator::disk()
{
    return d->disk;
}

FakeAccountService &FakeDemoOperator::accounts()
{
    return d->accounts;
}

FakeCloudDiskService &FakeDemoOperator::cloudDisk()
{
    return d->cloudDisk;
}

void FakeDemoOperator::holdDemoUpload(bool hold)
{
    d->holdDemoUpload = hold;
}

QStringList FakeDemoOperator::environment() const
{
    QStringList lines = d->op.environment() + d->pages.environment();
    lines << QStringLiteral("NAS_CRASH_REPORT_DSN=") + d->crashIntake.dsn();
    lines << QStringLiteral("NAS_FAKE_MOBILE=") + QString::fromLatin1(FakeAccountService::kDemoMobile);
    lines << QStringLiteral("NAS_FAKE_HOST_CODE=") + QString::fromLatin1(FakeAccountService::kDemoToken);
    lines << QStringLiteral("NAS_FAKE_AREA=") + d->op.areaNo();
    lines << QStringLiteral("NAS_FAKE_DISK=") + d->disk.rootFolder();
    lines << QStringLiteral("NAS_FAKE_TOKEN_CODE=") + QString::fromLatin1(FakeCloudDiskService::kDemoTokenCode);
    return lines;
}

FakeResponse FakeDemoOperator::thumbnail(const QString &localFile)
{
    const FakeResponse none{404, {}};
    const QFileInfo info(localFile);
    QImage image;
    if (kVideoSuffixes.contains(info.suffix().toLower())) {
        image = cachedFirstFrame(info);
        if (!image.isNull())
            image = image.scaled(QSize(kThumbnailSide, kThumbnailSide).boundedTo(image.size()), Qt::KeepAspectRatio,
                                 Qt::SmoothTransformation);
    } else {
        QImageReader reader(localFile);
        if (!reader.canRead())
            return none;
        const QSize size = reader.size();
        if (size.isValid())
            reader.setScaledSize(size.scaled(kThumbnailSide, kThumbnailSide, Qt::KeepAspectRatio));
        image = reader.read();
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (image.isNull() || !image.save(&buffer, "JPG", 85))
        return none;
    FakeResponse answer;
    answer.body = bytes;
    answer.contentType = "image/jpeg";
    return answer;
}

}  // namespace testsupport
