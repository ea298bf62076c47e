/*
 * Reads pictures through QImageReader, which is given its target size before the read so that
 * scaling is part of decoding. The blocking functions do the work, and the coroutines run them on
 * a thread pool with their own copies of the arguments. Callers give and receive sizes and regions
 * as the picture is shown, while the reader clips and scales in stored coordinates, before it
 * applies the orientation. Much of the code converts between the two.
 */
#include "photo/photo_image_decoder.h"

#include <thumbnail/file_thumbnail_util.h>

#include <QBuffer>
#include <QImageReader>
#include <QLocale>
#include <QTransform>

namespace {
bool turned(const QImageReader &reader)
{
    // The quarter-turn bit is also set in the 270 degree and the mirrored quarter-turn
    // orientations, so this covers every case where width and height swap.
    return reader.transformation().testFlag(QImageIOHandler::TransformationRotate90);
}

PhotoImageResult readAtSize(QImageReader &reader, QSize bound)
{
    reader.setAutoTransform(true);
    PhotoImageResult result;
    QSize natural = reader.size();
    // A rotated picture is stored sideways: fit its shown shape.
    if (natural.isValid() && turned(reader))
        natural.transpose();
    if (natural.isValid() && bound.isValid()) {
        // The fit is made in the shown shape and turned back for the reader. Stored 6000 x 4000
        // with a quarter turn is shown as 4000 x 6000; a bound of 1200 x 1200 gives 800 x 1200,
        // and the reader is told 1200 x 800.
        QSize target = PhotoImageDecoder::fittedSize(natural, bound);
        if (turned(reader))
            target.transpose();
        if (target != reader.size())
            reader.setScaledSize(target);
    }
    // Asked before the read: a GIF reader counts its frames from the header on.
    result.animated = reader.supportsAnimation() && reader.imageCount() != 1;
    result.image = reader.read();
    if (result.image.isNull()) {
        result.error = QStringLiteral("the picture cannot be decoded");
        return result;
    }
    // Without a size from the header no scaling was set, so the decoded image has the natural size
    // itself.
    result.natural = natural.isValid() ? natural : result.image.size();
    FileThumbnailUtil::notifyDecoded(result.natural);
    return result;
}

// Maps the picture as stored onto the picture as shown: mirrored first, then turned a quarter
// clockwise, as the reader's orientation is applied.
QTransform storedToShown(QImageIOHandler::Transformations t, QSize stored)
{
    // In a QTransform product the left factor applies first. The offsets move the result back to
    // start at 0,0: for a stored height of 4000 the quarter turn sends 0,0 to 4000,0, the top
    // right corner.
    QTransform m;
    if (t.testFlag(QImageIOHandler::TransformationMirror))
        m = m * QTransform(-1, 0, 0, 1, stored.width(), 0);
    if (t.testFlag(QImageIOHandler::TransformationFlip))
        m = m * QTransform(1, 0, 0, -1, 0, stored.height());
    if (t.testFlag(QImageIOHandler::TransformationRotate90))
        m = m * QTransform(0, 1, -1, 0, stored.height(), 0);
    return m;
}
}  // namespace

QSize PhotoImageDecoder::fittedSize(QSize natural, QSize bound)
{
    if (natural.isEmpty() || bound.isEmpty())
        return natural;
    if (natural.width() <= bound.width() && natural.height() <= bound.height())
        return natural;
    // Whole-number scaling can round a thin side to 0: 10000 x 2 inside 100 x 100 gives 100 x 0,
    // which is raised to 100 x 1.
    return natural.scaled(bound, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

PhotoImageResult PhotoImageDecoder::readBytesNow(const QByteArray &bytes, QSize bound)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    return readAtSize(reader, bound);
}

PhotoImageResult PhotoImageDecoder::readFileNow(const QString &path, QSize bound)
{
    QImageReader reader(path);
    return readAtSize(reader, bound);
}

QImage PhotoImageDecoder::decodeBytesNow(const QByteArray &bytes, QSize bound)
{
    return readBytesNow(bytes, bound).image;
}

QImage PhotoImageDecoder::decodeFileNow(const QString &path, QSize bound)
{
    return readFileNow(path, bound).image;
}

QImage PhotoImageDecoder::decodeRegionNow(const QString &path, QRect region, QSize size)
{
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QSize stored = reader.size();
    if (!stored.isValid() || region.isEmpty() || size.isEmpty())
        return {};
    const QImageIOHandler::Transformations t = reader.transformation();
    const QTransform toShown = storedToShown(t, stored);
    // Rounded outward, then cut to the stored picture. For a stored 6000 x 4000 picture turned
    // clockwise, the shown region 1000 x 1500 at 0,0 becomes 1500 x 1000 at 0,3000.
    const QRect clip = toShown.inverted().mapRect(QRectF(region)).toAlignedRect() & QRect(QPoint(), stored);
    if (clip.isEmpty())
        return {};
    // Never more pixels than the picture has there.
    QSize target = size.boundedTo(region.size());
    if (t.testFlag(QImageIOHandler::TransformationRotate90))
        target.transpose();
    reader.setClipRect(clip);
    reader.setScaledSize(target);
    QImage image = reader.read();
    if (!image.isNull())
        FileThumbnailUtil::notifyDecoded(t.testFlag(QImageIOHandler::TransformationRotate90) ? stored.transposed()
                                                                                             : stored);
    return image;
}

QSize PhotoImageDecoder::imageSizeNow(const QString &path)
{
    QImageReader reader(path);
    reader.setAutoTransform(true);
    QSize size = reader.size();
    if (size.isValid() && turned(reader))
        size.transpose();
    return size;
}

QCoro::Task<PhotoImageResult> PhotoImageDecoder::decodeBytes(QByteArray bytes, QSize bound)
{
    auto work = onPool(FileThumbnailUtil::pool(), [bytes, bound] { return readBytesNow(bytes, bound); });
    co_return co_await work;
}

QCoro::Task<PhotoImageResult> PhotoImageDecoder::decodeFile(QString path, QSize bound)
{
    auto work = onPool(FileThumbnailUtil::pool(), [path, bound] { return readFileNow(path, bound); });
    co_return co_await work;
}

QCoro::Task<QImage> PhotoImageDecoder::decodeRegion(QString path, QRect region, QSize size)
{
    auto work = onPool(FileThumbnailUtil::pool(), [path, region, size] { return decodeRegionNow(path, region, size); });
    co_return co_await work;
}

QCoro::Task<QSize> PhotoImageDecoder::imageSize(QString path)
{
    // Only the header is read, so this goes to ioPool() and does not queue with the decodes.
    auto work = onPool(FileThumbnailUtil::ioPool(), [path] { return imageSizeNow(path); });
    co_return co_await work;
}

QString photoScaleText(double scale)
{
    // The shortest text that reads back as the same number, so different scales give different
    // keys. 1 becomes "1.0"; 1.5, 1e+20, inf and nan stay as they are.
    QString text = QString::number(scale, 'g', QLocale::FloatingPointShortest);
    const bool whole = !text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')) &&
                       !text.contains(QLatin1Char('n')) && !text.contains(QLatin1Char('i'));
    if (whole)
        text += QStringLiteral(".0");
    return text;
}
