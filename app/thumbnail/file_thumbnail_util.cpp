/*
 * Turns encoded images, decoded pictures and PDF pages into pictures for thumbnails, away from the
 * UI thread. The sized functions work out the pixel size on the caller's thread, queue a lambda on
 * the shared decode pool and resume the caller with its result. Decoding from bytes and rescaling
 * a picture both take their size from targetSize, so they follow one rule. A successful image
 * decode is reported to one process-wide observer, guarded by a mutex. Separate pools are handed
 * out for file work.
 */
#include "thumbnail/file_thumbnail_util.h"

#include <core/logger/log.h>
#include <http/file/vistrel.h>
#include <protocol/entity/nas_file.h>

#include <platform/connectivity.h>

#include <QBuffer>
#include <QCryptographicHash>
#include <QGuiApplication>
#include <QImageReader>
#include <QImageWriter>
#include <QMutex>
#include <QPainter>
#include <QPdfDocument>
#include <QThreadPool>

#include <array>
#include <cmath>

namespace {
// Decodes and PDF pages run before encodes queued on the same pool.
constexpr int kDecodePriority = 1;

// Rounds halves away from zero.
int roundHalfAway(double v)
{
    return int(v < 0 ? std::ceil(v - 0.5) : std::floor(v + 0.5));
}
}  // namespace

// Unset options are filled in before hashing, so leaving quality out and passing 100 give the same
// key.
QString buildThumbnailUniqueKey(int width, int height, std::optional<int> quality, std::optional<int> rotate,
                                std::optional<int> offset)
{
    // A list asks for the same variant for every row it paints: the last key is kept per thread.
    struct Last
    {
        std::array<int, 5> values{};
        QString key;
    };
    thread_local Last last;
    const std::array<int, 5> values{width, height, quality.value_or(100), rotate.value_or(0), offset.value_or(0)};
    // The empty key marks a thread's first call; without that test, a request of all zeros would
    // match the initial values and get an empty key.
    if (!last.key.isEmpty() && last.values == values)
        return last.key;
    // Written by hand: the member order is part of the key.
    const QString json = QStringLiteral("{\"width\":%1,\"height\":%2,\"quality\":%3,\"rotate\":%4,\"offset\":%5}")
                             .arg(values[0])
                             .arg(values[1])
                             .arg(values[2])
                             .arg(values[3])
                             .arg(values[4]);
    last.values = values;
    last.key = QString::fromLatin1(QCryptographicHash::hash(json.toUtf8(), QCryptographicHash::Md5).toHex());
    return last.key;
}

bool supportThumbnailByZR(const NasFile *file)
{
    if (!file)
        return false;
    const auto type = file->fileType();
    if (!type)
        return false;
    if (type->type == MediaType::image) {
        const QString name = file->name.value_or(QString());
        const int dot = name.lastIndexOf(QLatin1Char('.'));
        const QString suffix = dot < 0 ? QString() : name.mid(dot + 1).toLower();
        static const QStringList images{QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg"),
                                        QStringLiteral("gif"), QStringLiteral("heic")};
        return images.contains(suffix);
    }
    if (type->type == MediaType::video) {
        static const QStringList videos{QStringLiteral("mov"), QStringLiteral("mp4"),  QStringLiteral("m4v"),
                                        QStringLiteral("3gp"), QStringLiteral("mkv"),  QStringLiteral("flv"),
                                        QStringLiteral("mpg"), QStringLiteral("rm"),   QStringLiteral("vob"),
                                        QStringLiteral("wmv"), QStringLiteral("mpeg"), QStringLiteral("avi"),
                                        QStringLiteral("webm")};
        return videos.contains(file->suffix().value_or(QString()).toLower());
    }
    return false;
}

