#include "QZVideoTransformer/qzvt_data_provider.h"

#include "QZVideoTransformer/qzvt_data_source.h"
#include "QZVideoTransformer/qzvt_direct_data_source.h"
#include "QZVideoTransformer/qzvt_segment_fetch.h"
#include "QZVideoTransformer/qzvt_workers.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>

namespace {

// A reader this close behind a running download's newest byte waits for it instead of starting
// a download of its own; farther ahead it splits the download.
constexpr qint64 kJoinDistance = 2 * 1024 * 1024;
// What a full disk asks the cache to give up before a write is tried again.
constexpr qint64 kRoomOnFullDisk = 64 * 1024 * 1024;

bool isMediaType(const QString &type)
{
    const int slash = type.indexOf(QLatin1Char('/'));
    if (slash <= 0 || slash + 1 >= type.size())
        return false;
    const QString top = type.left(slash).toLower();
    if (top != QLatin1String("video") && top != QLatin1String("audio"))
        return false;
    for (const QChar c : type)
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && !QStringLiteral("/.+-_").contains(c))
            return false;
    return true;
}

}  // namespace

QZVTDataProvider::QZVTDataProvider(QZVTDataRequest request, QZVTDataStorage &storage, QZVTWorkers &workers,
                                   QZVTDataProviderManager *manager)
    : m_request(std::move(request))
    , m_storage(storage)
    , m_workers(workers)
    , m_manager(manager)
    , m_resource(storage.acquire(m_request.resourceId))
{
}

QZVTDataProvider::~QZVTDataProvider() = default;

QZVTResourceInfoResult QZVTDataProvider::prepareInfo(bool refresh)
{
    // A seek uses what is stored: no source needs asking, so none is set up.
    if (!refresh) {
        if (std::optional<QZVTResourceInfo> stored = m_storage.queryResourceInfoById(m_request.resourceId)) {
            std::lock_guard lock(m_mutex);
            m_resourceInfo = stored;
            return {std::move(stored), {}};
        }
    }
    QZVTResourceInfoProvider *infoProvider = nullptr;
    {
        std::lock_guard lock(m_mutex);
        if (!m_infoProvider)
            m_infoProvider = QZVTResourceInfoProvider::providerWithRequest(m_request, m_storage);
        infoProvider = m_infoProvider.get();
    }
    if (m_closed)
        infoProvider->close();
    QZVTResourceInfoResult result = infoProvider->fetchResourceInfo(refresh);
    if (result.error && refresh && !m_closed) {
        // The source cannot be asked: what is stored still describes the cached bytes, which are
        // served; a gap the cache lacks fails when it is reached.
        QZVTResourceInfoResult stored = infoProvider->fetchResourceInfo(false);
        if (!stored.error) {
            QZVTLogger::logWithFormatString(
                QStringLiteral("Provider serves stored resource info, source failed : %1").arg(result.error.message));
            result = stored;
        }
    }
    if (result.error) {
        QZVTLogger::logWithFormatString(QStringLiteral("Provider for range:%1-%2 get resourceInfo failed : %3")
                                            .arg(m_request.range.start)
                                            .arg(m_request.range.end)
                                            .arg(result.error.message));
        return result;
    }
    std::lock_guard lock(m_mutex);
    m_resourceInfo = result.info;
    return result;
}

