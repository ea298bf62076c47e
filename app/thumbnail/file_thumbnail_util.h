#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QImage>
#include <QSharedPointer>
#include <QSize>
#include <QString>

#include <functional>
#include <optional>

class NasFile;
class QThreadPool;

// The cache key of one thumbnail variant: MD5 of {"width":w,"height":h,"quality":q,"rotate":r,"offset":o}.
QString buildThumbnailUniqueKey(int width, int height, std::optional<int> quality = std::nullopt,
                                std::optional<int> rotate = std::nullopt, std::optional<int> offset = std::nullopt);

// Whether the transfer server makes thumbnails of the file's type (by its suffix).
bool supportThumbnailByZR(const NasFile *file);

/**
 * Decodes encoded images at a bounded size: the shorter side is brought down to the requested size
 * keeping the aspect ratio, never enlarged. The decoder reads at the target size, so a large photo
 * is never decoded whole. Safe on any thread.
 */
class NASCodecBuilder
{
public:
    // The size an image of the natural size is decoded at for the cache sizes.
    static QSize targetSize(QSize natural, int cacheWidth, int cacheHeight);
    // A null image when the bytes are not an image. natural, when given, gets the picture's own
    // size as shown (invalid when its header does not tell).
    static QImage instantiateImageCodec(const QByteArray &bytes, int cacheWidth, int cacheHeight,
                                        QSize *natural = nullptr);
};

/**
 * The thumbnail code's decoding, encoding and platform helpers. Decoding, encoding and PDF
 * rendering run on a small pool of their own threads and resume on the caller's event loop, so the
 * UI thread never decodes.
 */
class FileThumbnailUtil
{
public:
    // The device pixel ratio thumbnails are decoded for.
    static qreal devicePixelRatio();
    // Decodes at width x height logical pixels times the pixel ratio (rounded up); null on failure.
    // backing, when given, holds the memory bytes point into until the decode is done.
    static QCoro::Task<QImage> decodeBytes(QByteArray bytes, double width, double height,
                                           QSharedPointer<char> backing = {});
    // A picture decoded as decodeBytes does, with the size its bytes hold.
    struct Decoded
    {
        QImage image;
        QSize natural;
    };
    static QCoro::Task<Decoded> decodeBytesAndSize(QByteArray bytes, double width, double height,
                                                   QSharedPointer<char> backing = {});
    // PNG bytes of the image; none when it cannot be encoded.
    static QCoro::Task<std::optional<QByteArray>> toBytes(QImage image);
    // The same encoding on the calling thread.
    static std::optional<QByteArray> encodePng(const QImage &image);
    // Page 1 of a PDF at the page's own size on white; null when the bytes are no PDF.
    static QCoro::Task<QImage> renderPdfFirstPage(QByteArray bytes);
    static bool wifiConnected();
    // The first frame of a video as image bytes, asked of the video plug-in; none when it has none.
    static QCoro::Task<std::optional<QByteArray>> requestVideoCoverBytes(QString videoUrl);

    // Fits a picture already decoded into width x height logical pixels times the pixel ratio, as
    // decodeBytes would size it: a thumbnail made from a shown picture without decoding its bytes again.
    static QCoro::Task<QImage> scaleDecoded(QImage image, double width, double height);

    // Told the natural size of every picture the decoders here and the photo viewers read, on the
    // decoding thread; tests count decodes through it. Empty: nothing is told.
    using DecodeObserver = std::function<void(QSize natural)>;
    static void setDecodeObserver(DecodeObserver observer);
    static void notifyDecoded(QSize natural);

    // Decoding, encoding and PDF pages.
    static QThreadPool *pool();
    // Disk-cache reads and writes and local file reads: kept off the decode pool, so a decode a
    // folder's next load waits for never queues behind file work.
    static QThreadPool *ioPool();
    // Disk-cache writes, which wait for the disk: kept off the I/O pool, so the look-ups a load
    // waits for never queue behind them.
    static QThreadPool *writePool();
};