// Only one side decides: the height of a landscape picture, the width of a portrait or square one.
// With a 200 x 200 cache size, 4000 x 3000 becomes 267 x 200 (266.67 rounded) and 3000 x 4000
// becomes 200 x 267, so the longer side may exceed the cache size. A picture already small enough
// on the deciding side keeps its size.
QSize NASCodecBuilder::targetSize(QSize natural, int cacheWidth, int cacheHeight)
{
    const int w = natural.width();
    const int h = natural.height();
    // Covers null images and unknown sizes, and keeps the divisions below from dividing by zero.
    if (w <= 0 || h <= 0)
        return natural;
    if (w > h) {
        if (cacheHeight < h)
            return QSize(qMax(1, roundHalfAway(double(cacheHeight) * w / h)), cacheHeight);
        return natural;
    }
    if (cacheWidth < w)
        return QSize(cacheWidth, qMax(1, roundHalfAway(double(cacheWidth) * h / w)));
    return natural;
}

QImage NASCodecBuilder::instantiateImageCodec(const QByteArray &bytes, int cacheWidth, int cacheHeight, QSize *natural)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    QSize shown = reader.size();
    // The limits apply to the picture as shown, after a quarter-turn of its orientation.
    const bool turned = reader.transformation().testFlag(QImageIOHandler::TransformationRotate90);
    // size() reports the stored picture, before orientation. Qt's 270 degree and mirrored quarter
    // turns include the Rotate90 bit, so one test finds them all.
    if (turned)
        shown.transpose();
    if (natural)
        *natural = shown;
    // With no size in the header or a cache size of zero or less, the picture is decoded at full
    // size.
    if (shown.isValid() && cacheWidth > 0 && cacheHeight > 0) {
        QSize target = targetSize(shown, cacheWidth, cacheHeight);
        if (target != shown) {
            // The reader scales before it turns, so the target goes back to the stored
            // orientation: a 4000 x 3000 photo shown as 3000 x 4000 has the target 200 x 267 and
            // is read at 267 x 200.
            if (turned)
                target.transpose();
            reader.setScaledSize(target);
        }
    }
    QImage image = reader.read();
    if (!image.isNull())
        FileThumbnailUtil::notifyDecoded(shown);
    return image;
}

qreal FileThumbnailUtil::devicePixelRatio()
{
    return qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
}

QThreadPool *FileThumbnailUtil::pool()
{
    // Built once, on first use, and owned by the application, so that first use belongs on the
    // application's thread: a QObject cannot take a parent from another thread.
    static QThreadPool *p = [] {
        auto *pool = new QThreadPool(qApp);
        // Half the cores, kept between two and four: 4 cores give 2 threads, 6 give 3, 16 give 4.
        pool->setMaxThreadCount(qBound(2, QThread::idealThreadCount() / 2, 4));
        return pool;
    }();
    return p;
}

QThreadPool *FileThumbnailUtil::ioPool()
{
    static QThreadPool *p = [] {
        auto *pool = new QThreadPool(qApp);
        pool->setMaxThreadCount(2);
        return pool;
    }();
    return p;
}

QThreadPool *FileThumbnailUtil::writePool()
{
    static QThreadPool *p = [] {
        auto *pool = new QThreadPool(qApp);
        pool->setMaxThreadCount(2);
        return pool;
    }();
    return p;
}

namespace {
// A decode is what its folder's next load waits for: it goes ahead of queued encodes.
template <typename Work>
auto onDecodePool(Work work)
{
    // Priority only orders waiting work; an encode already running is not interrupted.
    return onPool(FileThumbnailUtil::pool(), std::move(work), kDecodePriority);
}
}  // namespace

QCoro::Task<QImage> FileThumbnailUtil::decodeBytes(QByteArray bytes, double width, double height)
{
    // The ratio is read here, before the work moves to a pool thread. Rounding up avoids falling
    // short of the screen's pixels: 33 logical pixels at 1.5 are 49.5, decoded as 50.
    const qreal ratio = devicePixelRatio();
    const int cacheWidth = int(std::ceil(width * ratio));
    const int cacheHeight = int(std::ceil(height * ratio));
    auto work = onDecodePool([bytes = std::move(bytes), cacheWidth, cacheHeight] {
        return NASCodecBuilder::instantiateImageCodec(bytes, cacheWidth, cacheHeight);
    });
    co_return co_await work;
}

