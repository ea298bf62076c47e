#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>

// A decoded picture, or why there is none.
struct PhotoImageResult
{
    QImage image;
    QString error;  // empty on success
    // The picture's own size as shown (orientation applied); invalid when not known.
    QSize natural;
    // The picture has more than one frame (an animated GIF).
    bool animated = false;

    bool ok() const { return !image.isNull(); }
    static PhotoImageResult failure(QString error) { return {QImage(), std::move(error)}; }
};

/**
 * Decodes full pictures at the size they are shown: the decoder is told the target size, so a
 * 6000 x 4000 photo is never held or decoded whole, and the work runs on the thumbnail decode
 * pool, never on the UI thread. The picture keeps its aspect ratio, fits inside the bound and is
 * never enlarged; the file's orientation tag is applied. One read gives the picture, its natural
 * size and whether it is animated.
 */
class PhotoImageDecoder
{
public:
    // The size a picture of the natural size is decoded at inside bound (device pixels).
    static QSize fittedSize(QSize natural, QSize bound);
    // Blocking forms, for the pool and for benchmarks.
    static QImage decodeBytesNow(const QByteArray &bytes, QSize bound);
    static QImage decodeFileNow(const QString &path, QSize bound);
    static PhotoImageResult readBytesNow(const QByteArray &bytes, QSize bound);
    static PhotoImageResult readFileNow(const QString &path, QSize bound);
    // The part of the picture inside region (in the picture's own pixels, as shown) at the given
    // size, never larger than the region itself: a zoomed view's sharp pixels. Null on failure.
    static QImage decodeRegionNow(const QString &path, QRect region, QSize size);
    // The natural size of a picture file without decoding it; invalid when it is no picture.
    static QSize imageSizeNow(const QString &path);

    static QCoro::Task<PhotoImageResult> decodeBytes(QByteArray bytes, QSize bound);
    static QCoro::Task<PhotoImageResult> decodeFile(QString path, QSize bound);
    static QCoro::Task<QImage> decodeRegion(QString path, QRect region, QSize size);
    static QCoro::Task<QSize> imageSize(QString path);
};

// A loader's scale in the text form of its key: a whole number keeps its ".0" ("1.0", "1.5").
QString photoScaleText(double scale);
