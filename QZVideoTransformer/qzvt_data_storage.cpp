/*
 * Keeps cached video segments in one folder per resource, and the resource information in memory
 * with a JSON copy on disk. Segment lookups go through listings parsed from file names and held in
 * memory until a change to the folder forgets them. Leases, tracked by weak pointers in a
 * registry, decide whether a folder may be deleted: both clean-ups and the eviction for space go
 * through the same idle check. Index writes and the two folder-wide clean-ups are tasks on the
 * serial queue, while eviction and the clearing of a single resource run on the caller's thread.
 */
#include "QZVideoTransformer/qzvt_data_storage.h"

#include "QZVideoTransformer/qzvt_error_utils.h"
#include "QZVideoTransformer/qzvt_segment_fetch.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>

#include <algorithm>
#include <atomic>

#include <dirent.h>

namespace {
const QString kIndexFileName = QStringLiteral("resourceInfo.archiver");
}

qint64 QZVTFileUtils::sizeOfPath(const QString &path)
{
    QString local = path;
    if (local.startsWith(QLatin1String("file://")))
        local.remove(0, 7);
    const QFileInfo info(local);
    if (!info.exists())
        return 0;
    if (!info.isDir())
        return info.size();
    qint64 total = 0;
    // Hidden and system files are counted too, because they take up space like the others.
    QDirIterator it(local, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        total += it.fileInfo().size();
    }
    return total;
}

QZVTDataStorage::QZVTDataStorage(QString cacheFolder, QZVTDataStorageConfig config)
    : m_cacheFolder(std::move(cacheFolder)), m_config(config)
{
    QDir().mkpath(m_cacheFolder);
    loadIndex();
}

QZVTDataStorage::~QZVTDataStorage()
{
    // The queued tasks capture this, so they have to finish before the members they use are
    // destroyed.
    m_queue.sync();
}

void QZVTDataStorage::setConfig(const QZVTDataStorageConfig &config)
{
    std::lock_guard lock(m_configMutex);
    m_config = config;
}

QZVTDataStorageConfig QZVTDataStorage::config() const
{
    std::lock_guard lock(m_configMutex);
    return m_config;
}

QString QZVTDataStorage::cacheFolderPath() const
{
    // Created again on each call, because the folder may have been deleted since the constructor
    // made it.
    QDir().mkpath(m_cacheFolder);
    return m_cacheFolder;
}

QString QZVTDataStorage::resourceFolderPathWithId(const QString &resourceId) const
{
    const QString path = m_cacheFolder + QLatin1Char('/') + resourceId;
    QDir().mkpath(path);
    return path;
}

QString QZVTDataStorage::resourceInfoFilePath() const
{
    return m_cacheFolder + QLatin1Char('/') + kIndexFileName;
}

// Asking for the path also creates the resource's folder, so a caller can open the file for
// writing at once. The part and segment names build on this one.
QString QZVTDataStorage::dataFilePathWithResourceId(const QString &resourceId, qint64 start) const
{
    return resourceFolderPathWithId(resourceId) + QLatin1Char('/') + resourceId + QLatin1Char('_') +
           QString::number(start);
}

QString QZVTDataStorage::partFilePathWithResourceId(const QString &resourceId, qint64 start) const
{
    // Unique, so a download never writes into a file another one (ending, or left behind) holds.
    static std::atomic<quint64> s_count{0};
    // For id "abc" and start 100 this gives something like "abc_100.7.part". The counter is shared
    // by the whole process, so two downloads from the same start still get different files.
    return dataFilePathWithResourceId(resourceId, start) + QLatin1Char('.') + QString::number(++s_count) +
           QStringLiteral(".part");
}

QString QZVTDataStorage::segmentFilePathWithResourceId(const QString &resourceId, qint64 start, qint64 length) const
{
    return dataFilePathWithResourceId(resourceId, start) + QLatin1Char('_') + QString::number(length);
}