QCoro::Task<FileThumbnailUtil::Decoded> FileThumbnailUtil::decodeBytesAndSize(QByteArray bytes, double width,
                                                                              double height)
{
    const qreal ratio = devicePixelRatio();
    const int cacheWidth = int(std::ceil(width * ratio));
    const int cacheHeight = int(std::ceil(height * ratio));
    auto work = onDecodePool([bytes = std::move(bytes), cacheWidth, cacheHeight] {
        Decoded out;
        out.image = NASCodecBuilder::instantiateImageCodec(bytes, cacheWidth, cacheHeight, &out.natural);
        return out;
    });
    co_return co_await work;
}

QCoro::Task<QImage> FileThumbnailUtil::scaleDecoded(QImage image, double width, double height)
{
    const qreal ratio = devicePixelRatio();
    const int cacheWidth = int(std::ceil(width * ratio));
    const int cacheHeight = int(std::ceil(height * ratio));
    auto work = onDecodePool([image = std::move(image), cacheWidth, cacheHeight]() -> QImage {
        const QSize target = NASCodecBuilder::targetSize(image.size(), cacheWidth, cacheHeight);
        if (image.isNull() || target == image.size())
            return image;
        return image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    });
    co_return co_await work;
}

namespace {
QMutex s_observerLock;
FileThumbnailUtil::DecodeObserver s_observer;
}  // namespace

void FileThumbnailUtil::setDecodeObserver(DecodeObserver observer)
{
    // Waits for a running observer call to end, so once this returns the previous observer is no
    // longer in use.
    QMutexLocker locked(&s_observerLock);
    s_observer = std::move(observer);
}

void FileThumbnailUtil::notifyDecoded(QSize natural)
{
    // The lock is held during the call, so calls from several pool threads come one at a time. The
    // observer must not call back into setDecodeObserver or notifyDecoded: the mutex is not
    // recursive and would deadlock.
    QMutexLocker locked(&s_observerLock);
    if (s_observer)
        s_observer(natural);
}

std::optional<QByteArray> FileThumbnailUtil::encodePng(const QImage &image)
{
    if (image.isNull())
        return std::nullopt;
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    // Qt turns quality into the zlib level as (100 - quality) * 9 / 91: 80 is level 1. Its
    // default compresses a cached thumbnail two to four times slower for a few percent fewer
    // bytes; the picture is lossless either way.
    writer.setQuality(80);
    if (!writer.write(image) || out.isEmpty())
        return std::nullopt;
    return out;
}

QCoro::Task<std::optional<QByteArray>> FileThumbnailUtil::toBytes(QImage image)
{
    auto work = onPool(pool(), [image = std::move(image)] { return encodePng(image); });
    co_return co_await work;
}

QCoro::Task<QImage> FileThumbnailUtil::renderPdfFirstPage(QByteArray bytes)
{
    auto work = onDecodePool([bytes = std::move(bytes)]() -> QImage {
        QBuffer buffer;
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        // Declared after the buffer so that it is destroyed first: it reads from that buffer.
        QPdfDocument document;
        document.load(&buffer);
        if (document.status() != QPdfDocument::Status::Ready || document.pageCount() < 1)
            return {};
        // One pixel per point (1/72 inch): an A4 page of about 595.3 x 841.9 points gives 595 x
        // 842 pixels.
        const QSize size = document.pagePointSize(0).toSize();
        if (size.isEmpty())
            return {};
        const QImage page = document.render(0, size);
        if (page.isNull())
            return {};
        // Pages render on a transparent ground; a thumbnail shows paper.
        QImage out(page.size(), QImage::Format_RGB32);
        out.fill(Qt::white);
        QPainter painter(&out);
        painter.drawImage(0, 0, page);
        // The painter must let go of the image before it is returned.
        painter.end();
        return out;
    });
    co_return co_await work;
}

bool FileThumbnailUtil::wifiConnected()
{
    return platform::Connectivity::instance().current() == platform::NetworkType::wifi;
}

QCoro::Task<std::optional<QByteArray>> FileThumbnailUtil::requestVideoCoverBytes(QString videoUrl)
{
    return Vistrel::requestVideoCoverImage(std::move(videoUrl));
}
