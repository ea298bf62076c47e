#pragma once

#include "common/widget/thumbnail/loader/file_thumbnail_view_model.h"
#include "common/widget/thumbnail/loader/image_lock.h"

#include <QByteArray>
#include <QCoroTask>
#include <QFuture>
#include <QImage>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// A thumbnail or the reason there is none.
struct ThumbnailLoadResult
{
    QImage image;
    QString error;

    bool ok() const { return error.isEmpty() && !image.isNull(); }
    static ThumbnailLoadResult failure(QString error) { return {QImage(), std::move(error)}; }
};

/**
 * The image provider behind every file thumbnail: memory cache, then the disk cache, then (under
 * the folder's ImageLock, one load at a time) exactly one loader: a local copy, the transfer
 * server's thumbnail, the video plug-in's cover, a cover address, the whole file (Wi-Fi only) or a
 * PDF's first page. Every image is decoded off the UI thread at no more than the display size, and
 * the disk cache keeps it at that size (server bytes already no larger are kept as they came).
 *
 * An image load queued behind another of its unfrozen folder fetches its bytes while it waits
 * (at most kFetchAhead such fetches at once), so the network is not what the folder's next
 * decode waits for; the bytes are used once the load holds the permit, and dropped if it never
 * does or is no longer wanted.
 *
 * A provider is a cheap value made afresh for every build. Two providers are equal when their
 * items have the same thumbnail key and status and the same unique key (both none counts as the
 * same); size, lock and the key parameters take no part, so an item is loaded once however often
 * and at whatever size it is shown. Equal providers share one memory-cache entry and one running
 * load. A failed load is never cached, and its permit is always given back.
 */
class FileThumbnailImage
{
public:
    // Queued image loads that may fetch their bytes ahead at once.
    static constexpr int kFetchAhead = 6;

    explicit FileThumbnailImage(std::shared_ptr<FileThumbnailViewModel> file, double width = 0, double height = 0,
                                ImageLock *imageLock = nullptr, std::optional<int> quality = std::nullopt,
                                std::optional<int> rotate = std::nullopt, std::optional<int> offset = std::nullopt,
                                bool forceUseImageLock = true);

    const std::shared_ptr<FileThumbnailViewModel> &file() const { return m_file; }
    double width() const { return m_width; }
    double height() const { return m_height; }
    ImageLock *imageLock() const { return m_imageLock; }
    const QString &thumbKey() const { return m_thumbKey; }
    bool thumbnailByZR() const { return m_thumbnailByZR; }

    // A key no other provider has, so this one loads anew; 0 is none.
    static quint64 newUniqueKey();
    void setUniqueKey(quint64 key) { m_uniqueKey = key; }
    quint64 uniqueKey() const { return m_uniqueKey; }

    bool operator==(const FileThumbnailImage &other) const;
    size_t hash() const;
    QString toString() const;
    // The provider's identity as the memory cache's key.
    QString cacheKey() const;

    // The decoded thumbnail when the memory cache has it (making it the most recently used).
    std::optional<QImage> cachedImage() const;
    /**
     * Calls done exactly once, from the event loop, with the image or the failure, unless receiver
     * is gone by then. Joins a load already running for an equal provider. A load whose receivers
     * are all gone before it gets its lock's permit gives up without loading.
     */
    void resolve(QObject *receiver, std::function<void(const ThumbnailLoadResult &)> done) const;
    void evict() const;
    static int runningLoads();

    // The load behind resolve(): disk cache, lock, loader. stillWanted is asked once the permit is held.
    static QCoro::Task<ThumbnailLoadResult> loadAsync(FileThumbnailImage provider,
                                                      std::function<bool()> stillWanted = {});

    static QString getSizeType(const NasFile &file);
    // The transfer server's thumbnail bytes; none without a file-operation token.
    static QCoro::Task<std::optional<QByteArray>> downloadFileThumbnailFromZR(NasFile file, QString *error);
    // The thumbnail HTTP client's idle connections are closed (tests stop their servers after).
    static void closeIdleConnections();

private:
    struct Bytes
    {
        std::optional<QByteArray> bytes;
        QString error;
    };
    static QCoro::Task<Bytes> loadFileBytes(FileThumbnailImage provider);
    // The bytes of an image load that waits for its permit, fetching now; an invalid future when
    // none is fetched ahead (not an image, frozen folder, enough fetches running).
    static QFuture<Bytes> fetchAhead(const FileThumbnailImage &provider);
    static QCoro::Task<Bytes> downloadFileBytes(QString url, QString filePath);
    static QCoro::Task<ThumbnailLoadResult> loadAsyncForImage(FileThumbnailImage provider, QFuture<Bytes> ahead);
    static QCoro::Task<ThumbnailLoadResult> loadAsyncForVideo(FileThumbnailImage provider);
    static QCoro::Task<ThumbnailLoadResult> loadAsyncForPdf(FileThumbnailImage provider);

    std::shared_ptr<FileThumbnailViewModel> m_file;
    double m_width = 0;
    double m_height = 0;
    QPointer<ImageLock> m_imageLock;  // none: loads without waiting
    std::optional<int> m_quality;
    std::optional<int> m_rotate;
    std::optional<int> m_offset;
    quint64 m_uniqueKey = 0;
    bool m_forceUseImageLock = true;
    QString m_thumbKey;
    bool m_thumbnailByZR = false;
};

inline size_t qHash(const FileThumbnailImage &provider, size_t seed = 0)
{
    return provider.hash() ^ seed;
}
