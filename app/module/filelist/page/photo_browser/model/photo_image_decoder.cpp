/*
 * Decodes pictures from bytes or files to fit a bound, and reads picture sizes without decoding.
 * The coroutine forms run the blocking forms on a thread pool and await them; both decode paths
 * end in readAtSize, which takes its target from fittedSize. A null image becomes a failure
 * result, while imageSize reports failure as an invalid size.
 */
#include "module/filelist/page/photo_browser/model/photo_image_decoder.h"

#include "common/thumbnail/file_thumbnail_util.h"

#include <QBuffer>
#include <QImageReader>
#include <QLocale>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoroFuture>

namespace {
QImage readAtSize(QImageReader &reader, QSize bound)
{
    reader.setAutoTransform(true);
    QSize natural = reader.size();
    // A rotated picture is stored sideways: fit its shown shape.
    if (natural.isValid() && reader.transformation().testFlag(QImageIOHandler::TransformationRotate90))
        natural.transpose();
    // Scaling comes before the rotation, so the target is turned back to the stored shape. Stored
    // 6000 x 4000 with a quarter turn and a bound of 1080 x 2400: shown as 4000 x 6000, fitted to
    // 1080 x 1620, requested as 1620 x 1080. With an unknown size or an invalid bound the picture
    // is read unscaled.
    if (natural.isValid() && bound.isValid()) {
        QSize target = PhotoImageDecoder::fittedSize(natural, bound);
        if (reader.transformation().testFlag(QImageIOHandler::TransformationRotate90))
            target.transpose();
        if (target != reader.size())
            reader.setScaledSize(target);
    }
    return reader.read();
}
}  // namespace

QSize PhotoImageDecoder::fittedSize(QSize natural, QSize bound)
{
    if (natural.isEmpty() || bound.isEmpty())
        return natural;
    if (natural.width() <= bound.width() && natural.height() <= bound.height())
        return natural;
    // A long strip can round to nothing on its short side: 10000 x 2 in 1000 x 1000 gives 1000 x
    // 0, which is raised to 1000 x 1.
    return natural.scaled(bound, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

QImage PhotoImageDecoder::decodeBytesNow(const QByteArray &bytes, QSize bound)
{
    // Declared before the reader so that it outlives it; the data has to be set before the buffer
    // is opened.
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    return readAtSize(reader, bound);
}

QImage PhotoImageDecoder::decodeFileNow(const QString &path, QSize bound)
{
    QImageReader reader(path);
    return readAtSize(reader, bound);
}

QSize PhotoImageDecoder::imageSizeNow(const QString &path)
{
    QImageReader reader(path);
    reader.setAutoTransform(true);
    QSize size = reader.size();
    if (size.isValid() && reader.transformation().testFlag(QImageIOHandler::TransformationRotate90))
        size.transpose();
    return size;
}

QCoro::Task<PhotoImageResult> PhotoImageDecoder::decodeBytes(QByteArray bytes, QSize bound)
{
    auto work = QtConcurrent::run(FileThumbnailUtil::pool(), [bytes, bound] { return decodeBytesNow(bytes, bound); });
    QImage image = co_await work;
    if (image.isNull())
        co_return PhotoImageResult::failure(QStringLiteral("the picture cannot be decoded"));
    co_return PhotoImageResult{std::move(image), {}};
}

QCoro::Task<PhotoImageResult> PhotoImageDecoder::decodeFile(QString path, QSize bound)
{
    auto work = QtConcurrent::run(FileThumbnailUtil::pool(), [path, bound] { return decodeFileNow(path, bound); });
    QImage image = co_await work;
    if (image.isNull())
        co_return PhotoImageResult::failure(QStringLiteral("the picture cannot be decoded"));
    co_return PhotoImageResult{std::move(image), {}};
}

QCoro::Task<QSize> PhotoImageDecoder::imageSize(QString path)
{
    auto work = QtConcurrent::run(FileThumbnailUtil::ioPool(), [path] { return imageSizeNow(path); });
    co_return co_await work;
}

QString photoScaleText(double scale)
{
    QString text = QString::number(scale, 'g', QLocale::FloatingPointShortest);
    // A 1 becomes "1.0", while 1.5 already has its dot; an exponent form, nan or inf must not get
    // the suffix.
    const bool whole = !text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')) &&
                       !text.contains(QLatin1Char('n')) && !text.contains(QLatin1Char('i'));
    if (whole)
        text += QStringLiteral(".0");
    return text;
}