// Answers from the kept listing when there is one, otherwise parses the folder's file names and
// keeps the result. A request for part files skips the kept listing, since that holds finished
// segments only.
std::vector<QZVTDataCacheSegment> QZVTDataStorage::readCacheWithResourceId(const QString &resourceId,
                                                                           QStringList *partFiles) const
{
    quint64 generation = 0;
    {
        std::lock_guard lock(m_listingMutex);
        if (!partFiles) {
            const auto it = m_listings.constFind(resourceId);
            if (it != m_listings.cend())
                return *it;
        }
        // Remembered before the folder is read, without holding the lock during the disk access;
        // the comparison at the end tells whether a forget came in between.
        generation = m_listingGeneration;
    }
    // Names only, no file is looked at (a recorded length is checked when its file is opened).
    std::vector<QZVTDataCacheSegment> segments;
    const QString folder = m_cacheFolder + QLatin1Char('/') + resourceId;
    DIR *dir = ::opendir(QFile::encodeName(folder).constData());
    // A folder that cannot be opened gives an empty list that is not kept, so the next call tries
    // again.
    if (!dir)
        return segments;
    const QByteArray prefix = resourceId.toLatin1() + '_';
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (!name.startsWith(prefix))
            continue;
        const QString path = folder + QLatin1Char('/') + QFile::decodeName(name);
        if (name.endsWith(".part")) {
            if (partFiles)
                partFiles->append(path);
            continue;
        }
        // The id is cut off first because it may contain underscores itself. For id "abc",
        // "abc_100_50" leaves "100" and "50", a segment covering bytes 100-149.
        const QList<QByteArray> parts = name.mid(prefix.size()).split('_');
        bool startOk = false;
        bool lengthOk = false;
        QZVTDataCacheSegment segment;
        segment.filePath = path;
        const qint64 start = parts.at(0).toLongLong(&startOk);
        if (parts.size() == 2) {
            segment.dataLength = parts.at(1).toLongLong(&lengthOk);
            segment.recorded = true;
        } else if (parts.size() == 1) {
            // A name without a length has to take it from the file's size, the one case where the
            // file itself is looked at. The segment stays unrecorded, as there is nothing to check
            // that size against.
            segment.dataLength = QFileInfo(path).size();
            lengthOk = true;
        }
        // A name with three or more parts is dropped here too, because lengthOk was never set for
        // it.
        if (!startOk || !lengthOk || start < 0 || segment.dataLength < 0)
            continue;
        // A length of 0 gives an end one below the start, an empty range that segmentHolding
        // passes over.
        segment.range = {start, start + segment.dataLength - 1};
        segments.push_back(segment);
    }
    ::closedir(dir);
    // segmentHolding stops at the first segment starting after its position, so it depends on this
    // order.
    std::sort(segments.begin(), segments.end(),
              [](const auto &a, const auto &b) { return a.range.start < b.range.start; });
    std::lock_guard lock(m_listingMutex);
    // Kept only when nothing changed while the folder was read.
    if (generation == m_listingGeneration) {
        // Bounds the memory held by dropping all listings at once; a dropped one costs a single
        // folder read when it is next needed.
        if (m_listings.size() >= 256)
            m_listings.clear();
        m_listings.insert(resourceId, segments);
    }
    return segments;
}

std::optional<QZVTDataCacheSegment> QZVTDataStorage::segmentHolding(const QString &resourceId, qint64 pos) const
{
    auto holding = [pos](const std::vector<QZVTDataCacheSegment> &segments) -> std::optional<QZVTDataCacheSegment> {
        for (const QZVTDataCacheSegment &segment : segments) {
            if (segment.range.start > pos)
                break;
            // Segments may overlap, so a miss here does not end the search: a later start can
            // still be at or before pos. When several hold the byte, the one with the lowest start
            // wins.
            if (segment.dataLength > 0 && pos <= segment.range.end)
                return segment;
        }
        return std::nullopt;
    };
    {
        // The search runs under the lock on the kept listing itself, and only the matching segment
        // is copied. The lock must be released before the fallback below, which takes the same
        // non-recursive mutex.
        std::lock_guard lock(m_listingMutex);
        const auto it = m_listings.constFind(resourceId);
        if (it != m_listings.cend())
            return holding(*it);
    }
    return holding(readCacheWithResourceId(resourceId));
}

void QZVTDataStorage::forgetSegments(const QString &resourceId) const
{
    std::lock_guard lock(m_listingMutex);
    // One counter serves all resources, so forgetting one also keeps a listing of another that is
    // being read from being stored. That costs only a second read.
    ++m_listingGeneration;
    m_listings.remove(resourceId);
}

std::optional<QZVTResourceInfo> QZVTDataStorage::queryResourceInfoById(const QString &resourceId) const
{
    if (resourceId.isEmpty())
        return std::nullopt;
    std::shared_lock lock(m_rwlock);
    const auto it = m_resourceDictionary.constFind(resourceId);
    if (it == m_resourceDictionary.cend())
        return std::nullopt;
    return *it;
}

void QZVTDataStorage::addResourceInfo(const QZVTResourceInfo &info)
{
    if (info.resourceId.isEmpty())
        return;
    {
        std::unique_lock lock(m_rwlock);
        // The entry goes in before the dirty flag is tested. If the flag is already set, the
        // pending write has not cleared it yet and will read the dictionary after this insert.
        m_resourceDictionary.insert(info.resourceId, info);
    }
    // Several changes in a row make one write.
    if (!m_indexDirty.exchange(true))
        m_queue.async([this] { synchronize(); });
}

