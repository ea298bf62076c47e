/*
 * Turns an address and a pixel size into a decoded image in the shared cache. request() marks the
 * key as loading and fetches, decode() moves the bytes to a worker thread, and finish() records
 * the outcome and emits loaded(). Each failure also ends in finish(), with a null image. The sets
 * of loading and failed keys are touched only outside the worker, so they need no lock.
 */
#include "home/internal/widget/home_image_loader.h"

#include <http/http_transfer.h>

#include <kit/image_cache.h>

#include <QBuffer>
#include <QFutureWatcher>
#include <QImageReader>
#include <QUrl>
#include <QtConcurrent>

namespace {
constexpr qint64 kMaxBytes = 8 << 20;
constexpr int kTransferTimeoutMs = 30000;

QImage decodeAt(const QByteArray &bytes, QSize pixelSize)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    // The size is known before the pixels are decoded, so the reader can scale as it reads:
    // 1000x500 asked for at 100x100 gives 100x50. If either size is invalid, the picture is read
    // at its own size.
    if (size.isValid() && pixelSize.isValid())
        reader.setScaledSize(size.scaled(pixelSize, Qt::KeepAspectRatio));
    return reader.read();
}
}  // namespace

HomeImageLoader &HomeImageLoader::instance()
{
    // Never deleted, so no destructor runs at exit, when other statics may be gone already.
    static HomeImageLoader *loader = new HomeImageLoader();
    return *loader;
}

HomeImageLoader::HomeImageLoader() = default;

QString HomeImageLoader::keyOf(const QString &url, QSize pixelSize)
{
    // The size is part of the key, so one address at two sizes is loaded and kept twice.
    return QStringLiteral("home-image|%1x%2|").arg(pixelSize.width()).arg(pixelSize.height()) + url;
}

HomeImageLoader::Status HomeImageLoader::status(const QString &url, QSize pixelSize) const
{
    const QString key = keyOf(url, pixelSize);
    // The cache is asked first and holds the only record of success: a picture it has dropped
    // reads as none again and can be requested anew. A failed key stays failed, so it is not
    // retried.
    if (kit::ImageCache::instance().contains(key))
        return Status::loaded;
    if (m_failed.contains(key))
        return Status::failed;
    return m_loading.contains(key) ? Status::loading : Status::none;
}

QImage HomeImageLoader::image(const QString &url, QSize pixelSize) const
{
    return kit::ImageCache::instance().get(keyOf(url, pixelSize));
}

void HomeImageLoader::request(const QString &url, QSize pixelSize)
{
    if (status(url, pixelSize) != Status::none)
        return;
    const QString key = keyOf(url, pixelSize);
    // Marked before the fetch starts, so further requests for the same key return early instead of
    // loading twice.
    m_loading.insert(key);
    const QUrl address(url);
    const QString scheme = address.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
        // Through none of a client's stages: banner and icon addresses point at any host, which
        // must not receive the account's tokens. A picture larger than any avatar or cover could
        // be is not one.
        RequestOptions request =
            HttpTransfer::fetchRequest(address.toString(QUrl::FullyEncoded), kTransferTimeoutMs, kMaxBytes);
        request.cancelToken = m_scope.token();
        m_scope.start(HttpTransfer::fetch(request), [this, url, pixelSize](HttpOutcome outcome) {
            const RawResponse *answer = std::get_if<RawResponse>(&outcome);
            if (!answer || answer->statusCode != 200) {
                finish(url, pixelSize, {});
                return;
            }
            decode(url, pixelSize, answer->body);
        });
        return;
    }
    // Finished on the loop, never inside the caller.
    QMetaObject::invokeMethod(
        this, [this, url, pixelSize] { finish(url, pixelSize, {}); }, Qt::QueuedConnection);
}

void HomeImageLoader::decode(QString url, QSize pixelSize, QByteArray bytes)
{
    auto *watcher = new QFutureWatcher<QImage>(this);
    connect(watcher, &QFutureWatcher<QImage>::finished, this, [this, watcher, url, pixelSize] {
        // Deleted later because this runs inside the watcher's own signal.
        watcher->deleteLater();
        finish(url, pixelSize, watcher->result());
    });
    // The worker gets its own copies of bytes and size and does not touch the loader; the result
    // comes back through the watcher on the loader's thread.
    watcher->setFuture(QtConcurrent::run([bytes, pixelSize] { return decodeAt(bytes, pixelSize); }));
}

void HomeImageLoader::finish(const QString &url, QSize pixelSize, const QImage &image)
{
    const QString key = keyOf(url, pixelSize);
    // The key leaves the loading set and the result is stored before the signal, so a listener
    // that asks for the status at once gets the final answer.
    m_loading.remove(key);
    if (image.isNull())
        m_failed.insert(key);
    else
        kit::ImageCache::instance().put(key, image);
    emit loaded(url, !image.isNull());
}