QZVTError QZVTDataProvider::prepare(QZVTDataRange range)
{
    {
        std::lock_guard lock(m_mutex);
        m_request.range = range;
        m_position = range.start;
    }
    QZVTError error;
    std::shared_ptr<QZVTDataSource> source = generateDataSource(&error);
    if (!source)
        return error;
    {
        // Current before the wait below, so that a close() meanwhile ends it.
        std::lock_guard lock(m_mutex);
        if (m_closed) {
            source->close();
            return QZVTErrorUtils::errorWithCode(QZVTErrorUtils::FileRead, QStringLiteral("closed"));
        }
        m_current = source;
    }
    bool ready = true;
    if (auto *remote = dynamic_cast<QZVTRemoteDataSource *>(source.get())) {
        ready = remote->prepare(&error);
        if (!ready && error.code == QZVTErrorUtils::FileWrite) {
            // The first bytes could not be stored: serve the range straight from the source.
            auto direct = std::make_shared<QZVTDirectDataSource>(m_request.url, range, m_workers);
            {
                std::lock_guard lock(m_mutex);
                if (m_closed) {
                    direct->close();
                    return QZVTErrorUtils::errorWithCode(QZVTErrorUtils::FileRead, QStringLiteral("closed"));
                }
                m_current = direct;
            }
            error = {};
            ready = direct->prepare(&error);
        }
    } else if (auto *direct = dynamic_cast<QZVTDirectDataSource *>(source.get())) {
        ready = direct->prepare(&error);
    }
    if (!ready)
        return error;
    std::lock_guard lock(m_mutex);
    if (m_closed)
        return QZVTErrorUtils::errorWithCode(QZVTErrorUtils::FileRead, QStringLiteral("closed"));
    m_status = Status::Prepared;
    return {};
}

std::unique_ptr<QZVTDataSource> QZVTDataProvider::generateDataSource(QZVTError *error)
{
    qint64 pos = 0;
    qint64 end = 0;
    {
        std::lock_guard lock(m_mutex);
        pos = m_position;
        end = m_request.range.end;
    }
    // A cached segment holding pos is opened without the resource's lock, so the seeks of one
    // video do not queue behind each other's open. A file that fails to open, a download over
    // pos and a gap are planned under the lock below.
    if (const std::optional<QZVTDataCacheSegment> segment = m_storage.segmentHolding(m_request.resourceId, pos)) {
        QZVTError openError;
        if (auto local = QZVTLocalDataSource::dataSourceWithCache(
                segment->filePath, segment->range.start, QZVTMakeRange(pos, qMin(end, segment->range.end)), &openError,
                segment->recorded ? segment->dataLength : -1))
            return local;
    }

    std::lock_guard resourceLock(m_resource->mutex);
    auto &fetches = m_resource->fetches;

    // 1. A download running over pos, with pos close enough to what it has.
    for (auto &[start, fetch] : fetches) {
        if (start > pos || fetch->end() < pos || !fetch->isRunning())
            continue;
        if (pos >= fetch->receivedEnd() + kJoinDistance && fetch->limitEnd(pos - 1))
            break;  // it now stops short of pos; pos gets a download of its own below
        if (fetch->addFollower())
            return std::make_unique<QZVTRemoteDataSource>(fetch, QZVTMakeRange(pos, qMin(end, fetch->end())));
    }

    // 2. A cached segment holding pos.
    const std::vector<QZVTDataCacheSegment> segments = m_storage.readCacheWithResourceId(m_request.resourceId);
    qint64 gapEnd = end;
    for (const QZVTDataCacheSegment &segment : segments) {
        if (segment.dataLength <= 0)
            continue;
        if (segment.range.start <= pos && pos <= segment.range.end) {
            QZVTError openError;
            auto local = QZVTLocalDataSource::dataSourceWithCache(
                segment.filePath, segment.range.start, QZVTMakeRange(pos, qMin(end, segment.range.end)), &openError,
                segment.recorded ? segment.dataLength : -1);
            if (local)
                return local;
            // Torn (its name outlived some of its bytes), gone or unreadable: the gap is fetched
            // again, and a torn file goes.
            QZVTLogger::logWithFormatString(QStringLiteral("Provider skips segment :%1, %2")
                                                .arg(QFileInfo(segment.filePath).fileName(), openError.message));
            if (openError.message == QLatin1String(kTornSegment))
                QFile::remove(segment.filePath);
            m_storage.forgetSegments(m_request.resourceId);
            continue;
        }
        if (segment.range.start > pos)
            gapEnd = qMin(gapEnd, segment.range.start - 1);
    }

    // 3. A gap: download it up to the next byte that is cached or being downloaded. Part files
    // no download of this process writes were left by one that never ended (the process was
    // killed): they go, their bytes are fetched again.
    QStringList partFiles;
    m_storage.readCacheWithResourceId(m_request.resourceId, &partFiles);
    for (const QString &part : partFiles) {
        if (!QZVTSegmentFetch::isWriting(part))
            QFile::remove(part);
    }
    for (auto &[start, fetch] : fetches) {
        if (start > pos && fetch->isRunning())
            gapEnd = qMin(gapEnd, start - 1);
    }
    const QZVTDataRange gap = QZVTMakeRange(pos, gapEnd);
    QZVTDataStorage *storage = &m_storage;
    auto makeRoom = [storage] { return storage->evictForSpace(kRoomOnFullDisk); };
    const QString resourceId = m_request.resourceId;
    auto segmentPath = [storage, resourceId, pos](qint64 length) {
        if (length < 0) {
            storage->forgetSegments(resourceId);
            return QString();
        }
        return storage->segmentFilePathWithResourceId(resourceId, pos, length);
    };
    int systemError = 0;
    std::shared_ptr<QZVTSegmentFetch> fetch =
        QZVTSegmentFetch::start(m_request.url, m_storage.partFilePathWithResourceId(resourceId, pos), segmentPath, gap,
                                m_resource, m_workers, error, makeRoom, &systemError);
    if (!fetch && (systemError == ENOSPC || systemError == EDQUOT) && makeRoom())
        fetch = QZVTSegmentFetch::start(m_request.url, m_storage.partFilePathWithResourceId(resourceId, pos),
                                        segmentPath, gap, m_resource, m_workers, error, makeRoom);
    if (!fetch) {
        // Nothing can be stored (a full disk, a read-only folder): the player still gets its bytes.
        return std::make_unique<QZVTDirectDataSource>(m_request.url, QZVTMakeRange(pos, end), m_workers);
    }
    fetches[pos] = fetch;
    QZVTLogger::logWithFormatString(
        QStringLiteral("Provider generate datasource :remote %1-%2").arg(gap.start).arg(gap.end));
    return std::make_unique<QZVTRemoteDataSource>(fetch, gap);
}

