#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QImage>
#include <QSize>
#include <QString>

// A decoded picture, or why there is none.
struct PhotoImageResult
{
    QImage image;
    QString error;  // empty on success

    bool ok() const { return !image.isNull(); }
    static PhotoImageResult failure(QString error) { return {QImage(), std::move(error)}; }
};

/**
 * Decodes full pictures at the size they are shown: the decoder is told the target size, so a
 * 6000 x 4000 photo is never held or decoded whole, and the work runs on the thumbnail decode
 * pool, never on the UI thread. The picture keeps its aspect ratio, fits inside the bound and is
 * never enlarged; the file's orientation tag is applied.
 */
class PhotoImageDecoder
{
public:
    // The size a picture of the natural size is decoded at inside bound (device pixels).
    static QSize fittedSize(QSize natural, QSize bound);
    // Blocking forms, for the pool and for benchmarks.
    static QImage decodeBytesNow(const QByteArray &bytes, QSize bound);
    static QImage decodeFileNow(const QString &path, QSize bound);
    // The natural size of a picture file without decoding it; invalid when it is no picture.
    static QSize imageSizeNow(const QString &path);

    static QCoro::Task<PhotoImageResult> decodeBytes(QByteArray bytes, QSize bound);
    static QCoro::Task<PhotoImageResult> decodeFile(QString path, QSize bound);
    static QCoro::Task<QSize> imageSize(QString path);
};

// A loader's scale in the text form of its key: a whole number keeps its ".0" ("1.0", "1.5").
QString photoScaleText(double scale);
