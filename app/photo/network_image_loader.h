#pragma once

#include "photo/photo_image_decoder.h"

#include <QByteArray>
#include <QCoroTask>
#include <QSize>
#include <QString>

#include <functional>

/**
 * Loads a full picture from an HTTP address (the transfer server's download address) and decodes
 * it at the size shown. Status 200 and 206 are answers; any other status fails with the status,
 * and an empty body fails with "NetworkImageLoader is an empty file: " + address. The decoded
 * picture is kept in the process image cache under the loader's key and the size; a loader equal
 * to one whose picture is still cached is answered from the cache without a download and without
 * calling onBytesLoaded. Otherwise onBytesLoaded gets the downloaded bytes once per successful
 * download, after the picture was decoded. A failure calls onError and leaves nothing cached, so
 * the next load downloads again. UI thread only.
 */
class NetworkImageLoader
{
public:
    using BytesCallback = std::function<void(QByteArray)>;
    using ErrorCallback = std::function<void(QString)>;

    NetworkImageLoader(QString url, BytesCallback onBytesLoaded, ErrorCallback onError = {}, double scale = 1.0);

    const QString &url() const { return m_url; }
    double scale() const { return m_scale; }
    // Equal loaders share cached pictures: the address and the scale decide, the callbacks do not.
    bool operator==(const NetworkImageLoader &other) const;
    // "NetworkImageLoader("address", scale: 1.0)"; carries the address, so log it redacted.
    QString toString() const;
    QString cacheKey(QSize bound) const;
    // Drops the picture decoded for bound from the image cache; true when one was there.
    bool evict(QSize bound) const;

    static QCoro::Task<PhotoImageResult> load(NetworkImageLoader loader, QSize bound);
    static void closeIdleConnections();

private:
    QString m_url;
    BytesCallback m_onBytesLoaded;
    ErrorCallback m_onError;
    double m_scale;
};

size_t qHash(const NetworkImageLoader &loader, size_t seed = 0);
