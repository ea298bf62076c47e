#pragma once

#include "tests/http/http_fixture.h"

#include <thumbnail/file_thumbnail_image.h>

#include <download/downloader/download_path_util.h>
#include <kit/image_cache.h>
#include <platform/connectivity.h>

#include <QBuffer>
#include <QImageWriter>
#include <QPainter>
#include <QTemporaryDir>

// A solid picture of the given size encoded in the format.
inline QByteArray encodedImage(QSize size, QColor colour, const char *format = "jpg")
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.write(image);
    return out;
}

inline NasFile nasFile(const QString &folder, const QString &name, qint64 size = 512)
{
    NasFile f;
    f.path = folder;
    f.name = name;
    f.isFile = true;
    f.size = size;
    return f;
}

// A "download_files" row; statusIndex 2 is a finished download, saveName its file in the download folder.
inline DownloadFile downloadRow(const QString &remoteFilePath, qint64 size, qint64 statusIndex,
                                const QString &saveName = {})
{
    DownloadFile row;
    row.remoteFilePath = remoteFilePath;
    row.remoteFileName = remoteFilePath.section(QLatin1Char('/'), -1);
    row.fileSize = size;
    row.statusIndex = statusIndex;
    row.localFileDisplayName = row.remoteFileName;
    row.localFileSaveName = saveName;
    return row;
}

// An "upload_model" row of a phone file going to a NAS folder.
inline UploadModelData uploadRow(const QString &folder, const QString &name, qint64 size, const QString &localPath = {})
{
    UploadModelData row;
    row.remotePath = folder;
    row.fileName = name;
    row.fileSize = size;
    row.fileType = name.section(QLatin1Char('.'), -1);
    row.localPath = localPath;
    return row;
}

// The login state of the user the fixture signs in, as a page's rows are handed it.
inline LoginState *user()
{
    return nastest::currentLogin();
}

// Waits for one provider's answer.
inline ThumbnailLoadResult resolveNow(const FileThumbnailImage &provider, int timeoutMs = 30000)
{
    QObject receiver;
    std::optional<ThumbnailLoadResult> out;
    provider.resolve(&receiver, [&out](const ThumbnailLoadResult &r) { out = r; });
    (void)QTest::qWaitFor([&] { return out.has_value(); }, timeoutMs);
    return out.value_or(ThumbnailLoadResult::failure(QStringLiteral("no answer")));
}

// The signed-in operator, a fresh documents folder and memory cache, and Wi-Fi.
struct ThumbnailFixture : HttpFixture
{
    QTemporaryDir docs;

    explicit ThumbnailFixture(const QString &schemeName = QStringLiteral("http")) : HttpFixture(schemeName)
    {
        platform::AppPaths::setRoot(docs.path());
        DownloadPathUtil::resetForTest();
        kit::ImageCache::instance().clear();
        platform::Connectivity::instance().setScripted(platform::NetworkType::wifi);
    }

    ~ThumbnailFixture()
    {
        FileThumbnailImage::closeIdleConnections();
        platform::AppPaths::setRoot(QString());
    }

    QList<testsupport::RecordedRequest> thumbnailRequests()
    {
        return op.transfer().requests(QStringLiteral("/nasforward/getThumbnail"));
    }
};
