#pragma once

#include "tests/support/fake_http_server.h"

#include <QString>
#include <QStringList>

#include <memory>

namespace testsupport {

class FakeAccountService;
class FakeCloudDiskService;
class FakeNasDisk;
class FakeOperator;

/**
 * The operator's services exactly as the demo runs them, over one folder standing in for the NAS
 * disk: the NAS protocol, uploads onto the disk (the demo's own upload to the root held open),
 * the disk's files and thumbnails (a video's from its first frame) on the transfer server, the
 * demo account with its features, notices, the shared space, the cloud disk with its folders and
 * records, camera recordings, web pages and the crash intake. The demo's program prints its
 * environment(); a suite builds one in-process to walk a journey the demo's way.
 */
class FakeDemoOperator
{
public:
    // The demo's own upload, held open so the home page has a running transfer.
    static inline const QString kHeldUpload = QStringLiteral("/演示上传视频.mp4");
    // An account the operator opened that waits for its activation, signed in by host code.
    static constexpr const char *kActivationMobile = "13700000002";
    static constexpr const char *kActivationToken = "activation-auth-code";
    // A family account of the old kind, which may buy more capacity.
    static constexpr const char *kLegacyMobile = "13700000003";
    static constexpr const char *kLegacyPassword = "Legacy@2024";

    explicit FakeDemoOperator(const QString &nasFolder, bool tokenCheck = false);
    ~FakeDemoOperator();
    FakeDemoOperator(const FakeDemoOperator &) = delete;
    FakeDemoOperator &operator=(const FakeDemoOperator &) = delete;

    FakeOperator &op();
    FakeNasDisk &disk();
    FakeAccountService &accounts();
    FakeCloudDiskService &cloudDisk();
    // Whether the transfer server holds the demo's own upload open (on until told otherwise); when
    // not, it lands on the disk as every other upload does.
    void holdDemoUpload(bool hold);
    // KEY=value lines that point the module at these services, "NAS_FAKE_READY=1" not included.
    QStringList environment() const;

    // The transfer server's thumbnail of a picture or a video on the disk: a JPEG of at most
    // 240 px (a video's first frame); 404 for anything else.
    static FakeResponse thumbnail(const QString &localFile);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

}  // namespace testsupport