void QZVTDataStorage::loadIndex()
{
    QFile file(resourceInfoFilePath());
    if (!file.open(QIODevice::ReadOnly))
        return;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        // A torn or foreign file: start empty; the next write replaces it.
        qCWarning(lcVistrel) << "index unreadable, starting empty:" << error.errorString();
        return;
    }
    const QJsonArray entries = doc.object().value(QStringLiteral("resources")).toArray();
    std::unique_lock lock(m_rwlock);
    for (const QJsonValue &entry : entries) {
        if (auto info = QZVTResourceInfo::fromJson(entry.toObject()))
            m_resourceDictionary.insert(info->resourceId, *info);
    }
}

void QZVTDataStorage::synchronize()
{
    // Cleared before the dictionary is read: a change that arrives during the write then queues
    // another one instead of being lost.
    m_indexDirty = false;
    QJsonArray entries;
    {
        // The lock covers only the copy into JSON, so addResourceInfo does not wait for the disk.
        std::shared_lock lock(m_rwlock);
        for (const QZVTResourceInfo &info : m_resourceDictionary) entries.append(info.toJson());
    }
    QDir().mkpath(m_cacheFolder);
    QSaveFile file(resourceInfoFilePath());
    if (!file.open(QIODevice::WriteOnly)) {
        qCWarning(lcVistrel) << "index not written:" << file.errorString();
        return;
    }
    const QJsonObject root{{QStringLiteral("version"), 1}, {QStringLiteral("resources"), entries}};
    file.write(QJsonDocument(root).toJson(QJsonDocument::Compact));
    // A failed write makes the commit fail as well, so this one check covers both and the previous
    // index stays in place.
    if (!file.commit())
        qCWarning(lcVistrel) << "index not written:" << file.errorString();
}

QZVTDataStorage::Lease QZVTDataStorage::acquire(const QString &resourceId)
{
    std::lock_guard lock(m_registryMutex);
    // The registry holds weak pointers, so it does not keep a resource in use itself. Providers of
    // the same resource share one Resource, and with it one mutex and one set of fetches; an
    // expired slot is filled with a new one.
    std::weak_ptr<Resource> &slot = m_resources[resourceId];
    if (Lease existing = slot.lock())
        return existing;
    Lease lease = std::make_shared<Resource>();
    slot = lease;
    return lease;
}

bool QZVTDataStorage::hasResourceInUse() const
{
    std::lock_guard lock(m_registryMutex);
    // Slots outlive their leases until the folder is removed, so the count of entries says nothing
    // about use and each one is tested.
    return std::any_of(m_resources.cbegin(), m_resources.cend(),
                       [](const auto &entry) { return !entry.second.expired(); });
}

qint64 QZVTDataStorage::cacheSize() const
{
    return QZVTFileUtils::sizeOfPath(m_cacheFolder);
}

bool QZVTDataStorage::removeResourceFolderIfIdle(const QString &path)
{
    // The folder's name is the resource id, the key of the registry.
    const QString id = QFileInfo(path).fileName();
    std::lock_guard lock(m_registryMutex);
    const auto it = m_resources.find(id);
    if (it != m_resources.end()) {
        if (!it->second.expired())
            return false;
        m_resources.erase(it);
    }
    // Held across the removal so no provider starts on the folder meanwhile.
    const bool removed = QDir(path).removeRecursively();
    // Forgotten after the files are gone, so a listing read during the removal carries an older
    // generation and is not kept.
    forgetSegments(id);
    return removed;
}

void QZVTDataStorage::cleanAllCache(std::function<void()> done)
{
    m_queue.async([this, done = std::move(done)] {
        QFile::remove(resourceInfoFilePath());
        const QFileInfoList entries =
            QDir(m_cacheFolder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        for (const QFileInfo &entry : entries) {
            if (entry.isDir())
                removeResourceFolderIfIdle(entry.absoluteFilePath());
            else
                QFile::remove(entry.absoluteFilePath());
        }
        if (done)
            done();
    });
}

void QZVTDataStorage::cleanCacheSyncWithResourceId(const QString &resourceId)
{
    // Holding a lease marks the resource as in use, so no clean-up removes the folder meanwhile.
    // It is declared before the lock, so the mutex is released before the lease that owns it.
    Lease resource = acquire(resourceId);
    // Under the resource's lock, so no provider plans a read of a file that is about to go.
    // Downloads still running keep writing into their (now unlinked) files for the readers they
    // already have; nobody new joins them.
    std::lock_guard lock(resource->mutex);
    resource->fetches.clear();
    const QDir folder(resourceFolderPathWithId(resourceId));
    for (const QString &name : folder.entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot))
        QFile::remove(folder.filePath(name));
    forgetSegments(resourceId);
}