qint64 QZVTDataProvider::readData(char *buffer, qint64 max, QZVTError *error)
{
    for (;;) {
        std::shared_ptr<QZVTDataSource> current;
        {
            std::lock_guard lock(m_mutex);
            if (m_closed) {
                *error = QZVTErrorUtils::errorWithCode(QZVTErrorUtils::FileRead, QStringLiteral("closed"));
                return -1;
            }
            if (m_position > m_request.range.end) {
                m_status = Status::Finished;
                return 0;
            }
            current = m_current;
        }
        if (!current) {
            std::unique_ptr<QZVTDataSource> next = generateDataSource(error);
            if (!next)
                return -1;
            std::lock_guard lock(m_mutex);
            if (m_closed) {
                next->close();
                continue;
            }
            m_current = std::move(next);
            continue;
        }
        const qint64 n = current->read(buffer, max, error);
        std::lock_guard lock(m_mutex);
        if (n < 0 && error->code == QZVTErrorUtils::FileWrite && !m_closed &&
            dynamic_cast<QZVTRemoteDataSource *>(current.get())) {
            // The download could not store its bytes (the disk filled up): the rest of the range
            // comes straight from the source.
            m_current = std::make_shared<QZVTDirectDataSource>(
                m_request.url, QZVTMakeRange(m_position, m_request.range.end), m_workers);
            *error = {};
            continue;
        }
        if (n < 0)
            return -1;
        if (n == 0) {
            // Exhausted, possibly before its planned end: plan again from where it stopped.
            m_current.reset();
            continue;
        }
        m_position += n;
        return n;
    }
}

