/*
 * Keeps images in a hash and their keys in a list ordered by use, each entry holding the iterator
 * of its own list node. Insertions, hits and removals must change both together, and m_bytes
 * follows the sum of the stored sizes. Insertions and limit changes end in evict(), which drops
 * keys from the back until both limits hold.
 */
#include "kit/image_cache.h"

namespace kit {

ImageCache &ImageCache::instance()
{
    static ImageCache cache;
    return cache;
}

void ImageCache::setMaximumSize(int entries)
{
    m_maxEntries = qMax(0, entries);
    evict();
}

void ImageCache::setMaximumSizeBytes(qint64 bytes)
{
    m_maxBytes = qMax<qint64>(0, bytes);
    evict();
}

void ImageCache::put(const QString &key, const QImage &image)
{
    // An entry already under this key leaves first, or its bytes would count twice and its key
    // would stay listed twice.
    auto it = m_entries.find(key);
    if (it != m_entries.end()) {
        m_bytes -= it->image.sizeInBytes();
        m_order.erase(it->order);
        m_entries.erase(it);
    }
    m_order.push_front(key);
    m_entries.insert(key, Entry{image, m_order.begin()});
    m_bytes += image.sizeInBytes();
    evict();
}

QImage ImageCache::get(const QString &key)
{
    auto it = m_entries.find(key);
    if (it == m_entries.end())
        return QImage();
    m_order.erase(it->order);
    m_order.push_front(key);
    // Erasing the node made the stored iterator invalid.
    it->order = m_order.begin();
    return it->image;
}

void ImageCache::remove(const QString &key)
{
    auto it = m_entries.find(key);
    if (it == m_entries.end())
        return;
    m_bytes -= it->image.sizeInBytes();
    m_order.erase(it->order);
    m_entries.erase(it);
}

void ImageCache::clear()
{
    m_entries.clear();
    m_order.clear();
    m_bytes = 0;
}

void ImageCache::evict()
{
    // An image over the byte limit does not stay: with a limit of 100 and 40 bytes held, putting
    // 120 evicts the old image, then the new one.
    while (!m_order.empty() && (int(m_entries.size()) > m_maxEntries || m_bytes > m_maxBytes)) {
        const QString key = m_order.back();
        m_order.pop_back();
        auto it = m_entries.find(key);
        if (it != m_entries.end()) {
            m_bytes -= it->image.sizeInBytes();
            m_entries.erase(it);
        }
    }
}

}  // namespace kit
