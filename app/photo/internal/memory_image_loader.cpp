/*
 * Decodes an image from bytes held in memory and reports the outcome both in the result and
 * through one of two optional callbacks.
 */
#include "photo/internal/memory_image_loader.h"

MemoryImageLoader::MemoryImageLoader(std::shared_ptr<const QByteArray> bytes, LoadedCallback onLoaded,
                                     ErrorCallback onError, double scale)
    : m_bytes(std::move(bytes)), m_onLoaded(std::move(onLoaded)), m_onError(std::move(onError)), m_scale(scale)
{
}

bool MemoryImageLoader::operator==(const MemoryImageLoader &other) const
{
    // Compares the buffer's address, not its content: two buffers with equal bytes count as
    // different here.
    return m_bytes == other.m_bytes && m_scale == other.m_scale;
}

QString MemoryImageLoader::toString() const
{
    const quintptr id = reinterpret_cast<quintptr>(m_bytes.get());
    // Keeps the low 20 bits of the address: 0x12345678 prints as 45678.
    return QStringLiteral("MemoryImageLoader(QByteArray#%1, scale: %2)")
        .arg(QString::number(id & 0xfffff, 16), photoScaleText(m_scale));
}

// The loader comes by value, so the coroutine keeps the bytes and callbacks alive while it
// decodes; a null buffer is decoded as an empty array.
QCoro::Task<PhotoImageResult> MemoryImageLoader::load(MemoryImageLoader loader, QSize bound)
{
    const QByteArray bytes = loader.m_bytes ? *loader.m_bytes : QByteArray();
    PhotoImageResult result = co_await PhotoImageDecoder::decodeBytes(bytes, bound);
    if (!result.ok()) {
        if (loader.m_onError)
            loader.m_onError(result.error);
        co_return result;
    }
    if (loader.m_onLoaded)
        loader.m_onLoaded();
    co_return result;
}