void QZVTDataProvider::close()
{
    if (m_closed.exchange(true))
        return;
    std::shared_ptr<QZVTDataSource> current;
    {
        std::lock_guard lock(m_mutex);
        if (m_infoProvider)
            m_infoProvider->close();
        current = m_current;
        m_status = Status::Finished;
    }
    if (current)
        current->close();
    if (lcVistrel().isInfoEnabled())
        QZVTLogger::logWithFormatString(
            QStringLiteral("Provider for range:%1-%2 , did close").arg(m_request.range.start).arg(m_request.range.end));
    if (m_manager)
        m_manager->providerDidClosed(this);
}

bool QZVTDataProvider::readsFromCache() const
{
    std::lock_guard lock(m_mutex);
    return dynamic_cast<QZVTLocalDataSource *>(m_current.get()) != nullptr;
}

qint64 QZVTDataProvider::sendCachedData(int socket, qint64 max)
{
    std::shared_ptr<QZVTDataSource> current;
    {
        std::lock_guard lock(m_mutex);
        if (m_closed)
            return -1;
        current = m_current;
    }
    auto *local = dynamic_cast<QZVTLocalDataSource *>(current.get());
    if (!local || local->position() > local->range().end)
        return -2;
    const qint64 n = local->sendTo(socket, max);
    if (n > 0) {
        std::lock_guard lock(m_mutex);
        m_position += n;
    }
    return n;
}

QZVTDataProvider::Status QZVTDataProvider::status() const
{
    std::lock_guard lock(m_mutex);
    return m_status;
}

qint64 QZVTDataProvider::offset() const
{
    std::lock_guard lock(m_mutex);
    return m_position;
}

qint64 QZVTDataProvider::contentLength() const
{
    std::lock_guard lock(m_mutex);
    return m_resourceInfo ? m_resourceInfo->fileLength : 0;
}

QMap<QString, QString> QZVTDataProvider::responseHeader() const
{
    std::lock_guard lock(m_mutex);
    QString type = m_resourceInfo ? m_resourceInfo->contentType : QString();
    if (type.isEmpty() || type.contains(QLatin1String("octet-stream"))) {
        const QString name = m_resourceInfo ? m_resourceInfo->fileName : QString();
        if (name.isEmpty()) {
            type = QStringLiteral("video/mp4");
        } else {
            const int dot = name.lastIndexOf(QLatin1Char('.'));
            type = QStringLiteral("video/") + (dot >= 0 ? name.mid(dot + 1) : QString());
        }
    }
    // Never a type a browser would run (HTML, script, SVG): the proxy's origin must not execute
    // what a source sends.
    if (!isMediaType(type))
        type = QStringLiteral("application/octet-stream");
    return {{QStringLiteral("Content-type"), type}, {QStringLiteral("Accept-Ranges"), QStringLiteral("bytes")}};
}

QZVTDataProviderManager::QZVTDataProviderManager(QZVTDataStorage &storage, QZVTWorkers &workers)
    : m_storage(storage), m_workers(workers)
{
}

std::shared_ptr<QZVTDataProvider> QZVTDataProviderManager::providerWithRequest(const QZVTDataRequest &request)
{
    auto provider = std::make_shared<QZVTDataProvider>(request, m_storage, m_workers, this);
    std::lock_guard lock(m_mutex);
    m_providers.insert(provider);
    return provider;
}

bool QZVTDataProviderManager::hasValidProvider() const
{
    std::lock_guard lock(m_mutex);
    return std::any_of(m_providers.cbegin(), m_providers.cend(), [](const auto &p) { return !p->isFinished(); });
}

void QZVTDataProviderManager::providerDidClosed(QZVTDataProvider *provider)
{
    std::shared_ptr<QZVTDataProvider> released;
    std::lock_guard lock(m_mutex);
    for (auto it = m_providers.begin(); it != m_providers.end(); ++it) {
        if (it->get() == provider) {
            // Destroyed after the lock is released, by whoever holds the last reference.
            released = *it;
            m_providers.erase(it);
            break;
        }
    }
}

void QZVTDataProviderManager::closeAll()
{
    std::set<std::shared_ptr<QZVTDataProvider>> providers;
    {
        std::lock_guard lock(m_mutex);
        providers = m_providers;
    }
    for (const auto &provider : providers) provider->close();
}
