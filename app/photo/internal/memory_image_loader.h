#pragma once

#include "photo/photo_image_decoder.h"

#include <QByteArray>
#include <QCoroTask>
#include <QSize>
#include <QString>

#include <functional>
#include <memory>

/**
 * Decodes a picture from bytes already in memory, at the size shown, off the UI thread. The
 * loader's key is the identity of its byte list: two loaders over equal but distinct byte lists
 * are different keys. Nothing is kept in the image cache: an address can be reused by another byte
 * list once the first is gone. onLoaded runs when the picture was decoded, onError when it could
 * not be.
 */
class MemoryImageLoader
{
public:
    using LoadedCallback = std::function<void()>;
    using ErrorCallback = std::function<void(QString)>;

    MemoryImageLoader(std::shared_ptr<const QByteArray> bytes, LoadedCallback onLoaded, ErrorCallback onError,
                      double scale = 1.0);

    bool operator==(const MemoryImageLoader &other) const;
    QString toString() const;
    const std::shared_ptr<const QByteArray> &bytes() const { return m_bytes; }
    double scale() const { return m_scale; }

    static QCoro::Task<PhotoImageResult> load(MemoryImageLoader loader, QSize bound);

private:
    std::shared_ptr<const QByteArray> m_bytes;
    LoadedCallback m_onLoaded;
    ErrorCallback m_onError;
    double m_scale;
};