void QZVTDataStorage::cleanOldCacheWithCompletion(std::function<void()> done, QDateTime now)
{
    if (!now.isValid())
        now = QDateTime::currentDateTimeUtc();
    m_queue.async([this, done = std::move(done), now] {
        QZVTLogger::logWithFormatString(QStringLiteral("DataStoragte start auto clean cache files"));
        // One copy for the whole run, so a setConfig call in between cannot mix old and new
        // limits.
        const QZVTDataStorageConfig cfg = config();
        // With the default of 604800 seconds, whatever was last changed seven or more days before
        // now has expired.
        const QDateTime expiry = now.addSecs(-cfg.maxExpiredDuration);

        QStringList expired;
        const QFileInfo index(resourceInfoFilePath());
        if (index.exists() && index.lastModified() <= expiry)
            expired << index.absoluteFilePath();

        struct Folder
        {
            QString path;
            QDateTime modified;
            qint64 size = 0;
        };
        std::vector<Folder> folders;
        qint64 total = 0;
        QDirIterator it(m_cacheFolder, QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            const QFileInfo entry = it.fileInfo();
            if (entry.lastModified() <= expiry) {
                // Expired paths are collected first and deleted after the walk, so the iterator
                // does not move through folders that are disappearing.
                expired << entry.absoluteFilePath();
                continue;
            }
            const qint64 size = QZVTFileUtils::sizeOfPath(entry.absoluteFilePath());
            qCInfo(lcVistrel).noquote() << QStringLiteral("DataStorage folder size : %1").arg(size);
            folders.push_back({entry.absoluteFilePath(), entry.lastModified(), size});
            total += size;
        }

        for (const QString &path : expired) {
            const bool removed = QFileInfo(path).isDir() ? removeResourceFolderIfIdle(path) : QFile::remove(path);
            if (removed)
                QZVTLogger::logWithFormatString(
                    QStringLiteral("DataStorage delete file by expired :%1").arg(QFileInfo(path).fileName()));
        }

        if (cfg.maxCacheSize > 0 && total > cfg.maxCacheSize) {
            // Cleaning to half the limit leaves room before the next size clean-up. With a limit
            // of 1000 and folders of 400, 300 and 500, oldest first, the total goes from 1200 to
            // 800 to 500; as 500 is not under 500, the third goes too. A limit of 0 or less turns
            // this step off.
            const qint64 target = cfg.maxCacheSize / 2;
            std::sort(folders.begin(), folders.end(), [](const Folder &a, const Folder &b) {
                return a.modified != b.modified ? a.modified < b.modified : a.path < b.path;
            });
            for (const Folder &folder : folders) {
                if (total < target)
                    break;
                // A folder in use is passed over and its size stays in the total, so newer folders
                // may go in its place.
                if (!removeResourceFolderIfIdle(folder.path))
                    continue;
                QZVTLogger::logWithFormatString(QStringLiteral("DataStorage delete file by out of limit size : %1")
                                                    .arg(QFileInfo(folder.path).fileName()));
                total -= folder.size;
            }
        }
        if (done)
            done();
    });
}

// Uses the same idle check as the clean-ups, so a caller holding a lease on the resource it is
// writing keeps that folder from being evicted.
bool QZVTDataStorage::evictForSpace(qint64 bytes)
{
    QFileInfoList folders = QDir(m_cacheFolder).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot);
    std::sort(folders.begin(), folders.end(), [](const QFileInfo &a, const QFileInfo &b) {
        return a.lastModified() != b.lastModified() ? a.lastModified() < b.lastModified() : a.fileName() < b.fileName();
    });
    qint64 freed = 0;
    bool any = false;
    for (const QFileInfo &folder : folders) {
        if (freed >= bytes)
            break;
        // Measured before the removal, since afterwards there is nothing left to add up.
        const qint64 size = QZVTFileUtils::sizeOfPath(folder.absoluteFilePath());
        if (!removeResourceFolderIfIdle(folder.absoluteFilePath()))
            continue;
        QZVTLogger::logWithFormatString(
            QStringLiteral("DataStorage delete file by out of space : %1").arg(folder.fileName()));
        freed += size;
        any = true;
    }
    return any;
}

void QZVTDataStorage::flush()
{
    m_queue.sync();
}
