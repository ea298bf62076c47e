#pragma once

#include "QZVideoTransformer/qzvt_data_range.h"
#include "QZVideoTransformer/qzvt_data_storage.h"
#include "QZVideoTransformer/qzvt_error_utils.h"
#include "QZVideoTransformer/qzvt_resource_info_provider.h"

#include <QMap>

#include <atomic>
#include <memory>
#include <mutex>
#include <set>

class QZVTDataSource;
class QZVTDataProviderManager;
class QZVTWorkers;

/**
 * Serves one byte range of one source to one HTTP answer. It learns the resource information,
 * then walks the range from its first byte: each step reads from a cached segment, joins a
 * download already running for those bytes, or starts one for the gap up to the next cached or
 * downloading byte. Only the current step is planned, so a download starts only when reading
 * reaches it, and bytes fetched for this answer are on disk for the next one.
 *
 * The provider holds a lease on its resource from construction to close(), so no clean-up
 * deletes what it serves. read() runs on the answer's thread; close() may come from any thread
 * and ends a waiting read.
 */
class QZVTDataProvider
{
public:
    enum class Status { New, Prepared, Finished };

    QZVTDataProvider(QZVTDataRequest request, QZVTDataStorage &storage, QZVTWorkers &workers,
                     QZVTDataProviderManager *manager);
    ~QZVTDataProvider();
    QZVTDataProvider(const QZVTDataProvider &) = delete;
    QZVTDataProvider &operator=(const QZVTDataProvider &) = delete;

    // Stored information, or fresh from the source when refresh is set or nothing is stored.
    QZVTResourceInfoResult prepareInfo(bool refresh);
    // Sets the bytes to serve and makes the first step ready (a download: the source answered).
    QZVTError prepare(QZVTDataRange range);
    // Up to max bytes of the range in order: the count, 0 at the end of the range, -1 on an error.
    qint64 readData(char *buffer, qint64 max, QZVTError *error);
    void close();
    // Whether the next bytes come from a cached segment, so that a read returns without waiting.
    bool readsFromCache() const;
    // Up to max of the next bytes from a cached segment straight to a non-blocking socket: the
    // count; 0 when the socket takes nothing now; -1 when the socket failed; -2 when the next
    // bytes are not in the current cached segment (readData() goes on from there).
    qint64 sendCachedData(int socket, qint64 max);

    Status status() const;
    bool isFinished() const { return status() == Status::Finished; }
    const QZVTDataRequest &request() const { return m_request; }
    qint64 offset() const;
    qint64 contentLength() const;
    // "Content-type" and "Accept-Ranges".
    QMap<QString, QString> responseHeader() const;

private:
    // Plans the source that starts at m_position; null with the error when it cannot be made.
    std::unique_ptr<QZVTDataSource> generateDataSource(QZVTError *error);

    QZVTDataRequest m_request;
    QZVTDataStorage &m_storage;
    QZVTWorkers &m_workers;
    QZVTDataProviderManager *m_manager;
    QZVTDataStorage::Lease m_resource;

    mutable std::mutex m_mutex;
    // Made only when the source must be asked; guarded by m_mutex (close() may come from any
    // thread), used outside it by the answer's thread.
    std::unique_ptr<QZVTResourceInfoProvider> m_infoProvider;
    Status m_status = Status::New;                   // guarded by m_mutex
    std::optional<QZVTResourceInfo> m_resourceInfo;  // guarded by m_mutex
    std::shared_ptr<QZVTDataSource> m_current;       // guarded by m_mutex
    qint64 m_position = 0;                           // guarded by m_mutex; next byte to hand out
    std::atomic_bool m_closed{false};
};

/**
 * Every live provider, so the proxy can tell whether a video is being served and close all
 * answers when the server stops. Thread-safe.
 */
class QZVTDataProviderManager
{
public:
    QZVTDataProviderManager(QZVTDataStorage &storage, QZVTWorkers &workers);

    std::shared_ptr<QZVTDataProvider> providerWithRequest(const QZVTDataRequest &request);
    bool hasValidProvider() const;
    void providerDidClosed(QZVTDataProvider *provider);
    void closeAll();

private:
    QZVTDataStorage &m_storage;
    QZVTWorkers &m_workers;
    mutable std::mutex m_mutex;
    std::set<std::shared_ptr<QZVTDataProvider>> m_providers;  // guarded by m_mutex
};
