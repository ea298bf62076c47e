#pragma once

#include "thumbnail/file_thumbnail_view_model.h"
#include "thumbnail/image_lock.h"

#include <QByteArray>
#include <QCoroTask>
#include <QFuture>
#include <QImage>
#include <QPointer>
#include <QSharedPointer>
#include <QSize>
#include <QString>

#include <deque>
#include <functional>
#include <memory>
#include <optional>

struct RequestOptions;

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
 * A picture the server made (a thumbnail, a cover) is held to 8 MiB and an API answer's whole
 * deadline; a whole file to its listed size, at most 64 MiB, and to its idle time-out alone.
 *
 * An image load queued behind another of its unfrozen folder fetches and decodes its picture
 * while it waits: such loads take turns in arrival order, at most kFetchAhead at once, so the
 * network and the decoder work on the next rows while the permit is held, and the permit is held
 * only to finish a load whose picture is ready. The picture is shown (and cached) only once the
 * load holds the permit, in the lock's order; it is dropped if the load never gets the permit or
 * is no longer wanted, and a load let in before its turn to fetch ahead came does the work itself.
 *
 * A provider is a cheap value made afresh for every build. Two providers are equal when their
 * items have the same thumbnail key and status, are shown to the same user and have the same unique
 * key (both none counts as the same); size, lock and the key parameters take no part, so an item is loaded once however
 * often and at whatever size it is shown. Equal providers share one memory-cache entry and one running load. A failed
 * load is never cached, and its permit is always given back.
 */
class FileThumbnailImage
{
public:
    // Queued image loads that may fetch and decode ahead at once.
    static constexpr int kFetchAhead = 6;
    // The time a fetch may go without a byte before it is given up.
    static constexpr int kIdleMs = 60000;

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
    // Whether the image (from the memory cache) is sharp at this provider's size: it covers the
    // size in device pixels, or was made for a size at least as large (its source has no more).
    // An image made for a smaller box is a stand-in: shown, but resolve() loads one for this size.
    bool coversNeed(const QImage &image) const;
    /**
     * Calls done exactly once, from the event loop, with the image or the failure, unless receiver
     * is gone by then. Joins a load already running for an equal provider. A load whose receivers
     * are all gone before it gets its lock's permit gives up without loading.
     */
    void resolve(QObject *receiver, std::function<void(const ThumbnailLoadResult &)> done) const;
    void evict() const;
    static int runningLoads();

    // The load behind resolve(): disk cache, lock, loader. stillWanted is asked once the permit is
    // held, and again before an image's fetched bytes are decoded.
    static QCoro::Task<ThumbnailLoadResult> loadAsync(FileThumbnailImage provider,
                                                      std::function<bool()> stillWanted = {});

    static QString getSizeType(const NasFile &file);
    // The transfer server's thumbnail bytes, asked with the token and server of `login`; none
    // without a file-operation token.
    static QCoro::Task<std::optional<QByteArray>> downloadFileThumbnailFromZR(NasFile file, QPointer<LoginState> login,
                                                                              QString *error);
    // The thumbnail HTTP client's idle connections are closed (tests stop their servers after).
    static void closeIdleConnections();
    // What a fetch is given in place of kIdleMs (tests).
    static void setIdleMs(int ms);

private:
    // The size in device pixels the picture is decoded for.
    QSize neededPixels() const;
    // Tags the image with the size it was made for, unless it has one.
    void tagMadeFor(QImage &image) const;

    struct Bytes
    {
        std::optional<QByteArray> bytes;
        QString error;
    };
    // An image's bytes and the picture decoded from them at display size.
    struct Prepared
    {
        Bytes got;
        QImage image;
        QSize natural;  // the size the bytes hold; invalid when not decoded or not told
    };
    // ": " and why the bytes are missing, when that is known.
    static QString reasonOf(const Bytes &got);
    struct AheadJob;
    struct AheadClaim;
    // The load past the disk cache: the lock, then the loader of the file's kind.
    static QCoro::Task<ThumbnailLoadResult> loadFresh(FileThumbnailImage provider, std::function<bool()> stillWanted);
    static QCoro::Task<Bytes> loadFileBytes(FileThumbnailImage provider);
    // Fetches and decodes; stops after the fetch when wanted says no.
    static QCoro::Task<Prepared> prepareImage(FileThumbnailImage provider, std::function<bool()> wanted);
    // Queues the fetch and decode of an image load about to wait for its permit; none when it is
    // not an image or its folder is frozen.
    static std::shared_ptr<AheadJob> queueAhead(const FileThumbnailImage &provider, std::function<bool()> wanted);
    // Starts queued jobs, oldest first, while fewer than kFetchAhead run.
    static void startAhead();
    // Queued loads' early work, oldest first; entries their loads took over are skipped. UI thread only.
    static std::deque<std::shared_ptr<AheadJob>> &aheadQueue();
    // The body of the GET `request`, which carries its road's limits.
    static QCoro::Task<Bytes> downloadFileBytes(RequestOptions request, QString filePath);
    static QCoro::Task<Bytes> thumbnailBytesFromZR(NasFile file, QPointer<LoginState> login);
    static QCoro::Task<ThumbnailLoadResult> loadAsyncForImage(FileThumbnailImage provider,
                                                              std::shared_ptr<AheadJob> ahead,
                                                              std::function<bool()> stillWanted);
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
    // Whose picture it is: one user's file never answers another user's row of the same path.
    QString m_user;
    bool m_forceUseImageLock = true;
    QString m_thumbKey;
    bool m_thumbnailByZR = false;
};

inline size_t qHash(const FileThumbnailImage &provider, size_t seed = 0)
{
    return provider.hash() ^ seed;
}
