#pragma once

#include "tests/http/http_fixture.h"

#include "common/widget/thumbnail/loader/file_thumbnail_image.h"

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

// Waits for one provider's answer.
inline ThumbnailLoadResult resolveNow(const FileThumbnailImage &provider, int timeoutMs = 30000)
{
    QObject receiver;
    std::optional<ThumbnailLoadResult> out;
    provider.resolve(&receiver, [&out](const ThumbnailLoadResult &r) { out = r; });
    QTest::qWaitFor([&] { return out.has_value(); }, timeoutMs);
    return out.value_or(ThumbnailLoadResult::failure(QStringLiteral("no answer")));
}

// The signed-in operator, a fresh documents folder and memory cache, and Wi-Fi.
struct ThumbnailFixture : HttpFixture
{
    QTemporaryDir docs;

    ThumbnailFixture()
    {
        platform::AppPaths::setRoot(docs.path());
        kit::ImageCache::instance().clear();
        platform::Connectivity::instance().setScripted(platform::NetworkType::wifi);
    }

    ~ThumbnailFixture()
    {
        FileThumbnailImage::closeIdleConnections();
        platform::Connectivity::instance().setScripted(std::nullopt);
        platform::AppPaths::setRoot(QString());
    }

    QList<testsupport::RecordedRequest> thumbnailRequests()
    {
        return op.transfer().requests(QStringLiteral("/nasforward/getThumbnail"));
    }
};
