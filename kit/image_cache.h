#pragma once

#include <QHash>
#include <QImage>
#include <QString>

#include <list>

namespace kit {

/**
 * The process-wide decoded-image cache: at most maximumSize entries and maximumSizeBytes bytes;
 * the least recently used images go first when either limit is passed. UI thread only.
 */
class ImageCache
{
public:
    static ImageCache &instance();

    void setMaximumSize(int entries);
    void setMaximumSizeBytes(qint64 bytes);
    int maximumSize() const { return m_maxEntries; }
    qint64 maximumSizeBytes() const { return m_maxBytes; }

    void put(const QString &key, const QImage &image);
    // A hit makes the image the most recently used.
    QImage get(const QString &key);
    void remove(const QString &key);
    bool contains(const QString &key) const { return m_entries.contains(key); }
    int count() const { return int(m_entries.size()); }
    qint64 currentSizeBytes() const { return m_bytes; }
    void clear();

private:
    void evict();

    struct Entry
    {
        QImage image;
        std::list<QString>::iterator order;
    };
    int m_maxEntries = 1000;
    qint64 m_maxBytes = 100 << 20;
    qint64 m_bytes = 0;
    std::list<QString> m_order;  // most recent first
    QHash<QString, Entry> m_entries;
};

}  // namespace kit
