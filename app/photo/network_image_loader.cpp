#include "photo/network_image_loader.h"

#include <core/logger/log.h>
#include <http/http_transfer.h>

#include <kit/image_cache.h>
#include <redact/redact.h>

#include <QHashFunctions>
#include <QUrl>

namespace {
// Generous: only a peer that stopped answering reaches it.
constexpr int kTransferTimeoutMs = 60000;
// A whole picture of a large camera fits; nothing a picture address answers is held past it.
constexpr qint64 kPictureLimitBytes = 64 * 1024 * 1024;

// What a cached picture cannot tell by itself, by cache key: its natural size and whether it moves.
struct CachedShape
{
    QSize natural;
    bool animated = false;
};

QHash<QString, CachedShape> &shapes()
{
    static QHash<QString, CachedShape> byKey;
    return byKey;
}
}  // namespace

NetworkImageLoader::NetworkImageLoader(QString url, BytesCallback onBytesLoaded, ErrorCallback onError, double scale)
    : m_url(std::move(url)), m_onBytesLoaded(std::move(onBytesLoaded)), m_onError(std::move(onError)), m_scale(scale)
{
}

bool NetworkImageLoader::operator==(const NetworkImageLoader &other) const
{
    return m_url == other.m_url && m_scale == other.m_scale;
}

QString NetworkImageLoader::toString() const
{
    return QStringLiteral("NetworkImageLoader(\"%1\", scale: %2)").arg(m_url, photoScaleText(m_scale));
}

QString NetworkImageLoader::cacheKey(QSize bound) const
{
    return toString() + QStringLiteral("@%1x%2").arg(bound.width()).arg(bound.height());
}

bool NetworkImageLoader::evict(QSize bound) const
{
    const QString key = cacheKey(bound);
    shapes().remove(key);
    const bool held = kit::ImageCache::instance().contains(key);
    kit::ImageCache::instance().remove(key);
    return held;
}

size_t qHash(const NetworkImageLoader &loader, size_t seed)
{
    return qHashMulti(seed, loader.url(), loader.scale());
}

void NetworkImageLoader::closeIdleConnections()
{
    HttpTransfer::closeIdleConnections();
}

QCoro::Task<PhotoImageResult> NetworkImageLoader::load(NetworkImageLoader loader, QSize bound)
{
    const QString key = loader.cacheKey(bound);
    const QImage cached = kit::ImageCache::instance().get(key);
    if (!cached.isNull()) {
        const CachedShape shape = shapes().value(key);
        co_return PhotoImageResult{cached, {}, shape.natural, shape.animated};
    }

    const QUrl address(loader.m_url);
    QString error;
    QByteArray body;
    // Only the network: an address from a server never reads a local file.
    if (!address.isValid() ||
        (address.scheme() != QLatin1String("http") && address.scheme() != QLatin1String("https")) ||
        address.host().isEmpty()) {
        error = QStringLiteral("NetworkImageLoader has no usable address: ") + Redact::address(loader.m_url);
    } else {
        // Through none of a client's stages: a picture's address names any host, which must not
        // receive the account's tokens. A whole picture is a transfer: only its idle time bounds it,
        // not an API answer's whole deadline (a 64 MiB picture on a slow line takes minutes).
        const RequestOptions request = HttpTransfer::fileFetchRequest(address.toString(QUrl::FullyEncoded),
                                                                      kTransferTimeoutMs, kPictureLimitBytes);
        HttpOutcome outcome = co_await HttpTransfer::fetch(request);
        if (auto *failed = std::get_if<HttpError>(&outcome)) {
            error = failed->response ? QStringLiteral("HTTP request failed, statusCode: %1, %2")
                                           .arg(failed->response->statusCode)
                                           .arg(Redact::address(loader.m_url))
                                     : failed->message;
        } else {
            RawResponse &answer = std::get<RawResponse>(outcome);
            if (answer.statusCode != 200 && answer.statusCode != 206) {
                error = QStringLiteral("HTTP request failed, statusCode: %1, %2")
                            .arg(answer.statusCode)
                            .arg(Redact::address(loader.m_url));
            } else {
                body = std::move(answer.body);
                if (body.isEmpty())
                    error = QStringLiteral("NetworkImageLoader is an empty file: ") + Redact::address(loader.m_url);
            }
        }
    }
    PhotoImageResult result = PhotoImageResult::failure(error);
    if (error.isEmpty())
        result = co_await PhotoImageDecoder::decodeBytes(body, bound);
    if (!result.ok()) {
        // Nothing failed stays cached: the next attempt downloads again.
        kit::ImageCache::instance().remove(key);
        shapes().remove(key);
        if (loader.m_onError)
            loader.m_onError(result.error);
        co_return result;
    }
    kit::ImageCache::instance().put(key, result.image);
    shapes().insert(key, CachedShape{result.natural, result.animated});
    // Once per successful download: only a download brings bytes to hand on.
    if (loader.m_onBytesLoaded)
        loader.m_onBytesLoaded(std::move(body));
    co_return result;
}
