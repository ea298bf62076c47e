#pragma once

#include "QZVideoTransformer/qzvt_data_range.h"
#include "QZVideoTransformer/qzvt_resource_info.h"
#include "QZVideoTransformer/qzvt_serial_queue.h"

#include <QDateTime>
#include <QHash>
#include <QString>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <vector>

class QZVTSegmentFetch;

// One cached run of a resource's bytes: the file "<id>_<start>_<length>" in the resource's
// folder, named so once all its bytes were written ("<id>_<start>.<n>.part" while they are), or
// "<id>_<start>" from before lengths were recorded, as long as the file is.
struct QZVTDataCacheSegment
{
    qint64 dataLength = 0;
    QString filePath;
    QZVTDataRange range;  // absolute; end = start + dataLength - 1
    // The length comes from the name: a file of another size is torn (a crash kept the name but
    // not all the bytes) and must not be served.
    bool recorded = false;
};

struct QZVTDataStorageConfig
{
    qint64 maxExpiredDuration = 604800;  // seconds
    qint64 maxCacheSize = 1073741824;    // bytes; the clean-up brings the cache under half of it
    static QZVTDataStorageConfig defaultConfig() { return {}; }
};

class QZVTFileUtils
{
public:
    // Size of a file, or the sum over a folder's files at every level; 0 for a missing path.
    static qint64 sizeOfPath(const QString &path);
};

/**
 * The on-disk segment cache: one folder per resource holding its segment files, beside the index
 * of resource information ("resourceInfo.archiver", JSON written to a new file and renamed into
 * place, so a crash never leaves half an index). Also tracks which resources are being served
 * and which downloads into segment files are running, so that no clean-up deletes a resource in
 * use and no byte range is fetched twice at once.
 *
 * Thread-safe. Index writes, clearing and the clean-up run on one serial queue and never overlap.
 */
class QZVTDataStorage
{
public:
    // What a provider holds while it serves a resource: the resource's lock and the downloads
    // under way into its segment files, by start. The resource counts as in use while any lease
    // on it lives.
    struct Resource
    {
        std::mutex mutex;
        std::map<qint64, std::shared_ptr<QZVTSegmentFetch>> fetches;  // guarded by mutex
    };
    using Lease = std::shared_ptr<Resource>;

    explicit QZVTDataStorage(QString cacheFolder,
                             QZVTDataStorageConfig config = QZVTDataStorageConfig::defaultConfig());
    ~QZVTDataStorage();
    QZVTDataStorage(const QZVTDataStorage &) = delete;
    QZVTDataStorage &operator=(const QZVTDataStorage &) = delete;

    void setConfig(const QZVTDataStorageConfig &config);
    QZVTDataStorageConfig config() const;

    QString cacheFolderPath() const;
    QString resourceFolderPathWithId(const QString &resourceId) const;
    QString resourceInfoFilePath() const;
    QString dataFilePathWithResourceId(const QString &resourceId, qint64 start) const;
    // Where a download starting at `start` writes (a name of its own, never listed as a segment),
    // and the name its file takes once it holds `length` bytes.
    QString partFilePathWithResourceId(const QString &resourceId, qint64 start) const;
    QString segmentFilePathWithResourceId(const QString &resourceId, qint64 start, qint64 length) const;

    // The resource's segments, sorted by start, as last read from its folder; partFiles (if given)
    // gets the files of downloads (running, or left by a crash), and the folder is read anew.
    std::vector<QZVTDataCacheSegment> readCacheWithResourceId(const QString &resourceId,
                                                              QStringList *partFiles = nullptr) const;
    // The listed segment holding byte pos, without copying the listing.
    std::optional<QZVTDataCacheSegment> segmentHolding(const QString &resourceId, qint64 pos) const;
    // The resource's segment files changed (one was stored, dropped or deleted): the next listing
    // reads its folder again.
    void forgetSegments(const QString &resourceId) const;

    std::optional<QZVTResourceInfo> queryResourceInfoById(const QString &resourceId) const;
    // Stores the information under its id and schedules an index write.
    void addResourceInfo(const QZVTResourceInfo &info);

    // Marks the resource as served until the lease is dropped.
    Lease acquire(const QString &resourceId);
    bool hasResourceInUse() const;

    // Bytes of every file under the cache folder, the index included. Blocks; call off the UI thread.
    qint64 cacheSize() const;
    // Deletes the index and every resource folder not in use; done (if any) runs on the queue.
    void cleanAllCache(std::function<void()> done = {});
    // Deletes the resource's segment files now and forgets its running downloads.
    void cleanCacheSyncWithResourceId(const QString &resourceId);
    // The background clean-up: expired folders, then the oldest until under half the size limit.
    void cleanOldCacheWithCompletion(std::function<void()> done = {}, QDateTime now = {});
    // For a write that found the disk full: deletes the least recently changed resource folders
    // not in use, oldest first, until `bytes` are freed or none is left. Runs on the calling
    // thread; false when nothing could be deleted.
    bool evictForSpace(qint64 bytes);
    // Waits until the queue ran everything added so far.
    void flush();

private:
    void loadIndex();
    void synchronize();
    // Removes a resource folder unless it is in use; false when it stayed.
    bool removeResourceFolderIfIdle(const QString &path);

    const QString m_cacheFolder;
    mutable std::mutex m_configMutex;
    QZVTDataStorageConfig m_config;  // guarded by m_configMutex

    mutable std::shared_mutex m_rwlock;
    QHash<QString, QZVTResourceInfo> m_resourceDictionary;  // guarded by m_rwlock
    std::atomic_bool m_indexDirty{false};

    mutable std::mutex m_registryMutex;
    std::map<QString, std::weak_ptr<Resource>> m_resources;  // guarded by m_registryMutex

    // Listings of resource folders, kept because every request (each seek) needs one. Whatever
    // changes a folder forgets its listing; one found stale otherwise (a file gone) is forgotten
    // when its file fails to open.
    mutable std::mutex m_listingMutex;
    mutable QHash<QString, std::vector<QZVTDataCacheSegment>> m_listings;  // guarded by m_listingMutex
    mutable quint64 m_listingGeneration = 0;                               // guarded by m_listingMutex; counts forgets

    QZVTSerialQueue m_queue;
};
